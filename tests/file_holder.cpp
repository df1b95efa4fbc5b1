// Windows test helper: holds a file as another program may hold it while
// it runs a command.
//   file_holder MODE PATH COMMAND [ARGUMENTS...]
// MODE "read": PATH is open for reading, sharing read access alone, so
// that no handle may write it; "map": PATH is mapped into memory, so that
// its size cannot change; "lock": PATH's far byte is locked as a run that
// writes it locks it; "retime": the command writes to the pipe
// \\.\pipe\retime, and once 16 KiB have come through, PATH is given
// another last-write time while the command, held by the pipe, is still
// reading whatever comes after; "rewrite": the same, but PATH's first byte
// is written and its last-write time put back instead; "attrib": the same,
// but PATH is made read-only instead. Ends with the command's status (125
// when the helper itself fails).
#include <windows.h>

#include <cstring>

#include "windows_command.h"

// Reads `count` bytes from `pipe` (opened for overlapped use, `io` its
// record), or all it sends when `count` is 0; false when it sends fewer.
static bool drain(HANDLE pipe, OVERLAPPED& io, DWORD count) {
    char buffer[4096];
    DWORD got = 0;
    for (DWORD total = 0; count == 0 || total < count; total += got) {
        const DWORD want = count == 0 || count - total > sizeof buffer ? sizeof buffer : count - total;
        ResetEvent(io.hEvent);
        const bool read = ReadFile(pipe, buffer, want, nullptr, &io) || GetLastError() == ERROR_IO_PENDING;
        if (!read || !GetOverlappedResult(pipe, &io, &got, TRUE) || got == 0) return count == 0;
    }
    return true;
}

// Serves \\.\pipe\retime to the command as its output, and 16 KiB into it
// changes `path` as `mode` ("retime", "rewrite" or "attrib") says. A command
// that ends unconnected ends the wait for it.
static int retime(const char* path, const char* mode, char** command) {
    HANDLE pipe = CreateNamedPipeA("\\\\.\\pipe\\retime", PIPE_ACCESS_INBOUND | FILE_FLAG_OVERLAPPED,
                                   PIPE_TYPE_BYTE | PIPE_WAIT, 1, 4096, 4096, 0, nullptr);
    OVERLAPPED connect{};
    connect.hEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    PROCESS_INFORMATION process{};
    if (pipe == INVALID_HANDLE_VALUE || connect.hEvent == nullptr ||
        !windows_helper::start_command(command, process)) {
        return 125;
    }
    const bool connected = windows_helper::wait_for_client(pipe, connect, process);
    FILETIME written{0x41648000, 0x01c19257};  // early 2002
    HANDLE file = CreateFileA(path, FILE_WRITE_ATTRIBUTES | FILE_READ_ATTRIBUTES | GENERIC_WRITE,
                              FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    const auto change = [&] {
        DWORD wrote = 0;
        if (std::strcmp(mode, "attrib") == 0) return SetFileAttributesA(path, FILE_ATTRIBUTE_READONLY) != 0;
        return (std::strcmp(mode, "rewrite") != 0 ||
                (GetFileTime(file, nullptr, nullptr, &written) &&
                 WriteFile(file, "x", 1, &wrote, nullptr) && wrote == 1)) &&
               SetFileTime(file, nullptr, nullptr, &written);
    };
    const bool served = connected && drain(pipe, connect, 16384) && file != INVALID_HANDLE_VALUE &&
                        change() && drain(pipe, connect, 0);
    CloseHandle(pipe);
    const int status = windows_helper::wait_command(process);
    return served ? status : 125;
}

int main(int argc, char** argv) {
    if (argc < 4) return 125;
    for (const char* changes : {"retime", "rewrite", "attrib"}) {
        if (std::strcmp(argv[1], changes) == 0) return retime(argv[2], changes, argv + 3);
    }
    const bool map = std::strcmp(argv[1], "map") == 0;
    const bool lock = std::strcmp(argv[1], "lock") == 0;
    HANDLE file = CreateFileA(argv[2], map ? GENERIC_READ | GENERIC_WRITE : GENERIC_READ,
                              map || lock ? FILE_SHARE_READ | FILE_SHARE_WRITE : FILE_SHARE_READ,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return 125;
    OVERLAPPED far_byte{};  // the byte runs lock, far past any image
    far_byte.OffsetHigh = 0x40000000;
    if (lock && !LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &far_byte)) {
        return 125;
    }
    if (map) {
        HANDLE mapping = CreateFileMappingA(file, nullptr, PAGE_READWRITE, 0, 0, nullptr);
        if (mapping == nullptr || MapViewOfFile(mapping, FILE_MAP_WRITE, 0, 0, 0) == nullptr) {
            return 125;
        }
    }
    PROCESS_INFORMATION process{};
    if (!windows_helper::start_command(argv + 3, process)) return 125;
    return windows_helper::wait_command(process);
}
