/*
 * Byte-level helpers that build damaged files for the tests: whole files are read and written as
 * raw bytes, cut to a fraction of their length, have one byte inverted, or are searched for a byte
 * string to find where a chunk or box lies.
 */
#include "damaged_files.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <stdexcept>

FileBytes readBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return FileBytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void writeBytes(const std::string& path, const FileBytes& bytes)
{
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

FileBytes truncated(const FileBytes& bytes, double fraction)
{
    // Rounds down: 1000 bytes at 0.6 keep the first 600.
    return FileBytes(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(bytes.size() * fraction));
}

FileBytes flipped(const FileBytes& bytes, std::size_t at)
{
    FileBytes result = bytes;
    // at() throws on an offset past the end instead of writing outside.
    result.at(at) = static_cast<unsigned char>(~result.at(at));
    return result;
}

std::vector<std::size_t> offsetsOf(const FileBytes& bytes, const std::string& text)
{
    std::vector<std::size_t> offsets;
    const auto same = [](unsigned char byte, char wanted) { return byte == static_cast<unsigned char>(wanted); };
    // Stepping one past each match finds overlapping matches too.
    for (auto at = bytes.begin();; ++at) {
        at = std::search(at, bytes.end(), text.begin(), text.end(), same);
        if (at == bytes.end())
            return offsets;
        offsets.push_back(static_cast<std::size_t>(at - bytes.begin()));
    }
}

std::size_t offsetOf(const FileBytes& bytes, const std::string& text)
{
    const std::vector<std::size_t> offsets = offsetsOf(bytes, text);
    if (offsets.empty())
        throw std::runtime_error("\"" + text + "\" is not in the file");
    return offsets.front();
}
