/*
 * Builds test input files by writing their bytes or tags directly, through Exiv2, libtiff and
 * zlib, rather than through the image-file code under test, and reads back what an output carries.
 * writeTaggedFile lets OpenCV write the pixels and then has Exiv2 reopen the file and add EXIF,
 * XMP, IPTC and an optional ICC profile. The PNG writers build each row, compress it with zlib and
 * frame it with pngChunk inside writePng. The TIFF writers share tiffToWrite for the common tags,
 * set their own extra tags and then write rows or tiles. readFileTags flattens every Exiv2 key
 * into one map, which differencesFromCarriedTags and tagsLeftAfterStripping then check against the
 * constants writeTaggedFile put in.
 */
#include "photo_files.h"

#include <cstdint>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <vector>

#include <tiffio.h>

#include <zlib.h>

#include <exiv2/exiv2.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

std::string testIccProfile(std::size_t size, const char* deviceClass, const char* colourSpace)
{
    // Bytes 128 to 131 are never touched, so they stay zero and serve as the tag count.
    std::string profile(size, '\0');
    // After the 128-byte header a tag count of 0, then data no tag points to.
    for (std::size_t i = 132; i < size; ++i)
        profile[i] = static_cast<char>(i * 31 + 7);
    // Stores the length big-endian in bytes 0 to 3; for 3000 these are 00 00 0B B8.
    for (int i = 0; i < 4; ++i)
        profile[static_cast<std::size_t>(i)] = static_cast<char>(size >> (24 - 8 * i));
    // Exactly four characters are taken from each argument, so a colour space such as "RGB " needs
    // its trailing space.
    profile.replace(12, 12, std::string(deviceClass, 4) + std::string(colourSpace, 4) + "XYZ ");
    profile.replace(36, 4, "acsp");
    profile.replace(68, 12, std::string("\0\0\xf6\xd6\0\x01\0\0\0\0\xd3\x2d", 12)); // the D50 illuminant
    return profile;
}

void writeTaggedFile(const std::string& path, const cv::Mat& stored, int orientation, const std::string& profile)
{
    // OpenCV creates a file of the extension's format first, so that Exiv2 has an existing image
    // to open and rewrite.
    if (!cv::imwrite(path, stored))
        throw std::runtime_error("cannot write " + path);
    auto image = Exiv2::ImageFactory::open(path);
    // Existing metadata is read before it is changed, so writeMetadata keeps whatever OpenCV
    // already wrote.
    image->readMetadata();
    Exiv2::ExifData& exif = image->exifData();
    exif["Exif.Image.Make"] = kMake;
    exif["Exif.Image.Model"] = kModel;
    exif["Exif.Image.Orientation"] = static_cast<uint16_t>(orientation);
    exif["Exif.Photo.DateTimeOriginal"] = kDateTimeOriginal;
    exif["Exif.Photo.PixelXDimension"] = static_cast<uint32_t>(stored.cols);
    exif["Exif.Photo.PixelYDimension"] = static_cast<uint32_t>(stored.rows);
    exif["Exif.GPSInfo.GPSLatitudeRef"] = "N";
    exif["Exif.GPSInfo.GPSLatitude"] = Exiv2::URationalValue();
    // The rational triple is set from text, in the same form that differencesFromCarriedTags
    // expects Exiv2 to print back.
    exif["Exif.GPSInfo.GPSLatitude"].setValue(kGpsLatitude);
    std::vector<uchar> thumbnail;
    cv::Mat small;
    // The thumbnail is an 8 x 8 JPEG made from the stored pixels; an upright result is expected to
    // drop it.
    cv::resize(stored, small, cv::Size(8, 8), 0, 0, cv::INTER_AREA);
    cv::imencode(".jpg", small, thumbnail);
    Exiv2::ExifThumb(exif).setJpegThumbnail(thumbnail.data(), static_cast<long>(thumbnail.size()));

    Exiv2::XmpData& xmp = image->xmpData();
    xmp["Xmp.dc.creator"] = kCreator;
    xmp["Xmp.tiff.Orientation"] = std::to_string(orientation);
    image->iptcData()["Iptc.Application2.Caption"] = kCaption;
    if (!profile.empty()) {
        Exiv2::DataBuf buffer(reinterpret_cast<const Exiv2::byte*>(profile.data()), static_cast<long>(profile.size()));
        image->setIccProfile(buffer);
    }
    // Nothing reaches the file until this call.
    image->writeMetadata();
}

namespace {

std::string bigEndian(std::uint32_t value)
{
    // Emits the most significant byte first, as PNG lengths and sizes and XMP extension fields
    // require; 3000 becomes 00 00 0B B8.
    return std::string{static_cast<char>(value >> 24), static_cast<char>(value >> 16), static_cast<char>(value >> 8),
                       static_cast<char>(value)};
}

// An 8-bit PNG of one IDAT chunk holding `compressed`.
void writePng(const std::string& path, std::uint32_t width, std::uint32_t height, char colourType,
              const std::string& compressed, const std::string& chunks = {})
{
    // The 13-byte IHDR holds width, height, bit depth 8 and the colour type, followed by
    // compression, filter and interlace, all 0.
    const std::string header = bigEndian(width) + bigEndian(height) + '\x08' + colourType + std::string(3, '\0');
    // Caller chunks go between IHDR and IDAT, because chunks such as tRNS and gAMA must come
    // before the image data.
    std::ofstream(path, std::ios::binary) << "\x89PNG\r\n\x1a\n" << pngChunk("IHDR", header) << chunks
                                          << pngChunk("IDAT", compressed) << pngChunk("IEND", "");
}

// Rows of 8-bit samples, each after its filter type 0, compressed.
std::string compressedRows(const cv::Mat& samples)
{
    std::string rows;
    for (int y = 0; y < samples.rows; ++y) {
        rows += '\0';
        // Each row is read through its own pointer, so a region that is not continuous still
        // works; a row is cols times the bytes per pixel.
        rows.append(samples.ptr<char>(y), samples.cols * samples.elemSize());
    }
    // compressBound gives the worst-case size, compress replaces size with the real length, and
    // the resize then trims the string to it.
    uLongf size = compressBound(static_cast<uLong>(rows.size()));
    std::string compressed(size, '\0');
    compress(reinterpret_cast<Bytef*>(compressed.data()), &size, reinterpret_cast<const Bytef*>(rows.data()),
             static_cast<uLong>(rows.size()));
    compressed.resize(size);
    return compressed;
}

using TiffFile = std::unique_ptr<TIFF, void (*)(TIFF*)>;

TiffFile tiffToWrite(const std::string& path, const cv::Mat& samples, std::uint16_t photometric)
{
    // The returned handle closes the file, and so completes it, when the caller's TiffFile goes
    // out of scope.
    TiffFile tiff(TIFFOpen(path.c_str(), "w"), TIFFClose);
    if (!tiff)
        throw std::runtime_error("cannot write " + path);
    TIFFSetField(tiff.get(), TIFFTAG_IMAGEWIDTH, static_cast<std::uint32_t>(samples.cols));
    TIFFSetField(tiff.get(), TIFFTAG_IMAGELENGTH, static_cast<std::uint32_t>(samples.rows));
    TIFFSetField(tiff.get(), TIFFTAG_SAMPLESPERPIXEL, samples.channels());
    // elemSize1 is the size of one channel, so CV_8U gives 8 bits per sample and CV_16U gives 16.
    TIFFSetField(tiff.get(), TIFFTAG_BITSPERSAMPLE, static_cast<int>(8 * samples.elemSize1()));
    TIFFSetField(tiff.get(), TIFFTAG_PHOTOMETRIC, photometric);
    TIFFSetField(tiff.get(), TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    // All rows go into one strip. Callers add further tags such as ExtraSamples or InkSet before
    // writing rows, since libtiff fixes the layout at the first write.
    TIFFSetField(tiff.get(), TIFFTAG_ROWSPERSTRIP, static_cast<std::uint32_t>(samples.rows));
    return tiff;
}

void writeRows(TIFF* tiff, const cv::Mat& samples)
{
    for (int y = 0; y < samples.rows; ++y)
        TIFFWriteScanline(tiff, const_cast<uchar*>(samples.ptr(y)), static_cast<std::uint32_t>(y), 0);
}

} // namespace

std::string pngChunk(const std::string& type, const std::string& data)
{
    const std::string body = type + data;
    // The CRC covers the type and the data but not the length. An empty IEND therefore becomes a
    // zero length, "IEND" and the CRC of those four letters.
    const auto crc = crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size()));
    return bigEndian(static_cast<std::uint32_t>(data.size())) + body + bigEndian(static_cast<std::uint32_t>(crc));
}

void writeGreyAlphaPng(const std::string& path, const cv::Mat& grey, const cv::Mat& alpha)
{
    std::string rows; // each row: filter type 0, then grey and alpha per pixel
    // Reads both planes with at<uchar>, so both must be single-channel 8-bit and of the same size.
    for (int y = 0; y < grey.rows; ++y) {
        rows += '\0';
        for (int x = 0; x < grey.cols; ++x) {
            rows += static_cast<char>(grey.at<uchar>(y, x));
            rows += static_cast<char>(alpha.at<uchar>(y, x));
        }
    }
    uLongf size = compressBound(static_cast<uLong>(rows.size()));
    std::string compressed(size, '\0');
    compress(reinterpret_cast<Bytef*>(compressed.data()), &size, reinterpret_cast<const Bytef*>(rows.data()),
             static_cast<uLong>(rows.size()));
    compressed.resize(size);

    // Bit depth 8, colour type 4 (grey with alpha), default compression, filter and no interlace.
    writePng(path, static_cast<std::uint32_t>(grey.cols), static_cast<std::uint32_t>(grey.rows), 4, compressed);
}

void writeGreyPngWithTransparentLevel(const std::string& path, const cv::Mat& grey, int transparent,
                                      const std::string& chunks)
{
    // Bit depth 8, colour type 0 (grey); the tRNS chunk holds the level in two bytes.
    const std::string level{static_cast<char>(transparent >> 8), static_cast<char>(transparent)};
    writePng(path, static_cast<std::uint32_t>(grey.cols), static_cast<std::uint32_t>(grey.rows), 0,
             compressedRows(grey), chunks + pngChunk("tRNS", level));
}

void writeGreyAlphaTiff(const std::string& path, const cv::Mat& grey, const cv::Mat& alpha, bool associated)
{
    // The unassociated case keeps the plain grey values.
    cv::Mat stored = grey.clone();
    // Scales the product back to the sample range. For 8-bit grey 200 and alpha 128 this gives 200
    // * 128 / 255 ≈ 100.
    if (associated)
        cv::multiply(grey, alpha, stored, 1.0 / (grey.depth() == CV_16U ? 65535.0 : 255.0));
    cv::Mat samples;
    const cv::Mat parts[] = {stored, alpha};
    // Interleaves grey first and alpha second, so each pixel holds its two samples in that order.
    cv::merge(parts, 2, samples);
    const TiffFile tiff = tiffToWrite(path, samples, PHOTOMETRIC_MINISBLACK);
    const std::uint16_t extra[] = {associated ? std::uint16_t{EXTRASAMPLE_ASSOCALPHA} : std::uint16_t{EXTRASAMPLE_UNASSALPHA}};
    // There is one extra sample because the alpha follows the single grey sample.
    TIFFSetField(tiff.get(), TIFFTAG_EXTRASAMPLES, 1, extra);
    writeRows(tiff.get(), samples);
}

void writeCmykTiff(const std::string& path, const cv::Mat& cmyk)
{
    const TiffFile tiff = tiffToWrite(path, cmyk, PHOTOMETRIC_SEPARATED);
    // All four samples count as colour inks, so no ExtraSamples tag is written.
    TIFFSetField(tiff.get(), TIFFTAG_INKSET, INKSET_CMYK);
    writeRows(tiff.get(), cmyk);
}

void writeTiledTiffWithAlpha(const std::string& path, const cv::Mat& pixels)
{
    constexpr int kTile = 16;
    cv::Mat rgba;
    // TIFF stores RGB order, while OpenCV keeps BGR.
    cv::cvtColor(pixels, rgba, cv::COLOR_BGRA2RGBA);
    const std::unique_ptr<TIFF, void (*)(TIFF*)> tiff(TIFFOpen(path.c_str(), "w"), TIFFClose);
    if (!tiff)
        throw std::runtime_error("cannot write " + path);
    const std::uint16_t unassociatedAlpha[] = {EXTRASAMPLE_UNASSALPHA};
    TIFFSetField(tiff.get(), TIFFTAG_IMAGEWIDTH, static_cast<std::uint32_t>(rgba.cols));
    TIFFSetField(tiff.get(), TIFFTAG_IMAGELENGTH, static_cast<std::uint32_t>(rgba.rows));
    TIFFSetField(tiff.get(), TIFFTAG_SAMPLESPERPIXEL, 4);
    TIFFSetField(tiff.get(), TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tiff.get(), TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(tiff.get(), TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tiff.get(), TIFFTAG_COMPRESSION, COMPRESSION_ADOBE_DEFLATE);
    TIFFSetField(tiff.get(), TIFFTAG_EXTRASAMPLES, 1, unassociatedAlpha);
    // TIFF tile sides must be multiples of 16.
    TIFFSetField(tiff.get(), TIFFTAG_TILEWIDTH, kTile);
    TIFFSetField(tiff.get(), TIFFTAG_TILELENGTH, kTile);
    std::vector<uchar> tile(kTile * kTile * 4);
    for (int y = 0; y < rgba.rows; y += kTile) {
        for (int x = 0; x < rgba.cols; x += kTile) {
            // The buffer is cleared on each pass, so an edge tile gets zeros rather than pixels
            // left over from the previous tile.
            std::fill(tile.begin(), tile.end(), 0);
            // Clips the tile to the image. For a width of 40, the tile at x = 32 keeps 8 columns
            // and the other 8 stay zero.
            const cv::Rect inside = cv::Rect(x, y, kTile, kTile) & cv::Rect(0, 0, rgba.cols, rgba.rows);
            rgba(inside).copyTo(cv::Mat(kTile, kTile, CV_8UC4, tile.data())(cv::Rect(0, 0, inside.width, inside.height)));
            // libtiff places the tile by its top-left pixel coordinates.
            TIFFWriteTile(tiff.get(), tile.data(), static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y), 0, 0);
        }
    }
}

void writePngClaimingSize(const std::string& path, unsigned width, unsigned height)
{
    // Colour type 2 (RGB); the image data: one compressed empty row.
    writePng(path, width, height, 2, std::string("\x78\x9c\x63\x00\x00\x00\x01\x00\x01", 9));
}

FileTags readFileTags(const std::string& path)
{
    auto image = Exiv2::ImageFactory::open(path);
    image->readMetadata();
    FileTags tags;
    if (image->iccProfileDefined())
        tags.iccProfile.assign(reinterpret_cast<const char*>(image->iccProfile()->pData_),
                               static_cast<std::size_t>(image->iccProfile()->size_));
    // EXIF, XMP and IPTC keys all go into one map, told apart by their prefix; when a key repeats,
    // the last value wins.
    for (const auto& datum : image->exifData())
        tags.values[datum.key()] = datum.toString();
    for (const auto& datum : image->xmpData())
        tags.values[datum.key()] = datum.toString();
    for (const auto& datum : image->iptcData())
        tags.values[datum.key()] = datum.toString();
    // The thumbnail counts as present only if Exiv2 can copy out a non-empty one.
    tags.hasThumbnail = Exiv2::ExifThumbC(image->exifData()).copy().size_ > 0;
    return tags;
}

std::string differencesFromCarriedTags(const FileTags& tags, cv::Size size)
{
    const std::pair<const char*, std::string> expected[] = {
        {"Exif.Image.Make", kMake},
        {"Exif.Image.Model", kModel},
        {"Exif.Photo.DateTimeOriginal", kDateTimeOriginal},
        {"Exif.GPSInfo.GPSLatitude", kGpsLatitude},
        {"Exif.Image.Orientation", "1"},
        {"Exif.Photo.PixelXDimension", std::to_string(size.width)},
        {"Exif.Photo.PixelYDimension", std::to_string(size.height)},
    };
    std::string differences;
    for (const auto& [key, value] : expected) {
        // An absent tag reads as "(missing)", so a line reads, for example,
        // "Exif.Image.Orientation is (missing), not 1".
        if (tags[key] != value)
            differences += std::string(key) + " is " + tags[key] + ", not " + value + "\n";
    }
    if (tags.hasThumbnail)
        differences += "the old thumbnail is still there\n";
    return differences;
}

std::string tagsLeftAfterStripping(const FileTags& tags)
{
    std::string left;
    for (const char* key : {"Exif.Image.Make", "Exif.Image.Model", "Exif.Photo.DateTimeOriginal",
                            "Exif.GPSInfo.GPSLatitude", "Xmp.dc.creator", "Iptc.Application2.Caption"}) {
        if (tags.has(key))
            left += std::string(key) + " ";
    }
    return left;
}

cv::Mat uprightAsOpenCvShowsIt(const cv::Mat& stored, int orientation)
{
    // A lossless format OpenCV applies EXIF orientation to is not at hand, so
    // a JPEG of flat 16 x 16 blocks serves: its few grey levels of error are
    // far below what a wrong turn or mirror gives.
    const std::string path = cv::tempfile(".jpg");
    cv::imwrite(path, stored, {cv::IMWRITE_JPEG_QUALITY, 100});
    auto image = Exiv2::ImageFactory::open(path);
    image->readMetadata();
    image->exifData()["Exif.Image.Orientation"] = static_cast<uint16_t>(orientation);
    image->writeMetadata();
    // IMREAD_COLOR makes OpenCV apply the EXIF orientation it has just been given.
    cv::Mat upright = cv::imread(path, cv::IMREAD_COLOR);
    std::remove(path.c_str());
    return upright;
}

std::vector<unsigned char> jpegWithXmp(const cv::Mat& pixels, const std::string& packet, const std::string& extension,
                                       const std::string& guid, std::size_t partSize)
{
    const auto segment = [](const std::string& content) {
        const std::size_t length = content.size() + 2;
        // The two-byte length counts itself and the content, not the marker, so content must stay
        // under 65534 bytes.
        return std::string("\xff\xe1") + static_cast<char>(length >> 8) + static_cast<char>(length) + content;
    };
    // The namespace length includes its terminating NUL, as the XMP segment layout requires.
    std::string segments = segment(std::string("http://ns.adobe.com/xap/1.0/", 29) + packet);
    for (std::size_t at = 0; at < extension.size(); at += partSize) {
        // The 35-byte namespace, 32-character GUID and two four-byte fields make a 75-byte header
        // before each part. The first field is the full extension length and the second is this
        // part's offset.
        std::string part = std::string("http://ns.adobe.com/xmp/extension/", 35) + guid;
        for (const std::size_t value : {extension.size(), at})
            part += bigEndian(static_cast<std::uint32_t>(value));
        // With the default partSize of 65000, an extension of 150000 bytes gives parts at offsets
        // 0, 65000 and 130000, the last one 20000 bytes long.
        segments += segment(part + extension.substr(at, partSize));
    }
    std::vector<unsigned char> jpeg;
    cv::imencode(".jpg", pixels, jpeg);
    // The segments are inserted after the 2-byte start-of-image marker, ahead of the segments
    // imencode wrote.
    jpeg.insert(jpeg.begin() + 2, segments.begin(), segments.end()); // right after the start of image
    return jpeg;
}
