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

// Opens the disk at `path` for this moment alone and closes it again: 0 with
// its size in `size`, or the error an exclusive open gives (EBUSY: a mounted
// file system or another run holds it for itself). Letting go at once keeps
// the disk shared between readers.
int probe_disk(const char* path, std::uint64_t& size) {
    const int fd = open(path, kCheckFlags | O_EXCL);
    if (fd < 0) {
        return errno;
    }
    size = disk_size(fd);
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
        case FileKind::block_device:
            return probe_disk(path, file.size);
        default:
            return faccessat(AT_FDCWD, path, R_OK, AT_EACCESS) == 0 ? 0 : errno;
    }
}

int hold_input(std::FILE* stream, const char* path, const FileIdentity& file) {
    switch (file.kind) {
        case FileKind::regular:
            return lock_whole_file(fileno(stream), F_RDLCK);
        case FileKind::block_device: {
            std::uint64_t size = 0;  // told at the check already
            return probe_disk(path, size);
        }
        default:
            return 0;
    }
}

}  // namespace bankstitcher
