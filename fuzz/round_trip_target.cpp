#include "fuzz_targets.h"

#include <algorithm>
#include <string>

#include <opencv2/core.hpp>

#include "exif_orientations.h"
#include "fuzz_support.h"
#include "image_damage.h"
#include "image_file.h"
#include "image_format.h"
#include "pixel_types.h"

namespace {

const std::string kUnreadXmp = "The XMP metadata could not be read and is carried unchanged";

// Reading the written file gives back its pixels: the lossless formats to the
// last bit, at the depth they hold; the lossy ones at their size (their
// codec's error is their own).
void checkReadsBack(const cv::Mat& pixels, const cv::Mat& read, ImageFormat format, const std::string& name)
{
    fuzzCheck(read.size() == pixels.size(), "the written " + name + " reads back at another size");
    const ImageFormatTraits traits = traitsOf(format);
    if (format == ImageFormat::Jpeg || format == ImageFormat::Webp || (pixels.channels() == 4 && !traits.alpha))
        return; // lossy, or flattened over white by design
    const cv::Mat held = traits.sixteenBits ? pixels : toEightBits(pixels);
    fuzzCheck(read.type() == held.type() && cv::norm(read, held, cv::NORM_INF) == 0.0,
              "the written " + name + " reads back with other pixels");
}

} // namespace

// Every file that reads is written in every format, and what is written
// decodes, keeps its size, passes the damage check, and reads back upright:
// Orientation 1 (or none), the pixels as written.
void fuzzRoundTrip(const std::uint8_t* data, std::size_t size)
{
    constexpr std::uint64_t kBudget = 16ull << 20; // round trips of small images, many a second
    const ImageReading reading = readImageData(bytesOf(data, size), {.availableMemory = kBudget});
    if (reading.failure != ImageReadFailure::None)
        return;
    const Image& image = reading.image;
    for (const std::string name : {"out.png", "out.jpg", "out.tif", "out.webp", "out.bmp"}) {
        const ImageFormat format = imageFormatForExtension(name.substr(3));
        std::string error;
        const FuzzBytes written = encodeImage(name, image, {}, error);
        if (!error.empty()) {
            checkSentence(error, "a write error");
            // Only an image the format cannot hold may fail to be written.
            fuzzCheck(!imageSizeProblem(name, image.pixels.size()).empty(), "writing " + name + " failed: " + error);
            continue;
        }
        fuzzCheck(findDamage(written).empty(), "the written " + name + " is damaged");
        const ImageReading back = readImageData(written, {.availableMemory = 4 * kBudget});
        fuzzCheck(back.failure == ImageReadFailure::None, "the written " + name + " does not read: " + back.error);
        // XMP that Exiv2 cannot read is carried unchanged, and says so again wherever it is read.
        const bool carriedUnread = reading.warning.find(kUnreadXmp) != std::string::npos;
        fuzzCheck(back.warning.empty() || (carriedUnread && back.warning == kUnreadXmp),
                  "the written " + name + " has damaged metadata: " + back.warning);
        if (traitsOf(format).metadata)
            for (const long orientation : orientationEntries(written))
                fuzzCheck(orientation == 1, "the written " + name + " says Orientation " + std::to_string(orientation));
        checkReadsBack(image.pixels, back.image.pixels, format, name);
    }
}
