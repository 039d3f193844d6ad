#pragma once

#include <string>
#include <vector>

// Why an encoded PNG, JPEG, BMP or WebP file is truncated or corrupt, as one
// sentence ("The file is truncated: ..."), or an empty string when its data is
// whole. Decoders fill what a damaged file lacks (libjpeg with flat grey) and
// call it a warning; this finds it before any pixel is decoded. Other formats
// are left to their decoders.
std::string findDamage(const std::vector<unsigned char>& file);
