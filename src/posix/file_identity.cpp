// Files identified by stat and fstat.
#include <sys/stat.h>
#ifdef __linux__
#include <linux/magic.h>
#include <sys/vfs.h>
#endif

#include <cstdint>
#include <ctime>

#include "file_identity.h"

namespace bankstitcher {
namespace {

// A time stamp in nanoseconds.
std::uint64_t nanoseconds(const struct timespec& time) {
    return static_cast<std::uint64_t>(time.tv_sec) * 1000000000u +
           static_cast<std::uint64_t>(time.tv_nsec);
}

// The identity of the file `info` describes; a regular file whose size says
// nothing of its contents (`sizeless`) is read as a stream.
FileIdentity identify_stat(const struct stat& info, bool sizeless) {
    if (S_ISBLK(info.st_mode)) {
        return {FileKind::block_device, {0, static_cast<std::uint64_t>(info.st_rdev)}};
    }
    FileIdentity identity{FileKind::fifo, {static_cast<std::uint64_t>(info.st_dev),
                                           static_cast<std::uint64_t>(info.st_ino)}};
    if (S_ISREG(info.st_mode) && !sizeless) {
        identity.kind = FileKind::regular;
        identity.size = static_cast<std::uint64_t>(info.st_size);
#ifdef __APPLE__
        identity.modified = nanoseconds(info.st_mtimespec);
        identity.changed = nanoseconds(info.st_ctimespec);
#else
        identity.modified = nanoseconds(info.st_mtim);
        identity.changed = nanoseconds(info.st_ctim);
#endif
        identity.links = static_cast<std::uint64_t>(info.st_nlink);
        identity.mode = static_cast<std::uint64_t>(info.st_mode);
    } else if (S_ISCHR(info.st_mode)) {
        identity.kind = FileKind::character_device;
    } else if (S_ISDIR(info.st_mode)) {
        identity.kind = FileKind::directory;
    } else if (S_ISSOCK(info.st_mode)) {
        identity.kind = FileKind::socket;
    }
    return identity;
}

// Whether the regular file that `path` (or, when it is null, `fd`) names is
// one of the kernel's own file systems, whose files give a size of 0 or of a
// page whatever they hold. A file system that cannot be asked counts as one
// whose sizes hold, so that its files get every check.
bool sizeless(const struct stat& info, const char* path, int fd) {
#ifdef __linux__
    if (!S_ISREG(info.st_mode)) {
        return false;
    }
    struct statfs file_system {};  // f_type stays 0 when it cannot be asked
    (void)(path != nullptr ? statfs(path, &file_system) : fstatfs(fd, &file_system));
    return file_system.f_type == PROC_SUPER_MAGIC || file_system.f_type == SYSFS_MAGIC;
#else
    (void)info, (void)path, (void)fd;
    return false;
#endif
}

}  // namespace

FileIdentity identify_path(const char* path) {
    struct stat info {};
    return stat(path, &info) == 0 ? identify_stat(info, sizeless(info, path, -1))
                                  : FileIdentity{FileKind::unknown};
}

FileIdentity identify_stream(std::FILE* stream) {
    struct stat info {};
    const int fd = fileno(stream);
    return fstat(fd, &info) == 0 ? identify_stat(info, sizeless(info, nullptr, fd))
                                 : FileIdentity{FileKind::unknown};
}

}  // namespace bankstitcher
