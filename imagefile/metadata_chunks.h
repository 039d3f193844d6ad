#pragma once

#include <string>
#include <vector>

#include <opencv2/core.hpp>

// Container edits that Exiv2 0.27 gets wrong or leaves undone: it writes a
// PNG colour profile under an empty name, which libpng rejects, and a WebP
// colour profile under the wrong chunk name; it fails on a JPEG profile near
// the largest a JPEG holds; and it adds no tag to a TIFF's own directory.
// Each throws std::runtime_error on a malformed input.

// Returns the PNG `png` with `profile` in an iCCP chunk right after its header.
std::vector<unsigned char> withPngIccProfile(const std::vector<unsigned char>& png, const std::string& profile);

// The parts of a WebP file beside its image; empty ones are left out.
struct WebpMetadata {
    std::string iccProfile;
    std::string exif; // a TIFF structure, as the EXIF chunk holds it
    std::string xmp;
};

// The first ICCP, EXIF and XMP chunks of the WebP file `webp`, as stored (an
// "Exif\0\0" prefix some writers put before the TIFF structure taken off).
// Exiv2's own WebP reader takes an EXIF chunk whose data merely contains the
// bytes of a JPEG APP1 marker for one wrapped in JPEG, and misreads it.
// Never throws: a malformed file gives the parts found before the fault.
WebpMetadata webpMetadataParts(const std::vector<unsigned char>& webp);

// Returns the WebP `webp` of a `size` image in the extended format, with the
// metadata's chunks around its image data.
std::vector<unsigned char> withWebpMetadata(const std::vector<unsigned char>& webp, cv::Size size,
                                            const WebpMetadata& metadata);

// The largest profile a JPEG file holds: 255 APP2 segments (their numbers are
// one byte) of 65519 bytes each (a segment's 65533 less the "ICC_PROFILE"
// name, its zero and the segment's number and count).
inline constexpr std::size_t kMaxJpegIccProfile = 255 * 65519;

// Returns the JPEG `jpeg` with `profile` (at most kMaxJpegIccProfile bytes) in
// APP2 segments after its leading APP0 and APP1 segments, split as ICC.1
// lays down for JPEG.
std::vector<unsigned char> withJpegIccProfile(const std::vector<unsigned char>& jpeg, const std::string& profile);

// Returns the TIFF (or BigTIFF) `tiff` with its first directory saying that
// the fourth sample is unassociated alpha (ExtraSamples 2), which the
// encoder leaves unsaid; as it is when the directory already says it.
std::vector<unsigned char> withTiffAlphaSamples(const std::vector<unsigned char>& tiff);
