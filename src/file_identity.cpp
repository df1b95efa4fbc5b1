// Comparing identities: the same on every platform, given its same_id.
#include "file_identity.h"

namespace bankstitcher {

bool same_file(const FileIdentity& a, const FileIdentity& b) {
    // An unknown kind has no id to compare, and a character device may be input and output at
    // once, so either kind makes the answer false. Checking only a is enough, because b's kind
    // must equal a's.
    const bool comparable = a.kind != FileKind::unknown && a.kind != FileKind::character_device;
    return comparable && a.kind == b.kind && same_id(a.id, b.id);
}

bool contents_changed(const FileIdentity& before, const FileIdentity& after) {
    const bool metadata_changed = before.links != after.links || before.mode != after.mode;
    // Example: same size and modification time, change time moved, links 1 to 2: a link, not a
    // write.
    return before.size != after.size || before.modified != after.modified ||
           (before.changed != after.changed && !metadata_changed);
}

bool may_be_same_open_file(const FileIdentity& a, const FileIdentity& b) {
    // Either side unknown answers true.
    return a.kind == FileKind::unknown || b.kind == FileKind::unknown || same_file(a, b);
}

}  // namespace bankstitcher
