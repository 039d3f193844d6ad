// The GPU path's answers to a failing device, run on the host emulation: a
// call made to fail as the CUDA runtime fails it goes through the same
// failure handling as on the device. Also the host's throttle that lets a
// cancelled call stop, and the grid that covers planes of any height.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <optional>
#include <string>
#include <vector>

#include "cuda_probe.h"
#include "fast_deconv_tvl2.h"
#include "fftw_tvl2_backend.h"
#include "gpu_failure.h"
#include "gpu_memory.h"
#include "gpu_session.h"
#include "pinned_staging.h"
#include "test_images.h"
#include "tvl2_element_ops.h"
#include "tvl2_solver.h"
#include "tvl2_test_planes.h"
#include "upsample_pass.h"
#include "upsampling_job.h"

namespace {

constexpr int kRows = 48;
constexpr int kCols = 64;
constexpr int kStatusOutOfMemory = 2;      // cudaErrorMemoryAllocation
constexpr int kStatusIllegalAddress = 700; // cudaErrorIllegalAddress, sticky
constexpr int kStatusInvalidValue = 1;     // cudaErrorInvalidValue

// The CUDA runtime's error of the calling thread, as the emulation keeps it:
// a failed call leaves its status there until it is read back.
struct EmulatedRuntime {
    int lastError = 0;
};

// The host emulation with one call made to fail: the `failingAllocation`-th
// allocation (from 1) or the `failingStep`-th step's frequency solve, with
// `status`, leaving it on the emulated thread as the runtime does. Counts the
// buffers it has handed out and not yet had back.
class FailingBackend : public FftwBackend {
public:
    struct CountingFree {
        int* live;
        void operator()(void* memory) const noexcept
        {
            --*live;
            FftwBackend::AlignedFree{}(memory);
        }
    };
    template <class T>
    using Buffer = std::unique_ptr<T[], CountingFree>;

    struct Failure {
        int allocation = 0; // 0: none
        int step = 0;       // 0: none
        int status = 0;
        const char* text = "";
    };

    FailingBackend(EmulatedRuntime& runtime, Failure failure) : runtime_(runtime), failure_(failure) {}

    template <class T>
    Buffer<T> allocate(std::size_t count)
    {
        if (++allocations_ == failure_.allocation)
            fail();
        ++live_;
        return Buffer<T>(FftwBackend::allocate<T>(count).release(), CountingFree{&live_});
    }

    void updateFS(Complex* FS, const float* denom1, const float* denom2, const Complex* nomin1, unsigned W,
                  unsigned H, float beta)
    {
        if (++steps_ == failure_.step)
            fail();
        FftwBackend::updateFS(FS, denom1, denom2, nomin1, W, H, beta);
    }

    // As cudaGetLastError: reports a left error and takes it off.
    void checkPendingError()
    {
        if (runtime_.lastError != 0)
            throw cudaCallFailure(runtime_.lastError, "an earlier call failed", [this] { runtime_.lastError = 0; });
    }

    int liveBuffers() const { return live_; }

private:
    [[noreturn]] void fail()
    {
        runtime_.lastError = failure_.status;
        throw cudaCallFailure(failure_.status, failure_.text, [this] { runtime_.lastError = 0; });
    }

    EmulatedRuntime& runtime_;
    Failure failure_;
    int allocations_ = 0;
    int steps_ = 0;
    int live_ = 0;
};

// The host emulation, adding up the bytes of the buffers it hands out.
struct MeasuringBackend : FftwBackend {
    std::size_t bytes = 0;
    template <class T>
    Buffer<T> allocate(std::size_t count)
    {
        bytes += count * sizeof(T);
        return FftwBackend::allocate<T>(count);
    }
};

// The host emulation, logging the work it queues, its waits and its frees, and
// failing the regularisation's scan, the last call of a solver's set-up.
struct LoggingBackend : FftwBackend {
    std::vector<std::string> log;
    struct LoggingFree {
        std::vector<std::string>* log;
        void operator()(void* memory) const noexcept
        {
            log->push_back("free");
            FftwBackend::AlignedFree{}(memory);
        }
    };
    template <class T>
    using Buffer = std::unique_ptr<T[], LoggingFree>;
    template <class T>
    Buffer<T> allocate(std::size_t count)
    {
        return Buffer<T>(FftwBackend::allocate<T>(count).release(), LoggingFree{&log});
    }
    void computeDenom1(const Complex* otf, float* denom1, unsigned W, unsigned H)
    {
        log.push_back("queue");
        FftwBackend::computeDenom1(otf, denom1, W, H);
    }
    float smallestPositive(const float*, std::size_t)
    {
        throw GpuFailure(GpuFailureKind::Failed, "GPU error: the scan failed");
    }
    void waitForQueuedWork() noexcept { log.push_back("wait"); }
};

// One deconvolution of a photo plane; returns the failure it ended in.
std::optional<GpuFailure> deconvolveUntilFailure(FailingBackend& backend, cv::Mat* result = nullptr)
{
    const cv::Mat observed = blurredPhotoPlane(kRows, kCols, 1.3f);
    const PsfKernel kernel = gaussianKernel2D(1.3f);
    cv::Mat output(observed.size(), CV_32F, cv::Scalar(-1));
    const float* input[] = {observed.ptr<float>()};
    float* outputs[] = {output.ptr<float>()};
    try {
        runTvl2Deconvolution<FailingBackend, float>(backend, input, outputs, 1, kCols, kRows, kernel.data(),
                                                    kPsfSize, kPsfSize, 1e-4f);
    } catch (const GpuFailure& failure) {
        return failure;
    }
    if (result)
        *result = output;
    return std::nullopt;
}

} // namespace

// Every error CUDA 13's driver_types.h says leaves the process unable to use
// CUDA until it is relaunched, and the uncorrectable ECC and NVLink errors.
TEST(GpuFailureKinds, FollowTheRuntimesStatus)
{
    for (const int sticky : {214, 220, 226, 700, 702, 710, 714, 715, 716, 717, 718, 719, 721, 810, 911})
        EXPECT_EQ(classifyCudaStatus(sticky), GpuFailureKind::ContextLost) << sticky;
    EXPECT_EQ(classifyCudaStatus(kStatusOutOfMemory), GpuFailureKind::OutOfMemory);
    for (const int other : {1, 35, 100, 209, 222, 701, 720, 909, 999})
        EXPECT_EQ(classifyCudaStatus(other), GpuFailureKind::Failed) << other;
}

TEST(GpuFailureKinds, FollowTheOpenClStatusAndTheCall)
{
    struct Case {
        int status;
        const char* call;
        GpuFailureKind kind;
    };
    const Case cases[] = {
        {-4, "clEnqueueNDRangeKernel", GpuFailureKind::OutOfMemory}, // CL_MEM_OBJECT_ALLOCATION_FAILURE, lazily
        {-61, "clCreateBuffer", GpuFailureKind::OutOfMemory},        // larger than the device's largest buffer
        {-6, "clCreateBuffer", GpuFailureKind::OutOfMemory},
        {-5, "clCreateBuffer", GpuFailureKind::OutOfMemory},         // out of resources while making an object
        {-5, "clFinish", GpuFailureKind::ContextLost},               // ... and after a kernel failed
        {-36, "clEnqueueReadBuffer", GpuFailureKind::ContextLost},   // the queue is gone
        {-2, "clCreateContext", GpuFailureKind::ContextLost},        // the device is gone
        {-11, "clBuildProgram", GpuFailureKind::Failed},
        {-30, "clSetKernelArg", GpuFailureKind::Failed},
    };
    for (const Case& c : cases)
        EXPECT_EQ(classifyOpenClStatus(c.status, c.call), c.kind) << c.status << " in " << c.call;
    EXPECT_EQ(openClStatusName(-4), "CL_MEM_OBJECT_ALLOCATION_FAILURE");
    EXPECT_EQ(openClStatusName(-9999), "OpenCL error -9999");
}

// An OpenCL device that went away turns the GPU off for the session, as a
// lost CUDA context does; running short of its memory does not.
TEST(EmulatedGpuFailure, ALostOpenClDeviceTurnsTheGpuOff)
{
    const GpuFailure shortage = openClCallFailure(-4, "clEnqueueNDRangeKernel of d_updateFS");
    EXPECT_EQ(shortage.kind(), GpuFailureKind::OutOfMemory);
    EXPECT_STREQ(shortage.what(),
                 "The GPU ran out of memory (CL_MEM_OBJECT_ALLOCATION_FAILURE in clEnqueueNDRangeKernel of d_updateFS)");
    EXPECT_FALSE(gpuTurnedOff());
    const GpuFailure lost = openClCallFailure(-5, "clFinish");
    EXPECT_EQ(lost.kind(), GpuFailureKind::ContextLost);
    EXPECT_TRUE(gpuTurnedOff());
    EXPECT_EQ(gpuTurnOffReason(), "The GPU stopped working (CL_OUT_OF_RESOURCES in clFinish); it is turned off until "
                                  "the program restarts, and the CPU can run this instead");
}

// cuFFT carries a CUDA runtime of its own: after a failed cuFFT call our
// runtime's thread state holds nothing, and only waiting for the plan's
// stream through our runtime shows whether the context went.
TEST(GpuFailureKinds, AFailedCufftCallIsJudgedByItsStream)
{
    struct Case {
        int cufftStatus;
        CudaStatus stream;
        GpuFailureKind kind;
    };
    const Case cases[] = {
        {6, {0, "no error"}, GpuFailureKind::Failed},        // CUFFT_EXEC_FAILED, the context is fine
        {2, {0, "no error"}, GpuFailureKind::OutOfMemory},   // CUFFT_ALLOC_FAILED
        {2, {2, "out of memory"}, GpuFailureKind::OutOfMemory},
        {6, {kStatusIllegalAddress, "an illegal memory access was encountered"}, GpuFailureKind::ContextLost},
    };
    for (const Case& c : cases) {
        bool streamAsked = false;
        const GpuFailure failure = cufftCallFailure(c.cufftStatus, "execution failed", [&] {
            streamAsked = true;
            return c.stream;
        });
        EXPECT_TRUE(streamAsked);
        EXPECT_EQ(failure.kind(), c.kind) << c.cufftStatus << " with " << c.stream.text;
    }
    EXPECT_TRUE(gpuTurnedOff());
    EXPECT_EQ(gpuTurnOffReason(), "The GPU stopped working (an illegal memory access was encountered); it is "
                                  "turned off until the program restarts, and the CPU can run this instead");
}

// The staging buffer is page-locked host memory: when the system is short of
// it a smaller buffer does, and when there is none at all the message says
// what ran out, not the GPU's memory.
TEST(PinnedStaging, TakesASmallerBufferWhenPageLockedMemoryIsShort)
{
    struct Case {
        std::size_t wanted, systemGives, expected;
    };
    const Case cases[] = {
        {1 << 20, 1 << 30, 1 << 20},
        {1 << 20, 300000, 1 << 18},
        {1 << 20, 65536, 65536},
        {1 << 20, 1000, 0},
        {100, 1 << 30, 65536}, // never below the smallest
    };
    for (const Case& c : cases) {
        std::vector<std::size_t> asked;
        EXPECT_EQ(allocateStaging(c.wanted, 65536, [&](std::size_t bytes) {
                      asked.push_back(bytes);
                      return bytes <= c.systemGives;
                  }),
                  c.expected)
            << c.wanted << " wanted, " << c.systemGives << " to be had";
        EXPECT_LE(asked.size(), 5u);
    }
    const GpuFailure failure = pinnedMemoryFailure("out of memory");
    EXPECT_EQ(failure.kind(), GpuFailureKind::Failed);
    EXPECT_STREQ(failure.what(), "The system has too little page-locked memory for the GPU's transfers (out of "
                                 "memory)");
}

// Out of memory in the middle of the set-up: the solver gives back what it
// had, the GPU stays on, and the error is read back, so the next solver on
// the thread runs as if nothing had happened.
TEST(EmulatedGpuFailure, OutOfMemoryReleasesEverythingAndSparesTheNextSolver)
{
    EmulatedRuntime runtime;
    FailingBackend failing(runtime, {.allocation = 6, .status = kStatusOutOfMemory, .text = "out of memory"});
    const std::optional<GpuFailure> failure = deconvolveUntilFailure(failing);
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->kind(), GpuFailureKind::OutOfMemory);
    EXPECT_STREQ(failure->what(), "The GPU ran out of memory (out of memory)");
    EXPECT_EQ(failing.liveBuffers(), 0);
    EXPECT_EQ(runtime.lastError, 0);
    EXPECT_FALSE(gpuTurnedOff());

    FailingBackend next(runtime, {});
    cv::Mat result;
    ASSERT_FALSE(deconvolveUntilFailure(next, &result));
    EXPECT_EQ(maxAbsDifference(result, emulatedTvl2(blurredPhotoPlane(kRows, kCols, 1.3f), gaussianKernel2D(1.3f),
                                                    1e-4f)),
              0.0);
}

TEST(EmulatedGpuFailure, AnOrdinaryFailureLeavesTheGpuOn)
{
    EmulatedRuntime runtime;
    FailingBackend failing(runtime, {.step = 2, .status = kStatusInvalidValue, .text = "invalid argument"});
    const std::optional<GpuFailure> failure = deconvolveUntilFailure(failing);
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->kind(), GpuFailureKind::Failed);
    EXPECT_STREQ(failure->what(), "GPU error: invalid argument");
    EXPECT_EQ(failing.liveBuffers(), 0);
    EXPECT_FALSE(gpuTurnedOff());
}

// A sticky error in the third step: the context is lost, so the GPU is off
// for the session with one message; every later GPU job, solver and memory
// query is refused at once with it, before any work.
TEST(EmulatedGpuFailure, ALostContextTurnsTheGpuOffForTheSession)
{
    EmulatedRuntime runtime;
    FailingBackend failing(runtime, {.step = 3,
                                     .status = kStatusIllegalAddress,
                                     .text = "an illegal memory access was encountered"});
    const std::optional<GpuFailure> failure = deconvolveUntilFailure(failing);
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->kind(), GpuFailureKind::ContextLost);
    const std::string message = "The GPU stopped working (an illegal memory access was encountered); it is turned "
                                "off until the program restarts, and the CPU can run this instead";
    EXPECT_EQ(failure->what(), message);
    EXPECT_EQ(failing.liveBuffers(), 0);
    EXPECT_TRUE(gpuTurnedOff());
    EXPECT_EQ(gpuTurnOffReason(), message);

    // A second loss (a job running beside it) keeps the first message.
    FailingBackend beside(runtime, {.step = 1, .status = 719, .text = "unspecified launch failure"});
    deconvolveUntilFailure(beside);
    EXPECT_EQ(gpuTurnOffReason(), message);

    RunParameters gpu;
    gpu.processor = kProcessorGpu;
    gpu.nIteration = 1;
    const JobOutcome refused = upsampleImage(samplePhotoRegion(32, 32), gpu, nullptr);
    EXPECT_EQ(refused.error, message);
    EXPECT_TRUE(refused.result.empty());
    EXPECT_FALSE(queryDeviceMemory());
    const PsfKernel kernel = gaussianKernel2D(1.3f);
    try {
        Tvl2PlaneSolver solver(kernel.data(), 64, 64, kPsfSize, kPsfSize);
        ADD_FAILURE() << "a solver was made on a lost context";
    } catch (const GpuFailure& solverFailure) {
        EXPECT_EQ(solverFailure.kind(), GpuFailureKind::ContextLost);
        EXPECT_EQ(solverFailure.what(), message);
    } catch (const std::runtime_error& other) {
        ADD_FAILURE() << other.what();
    }

    RunParameters cpu = gpu;
    cpu.processor = kProcessorCpu;
    EXPECT_TRUE(upsampleImage(samplePhotoRegion(32, 32), cpu, nullptr).error.empty());
}

// A solver whose set-up fails after it queued work waits for that work
// before its buffers go, as the device may still be reading and writing them.
TEST(EmulatedSolver, AFailedSetUpWaitsForItsQueuedWorkBeforeFreeingItsBuffers)
{
    LoggingBackend backend;
    const PsfKernel kernel = gaussianKernel2D(1.3f);
    EXPECT_THROW((Tvl2Solver<LoggingBackend, float>(backend, kCols, kRows, 1, kernel.data(), kPsfSize, kPsfSize)),
                 GpuFailure);
    const auto queued = std::find(backend.log.begin(), backend.log.end(), "queue");
    const auto firstFree = std::find(queued, backend.log.end(), "free");
    ASSERT_NE(firstFree, backend.log.end());
    EXPECT_NE(std::find(queued, firstFree, "wait"), firstFree) << "a buffer went with the work still queued";
}

// A grid of up to 2^32 - 1 elements: row offsets of the kernel's taps pass
// the largest int (undefined behaviour there, caught by the sanitizer build).
TEST(Tvl2ElementOps, KernelTapsLandOnGridsOfMoreThan2To31Elements)
{
    struct Case {
        int row, col, kh, kw, H, W;
        unsigned expected;
    };
    const Case cases[] = {
        {0, 0, 3, 3, 65536, 65536, 4294967295u},             // wraps to the last row and column
        {1, 1, 3, 3, 65536, 65536, 0u},                      // the centre tap at (0, 0)
        {0, 1, 3, 3, 40000, 60000, 39999u * 60000u},         // the last row, column 0
    };
    for (const Case& c : cases)
        EXPECT_EQ(tvl2_otfIndex(c.row, c.col, c.kh, c.kw, c.H, c.W), c.expected)
            << "tap " << c.row << "," << c.col << " on " << c.H << " x " << c.W;
}

// The pass makes its solver, and with it all of its device memory, before
// any host work: a GPU that cannot hold it (here, one that cannot run at all)
// fails the pass before its first progress.
TEST(GpuPass, FailsBeforeAnyHostWorkWhenItsSolverCannotBeMade)
{
    if (probeCuda().usable)
        GTEST_SKIP() << "a usable CUDA device is present";
    std::atomic<float> progress{-1.0f};
    cv::Mat output;
    EXPECT_THROW(upsamplePassGPU(samplePhotoRegion(32, 32), output, 2.0f, 1.3f, 0.02f, 10, &progress),
                 std::runtime_error);
    EXPECT_EQ(progress.load(), -1.0f);
    EXPECT_TRUE(output.empty());
}

// The device runs asynchronously: here it finishes a step only while the host
// waits in throttle(), which waits for the step before the last one queued.
// The user cancels when the second step is done; by then only the third is
// queued, and no fourth follows. A host that queued without waiting would
// have queued all eight before the device got anywhere.
TEST(EmulatedSolver, QueuesAtMostOneStepAheadSoThatCancellingStopsSoon)
{
    struct AsynchronousBackend : FftwBackend {
        std::atomic<bool>* cancel = nullptr;
        int stepsQueued = 0;
        void updateHV(float* h, float* v, const float* s, unsigned W, unsigned H, float thre)
        {
            ++stepsQueued;
            FftwBackend::updateHV(h, v, s, W, H, thre);
        }
        void throttle()
        {
            const int stepsDone = stepsQueued - 1;
            if (stepsDone >= 2)
                cancel->store(true);
        }
    };
    std::atomic<bool> cancel{false};
    AsynchronousBackend backend;
    backend.cancel = &cancel;
    const cv::Mat observed = blurredPhotoPlane(kRows, kCols, 1.3f);
    cv::Mat result(observed.size(), CV_32F);
    const float* input[] = {observed.ptr<float>()};
    float* output[] = {result.ptr<float>()};
    const PsfKernel kernel = gaussianKernel2D(1.3f);
    EXPECT_FALSE((runTvl2Deconvolution<AsynchronousBackend, float>(
        backend, input, output, 1, kCols, kRows, kernel.data(), kPsfSize, kPsfSize, 1e-4f, &cancel)));
    EXPECT_EQ(backend.stepsQueued, 3); // of 8
}

// The grid's rows stop at the device's limit of 65535 blocks; the rows a
// thread then takes on cover every row of a taller plane exactly once.
TEST(Tvl2ElementOps, TheGridCoversPlanesOfAnyHeight)
{
    for (const unsigned H : {1u, 17u, 1048560u, 1048561u, 1050000u, 2100000u}) {
        const unsigned blockRows = tvl2_blockRowsFor(H);
        ASSERT_LE(blockRows, 65535u);
        std::vector<unsigned char> visits(H, 0);
        for (unsigned block = 0; block < blockRows; ++block)
            for (unsigned thread = 0; thread < TVL2_BLOCK_SIDE; ++thread)
                for (unsigned y = tvl2_firstRowOfThread(block, thread); y < H; y += tvl2_rowStrideOfGrid(blockRows))
                    ++visits[y];
        EXPECT_EQ(std::count(visits.begin(), visits.end(), 1), static_cast<std::ptrdiff_t>(H)) << H << " rows";
    }
    EXPECT_EQ(tvl2_blockColumnsFor(17), 2u);
}

// The one-plane solver holds float planes: less than half the memory of the
// four-float pixels it replaced (92 bytes a pixel), and within what the GPU's
// memory check assumes.
TEST(EmulatedSolver, OnePlaneSolverHoldsTheBytesPerPixelTheMemoryCheckAssumes)
{
    constexpr int kSide = 256;
    const std::vector<float> kernel(kPsfSize * kPsfSize, 1.0f / (kPsfSize * kPsfSize));
    MeasuringBackend backend;
    Tvl2Solver<MeasuringBackend, float> solver(backend, kSide, kSide, 1, kernel.data(), kPsfSize, kPsfSize);
    const double perPixel = static_cast<double>(backend.bytes) / (kSide * kSide);
    EXPECT_LE(perPixel, 46.0);
    EXPECT_LE(perPixel, kTvl2DeviceBytesPerPixel);
}
