#include "image_metadata.h"

#include <mutex>
#include <set>
#include <stdexcept>

#include <exiv2/exiv2.hpp>

#include "available_memory.h"
#include "icc_profile.h"
#include "image_container.h"
#include "metadata_chunks.h"
#include "printable_text.h"
#include "tiff_file.h"

namespace {

using Bytes = std::vector<unsigned char>;

// Tags that describe how a TIFF file stores its pixels, or that hold the
// profile, XMP and IPTC (which travel in their own fields). They belong to the
// file the metadata came from, never to the one it goes to.
const char* const kFileStructureTags[] = {
    "Exif.Image.NewSubfileType", "Exif.Image.SubfileType", "Exif.Image.ImageWidth", "Exif.Image.ImageLength",
    "Exif.Image.BitsPerSample", "Exif.Image.Compression", "Exif.Image.PhotometricInterpretation",
    "Exif.Image.FillOrder", "Exif.Image.StripOffsets", "Exif.Image.SamplesPerPixel", "Exif.Image.RowsPerStrip",
    "Exif.Image.StripByteCounts", "Exif.Image.PlanarConfiguration", "Exif.Image.Predictor", "Exif.Image.TileWidth",
    "Exif.Image.TileLength", "Exif.Image.TileOffsets", "Exif.Image.TileByteCounts", "Exif.Image.SubIFDs",
    "Exif.Image.ExtraSamples", "Exif.Image.SampleFormat", "Exif.Image.JPEGInterchangeFormat",
    "Exif.Image.JPEGInterchangeFormatLength", "Exif.Image.InterColorProfile", "Exif.Image.XMLPacket",
    "Exif.Image.IPTCNAA", "Exif.Image.ImageResources",
};

// Exiv2's XMP toolkit and its log handler are process-wide, so every use of
// Exiv2 here holds a session: one at a time, with the errors Exiv2 would print
// collected instead, because they mean damaged metadata.
class Exiv2Session {
public:
    Exiv2Session() : lock_(mutex())
    {
        static const bool initialised = [] {
            Exiv2::XmpParser::initialize();
            Exiv2::LogMsg::setLevel(Exiv2::LogMsg::error);
            Exiv2::LogMsg::setHandler(collect);
            return true;
        }();
        (void)initialised;
        sink() = &firstError_;
    }
    ~Exiv2Session() { sink() = nullptr; }
    Exiv2Session(const Exiv2Session&) = delete;
    Exiv2Session& operator=(const Exiv2Session&) = delete;

    const std::string& firstError() const { return firstError_; }

private:
    static std::mutex& mutex()
    {
        static std::mutex instance;
        return instance;
    }
    static std::string*& sink()
    {
        static std::string* instance = nullptr;
        return instance;
    }
    static void collect(int, const char* message)
    {
        std::string* errors = sink();
        if (!errors || !errors->empty())
            return;
        *errors = printableLine(message);
    }

    std::lock_guard<std::mutex> lock_;
    std::string firstError_;
};

const std::string kNoProfile;

const Exiv2::byte* bytesOf(const std::string& text)
{
    return reinterpret_cast<const Exiv2::byte*>(text.data());
}

// Exiv2 0.27 hands its images and streams over in std::auto_ptr, which clang
// reports as deprecated wherever it is named.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"

// Exiv2's reader for `container` (JPEG, PNG, TIFF) alone, never one it would
// choose by sniffing (its QuickTime and other video parsers among them); none
// for other containers. Exiv2 0.27 reads no BigTIFF.
Exiv2::Image::AutoPtr openWithExiv2(const std::vector<unsigned char>& file, ImageContainer container)
{
    Exiv2::BasicIo::AutoPtr io(new Exiv2::MemIo(file.data(), static_cast<long>(file.size())));
    switch (container) {
    case ImageContainer::Jpeg:
        return Exiv2::newJpegInstance(io, false);
    case ImageContainer::Png:
        return Exiv2::newPngInstance(io, false);
    case ImageContainer::Tiff:
        return isBigTiff(file) ? Exiv2::Image::AutoPtr() : Exiv2::newTiffInstance(io, false);
    default:
        return Exiv2::Image::AutoPtr();
    }
}

#pragma GCC diagnostic pop

ImageContainer containerWritten(ImageFormat format)
{
    switch (format) {
    case ImageFormat::Jpeg:
        return ImageContainer::Jpeg;
    case ImageFormat::Png:
        return ImageContainer::Png;
    case ImageFormat::Tiff:
        return ImageContainer::Tiff;
    default:
        return ImageContainer::Unknown;
    }
}

// A tag given twice (as in a file with two Orientation entries) keeps its
// first value, the one every reader here uses, so that what describes the
// pixels is never contradicted by a second entry copied along.
void keepFirstOfEachTag(Exiv2::ExifData& exif)
{
    std::set<std::string> seen;
    for (auto datum = exif.begin(); datum != exif.end();) {
        if (seen.insert(datum->key()).second)
            ++datum;
        else
            datum = exif.erase(datum);
    }
}

int orientationOf(const Exiv2::ExifData& exif, const Exiv2::XmpData& xmp)
{
    long value = 1;
    const auto fromExif = exif.findKey(Exiv2::ExifKey("Exif.Image.Orientation"));
    const auto fromXmp = xmp.findKey(Exiv2::XmpKey("Xmp.tiff.Orientation"));
    if (fromExif != exif.end() && fromExif->count() > 0)
        value = fromExif->toLong();
    else if (fromXmp != xmp.end() && fromXmp->count() > 0)
        value = fromXmp->toLong();
    return value >= 1 && value <= 8 ? static_cast<int>(value) : 1;
}

std::string encodedExif(const Exiv2::ExifData& exif, Exiv2::ByteOrder order)
{
    if (exif.empty())
        return {};
    Exiv2::Blob blob;
    Exiv2::ExifParser::encode(blob, order == Exiv2::invalidByteOrder ? Exiv2::littleEndian : order, exif);
    return std::string(blob.begin(), blob.end());
}

std::string encodedXmp(const Exiv2::XmpData& xmp)
{
    std::string packet;
    if (!xmp.empty() && Exiv2::XmpParser::encode(packet, xmp) != 0)
        throw std::runtime_error("the XMP metadata could not be encoded");
    return packet;
}

// The EXIF that travels to another file: without the tags of this file's
// structure, and each tag once.
std::string encodedExifWithoutFileStructure(Exiv2::ExifData exif, Exiv2::ByteOrder order)
{
    keepFirstOfEachTag(exif);
    for (const char* key : kFileStructureTags) {
        const auto found = exif.findKey(Exiv2::ExifKey(key));
        if (found != exif.end())
            exif.erase(found);
    }
    return encodedExif(exif, order);
}

// The EXIF of an upright image of `size`, decoded with its byte order.
struct DescribedExif {
    Exiv2::ExifData data;
    Exiv2::ByteOrder order = Exiv2::littleEndian;
};

DescribedExif describedExif(const std::string& bytes, cv::Size size)
{
    DescribedExif exif;
    if (bytes.empty())
        return exif;
    exif.order = Exiv2::ExifParser::decode(exif.data, bytesOf(bytes), static_cast<uint32_t>(bytes.size()));
    keepFirstOfEachTag(exif.data);
    const auto orientation = exif.data.findKey(Exiv2::ExifKey("Exif.Image.Orientation"));
    if (orientation != exif.data.end())
        *orientation = static_cast<uint16_t>(1);
    exif.data["Exif.Photo.PixelXDimension"] = static_cast<uint32_t>(size.width);
    exif.data["Exif.Photo.PixelYDimension"] = static_cast<uint32_t>(size.height);
    Exiv2::ExifThumb(exif.data).erase();
    return exif;
}

Exiv2::XmpData describedXmp(const std::string& packet, cv::Size size)
{
    Exiv2::XmpData xmp;
    if (packet.empty())
        return xmp;
    if (Exiv2::XmpParser::decode(xmp, packet) != 0)
        throw std::runtime_error("the XMP metadata could not be parsed");
    const auto setIfPresent = [&xmp](const char* key, long value) {
        const auto found = xmp.findKey(Exiv2::XmpKey(key));
        if (found != xmp.end())
            found->setValue(std::to_string(value));
    };
    setIfPresent("Xmp.tiff.Orientation", 1);
    setIfPresent("Xmp.tiff.ImageWidth", size.width);
    setIfPresent("Xmp.tiff.ImageLength", size.height);
    setIfPresent("Xmp.exif.PixelXDimension", size.width);
    setIfPresent("Xmp.exif.PixelYDimension", size.height);
    for (auto item = xmp.begin(); item != xmp.end();) {
        if (item->key().rfind("Xmp.xmp.Thumbnails", 0) == 0)
            item = xmp.erase(item);
        else
            ++item;
    }
    return xmp;
}

// Lets Exiv2 embed the metadata into a `format` (JPEG, PNG or TIFF) file.
Bytes embeddedByExiv2(const Bytes& encoded, ImageFormat format, const Exiv2::ExifData& exif,
                      const Exiv2::XmpData& xmp, const std::string& iptc, const std::string& iccProfile)
{
    auto image = openWithExiv2(encoded, containerWritten(format));
    if (!image.get())
        throw std::runtime_error("the encoder's output is not a file of its format");
    image->readMetadata(); // a TIFF's own structure tags stay as its encoder wrote them
    Exiv2::ExifData& target = image->exifData();
    for (const Exiv2::Exifdatum& datum : exif) {
        const auto existing = target.findKey(Exiv2::ExifKey(datum.key()));
        if (existing != target.end())
            existing->setValue(&datum.value());
        else
            target.add(datum);
    }
    if (!xmp.empty())
        image->setXmpData(xmp);
    if (!iptc.empty()) {
        Exiv2::IptcData records;
        if (Exiv2::IptcParser::decode(records, bytesOf(iptc), static_cast<uint32_t>(iptc.size())) != 0)
            throw std::runtime_error("the IPTC metadata could not be parsed");
        image->setIptcData(records);
    }
    if (!iccProfile.empty()) {
        Exiv2::DataBuf profile(bytesOf(iccProfile), static_cast<long>(iccProfile.size()));
        image->setIccProfile(profile, false);
    }
    image->writeMetadata();

    Exiv2::BasicIo& io = image->io();
    io.seek(0, Exiv2::BasicIo::beg);
    const Exiv2::DataBuf written = io.read(static_cast<long>(io.size()));
    return Bytes(written.pData_, written.pData_ + written.size_);
}

} // namespace

MetadataReading readMetadata(const std::vector<unsigned char>& file)
{
    const ImageContainer container = containerOf(file);
    if (container == ImageContainer::Webp) { // see webpMetadataParts
        const WebpMetadata parts = webpMetadataParts(file);
        return readMetadataParts({parts.iccProfile, parts.exif, parts.xmp, {}});
    }
    MetadataReading reading;
    Exiv2Session session;
    try {
        auto image = openWithExiv2(file, container);
        if (!image.get())
            return reading; // a format that carries no metadata read here
        image->readMetadata();

        ImageMetadata& metadata = reading.metadata;
        if (image->iccProfileDefined()) {
            const Exiv2::DataBuf* profile = image->iccProfile();
            metadata.iccProfile.assign(reinterpret_cast<const char*>(profile->pData_),
                                       static_cast<std::size_t>(profile->size_));
        }
        std::string profileProblem = iccProfileProblem(metadata.iccProfile);
        if (!profileProblem.empty()) {
            metadata.iccProfile.clear();
            reading.warning = std::move(profileProblem);
        }
        Exiv2::ExifData exif = image->exifData();
        reading.orientation = orientationOf(exif, image->xmpData());
        metadata.exif = encodedExifWithoutFileStructure(exif, image->byteOrder());
        if (!image->xmpData().empty())
            metadata.xmp = image->xmpPacket();
        if (!image->iptcData().empty()) {
            const Exiv2::DataBuf records = Exiv2::IptcParser::encode(image->iptcData());
            metadata.iptc.assign(reinterpret_cast<const char*>(records.pData_),
                                 static_cast<std::size_t>(records.size_));
        }
    } catch (const std::exception& error) { // Exiv2::AnyError derives from it
        reading = MetadataReading();
        reading.warning = printableLine(error.what());
    }
    if (reading.warning.empty())
        reading.warning = session.firstError();
    return reading;
}

MetadataReading readMetadataParts(const ImageMetadata& parts)
{
    MetadataReading reading;
    const auto warn = [&reading](const std::string& warning) {
        if (reading.warning.empty())
            reading.warning = warning;
    };
    reading.metadata.iccProfile = parts.iccProfile;
    warn(iccProfileProblem(parts.iccProfile));
    if (!reading.warning.empty())
        reading.metadata.iccProfile.clear();
    Exiv2Session session;
    Exiv2::ExifData exif;
    try {
        if (!parts.exif.empty()) {
            const Exiv2::ByteOrder order =
                Exiv2::ExifParser::decode(exif, bytesOf(parts.exif), static_cast<uint32_t>(parts.exif.size()));
            if (order == Exiv2::invalidByteOrder)
                warn("the EXIF block holds no TIFF structure");
            else
                reading.metadata.exif = encodedExifWithoutFileStructure(exif, order);
        }
    } catch (const std::exception& error) {
        exif.clear();
        warn(printableLine(error.what()));
    }
    Exiv2::XmpData xmp;
    try {
        if (!parts.xmp.empty() && Exiv2::XmpParser::decode(xmp, parts.xmp) == 0)
            reading.metadata.xmp = parts.xmp;
        else if (!parts.xmp.empty())
            warn("the XMP metadata could not be parsed");
    } catch (const std::exception& error) {
        xmp.clear();
        warn(printableLine(error.what()));
    }
    reading.orientation = orientationOf(exif, xmp);
    warn(session.firstError());
    return reading;
}

std::vector<unsigned char> embedMetadata(const std::vector<unsigned char>& encoded, ImageFormat format,
                                         const ImageMetadata& metadata, cv::Size size, std::string* warning)
{
    if (!traitsOf(format).metadata || metadata.empty())
        return encoded;
    const std::string profileProblem = iccProfileProblem(metadata.iccProfile);
    if (!profileProblem.empty() && warning)
        *warning = "Damaged metadata was left out: " + profileProblem;
    const std::string& profile = profileProblem.empty() ? metadata.iccProfile : kNoProfile;
    Exiv2Session session;
    const DescribedExif exif = describedExif(metadata.exif, size);
    const Exiv2::XmpData xmp = describedXmp(metadata.xmp, size);
    if (format == ImageFormat::Webp)
        return withWebpMetadata(encoded, size, {profile, encodedExif(exif.data, exif.order), encodedXmp(xmp)});
    if (format == ImageFormat::Tiff) {
        Bytes tagged = embeddedByExiv2(encoded, format, exif.data, xmp, metadata.iptc, profile);
        if (!tiffDirectoryReads(tagged))
            throw std::runtime_error("its EXIF tags would leave the TIFF file unreadable");
        return tagged;
    }

    // JPEG and PNG: Exiv2 writes the tags; the profile goes in by hand (see metadata_chunks.h).
    const bool tags = !exif.data.empty() || !xmp.empty() || !metadata.iptc.empty();
    const Bytes tagged = tags ? embeddedByExiv2(encoded, format, exif.data, xmp, metadata.iptc, {}) : encoded;
    if (profile.empty())
        return tagged;
    if (format == ImageFormat::Png)
        return withPngIccProfile(tagged, profile);
    if (profile.size() <= kMaxJpegIccProfile)
        return withJpegIccProfile(tagged, profile);
    if (warning)
        *warning = "The colour profile (" + describeBytes(profile.size()) +
                   ") is larger than a JPEG file holds and was left out";
    return tagged;
}
