// Which file an identity names on Windows: its volume's serial number and
// its file id on that volume.
#pragma once

#include <cstdint>

namespace bankstitcher {

struct FileId {
    // 0 when Windows names no volume, as for a handle inherited from a POSIX
    // shell under Wine: such a file is compared by its file id alone.
    std::uint64_t volume = 0;
    std::uint64_t index[2] = {};  // the 128-bit file id, its low half first
};

// True when both ids name one file.
inline bool same_id(const FileId& a, const FileId& b) {
    const bool same_volume = a.volume == b.volume || a.volume == 0 || b.volume == 0;
    return same_volume && a.index[0] == b.index[0] && a.index[1] == b.index[1];
}

}  // namespace bankstitcher
