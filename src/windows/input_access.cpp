// Whether an input can be read, asked of Windows without reading from it,
// and the shared lock a run holds on an input while it reads it.
#include <io.h>
#include <windows.h>

#include <cerrno>
#include <cstdio>

#include "input_access.h"
#include "windows_file.h"

namespace bankstitcher {

int read_error(const char* path, FileIdentity& file) {
    if (file.kind == FileKind::directory) {
        return EACCES;  // as the C runtime's fopen says of a directory
    }
    if (file.kind != FileKind::regular) {
        return 0;  // a pipe or a device: checked as the run opens it
    }
    std::FILE* stream = std::fopen(path, "rb");
    if (stream == nullptr) {
        return errno;
    }
    const int error = hold_input(stream, path, file);
    std::fclose(stream);
    return error;
}

int hold_input(std::FILE* stream, const char*, const FileIdentity& file) {
    if (file.kind != FileKind::regular) {
        return 0;
    }
    const DWORD error =
        lock_far_byte(reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream))), false);
    return error == ERROR_SUCCESS ? 0 : errno_for(error);
}

}  // namespace bankstitcher
