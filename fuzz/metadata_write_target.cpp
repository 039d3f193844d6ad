#include "fuzz_targets.h"

#include <algorithm>
#include <stdexcept>

#include <exiv2/exiv2.hpp>
#include <opencv2/imgcodecs.hpp>

#include "exif_orientations.h"
#include "exiv2_session.h"
#include "fuzz_support.h"
#include "icc_profile.h"
#include "image_metadata.h"
#include "metadata_chunks.h"
#include "xmp_packet.h"

namespace {

constexpr ImageFormat kFormats[] = {ImageFormat::Jpeg, ImageFormat::Png, ImageFormat::Tiff, ImageFormat::Webp};
const char* const kExtensions[] = {".jpg", ".png", ".tif", ".webp"};
const cv::Size kSize(8, 6);

// The input: a byte choosing the format (two bits) and whether the container
// is fuzzed too (the next bit), four 16-bit lengths (profile, EXIF, XMP,
// IPTC), those parts, and the rest as the container.
struct WriteInput {
    int format = 0;
    bool fuzzedContainer = false;
    ImageMetadata metadata;
    FuzzBytes container;
};

WriteInput split(const std::uint8_t* data, std::size_t size)
{
    WriteInput input;
    if (size < 9)
        return input;
    input.format = data[0] & 3;
    input.fuzzedContainer = (data[0] & 4) != 0;
    std::size_t at = 9;
    std::string* parts[] = {&input.metadata.iccProfile, &input.metadata.exif, &input.metadata.xmp,
                            &input.metadata.iptc};
    for (int i = 0; i < 4; ++i) {
        const std::size_t length = std::min<std::size_t>(data[1 + 2 * i] | data[2 + 2 * i] << 8, size - at);
        parts[i]->assign(reinterpret_cast<const char*>(data + at), length);
        at += length;
    }
    input.container.assign(data + at, data + size);
    return input;
}

const FuzzBytes& encodedImage(int format)
{
    static const std::vector<FuzzBytes> images = [] {
        std::vector<FuzzBytes> encoded(4);
        const cv::Mat pixels(kSize, CV_8UC3, cv::Scalar(40, 120, 200));
        for (int i = 0; i < 4; ++i)
            cv::imencode(kExtensions[i], pixels, encoded[static_cast<std::size_t>(i)]);
        return encoded;
    }();
    return images[static_cast<std::size_t>(format)];
}

// The container edits on any bytes: a reason thrown, never a crash.
void editContainer(const WriteInput& input)
{
    const std::string& profile = input.metadata.iccProfile;
    try {
        switch (input.format) {
        case 0:
            withJpegIccProfile(input.container, profile);
            break;
        case 1:
            withPngIccProfile(input.container, profile);
            break;
        case 2:
            withTiffAlphaSamples(input.container);
            break;
        default:
            withWebpMetadata(input.container, kSize, {profile, input.metadata.exif, input.metadata.xmp});
            break;
        }
    } catch (const std::runtime_error&) {
    }
}

// The colour profile the written file holds, read without the reader's checks.
std::string embeddedProfile(const FuzzBytes& written, ImageFormat format)
{
    if (format == ImageFormat::Webp)
        return webpMetadataParts(written).iccProfile;
    const Exiv2Session session;
    auto image = Exiv2::ImageFactory::open(written.data(), static_cast<long>(written.size()));
    image->readMetadata();
    if (!image->iccProfileDefined())
        return {};
    const Exiv2::DataBuf* profile = image->iccProfile();
    return std::string(reinterpret_cast<const char*>(profile->pData_), static_cast<std::size_t>(profile->size_));
}

} // namespace

// Embedding any metadata into a sound file either gives a file that decodes
// to the same size and says Orientation 1 (or nothing), with a sound profile
// of RGB pixels byte for byte where the format holds it and no other, and
// with XMP that reads back (split into extended XMP in a JPEG where it must)
// wherever Exiv2 reads what was given, or throws a reason.
void fuzzMetadataWrite(const std::uint8_t* data, std::size_t size)
{
    const WriteInput input = split(data, size);
    if (input.fuzzedContainer) {
        editContainer(input);
        return;
    }
    const ImageFormat format = kFormats[input.format];
    FuzzBytes written;
    std::string warning;
    try {
        written = embedMetadata(encodedImage(input.format), format, input.metadata, kSize, &warning);
    } catch (const std::exception& error) {
        fuzzCheck(error.what()[0] != '\0', "a failure without a reason");
        return;
    }
    fuzzCheck(cv::imdecode(written, cv::IMREAD_UNCHANGED).size() == kSize, "the written file does not decode");
    for (const long orientation : orientationEntries(written))
        fuzzCheck(orientation == 1, "the written file says Orientation " + std::to_string(orientation));
    const std::string& profile = input.metadata.iccProfile;
    const bool holdsProfile = !profile.empty() && iccProfileProblem(profile).empty() &&
                              iccProfileColourSpaceProblem(profile).empty() &&
                              (format != ImageFormat::Jpeg || profile.size() <= kMaxJpegIccProfile);
    const std::string embedded = embeddedProfile(written, format);
    fuzzCheck(holdsProfile ? embedded == profile : embedded.empty(),
              holdsProfile ? "the colour profile was not carried" : "a colour profile written that is none of RGB");

    const std::string xmpBack = readMetadata(written).metadata.xmp;
    const Exiv2Session session; // after the reading, which holds one of its own
    Exiv2::XmpData given, back;
    if (input.metadata.xmp.empty() || !decodesXmp(given, input.metadata.xmp))
        return;
    const bool describesMore = std::any_of(given.begin(), given.end(), [](const Exiv2::Xmpdatum& datum) {
        return datum.key().rfind("Xmp.xmp.Thumbnails", 0) != 0; // thumbnails are left out
    });
    if (!describesMore)
        return;
    fuzzCheck(decodesXmp(back, xmpBack) && !back.empty(), "readable XMP that does not read back");
}
