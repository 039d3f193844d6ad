#pragma once

#include <atomic>
#include <string>
#include <vector>

// Where the bytes wait until they are complete.
enum class TemporaryFile {
    Unnamed, // an unnamed file in the target's folder (O_TMPFILE); a named one where the file system has none
    Named,   // a short hidden name in the target's folder, removed on every failure
};

struct AtomicWriteOptions {
    TemporaryFile temporary = TemporaryFile::Unnamed;
    // Replace a write-protected file (see WriteTarget), as `--force` or the
    // user's answer asks; else such a file is refused.
    bool replaceWriteProtected = false;
    // Looked at once the bytes are in the temporary, just before it is put in
    // place: when set, the write stops and nothing is written.
    const std::atomic<bool>* cancel = nullptr;
};

// The file a write to a path goes to, its symbolic links followed.
struct WriteTarget {
    std::string folder; // the folder the file is in, which may not exist
    // The file is there and may not be written: it has no write permission
    // at all (as `chmod a-w` leaves it, a mark even the superuser is asked to
    // respect), or none for this user. Replacing it through a temporary
    // would ignore that, where `echo > file` is refused.
    bool writeProtected = false;
};

// Follows `path` to the file a write goes to. Returns why no file can be
// written there (a loop of links, a folder or special file of that name, a
// name longer than the file system takes), or an empty string; the folder
// and its permissions are not checked.
std::string findWriteTarget(const std::string& path, WriteTarget& target);

// Writes `bytes` to `path` so that the path holds either its old content or all
// of the new, never a part: the bytes go to a temporary file in the target's
// folder, are flushed to the disk, and the file is then linked or renamed into
// place. With an unnamed temporary, a process killed before that point leaves
// no file behind; a named temporary (and the link an existing file is replaced
// through) is named ".zentavo-PID-XXXXXX", and one whose process is gone, as
// after a kill at the wrong moment, is removed by the next write into its
// folder. A symbolic link is written through (the link stays, its target gets
// the new content); a replaced file keeps its permission bits and, where the
// process may set it, its owner. A write-protected file is refused unless the
// options allow it. Returns the reason for a failure in one sentence, or an
// empty string.
std::string writeFileAtomically(const std::string& path, const std::vector<unsigned char>& bytes,
                                const AtomicWriteOptions& options = {});

// The message of a write stopped by its cancel flag.
inline constexpr const char* kWriteCancelled = "The write was cancelled; nothing was written";
