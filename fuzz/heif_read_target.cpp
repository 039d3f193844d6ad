#include "fuzz_targets.h"

#include "fuzz_support.h"
#include "heif_file.h"
#include "image_metadata.h"

// A HEIF file is opened, sized, checked and (within the budget) decoded to
// exactly the size it gives, or refused with a reason; its metadata parts are
// read as reading does.
void fuzzHeifRead(const std::uint8_t* data, std::size_t size)
{
    const FuzzBytes file = bytesOf(data, size);
    if (!isHeifFile(file))
        return;
    try {
        const HeifFile heif(file, 16384);
        const ImageHeader header = heif.header();
        const MetadataReading metadata = readMetadataParts(heif.metadata());
        if (!metadata.warning.empty())
            checkSentence(metadata.warning, "a metadata warning");
        if (header.size.width <= 0 || header.size.height <= 0 || decodingBytes(header) > kFuzzReadBudget ||
            !heif.compositionProblem().empty())
            return;
        const cv::Mat pixels = heif.decodeUpright();
        fuzzCheck(pixels.size() == header.size, "decoded to another size than the header's");
    } catch (const HeifError& error) {
        checkSentence(error.what(), "a HEIF error");
    }
}
