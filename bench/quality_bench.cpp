// zentavo-quality: how close enlargements come to the photo they were shrunk
// from, and what fitting the parameters costs beside the run.
//
//   zentavo-quality [--zooms 2,3,4] [--save DIR] PHOTO...
//     Each photo is cut to a multiple of the zoom, shrunk by area averaging and
//     enlarged back by: --auto (the parameters fitted to the shrunk photo, the
//     quickest run near the best found), --auto=best (the best found), the
//     zoom-derived defaults, OpenCV's bicubic and Lanczos. Prints the PSNR and
//     SSIM of the luminance (Y of YCrCb, 0 to 255) against the photo, a
//     4-pixel border left out, per photo and as means; what each fit chose,
//     the gain over the defaults it predicted and the run time it estimated
//     against theirs; and the CPU seconds of each fit and run, with the
//     quick fit's total against the quality-first one's. --save writes every
//     enlargement, for looking at.
//   zentavo-quality --timing [--zooms 2,4] [--megapixels 1,12] [--repeats N] [--fit-only]
//     Times the fit against the run it prepares and the run with the zoom's
//     defaults, on photo-like pictures of the sizes given, interleaved so that
//     the ratios hold on a busy machine; --fit-only times the fit alone.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <functional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "bench_support.h"
#include "fit_samples.h"
#include "parameter_fit.h"
#include "upsampling_job.h"

namespace fs = std::filesystem;

namespace {

// Pixels left out on each side of every scored image: a 100 x 80 image is scored on its 92 x 72
// middle, starting at (4, 4).
constexpr int kBorder = 4;

// Settings from the command line; megapixels and repeats keep these defaults unless given, while
// zooms is filled in by parseOptions once every argument is read, since its default depends on
// --timing.
struct Options {
    std::vector<float> zooms;
    std::vector<double> megapixels{1.0, 12.0};
    std::vector<std::string> photos;
    std::string saveDir;
    int repeats = 3;
    bool timing = false;
    bool fitOnly = false;
};

// Splits comma-separated text and reads each item with std::stod before casting, so "2,3,4" gives
// 2, 3 and 4; std::stod skips leading spaces and stops at trailing text, and throws on an item
// with no number at all.
template <typename T>
std::vector<T> parseList(const std::string& text)
{
    std::vector<T> values;
    std::stringstream stream(text);
    for (std::string item; std::getline(stream, item, ',');)
        values.push_back(static_cast<T>(std::stod(item)));
    return values;
}

// Walks the arguments once. An option needing a value takes the next argument only when one
// follows, so a trailing "--zooms" falls through to the last branch and fails, as does any unknown
// argument starting with '-'. Every other argument is a photo path.
bool parseOptions(int argc, char** argv, Options& options)
{
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        const bool hasValue = i + 1 < argc;
        if (argument == "--timing")
            options.timing = true;
        else if (argument == "--fit-only")
            options.fitOnly = true;
        else if (argument == "--zooms" && hasValue)
            options.zooms = parseList<float>(argv[++i]);
        else if (argument == "--megapixels" && hasValue)
            options.megapixels = parseList<double>(argv[++i]);
        else if (argument == "--repeats" && hasValue)
            options.repeats = std::stoi(argv[++i]);
        else if (argument == "--save" && hasValue)
            options.saveDir = argv[++i];
        else if (!argument.empty() && argument[0] != '-')
            options.photos.push_back(argument);
        else
            return false;
    }
    // Zoom defaults differ by mode: 2 and 4 for --timing, 2, 3 and 4 for quality runs.
    if (options.zooms.empty())
        options.zooms = options.timing ? std::vector<float>{2.0f, 4.0f} : std::vector<float>{2.0f, 3.0f, 4.0f};
    // Succeeds only when there is something to do: timing needs no photos, quality mode needs at
    // least one, which also keeps the means in measureQuality from dividing by zero.
    return options.timing || !options.photos.empty();
}

cv::Rect interior(cv::Size size)
{
    // Needs each side above 8 pixels for a non-empty rectangle.
    return {kBorder, kBorder, size.width - 2 * kBorder, size.height - 2 * kBorder};
}

double psnr(const cv::Mat& reference, const cv::Mat& test)
{
    // Both images are cut to their own interior, so they must be the same size; the difference's
    // dot product with itself is then the sum of squared errors there.
    const cv::Mat difference = test(interior(test.size())) - reference(interior(reference.size()));
    const double meanSquare = difference.dot(difference) / static_cast<double>(interior(test.size()).area());
    // With a peak of 255, a mean square error of 6.5 gives 10 log10(65025 / 6.5) = 40.0 dB;
    // identical interiors give a mean square of 0 and an infinite result.
    return 10.0 * std::log10(255.0 * 255.0 / meanSquare);
}

// SSIM of Wang et al. (2004): an 11 x 11 Gaussian window of deviation 1.5,
// K1 = 0.01, K2 = 0.03, L = 255, averaged over the interior.
double ssim(const cv::Mat& x, const cv::Mat& y)
{
    // (K1 L)^2 = 6.5025 and (K2 L)^2 = 58.5225 keep the ratio defined where local means or
    // variances are near zero.
    const double c1 = std::pow(0.01 * 255.0, 2), c2 = std::pow(0.03 * 255.0, 2);
    const auto blur = [](const cv::Mat& plane) {
        cv::Mat blurred;
        cv::GaussianBlur(plane, blurred, cv::Size(11, 11), 1.5);
        return blurred;
    };
    // 64-bit floats, so squares and products of values up to 255 keep full precision through the
    // blurs.
    cv::Mat X, Y;
    x.convertTo(X, CV_64F);
    y.convertTo(Y, CV_64F);
    const cv::Mat muX = blur(X), muY = blur(Y);
    // Local variance and covariance come from E[XY] - E[X]E[Y], with the Gaussian-weighted window
    // standing in for the expectation.
    const cv::Mat varX = blur(X.mul(X)) - muX.mul(muX);
    const cv::Mat varY = blur(Y.mul(Y)) - muY.mul(muY);
    const cv::Mat covariance = blur(X.mul(Y)) - muX.mul(muY);
    const cv::Mat numerator = (2 * muX.mul(muY) + c1).mul(2 * covariance + c2);
    const cv::Mat denominator = (muX.mul(muX) + muY.mul(muY) + c1).mul(varX + varY + c2);
    cv::Mat map;
    cv::divide(numerator, denominator, map);
    // Averaged over the same interior as psnr.
    return cv::mean(map(interior(map.size())))[0];
}

RunParameters cpuParameters(float zoom, float sigma, float weight, int iterations)
{
    RunParameters parameters;
    parameters.processor = kProcessorCpu;
    parameters.zoomFactor = zoom;
    parameters.sigma = sigma;
    parameters.wtDeconv = weight;
    parameters.nIteration = iterations;
    return parameters;
}

RunParameters defaultParameters(float zoom)
{
    // The zoom's default sigma and weight, with the iteration count that a default-constructed
    // RunParameters holds.
    return cpuParameters(zoom, defaultSigmaForZoom(zoom), defaultWeightForZoom(zoom), RunParameters{}.nIteration);
}

RunParameters fittedParameters(float zoom, const FitOutcome& fit)
{
    // The values the fit chose, on the CPU, so every method is scored and timed on the same
    // processor.
    return cpuParameters(zoom, fit.chosen.sigma(), fit.chosen.weight(), fit.chosen.iterations);
}

cv::Mat enlarged(const cv::Mat& image, const RunParameters& parameters)
{
    // A failed run becomes an exception with its message, which main prints before exiting with
    // status 1.
    const JobOutcome outcome = upsampleImage(image, parameters, nullptr);
    if (!outcome.error.empty())
        throw std::runtime_error(outcome.error);
    return outcome.result;
}

double secondsOf(const std::function<void()>& work)
{
    // Wall-clock seconds, used by the timing mode; the quality mode counts CPU seconds instead.
    const auto start = std::chrono::steady_clock::now();
    work();
    return secondsSince(start);
}

// The CPU seconds of all threads that `work` took.
double cpuSecondsOf(const std::function<void()>& work)
{
    // processCpuSeconds counts every thread, so work spread over several cores adds up rather than
    // overlapping.
    const double start = processCpuSeconds();
    work();
    return processCpuSeconds() - start;
}

// Column order of the scores; each name is also a key filled in results before scoring and part of
// a saved file's name.
const char* const kMethods[] = {"auto", "auto=best", "defaults", "bicubic", "lanczos"};

// "0.4/0.002/12 +1.21 1.30x": the values, the predicted gain and the estimated time against the defaults'.
std::string describeFit(const LatticePoint& point, double gainDb, double timeRatio)
{
    // Long enough for the three values and two ratios; snprintf cuts anything longer rather than
    // writing past it.
    char text[96];
    std::snprintf(text, sizeof text, "%.1f/%.3f/%d %+.2f %.2fx", static_cast<double>(point.sigma()),
                  static_cast<double>(point.weight()), point.iterations, gainDb, timeRatio);
    return text;
}

struct Scores {
    double psnr = 0.0;
    double ssim = 0.0;
};

int measureQuality(const Options& options)
{
    for (const float zoom : options.zooms) {
        // The zoom's whole part, used for cropping, shrinking and file names.
        const int z = static_cast<int>(zoom);
        std::map<std::string, Scores> sums;
        double quickCpu = 0.0, bestCpu = 0.0, measuredLoss = 0.0, predictedLoss = 0.0;
        std::printf("\nZoom %g: PSNR-Y dB / SSIM-Y; fits as sigma/weight/iterations, predicted gain, estimated "
                    "time against the defaults'\n",
                    static_cast<double>(zoom));
        std::printf("%-22s %-24s %-24s %-16s %-16s %-16s %-16s %-16s %s\n", "photo", "auto chose", "auto=best chose",
                    "auto", "auto=best", "defaults", "bicubic", "lanczos", "CPU s: fit+run auto, auto=best");
        for (const std::string& path : options.photos) {
            const cv::Mat photo = cv::imread(path, cv::IMREAD_COLOR);
            if (photo.empty()) {
                std::fprintf(stderr, "zentavo-quality: cannot read %s\n", path.c_str());
                return 1;
            }
            // Cropping to multiples of z makes the shrink exact: a 1001 x 751 photo at zoom 3
            // becomes 999 x 750, shrinks to 333 x 250 and is enlarged back to 999 x 750, the
            // reference's size.
            const cv::Mat original = photo(cv::Rect(0, 0, photo.cols / z * z, photo.rows / z * z)).clone();
            cv::Mat small;
            cv::resize(original, small, original.size() / z, 0, 0, cv::INTER_AREA);

            FitOutcome quick, best;
            std::map<std::string, cv::Mat> results;
            // Each fit is timed together with the run it prepares, so the totals compare the whole
            // cost of --auto against --auto=best.
            const double quickSeconds = cpuSecondsOf([&] {
                quick = fitParameters(small, zoom);
                results["auto"] = enlarged(small, fittedParameters(zoom, quick));
            });
            const double bestSeconds = cpuSecondsOf([&] {
                best = fitParameters(small, zoom, nullptr, nullptr, {}, FitGoal::BestQuality);
                results["auto=best"] = enlarged(small, fittedParameters(zoom, best));
            });
            quickCpu += quickSeconds;
            bestCpu += bestSeconds;
            // gainDb is each fit's predicted gain over the defaults, so their difference is the
            // predicted price of choosing the quicker run.
            predictedLoss += best.gainDb - quick.gainDb;
            results["defaults"] = enlarged(small, defaultParameters(zoom));
            // operator[] creates the empty entry that cv::resize then fills.
            cv::resize(small, results["bicubic"], original.size(), 0, 0, cv::INTER_CUBIC);
            cv::resize(small, results["lanczos"], original.size(), 0, 0, cv::INTER_LANCZOS4);

            // Only luminance is scored, for the reference and for each method alike.
            const cv::Mat reference = luminanceOf(original);
            std::printf("%-22s %-24s %-24s", fs::path(path).filename().c_str(),
                        describeFit(quick.chosen, quick.gainDb, quick.timeRatio).c_str(),
                        describeFit(best.chosen, best.gainDb, best.timeRatio).c_str());
            std::map<std::string, double> photoPsnr;
            for (const char* method : kMethods) {
                const cv::Mat luminance = luminanceOf(results[method]);
                const Scores scores{psnr(reference, luminance), ssim(reference, luminance)};
                photoPsnr[method] = scores.psnr;
                sums[method].psnr += scores.psnr;
                sums[method].ssim += scores.ssim;
                std::printf(" %6.2f / %.4f ", scores.psnr, scores.ssim);
                // Written as STEM-xZ-METHOD.png, such as beach-x3-lanczos.png; no folder is
                // created here.
                if (!options.saveDir.empty())
                    cv::imwrite((fs::path(options.saveDir) / (fs::path(path).stem().string() + "-x" +
                                                              std::to_string(z) + "-" + method + ".png"))
                                    .string(),
                                results[method]);
            }
            // The measured counterpart of predictedLoss, from the PSNR each fitted run actually
            // reached.
            measuredLoss += photoPsnr["auto=best"] - photoPsnr["auto"];
            std::printf(" %.1f, %.1f\n", quickSeconds, bestSeconds);
            std::fflush(stdout);
        }
        // At least one photo, as parseOptions requires outside timing mode.
        const double count = static_cast<double>(options.photos.size());
        std::printf("%-22s %-24s %-24s", "MEAN", "", "");
        for (const char* method : kMethods)
            std::printf(" %6.2f / %.4f ", sums[method].psnr / count, sums[method].ssim / count);
        // The last figure falls below 1 when the quick fits and runs took fewer CPU seconds in
        // total than the quality-first ones.
        std::printf("\nauto against auto=best: %.3f dB lost measured (%.3f predicted), %.2f times the CPU seconds\n",
                    measuredLoss / count, predictedLoss / count, quickCpu / bestCpu);
    }
    return 0;
}

// A photo-like picture of about `megapixels`, 4:3.
cv::Mat photoOfMegapixels(double megapixels)
{
    // 4:3 at about the given size: 12 megapixels gives 4000 x 3000, and 1 gives round(1154.7) =
    // 1155 wide and 1155 x 3 / 4 = 866 high.
    const int width = static_cast<int>(std::lround(std::sqrt(megapixels * 1e6 * 4.0 / 3.0)));
    const int height = width * 3 / 4;
    // Cut from the middle rows of the square picture: rows 500 to 3499 for 12 megapixels.
    return photoLikeImage(width)(cv::Rect(0, (width - height) / 2, width, height)).clone();
}

int measureTiming(const Options& options)
{
    std::printf("%-6s %-5s %-14s %9s %9s %9s %12s %14s\n", "MP", "zoom", "auto chose", "fit s", "run s",
                "default s", "fit / run", "fit / default");
    for (const double megapixels : options.megapixels) {
        const cv::Mat image = photoOfMegapixels(megapixels);
        for (const float zoom : options.zooms) {
            std::vector<double> fits, runs, defaults, fitOverRun, fitOverDefault;
            FitOutcome fit;
            // Fit, fitted run and default run alternate in every repeat, so a slower machine slows
            // all three alike; each run uses the fit just made.
            for (int repeat = 0; repeat < options.repeats; ++repeat) {
                fits.push_back(secondsOf([&] { fit = fitParameters(image, zoom); }));
                if (options.fitOnly)
                    continue;
                runs.push_back(secondsOf([&] { enlarged(image, fittedParameters(zoom, fit)); }));
                defaults.push_back(secondsOf([&] { enlarged(image, defaultParameters(zoom)); }));
                fitOverRun.push_back(fits.back() / runs.back());
                fitOverDefault.push_back(fits.back() / defaults.back());
            }
            // Reports the last repeat's fit.
            char chose[64];
            std::snprintf(chose, sizeof chose, "%.1f/%.3f/%d", static_cast<double>(fit.chosen.sigma()),
                          static_cast<double>(fit.chosen.weight()), fit.chosen.iterations);
            std::printf("%-6.1f %-5g %-14s %9.2f", static_cast<double>(image.total()) / 1e6, static_cast<double>(zoom),
                        chose, median(fits));
            // With --fit-only the run lists stay empty, so only the fit's median is printed.
            if (!options.fitOnly)
                std::printf(" %9.2f %9.2f %11.1f%% %13.1f%%", median(runs), median(defaults),
                            100.0 * median(fitOverRun), 100.0 * median(fitOverDefault));
            std::printf("\n");
            std::fflush(stdout);
        }
    }
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    Options options;
    // Bad usage exits with status 2; a failed run or unreadable photo exits with 1.
    if (!parseOptions(argc, argv, options)) {
        std::fputs("Usage: zentavo-quality [--zooms 2,3,4] [--save DIR] PHOTO...\n"
                   "   or: zentavo-quality --timing [--zooms 2,4] [--megapixels 1,12] [--repeats N] [--fit-only]\n"
                   "Photos: bench/fetch-photos.sh fetches the ones the README's table measures.\n",
                   stderr);
        return 2;
    }
    try {
        return options.timing ? measureTiming(options) : measureQuality(options);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "zentavo-quality: %s\n", error.what());
        return 1;
    }
}
