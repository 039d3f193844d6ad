/*
 * Reads, repairs and writes XMP packets through Exiv2's XmpParser. readXmpPacket tries a packet as
 * it is, then a repaired form without repeated properties, and reports the outcome as a warning.
 * withExtendedXmp follows a JPEG packet's HasExtendedXMP reference to the extension and merges it
 * in. splitXmpForJpeg does the reverse, moving the largest properties out until the standard
 * packet fits kMaxJpegXmpPacket. Properties are grouped by topLevelProperty throughout, so an
 * array or structure moves or merges whole.
 */
#include "xmp_packet.h"

#include <algorithm>
#include <map>
#include <set>
#include <stdexcept>

#include "md5.h"
#include "metadata_chunks.h"
#include "printable_text.h"
#include "xmp_repair.h"

namespace {

// Used both to find the reference when reading and to write it when splitting.
const char* const kHasExtendedXmp = "Xmp.xmpNote.HasExtendedXMP";

std::string encoded(const Exiv2::XmpData& xmp, std::uint16_t flags)
{
    std::string packet;
    if (Exiv2::XmpParser::encode(packet, xmp, flags) != 0)
        throw std::runtime_error("the XMP metadata could not be encoded");
    return packet;
}

// The property a key belongs to: "Xmp.dc.subject" for "Xmp.dc.subject" and
// its items, "Xmp.iptcExt.LocationCreated" for "Xmp.iptcExt.LocationCreated[1]/Iptc4xmpExt:City".
std::string topLevelProperty(const std::string& key)
{
    // Searches from 4 to skip "Xmp.": for "Xmp.dc.subject[2]" the dot is at 6 and the first '[' at
    // 14, giving "Xmp.dc.subject". A key with no second dot is kept whole, since substr(0, npos)
    // takes all of it.
    const std::size_t name = key.find('.', 4); // after "Xmp."
    return key.substr(0, name == std::string::npos ? name : key.find_first_of("[/", name));
}

// The properties of `xmp`, largest first, by the bytes of their keys and values.
std::vector<std::string> propertiesBySize(const Exiv2::XmpData& xmp)
{
    // The map orders properties by name, and the stable sort keeps that order among equal sizes,
    // so the same data always splits the same way.
    std::map<std::string, std::size_t> sizes;
    for (const Exiv2::Xmpdatum& datum : xmp)
        sizes[topLevelProperty(datum.key())] += datum.key().size() + datum.toString().size();
    std::vector<std::pair<std::size_t, std::string>> bySize;
    // The reference is never ranked, so it stays in the standard packet.
    for (const auto& [property, size] : sizes)
        if (property != kHasExtendedXmp)
            bySize.emplace_back(size, property);
    std::stable_sort(bySize.begin(), bySize.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    std::vector<std::string> properties;
    for (const auto& entry : bySize)
        properties.push_back(entry.second);
    return properties;
}

// Moves every entry of `property` from `from` to the end of `to`.
void moveProperty(const std::string& property, Exiv2::XmpData& from, Exiv2::XmpData& to)
{
    // erase returns the next entry, so the loop advances only when nothing was removed; moved
    // entries keep their order.
    for (auto datum = from.begin(); datum != from.end();) {
        if (topLevelProperty(datum->key()) == property) {
            to.add(*datum);
            datum = from.erase(datum);
        } else {
            ++datum;
        }
    }
}

} // namespace

// decode can both throw and return nonzero; only a throw clears the data here, while readXmpPacket
// clears it after a nonzero return.
bool decodesXmp(Exiv2::XmpData& data, const std::string& packet)
{
    try {
        return Exiv2::XmpParser::decode(data, packet) == 0;
    } catch (const Exiv2::AnyError&) {
        data.clear();
        return false;
    }
}

XmpReading readXmpPacket(const std::string& packet)
{
    XmpReading reading;
    // An empty packet gives empty data, no packet and no warning.
    if (packet.empty())
        return reading;
    if (decodesXmp(reading.data, packet)) {
        reading.packet = packet;
        return reading;
    }
    const XmpRepair repair = repairXmp(packet);
    // The repaired form is tried only when the repair dropped something; otherwise it would fail
    // as the original did.
    if (repair.droppedProperties > 0 && decodesXmp(reading.data, repair.packet)) {
        reading.packet = repair.packet;
        reading.warning = repair.droppedProperties == 1
                              ? "The XMP metadata gave a property twice; its first value was kept"
                              : "The XMP metadata gave " + std::to_string(repair.droppedProperties) +
                                    " properties more than once; the first value of each was kept";
        return reading;
    }
    // Drops whatever a failed decode left behind.
    reading.data.clear();
    // A well-formed packet Exiv2 cannot decode is kept as bytes to be carried; one that is not
    // well-formed is dropped.
    if (repair.wellFormed) {
        reading.packet = packet;
        reading.warning = "The XMP metadata could not be read and is carried unchanged";
    } else {
        reading.warning = "Damaged metadata was left out: the XMP metadata is not well-formed XML";
    }
    return reading;
}

// Only a throw counts, since Exiv2 gives up on the whole file then; a nonzero result does not.
bool breaksExiv2(const std::string& packet)
{
    try {
        Exiv2::XmpData data;
        Exiv2::XmpParser::decode(data, packet);
        return false;
    } catch (const Exiv2::AnyError&) {
        return true;
    }
}

XmpReading withExtendedXmp(XmpReading standard, const std::vector<unsigned char>& jpeg)
{
    const auto reference = standard.data.findKey(Exiv2::XmpKey(kHasExtendedXmp));
    if (reference == standard.data.end())
        return standard;
    const std::string guid = reference->toString();
    // Removed because the merged data is written back as one packet.
    standard.data.erase(reference);
    // A missing or incomplete extension comes back empty from jpegExtendedXmp, so readXmpPacket
    // gives empty data and the warning below is added.
    const XmpReading extension = readXmpPacket(jpegExtendedXmp(jpeg, guid));
    if (extension.data.empty()) {
        addWarning(standard.warning, "Damaged metadata was left out: the extended XMP the XMP metadata names is "
                                     "missing or unreadable");
    } else {
        addWarning(standard.warning, extension.warning);
        // A property both give is the standard packet's, as readers take it.
        std::set<std::string> given;
        for (const Exiv2::Xmpdatum& datum : standard.data)
            given.insert(topLevelProperty(datum.key()));
        for (const Exiv2::Xmpdatum& datum : extension.data)
            if (given.count(topLevelProperty(datum.key())) == 0)
                standard.data.add(datum);
    }
    // Re-encoded because the data changed: the reference is gone, and extension properties may be
    // added.
    standard.packet = encodedXmpPacket(standard.data);
    return standard;
}

JpegXmp splitXmpForJpeg(const Exiv2::XmpData& xmp)
{
    JpegXmp split;
    split.standard = encodedXmpPacket(xmp);
    // A packet that fits needs no extension; guid and extension stay empty.
    if (split.standard.size() <= kMaxJpegXmpPacket)
        return split;

    // The largest properties go to the extension until the rest fits, with
    // the reference to the extension (32 digits, their length known now).
    Exiv2::XmpData standard = xmp, extension;
    // The placeholder has the length the real guid will have, so the size checks below measure the
    // packet as it will be written.
    standard[kHasExtendedXmp] = std::string(32, '0');
    // The moved bytes are a cheap estimate; the packet is re-encoded only once they reach the
    // excess. With an excess of 5000, moving properties of 3000 and then 2500 bytes reaches 5500
    // and triggers the check.
    const std::size_t excess = split.standard.size() - kMaxJpegXmpPacket;
    std::size_t moved = 0;
    for (const std::string& property : propertiesBySize(xmp)) {
        // Counted before the move, while the entries are still in `standard`.
        for (const Exiv2::Xmpdatum& datum : standard)
            if (topLevelProperty(datum.key()) == property)
                moved += datum.key().size() + datum.toString().size();
        moveProperty(property, standard, extension);
        if (moved >= excess && encodedXmpPacket(standard).size() <= kMaxJpegXmpPacket)
            break;
    }
    split.extension = encoded(extension, Exiv2::XmpParser::omitPacketWrapper | Exiv2::XmpParser::useCompactFormat);
    // The guid is md5Hex of the extension's encoded bytes, so it is known only once the extension
    // is final.
    split.guid = md5Hex(split.extension);
    standard[kHasExtendedXmp] = split.guid;
    split.standard = encodedXmpPacket(standard);
    // Moving every property can still leave the packet too large, which is refused.
    if (split.standard.size() > kMaxJpegXmpPacket)
        throw std::runtime_error("the XMP metadata does not fit a JPEG file");
    return split;
}

std::string encodedXmpPacket(const Exiv2::XmpData& xmp)
{
    // Empty data gives an empty packet without calling the encoder.
    return xmp.empty() ? std::string() : encoded(xmp, Exiv2::XmpParser::useCompactFormat);
}
