#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "damaged_files.h"

// Files made as an attacker makes them: small, sound where a check looks, and
// claiming or hiding something where the check once did not look. Each stands
// for one fault that got through, and is made here rather than committed.

// A JPEG of `pixels` whose EXIF gives the Orientation tag twice: `first`, then `second`.
FileBytes jpegWithOrientationTwice(const cv::Mat& pixels, int first, int second);

// An 8-bit grey TIFF whose first directory claims `width` x `height` in a way
// a size check once misread; its strip holds a few bytes.
enum class TiffSizeClaim {
    SignedLong,      // ImageWidth stored as SLONG (type 9)
    WidthGivenTwice, // ImageWidth given twice, the claim first and 4 after it (libtiff takes the first)
    BigTiff,         // a BigTIFF directory (8-byte offsets, 20-byte entries)
};
FileBytes tiffClaimingSize(std::uint32_t width, std::uint32_t height, TiffSizeClaim claim);

// A 4 x 4 PPM whose comment puts "ftyp" at offset 4, which a metadata library
// sniffing for containers takes for a QuickTime movie.
FileBytes ppmWithFtypComment();

// A HEIC whose primary image is a 24 x 16 grid of one tile, the tile an
// overlay whose own data declares a `width` x `height` canvas.
FileBytes heicWithOverlayTile(std::uint32_t width, std::uint32_t height);

// A HEIC of `encoded` pixels whose every size box (ispe) says 24 x 16.
FileBytes heicLargerThanStated(cv::Size encoded);

// A PNG of `pixels` whose iCCP chunk (its checksum sound) holds a broken zlib stream.
FileBytes pngWithBrokenIccProfile(const cv::Mat& pixels);

// A PNG of `pixels` with `profile` in its iCCP chunk.
FileBytes pngWithIccProfile(const cv::Mat& pixels, const std::string& profile);

// A 16 x 16 baseline JPEG whose frame header claims `width` x `height`.
FileBytes jpegClaimingSize(std::uint16_t width, std::uint16_t height);

// An RLE8 BMP of `width` x `height` whose data ends the bitmap at once: a
// small file that defines every pixel.
FileBytes runLengthBmpClaimingSize(std::uint32_t width, std::uint32_t height);

// Every hostile file above, with its name, as the fuzz regression tests and
// the command-line measurements take them.
struct HostileFile {
    std::string name; // with the extension of its format
    FileBytes bytes;
};
std::vector<HostileFile> hostileFiles();
