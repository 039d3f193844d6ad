#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "file_fingerprint.h"
#include "image_metadata.h"

// An image as a file holds it: upright pixels and what came with them, kept
// together from reader to writer.
struct Image {
    cv::Mat pixels;         // BGR or BGRA, 8 or 16 bits per channel (CV_8UC3, CV_8UC4, CV_16UC3, CV_16UC4)
    ImageMetadata metadata; // the colour profile, EXIF, XMP and IPTC of the source file

    bool empty() const { return pixels.empty(); }
};

// Why a file could not be read, for callers that answer each case differently.
enum class ImageReadFailure {
    None,
    Unreadable, // missing, not a file, or not an image this program reads
    Damaged,    // truncated or corrupt image data
    TooLarge,   // more pixels than the caller accepts, or than memory holds
};

struct ImageReadOptions {
    long long maxPixels = 0; // refuse images of more pixels; 0 for no limit beyond memory
    // The bytes decoding may take; what the system has available when unset.
    std::optional<std::uint64_t> availableMemory = std::nullopt;
    // The caller's own say on the size from the header, before any decoding
    // (whether its work on the image would fit, say): why an image of that
    // size is refused, or an empty string. None accepts every size.
    std::function<std::string(cv::Size)> sizeCheck = nullptr;
};

struct ImageReading {
    Image image;                                       // empty on failure
    ImageReadFailure failure = ImageReadFailure::None;
    std::string error;   // why it failed, one sentence; empty on success
    std::string warning; // damaged metadata left out; the image is still read
    cv::Size size;       // width x height when known: read, or too large by its header
    FileFingerprint source; // of the bytes read, when the file could be read
};

// Reads an image file: PNG, JPEG, BMP, TIFF (BigTIFF too), WebP, HEIC/HEIF,
// AVIF, and the other formats OpenCV reads whose header gives their size (PNM,
// PAM, PFM, Sun raster, Radiance, JPEG 2000); any other file, OpenEXR among
// them, is handed to no decoder. The pixels come upright (the EXIF orientation, or a
// HEIF file's rotation and mirroring, applied), keep alpha and 16 bits, and
// are BGR or BGRA: grey becomes BGR, grey with alpha BGRA; 10- and 12-bit
// images become 16-bit, other depths 8-bit BGR. An 8-bit colour file without
// metadata reads exactly as OpenCV's colour reading gives it.
// The size is taken from the header first, so an image too large for the
// options or for the memory available (its decoder's working memory and the
// damage check's included) is refused before it is decoded; a file whose
// header gives no size, or whose data decodes to another size than its
// header gives, is refused as damaged. Truncated or corrupt PNG, JPEG, BMP,
// WebP and HEIF data is refused, never filled in. Damaged metadata is left
// out with a warning.
ImageReading readImageFile(const std::string& path, const ImageReadOptions& options = {});

// Reads an image file's bytes, as readImageFile reads the file.
ImageReading readImageData(const std::vector<unsigned char>& file, const ImageReadOptions& options = {});

// Why no image file can be written under `path`: no extension, one that
// names no format the writer knows, or one whose format cannot hold what
// results hold (colour at 8 bits a channel at least: PGM, PBM and OpenEXR
// cannot). Empty when the extension names a format results are written in.
std::string imageFormatProblem(const std::string& path);

// Why an image of `size` cannot be written in the format the extension of
// `path` names: a side longer than the format holds, or (BMP) more bytes of
// pixels. Empty when it can, or when no format is known (see imageFormatProblem).
std::string imageSizeProblem(const std::string& path, cv::Size size);

struct ImageWriteOptions {
    int quality = 95;           // 1 to 100, for JPEG and WebP
    bool stripMetadata = false; // leave out EXIF, XMP and IPTC; the colour profile stays
    bool replaceWriteProtected = false; // see AtomicWriteOptions
};

// OpenCV's codecs print each exception they catch to std::cerr, in several
// lines, beside the one sentence this library makes of the same failure, and
// its log prints warnings of its own. Silences both for the whole process
// (std::cerr writes nothing afterwards): for programs, at their start.
void silenceCodecMessages();

// Encodes `image` in the format named by the extension of `path`, in memory:
// alpha where the format holds it (PNG, TIFF, WebP), else the colour as seen
// over white, so that nothing hidden under transparent pixels shows; 16 bits
// where it holds them (PNG, TIFF), else rounded to 8; the colour profile and
// metadata where it holds them (JPEG, PNG, TIFF, WebP), described as the new
// file (see embedMetadata); where the metadata cannot be embedded, the colour
// profile alone. Returns the bytes, or sets `error` and returns none.
// `warning`, when given, says what was left out.
std::vector<unsigned char> encodeImage(const std::string& path, const Image& image, const ImageWriteOptions& options,
                                       std::string& error, std::string* warning = nullptr);

// Encodes `image` (see encodeImage) and writes it to `path` atomically (see
// writeFileAtomically): a failure never leaves a partial file or spoils an
// existing one, and a write-protected file is refused unless the options
// allow it. `cancel`, when given, is looked at before the encoding and just
// before the file is put in place: once it is set, nothing is written
// (kWriteCancelled). Returns the reason for a failure, or an empty string.
std::string writeImageFile(const std::string& path, const Image& image, const ImageWriteOptions& options = {},
                           std::string* warning = nullptr, const std::atomic<bool>* cancel = nullptr);
