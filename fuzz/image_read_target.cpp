#include "fuzz_targets.h"

#include "fuzz_support.h"
#include "image_file.h"
#include "pixel_types.h"

// Reading gives upright pixels of a type the engine takes, of the size it
// reports, or a failure with its reason; never anything half-way.
void fuzzImageRead(const std::uint8_t* data, std::size_t size)
{
    const ImageReading reading = readImageData(bytesOf(data, size), {.availableMemory = kFuzzReadBudget});
    if (reading.failure != ImageReadFailure::None) {
        fuzzCheck(reading.image.empty(), "pixels handed over with a failure");
        checkSentence(reading.error, "a read error");
        return;
    }
    fuzzCheck(reading.error.empty(), "an error without a failure");
    fuzzCheck(isSupportedPixelType(reading.image.pixels.type()), "pixels of a type the engine does not take");
    fuzzCheck(reading.image.pixels.size() == reading.size, "pixels of another size than reported");
    if (!reading.warning.empty())
        checkSentence(reading.warning, "a read warning");
}
