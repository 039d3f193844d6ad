#include <gtest/gtest.h>

#include <dlfcn.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "cuda_probe.h"
#include "fast_deconv_tvl2.h"
#include "plane_ops.h"

namespace {

constexpr bool kBuiltWithCuda = ZENTAVO_BUILT_WITH_CUDA;

namespace fs = std::filesystem;

struct SearchCase {
    const char* name;
    const char* fileName;     // the name looked for
    const char* fallbackCopy; // the library put into the fallback folder under that name, or null
    int firstPlan;            // the plan number of the stand-in expected to answer; 0: none loads
};

class FindCufftLibraryTest : public testing::TestWithParam<SearchCase> {
protected:
    void SetUp() override
    {
        fallbackDir = fs::temp_directory_path() / ("zentavo-cuda-home-" + std::string(GetParam().name) + "-" + std::to_string(getpid())) / "lib64";
        fs::remove_all(fallbackDir.parent_path());
        fs::create_directories(fallbackDir);
    }
    void TearDown() override { fs::remove_all(fallbackDir.parent_path()); }

    fs::path fallbackDir;
};

} // namespace

// The stand-in's own name is on the loader's path (the test's run path); any
// other name reaches a library only through the fallback folder.
TEST_P(FindCufftLibraryTest, LooksOnTheLoadersPathThenInTheToolkitFolder)
{
    const SearchCase& c = GetParam();
    if (c.fallbackCopy)
        fs::copy_file(c.fallbackCopy, fallbackDir / c.fileName);
    const std::optional<CufftLibrary> library = findCufftLibrary({"libzentavo-no-such-cufft.so", c.fileName},
                                                                 fallbackDir.string());
    ASSERT_EQ(library.has_value(), c.firstPlan != 0);
    if (library) {
        CufftHandle plan = 0;
        EXPECT_EQ(library->entryPoints().plan1d(&plan, 8, kCufftC2C, 1), 0);
        EXPECT_EQ(plan, c.firstPlan);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Places, FindCufftLibraryTest,
    testing::Values(SearchCase{"LoadersPathBeforeToolkitFolder", FAKE_CUFFT_FILE_NAME, TOOLKIT_CUFFT_LIBRARY, 1001},
                    SearchCase{"ToolkitFolder", "libzentavo-toolkit-cufft.so", TOOLKIT_CUFFT_LIBRARY, 2001},
                    SearchCase{"NotCufftInTheToolkitFolder", "libzentavo-toolkit-cufft.so", NOT_CUFFT_LIBRARY, 0},
                    SearchCase{"Nowhere", "libzentavo-toolkit-cufft.so", nullptr, 0}),
    [](const testing::TestParamInfo<SearchCase>& info) { return std::string(info.param.name); });

TEST(CufftLibrary, IsMissingWhenTheFileDoesNotLoad)
{
    EXPECT_FALSE(CufftLibrary::open("libzentavo-no-such-cufft.so"));
}

TEST(CufftLibrary, IsMissingWhenItLacksAnEntryPoint)
{
    EXPECT_FALSE(CufftLibrary::open(NOT_CUFFT_LIBRARY));
    EXPECT_FALSE(CufftLibrary::open(STREAMLESS_CUFFT_LIBRARY)); // plans, but no cufftSetStream
}

// cuFFT's plan calls may write a handle and still fail: that handle is
// destroyed, not leaked; a plan that was made goes with its owner.
TEST(MakeCufftPlan, DestroysTheHandleOfAFailedPlanAndOwnsAMadeOne)
{
    struct Case {
        const char* library;
        CufftResult status;
    };
    for (const Case& c : {Case{FAILING_CUFFT_LIBRARY, 2}, Case{FAKE_CUFFT_FILE_NAME, 0}}) {
        const std::optional<CufftLibrary> library = CufftLibrary::open(c.library);
        ASSERT_TRUE(library) << c.library;
        // The same library again, for its count of live plans.
        void* handle = dlopen(c.library, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(handle, nullptr);
        const auto livePlans = reinterpret_cast<int (*)()>(dlsym(handle, "fakeCufftLivePlans"));
        ASSERT_NE(livePlans, nullptr);
        const CufftEntryPoints& cufft = library->entryPoints();
        const int before = livePlans();
        for (const bool twoDimensional : {false, true}) {
            std::unique_ptr<CufftPlan> plan;
            EXPECT_EQ(makeCufftPlan(cufft, [&](CufftHandle* handle) {
                          return twoDimensional ? cufft.plan2d(handle, 8, 8, kCufftC2C)
                                                : cufft.plan1d(handle, 8, kCufftC2C, 1);
                      },
                                    plan),
                      c.status);
            EXPECT_EQ(plan != nullptr, c.status == 0) << c.library;
            EXPECT_EQ(livePlans(), before + (c.status == 0 ? 1 : 0)) << c.library;
        }
        EXPECT_EQ(livePlans(), before) << c.library;
        dlclose(handle);
    }
}

TEST(LoadCufft, FillsAllFourEntryPointsFromTheInstalledLibrary)
{
    if (!loadCufft())
        GTEST_SKIP() << cufftLibraryName() << " is not installed";
    const CufftEntryPoints* entryPoints = cufftEntryPoints();
    ASSERT_NE(entryPoints, nullptr);
    EXPECT_NE(entryPoints->plan1d, nullptr);
    EXPECT_NE(entryPoints->plan2d, nullptr);
    EXPECT_NE(entryPoints->destroy, nullptr);
    EXPECT_NE(entryPoints->execC2C, nullptr);
    EXPECT_NE(entryPoints->setStream, nullptr);
}

// The GPU failing (here: no device at all) fails the call with a one-line
// message instead of ending the process, and writes the runtime's error line.
TEST(GpuFailure, ThrowsWithAMessageInsteadOfEndingTheProcess)
{
    if (probeCuda().usable)
        GTEST_SKIP() << "a usable CUDA device is present";
    if (!loadCufft())
        GTEST_SKIP() << "no cuFFT library to get past the loader";
    const std::vector<float> input(64 * 64, 0.5f);
    std::vector<float> output(input.size());
    const PsfKernel kernel = gaussianKernel2D(1.3f);
    testing::internal::CaptureStderr();
    std::string message;
    try {
        deconvolveTvl2Plane(input.data(), output.data(), kernel.data(), 64, 64, kPsfSize, kPsfSize, 1, 1e-4f);
    } catch (const std::runtime_error& error) {
        message = error.what();
    }
    const std::string errorLine = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(message.empty());
    EXPECT_EQ(message.find('\n'), std::string::npos);
    if (kBuiltWithCuda) {
        EXPECT_EQ(errorLine.rfind("fast_deconv_cuda.cu(", 0), 0u) << errorLine;
        EXPECT_NE(errorLine.find(") : cudaSafeCall() Runtime API error "), std::string::npos) << errorLine;
    } else {
        EXPECT_EQ(message, "This build has no CUDA support");
    }
}

TEST(FastDeconvTvl2, RefusesAnImageThatIsNotFourChannelFloat)
{
    cv::Mat image(32, 32, CV_32FC3, cv::Scalar::all(0));
    const cv::Mat kernel(3, 3, CV_32FC1, cv::Scalar(1.0f / 9));
    try {
        fastDeconvTvl2(image, kernel, 1e-4f);
        ADD_FAILURE() << "no exception";
    } catch (const cv::Exception& error) {
        EXPECT_EQ(error.code, cv::Error::StsAssert);
        EXPECT_EQ(error.err, "inM.type() == CV_32FC4");
    }
}
