#include "image_metadata.h"

#include <algorithm>
#include <cmath>
#include <set>
#include <stdexcept>

#include <exiv2/exiv2.hpp>

#include "available_memory.h"
#include "exiv2_session.h"
#include "icc_profile.h"
#include "image_container.h"
#include "metadata_chunks.h"
#include "printable_text.h"
#include "tiff_file.h"
#include "xmp_packet.h"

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

// The software results name as the one that wrote them.
const char* const kSoftware = "Zentavo " ZENTAVO_VERSION;
const char* const kDamaged = "Damaged metadata was left out: ";

void addWarningTo(std::string* warnings, const std::string& sentence)
{
    if (warnings)
        addWarning(*warnings, sentence);
}

// `profile` when it can go with RGB pixels; else none, and why in `warnings`.
std::string usableProfile(const std::string& profile, std::string& warnings)
{
    const std::string problem = iccProfileProblem(profile);
    if (!problem.empty()) {
        addWarning(warnings, kDamaged + problem);
        return {};
    }
    const std::string mismatch = iccProfileColourSpaceProblem(profile);
    if (!mismatch.empty()) {
        addWarning(warnings, "The colour profile was left out: " + mismatch + ", and the picture is RGB");
        return {};
    }
    return profile;
}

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

// The resolution EXIF gives (XResolution, YResolution, ResolutionUnit: 2 for
// the inch, its default, 3 for the centimetre); unknown without one.
Resolution exifResolution(const Exiv2::ExifData& exif)
{
    const auto x = exif.findKey(Exiv2::ExifKey("Exif.Image.XResolution"));
    const auto y = exif.findKey(Exiv2::ExifKey("Exif.Image.YResolution"));
    const auto unit = exif.findKey(Exiv2::ExifKey("Exif.Image.ResolutionUnit"));
    if (x == exif.end() || y == exif.end() || x->count() == 0 || y->count() == 0)
        return {};
    const long unitValue = unit != exif.end() && unit->count() > 0 ? unit->toLong() : 2;
    if (unitValue != 2 && unitValue != 3)
        return {};
    const Resolution resolution{x->toFloat(), y->toFloat(),
                                unitValue == 2 ? Resolution::Unit::Inch : Resolution::Unit::Centimetre};
    return resolution.known() ? resolution : Resolution();
}

Exiv2::URational rational(double value)
{
    // Whole numbers stay whole; others keep three decimals.
    const double scaled = std::round(value * 1000.0);
    if (scaled == std::round(value) * 1000.0)
        return {static_cast<uint32_t>(std::min(std::round(value), 4294967295.0)), 1};
    return {static_cast<uint32_t>(std::min(scaled, 4294967295.0)), 1000};
}

void setResolution(Exiv2::ExifData& exif, const Resolution& resolution)
{
    if (!resolution.known())
        return;
    exif["Exif.Image.XResolution"] = rational(resolution.x);
    exif["Exif.Image.YResolution"] = rational(resolution.y);
    exif["Exif.Image.ResolutionUnit"] = static_cast<uint16_t>(resolution.unit == Resolution::Unit::Inch ? 2 : 3);
}

std::string encodedExif(const Exiv2::ExifData& exif, Exiv2::ByteOrder order)
{
    if (exif.empty())
        return {};
    Exiv2::Blob blob;
    Exiv2::ExifParser::encode(blob, order == Exiv2::invalidByteOrder ? Exiv2::littleEndian : order, exif);
    return std::string(blob.begin(), blob.end());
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

// `always` makes one when there is none (a TIFF's own tags are its EXIF).
DescribedExif describedExif(const std::string& bytes, cv::Size size, const Resolution& resolution, bool always)
{
    DescribedExif exif;
    if (bytes.empty() && !always)
        return exif;
    if (!bytes.empty())
        exif.order = Exiv2::ExifParser::decode(exif.data, bytesOf(bytes), static_cast<uint32_t>(bytes.size()));
    keepFirstOfEachTag(exif.data);
    const auto orientation = exif.data.findKey(Exiv2::ExifKey("Exif.Image.Orientation"));
    if (orientation != exif.data.end())
        *orientation = static_cast<uint16_t>(1);
    if (!bytes.empty()) {
        exif.data["Exif.Photo.PixelXDimension"] = static_cast<uint32_t>(size.width);
        exif.data["Exif.Photo.PixelYDimension"] = static_cast<uint32_t>(size.height);
    }
    setResolution(exif.data, resolution);
    exif.data["Exif.Image.Software"] = kSoftware;
    Exiv2::ExifThumb(exif.data).erase();
    return exif;
}

// The XMP of an upright image of `size`: decoded, described and encoded
// again, or, when Exiv2 cannot read it, the packet as it is; none, with a
// warning, when it would break Exiv2's reading of the whole file.
XmpReading describedXmp(const std::string& packet, cv::Size size)
{
    XmpReading described = readXmpPacket(packet);
    described.warning.clear(); // said when it was read
    Exiv2::XmpData& xmp = described.data;
    if (xmp.empty() && breaksExiv2(described.packet)) {
        // Carried, it would make the result's metadata unreadable to every Exiv2 reader, this one among them.
        described.packet.clear();
        described.warning = "The XMP metadata was left out: Exiv2, with which many programs read metadata, fails on it";
    }
    if (xmp.empty())
        return described;
    const auto setIfPresent = [&xmp](const char* key, const std::string& value) {
        const auto found = xmp.findKey(Exiv2::XmpKey(key));
        if (found != xmp.end())
            found->setValue(value);
    };
    setIfPresent("Xmp.tiff.Orientation", "1");
    setIfPresent("Xmp.tiff.ImageWidth", std::to_string(size.width));
    setIfPresent("Xmp.tiff.ImageLength", std::to_string(size.height));
    setIfPresent("Xmp.exif.PixelXDimension", std::to_string(size.width));
    setIfPresent("Xmp.exif.PixelYDimension", std::to_string(size.height));
    setIfPresent("Xmp.xmp.CreatorTool", kSoftware);
    setIfPresent("Xmp.tiff.Software", kSoftware);
    // Old thumbnails, and a reference to extended XMP the writer would not write (it names its own).
    for (auto item = xmp.begin(); item != xmp.end();) {
        if (item->key().rfind("Xmp.xmp.Thumbnails", 0) == 0 || item->key() == "Xmp.xmpNote.HasExtendedXMP")
            item = xmp.erase(item);
        else
            ++item;
    }
    described.packet = encodedXmpPacket(xmp);
    return described;
}

// Lets Exiv2 embed the metadata into a `format` (JPEG, PNG or TIFF) file;
// the XMP goes as the packet given.
// `encoded` is let go once Exiv2 has made the new file, before it is copied out.
Bytes embeddedByExiv2(Bytes encoded, ImageFormat format, const Exiv2::ExifData& exif,
                      const std::string& xmpPacket, const std::string& iptc, const std::string& iccProfile)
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
    if (!xmpPacket.empty()) {
        // JPEG and PNG write the image's packet; TIFF the packet its XMP data holds.
        image->xmpPacket() = xmpPacket;
        image->writeXmpFromPacket(true);
        image->xmpData().setPacket(xmpPacket);
        image->xmpData().usePacket(true);
    }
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
    Bytes().swap(encoded);

    // One copy out of Exiv2's buffer, which goes with the image.
    Exiv2::BasicIo& io = image->io();
    io.open();
    const Exiv2::byte* written = io.mmap();
    Bytes bytes(written, written + io.size());
    io.munmap();
    io.close();
    return bytes;
}

// The XMP a JPEG file gets: the packet, split when it is larger than one segment holds.
JpegXmp jpegXmp(const XmpReading& xmp, std::string* warning)
{
    if (!xmp.data.empty())
        return splitXmpForJpeg(xmp.data);
    if (xmp.packet.size() <= kMaxJpegXmpPacket)
        return {xmp.packet, {}, {}};
    addWarningTo(warning, "The XMP metadata, which could not be read, is larger than a JPEG file holds and was "
                        "left out");
    return {};
}

} // namespace

MetadataReading readMetadata(const std::vector<unsigned char>& file)
{
    const ImageContainer container = containerOf(file);
    if (container == ImageContainer::Webp) { // see webpMetadataParts
        const WebpMetadata parts = webpMetadataParts(file);
        return readMetadataParts({parts.iccProfile, parts.exif, parts.xmp, {}, {}, {}});
    }
    MetadataReading reading;
    Exiv2Session session;
    try {
        auto image = openWithExiv2(file, container);
        if (!image.get())
            return reading; // a format that carries no metadata read here
        Bytes withoutXmp; // the file as Exiv2 reads it when its XMP decoder gives up on the whole
        std::string unreadXmp;
        try {
            image->readMetadata();
        } catch (const Exiv2::AnyError&) {
            if (container != ImageContainer::Jpeg)
                throw;
            withoutXmp = jpegWithXmpHidden(file, unreadXmp);
            if (unreadXmp.empty())
                throw;
            image = openWithExiv2(withoutXmp, container);
            image->readMetadata();
        }

        ImageMetadata& metadata = reading.metadata;
        if (image->iccProfileDefined()) {
            const Exiv2::DataBuf* profile = image->iccProfile();
            metadata.iccProfile = usableProfile(std::string(reinterpret_cast<const char*>(profile->pData_),
                                                            static_cast<std::size_t>(profile->size_)),
                                                reading.warning);
        }
        const Exiv2::ExifData& exif = image->exifData();
        // A packet Exiv2 has decoded while reading is not decoded again.
        const bool decoded = unreadXmp.empty() && !image->xmpData().empty();
        XmpReading read = decoded ? XmpReading{image->xmpPacket(), image->xmpData(), {}}
                                  : readXmpPacket(unreadXmp.empty() ? image->xmpPacket() : unreadXmp);
        const XmpReading xmp = withExtendedXmp(std::move(read), container == ImageContainer::Jpeg ? file : Bytes());
        addWarning(reading.warning, xmp.warning);
        reading.orientation = orientationOf(exif, xmp.data);
        metadata.exif = encodedExifWithoutFileStructure(exif, image->byteOrder());
        metadata.xmp = xmp.packet;
        if (!image->iptcData().empty()) {
            const Exiv2::DataBuf records = Exiv2::IptcParser::encode(image->iptcData());
            metadata.iptc.assign(reinterpret_cast<const char*>(records.pData_),
                                 static_cast<std::size_t>(records.size_));
        }
        metadata.resolution = exifResolution(exif);
        if (!metadata.resolution.known())
            metadata.resolution = container == ImageContainer::Jpeg  ? jfifResolution(file)
                                  : container == ImageContainer::Png ? pngResolution(file)
                                                                     : Resolution();
        if (container == ImageContainer::Png)
            metadata.pngColourChunks = pngColourChunks(file);
    } catch (const std::exception& error) { // Exiv2::AnyError derives from it
        reading = MetadataReading();
        reading.warning = kDamaged + printableLine(error.what());
    }
    if (reading.warning.empty() && !session.firstError().empty())
        reading.warning = kDamaged + session.firstError();
    return reading;
}

MetadataReading readMetadataParts(const ImageMetadata& parts)
{
    MetadataReading reading;
    reading.metadata.iccProfile = usableProfile(parts.iccProfile, reading.warning);
    Exiv2Session session;
    Exiv2::ExifData exif;
    try {
        if (!parts.exif.empty()) {
            const Exiv2::ByteOrder order =
                Exiv2::ExifParser::decode(exif, bytesOf(parts.exif), static_cast<uint32_t>(parts.exif.size()));
            if (order == Exiv2::invalidByteOrder)
                addWarning(reading.warning, std::string(kDamaged) + "the EXIF block holds no TIFF structure");
            else
                reading.metadata.exif = encodedExifWithoutFileStructure(exif, order);
        }
    } catch (const std::exception& error) {
        exif.clear();
        addWarning(reading.warning, kDamaged + printableLine(error.what()));
    }
    XmpReading xmp;
    try {
        xmp = withExtendedXmp(readXmpPacket(parts.xmp), {});
    } catch (const std::exception& error) {
        xmp = XmpReading();
        xmp.warning = kDamaged + printableLine(error.what());
    }
    addWarning(reading.warning, xmp.warning);
    reading.metadata.xmp = xmp.packet;
    reading.orientation = orientationOf(exif, xmp.data);
    reading.metadata.resolution = exifResolution(exif);
    if (reading.warning.empty() && !session.firstError().empty())
        reading.warning = kDamaged + session.firstError();
    return reading;
}

std::vector<unsigned char> embedMetadata(std::vector<unsigned char> encoded, ImageFormat format,
                                         const ImageMetadata& metadata, cv::Size size, std::string* warning)
{
    if (!traitsOf(format).metadata || (metadata.empty() && format != ImageFormat::Tiff))
        return encoded;
    std::string warnings;
    const std::string profile = usableProfile(metadata.iccProfile, warnings);
    addWarningTo(warning, warnings);
    Exiv2Session session;
    const DescribedExif exif = describedExif(metadata.exif, size, metadata.resolution, format == ImageFormat::Tiff);
    const XmpReading xmp = describedXmp(metadata.xmp, size);
    addWarningTo(warning, xmp.warning);
    if (format == ImageFormat::Webp)
        return withWebpMetadata(std::move(encoded), size, {profile, encodedExif(exif.data, exif.order), xmp.packet});
    if (format == ImageFormat::Tiff) {
        Bytes tagged = embeddedByExiv2(std::move(encoded), format, exif.data, xmp.packet, metadata.iptc, profile);
        if (!tiffDirectoryReads(tagged))
            throw std::runtime_error("its EXIF tags would leave the TIFF file unreadable");
        return tagged;
    }

    // JPEG and PNG: Exiv2 writes the tags; the rest goes in by hand (see metadata_chunks.h).
    const JpegXmp split = format == ImageFormat::Jpeg ? jpegXmp(xmp, warning) : JpegXmp{xmp.packet, {}, {}};
    const bool tags = !exif.data.empty() || !split.standard.empty() || !metadata.iptc.empty();
    Bytes tagged = tags ? embeddedByExiv2(std::move(encoded), format, exif.data, split.standard, metadata.iptc, {})
                        : std::move(encoded);
    if (format == ImageFormat::Png) {
        std::string chunks = metadata.pngColourChunks;
        if (metadata.resolution.known())
            chunks += pngResolutionChunk(metadata.resolution);
        if (!chunks.empty())
            tagged = withPngChunks(tagged, chunks);
        return profile.empty() ? tagged : withPngIccProfile(tagged, profile);
    }
    if (!split.extension.empty())
        tagged = withJpegExtendedXmp(tagged, split.guid, split.extension);
    tagged = withJfifResolution(std::move(tagged), metadata.resolution);
    if (profile.empty())
        return tagged;
    if (profile.size() <= kMaxJpegIccProfile)
        return withJpegIccProfile(tagged, profile);
    addWarningTo(warning, "The colour profile (" + describeBytes(profile.size()) +
                            ") is larger than a JPEG file holds and was left out");
    return tagged;
}
