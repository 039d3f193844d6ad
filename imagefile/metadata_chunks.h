#pragma once

#include <string>
#include <vector>

#include <opencv2/core.hpp>

// Container edits that Exiv2 0.27 gets wrong: it writes a PNG colour profile
// under an empty name, which libpng rejects, and a WebP colour profile under
// the wrong chunk name. Both throw std::runtime_error on a malformed input.

// Returns the PNG `png` with `profile` in an iCCP chunk right after its header.
std::vector<unsigned char> withPngIccProfile(const std::vector<unsigned char>& png, const std::string& profile);

// The parts of a WebP file beside its image; empty ones are left out.
struct WebpMetadata {
    std::string iccProfile;
    std::string exif; // a TIFF structure, as the EXIF chunk holds it
    std::string xmp;
};

// Returns the WebP `webp` of a `size` image in the extended format, with the
// metadata's chunks around its image data.
std::vector<unsigned char> withWebpMetadata(const std::vector<unsigned char>& webp, cv::Size size,
                                            const WebpMetadata& metadata);
