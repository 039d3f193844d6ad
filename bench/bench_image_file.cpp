// What carrying the colour profile and metadata costs on the 1024 x 1024 run:
// reading them from a camera JPEG and embedding them in the 2048 x 2048 result,
// as a share of the pass that makes the result.
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include <exiv2/exiv2.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <unistd.h>

#include "bench_support.h"
#include "image_file.h"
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
    profile.replace(12, 8, "mntrRGB ");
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
                {".webp", ImageFormat::Webp}, {".bmp", ImageFormat::Bmp}, {".ppm", ImageFormat::Other}, {".jp2", ImageFormat::Other}};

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

// The memory writing a result takes beyond the result itself, per byte of
// the result: its conversion where the format needs one, the encoder's output
// and the copies embedding the camera's metadata makes. A photo-like 12 MP
// result with a camera's noise, and pure noise, which no format compresses.
void BM_WriteMemory(benchmark::State& state)
{
    const auto& output = kOutputs[state.range(0)];
    const bool noise = state.range(1) != 0;
    cv::Mat result = photoLikeImage(cv::Size(4000, 3000));
    cv::Mat grain(result.size(), CV_16SC3);
    cv::randn(grain, 0.0, 6.0);
    cv::add(result, grain, result, cv::noArray(), CV_8U);
    if (noise)
        cv::randu(result, 0, 256);
    const MetadataReading reading = readMetadata(cameraJpeg(photoLikeImage(1024)));
    const std::string path = (std::filesystem::temp_directory_path() /
                              ("zentavo-bench-write-" + std::to_string(::getpid()) + output.extension))
                                 .string();
    double peak = 0.0, fileBytes = 0.0;
    for (auto _ : state) {
        const PeakMemoryTracker tracker;
        const std::string error = writeImageFile(path, {result, reading.metadata});
        peak = static_cast<double>(tracker.peakAboveStart());
        if (!error.empty()) {
            state.SkipWithError(error.c_str());
            break;
        }
        fileBytes = static_cast<double>(std::filesystem::file_size(path));
        std::filesystem::remove(path);
    }
    const double resultBytes = static_cast<double>(result.total() * result.elemSize());
    state.counters["peak_per_result_byte"] = peak / resultBytes;
    state.counters["file_per_result_byte"] = fileBytes / resultBytes;
    state.SetLabel(std::string(noise ? "noise" : "photo") + " to " + output.extension);
}

} // namespace

BENCHMARK(BM_WriteMemory)->ArgsProduct({{0, 1, 2, 3, 4, 5, 6}, {0, 1}})->Unit(benchmark::kSecond)->Iterations(1);
BENCHMARK(BM_MetadataCost)->DenseRange(0, 3)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20);
