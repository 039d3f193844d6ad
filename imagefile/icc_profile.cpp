/*
 * Checks an embedded ICC profile in two stages. iccProfileProblem confirms that the stated size
 * matches, that the signature is present, and that the tag table and every tag's data fit inside
 * the bytes. iccProfileColourSpaceProblem then reads the header's device class and colour space to
 * refuse profiles that do not describe RGB pixels. It assumes the first check has already passed,
 * since it only guards against fewer than 20 bytes.
 */
#include "icc_profile.h"

#include <algorithm>
#include <cctype>
#include <cstdint>

namespace {

// Reads bytes[at] to bytes[at+3] with no bounds check, so callers must first ensure at+4 fits. For
// example, 00 00 01 00 gives 256. The result is 64-bit so that adding two such fields cannot wrap.
std::uint64_t bigEndian32(const std::string& bytes, std::size_t at)
{
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < 4; ++i)
        value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
    return value;
}

} // namespace

std::string iccProfileProblem(const std::string& profile)
{
    // A 128-byte header (the size at 0, "acsp" at 36), then the tag count and
    // 12 bytes per tag: its signature, offset and size.
    constexpr std::size_t kHeader = 128;
    if (profile.empty())
        return {};
    const auto damaged = [](const char* why) { return std::string("the colour profile (") + why + ")"; };
    if (profile.size() < kHeader + 4)
        return damaged("it is shorter than its header");
    if (bigEndian32(profile, 0) != profile.size())
        return damaged("its stated size is not its own");
    if (profile.compare(36, 4, "acsp") != 0)
        return damaged("it lacks the ICC signature");
    const std::uint64_t tags = bigEndian32(profile, kHeader);
    // In 64 bits, 12 * tags cannot overflow. For example, 3 tags need 128+4+36 = 168 bytes.
    // Passing this check also keeps every entry the loop reads inside the profile.
    if (kHeader + 4 + 12 * tags > profile.size())
        return damaged("its tag table runs past its end");
    for (std::uint64_t tag = 0; tag < tags; ++tag) {
        const std::size_t entry = kHeader + 4 + 12 * static_cast<std::size_t>(tag);
        // Offset and size are each below 2^32, so their 64-bit sum never wraps. For example, a tag
        // at offset 200 with size 100 needs at least 300 bytes.
        if (bigEndian32(profile, entry + 4) + bigEndian32(profile, entry + 8) > profile.size())
            return damaged("a tag's data lies past its end");
    }
    return {};
}

std::string iccProfileColourSpaceProblem(const std::string& profile)
{
    // The header's device class at 12 and data colour space at 16, four characters each.
    if (profile.size() < 20)
        return {};
    const std::string deviceClass = profile.substr(12, 4);
    const std::string colourSpace = profile.substr(16, 4);
    // The device class is tested before the colour space, so a device link declaring RGB is still
    // refused.
    if (deviceClass == "link")
        return "it is a device link, which converts between devices rather than describing one";
    if (deviceClass == "abst")
        return "it is an abstract profile, which describes no device";
    if (deviceClass == "nmcl")
        return "it is a named colour profile, which describes no pixels";
    if (colourSpace == "RGB ")
        return {};
    if (colourSpace == "GRAY")
        return "it is made for grey pixels";
    // Trailing spaces are trimmed, so "Lab " becomes "Lab". For an all-space field,
    // find_last_not_of gives npos, npos+1 is 0, and the name is empty, so "other" is used. Names
    // that are not alphanumeric also become "other", keeping raw profile bytes out of the message.
    std::string name = colourSpace.substr(0, colourSpace.find_last_not_of(' ') + 1);
    const bool printable = !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) != 0;
    });
    return "it is made for " + (printable ? name : std::string("other")) + " pixels";
}
