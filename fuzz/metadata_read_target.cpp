#include "fuzz_targets.h"

#include "fuzz_support.h"
#include "icc_profile.h"
#include "image_metadata.h"

// Metadata reading never throws; what it carries is sound (the orientation one
// of the eight, the colour profile a valid ICC profile); a warning is one line.
void fuzzMetadataRead(const std::uint8_t* data, std::size_t size)
{
    const MetadataReading reading = readMetadata(bytesOf(data, size));
    fuzzCheck(reading.orientation >= 1 && reading.orientation <= 8, "an orientation outside 1 to 8");
    fuzzCheck(iccProfileProblem(reading.metadata.iccProfile).empty(), "a damaged colour profile carried");
    if (!reading.warning.empty())
        checkSentence(reading.warning, "a metadata warning");
}
