// Which real file a path or an open stream is: device and inode on POSIX,
// volume and file id on Windows, the device number for a block device (the
// platform's own file_id.h says how).
// Spellings, links and path lengths do not matter; only the file they reach
// does.
#pragma once

#include <cstdint>
#include <cstdio>

#include "file_id.h"  // the platform's FileId and same_id

namespace bankstitcher {

enum class FileKind {
    unknown,           // no file could be examined: none is there, or it cannot be looked up
    regular,
    block_device,      // a disk: one file, known by its device number
    character_device,  // (or a Windows pipe or device): many may use it at once, so it is
                       // never taken for another file
    directory,
    socket,            // a named socket: it exists, but opening it fails
    fifo,              // a FIFO, or another file read as a stream: one whose size says
                       // nothing of what it holds (a file of the kernel's own file systems)
};

struct FileIdentity {
    FileKind kind;
    FileId id{};                 // which file it is, where the kind has one
    std::uint64_t size = 0;      // in bytes; counted for regular files and disks only
    // For regular files, in the system's own units: when its contents last
    // changed, and when anything of it last changed (a write, a time set
    // back, a link, a mode).
    std::uint64_t modified = 0;
    std::uint64_t changed = 0;
    std::uint64_t links = 0;  // names it has; 0 for a file that never had one
    std::uint64_t mode = 0;   // its permissions or attributes
};

// The file a path names, looked up without opening its contents; errno
// tells why when the kind is unknown (ENOENT: the path names no file). A Windows pipe or device
// name is not looked up at all (opening it would take a pipe's connection):
// it is a device until the run checks it through its open handle.
FileIdentity identify_path(const char* path);

// The file an open stream reads or writes; errno tells why when unknown.
FileIdentity identify_stream(std::FILE* stream);

// True when both name one file that is not a character device: the null
// device may be input and output at once, and so may a terminal.
bool same_file(const FileIdentity& a, const FileIdentity& b);

// True when a regular file was written between two looks at it: its size or
// modification time differs, or its change time moved while its links and
// mode stayed, which a write whose time was put back does. A change time that
// moved with the links or the mode is a link made or a mode set meanwhile.
bool contents_changed(const FileIdentity& before, const FileIdentity& after);

// Like same_file, but for two open files, where not being able to tell
// counts as the same: the safe answer before reading from one of them.
bool may_be_same_open_file(const FileIdentity& a, const FileIdentity& b);

}  // namespace bankstitcher
