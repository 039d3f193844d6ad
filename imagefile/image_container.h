#pragma once

#include <vector>

// The kinds of image file this program reads, told apart by their first bytes
// as the decoders themselves tell them apart. A file of no kind here is not
// handed to any decoder.
enum class ImageContainer {
    Unknown,
    Heif, // HEIC, HEIF and AVIF, read through libheif
    Bmp,
    Radiance, // Radiance RGBE (.hdr)
    Jpeg,
    Webp,
    SunRaster,
    Pnm,  // PBM, PGM and PPM (P1 to P6)
    Pfm,  // portable float map
    Tiff, // classic TIFF and BigTIFF
    Jpeg2000,
    OpenExr, // recognised to be refused: OpenEXR allocates whatever its headers claim
    Png,
    Pam, // portable arbitrary map (P7)
};

ImageContainer containerOf(const std::vector<unsigned char>& file);

// Whether a TIFF file is a BigTIFF (8-byte offsets), which some readers lack.
bool isBigTiff(const std::vector<unsigned char>& file);

// "PNG", "JPEG", ...: the container's name in messages.
const char* containerName(ImageContainer container);
