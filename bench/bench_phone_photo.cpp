// What reading a 12-megapixel phone photo costs against enlarging it: the
// HEIC read (libheif's HEVC decoding, colour conversion, profile and tags)
// beside the same picture's JPEG and PNG reads, each with its damage check,
// and one CPU enlargement of it at the benchmarked settings.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#include <libheif/heif.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "bench_support.h"
#include "image_damage.h"
#include "image_file.h"
#include "upsampling_job.h"

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<unsigned char>;

// 4000 x 3000 with sensor-like noise, so that the codecs have texture to code.
const cv::Mat& twelveMegapixels()
{
    // Built once per process and shared by every format. Rows 500 to 3500 of a 4000-pixel square
    // give 4000 x 3000.
    static const cv::Mat image = [] {
        cv::Mat photo = photoLikeImage(4000)(cv::Rect(0, 500, 4000, 3000)).clone();
        // The noise is added in signed 16-bit, so the sum can go below 0 or above 255 and is
        // clamped when converted back. For example, 253 + 5 = 258 saturates to 255 instead of
        // wrapping to 2.
        cv::Mat noise(photo.size(), CV_16SC3);
        cv::randn(noise, 0, 4);
        cv::Mat noisy;
        photo.convertTo(noisy, CV_16SC3);
        noisy += noise;
        noisy.convertTo(photo, CV_8UC3);
        return photo;
    }();
    return image;
}

// libheif calls this from heif_context_write with the encoded file; target is the Bytes given
// there. assign replaces the vector's contents with each call's data.
heif_error writeBytes(heif_context*, const void* data, size_t size, void* target)
{
    auto* bytes = static_cast<Bytes*>(target);
    bytes->assign(static_cast<const unsigned char*>(data), static_cast<const unsigned char*>(data) + size);
    return {heif_error_Ok, heif_suberror_Unspecified, "Success"};
}

// HEVC at the quality phones use.
Bytes encodedHeic(const cv::Mat& bgr)
{
    cv::Mat rgb;
    // libheif's interleaved RGB chroma takes R, G, B order, while OpenCV holds B, G, R.
    cv::cvtColor(bgr, rgb, cv::COLOR_BGR2RGB);
    heif_image* image = nullptr;
    heif_image_create(rgb.cols, rgb.rows, heif_colorspace_RGB, heif_chroma_interleaved_RGB, &image);
    heif_image_add_plane(image, heif_channel_interleaved, rgb.cols, rgb.rows, 8);
    int stride = 0;
    uint8_t* plane = heif_image_get_plane(image, heif_channel_interleaved, &stride);
    // Copied row by row because the heif plane's stride may exceed cols * 3, so rows cannot be
    // copied as one block.
    for (int y = 0; y < rgb.rows; ++y)
        std::copy(rgb.ptr(y), rgb.ptr(y) + rgb.cols * 3, plane + y * stride);
    heif_context* context = heif_context_alloc();
    heif_encoder* encoder = nullptr;
    heif_context_get_encoder_for_format(context, heif_compression_HEVC, &encoder);
    heif_encoder_set_lossy_quality(encoder, 60);
    heif_encoder_set_parameter_string(encoder, "preset", "fast");
    heif_context_encode_image(context, image, encoder, nullptr, nullptr);
    Bytes bytes;
    // Writer API version 1, with writeBytes as its callback.
    heif_writer writer{1, writeBytes};
    heif_context_write(context, &writer, &bytes);
    heif_encoder_release(encoder);
    heif_context_free(context);
    heif_image_release(image);
    return bytes;
}

// The photo as a file of each format, made once per process and removed at exit.
class PhotoFiles {
public:
    // The error_code overload keeps a failed removal from throwing out of a destructor.
    ~PhotoFiles()
    {
        std::error_code ignored;
        fs::remove_all(folder_, ignored);
    }
    // Each format's file is made on the first request and reused after that. Non-HEIC formats are
    // chosen by OpenCV from the extension, and the JPEG quality flag bears only on .jpg.
    std::string path(const std::string& extension)
    {
        const fs::path file = folder_ / ("photo" + extension);
        if (!fs::exists(file)) {
            fs::create_directories(folder_);
            Bytes bytes;
            if (extension == ".heic")
                bytes = encodedHeic(twelveMegapixels());
            else
                cv::imencode(extension, twelveMegapixels(), bytes, {cv::IMWRITE_JPEG_QUALITY, 92});
            // The temporary stream closes at the end of this statement, so the file is complete
            // before its path is returned.
            std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                        static_cast<std::streamsize>(bytes.size()));
        }
        return file.string();
    }

private:
    // The process id keeps benchmark processes running at the same time from sharing or removing
    // each other's files.
    const fs::path folder_ = fs::temp_directory_path() / ("zentavo-bench-photos-" + std::to_string(::getpid()));
};

// One CPU enlargement of the photo, timed once.
double enlargementSeconds()
{
    // Done once and shared by all three format cases. It is called after the timed loop, so it
    // never falls within a read's timing.
    static const double seconds = [] {
        RunParameters parameters;
        parameters.processor = kProcessorCpu;
        parameters.zoomFactor = kZoom;
        parameters.nIteration = kIterations;
        parameters.sigma = kSigma;
        parameters.wtDeconv = kWeight;
        const JobOutcome outcome = upsampleImage(twelveMegapixels(), parameters, nullptr);
        return static_cast<double>(outcome.runningTime);
    }();
    return seconds;
}

// Indexed by state.range(0), and DenseRange(0, 2) gives exactly these three indices.
const char* const kExtensions[] = {".heic", ".jpg", ".png"};

void BM_ReadTwelveMegapixels(benchmark::State& state)
{
    // Static, so the files outlive each case and are removed when the process exits.
    static PhotoFiles files;
    const std::string path = files.path(kExtensions[state.range(0)]);
    std::ifstream in(path, std::ios::binary);
    // The file is loaded into memory once, so the damage check times only findDamage on bytes, not
    // disk reads.
    const Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<double> reads, checks;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        const ImageReading reading = readImageFile(path);
        reads.push_back(secondsSince(start));
        // The failed read's time is already recorded, but no counters are set when the case is
        // skipped.
        if (!reading.error.empty()) {
            state.SkipWithError(reading.error.c_str());
            return;
        }
        start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(findDamage(bytes));
        checks.push_back(secondsSince(start));
    }
    const double read = median(reads);
    const double enlargement = enlargementSeconds();
    state.counters["read_ms"] = read * 1000.0;
    state.counters["damage_check_ms"] = median(checks) * 1000.0;
    state.counters["file_MB"] = static_cast<double>(bytes.size()) / 1e6;
    state.counters["enlargement_s"] = enlargement;
    // For example, a 0.2 s read beside a 20 s enlargement gives 1%.
    state.counters["read_share_pct"] = 100.0 * read / enlargement;
    state.SetLabel(std::string("4000 x 3000 ") + kExtensions[state.range(0)]);
}

} // namespace

// Three cases, HEIC, JPEG and PNG, with five iterations each, whose medians are reported.
BENCHMARK(BM_ReadTwelveMegapixels)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
