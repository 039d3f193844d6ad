#include "file_fingerprint.h"

#include <functional>

FileFingerprint fingerprintOf(std::string_view bytes)
{
    // The standard library's hash of a byte string: fast over megabytes, and
    // a changed file is no adversary that would look for a collision.
    return {bytes.size(), static_cast<std::uint64_t>(std::hash<std::string_view>{}(bytes))};
}
