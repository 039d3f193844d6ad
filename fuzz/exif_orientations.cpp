/*
 * Gathers every EXIF and XMP Orientation value from an image file the library wrote, so the fuzz
 * targets can check that it shows upright pixels. WebP chunks are split out here and decoded with
 * Exiv2's parsers, while other containers go through Exiv2's image readers. A read that throws
 * fails the fuzz check, which never returns, so no partial list is handed back.
 */
#include "exif_orientations.h"

#include <exiv2/exiv2.hpp>

#include "image_container.h"
#include "metadata_chunks.h"

namespace {

// Appends EXIF values before XMP ones and keeps duplicates, so that each entry is checked.
void collect(const Exiv2::ExifData& exif, const Exiv2::XmpData& xmp, std::vector<long>& values)
{
    for (const Exiv2::Exifdatum& datum : exif)
        if (datum.key() == "Exif.Image.Orientation")
            values.push_back(datum.toLong());
    for (const Exiv2::Xmpdatum& datum : xmp)
        if (datum.key() == "Xmp.tiff.Orientation")
            values.push_back(datum.toLong());
}

} // namespace

// WebP's chunks are taken apart as the library reads them (Exiv2's own WebP
// reader misreads some EXIF chunks); the other formats through Exiv2's readers.
std::vector<long> orientationEntries(const FuzzBytes& file)
{
    std::vector<long> values;
    try {
        if (containerOf(file) == ImageContainer::Webp) {
            const WebpMetadata parts = webpMetadataParts(file);
            Exiv2::ExifData exif;
            Exiv2::XmpData xmp;
            Exiv2::ExifParser::decode(exif, reinterpret_cast<const Exiv2::byte*>(parts.exif.data()),
                                      static_cast<uint32_t>(parts.exif.size()));
            Exiv2::XmpParser::decode(xmp, parts.xmp);
            collect(exif, xmp, values);
            // Returning here keeps Exiv2's own WebP reader from ever seeing the file.
            return values;
        }
        auto image = Exiv2::ImageFactory::open(file.data(), static_cast<long>(file.size()));
        image->readMetadata();
        collect(image->exifData(), image->xmpData(), values);
    } catch (const std::exception& error) {
        failFuzzCheck(std::string("Exiv2 cannot read the written file's metadata: ") + error.what());
    }
    return values;
}
