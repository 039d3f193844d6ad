/*
 * Opens a HEIF file's primary image through libheif and turns it into OpenCV pixels and raw
 * metadata. The constructor parses the container and takes the primary handle; header(),
 * compositionProblem(), decodeUpright() and metadata() then read from that handle or from the
 * caller's bytes, which the context uses without copying. Every libheif error goes through
 * check(), which turns it into a HeifError with a failure kind and a one-line message.
 */
#include "heif_file.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include <libheif/heif.h>
#include <opencv2/imgproc.hpp>

#include "heif_structure.h"
#include "printable_text.h"
#include "saturating.h"

namespace {

// Order matters: the security-limit and end-of-data subcodes are tested before the broad codes, so
// a size limit reads as TooLarge and a truncation gets its own sentence rather than the generic
// damaged one.
void check(const heif_error& error)
{
    if (error.code == heif_error_Ok)
        return;
    // libheif ends some messages with a line break.
    const std::string message = printableLine(error.message ? error.message : "");
    if (error.subcode == heif_suberror_Security_limit_exceeded) {
        const std::string cause = "Security limit exceeded: ";
        // Keeps only the detail after libheif's prefix, or the whole message when the prefix is
        // absent.
        const std::size_t detail = message.find(cause);
        throw HeifError("The image is too large: " +
                            (detail == std::string::npos ? message : message.substr(detail + cause.size())),
                        ImageReadFailure::TooLarge);
    }
    if (error.code == heif_error_Memory_allocation_error)
        throw HeifError("Insufficient memory", ImageReadFailure::TooLarge);
    if (error.subcode == heif_suberror_End_of_data)
        throw HeifError("The file is truncated: its HEIF data ends early", ImageReadFailure::Damaged);
    if (error.code == heif_error_Invalid_input || error.code == heif_error_Decoder_plugin_error)
        throw HeifError("The file is damaged: " + message, ImageReadFailure::Damaged);
    throw HeifError("The HEIF image cannot be read: " + message, ImageReadFailure::Unreadable);
}

// libheif's 16-bit interleaved layouts in this machine's byte order.
heif_chroma chromaFor(bool deep, bool alpha)
{
    constexpr bool little = std::endian::native == std::endian::little;
    if (!deep)
        return alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB;
    if (alpha)
        return little ? heif_chroma_interleaved_RRGGBBAA_LE : heif_chroma_interleaved_RRGGBBAA_BE;
    return little ? heif_chroma_interleaved_RRGGBB_LE : heif_chroma_interleaved_RRGGBB_BE;
}

// Scales `bits`-bit values to 16 bits by v * 65535 / (2^bits - 1), rounded
// in integers: black stays 0 and full scale becomes 65535, as PNG scales
// samples between depths.
void toFullRange(cv::Mat& pixels, int bits)
{
    if (bits <= 0 || bits >= 16)
        return;
    // For 10 bits, full is 1023: 1023 becomes 65535 and 512 becomes (512 * 65535 + 511) / 1023 =
    // 32800. Clamping to full keeps the product within 32 bits, since 65535 * 65535 + 32767 still
    // fits.
    const std::uint32_t full = (1u << bits) - 1;
    for (int y = 0; y < pixels.rows; ++y) {
        auto* row = pixels.ptr<std::uint16_t>(y);
        for (int x = 0; x < pixels.cols * pixels.channels(); ++x)
            row[x] = static_cast<std::uint16_t>((std::min<std::uint32_t>(row[x], full) * 65535u + full / 2) / full);
    }
}

std::vector<heif_item_id> metadataBlocks(const heif_image_handle* handle, const char* type)
{
    // Sized by the count first, then filled; a type with no blocks gives an empty list.
    std::vector<heif_item_id> ids(
        static_cast<std::size_t>(heif_image_handle_get_number_of_metadata_blocks(handle, type)));
    heif_image_handle_get_list_of_metadata_block_IDs(handle, type, ids.data(), static_cast<int>(ids.size()));
    return ids;
}

std::string metadataBlock(const heif_image_handle* handle, heif_item_id id)
{
    std::string data(heif_image_handle_get_metadata_size(handle, id), '\0');
    check(heif_image_handle_get_metadata(handle, id, data.data()));
    return data;
}

// An EXIF block opens with the offset of its TIFF header from the end of
// those four bytes (usually past an "Exif\0\0" prefix).
std::string tiffStructureIn(const std::string& block)
{
    if (block.size() < 4)
        return block;
    // With bytes 0 0 0 6 followed by a six-byte prefix, the TIFF header starts at 10; an offset
    // reaching past the block falls back to everything after the four bytes.
    const std::uint32_t offset = (std::uint32_t{static_cast<unsigned char>(block[0])} << 24) |
                                 (std::uint32_t{static_cast<unsigned char>(block[1])} << 16) |
                                 (std::uint32_t{static_cast<unsigned char>(block[2])} << 8) |
                                 std::uint32_t{static_cast<unsigned char>(block[3])};
    return offset < block.size() - 4 ? block.substr(4 + offset) : block.substr(4);
}

} // namespace

bool isHeifFile(const std::vector<unsigned char>& file)
{
    // Looks at no more than the first 64 bytes; files libheif recognises but cannot decode still
    // count, so the later open reports libheif's own reason.
    const heif_filetype_result result = heif_check_filetype(file.data(), static_cast<int>(std::min<std::size_t>(file.size(), 64)));
    return result == heif_filetype_yes_supported || result == heif_filetype_yes_unsupported;
}

HeifFile::HeifFile(const std::vector<unsigned char>& file, int maximumSide)
    : file_(file), context_(heif_context_alloc(), heif_context_free)
{
    if (!context_)
        throw HeifError("Insufficient memory", ImageReadFailure::TooLarge);
    // Set before reading, so an oversized image already fails while parsing and surfaces as
    // TooLarge through check().
    heif_context_set_maximum_image_size_limit(context_.get(), maximumSide);
    // Without copy: libheif reads the caller's buffer directly, which is why `file` must outlive
    // this object.
    check(heif_context_read_from_memory_without_copy(context_.get(), file.data(), file.size(), nullptr));
    heif_image_handle* handle = nullptr;
    check(heif_context_get_primary_image_handle(context_.get(), &handle));
    handle_.reset(handle, heif_image_handle_release);
}

ImageHeader HeifFile::header() const
{
    const int bits = heif_image_handle_get_luma_bits_per_pixel(handle_.get());
    ImageHeader header;
    header.size = cv::Size(heif_image_handle_get_width(handle_.get()), heif_image_handle_get_height(handle_.get()));
    header.bytesPerSample = bits > 8 ? 2 : 1;
    // Four channels at the sample width, negative sides clamped to zero and the product
    // saturating: 4032 x 3024 at 10 bits gives 4032 * 3024 * 4 * 2 = 97,542,144 bytes.
    header.workingBytes = saturatingProduct(static_cast<std::uint64_t>(std::max(header.size.width, 0)),
                                            static_cast<std::uint64_t>(std::max(header.size.height, 0)), 4,
                                            header.bytesPerSample);
    return header;
}

std::string HeifFile::compositionProblem() const
{
    return heifCompositionProblem(file_, header().size);
}

cv::Mat HeifFile::decodeUpright() const
{
    const bool deep = heif_image_handle_get_luma_bits_per_pixel(handle_.get()) > 8;
    const bool alpha = heif_image_handle_has_alpha_channel(handle_.get()) != 0;
    const std::unique_ptr<heif_decoding_options, void (*)(heif_decoding_options*)> options(
        heif_decoding_options_alloc(), heif_decoding_options_free);
    options->strict_decoding = 1; // an error, not a best guess, for data that does not add up
    heif_image* decoded = nullptr;
    check(heif_decode_image(handle_.get(), &decoded, heif_colorspace_RGB, chromaFor(deep, alpha), options.get()));
    const std::unique_ptr<heif_image, void (*)(const heif_image*)> image(decoded, heif_image_release);

    int stride = 0;
    const std::uint8_t* data = heif_image_get_plane_readonly(image.get(), heif_channel_interleaved, &stride);
    const int width = heif_image_get_width(image.get(), heif_channel_interleaved);
    const int height = heif_image_get_height(image.get(), heif_channel_interleaved);
    if (!data || width <= 0 || height <= 0)
        throw HeifError("The HEIF image cannot be read: it decodes to no pixels", ImageReadFailure::Unreadable);
    const cv::Size stated = header().size;
    // The decoded plane must match the header's size; a mismatch means the coded data disagrees
    // with its own description.
    if (cv::Size(width, height) != stated)
        throw HeifError("The file is damaged: its HEIF data holds " + std::to_string(width) + " x " +
                            std::to_string(height) + " pixels where its header says " + std::to_string(stated.width) +
                            " x " + std::to_string(stated.height),
                        ImageReadFailure::Damaged);
    // Wraps libheif's plane without copying; cvtColor below writes into a new Mat, so the returned
    // pixels stay valid after `image` releases the plane.
    const cv::Mat rgb(height, width, CV_MAKETYPE(deep ? CV_16U : CV_8U, alpha ? 4 : 3), const_cast<std::uint8_t*>(data),
                      static_cast<std::size_t>(stride));
    cv::Mat pixels;
    cv::cvtColor(rgb, pixels, alpha ? cv::COLOR_RGBA2BGRA : cv::COLOR_RGB2BGR);
    if (deep)
        toFullRange(pixels, heif_image_get_bits_per_pixel_range(image.get(), heif_channel_interleaved));
    return pixels;
}

ImageMetadata HeifFile::metadata() const
{
    const heif_image_handle* handle = handle_.get();
    ImageMetadata metadata;
    const heif_color_profile_type profile = heif_image_handle_get_color_profile_type(handle);
    // Only raw ICC profiles are taken; an nclx colour description has no profile bytes to copy
    // here.
    if (profile == heif_color_profile_type_prof || profile == heif_color_profile_type_rICC) {
        metadata.iccProfile.resize(heif_image_handle_get_raw_color_profile_size(handle));
        check(heif_image_handle_get_raw_color_profile(handle, metadata.iccProfile.data()));
    }
    const std::vector<heif_item_id> exif = metadataBlocks(handle, "Exif");
    if (!exif.empty())
        metadata.exif = tiffStructureIn(metadataBlock(handle, exif.front()));
    for (const heif_item_id id : metadataBlocks(handle, "mime")) {
        if (std::strcmp(heif_image_handle_get_metadata_content_type(handle, id), "application/rdf+xml") == 0) {
            metadata.xmp = metadataBlock(handle, id);
            break;
        }
    }
    return metadata;
}
