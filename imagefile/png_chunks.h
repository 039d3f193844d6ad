#pragma once

#include <cstddef>
#include <vector>

#include "byte_reader.h"

// Calls visit(offset, data length) for each whole chunk of the PNG file `png`
// before its image data (IDAT), the offset that of the chunk's length field.
// Stops at the first chunk that runs past the end. Never throws.
template <typename Visit>
void forEachPngChunkBeforeData(const std::vector<unsigned char>& png, Visit visit)
{
    const ByteReader in(png, true);
    if (!in.matches(0, "\x89PNG\r\n\x1a\n"))
        return;
    for (std::size_t at = 8; in.has(at, 12);) {
        const std::size_t length = *in.uint(at, 4);
        if (length > 0x7fffffff || !in.has(at + 8, length + 4) || in.matches(at + 4, "IDAT") ||
            in.matches(at + 4, "IEND"))
            return;
        visit(at, length);
        at += 12 + length;
    }
}
