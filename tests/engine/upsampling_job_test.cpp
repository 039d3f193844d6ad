/*
 * Tests the upsampling job at three levels: passSchedule, which splits a zoom into passes;
 * upsampleImage on images held in memory; and runUpsamplingJob and WorkingThread, which read a
 * photo from disk and, for WorkingThread, run on their own thread. The tests cover output sizes,
 * progress windows, range and memory refusals, cancellation, alpha, 16-bit depth and concurrency.
 * Several tests rebuild the expected result by hand, with upsamplePassCPU or cv::resize, and
 * demand exact equality, so the chaining rules are pinned to the pixel. WorkingThread tests call
 * start and then wait before they read result, errorMessage or isDone.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <limits>
#include <thread>

#include <unistd.h>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "image_file.h"
#include "photo_files.h"
#include "test_images.h"
#include "upsample_pass.h"
#include "upsampling_job.h"
#include "working_thread.h"

namespace {

// Only the processor, zoom and iteration count are set; sigma and wtDeconv keep RunParameters'
// defaults, and later tests read those defaults back to rebuild passes by hand.
RunParameters cpuParameters(float zoom, int iterations = 2)
{
    RunParameters parameters;
    parameters.processor = kProcessorCpu;
    parameters.zoomFactor = zoom;
    parameters.nIteration = iterations;
    return parameters;
}

// Writes the bytes to the system temporary directory under a name prefixed with the process id,
// and returns the path; the caller removes the file.
std::filesystem::path temporaryFile(const std::string& name, const std::string& contents)
{
    // The process id keeps two test runs on one machine apart.
    const std::filesystem::path path =
        std::filesystem::temp_directory_path() / (std::to_string(getpid()) + "-" + name);
    // The stream is a temporary that is closed at the end of this statement, so the bytes are on
    // disk before the path is returned.
    std::ofstream(path, std::ios::binary) << contents;
    return path;
}

} // namespace

TEST(PassSchedule, PassesOfFourAndOneForTheRest)
{
    const struct {
        float zoom;
        std::vector<float> factors;
    } cases[] = {
        {1.00f, {1.00f}}, // no pass would be needed: one pass of the factor itself
        {1.01f, {1.01f}},
        {1.02f, {1.02f}},
        {2.00f, {2.0f}},
        {3.00f, {3.0f}},
        {4.00f, {4.0f}},
        {4.05f, {4.05f}},
        {4.06f, {4.0f, 1.015f}},
        {16.00f, {4.0f, 4.0f}},
        {16.50f, {4.0f, 4.0f, 1.03125f}},
        {20.00f, {4.0f, 4.0f, 1.25f}},
    };
    for (const auto& c : cases) {
        const std::vector<float> factors = passSchedule(c.zoom);
        // The count is asserted first so that the element loop never indexes past the shorter
        // vector.
        ASSERT_EQ(factors.size(), c.factors.size()) << c.zoom;
        for (std::size_t i = 0; i < factors.size(); ++i)
            EXPECT_FLOAT_EQ(factors[i], c.factors[i]) << c.zoom;
    }
}

TEST(UpsampleImage, ChainsPassesWithDecayingWeightAndProgressWindows)
{
    // samplePhotoRegion takes rows then columns, so at zoom 16 these 6 by 5 pixels become 96 rows
    // by 80 columns, which is cv::Size(80, 96).
    const cv::Mat input = samplePhotoRegion(6, 5);
    RunParameters parameters = cpuParameters(16.0f, 1);
    JobProgress progress;
    const JobOutcome outcome = upsampleImage(input, parameters, &progress);
    ASSERT_TRUE(outcome.error.empty()) << outcome.error;
    // Zoom 16 gives two passes, and each takes an equal share of the progress, so the last pass
    // runs from 50 to 100.
    EXPECT_EQ(progress.passStart.load(), 50.0f);
    EXPECT_EQ(progress.passEnd.load(), 100.0f);
    EXPECT_EQ(progress.overall(), 100.0f);

    // The same two passes by hand, the second with the weight divided by 1.1.
    cv::Mat first, second;
    upsamplePassCPU(input, first, 4.0f, parameters.sigma, parameters.wtDeconv, 1, nullptr);
    // The weight is divided in double and then narrowed to float; the exact comparison below needs
    // the same rounded weight that upsampleImage uses for its second pass.
    upsamplePassCPU(first, second, 4.0f, parameters.sigma, static_cast<float>(parameters.wtDeconv / 1.1), 1, nullptr);
    ASSERT_EQ(outcome.result.size(), cv::Size(80, 96));
    // A zero maximum difference means upsampleImage adds nothing beyond these two chained passes
    // for an opaque 8-bit image.
    EXPECT_EQ(cv::norm(outcome.result, second, cv::NORM_INF), 0.0);
}

TEST(UpsampleImage, ThreePassesReachTwentyTimes)
{
    JobProgress progress;
    // Even zero iterations yields a result: 4 by 5 pixels at zoom 20 become 80 rows by 100
    // columns.
    const JobOutcome outcome = upsampleImage(samplePhotoRegion(4, 5), cpuParameters(20.0f, 0), &progress);
    ASSERT_TRUE(outcome.error.empty()) << outcome.error;
    EXPECT_EQ(outcome.result.size(), cv::Size(100, 80));
    // Three passes each take a third of the progress, so the third one starts at 2/3 of 100, about
    // 66.67.
    EXPECT_FLOAT_EQ(progress.passStart.load(), 200.0f / 3.0f);
}

TEST(UpsampleImage, ZoomOneSharpensAtTheSameSize)
{
    const cv::Mat input = samplePhotoRegion(24, 32);
    // Zoom 1 is a single pass of factor 1, so the size stays as it was, and a null progress record
    // is accepted.
    const JobOutcome outcome = upsampleImage(input, cpuParameters(1.0f), nullptr);
    ASSERT_TRUE(outcome.error.empty()) << outcome.error;
    EXPECT_EQ(outcome.result.size(), input.size());
}

// Each value out of range, including NaN and infinity, must give the exact message naming its
// range and no image.
TEST(UpsampleImage, RefusesValuesOutsideTheSoundRangesNamingTheRange)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const struct {
        float zoom;
        int iterations;
        float sigma;
        float weight;
        const char* message;
    } cases[] = {
        {0.5f, 2, 1.3f, 0.02f, "The zoom factor must be from 1 to 10000"},
        {1e9f, 2, 1.3f, 0.02f, "The zoom factor must be from 1 to 10000"},
        {nan, 2, 1.3f, 0.02f, "The zoom factor must be from 1 to 10000"},
        {2.0f, 2000000000, 1.3f, 0.02f, "The number of iterations must be from 0 to 1000"},
        {2.0f, -1, 1.3f, 0.02f, "The number of iterations must be from 0 to 1000"},
        {2.0f, 2, 1e9f, 0.02f, "Sigma must be from 0.1 to 5"},
        {2.0f, 2, 0.0f, 0.02f, "Sigma must be from 0.1 to 5"},
        {2.0f, 2, 1.3f, 1e-12f, "The deconvolution weight must be from 0.001 to 100"},
        {2.0f, 2, 1.3f, std::numeric_limits<float>::infinity(), "The deconvolution weight must be from 0.001 to 100"},
    };
    for (const auto& c : cases) {
        RunParameters parameters = cpuParameters(c.zoom, c.iterations);
        parameters.sigma = c.sigma;
        parameters.wtDeconv = c.weight;
        const JobOutcome outcome = upsampleImage(samplePhotoRegion(8, 8), parameters, nullptr);
        EXPECT_EQ(outcome.error, c.message);
        EXPECT_TRUE(outcome.result.empty());
    }
}

TEST(UpsampleImage, RefusesARunThatNeedsMoreMemoryThanAvailable)
{
    RunLimits oneMegabyte;
    // With a 1 MiB limit, enlarging 24 by 32 pixels to 240 by 320 is expected to need more memory
    // than allowed.
    oneMegabyte.memoryBytes = 1 << 20;
    const JobOutcome outcome =
        upsampleImage(samplePhotoRegion(24, 32), cpuParameters(10.0f), nullptr, nullptr, oneMegabyte);
    // Calling rfind with position 0 matches only at the start, so this checks the fixed beginning
    // of the message while the quoted amount may vary.
    EXPECT_EQ(outcome.error.rfind("Not enough memory for this run: it needs about ", 0), 0u) << outcome.error;
    EXPECT_TRUE(outcome.result.empty());
    // Images beyond what the image library holds are refused for their size, whatever the memory.
    const JobOutcome huge = upsampleImage(samplePhotoRegion(24, 32), cpuParameters(10000.0f), nullptr);
    EXPECT_EQ(huge.error.rfind("This run is too large: it would make images of ", 0), 0u) << huge.error;
}

TEST(UpsampleImage, CancelledBeforeItStartsGivesNoResult)
{
    // The flag is already set before the call, so the job must report a cancellation and give no
    // image.
    const CancelFlag cancel{true};
    const JobOutcome outcome = upsampleImage(samplePhotoRegion(8, 8), cpuParameters(2.0f), nullptr, &cancel);
    EXPECT_TRUE(outcome.cancelled);
    EXPECT_TRUE(outcome.result.empty());
}

TEST(RunUpsamplingJob, ReportsFilesThatCannotBeRead)
{
    const auto missing = std::filesystem::temp_directory_path() / "zentavo-no-such-file.png";
    JobOutcome outcome = runUpsamplingJob(missing.string(), cpuParameters(2.0f), nullptr);
    // A missing file and a file that does not decode give two different messages.
    EXPECT_EQ(outcome.error, "No such file");
    EXPECT_TRUE(outcome.result.empty());

    const auto garbage = temporaryFile("zentavo-garbage.png", "this is not an image");
    outcome = runUpsamplingJob(garbage.string(), cpuParameters(2.0f), nullptr);
    EXPECT_EQ(outcome.error, "Cannot read the file as an image");
    EXPECT_TRUE(outcome.result.empty());
    std::filesystem::remove(garbage);
}

// Pixels and metadata come from one read of the file, and only from the bytes
// expected: another photo put under the same name, even after a check, is
// refused rather than enlarged with the first one's metadata.
TEST(RunUpsamplingJob, EnlargesOnlyTheBytesExpectedWithTheirOwnMetadata)
{
    // The process id in the name keeps parallel test runs from writing to the same file.
    const std::string path = (std::filesystem::temp_directory_path() / ("zentavo-expected-bytes-" + std::to_string(getpid()) + ".jpg")).string();
    writeTaggedFile(path, samplePhotoRegion(24, 36), 1, testIccProfile());
    // The reading returns both the decoded image with its metadata and the source bytes; the bytes
    // are then given to the job as the only content it may enlarge.
    const ImageReading opened = readImageFile(path);
    ASSERT_FALSE(opened.image.metadata.exif.empty());

    // Given those expected bytes, the thread enlarges them and hands back their EXIF and ICC data
    // unchanged.
    WorkingThread job(QByteArray::fromStdString(path), cpuParameters(2.0f, 1), std::make_shared<JobProgress>(),
                      opened.source);
    job.start();
    ASSERT_TRUE(job.wait(60000));
    ASSERT_TRUE(job.errorMessage().isEmpty()) << job.errorMessage().toStdString();
    EXPECT_EQ(job.result().size(), cv::Size(72, 48));
    EXPECT_EQ(job.metadata().exif, opened.image.metadata.exif);
    EXPECT_EQ(job.metadata().iccProfile, opened.image.metadata.iccProfile);

    // The file is overwritten with a photo of another size that has no metadata, so any reuse of
    // the earlier reading would show up.
    cv::imwrite(path, samplePhotoRegion(30, 20)); // another photo, without metadata
    // With the earlier source expected, the new content must be refused, with no image and no
    // metadata.
    const JobOutcome outcome = runUpsamplingJob(path, cpuParameters(2.0f, 1), nullptr, nullptr, {}, opened.source);
    EXPECT_EQ(outcome.error,
              "The file changed since it was opened; reopen it to enlarge the picture it now holds");
    EXPECT_TRUE(outcome.result.empty());
    EXPECT_TRUE(outcome.metadata.empty());
    // Without bytes to expect, each run enlarges what the file holds, as it reads it.
    EXPECT_EQ(runUpsamplingJob(path, cpuParameters(2.0f, 1), nullptr).result.size(), cv::Size(40, 60));
    std::filesystem::remove(path);
}

TEST(RunUpsamplingJob, WithoutAGpuTheGpuProcessorFailsCleanly)
{
    RunParameters parameters = cpuParameters(2.0f, 1);
    parameters.processor = kProcessorGpu;
    const JobOutcome outcome = runUpsamplingJob(samplePhotoPath(), parameters, nullptr);
    // An empty error means the GPU run succeeded, so there is nothing to check; otherwise the
    // failure must be a plain error, not a cancellation.
    if (outcome.error.empty())
        GTEST_SKIP() << "a GPU is present";
    EXPECT_TRUE(outcome.result.empty());
    EXPECT_FALSE(outcome.cancelled);
}

// Two inputs with different sizes, zooms and sigma are run one after the other and then at the
// same time; the outputs must match exactly, so one run cannot change what the other produces.
TEST(UpsampleImage, ConcurrentJobsGiveTheirSequentialResults)
{
    const cv::Mat a = samplePhotoRegion(40, 48);
    const cv::Mat b = samplePhotoRegion(56, 36);
    const RunParameters pa = cpuParameters(2.0f, 3);
    RunParameters pb = cpuParameters(3.0f, 3);
    pb.sigma = 1.9f;

    const JobOutcome sequentialA = upsampleImage(a, pa, nullptr);
    const JobOutcome sequentialB = upsampleImage(b, pb, nullptr);
    JobOutcome concurrentA, concurrentB;
    // The lambdas capture by reference, and both threads are joined before their outcomes are
    // read.
    std::thread first([&] { concurrentA = upsampleImage(a, pa, nullptr); });
    std::thread second([&] { concurrentB = upsampleImage(b, pb, nullptr); });
    first.join();
    second.join();

    ASSERT_FALSE(sequentialA.result.empty());
    ASSERT_FALSE(sequentialB.result.empty());
    EXPECT_EQ(cv::norm(concurrentA.result, sequentialA.result, cv::NORM_INF), 0.0);
    EXPECT_EQ(cv::norm(concurrentB.result, sequentialB.result, cv::NORM_INF), 0.0);
}

TEST(WorkingThread, RaisesDoneAfterTheResultOrTheError)
{
    auto progress = std::make_shared<JobProgress>();
    WorkingThread job(QByteArray::fromStdString(samplePhotoPath()), cpuParameters(1.5f, 1), progress);
    EXPECT_FALSE(job.isDone());
    job.start();
    ASSERT_TRUE(job.wait(60000));
    ASSERT_TRUE(job.isDone());
    EXPECT_TRUE(job.errorMessage().isEmpty());
    // The sample photo is 512 pixels square: 1.5 times 512 is 768, and no other whole side gives
    // 768 at this zoom.
    EXPECT_EQ(job.result().size(), cv::Size(768, 768));
    EXPECT_GT(job.runningTime(), 0.0f);
    EXPECT_EQ(progress->overall(), 100.0f);

    // A path that cannot be opened still ends with isDone set, an error message and an empty
    // result.
    WorkingThread failing("/nonexistent/photo.png", cpuParameters(2.0f), std::make_shared<JobProgress>());
    failing.start();
    ASSERT_TRUE(failing.wait(60000));
    EXPECT_TRUE(failing.isDone());
    EXPECT_TRUE(failing.result().empty());
    EXPECT_FALSE(failing.errorMessage().isEmpty());
}

TEST(WorkingThread, CancelEndsARunningJobPromptly)
{
    // Fifty iterations at zoom 4 are meant to keep the job running well past the 200 ms wait
    // before cancel is called.
    RunParameters slow = cpuParameters(4.0f, 50);
    WorkingThread job(QByteArray::fromStdString(samplePhotoPath()), slow, std::make_shared<JobProgress>());
    job.start();
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    job.cancel();
    // Cancellation must end the run within the 20 s wait and leave no result.
    ASSERT_TRUE(job.wait(20000));
    EXPECT_TRUE(job.isDone());
    EXPECT_TRUE(job.wasCancelled());
    EXPECT_TRUE(job.result().empty());
}

TEST(WorkingThread, DestroyedMidRunCancelsAndWaitsForTheJob)
{
    auto progress = std::make_shared<JobProgress>();
    auto job = std::make_unique<WorkingThread>(QByteArray::fromStdString(samplePhotoPath()), cpuParameters(4.0f, 50),
                                               progress);
    job->start();
    // The loop waits until the job has reported some progress, so destruction happens while a pass
    // is running rather than before the job starts.
    while (progress->overall() <= 0.0f) // inside the first pass
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    const auto destroying = std::chrono::steady_clock::now();
    // Destroying the thread object must cancel the job and wait for it to end, all within the 20 s
    // checked below.
    job.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - destroying, std::chrono::seconds(20));
    EXPECT_LT(progress->overall(), 100.0f); // it stopped, it did not finish
    // A use count of 1 shows that the job released its shared progress record when it was
    // destroyed.
    EXPECT_EQ(progress.use_count(), 1);     // the job let go of the progress record
}

// A transparent image keeps its alpha: the colour goes through the passes
// exactly as without alpha, the alpha is enlarged bicubically pass by pass.
TEST(UpsampleImage, CarriesAlphaThroughEveryPass)
{
    const cv::Mat colour = samplePhotoRegion(20, 28);
    cv::Mat alpha(colour.size(), CV_8UC1);
    for (int y = 0; y < alpha.rows; ++y)
        for (int x = 0; x < alpha.cols; ++x)
            alpha.at<std::uint8_t>(y, x) = x < alpha.cols / 2 ? 0 : static_cast<std::uint8_t>(255 - 9 * y);
    cv::Mat withAlpha;
    const cv::Mat parts[] = {colour, alpha};
    cv::merge(parts, 2, withAlpha);

    // Zoom 2.5 is one fractional pass, and zoom 5 is two passes (4 then 1.25), so alpha is checked
    // through a chain of passes as well.
    for (const float zoom : {2.0f, 2.5f, 5.0f}) {
        const RunParameters parameters = cpuParameters(zoom, 1);
        const JobOutcome opaque = upsampleImage(colour, parameters, nullptr);
        const JobOutcome transparent = upsampleImage(withAlpha, parameters, nullptr);
        ASSERT_TRUE(transparent.error.empty()) << transparent.error;
        ASSERT_EQ(transparent.result.type(), CV_8UC4) << zoom;

        cv::Mat resultColour;
        cv::cvtColor(transparent.result, resultColour, cv::COLOR_BGRA2BGR);
        // With alpha dropped, the colour must equal the run on the opaque image exactly.
        EXPECT_EQ(cv::norm(resultColour, opaque.result, cv::NORM_INF), 0.0) << zoom;

        cv::Mat expectedAlpha = alpha;
        cv::Size size = alpha.size();
        // The expected alpha is resized pass by pass, with each size truncated to int as the
        // passes do. For zoom 5 on 28 by 20 pixels, that gives 112 by 80 and then 140 by 100.
        for (const float factor : passSchedule(zoom)) {
            size = cv::Size(static_cast<int>(static_cast<float>(size.width) * factor),
                            static_cast<int>(static_cast<float>(size.height) * factor));
            cv::resize(expectedAlpha, expectedAlpha, size, 0, 0, cv::INTER_CUBIC);
        }
        cv::Mat resultAlpha;
        cv::extractChannel(transparent.result, resultAlpha, 3);
        EXPECT_EQ(cv::norm(resultAlpha, expectedAlpha, cv::NORM_INF), 0.0) << zoom;
    }
}

// Sixteen bits stay sixteen bits, with the finer levels kept: the result of an
// image scaled up to 16 bits matches the 8-bit result.
TEST(UpsampleImage, KeepsSixteenBitsPerChannel)
{
    const cv::Mat eight = samplePhotoRegion(24, 32);
    cv::Mat sixteen;
    // Multiplying by 257 maps 0 to 0 and 255 to 65535, so both images hold the same picture.
    eight.convertTo(sixteen, CV_16U, 257.0);
    const RunParameters parameters = cpuParameters(2.5f);

    const JobOutcome wide = upsampleImage(sixteen, parameters, nullptr);
    const JobOutcome narrow = upsampleImage(eight, parameters, nullptr);
    ASSERT_TRUE(wide.error.empty()) << wide.error;
    ASSERT_EQ(wide.result.type(), CV_16UC3);
    ASSERT_EQ(wide.result.size(), narrow.result.size());

    // The clone lets the sort reorder a copy and not the result; reshape(1) turns the three
    // channels into one list of samples.
    cv::Mat levels = wide.result.reshape(1).clone();
    std::sort(levels.begin<std::uint16_t>(), levels.end<std::uint16_t>());
    const auto distinct = std::unique(levels.begin<std::uint16_t>(), levels.end<std::uint16_t>()) -
                          levels.begin<std::uint16_t>();
    // More than 256 distinct levels shows the output uses finer steps than 8 bits could hold.
    EXPECT_GT(distinct, 256);

    cv::Mat wideAsEight;
    wide.result.convertTo(wideAsEight, CV_8U, 1.0 / 257.0);
    cv::Mat difference;
    cv::absdiff(wideAsEight, narrow.result, difference);
    // The 8-bit run rounds luminance and chroma before the colour conversion
    // rounds again, so a few values land two levels away.
    EXPECT_LE(cv::norm(difference, cv::NORM_INF), 2.0);
    // Fewer than 3% of the samples may differ by more than one level.
    EXPECT_LT(cv::countNonZero(difference.reshape(1) > 1), static_cast<int>(difference.total()) * 3 / 100);
}

TEST(UpsampleImage, RefusesOtherPixelTypes)
{
    // One-channel and two-channel 8-bit images, float images and signed 16-bit images must each be
    // refused with an error and no image.
    for (const int type : {CV_8UC1, CV_8UC2, CV_32FC3, CV_16SC3}) {
        const JobOutcome outcome = upsampleImage(cv::Mat(8, 8, type, cv::Scalar::all(1)), cpuParameters(2.0f), nullptr);
        EXPECT_TRUE(outcome.result.empty()) << type;
        EXPECT_FALSE(outcome.error.empty()) << type;
    }
}
