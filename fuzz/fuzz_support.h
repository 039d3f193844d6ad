#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_check.h"

using FuzzBytes = std::vector<unsigned char>;

inline FuzzBytes bytesOf(const std::uint8_t* data, std::size_t size)
{
    return FuzzBytes(data, data + size);
}

// Messages for the user say something, in one line a terminal shows as it is
// (no control characters, which a file's bytes quoted in it could carry).
inline void checkSentence(const std::string& text, const char* what)
{
    const bool printable = std::none_of(text.begin(), text.end(), [](char c) {
        return static_cast<unsigned char>(c) < 0x20 || c == 0x7f;
    });
    fuzzCheck(!text.empty() && printable, std::string(what) + " is not one printable line: " + text);
}

// What the targets let a file's decoding take, far below the fuzzer's memory
// limit: a decoder that takes more than its header let it claim shows there.
inline constexpr std::uint64_t kFuzzReadBudget = 64ull << 20;
