#include "image_file.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <limits>
#include <new>
#include <stdexcept>
#include <system_error>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/core/utils/logger.hpp>

#include "atomic_write.h"
#include "available_memory.h"
#include "heif_file.h"
#include "image_damage.h"
#include "image_format.h"
#include "image_container.h"
#include "image_header.h"
#include "metadata_chunks.h"
#include "pixel_types.h"
#include "printable_text.h"
#include "png_file.h"
#include "tiff_file.h"

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<unsigned char>;

const char* const kNotAnImage = "Cannot read the file as an image";
const char* const kNoMemory = "Insufficient memory";
// OpenCV's decoders refuse larger images (its default CV_IO_MAX_IMAGE_PIXELS).
constexpr long long kMaxDecodedPixels = 1ll << 30;

std::string readWholeFile(const std::string& path, Bytes& bytes)
{
    std::error_code error;
    const fs::file_status status = fs::status(path, error);
    if (!fs::exists(status))
        return "No such file";
    if (fs::is_directory(status))
        return "It is a folder, not a file";
    if (!fs::is_regular_file(status))
        return "It is not a regular file";
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    const std::streamoff size = in ? static_cast<std::streamoff>(in.tellg()) : -1;
    if (size < 0)
        return "The file cannot be opened";
    bytes.resize(static_cast<std::size_t>(size));
    in.seekg(0);
    if (!in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size())))
        return "The file could not be read";
    return {};
}

// Grey with the level `transparent` see-through: BGRA, opaque elsewhere.
cv::Mat withColourKey(const cv::Mat& grey, int transparent)
{
    cv::Mat alpha = grey != transparent; // 255 where it differs, 0 where it is the level
    if (grey.depth() == CV_16U)
        alpha.convertTo(alpha, CV_16U, 257.0);
    const cv::Mat parts[] = {grey, grey, grey, alpha};
    cv::Mat bgra;
    cv::merge(parts, 4, bgra);
    return bgra;
}

// OpenCV's decoders at the file's own depth and with its alpha, as BGR or BGRA
// (OpenCV itself turns grey with alpha into BGRA); libtiff itself for TIFFs
// whose alpha OpenCV spoils or loses, and a grey PNG's transparent level (its
// tRNS chunk) made into alpha here (see tiff_file.h and png_file.h).
// Sets `upright` when the pixels already have the orientation applied: OpenCV's
// TIFF decoder applies it itself, and so does its colour reading, which serves
// the depths and channel counts the engine does not take.
cv::Mat decodeWithOpenCv(const Bytes& bytes, ImageContainer container, bool& upright)
{
    if (container == ImageContainer::Tiff) {
        if (std::optional<cv::Mat> stored = decodeTiffWithAlpha(bytes)) {
            upright = false;
            return *stored;
        }
    }
    cv::Mat pixels = cv::imdecode(bytes, cv::IMREAD_UNCHANGED);
    upright = container == ImageContainer::Tiff;
    if (pixels.empty())
        return pixels;
    const bool depthKept = pixels.depth() == CV_8U || pixels.depth() == CV_16U;
    const int channels = pixels.channels();
    if (!depthKept || (channels != 1 && channels != 3 && channels != 4)) {
        upright = true;
        pixels.release(); // before the second decoding, whose memory the estimate does not double
        return cv::imdecode(bytes, cv::IMREAD_COLOR);
    }
    if (channels == 1) {
        const std::optional<int> transparent =
            container == ImageContainer::Png ? pngTransparentGrey(bytes) : std::nullopt;
        if (transparent)
            return withColourKey(pixels, *transparent);
        cv::cvtColor(pixels, pixels, cv::COLOR_GRAY2BGR);
    }
    // A CMYK TIFF comes as BGRA whose alpha is a constant OpenCV makes up.
    if (channels == 4 && container == ImageContainer::Tiff && isTiffWithoutAlphaSample(bytes))
        cv::cvtColor(pixels, pixels, cv::COLOR_BGRA2BGR);
    return pixels;
}

// The pixels as they are meant to be seen, for an EXIF orientation of 1 to 8.
cv::Mat upright(const cv::Mat& pixels, int orientation)
{
    cv::Mat result;
    switch (orientation) {
    case 2: // mirrored left to right
        cv::flip(pixels, result, 1);
        return result;
    case 3: // turned half round
        cv::flip(pixels, result, -1);
        return result;
    case 4: // mirrored top to bottom
        cv::flip(pixels, result, 0);
        return result;
    case 5: // mirrored about the main diagonal
        cv::transpose(pixels, result);
        return result;
    case 6: // stored a quarter turn anticlockwise
        cv::transpose(pixels, result);
        cv::flip(result, result, 1);
        return result;
    case 7: // mirrored about the other diagonal
        cv::transpose(pixels, result);
        cv::flip(result, result, -1);
        return result;
    case 8: // stored a quarter turn clockwise
        cv::transpose(pixels, result);
        cv::flip(result, result, 0);
        return result;
    default:
        return pixels;
    }
}

ImageReading failed(ImageReadFailure failure, std::string error, cv::Size size = {})
{
    ImageReading reading;
    reading.failure = failure;
    reading.error = std::move(error);
    reading.size = size;
    return reading;
}

ImageReading read(cv::Mat pixels, MetadataReading metadata)
{
    ImageReading reading;
    reading.size = pixels.size();
    reading.image = {std::move(pixels), std::move(metadata.metadata)};
    reading.warning = std::move(metadata.warning);
    return reading;
}

std::string describeSize(cv::Size size)
{
    return std::to_string(size.width) + " x " + std::to_string(size.height) + " pixels";
}

// `limit` says who sets it: "are accepted" (the caller) or "can be read" (the decoders).
std::string pixelLimitProblem(cv::Size size, long long maxPixels, const char* limit = "are accepted")
{
    if (maxPixels <= 0 || static_cast<long long>(size.width) * size.height <= maxPixels)
        return {};
    return "The image is too large: " + describeSize(size) + "; at most " + std::to_string(maxPixels) + " pixels " +
           limit;
}

// Why an image of `header` is not to be decoded, or an empty string.
std::string sizeProblem(const ImageHeader& header, const ImageReadOptions& options)
{
    std::string problem = pixelLimitProblem(header.size, options.maxPixels);
    if (problem.empty())
        problem = pixelLimitProblem(header.size, kMaxDecodedPixels, "can be read");
    if (!problem.empty())
        return problem;
    const std::uint64_t needed = decodingBytes(header);
    const std::uint64_t available = options.availableMemory.value_or(availableMemoryBytes());
    if (needed > available)
        return "The image is too large: " + describeSize(header.size) + " need about " + describeBytes(needed) +
               " of memory to read; " + describeBytes(available) + " available";
    return options.sizeCheck ? options.sizeCheck(header.size) : std::string();
}

// Whether the decoder made what the header promised: the size, or its
// transpose where the decoder turned the image upright itself.
std::string sizeMismatch(cv::Size decoded, cv::Size header, ImageContainer container)
{
    if (decoded == header || decoded == cv::Size(header.height, header.width))
        return {};
    return std::string("The file is damaged: its ") + containerName(container) + " data holds " +
           describeSize(decoded) + " where its header says " + describeSize(header);
}

// libheif's own limit on a side, as tight as ours: no side longer than the
// most pixels the options and the memory allow (at least one byte a pixel),
// nor than libheif's default.
int heifSideLimit(const ImageReadOptions& options)
{
    constexpr long long kLibheifDefault = 32768;
    long long pixels = std::min<std::uint64_t>(options.availableMemory.value_or(availableMemoryBytes()),
                                               static_cast<std::uint64_t>(kMaxDecodedPixels));
    if (options.maxPixels > 0)
        pixels = std::min(pixels, options.maxPixels);
    return static_cast<int>(std::clamp(pixels + 1, 1ll, kLibheifDefault));
}

// HEIF's own rotation and mirroring are applied by libheif; its EXIF
// orientation is not applied again, as HEIF readers must.
ImageReading readHeif(const Bytes& bytes, const ImageReadOptions& options)
{
    const HeifFile file(bytes, heifSideLimit(options));
    const ImageHeader header = file.header();
    std::string problem = sizeProblem(header, options);
    if (!problem.empty())
        return failed(ImageReadFailure::TooLarge, problem, header.size);
    problem = file.compositionProblem();
    if (!problem.empty())
        return failed(ImageReadFailure::Damaged, problem);
    MetadataReading metadata = readMetadataParts(file.metadata());
    return read(file.decodeUpright(), std::move(metadata));
}

ImageReading readWithOpenCv(const Bytes& bytes, ImageContainer container, const ImageReadOptions& options)
{
    const std::optional<ImageHeader> header = readImageHeader(bytes);
    if (!header)
        return failed(ImageReadFailure::Damaged, std::string("The file is damaged: its ") + containerName(container) +
                                                     " header does not give the image's size");
    std::string problem = sizeProblem(*header, options);
    if (!problem.empty())
        return failed(ImageReadFailure::TooLarge, problem, header->size);
    problem = findDamage(bytes);
    if (!problem.empty())
        return failed(ImageReadFailure::Damaged, problem);

    bool alreadyUpright = false;
    cv::Mat pixels = decodeWithOpenCv(bytes, container, alreadyUpright);
    if (pixels.empty())
        return failed(ImageReadFailure::Unreadable, kNotAnImage);
    problem = sizeMismatch(pixels.size(), header->size, container);
    if (!problem.empty())
        return failed(ImageReadFailure::Damaged, problem);
    MetadataReading metadata = readMetadata(bytes);
    if (!alreadyUpright)
        pixels = upright(pixels, metadata.orientation);
    return read(pixels, std::move(metadata));
}

// BGRA as seen over white: c * a + white * (1 - a), per channel, rounded;
// row by row, so that it takes no more memory than its result.
template <typename T>
void flattenRows(const cv::Mat& bgra, cv::Mat& bgr)
{
    constexpr std::uint32_t white = std::numeric_limits<T>::max();
    for (int y = 0; y < bgra.rows; ++y) {
        const T* in = bgra.ptr<T>(y);
        T* out = bgr.ptr<T>(y);
        for (int x = 0; x < bgra.cols; ++x, in += 4, out += 3) {
            const std::uint64_t alpha = in[3];
            for (int c = 0; c < 3; ++c)
                out[c] = static_cast<T>((in[c] * alpha + white * (white - alpha) + white / 2) / white);
        }
    }
}

cv::Mat overWhite(const cv::Mat& bgra)
{
    cv::Mat bgr(bgra.size(), CV_MAKETYPE(bgra.depth(), 3));
    if (bgra.depth() == CV_16U)
        flattenRows<std::uint16_t>(bgra, bgr);
    else
        flattenRows<std::uint8_t>(bgra, bgr);
    return bgr;
}

// The pixels in what `traits` holds: alpha flattened and 16 bits rounded to 8 where it cannot keep them.
cv::Mat pixelsFor(const ImageFormatTraits& traits, const cv::Mat& pixels)
{
    cv::Mat result = pixels;
    if (result.channels() == 4 && !traits.alpha)
        result = overWhite(result);
    return traits.sixteenBits ? result : toEightBits(result);
}

// A density as the TIFF encoder takes it: whole pixels a unit, at least one.
int wholePixels(double density)
{
    return static_cast<int>(std::clamp(std::round(density), 1.0, static_cast<double>(INT32_MAX)));
}

} // namespace

ImageReading readImageData(const std::vector<unsigned char>& file, const ImageReadOptions& options)
{
    try {
        const ImageContainer container = containerOf(file);
        if (container == ImageContainer::Unknown)
            return failed(ImageReadFailure::Unreadable, kNotAnImage);
        // OpenEXR's reader allocates what an attribute's size claims, gigabytes for a few
        // hundred bytes of file, before it checks the file holds them.
        if (container == ImageContainer::OpenExr)
            return failed(ImageReadFailure::Unreadable, std::string(kNotAnImage) + ": OpenEXR files are not read");
        ImageReading reading =
            container == ImageContainer::Heif ? readHeif(file, options) : readWithOpenCv(file, container, options);
        reading.source = fingerprintOf({reinterpret_cast<const char*>(file.data()), file.size()});
        return reading;
    } catch (const HeifError& error) {
        return failed(error.failure, error.what());
    } catch (const cv::Exception& exception) {
        if (exception.code == cv::Error::StsNoMem)
            return failed(ImageReadFailure::TooLarge, kNoMemory);
        return failed(ImageReadFailure::Unreadable, kNotAnImage);
    } catch (const std::bad_alloc&) {
        return failed(ImageReadFailure::TooLarge, kNoMemory);
    }
}

ImageReading readImageFile(const std::string& path, const ImageReadOptions& options)
{
    Bytes bytes;
    try {
        const std::string problem = readWholeFile(path, bytes);
        if (!problem.empty())
            return failed(ImageReadFailure::Unreadable, problem);
    } catch (const std::bad_alloc&) {
        return failed(ImageReadFailure::TooLarge, kNoMemory);
    }
    return readImageData(bytes, options);
}

void silenceCodecMessages()
{
    cv::utils::logging::setLogLevel(cv::utils::logging::LOG_LEVEL_SILENT);
    std::cerr.rdbuf(nullptr);
}

std::string imageFormatProblem(const std::string& path)
{
    const std::string extension = fs::path(path).extension().string();
    if (extension.empty())
        return "The file name has no extension to choose an image format";
    bool known = false;
    try {
        known = cv::haveImageWriter(path);
    } catch (const cv::Exception&) {
    }
    if (!known)
        return "No image format is known for the extension \"" + extension + "\"";
    if (imageFormatForExtension(extension) != ImageFormat::Other)
        return {};
    // What the writer makes of a result for these formats: 8-bit colour (see
    // pixelsFor). Large enough for JPEG 2000's default of six resolutions.
    Bytes encoded;
    bool holdsColour = false;
    try {
        holdsColour = cv::imencode(extension, cv::Mat(64, 64, CV_8UC3, cv::Scalar::all(128)), encoded);
    } catch (const cv::Exception&) {
    }
    return holdsColour ? std::string()
                       : "Results cannot be written as \"" + extension + "\": the format holds no 8-bit colour image";
}

std::string imageSizeProblem(const std::string& path, cv::Size size)
{
    const std::string extension = fs::path(path).extension().string();
    const ImageFormatTraits traits = traitsOf(imageFormatForExtension(extension));
    std::string name = extension.substr(std::min<std::size_t>(extension.size(), 1));
    std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    if (std::max(size.width, size.height) > traits.maxSide)
        return "The result is too large for " + name + ": " + describeSize(size) + "; it holds at most " +
               std::to_string(traits.maxSide) + " pixels a side";
    const std::uint64_t rowBytes = (3 * static_cast<std::uint64_t>(size.width) + 3) / 4 * 4; // BMP's padded rows
    if (rowBytes * static_cast<std::uint64_t>(size.height) > traits.maxRowBytes)
        return "The result is too large for " + name + ": " + describeSize(size) + " need more than the " +
               describeBytes(traits.maxRowBytes) + " its sizes count";
    return {};
}

std::vector<unsigned char> encodeImage(const std::string& path, const Image& image, const ImageWriteOptions& options,
                                       std::string& error, std::string* warning)
{
    if (!isSupportedPixelType(image.pixels.type())) {
        error = image.empty() ? "There is no image to write" : "The image is not an 8- or 16-bit colour image";
        return {};
    }
    if (options.quality < 1 || options.quality > 100) {
        error = "The quality must be between 1 and 100";
        return {};
    }
    error = imageFormatProblem(path);
    if (error.empty())
        error = imageSizeProblem(path, image.pixels.size());
    if (!error.empty())
        return {};

    const std::string extension = fs::path(path).extension().string();
    const ImageFormat format = imageFormatForExtension(extension);
    try {
        const cv::Mat pixels = pixelsFor(traitsOf(format), image.pixels);
        const ImageMetadata metadata = options.stripMetadata ? image.metadata.withoutTags() : image.metadata;
        std::vector<int> parameters;
        if (format == ImageFormat::Jpeg)
            parameters = {cv::IMWRITE_JPEG_QUALITY, options.quality};
        else if (format == ImageFormat::Webp)
            parameters = {cv::IMWRITE_WEBP_QUALITY, options.quality};
        else if (format == ImageFormat::Tiff && metadata.resolution.known())
            // A TIFF's resolution is a tag of its image, which Exiv2 leaves as the encoder wrote it.
            parameters = {cv::IMWRITE_TIFF_RESUNIT, metadata.resolution.unit == Resolution::Unit::Inch ? 2 : 3,
                          cv::IMWRITE_TIFF_XDPI, wholePixels(metadata.resolution.x),
                          cv::IMWRITE_TIFF_YDPI, wholePixels(metadata.resolution.y)};
        const auto encoded = [&] {
            // Room for the pixels uncompressed, so that the encoder's output never moves as it grows;
            // the pages it does not fill are never touched.
            Bytes buffer;
            buffer.reserve(pixels.total() * pixels.elemSize() + (64 << 10));
            if (!cv::imencode(extension, pixels, buffer, parameters))
                buffer.clear();
            return buffer;
        };
        Bytes bytes = encoded();
        if (bytes.empty()) {
            error = "The image could not be encoded";
            return {};
        }
        std::string warnings;
        try {
            bytes = embedMetadata(std::move(bytes), format, metadata, pixels.size(), &warnings);
        } catch (const std::bad_alloc&) {
            throw;
        } catch (const std::exception& failure) { // from Exiv2, or metadata the format cannot hold
            // The picture is written all the same, with what of the metadata can be.
            warnings.clear();
            bytes = embedMetadata(encoded(), format, metadata.withoutTags(), pixels.size(), &warnings);
            addWarning(warnings, "The metadata could not be written and was left out, all but the colour profile (" +
                                     printableLine(failure.what()) + ")");
        }
        if (warning)
            addWarning(*warning, warnings);
        if (format == ImageFormat::Tiff && pixels.channels() == 4)
            return withTiffAlphaSamples(std::move(bytes));
        return bytes;
    } catch (const cv::Exception& exception) {
        // The library's text is an assertion about its arguments, no reason for the user.
        error = exception.code == cv::Error::StsNoMem ? kNoMemory : "The image could not be encoded";
    } catch (const std::bad_alloc&) {
        error = kNoMemory;
    } catch (const std::exception& exception) { // from Exiv2, the only other library at work here
        error = "The metadata could not be written: " + printableLine(exception.what());
    }
    return {};
}

std::string writeImageFile(const std::string& path, const Image& image, const ImageWriteOptions& options,
                           std::string* warning, const std::atomic<bool>* cancel)
{
    // The cheap checks first, so that a bad name fails before the encoding.
    std::string error = imageFormatProblem(path);
    if (!error.empty())
        return error;
    WriteTarget target;
    error = findWriteTarget(path, target);
    if (!error.empty())
        return error;
    std::error_code ignored;
    if (!fs::is_directory(target.folder, ignored))
        return "The folder \"" + target.folder + "\" does not exist";
    if (target.writeProtected && !options.replaceWriteProtected)
        return "The file is write-protected";
    if (cancel && cancel->load())
        return kWriteCancelled;

    const Bytes bytes = encodeImage(path, image, options, error, warning);
    if (!error.empty())
        return error;
    return writeFileAtomically(path, bytes, {.replaceWriteProtected = options.replaceWriteProtected, .cancel = cancel});
}
