#include "fuzz_targets.h"

#include <exiv2/exiv2.hpp>

#include "exiv2_session.h"
#include "fuzz_support.h"
#include "icc_profile.h"
#include "image_metadata.h"
#include "xmp_packet.h"
#include "xmp_repair.h"

// Metadata reading never throws; what it carries is sound (the orientation one
// of the eight, the colour profile a valid ICC profile of RGB pixels, the XMP
// well-formed, and, where Exiv2 reads it, whole: extended XMP merged in, so
// that it names none); a warning is one line.
void fuzzMetadataRead(const std::uint8_t* data, std::size_t size)
{
    const MetadataReading reading = readMetadata(bytesOf(data, size));
    fuzzCheck(reading.orientation >= 1 && reading.orientation <= 8, "an orientation outside 1 to 8");
    const std::string& profile = reading.metadata.iccProfile;
    fuzzCheck(iccProfileProblem(profile).empty(), "a damaged colour profile carried");
    fuzzCheck(iccProfileColourSpaceProblem(profile).empty(), "a colour profile of other pixels than RGB carried");
    const std::string& xmp = reading.metadata.xmp;
    if (!xmp.empty()) {
        fuzzCheck(repairXmp(xmp).wellFormed, "XMP carried that is not well-formed");
        const Exiv2Session session;
        Exiv2::XmpData properties;
        if (decodesXmp(properties, xmp))
            fuzzCheck(properties.findKey(Exiv2::XmpKey("Xmp.xmpNote.HasExtendedXMP")) == properties.end(),
                      "XMP carried that names an extension");
    }
    if (!reading.warning.empty())
        checkSentence(reading.warning, "a metadata warning");
}
