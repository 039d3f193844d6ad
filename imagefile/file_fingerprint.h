#pragma once

#include <cstdint>
#include <string_view>

// What identifies a file's content: its length and a hash of every byte. Two
// reads with equal fingerprints saw the same picture and the same metadata.
struct FileFingerprint {
    std::uint64_t size = 0;
    std::uint64_t contentHash = 0;

    bool operator==(const FileFingerprint&) const = default;
};

FileFingerprint fingerprintOf(std::string_view bytes);
