#pragma once

#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "image_format.h"

// What came with an image's pixels, as the bytes image formats store, so that
// any decoder can fill it and any encoder can embed it.
struct ImageMetadata {
    std::string iccProfile; // the ICC colour profile, byte for byte; empty when none
    std::string exif;       // EXIF as a TIFF structure ("II*\0..." or "MM\0*..."); empty when none
    std::string xmp;        // the XMP packet; empty when none
    std::string iptc;       // IPTC-IIM records; empty when none

    bool empty() const { return iccProfile.empty() && exif.empty() && xmp.empty() && iptc.empty(); }
    // The colour profile alone: what stays when EXIF, XMP and IPTC are stripped.
    ImageMetadata profileOnly() const { return {iccProfile, {}, {}, {}}; }
};

// What a file's metadata says.
struct MetadataReading {
    ImageMetadata metadata;
    int orientation = 1;  // the EXIF (else XMP) orientation, 1 to 8; 1 when unknown
    std::string warning;  // why damaged metadata was left out; empty when it was sound
};

// Reads the metadata of an encoded JPEG, PNG, TIFF or WebP file, each with
// its own reader alone (WebP's chunks are taken apart here, see
// webpMetadataParts). Never throws: damaged metadata (a colour profile that
// is no ICC profile among it) is left out and described in the warning; other
// formats give none.
MetadataReading readMetadata(const std::vector<unsigned char>& file);

// The metadata of a file whose container hands over its parts separately
// (HEIF, WebP), checked and cleaned as readMetadata does, with the
// orientation they give. Never throws: a damaged part is left out and
// described in the warning. `parts.iptc` is not read.
MetadataReading readMetadataParts(const ImageMetadata& parts);

// Returns `encoded`, a file of `format` holding an upright image of `size`, with
// `metadata` embedded as far as the format holds it. The embedded EXIF and XMP
// describe the file: Orientation 1 (the pixels are upright, and a tag given
// twice is written once), the pixel dimensions of `size`, and no thumbnail,
// which would show the old picture. A colour profile that is no ICC profile,
// or larger than a JPEG file holds, is left out, and `warning` (when given)
// says so.
// Throws an exception whose what() gives the reason when the metadata cannot be
// embedded (in a TIFF file, EXIF tags that would leave it unreadable among them).
std::vector<unsigned char> embedMetadata(const std::vector<unsigned char>& encoded, ImageFormat format,
                                         const ImageMetadata& metadata, cv::Size size,
                                         std::string* warning = nullptr);
