#pragma once

#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "image_format.h"
#include "resolution.h"

// What came with an image's pixels, as the bytes image formats store, so that
// any decoder can fill it and any encoder can embed it.
struct ImageMetadata {
    std::string iccProfile; // the ICC colour profile of RGB pixels, byte for byte; empty when none
    std::string exif;       // EXIF as a TIFF structure ("II*\0..." or "MM\0*..."); empty when none
    std::string xmp;        // the XMP packet, a JPEG's extended XMP merged in; empty when none
    std::string iptc;       // IPTC-IIM records; empty when none
    Resolution resolution;  // the pixels' density (EXIF, else JFIF or PNG's pHYs); unknown when not given
    std::string pngColourChunks; // a PNG's gAMA, cHRM and sRGB chunks as stored, for PNG results

    bool empty() const
    {
        return iccProfile.empty() && exif.empty() && xmp.empty() && iptc.empty() && !resolution.known() &&
               pngColourChunks.empty();
    }
    // What stays when EXIF, XMP and IPTC are stripped: how the pixels' colours
    // are encoded (the profile, a PNG's colour chunks) and their resolution.
    ImageMetadata withoutTags() const { return {iccProfile, {}, {}, {}, resolution, pngColourChunks}; }
};

// What a file's metadata says.
struct MetadataReading {
    ImageMetadata metadata;
    int orientation = 1;  // the EXIF (else XMP) orientation, 1 to 8; 1 when unknown
    // What was left out or mended, in sentences joined by "; " (damaged
    // metadata, a colour profile not of RGB pixels, XMP repaired); empty when
    // all was sound.
    std::string warning;
};

// Reads the metadata of an encoded JPEG, PNG, TIFF or WebP file, each with
// its own reader alone (WebP's chunks are taken apart here, see
// webpMetadataParts), a JPEG's extended XMP and resolution (JFIF) and a PNG's
// colour chunks and resolution (pHYs) by hand. Never throws: damaged metadata
// (a colour profile that is no ICC profile among it) is left out and
// described in the warning, and so is a colour profile of other pixels than
// RGB (see iccProfileColourSpaceProblem); XMP that Exiv2 refuses is repaired
// or carried as it is (see readXmpPacket). Other formats give none.
MetadataReading readMetadata(const std::vector<unsigned char>& file);

// The metadata of a file whose container hands over its parts separately
// (HEIF, WebP), checked and cleaned as readMetadata does, with the
// orientation they give. Never throws: a damaged part is left out and
// described in the warning. `parts.iptc` is not read.
MetadataReading readMetadataParts(const ImageMetadata& parts);

// Returns `encoded`, a file of `format` holding an upright image of `size`, with
// `metadata` embedded as far as the format holds it. The embedded EXIF and XMP
// describe the file: Orientation 1 (the pixels are upright, and a tag given
// twice is written once), the pixel dimensions of `size`, no thumbnail,
// which would show the old picture, and Zentavo with its version as the
// software that wrote it. The resolution goes into EXIF (a TIFF's own tags),
// a JPEG's JFIF header and a PNG's pHYs chunk alike, and a PNG's colour chunks
// into a PNG. XMP too large for one JPEG segment is split into extended XMP.
// A colour profile that is no ICC profile, one of other pixels than RGB, or
// one larger than a JPEG file holds, is left out, and `warning` (when given)
// says so, a sentence added to what it holds.
// Throws an exception whose what() gives the reason when the metadata cannot be
// embedded (in a TIFF file, EXIF tags that would leave it unreadable among them).
std::vector<unsigned char> embedMetadata(std::vector<unsigned char> encoded, ImageFormat format,
                                         const ImageMetadata& metadata, cv::Size size,
                                         std::string* warning = nullptr);
