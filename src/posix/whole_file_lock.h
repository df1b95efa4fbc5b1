// The fcntl lock that runs take on the whole of a file: shared on an input
// while it is read, exclusive on the output while it is written. Closing any
// descriptor of a file drops the process's locks on it.
#pragma once

#include <fcntl.h>

#include <cerrno>

namespace bankstitcher {

// Locks the whole of the file open as `fd`, from byte 0 to whatever it grows
// to, with `type` (F_RDLCK or F_WRLCK), never waiting: 0, or the error
// (EAGAIN or EACCES: another process holds it). A file system without locks
// (some network file systems) gives 0: the run goes on unlocked there.
inline int lock_whole_file(int fd, short type) {
    struct flock whole_file {};
    whole_file.l_type = type;
    if (fcntl(fd, F_SETLK, &whole_file) == 0) {
        return 0;
    }
    const bool unsupported =
        errno == ENOLCK || errno == EOPNOTSUPP || errno == ENOTSUP || errno == ENOSYS;
    return unsupported ? 0 : errno;
}

}  // namespace bankstitcher
