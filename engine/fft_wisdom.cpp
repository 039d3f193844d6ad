/*
 * Keeps FFTW's wisdom in a file whose header gives a format line, the FFTW version, the processor
 * model, the settled sizes and a checksum of the wisdom text after it. Loading accepts the file
 * only when every header line parses, the checksum matches, and version and processor equal this
 * process's; it then imports the wisdom and marks its sizes settled. planFfts measures each
 * unsettled size, keeps measured plans only when faster, marks the size settled either way and
 * rewrites the file after each size. Wisdom and settledSizes are read and changed under
 * lockFftwPlanner.
 */
#include "fft_wisdom.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <set>
#include <sstream>

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

#include "compute_devices.h"
#include "fft_plans.h"

namespace {

// A first line other than this one makes the file count as damaged.
constexpr const char* kFormatLine = "Zentavo FFT wisdom 1";
constexpr const char* kWisdomFileName = "fftw-wisdom";
// Each plan runs at least this often and this long when measured and
// estimated plans are compared; the fastest run of each counts, which a busy
// machine disturbs least.
constexpr int kComparisonRuns = 5;
constexpr double kComparisonSeconds = 0.2;

// The sizes whose planning is settled: measured and kept, or measured and
// found no faster than estimated. Guarded by the planner's lock, as the
// wisdom it describes.
std::set<FftPlanSize>& settledSizes()
{
    static std::set<FftPlanSize> sizes;
    return sizes;
}

// What identifies the machine a plan was measured on: the processor's model.
std::string processorName()
{
    const std::string model = processorModelName();
    // An empty model is written and compared as "unknown", so machines that both report none
    // accept each other's plans.
    return model.empty() ? "unknown" : model;
}

// FNV-1a, 64 bits: enough to tell a damaged file from a whole one.
std::uint64_t checksum(const std::string& text)
{
    std::uint64_t hash = 14695981039346656037ULL;
    for (const unsigned char c : text) {
        // Each byte is XORed in before the multiply; unsigned arithmetic wraps modulo 2^64.
        hash ^= c;
        hash *= 1099511628211ULL;
    }
    return hash;
}

std::string describeSize(const FftPlanSize& size)
{
    // E.g. 1080 rows, 1920 columns, 8 threads give "1080x1920x8", the form parseSizes reads back.
    return std::to_string(size.rows) + "x" + std::to_string(size.cols) + "x" + std::to_string(size.threads);
}

bool parseSizes(const std::string& text, std::set<FftPlanSize>& sizes)
{
    std::istringstream words(text);
    for (std::string word; words >> word;) {
        FftPlanSize size;
        char x1 = 0, x2 = 0;
        std::istringstream parts(word);
        // A word must be exactly three positive numbers joined by 'x' with nothing after:
        // "1080x1920x8" passes, "1080x1920", "0x4x1" and "1080x1920x8z" fail, and one bad word
        // rejects the whole file.
        if (!(parts >> size.rows >> x1 >> size.cols >> x2 >> size.threads) || x1 != 'x' || x2 != 'x' ||
            size.rows <= 0 || size.cols <= 0 || size.threads <= 0 || !parts.eof())
            return false;
        sizes.insert(size);
    }
    return true;
}

std::string exportWisdom()
{
    // FFTW allocates the text, so it is released with free; a null result becomes empty wisdom.
    char* text = fftwf_export_wisdom_to_string();
    std::string wisdom = text ? text : "";
    std::free(text);
    return wisdom;
}

// The header lines and the wisdom, parsed; false when the text is not a whole wisdom file.
struct WisdomFile {
    std::string fftwVersion;
    std::string processor;
    std::set<FftPlanSize> sizes;
    std::string wisdom;
};

bool parseWisdomFile(const std::string& text, WisdomFile& file)
{
    std::istringstream lines(text);
    std::string format, fftw, processor, sizes, check;
    // The five header lines must come in this order, each with its prefix; getline drops their
    // newlines.
    if (!std::getline(lines, format) || format != kFormatLine || !std::getline(lines, fftw) ||
        fftw.rfind("fftw ", 0) != 0 || !std::getline(lines, processor) || processor.rfind("processor ", 0) != 0 ||
        !std::getline(lines, sizes) || sizes.rfind("sizes", 0) != 0 || !std::getline(lines, check) ||
        check.rfind("check ", 0) != 0)
        return false;
    // After the fifth line the stream sits at the start of the wisdom; when the check line ends
    // the text, tellg gives -1, which the size comparison turns into an empty body.
    const std::size_t bodyStart = static_cast<std::size_t>(lines.tellg());
    file.wisdom = bodyStart <= text.size() ? text.substr(bodyStart) : std::string();
    char* end = nullptr;
    // The six characters of "check " are skipped; the rest must be one whole hexadecimal number
    // equal to the body's checksum.
    const std::uint64_t expected = std::strtoull(check.c_str() + 6, &end, 16);
    if (end == check.c_str() + 6 || *end != '\0' || checksum(file.wisdom) != expected)
        return false;
    // Skips the prefixes "fftw " and "processor "; "sizes" with nothing after it yields no sizes.
    file.fftwVersion = fftw.substr(5);
    file.processor = processor.substr(10);
    return parseSizes(sizes.substr(5), file.sizes);
}

std::string wisdomFileText(const std::set<FftPlanSize>& sizes, const std::string& wisdom)
{
    std::string sizeList;
    for (const FftPlanSize& size : sizes)
        sizeList += " " + describeSize(size);
    char check[32];
    // Sixteen zero-padded hexadecimal digits, which strtoull with base 16 reads back.
    std::snprintf(check, sizeof check, "%016llx", static_cast<unsigned long long>(checksum(wisdom)));
    // The line order must match what parseWisdomFile expects.
    return std::string(kFormatLine) + "\nfftw " + fftwf_version + "\nprocessor " + processorName() + "\nsizes" +
           sizeList + "\ncheck " + check + "\n" + wisdom;
}

// Measures plans for `size` and keeps them when they run faster than the
// estimated ones; otherwise the wisdom is put back as it was. True when kept.
bool measureAndCompare(const FftPlanSize& size)
{
    // The spectrum holds only the half width, cols / 2 + 1 values per row.
    const std::size_t pixels = static_cast<std::size_t>(size.rows) * static_cast<std::size_t>(size.cols);
    const std::size_t spectrumValues = static_cast<std::size_t>(size.rows) * static_cast<std::size_t>(size.cols / 2 + 1);
    const FftwArray<float> real = allocateFftw<float>(pixels);
    const FftwArray<float> realOut = allocateFftw<float>(pixels);
    const FftwArray<fftwf_complex> spectrum = allocateFftw<fftwf_complex>(spectrumValues);
    std::string before;
    {
        const std::unique_lock lock = lockFftwPlanner();
        before = exportWisdom();
    }
    // Estimated first: once measured, the estimate would take the measured plan from the wisdom.
    const RealFftPlans estimated = makeRealFftPlans(size, real.get(), spectrum.get(), realOut.get());
    // Measuring times candidates on these arrays, overwriting them, and adds the winning plans to
    // the wisdom.
    const RealFftPlans measured = makeRealFftPlans(size, real.get(), spectrum.get(), realOut.get(), true);
    for (std::size_t i = 0; i < pixels; ++i) // photo-like values; measuring left the arrays undefined
        real[i] = static_cast<float>((i * 7919) % 1000) / 1000.0f;
    // In turns, so that a change in the machine's load touches both alike.
    double estimatedSeconds = std::numeric_limits<double>::infinity();
    double measuredSeconds = std::numeric_limits<double>::infinity();
    const auto fastest = [](const RealFftPlans& plans) {
        return fastestTransformPair(plans, kComparisonRuns, kComparisonSeconds);
    };
    // Two alternating turns, each the fastest of its runs, so both plans get at least ten runs.
    for (int turn = 0; turn < 2; ++turn) {
        estimatedSeconds = std::min(estimatedSeconds, fastest(estimated));
        measuredSeconds = std::min(measuredSeconds, fastest(measured));
    }
    // A tie keeps the estimated plans and rolls the wisdom back.
    if (measuredSeconds < estimatedSeconds)
        return true;
    const std::unique_lock lock = lockFftwPlanner();
    // Forgetting everything and importing the text taken before measuring removes what measuring
    // added.
    fftwf_forget_wisdom();
    fftwf_import_wisdom_from_string(before.c_str());
    return false;
}

} // namespace

std::string defaultCacheFolder()
{
    return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation))
        .filePath(QStringLiteral("zentavo"))
        .toStdString();
}

std::string fftWisdomPath(const std::string& folder)
{
    return QDir(QString::fromStdString(folder)).filePath(QLatin1String(kWisdomFileName)).toStdString();
}

std::string loadFftWisdom(const std::string& path)
{
    std::ifstream stream(path, std::ios::binary);
    // A missing file is no error and gives an empty message; a file that exists yet cannot be
    // opened gets a message.
    if (!stream) {
        if (!QFileInfo::exists(QString::fromStdString(path)))
            return {};
        return "The saved FFT plans in " + path + " cannot be read; they are ignored";
    }
    std::ostringstream contents;
    contents << stream.rdbuf();
    WisdomFile file;
    if (!parseWisdomFile(contents.str(), file))
        return "The saved FFT plans in " + path + " are damaged; they are ignored";
    // Both must match exactly, since wisdom fits only the library and processor it was measured
    // with.
    if (file.fftwVersion != fftwf_version || file.processor != processorName())
        return "The saved FFT plans in " + path + " were made by another FFTW (" + file.fftwVersion +
               ") or on another processor (" + file.processor + "); they are ignored";
    const std::unique_lock lock = lockFftwPlanner();
    const std::string before = exportWisdom();
    // A failed import may have taken part of the file, so all wisdom is dropped and the earlier
    // export restored.
    if (!fftwf_import_wisdom_from_string(file.wisdom.c_str())) {
        fftwf_forget_wisdom(); // nothing of a file that failed half way
        fftwf_import_wisdom_from_string(before.c_str());
        return "The saved FFT plans in " + path + " are damaged; they are ignored";
    }
    // Sizes become settled only once their wisdom has loaded.
    settledSizes().insert(file.sizes.begin(), file.sizes.end());
    return {};
}

std::string saveFftWisdom(const std::string& path)
{
    std::string text;
    {
        // The text is built under the lock so the sizes and wisdom agree; the file is written
        // after it is released.
        const std::unique_lock lock = lockFftwPlanner();
        text = wisdomFileText(settledSizes(), exportWisdom());
    }
    const QString name = QString::fromStdString(path);
    if (!QDir().mkpath(QFileInfo(name).absolutePath()))
        return "Cannot make the folder of " + path;
    QSaveFile file(name);
    // QSaveFile writes a temporary file and replaces the target only on commit, so a failed save
    // leaves the previous file whole.
    if (!file.open(QIODevice::WriteOnly) ||
        file.write(text.data(), static_cast<qint64>(text.size())) != static_cast<qint64>(text.size()) ||
        !file.commit())
        return "Cannot save the FFT plans in " + path + ": " + file.errorString().toStdString();
    return {};
}

std::vector<FftPlanSize> unplannedFftSizes(const std::vector<FftPlanSize>& sizes)
{
    const std::unique_lock lock = lockFftwPlanner();
    std::vector<FftPlanSize> unplanned;
    for (const FftPlanSize& size : sizes)
        if (!settledSizes().count(size) && std::find(unplanned.begin(), unplanned.end(), size) == unplanned.end())
            unplanned.push_back(size);
    return unplanned;
}

FftPlanningReport planFfts(const std::vector<FftPlanSize>& sizes, const std::string& path,
                           const std::function<void(int done, int total)>& progress, const CancelFlag* cancel)
{
    FftPlanningReport report;
    const std::vector<FftPlanSize> unplanned = unplannedFftSizes(sizes);
    const int total = static_cast<int>(unplanned.size());
    // Cancellation is checked before each size, so a size already under way finishes and is saved.
    for (int done = 0; done < total; ++done) {
        if (isCancelled(cancel)) {
            report.cancelled = true;
            break;
        }
        const FftPlanSize& size = unplanned[static_cast<std::size_t>(done)];
        try {
            report.kept += measureAndCompare(size) ? 1 : 0;
        } catch (const std::bad_alloc&) {
            report.error = "Not enough memory to plan the FFTs of " + describeSize(size);
            break;
        }
        ++report.measured;
        {
            const std::unique_lock lock = lockFftwPlanner();
            // Settled whether kept or not, so a size found no faster is never measured again.
            settledSizes().insert(size);
        }
        // The file is rewritten after each size; a failed save stops planning with its message,
        // and progress is reported only after a save succeeds.
        report.error = saveFftWisdom(path);
        if (!report.error.empty())
            break;
        if (progress)
            progress(done + 1, total);
    }
    return report;
}

void forgetFftWisdom()
{
    const std::unique_lock lock = lockFftwPlanner();
    // Clearing both together keeps the settled sizes matched to the wisdom.
    fftwf_forget_wisdom();
    settledSizes().clear();
}
