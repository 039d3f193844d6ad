#pragma once

#include <string>
#include <vector>

// Where the bytes wait until they are complete.
enum class TemporaryFile {
    Unnamed, // an unnamed file in the target's folder (O_TMPFILE); a named one where the file system has none
    Named,   // a short hidden name in the target's folder, removed on every failure
};

// Writes `bytes` to `path` so that the path holds either its old content or all
// of the new, never a part: the bytes go to a temporary file in the target's
// folder, are flushed to the disk, and the file is then linked or renamed into
// place. With an unnamed temporary, a process killed before that point leaves
// no file behind. A symbolic link is written through (the link stays, its
// target gets the new content); a replaced file keeps its permission bits and,
// where the process may set it, its owner. Returns the reason for a failure in
// one sentence, or an empty string.
std::string writeFileAtomically(const std::string& path, const std::vector<unsigned char>& bytes,
                                TemporaryFile temporary = TemporaryFile::Unnamed);
