/*
 * Builds HEIC and AVIF files with libheif's encoder from OpenCV pictures, decodes them again
 * through libheif alone, and makes the EXIF and XMP that a tagged camera JPEG carries. Every
 * libheif call goes through check, which turns a failed status into an exception naming the step.
 * Every libheif object sits in a unique_ptr with its release function, so a throw part-way frees
 * what was already made. writeHeifFile converts blue-first to red-first order, fills one
 * interleaved plane, encodes, attaches metadata to the resulting primary handle and writes through
 * the writeToFile callback; decodeHeifFile takes the reverse path and rescales deep samples to 16
 * bits.
 */
#include "heif_files.h"

#include <cstdio>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <vector>

#include <exiv2/exiv2.hpp>
#include <libheif/heif.h>
#include <opencv2/imgproc.hpp>

#include "photo_files.h"

namespace {

void check(const heif_error& error, const char* what)
{
    if (error.code != heif_error_Ok)
        throw std::runtime_error(std::string(what) + ": " + error.message);
}

// Callback of the heif_writer built in writeHeifFile. The last argument is the std::string path
// handed to heif_context_write, and the whole encoded file arrives in one buffer, written in one
// go.
heif_error writeToFile(heif_context*, const void* data, size_t size, void* path)
{
    std::ofstream(*static_cast<const std::string*>(path), std::ios::binary)
        .write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
    return {heif_error_Ok, heif_suberror_Unspecified, "Success"};
}

// Deep images use the little-endian layouts of two bytes per sample, which the row copies below
// move byte for byte to and from a 16-bit cv::Mat; alpha picks the four-sample layouts.
heif_chroma interleaved(bool deep, bool alpha)
{
    if (deep)
        return alpha ? heif_chroma_interleaved_RRGGBBAA_LE : heif_chroma_interleaved_RRGGBB_LE;
    return alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB;
}

} // namespace

void writeHeifFile(const std::string& path, const cv::Mat& stored, const HeifContents& contents)
{
    const bool alpha = stored.channels() == 4;
    const bool deep = contents.bitDepth > 8;
    cv::Mat rgb;
    // OpenCV keeps blue first, while libheif's interleaved layouts keep red first.
    cv::cvtColor(stored, rgb, alpha ? cv::COLOR_BGRA2RGBA : cv::COLOR_BGR2RGB);

    heif_image* raw = nullptr;
    check(heif_image_create(rgb.cols, rgb.rows, heif_colorspace_RGB, interleaved(deep, alpha), &raw), "image");
    const std::unique_ptr<heif_image, void (*)(const heif_image*)> image(raw, heif_image_release);
    // The plane's sample depth is contents.bitDepth, so a 10- or 12-bit file takes 16-bit values
    // that must already lie below 2^bitDepth.
    check(heif_image_add_plane(image.get(), heif_channel_interleaved, rgb.cols, rgb.rows, contents.bitDepth), "plane");
    int stride = 0;
    uint8_t* plane = heif_image_get_plane(image.get(), heif_channel_interleaved, &stride);
    // Rows are copied one at a time because libheif's stride may be wider than cols * elemSize;
    // for a 16-bit BGR Mat a row is cols * 6 bytes.
    for (int y = 0; y < rgb.rows; ++y)
        std::copy(rgb.ptr(y), rgb.ptr(y) + rgb.cols * rgb.elemSize(), plane + y * stride);
    // "prof" marks the bytes as a raw ICC profile; with no profile given, the file carries none.
    if (!contents.iccProfile.empty())
        check(heif_image_set_raw_color_profile(image.get(), "prof", contents.iccProfile.data(),
                                               contents.iccProfile.size()),
              "profile");

    const std::unique_ptr<heif_context, void (*)(heif_context*)> context(heif_context_alloc(), heif_context_free);
    heif_encoder* rawEncoder = nullptr;
    check(heif_context_get_encoder_for_format(context.get(),
                                              contents.codec == HeifCodec::Hevc ? heif_compression_HEVC
                                                                                : heif_compression_AV1,
                                              &rawEncoder),
          "encoder");
    const std::unique_ptr<heif_encoder, void (*)(heif_encoder*)> encoder(rawEncoder, heif_encoder_release);
    // Both codecs get the same fixed lossy quality of 90.
    check(heif_encoder_set_lossy_quality(encoder.get(), 90), "quality");
    const std::unique_ptr<heif_encoding_options, void (*)(heif_encoding_options*)> options(
        heif_encoding_options_alloc(), heif_encoding_options_free);
    // The EXIF orientation value, 1 to 8, is passed through unchanged as libheif's orientation; 1
    // asks for no turn or mirror.
    options->image_orientation = static_cast<heif_orientation>(contents.rotation);
    heif_image_handle* handle = nullptr;
    check(heif_context_encode_image(context.get(), image.get(), encoder.get(), options.get(), &handle), "encoding");
    const std::unique_ptr<heif_image_handle, void (*)(const heif_image_handle*)> primary(handle,
                                                                                      heif_image_handle_release);
    // EXIF and XMP can only be attached once encoding has produced the primary handle they belong
    // to.
    if (!contents.exif.empty())
        check(heif_context_add_exif_metadata(context.get(), primary.get(), contents.exif.data(),
                                             static_cast<int>(contents.exif.size())),
              "EXIF");
    if (!contents.xmp.empty())
        check(heif_context_add_XMP_metadata(context.get(), primary.get(), contents.xmp.data(),
                                            static_cast<int>(contents.xmp.size())),
              "XMP");
    // The writer uses API version 1. target is a mutable copy because the user data travels as a
    // non-const void pointer.
    heif_writer writer{1, writeToFile};
    std::string target = path;
    check(heif_context_write(context.get(), &writer, &target), "writing");
}

cv::Mat decodeHeifFile(const std::string& path)
{
    const std::unique_ptr<heif_context, void (*)(heif_context*)> context(heif_context_alloc(), heif_context_free);
    check(heif_context_read_from_file(context.get(), path.c_str(), nullptr), "reading");
    heif_image_handle* rawHandle = nullptr;
    check(heif_context_get_primary_image_handle(context.get(), &rawHandle), "primary image");
    const std::unique_ptr<heif_image_handle, void (*)(const heif_image_handle*)> handle(rawHandle,
                                                                                     heif_image_handle_release);
    // The luma depth decides both the decoded layout and whether the result is 8- or 16-bit.
    const int bits = heif_image_handle_get_luma_bits_per_pixel(handle.get());
    const bool alpha = heif_image_handle_has_alpha_channel(handle.get()) != 0;
    heif_image* rawImage = nullptr;
    // Decoding applies the file's rotation and mirroring, so width and height are read from the
    // decoded image rather than from the handle.
    check(heif_decode_image(handle.get(), &rawImage, heif_colorspace_RGB, interleaved(bits > 8, alpha), nullptr),
          "decoding");
    const std::unique_ptr<heif_image, void (*)(const heif_image*)> image(rawImage, heif_image_release);
    int stride = 0;
    const uint8_t* plane = heif_image_get_plane_readonly(image.get(), heif_channel_interleaved, &stride);
    const int width = heif_image_get_width(image.get(), heif_channel_interleaved);
    const int height = heif_image_get_height(image.get(), heif_channel_interleaved);
    const int channels = alpha ? 4 : 3;

    cv::Mat rgb(height, width, CV_MAKETYPE(bits > 8 ? CV_16U : CV_8U, channels));
    for (int y = 0; y < height; ++y) {
        const uint8_t* row = plane + y * stride;
        // 8-bit rows are copied as they are, width * channels bytes each.
        if (bits <= 8) {
            std::copy(row, row + width * channels, rgb.ptr<uint8_t>(y));
            continue;
        }
        const auto* values = reinterpret_cast<const uint16_t*>(row);
        // Rescales to the full 16-bit range, rounding to nearest. For 10 bits, full is 1023, so
        // 512 becomes (512 * 65535 + 511) / 1023 = 32800 and 1023 becomes 65535; the product stays
        // below 2^32 for any depth up to 16.
        const unsigned full = (1u << bits) - 1;
        for (int x = 0; x < width * channels; ++x)
            rgb.ptr<uint16_t>(y)[x] = static_cast<uint16_t>((values[x] * 65535u + full / 2) / full);
    }
    cv::Mat bgr;
    cv::cvtColor(rgb, bgr, alpha ? cv::COLOR_RGBA2BGRA : cv::COLOR_RGB2BGR);
    return bgr;
}

CameraTags cameraTags(int orientation)
{
    // writeTaggedFile writes to a path, so the tags are made in a temporary JPEG and copied out
    // before the file is removed.
    const std::string jpeg = cv::tempfile(".jpg");
    writeTaggedFile(jpeg, cv::Mat(8, 8, CV_8UC3, cv::Scalar(90, 120, 150)), orientation, "");
    auto image = Exiv2::ImageFactory::open(jpeg);
    image->readMetadata();
    Exiv2::Blob exif;
    // Re-encoded as a bare little-endian TIFF structure, the form HeifContents::exif takes.
    Exiv2::ExifParser::encode(exif, Exiv2::littleEndian, image->exifData());
    CameraTags tags{std::string(exif.begin(), exif.end()), image->xmpPacket()};
    std::remove(jpeg.c_str());
    return tags;
}

// libx265 keeps an allocation or two per encoder for good; the leak checker of
// sanitizer builds is told, since the tests encode with it and the program never does.
extern "C" const char* __lsan_default_suppressions()
{
    // Each line is one suppression; a "leak:" pattern matches leaks whose allocation stack passes
    // through that library.
    return "leak:libx265.so\n";
}
