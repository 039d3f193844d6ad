#pragma once

#include <string>
#include <vector>

#include <exiv2/exiv2.hpp>

// XMP packets as they are read and written. Each function needs an
// Exiv2Session held by its caller, since the XMP toolkit is process-wide.

// Whether Exiv2 reads `packet` as XMP, into `data` (cleared when not). Its
// decoder throws as well as returning failure; both are "cannot read".
bool decodesXmp(Exiv2::XmpData& data, const std::string& packet);

// An XMP packet ready to be carried into another file.
struct XmpReading {
    std::string packet;  // as read, repaired, or with its extension merged in; empty when left out
    Exiv2::XmpData data; // the packet decoded; empty when Exiv2 cannot read it (it is carried as it is)
    std::string warning; // one sentence for the user; empty when the packet was read as it is
};

// Reads `packet`. One that Exiv2 refuses for a property given twice is
// repaired (the first of each kept, see repairXmp); one it refuses for any
// other reason is carried as it is while it is well-formed XML; only one that
// is not XML at all is left out. Each of these says so in the warning.
XmpReading readXmpPacket(const std::string& packet);

// Whether Exiv2's XMP decoder throws on `packet` rather than refusing it:
// every Exiv2 reader of a file holding it then fails on all its metadata (a
// text beginning "type=" of no type Exiv2 knows does it).
bool breaksExiv2(const std::string& packet);

// `standard`, the XMP of the JPEG file `jpeg`, with the extended XMP that it
// names (xmpNote:HasExtendedXMP) merged in and the reference to it dropped,
// so that the packet holds the whole XMP. An extension that is missing or
// incomplete is left out with a warning, and so is the reference to it; so
// it is for the XMP of other files (`jpeg` empty), which hold no extension.
XmpReading withExtendedXmp(XmpReading standard, const std::vector<unsigned char>& jpeg);

// The most bytes of XMP packet one JPEG APP1 segment holds: a segment's
// 65533 less the "http://ns.adobe.com/xap/1.0/" name and its zero.
inline constexpr std::size_t kMaxJpegXmpPacket = 65533 - 29;

// XMP as a JPEG file holds it: a standard packet of at most
// kMaxJpegXmpPacket bytes, and the properties that do not fit in it, largest
// first, in an extension named by the MD5 digest of its bytes.
struct JpegXmp {
    std::string standard;
    std::string extension; // empty when everything fits the standard packet
    std::string guid;      // of the extension
};

// Splits `xmp` for a JPEG file. Throws std::runtime_error when the XMP
// toolkit cannot encode it.
JpegXmp splitXmpForJpeg(const Exiv2::XmpData& xmp);

// `xmp` encoded as one packet. Throws std::runtime_error when the XMP toolkit
// cannot encode it.
std::string encodedXmpPacket(const Exiv2::XmpData& xmp);
