#pragma once

#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "resolution.h"

// Container edits that Exiv2 0.27 gets wrong or leaves undone: it writes a
// PNG colour profile under an empty name, which libpng rejects, and a WebP
// colour profile under the wrong chunk name; it fails on a JPEG profile near
// the largest a JPEG holds; and it adds no tag to a TIFF's own directory.
// Each throws std::runtime_error on a malformed input.

// Returns the PNG `png` with `profile` in an iCCP chunk right after its header.
std::vector<unsigned char> withPngIccProfile(const std::vector<unsigned char>& png, const std::string& profile);

// The chunks of the PNG file `png` that say how its colours are encoded
// (gAMA, cHRM, sRGB) as stored, one after the other; empty when it has none,
// or when they are malformed. Never throws.
std::string pngColourChunks(const std::vector<unsigned char>& png);

// The resolution the PNG file `png` gives in its pHYs chunk; unknown when
// none, or when it gives only the pixels' aspect ratio. Never throws.
Resolution pngResolution(const std::vector<unsigned char>& png);

// A pHYs chunk of `resolution` (in pixels per metre, as PNG counts them).
std::string pngResolutionChunk(const Resolution& resolution);

// A whole PNG chunk: its length, type (four letters), data and checksum (over type and data).
std::string pngChunk(const char* type, const std::string& data);

// Returns the PNG `png` with `chunks` (whole chunks, as pngColourChunks gives
// them) right after its header.
std::vector<unsigned char> withPngChunks(const std::vector<unsigned char>& png, const std::string& chunks);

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

// The resolution the JFIF header of the JPEG file `jpeg` gives; unknown when
// it has none, or gives only the pixels' aspect ratio. Never throws.
Resolution jfifResolution(const std::vector<unsigned char>& jpeg);

// Returns the JPEG `jpeg` with its JFIF header giving `resolution`, rounded
// to whole pixels per unit; as it is when it has no JFIF header, or when the
// resolution is unknown or beyond what JFIF holds.
std::vector<unsigned char> withJfifResolution(std::vector<unsigned char> jpeg, const Resolution& resolution);

// Returns the JPEG `jpeg` with its XMP segment renamed so that no reader
// takes it for XMP, and sets `packet` to the XMP it held; as it is, with
// `packet` empty, when it has none. Exiv2 gives up on the whole file when
// its XMP decoder throws; without the segment it reads the rest. Never throws.
std::vector<unsigned char> jpegWithXmpHidden(std::vector<unsigned char> jpeg, std::string& packet);

// The extended XMP of the JPEG file `jpeg` named by `guid` (32 hexadecimal
// digits): the parts of its APP1 segments named "http://ns.adobe.com/xmp/extension/"
// put together by their offsets. Empty when there is no such part, or when
// the parts do not make up the whole length they give. Never throws.
std::string jpegExtendedXmp(const std::vector<unsigned char>& jpeg, const std::string& guid);

// Returns the JPEG `jpeg` with `extension` in APP1 segments of extended XMP
// named by `guid`, after its leading APP0 and APP1 segments (the standard
// XMP among them).
std::vector<unsigned char> withJpegExtendedXmp(const std::vector<unsigned char>& jpeg, const std::string& guid,
                                               const std::string& extension);

// Returns the TIFF (or BigTIFF) `tiff` with its first directory saying that
// the fourth sample is unassociated alpha (ExtraSamples 2), which the
// encoder leaves unsaid; as it is when the directory already says it.
std::vector<unsigned char> withTiffAlphaSamples(std::vector<unsigned char> tiff);
