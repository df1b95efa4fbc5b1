// Whether an input can be read, told before the output loses a byte and
// without reading or taking anything from the input; and the hold a run
// keeps on an input while it reads it, so that no other run writes it
// meanwhile.
#pragma once

#include <cstdio>

#include "file_identity.h"

namespace bankstitcher {

// The error number that opening or reading the input at `path`, which is
// `file`, as a stream gives, or 0 when it can be read: a directory, a
// socket, a file the user may not read, or one that another run writes (or
// a disk that something holds for itself). A regular file or a disk is
// opened and closed again, and a disk's size filled in; a FIFO or a
// character device is never opened here, since that could take what its
// writer sends, and is asked of the system's access check instead (on
// Windows, a pipe or device is checked as it is opened).
int read_error(const char* path, FileIdentity& file);

// Holds the input at `path`, which is `file` and open as `stream`, shared
// with other readers until it is closed, never waiting: 0, or the error
// number that says another run writes it. File systems without locks hold
// nothing.
int hold_input(std::FILE* stream, const char* path, const FileIdentity& file);

}  // namespace bankstitcher
