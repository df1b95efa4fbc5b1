// Whether an input can be read, asked of POSIX without reading from it, and
// the lock a run holds on an input while it reads it.
#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>
#if defined(__linux__)
#include <linux/fs.h>  // BLKGETSIZE64
#elif __has_include(<sys/disk.h>)
#include <sys/disk.h>  // DIOCGMEDIASIZE on the BSDs, DKIOCGETBLOCKCOUNT on macOS
#endif

#include <cerrno>
#include <cstdint>

#include "input_access.h"
#include "whole_file_lock.h"

namespace bankstitcher {
namespace {

// The open flags of the checks. (They are not the run's: the fault sweep
// tells the two opens apart by them.)
constexpr int kCheckFlags = O_RDONLY | O_NOCTTY | O_CLOEXEC;

// The size in bytes of the disk open as `fd`, or 0 when the system cannot
// tell: the run then bounds the disk as it reads it, as it bounds a stream.
std::uint64_t disk_size(int fd) {
#if defined(BLKGETSIZE64)
    std::uint64_t bytes = 0;
    return ioctl(fd, BLKGETSIZE64, &bytes) == 0 ? bytes : 0;
#elif defined(DIOCGMEDIASIZE)
    off_t bytes = 0;
    return ioctl(fd, DIOCGMEDIASIZE, &bytes) == 0 ? static_cast<std::uint64_t>(bytes) : 0;
#elif defined(DKIOCGETBLOCKCOUNT)
    std::uint64_t blocks = 0;
    std::uint32_t block_size = 0;
    const bool told = ioctl(fd, DKIOCGETBLOCKCOUNT, &blocks) == 0 &&
                      ioctl(fd, DKIOCGETBLOCKSIZE, &block_size) == 0;
    return told ? blocks * block_size : 0;
#else
    const off_t end = lseek(fd, 0, SEEK_END);
    return end > 0 ? static_cast<std::uint64_t>(end) : 0;
#endif
}

// Whether a disk is held for itself by something else (another run that
// writes it, or a mounted file system): the error an exclusive open gives
// (EBUSY), or 0. The exclusive open is let go at once, so that readers share.
int disk_held(const char* path) {
    const int fd = open(path, kCheckFlags | O_EXCL);
    if (fd < 0) {
        return errno;
    }
    close(fd);
    return 0;
}

}  // namespace

int read_error(const char* path, FileIdentity& file) {
    switch (file.kind) {
        case FileKind::directory:
            return EISDIR;  // it opens, but reading it fails so
        case FileKind::socket:
            return ENXIO;  // as Linux's open says of it
        case FileKind::regular: {
            // Opened for reading, so that it fails, or waits on a lease
            // another process holds, just as the run's open will.
            const int fd = open(path, kCheckFlags);
            if (fd < 0) {
                return errno;
            }
            const int error = lock_whole_file(fd, F_RDLCK);
            close(fd);  // nothing was read or written: its result tells nothing
            return error;
        }
        case FileKind::block_device: {
            const int fd = open(path, kCheckFlags | O_EXCL);
            if (fd < 0) {
                return errno;
            }
            file.size = disk_size(fd);
            close(fd);
            return 0;
        }
        default:
            return faccessat(AT_FDCWD, path, R_OK, AT_EACCESS) == 0 ? 0 : errno;
    }
}

int hold_input(std::FILE* stream, const char* path, const FileIdentity& file) {
    switch (file.kind) {
        case FileKind::regular:
            return lock_whole_file(fileno(stream), F_RDLCK);
        case FileKind::block_device:
            return disk_held(path);
        default:
            return 0;
    }
}

}  // namespace bankstitcher
