/*
 * Tests saving, loading and rejecting FFTW wisdom, which holds the measured plans for given
 * transform sizes. Each test clears the wisdom kept in the process and works in a temporary folder
 * of its own, so that planned sizes never leak between tests. The tests plan with `planFfts` or
 * `FftPlanningThread`, and then check, through `unplannedFftSizes`, which sizes the process knows.
 * `loadFftWisdom` returns a warning string, which is empty when the load succeeds or the file is
 * missing. The parameterised suite damages a saved file in several ways and expects the load to
 * refuse it and name both the cause and the path.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include <opencv2/imgproc.hpp>

#include "fast_deconv_cpu.h"
#include "fft_planning_thread.h"
#include "fft_wisdom.h"
#include "literal_deconvolution.h"
#include "test_images.h"

namespace fs = std::filesystem;

namespace {

// Small sizes: measuring them takes a fraction of a second.
const std::vector<FftPlanSize> kSizes{{48, 40, 1}, {64, 64, 1}};

// Each test starts from no wisdom, in a folder of its own, and leaves none behind.
class FftWisdom : public testing::Test {
protected:
    void SetUp() override
    {
        // Without this, plans left by an earlier test would make sizes look planned already.
        forgetFftWisdom();
        // The random seed and the test name keep repeated or concurrent runs from sharing a
        // folder. Only the path is made here; planning must create the folder itself.
        folder = fs::temp_directory_path() /
                 ("zentavo-wisdom-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(folder);
        path = fftWisdomPath((folder / "cache").string());
    }
    void TearDown() override
    {
        forgetFftWisdom();
        fs::remove_all(folder);
    }

    std::string readFile() const
    {
        // Binary mode keeps the bytes exactly, so a damage case changes only what it means to
        // change.
        std::ifstream stream(path, std::ios::binary);
        std::ostringstream text;
        text << stream.rdbuf();
        return text.str();
    }
    void writeFile(const std::string& text) const
    {
        std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
    }

    fs::path folder;
    std::string path;
};

// Replaces only the first match, and returns the text unchanged if there is none. A damage case
// whose marker is absent would then leave the file valid, and the warning check would fail.
std::string replaced(std::string text, const std::string& what, const std::string& with)
{
    const std::size_t at = text.find(what);
    if (at != std::string::npos)
        text.replace(at, what.size(), with);
    return text;
}

} // namespace

// Planning measures each size once, saves them (making the folder), and a
// later process that loads the file has them all without measuring again.
TEST_F(FftWisdom, PlannedSizesAreSavedAndLoadedAgain)
{
    int calls = 0;
    // The callback must be called once per size, in order: done runs 1, 2, and total stays 2.
    const FftPlanningReport report = planFfts(kSizes, path, [&](int done, int total) {
        ++calls;
        EXPECT_EQ(total, 2);
        EXPECT_EQ(done, calls);
    });
    EXPECT_TRUE(report.error.empty()) << report.error;
    EXPECT_EQ(report.measured, 2);
    EXPECT_TRUE(unplannedFftSizes(kSizes).empty());
    // Sizes planned already in this process must not be measured a second time.
    EXPECT_EQ(planFfts(kSizes, path).measured, 0);

    // Forgetting the wisdom stands in for a new process: only the file can bring the plans back.
    forgetFftWisdom();
    EXPECT_EQ(unplannedFftSizes(kSizes).size(), 2u);
    EXPECT_EQ(loadFftWisdom(path), "");
    EXPECT_TRUE(unplannedFftSizes(kSizes).empty());
    EXPECT_EQ(loadFftWisdom((folder / "none").string()), "") << "no file is no problem";
}

TEST_F(FftWisdom, PlanningInTheBackgroundSavesWhatItMade)
{
    FftPlanningThread planning(path, kSizes);
    planning.start();
    planning.wait();
    ASSERT_TRUE(planning.isDone());
    EXPECT_EQ(planning.report().measured, 2);
    EXPECT_TRUE(fs::exists(path));
    EXPECT_TRUE(unplannedFftSizes(kSizes).empty());
}

TEST_F(FftWisdom, RaisedCancelStopsBeforeTheNextSize)
{
    const CancelFlag cancel{true};
    // A cancel that is already raised stops the run before the first size, so nothing is measured
    // and no file is written.
    const FftPlanningReport report = planFfts(kSizes, path, {}, &cancel);
    EXPECT_TRUE(report.cancelled);
    EXPECT_EQ(report.measured, 0);
    EXPECT_FALSE(fs::exists(path));
}

// Measured plans compute the same deconvolution as estimated ones.
TEST_F(FftWisdom, MeasuredPlansAgreeWithTheLiteralDeconvolution)
{
    cv::Mat observed;
    cv::resize(sampleLuminance(48, 64), observed, cv::Size(128, 96), 0, 0, cv::INTER_NEAREST);
    cv::GaussianBlur(observed, observed, cv::Size(21, 21), 1.3);
    const PsfKernel kernel = gaussianKernel2D(1.3f);
    // Plans the 96-row, 128-column size that the buffers below are made for.
    ASSERT_EQ(planFfts({{96, 128, 1}}, path).error, "");

    cv::Mat fast(observed.size(), CV_32F), literal(observed.size(), CV_32F);
    DeconvBuffersPtr buffers = initDeconvBuffers(96, 128, kernel, 1);
    fastDeconvCPU(*buffers, observed.ptr<float>(), fast.ptr<float>(), 96, 128, 0.0001f);
    literalDeconvolution(kernel, observed.ptr<float>(), literal.ptr<float>(), 96, 128, 0.0001f);
    EXPECT_LT(cv::norm(fast, literal, cv::NORM_INF), 2e-5);
}

// `name` becomes the test's name; `damage` maps the saved file's text to its damaged form; `says`
// must appear in the warning.
struct DamageCase {
    const char* name;
    std::function<std::string(const std::string&)> damage;
    const char* says; // in the warning
};

// Reuses the fixture, so each damage case also starts with no wisdom and a fresh folder.
class DamagedWisdom : public FftWisdom, public testing::WithParamInterface<DamageCase> {};

// A file that is damaged, or was made by another FFTW or on another
// processor, is not trusted: it loads nothing and says why.
TEST_P(DamagedWisdom, IsIgnoredWithAWarning)
{
    // A single size, so a refused load leaves exactly one size unplanned.
    const std::vector<FftPlanSize> size{kSizes.front()};
    ASSERT_EQ(planFfts(size, path).error, "");
    writeFile(GetParam().damage(readFile()));
    // The wisdom planned just above would otherwise hide whether the load added anything.
    forgetFftWisdom();
    const std::string warning = loadFftWisdom(path);
    EXPECT_NE(warning.find(GetParam().says), std::string::npos) << warning;
    EXPECT_NE(warning.find(path), std::string::npos) << warning;
    EXPECT_EQ(unplannedFftSizes(size).size(), 1u);
}

const DamageCase kDamages[] = {

        DamageCase{"truncated", [](const std::string& text) { return text.substr(0, text.size() - 20); }, "damaged"},
        DamageCase{"body_changed",
                   [](const std::string& text) {
                       std::string changed = text;
                       // Flips the lowest bit of one byte near the end, which keeps the length but
                       // changes the content.
                       changed[changed.size() - 10] ^= 1;
                       return changed;
                   },
                   "damaged"},
        DamageCase{"sizes_changed", [](const std::string& text) { return replaced(text, "48x40x1", "48x40xq"); },
                   "damaged"},
        DamageCase{"not_wisdom", [](const std::string&) { return std::string("\x89PNG\r\n\x1a\n"); }, "damaged"},
        DamageCase{"empty", [](const std::string&) { return std::string(); }, "damaged"},
        DamageCase{"other_processor",
                   [](const std::string& text) {
                       // 11 is the length of "\nprocessor ". The text from there to the end of
                       // that line is swapped for another processor's name.
                       const std::size_t start = text.find("\nprocessor ") + 11;
                       return text.substr(0, start) + "Some Other CPU" + text.substr(text.find('\n', start));
                   },
                   "another processor (Some Other CPU)"},
        DamageCase{"other_fftw", [](const std::string& text) { return replaced(text, "\nfftw fftw-3", "\nfftw fftw-2"); },
                   "another FFTW (fftw-2"},
};

// Names each instance by its case, such as Files/DamagedWisdom.IsIgnoredWithAWarning/truncated.
INSTANTIATE_TEST_SUITE_P(Files, DamagedWisdom, testing::ValuesIn(kDamages),
                         [](const testing::TestParamInfo<DamageCase>& info) { return std::string(info.param.name); });
