// What carrying the colour profile and metadata costs on the 1024 x 1024 run:
// reading them from a camera JPEG and embedding them in the 2048 x 2048 result,
// as a share of the pass that makes the result.
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>
#include <vector>

#include <exiv2/exiv2.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "bench_support.h"
#include "image_metadata.h"
#include "upsample_pass.h"

namespace {

using Bytes = std::vector<unsigned char>;

// What a camera writes: a profile of the usual size, EXIF with a maker note
// and a thumbnail, XMP and IPTC.
Bytes cameraJpeg(const cv::Mat& pixels)
{
    Bytes bytes;
    cv::imencode(".jpg", pixels, bytes, {cv::IMWRITE_JPEG_QUALITY, 95});
    auto image = Exiv2::ImageFactory::open(bytes.data(), static_cast<long>(bytes.size()));
    image->readMetadata();
    Exiv2::ExifData& exif = image->exifData();
    exif["Exif.Image.Make"] = "Bench Optics";
    exif["Exif.Image.Model"] = "B-1";
    exif["Exif.Image.Orientation"] = static_cast<uint16_t>(1);
    exif["Exif.Photo.DateTimeOriginal"] = "2024:05:17 10:42:07";
    exif["Exif.Photo.ExposureTime"] = "1/250";
    exif["Exif.Photo.FNumber"] = "28/10";
    exif["Exif.GPSInfo.GPSLatitude"] = "48/1 51/1 24/1";
    Exiv2::DataValue makerNote(Exiv2::undefined);
    const Bytes noteBytes(30000, 0x5a);
    makerNote.read(noteBytes.data(), static_cast<long>(noteBytes.size()));
    exif["Exif.Photo.MakerNote"] = makerNote;
    Bytes thumbnail;
    cv::Mat small;
    cv::resize(pixels, small, cv::Size(160, 120), 0, 0, cv::INTER_AREA);
    cv::imencode(".jpg", small, thumbnail);
    Exiv2::ExifThumb(exif).setJpegThumbnail(thumbnail.data(), static_cast<long>(thumbnail.size()));
    image->xmpData()["Xmp.dc.creator"] = "A. Photographer";
    image->xmpData()["Xmp.xmp.Rating"] = "4";
    image->iptcData()["Iptc.Application2.Caption"] = "Bench";

    std::string profile(3144, '\x11'); // the size of a common sRGB profile
    profile.replace(0, 4, std::string("\0\0\x0c\x48", 4));
    profile.replace(36, 4, "acsp");
    Exiv2::DataBuf profileBuffer(reinterpret_cast<const Exiv2::byte*>(profile.data()), static_cast<long>(profile.size()));
    image->setIccProfile(profileBuffer);
    image->writeMetadata();

    Exiv2::BasicIo& io = image->io();
    io.seek(0, Exiv2::BasicIo::beg);
    const Exiv2::DataBuf file = io.read(static_cast<long>(io.size()));
    return Bytes(file.pData_, file.pData_ + file.size_);
}

// One CPU pass of the benchmarked settings on the 1024 x 1024 image, timed once.
double passSeconds(const cv::Mat& image)
{
    static const double seconds = [&image] {
        cv::Mat output;
        const auto start = std::chrono::steady_clock::now();
        upsamplePassCPU(image, output, kZoom, kSigma, kWeight, kIterations, nullptr);
        return secondsSince(start);
    }();
    return seconds;
}

const struct {
    const char* extension;
    ImageFormat format;
} kOutputs[] = {{".jpg", ImageFormat::Jpeg}, {".png", ImageFormat::Png}, {".tif", ImageFormat::Tiff},
                {".webp", ImageFormat::Webp}};

void BM_MetadataCost(benchmark::State& state)
{
    const auto& output = kOutputs[state.range(0)];
    const cv::Mat input = photoLikeImage(1024);
    const Bytes file = cameraJpeg(input);
    cv::Mat result;
    cv::resize(input, result, cv::Size(), kZoom, kZoom, cv::INTER_CUBIC);
    Bytes encoded;
    cv::imencode(output.extension, result, encoded);

    std::vector<double> costs;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const MetadataReading reading = readMetadata(file);
        const Bytes written = embedMetadata(encoded, output.format, reading.metadata, result.size());
        benchmark::DoNotOptimize(written.data());
        costs.push_back(secondsSince(start));
    }
    const double cost = median(costs);
    const double pass = passSeconds(input);
    state.counters["metadata_ms"] = cost * 1000.0;
    state.counters["pass_s"] = pass;
    state.counters["share_of_pass_pct"] = 100.0 * cost / pass;
    state.SetLabel(std::string("camera JPEG to ") + output.extension);
}

} // namespace

BENCHMARK(BM_MetadataCost)->DenseRange(0, 3)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20);
