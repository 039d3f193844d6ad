/*
 * Builds the seed files that the fuzzers mutate. The pixels come from `picture`, which draws a
 * small synthetic image at any depth and channel count. OpenCV's encoders turn these into most
 * formats; libheif makes the HEIF and AVIF files, and the BMP, TIFF and XMP-bearing layouts are
 * built byte by byte. Camera-style metadata from `cameraMetadata` is added through `embedMetadata`
 * or the chunk helpers. `seedFiles` gathers every variant and drops any whose bytes came out
 * empty, and `seedXmpPackets` returns bare packets for the XMP target.
 */
#include "seed_files.h"

#include <memory>

#include <exiv2/exiv2.hpp>
#include <libheif/heif.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "image_file.h"
#include "image_format.h"
#include "image_metadata.h"
#include "metadata_chunks.h"

namespace {

using Bytes = std::vector<unsigned char>;

// Blocks of colour with a diagonal edge, so that every turn and crop differs.
cv::Mat picture(int rows, int cols, int type)
{
    // The base is always 8-bit three-channel: the first channel ramps with x (for x = 12 of 24
    // columns it is 12 * 255 / 24 = 127), the second with y, and the third is 220 where x > y and
    // 30 on or below the diagonal.
    cv::Mat eight(rows, cols, CV_8UC3);
    for (int y = 0; y < rows; ++y)
        for (int x = 0; x < cols; ++x)
            eight.at<cv::Vec3b>(y, x) = cv::Vec3b(static_cast<uchar>(x * 255 / cols), static_cast<uchar>(y * 255 / rows),
                                                  x > y ? 220 : 30);
    cv::Mat result = eight;
    // Only four and one channels change the base; any other count, such as two, comes back with
    // three channels.
    if (CV_MAT_CN(type) == 4) {
        cv::Mat transparency(rows, cols, CV_8UC1);
        for (int y = 0; y < rows; ++y)
            for (int x = 0; x < cols; ++x)
                transparency.at<uchar>(y, x) = static_cast<uchar>((x + y) * 255 / (rows + cols));
        const cv::Mat parts[] = {eight, transparency};
        cv::merge(parts, 2, result);
    } else if (CV_MAT_CN(type) == 1)
        cv::cvtColor(result, result, cv::COLOR_BGR2GRAY);
    // Scaling by 257 maps 255 exactly onto 65535; the float case maps 0..255 onto 0..1. Any other
    // depth stays 8-bit.
    if (CV_MAT_DEPTH(type) == CV_16U)
        result.convertTo(result, CV_16U, 257.0);
    else if (CV_MAT_DEPTH(type) == CV_32F)
        result.convertTo(result, CV_32F, 1.0 / 255.0);
    return result;
}

// The bool from imencode is not looked at: whatever bytes it leaves, possibly none, are returned,
// and seedFiles drops empty results.
Bytes encoded(const char* extension, const cv::Mat& pixels, const std::vector<int>& parameters = {})
{
    Bytes bytes;
    cv::imencode(extension, pixels, bytes, parameters);
    return bytes;
}

// A small ICC profile: a valid header, one tag; of RGB pixels on a display unless told otherwise.
std::string iccProfile(const char* deviceAndColourSpace = "mntrRGB ")
{
    // 164 bytes: a 128-byte header, a 4-byte tag count, one 12-byte tag entry, and a 20-byte XYZ
    // tag (type, 4 reserved bytes, one 12-byte XYZ number), with everything not set left zero.
    std::string profile(132 + 12 + 20, '\0');
    // Big-endian, as ICC profiles store their numbers.
    const auto put32 = [&](std::size_t at, std::uint32_t value) {
        for (int i = 0; i < 4; ++i)
            profile[at + static_cast<std::size_t>(i)] = static_cast<char>(value >> (24 - 8 * i));
    };
    put32(0, static_cast<std::uint32_t>(profile.size()));
    // Bytes 12 to 23 hold the device class, the colour space and the connection space; exactly 8
    // bytes are taken from the argument, so it must have at least 8.
    profile.replace(12, 12, std::string(deviceAndColourSpace, 8) + "XYZ ");
    profile.replace(36, 4, "acsp");
    // The tag table at 128 has one entry: the white point tag, whose data starts at offset 144 and
    // runs 20 bytes to the end of the profile.
    put32(128, 1);
    profile.replace(132, 4, "wtpt");
    put32(136, 144);
    put32(140, 20);
    profile.replace(144, 4, "XYZ ");
    return profile;
}

// What a camera writes: EXIF with an orientation, XMP and IPTC, and a profile.
ImageMetadata cameraMetadata(int orientation)
{
    Exiv2::ExifData exif;
    exif["Exif.Image.Make"] = "Zentavo Optics";
    exif["Exif.Image.Orientation"] = static_cast<uint16_t>(orientation);
    exif["Exif.Photo.DateTimeOriginal"] = "2024:05:17 10:42:07";
    exif["Exif.GPSInfo.GPSLatitudeRef"] = "N";
    Exiv2::Blob tiff;
    // The EXIF is serialised as a little-endian TIFF structure, the form embedMetadata is handed.
    Exiv2::ExifParser::encode(tiff, Exiv2::littleEndian, exif);

    Exiv2::XmpData xmp;
    xmp["Xmp.dc.creator"] = "A. Photographer";
    // The XMP orientation repeats the EXIF one as text, so both sources agree.
    xmp["Xmp.tiff.Orientation"] = std::to_string(orientation);
    std::string packet;
    Exiv2::XmpParser::encode(packet, xmp);

    Exiv2::IptcData iptc;
    iptc["Iptc.Application2.Caption"] = "Harbour at dawn";
    const Exiv2::DataBuf records = Exiv2::IptcParser::encode(iptc);
    // The fields follow ImageMetadata's order: profile, EXIF, XMP, IPTC records, resolution, then
    // one left empty.
    return {iccProfile(), std::string(tiff.begin(), tiff.end()), packet,
            std::string(reinterpret_cast<const char*>(records.pData_), static_cast<std::size_t>(records.size_)),
            Resolution{300.0, 300.0, Resolution::Unit::Inch},
            {}};
}

Bytes withCameraMetadata(const char* extension, const cv::Mat& pixels, int orientation)
{
    // The format comes from the same extension that chose the encoder; the pixel size is passed
    // along with the metadata.
    return embedMetadata(encoded(extension, pixels), imageFormatForExtension(extension), cameraMetadata(orientation),
                         pixels.size());
}

void append16(Bytes& out, unsigned value, bool bigEndian = false)
{
    // Only the low 16 bits are written, low byte first unless bigEndian is set.
    out.push_back(static_cast<unsigned char>(bigEndian ? value >> 8 : value));
    out.push_back(static_cast<unsigned char>(bigEndian ? value : value >> 8));
}

void append32(Bytes& out, std::uint32_t value)
{
    // Always little-endian, as BMP and these TIFFs use.
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<unsigned char>(value >> (8 * i)));
}

// An 8-bit palette BMP whose rows are run-length encoded (RLE8).
Bytes runLengthBmp(int width, int height)
{
    // RLE8 encoded mode: each pair is a count and a palette index. A 24-wide row gives 6 runs (12
    // bytes) plus a 2-byte escape, so 24 by 16 makes 224 bytes.
    Bytes rows;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; x += 4) {
            rows.push_back(4); // a run of four pixels of one colour
            rows.push_back(static_cast<unsigned char>((x + y) % 16));
        }
        rows.push_back(0);
        rows.push_back(y + 1 == height ? 1 : 0); // end of line, or of the bitmap
    }
    Bytes out{'B', 'M'};
    // 14-byte file header, 40-byte BITMAPINFOHEADER and 16 four-byte palette entries: 118 bytes,
    // where the pixel data starts; the file size is then 118 + 224 = 342.
    const std::uint32_t offset = 14 + 40 + 16 * 4;
    append32(out, offset + static_cast<std::uint32_t>(rows.size()));
    append32(out, 0);
    append32(out, offset);
    append32(out, 40);
    append32(out, static_cast<std::uint32_t>(width));
    // A positive height makes the rows bottom-up, so the first encoded row is the bottom one.
    append32(out, static_cast<std::uint32_t>(height));
    append16(out, 1);
    append16(out, 8);
    append32(out, 1); // BI_RLE8
    append32(out, static_cast<std::uint32_t>(rows.size()));
    // 2835 pixels per metre, horizontally and vertically, then 16 colours used and 16 important.
    append32(out, 2835);
    append32(out, 2835);
    append32(out, 16);
    append32(out, 16);
    for (int i = 0; i < 16; ++i)
        append32(out, static_cast<std::uint32_t>(i * 0x0f0f0f));
    out.insert(out.end(), rows.begin(), rows.end());
    return out;
}

// A little-endian BigTIFF of 8-bit grey in one uncompressed strip.
Bytes bigTiff(int width, int height)
{
    // Byte order, version 43, an offset size of 8 and a zero pad; the 8-byte offset of the first
    // IFD follows.
    Bytes out{'I', 'I', 43, 0, 8, 0, 0, 0};
    const auto append64 = [&out](std::uint64_t value) {
        for (int i = 0; i < 8; ++i)
            out.push_back(static_cast<unsigned char>(value >> (8 * i)));
    };
    const std::uint64_t entries = 8;
    // Pixels start after the 16-byte header, the 8-byte entry count, 8 entries of 20 bytes and the
    // 8-byte next-IFD offset: 192.
    const std::uint64_t pixels = 16 + 8 + entries * 20 + 8;
    append64(16);
    append64(entries);
    // Every entry has a count of 1 with its value inline in the 8-byte field.
    const auto entry = [&](unsigned tag, unsigned type, std::uint64_t value) {
        append16(out, tag);
        append16(out, type);
        append64(1);
        append64(value);
    };
    // The entries are, in tag order: width and height as LONG, 8 bits, no compression,
    // BlackIsZero, the strip offset as LONG8, one strip of all rows, and its byte count.
    entry(256, 4, static_cast<std::uint64_t>(width));
    entry(257, 4, static_cast<std::uint64_t>(height));
    entry(258, 3, 8);
    entry(259, 3, 1);
    entry(262, 3, 1);
    entry(273, 16, pixels);
    entry(278, 4, static_cast<std::uint64_t>(height));
    entry(279, 16, static_cast<std::uint64_t>(width * height));
    // A zero next-IFD offset ends the chain after one image.
    append64(0);
    for (int i = 0; i < width * height; ++i)
        out.push_back(static_cast<unsigned char>(i * 7));
    return out;
}

// An XMP packet of `descriptions` declaring the namespaces they use.
std::string xmpPacket(const std::string& descriptions)
{
    // Only the rdf, aux, exif and crs prefixes are declared, so descriptions must keep to those.
    return "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?><x:xmpmeta xmlns:x=\"adobe:ns:meta/\">"
           "<rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\" "
           "xmlns:aux=\"http://ns.adobe.com/exif/1.0/aux/\" xmlns:exif=\"http://ns.adobe.com/exif/1.0/\" "
           "xmlns:crs=\"http://ns.adobe.com/camera-raw-settings/1.0/\">" +
           descriptions + "</rdf:RDF></x:xmpmeta><?xpacket end=\"w\"?>";
}

// As raw converters write it: the lens twice, a field twice in a structure.
std::string repeatedXmp()
{
    // aux:Lens is given as an attribute in one description and as an element in the other, and
    // exif:Fired twice inside one structure.
    return xmpPacket("<rdf:Description rdf:about=\"\" aux:Lens=\"Zentavo 50mm\"/><rdf:Description rdf:about=\"\">"
                     "<aux:Lens>Other</aux:Lens><exif:Flash rdf:parseType=\"Resource\"><exif:Fired>False</exif:Fired>"
                     "<exif:Fired>True</exif:Fired></exif:Flash></rdf:Description>");
}


// A JPEG of `pixels` with `packet` as its XMP, as it stands.
Bytes jpegWithRawXmp(const cv::Mat& pixels, const std::string& packet)
{
    Bytes jpeg = encoded(".jpg", pixels);
    // 29 bytes are the 28-character namespace plus its terminating NUL, which the XMP APP1 header
    // carries.
    const std::string content = std::string("http://ns.adobe.com/xap/1.0/", 29) + packet;
    // APP1 marker, then a big-endian length that counts its own 2 bytes and the content.
    Bytes segment{0xff, 0xe1, static_cast<unsigned char>((content.size() + 2) >> 8),
                  static_cast<unsigned char>(content.size() + 2)};
    segment.insert(segment.end(), content.begin(), content.end());
    // The segment goes right after the 2-byte start-of-image marker.
    jpeg.insert(jpeg.begin() + 2, segment.begin(), segment.end());
    return jpeg;
}

// A grey PNG whose grey level 30 is see-through (tRNS), with its gamma and resolution.
Bytes greyPngWithTransparentLevel(const cv::Mat& grey)
{
    const std::string chunks = pngChunk("gAMA", std::string("\0\0\xb1\x8f", 4)) +
                               pngResolutionChunk({300.0, 300.0, Resolution::Unit::Inch}) +
                               pngChunk("tRNS", std::string("\0\x1e", 2));
    return withPngChunks(encoded(".png", grey), chunks);
}

// A little-endian TIFF of `samples` (8 or 16 bits) in one uncompressed strip,
// with `photometric` and, when not 0, one extra sample of that kind.
Bytes tiffOf(const cv::Mat& samples, unsigned photometric, unsigned extraSample)
{
    Bytes out{'I', 'I', 42, 0, 8, 0, 0, 0};
    // The tenth entry is ExtraSamples (tag 338).
    const unsigned entries = extraSample ? 10 : 9;
    const std::uint32_t bits = static_cast<std::uint32_t>(8 * samples.elemSize1());
    // Header 8, entry count 2, entries times 12, next offset 4: 134 with ten entries, 122 with
    // nine.
    const std::uint32_t bitsAt = 8 + 2 + entries * 12 + 4; // the bits per sample, one short each
    // The pixels follow a BitsPerSample array of one 2-byte short per channel; two channels and
    // ten entries put them at 138.
    const std::uint32_t pixelsAt = bitsAt + 2 * static_cast<std::uint32_t>(samples.channels());
    const auto pixelBytes = static_cast<std::uint32_t>(samples.total() * samples.elemSize());
    append16(out, entries);
    const auto entry = [&](unsigned tag, unsigned type, std::uint32_t count, std::uint32_t value) {
        append16(out, tag);
        append16(out, type);
        append32(out, count);
        append32(out, value);
    };
    entry(256, 4, 1, static_cast<std::uint32_t>(samples.cols));
    entry(257, 4, 1, static_cast<std::uint32_t>(samples.rows));
    // A value that fits in 4 bytes is stored inline, so up to two channels hold the shorts in the
    // field itself (the first short in the low half); more channels point at bitsAt. The array is
    // written in every case.
    entry(258, 3, static_cast<std::uint32_t>(samples.channels()), samples.channels() > 2 ? bitsAt : bits | bits << 16);
    entry(259, 3, 1, 1);
    entry(262, 3, 1, photometric);
    entry(273, 4, 1, pixelsAt);
    entry(277, 3, 1, static_cast<std::uint32_t>(samples.channels()));
    entry(278, 4, 1, static_cast<std::uint32_t>(samples.rows));
    entry(279, 4, 1, pixelBytes);
    if (extraSample)
        entry(338, 3, 1, extraSample);
    append32(out, 0);
    for (int i = 0; i < samples.channels(); ++i)
        append16(out, bits);
    // Reads all rows as one run from the first, so `samples` must be continuous; multi-byte
    // samples are copied in the machine's order.
    const auto* pixels = samples.ptr<unsigned char>();
    out.insert(out.end(), pixels, pixels + pixelBytes); // little-endian like the machine
    return out;
}

} // namespace

std::string largeXmpPacket(std::size_t bytes)
{
    const std::string empty = xmpPacket("<rdf:Description rdf:about=\"\" aux:Lens=\"Zentavo 50mm\" crs:ToneCurveName=\"\"/>");
    // The empty packet is measured first so that the value fills out the rest: the result is
    // exactly `bytes` long, unless that is smaller than the empty packet, which is then returned
    // as it is.
    std::string curve(bytes > empty.size() ? bytes - empty.size() : 0, '0');
    for (std::size_t i = 0; i < curve.size(); ++i)
        curve[i] = static_cast<char>('a' + i * 11 % 26);
    return xmpPacket("<rdf:Description rdf:about=\"\" aux:Lens=\"Zentavo 50mm\" crs:ToneCurveName=\"" + curve + "\"/>");
}

std::vector<SeedFile> seedXmpPackets()
{
    // Orientation 6, as in the camera seeds.
    const ImageMetadata camera = cameraMetadata(6);
    const auto asFile = [](const std::string& packet) { return Bytes(packet.begin(), packet.end()); };
    return {{"camera.xmp", asFile(camera.xmp)},
            {"repeated.xmp", asFile(repeatedXmp())},
            {"large.xmp", asFile(largeXmpPacket(70000))}};
}

namespace {

// libheif's writer callback: the target is the Bytes passed to heif_context_write, and success is
// always reported.
heif_error appendTo(heif_context*, const void* data, size_t size, void* target)
{
    auto* bytes = static_cast<Bytes*>(target);
    bytes->insert(bytes->end(), static_cast<const unsigned char*>(data), static_cast<const unsigned char*>(data) + size);
    return {heif_error_Ok, heif_suberror_Unspecified, "Success"};
}

// `pixels` (8-bit BGR or BGRA) as the primary image of a HEIF file; empty
// where the codec's encoder is missing.
Bytes heif(const cv::Mat& pixels, heif_compression_format codec, int orientation, bool metadata)
{
    const bool alpha = pixels.channels() == 4;
    cv::Mat rgb;
    // libheif takes RGB order, while OpenCV holds BGR.
    cv::cvtColor(pixels, rgb, alpha ? cv::COLOR_BGRA2RGBA : cv::COLOR_BGR2RGB);
    heif_image* raw = nullptr;
    heif_image_create(rgb.cols, rgb.rows, heif_colorspace_RGB,
                      alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB, &raw);
    const std::unique_ptr<heif_image, void (*)(const heif_image*)> image(raw, heif_image_release);
    heif_image_add_plane(image.get(), heif_channel_interleaved, rgb.cols, rgb.rows, 8);
    int stride = 0;
    // The plane's stride may be longer than a row, so rows are copied one at a time, 3 or 4 bytes
    // per pixel.
    uint8_t* plane = heif_image_get_plane(image.get(), heif_channel_interleaved, &stride);
    for (int y = 0; y < rgb.rows; ++y)
        std::copy(rgb.ptr(y), rgb.ptr(y) + rgb.cols * rgb.elemSize(), plane + y * stride);
    const ImageMetadata camera = cameraMetadata(orientation);
    if (metadata)
        heif_image_set_raw_color_profile(image.get(), "prof", camera.iccProfile.data(), camera.iccProfile.size());

    const std::unique_ptr<heif_context, void (*)(heif_context*)> context(heif_context_alloc(), heif_context_free);
    heif_encoder* rawEncoder = nullptr;
    // With no encoder for the codec the result is empty, which seedFiles then drops.
    if (heif_context_get_encoder_for_format(context.get(), codec, &rawEncoder).code != heif_error_Ok)
        return {};
    const std::unique_ptr<heif_encoder, void (*)(heif_encoder*)> encoder(rawEncoder, heif_encoder_release);
    heif_encoder_set_lossy_quality(encoder.get(), 50);
    const std::unique_ptr<heif_encoding_options, void (*)(heif_encoding_options*)> options(
        heif_encoding_options_alloc(), heif_encoding_options_free);
    // The EXIF orientation number is cast straight into libheif's enum, whose values follow the
    // same numbering.
    options->image_orientation = static_cast<heif_orientation>(orientation);
    heif_image_handle* handle = nullptr;
    if (heif_context_encode_image(context.get(), image.get(), encoder.get(), options.get(), &handle).code !=
        heif_error_Ok)
        return {};
    const std::unique_ptr<heif_image_handle, void (*)(const heif_image_handle*)> primary(handle,
                                                                                      heif_image_handle_release);
    // EXIF and XMP need the primary image's handle, so they can only be added after encoding.
    if (metadata) {
        heif_context_add_exif_metadata(context.get(), primary.get(), camera.exif.data(),
                                       static_cast<int>(camera.exif.size()));
        heif_context_add_XMP_metadata(context.get(), primary.get(), camera.xmp.data(),
                                      static_cast<int>(camera.xmp.size()));
    }
    Bytes bytes;
    // Version 1 of the writer interface; the result of the write is not looked at.
    heif_writer writer{1, appendTo};
    heif_context_write(context.get(), &writer, &bytes);
    return bytes;
}

} // namespace

std::vector<SeedFile> seedFiles()
{
    // Most seeds share one 16 by 24 picture. JPEG 2000 and HEIF use 64 by 64.
    const cv::Mat colour = picture(16, 24, CV_8UC3), alpha = picture(16, 24, CV_8UC4),
                  grey = picture(16, 24, CV_8UC1), deep = picture(16, 24, CV_16UC4),
                  real = picture(16, 24, CV_32FC3);
    // In the grey-alpha TIFFs, a 24 by 16 four-channel picture is reshaped to two channels, giving
    // an image 32 wide and 24 high. ExtraSamples marks the second channel as unassociated alpha
    // (2) at 8 bits and as associated alpha (1) at 16 bits. Photometric 5 marks the four-channel
    // one as CMYK.
    std::vector<SeedFile> seeds = {
        {"colour.png", encoded(".png", colour)},
        {"deep-alpha.png", encoded(".png", deep)},
        {"grey.png", encoded(".png", grey)},
        {"camera.png", withCameraMetadata(".png", colour, 6)},
        {"colour.jpg", encoded(".jpg", colour)},
        {"progressive.jpg", encoded(".jpg", colour, {cv::IMWRITE_JPEG_PROGRESSIVE, 1})},
        {"grey.jpg", encoded(".jpg", grey)},
        {"camera.jpg", withCameraMetadata(".jpg", colour, 6)},
        {"colour.bmp", encoded(".bmp", colour)},
        {"alpha.bmp", encoded(".bmp", alpha)},
        {"grey.bmp", encoded(".bmp", grey)},
        {"run-length.bmp", runLengthBmp(24, 16)},
        {"colour.tif", encoded(".tif", colour)},
        {"deep-alpha.tif", encoded(".tif", deep)},
        {"float.tif", encoded(".tif", real)},
        {"camera.tif", withCameraMetadata(".tif", colour, 8)},
        {"big.tif", bigTiff(24, 16)},
        {"lossy.webp", encoded(".webp", colour)},
        {"lossless-alpha.webp", encoded(".webp", alpha, {cv::IMWRITE_WEBP_QUALITY, 101})},
        {"camera.webp", withCameraMetadata(".webp", colour, 3)},
        {"ascii.pgm", encoded(".pgm", grey, {cv::IMWRITE_PXM_BINARY, 0})},
        {"binary.pgm", encoded(".pgm", grey)},
        {"ascii.ppm", encoded(".ppm", colour, {cv::IMWRITE_PXM_BINARY, 0})},
        {"binary.ppm", encoded(".ppm", colour)},
        {"bitmap.pbm", encoded(".pbm", grey)},
        {"alpha.pam", encoded(".pam", alpha)},
        {"colour.pfm", encoded(".pfm", real)},
        {"colour.ras", encoded(".ras", colour)},
        {"colour.hdr", encoded(".hdr", real)},
        {"colour.jp2", encoded(".jp2", picture(64, 64, CV_8UC3))},
        {"colour.heic", heif(picture(64, 64, CV_8UC3), heif_compression_HEVC, 1, false)},
        {"camera.heic", heif(picture(64, 64, CV_8UC4), heif_compression_HEVC, 6, true)},
        {"colour.avif", heif(picture(64, 64, CV_8UC3), heif_compression_AV1, 1, true)},
        {"repeated-xmp.jpg", jpegWithRawXmp(colour, repeatedXmp())},
        {"extended-xmp.jpg", embedMetadata(encoded(".jpg", colour), ImageFormat::Jpeg,
                                           {{}, {}, largeXmpPacket(140000), {}, {}, {}}, colour.size())},
        {"cmyk-profile.jpg", withJpegIccProfile(encoded(".jpg", colour), iccProfile("prtrCMYK"))},
        {"grey-profile.png", withPngIccProfile(encoded(".png", grey), iccProfile("mntrGRAY"))},
        {"grey-level.png", greyPngWithTransparentLevel(grey)},
        {"grey-alpha.tif", tiffOf(picture(24, 16, CV_8UC4).reshape(2), 1, 2)},
        {"grey-alpha16.tif", tiffOf(picture(24, 16, CV_16UC4).reshape(2), 1, 1)},
        {"cmyk.tif", tiffOf(picture(24, 16, CV_8UC4), 5, 0)},
    };
    // Removes, for example, HEIF and AVIF seeds whose encoder is missing, and any encoding that
    // left no bytes.
    std::erase_if(seeds, [](const SeedFile& seed) { return seed.bytes.empty(); });
    return seeds;
}
