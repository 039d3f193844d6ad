#include "fuzz_targets.h"

#include "fuzz_support.h"
#include "image_container.h"
#include "image_header.h"

// A header's size is positive, within int, and its estimate never below the
// pixels themselves (the estimate saturates rather than wraps round).
void fuzzImageHeader(const std::uint8_t* data, std::size_t size)
{
    const FuzzBytes file = bytesOf(data, size);
    const ImageContainer container = containerOf(file);
    const auto header = readImageHeader(file);
    if (!header)
        return;
    fuzzCheck(container != ImageContainer::Unknown && container != ImageContainer::Heif,
              "a header read from a file of no known container");
    fuzzCheck(header->size.width > 0 && header->size.height > 0, "a header of no pixels");
    const std::uint64_t pixels =
        static_cast<std::uint64_t>(header->size.width) * static_cast<std::uint64_t>(header->size.height);
    fuzzCheck(decodingBytes(*header) >= pixels, "a decoding estimate below the pixel count");
}
