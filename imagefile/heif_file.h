#pragma once

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "image_file.h"
#include "image_header.h"
#include "image_metadata.h"

struct heif_context;
struct heif_image_handle;

// HEIF containers: the HEIC photos phones make and AVIF, read through libheif.

// A libheif failure as one sentence for the user, with its kind: damaged
// data, an image beyond libheif's size limits, or a feature it lacks.
class HeifError : public std::runtime_error {
public:
    HeifError(const std::string& message, ImageReadFailure failure) : std::runtime_error(message), failure(failure) {}
    ImageReadFailure failure;
};

// Whether `file` is a HEIF container, by its file-type box.
bool isHeifFile(const std::vector<unsigned char>& file);

// The primary image of a HEIF file. Opening parses the container only, so the
// size is known before any pixel is decoded. `file` must outlive the object.
// Every member throws HeifError on failure.
class HeifFile {
public:
    // libheif refuses images with a side of `maximumSide` pixels or more.
    HeifFile(const std::vector<unsigned char>& file, int maximumSide);

    // The size as shown, with the file's rotation applied; two bytes per
    // sample for images of more than 8 bits; the decoder's planes as its
    // working memory.
    ImageHeader header() const;

    // Why decoding would go beyond the size header() gives (see
    // heifCompositionProblem), or an empty string.
    std::string compositionProblem() const;

    // The pixels upright (the file's rotation and mirroring applied) as BGR, or
    // BGRA when the image has alpha. 8-bit images stay 8-bit; deeper ones
    // become 16-bit, scaled to the full range. Pixels of another size than
    // header() gives are refused as damaged.
    cv::Mat decodeUpright() const;

    // The colour profile, the EXIF as a TIFF structure, and the XMP packet, as stored.
    ImageMetadata metadata() const;

private:
    const std::vector<unsigned char>& file_;
    std::shared_ptr<heif_context> context_;
    std::shared_ptr<heif_image_handle> handle_;
};
