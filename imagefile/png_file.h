#pragma once

#include <optional>
#include <vector>

// PNG files read by hand where OpenCV's reading falls short.

// OpenCV reads a grey PNG whose tRNS chunk makes one grey level transparent
// as grey alone, its transparency lost. The level the chunk names, scaled as
// OpenCV scales the samples (depths below 8 bits widened to 8); none for a
// PNG of another colour type or without the chunk. Never throws.
std::optional<int> pngTransparentGrey(const std::vector<unsigned char>& png);
