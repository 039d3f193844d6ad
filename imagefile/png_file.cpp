#include "png_file.h"

#include "png_chunks.h"

std::optional<int> pngTransparentGrey(const std::vector<unsigned char>& png)
{
    // IHDR: width and height (4 bytes each), bit depth, colour type (0 for grey).
    const ByteReader in(png, true);
    if (!in.matches(12, "IHDR") || !in.has(16, 13) || png[25] != 0)
        return std::nullopt;
    const int bits = png[24];
    std::optional<int> level;
    forEachPngChunkBeforeData(png, [&](std::size_t at, std::size_t length) {
        if (in.matches(at + 4, "tRNS") && length == 2 && !level)
            level = static_cast<int>(*in.uint(at + 8, 2));
    });
    if (!level || bits < 1 || bits > 16 || *level >= (1 << bits))
        return std::nullopt;
    // Depths of 1, 2 and 4 bits are widened by repeating their bits: v * 255 / (2^bits - 1).
    return bits < 8 ? *level * 255 / ((1 << bits) - 1) : *level;
}
