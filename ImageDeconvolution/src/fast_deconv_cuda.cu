// The device side of the TV-L2 solver: its kernels and the CudaBackend that
// allocates, copies, transforms and launches for Tvl2Solver.
//
// Every per-element kernel maps one thread to column x = blockIdx.x * 16 +
// threadIdx.x and to rows y = blockIdx.y * 16 + threadIdx.y, then y plus one
// grid height and so on (tvl2_element_ops.h: the grid's rows are capped at the
// device's limit), in blocks of 16 x 16 threads; threads past the right or
// bottom edge do nothing. Buffers are row-major, element (x, y) at y W + x.
// Inputs are read straight from global memory with the indexing of
// tvl2_element_ops.h.

#include <algorithm>
#include <cfloat>
#include <cstdio>
#include <cstring>
#include <string>
#include <type_traits>

#include <cuda_runtime.h>
#include <cufft.h>

#include "cuda_tvl2_backend.h"
#include "gpu_failure.h"
#include "pinned_staging.h"
#include "tvl2_element_ops.h"

static_assert(sizeof(Complex) == sizeof(cufftComplex) && alignof(Complex) == alignof(cufftComplex));
static_assert(sizeof(Pixel) == sizeof(float4) && alignof(Pixel) == alignof(float4));
static_assert(std::is_same_v<CufftHandle, cufftHandle>);
static_assert(sizeof(cufftType) == sizeof(int) && sizeof(cufftResult) == sizeof(CufftResult));
static_assert(CUFFT_C2C == kCufftC2C && CUFFT_FORWARD == kCufftForward && CUFFT_INVERSE == kCufftInverse);
static_assert(std::is_pointer_v<cudaStream_t>);

namespace {

constexpr const char* kSourceFile = "fast_deconv_cuda.cu";

const char* cufftErrorString(CufftResult status)
{
    switch (status) {
    case CUFFT_INVALID_PLAN: return "invalid plan";
    case CUFFT_ALLOC_FAILED: return "allocation failed";
    case CUFFT_INVALID_TYPE: return "invalid type";
    case CUFFT_INVALID_VALUE: return "invalid value";
    case CUFFT_INTERNAL_ERROR: return "internal error";
    case CUFFT_EXEC_FAILED: return "execution failed";
    case CUFFT_SETUP_FAILED: return "setup failed";
    case CUFFT_INVALID_SIZE: return "invalid size";
    case CUFFT_NOT_SUPPORTED: return "not supported";
    default: return "unknown error";
    }
}

// Takes the calling thread's error off it, so that it does not fail the next call there.
void readBackError()
{
    cudaGetLastError();
}

void checkRuntime(cudaError_t status, int line)
{
    if (status == cudaSuccess)
        return;
    std::fprintf(stderr, "%s(%i) : cudaSafeCall() Runtime API error %d: %s.\n", kSourceFile, line,
                 static_cast<int>(status), cudaGetErrorString(status));
    throw cudaCallFailure(status, cudaGetErrorString(status), readBackError);
}

// An error the runtime holds from an earlier allocation or launch; reading it
// takes it off the thread.
void checkLastError(const char* message, int line)
{
    const cudaError_t status = cudaGetLastError();
    if (status == cudaSuccess)
        return;
    std::fprintf(stderr, "%s(%i) : cutilCheckMsg() CUTIL CUDA error : %s : (%d) %s.\n", kSourceFile, line, message,
                 static_cast<int>(status), cudaGetErrorString(status));
    throw cudaCallFailure(status, cudaGetErrorString(status), [] {});
}

// For the calls that release: nothing is thrown on the way out.
void noteRuntime(cudaError_t status)
{
    if (status != cudaSuccess)
        noteCudaFailure(status, cudaGetErrorString(status), readBackError);
}

#define CUDA_SAFE_CALL(call) checkRuntime((call), __LINE__)
#define CUFFT_SAFE_CALL(call) checkCufft((call), __LINE__)
#define CHECK_LAUNCH(kernelName) checkLastError(kernelName " launch failed", __LINE__)

dim3 gridFor(unsigned W, unsigned H)
{
    return dim3(tvl2_blockColumnsFor(W), tvl2_blockRowsFor(H), 1);
}
const dim3 kBlock(TVL2_BLOCK_SIDE, TVL2_BLOCK_SIDE, 1);

// body(x, y) for the thread's column and each of its rows.
template <class Body>
__device__ __forceinline__ void forEachElementOfThread(unsigned W, unsigned H, const Body& body)
{
    const unsigned x = blockIdx.x * blockDim.x + threadIdx.x;
    if (x >= W)
        return;
    const unsigned stride = tvl2_rowStrideOfGrid(gridDim.y);
    for (unsigned y = tvl2_firstRowOfThread(blockIdx.y, threadIdx.y); y < H; y += stride)
        body(x, y);
}

} // namespace

// g = |gx(x)|^2 + |gy(y)|^2
__global__ void d_compute_denom2(float* g, const Complex* gx, const Complex* gy, unsigned dataW, unsigned dataH)
{
    forEachElementOfThread(dataW, dataH,
                           [&](unsigned x, unsigned y) { tvl2_computeDenom2At(x, y, dataW, g, gx, gy); });
}

// d_B = conj(d_otf) * d_B, one channel's slice
__global__ void d_compute_nomin1(Complex* d_B, const Complex* d_otf, unsigned dataW, unsigned dataH)
{
    forEachElementOfThread(dataW, dataH, [&](unsigned x, unsigned y) {
        tvl2_computeNomin1At(tvl2_indexOf(x, y, dataW), d_B, d_otf);
    });
}

// d_denom1 = |d_otf|^2
__global__ void d_compute_denom1(const Complex* d_otf, float* d_denom1, unsigned dataW, unsigned dataH)
{
    forEachElementOfThread(dataW, dataH, [&](unsigned x, unsigned y) {
        tvl2_computeDenom1At(tvl2_indexOf(x, y, dataW), d_otf, d_denom1);
    });
}

// exact zeros of d_denom1 become min_val
__global__ void d_regular_denom1(float* d_denom1, float min_val, unsigned dataW, unsigned dataH)
{
    forEachElementOfThread(dataW, dataH, [&](unsigned x, unsigned y) {
        tvl2_regularDenom1At(tvl2_indexOf(x, y, dataW), d_denom1, min_val);
    });
}

// d_h, d_v = shrunk periodic forward differences of the estimate s (pixels of
// up to three channels); reads the right and lower neighbours.
__global__ void d_updateHV(Pixel* d_h, Pixel* d_v, const Pixel* __restrict__ s, unsigned dataW, unsigned dataH,
                           float thre)
{
    forEachElementOfThread(dataW, dataH, [&](unsigned x, unsigned y) {
        tvl2_updateHVPixelsAt(x, y, dataW, dataH, d_h, d_v, s, thre);
    });
}

// The same for one float plane.
__global__ void d_updateHV(float* d_h, float* d_v, const float* __restrict__ s, unsigned dataW, unsigned dataH,
                           float thre)
{
    forEachElementOfThread(dataW, dataH, [&](unsigned x, unsigned y) {
        tvl2_updateHVPlaneAt(x, y, dataW, dataH, d_h, d_v, s, thre);
    });
}

// n_c = adjoint differences of h and v; reads the left and upper neighbours.
// n1 and n2 are null for channels not solved.
__global__ void d_updateN(Complex* n0, Complex* n1, Complex* n2, const Pixel* __restrict__ h,
                          const Pixel* __restrict__ v, unsigned dataW, unsigned dataH)
{
    forEachElementOfThread(dataW, dataH, [&](unsigned x, unsigned y) {
        tvl2_updateNPixelsAt(x, y, dataW, dataH, n0, n1, n2, h, v);
    });
}

// The same for one float plane.
__global__ void d_updateN(Complex* n0, const float* __restrict__ h, const float* __restrict__ v, unsigned dataW,
                          unsigned dataH)
{
    forEachElementOfThread(dataW, dataH,
                           [&](unsigned x, unsigned y) { tvl2_updateNPlaneAt(x, y, dataW, dataH, n0, h, v); });
}

// FS = (beta FS + nomin1) / (beta denom2 + denom1) for one channel, whose
// nomin1 it is.
__global__ void d_updateFS(Complex* FS, const float* __restrict__ denom1, const float* __restrict__ denom2,
                           const Complex* __restrict__ nomin1, unsigned dataW, unsigned dataH, float beta)
{
    forEachElementOfThread(dataW, dataH, [&](unsigned x, unsigned y) {
        tvl2_updateFSAt(tvl2_indexOf(x, y, dataW), FS, denom1, denom2, nomin1, beta);
    });
}

// d_s = Re(n_c) NORMAL_FACTOR
__global__ void d_updateS(Pixel* d_s, const Complex* n0, const Complex* n1, const Complex* n2, unsigned dataW,
                          unsigned dataH, float NORMAL_FACTOR)
{
    forEachElementOfThread(dataW, dataH, [&](unsigned x, unsigned y) {
        tvl2_updateSPixelsAt(tvl2_indexOf(x, y, dataW), d_s, n0, n1, n2, NORMAL_FACTOR);
    });
}

// The same for one float plane.
__global__ void d_updateS(float* d_s, const Complex* n0, unsigned dataW, unsigned dataH, float NORMAL_FACTOR)
{
    forEachElementOfThread(dataW, dataH, [&](unsigned x, unsigned y) {
        tvl2_updateSPlaneAt(tvl2_indexOf(x, y, dataW), d_s, n0, NORMAL_FACTOR);
    });
}

// One thread per kernel tap: the tap goes to its wrapped place on the grid.
// The kernel is no larger than the grid, so no two taps meet.
__global__ void d_placeKernel(Complex* grid, const float* kernel, int kw, int kh, unsigned dataW, unsigned dataH)
{
    const int tap = static_cast<int>(blockIdx.x * blockDim.x + threadIdx.x);
    if (tap < kw * kh)
        tvl2_placeKernelTapAt(tap, grid, kernel, kw, kh, static_cast<int>(dataW), static_cast<int>(dataH));
}

// channel c of image = plane
__global__ void d_packChannel(Pixel* image, const float* plane, unsigned c, unsigned dataW, unsigned dataH)
{
    forEachElementOfThread(dataW, dataH, [&](unsigned x, unsigned y) {
        tvl2_packChannelAt(tvl2_indexOf(x, y, dataW), image, plane, c);
    });
}

// plane = channel c of image
__global__ void d_unpackChannel(float* plane, const Pixel* image, unsigned c, unsigned dataW, unsigned dataH)
{
    forEachElementOfThread(dataW, dataH, [&](unsigned x, unsigned y) {
        tvl2_unpackChannelAt(tvl2_indexOf(x, y, dataW), plane, image, c);
    });
}

// out = (channel c of image, 0)
__global__ void d_channelToComplex(Complex* out, const Pixel* image, unsigned c, unsigned dataW, unsigned dataH)
{
    forEachElementOfThread(dataW, dataH, [&](unsigned x, unsigned y) {
        tvl2_channelToComplexAt(tvl2_indexOf(x, y, dataW), out, image, c);
    });
}

// out = (plane, 0)
__global__ void d_planeToComplex(Complex* out, const float* plane, unsigned dataW, unsigned dataH)
{
    forEachElementOfThread(dataW, dataH, [&](unsigned x, unsigned y) {
        tvl2_planeToComplexAt(tvl2_indexOf(x, y, dataW), out, plane);
    });
}

// A grid-stride loop over `count` values, not the image mapping: each thread
// keeps its smallest qualifying value, each warp folds its 32, and lane 0
// merges into *result with atomicMin on the bit pattern, which orders
// positive floats like unsigned integers.
__global__ void d_smallestPositive(const float* values, std::size_t count, unsigned* result)
{
    float smallest = FLT_MAX;
    for (std::size_t i = blockIdx.x * blockDim.x + threadIdx.x; i < count;
         i += static_cast<std::size_t>(blockDim.x) * gridDim.x) {
        const float value = values[i];
        if (tvl2_replacesSmallestPositive(value, smallest))
            smallest = value;
    }
    for (int offset = 16; offset > 0; offset /= 2)
        smallest = fminf(smallest, __shfl_down_sync(0xffffffffu, smallest, offset));
    if ((threadIdx.x & 31u) == 0)
        atomicMin(result, __float_as_uint(smallest));
}

struct CudaBackend::Stream {
    Stream() = default;
    Stream(const Stream&) = delete;
    Stream& operator=(const Stream&) = delete;
    ~Stream()
    {
        if (staging)
            noteRuntime(cudaFreeHost(staging));
        for (cudaEvent_t event : {stepDone[0], stepDone[1], stagingFree, queueEnd})
            if (event)
                noteRuntime(cudaEventDestroy(event));
        if (stream)
            noteRuntime(cudaStreamDestroy(stream));
    }

    cudaStream_t stream = nullptr;
    cudaEvent_t stepDone[2] = {nullptr, nullptr}; // the ends of the last two steps queued
    int nextStep = 0;
    cudaEvent_t stagingFree = nullptr; // the last copy through the staging buffer is done
    cudaEvent_t queueEnd = nullptr;
    void* staging = nullptr; // pinned host memory
    std::size_t stagingBytes = 0;
};

void CudaBackend::DeviceFree::operator()(void* memory) const noexcept
{
    noteRuntime(cudaFree(memory));
}

CudaBackend::CudaBackend(const CufftEntryPoints& cufft, int device, std::size_t stagingBytes)
    : cufft_(cufft), stream_(std::make_unique<Stream>())
{
    // Small enough not to matter, large enough that the small copies of the
    // set-up go in one piece.
    constexpr std::size_t kMinStagingBytes = 64 * 1024;
    CUDA_SAFE_CALL(cudaSetDevice(device));
    Stream& s = *stream_;
    // Not blocking: the legacy default stream would wait for the other solvers' streams.
    CUDA_SAFE_CALL(cudaStreamCreateWithFlags(&s.stream, cudaStreamNonBlocking));
    // A waiting host thread sleeps instead of spinning on a core the host steps need.
    for (cudaEvent_t* event : {&s.stepDone[0], &s.stepDone[1], &s.stagingFree, &s.queueEnd})
        CUDA_SAFE_CALL(cudaEventCreateWithFlags(event, cudaEventDisableTiming | cudaEventBlockingSync));
    // Page-locked memory is the system's, and may be short: a smaller buffer does, in more pieces.
    cudaError_t stagingStatus = cudaSuccess;
    s.stagingBytes = allocateStaging(stagingBytes, kMinStagingBytes, [&](std::size_t bytes) {
        stagingStatus = cudaMallocHost(&s.staging, bytes);
        if (stagingStatus == cudaSuccess)
            return true;
        readBackError();
        s.staging = nullptr;
        return false;
    });
    if (s.stagingBytes == 0) {
        std::fprintf(stderr, "%s(%i) : cudaSafeCall() Runtime API error %d: %s.\n", kSourceFile, __LINE__,
                     static_cast<int>(stagingStatus), cudaGetErrorString(stagingStatus));
        throw pinnedMemoryFailure(cudaGetErrorString(stagingStatus));
    }
}

CudaBackend::~CudaBackend()
{
    waitForQueuedWork();
}

void* CudaBackend::allocateBytes(std::size_t bytes)
{
    void* memory = nullptr;
    CUDA_SAFE_CALL(cudaMalloc(&memory, bytes));
    return memory;
}

void CudaBackend::copyToDevice(void* device, const void* host, std::size_t bytes)
{
    Stream& s = *stream_;
    for (std::size_t done = 0; done < bytes;) {
        const std::size_t piece = std::min(s.stagingBytes, bytes - done);
        CUDA_SAFE_CALL(cudaEventSynchronize(s.stagingFree)); // the copy before has read the buffer
        std::memcpy(s.staging, static_cast<const char*>(host) + done, piece);
        CUDA_SAFE_CALL(cudaMemcpyAsync(static_cast<char*>(device) + done, s.staging, piece, cudaMemcpyHostToDevice,
                                       s.stream));
        CUDA_SAFE_CALL(cudaEventRecord(s.stagingFree, s.stream));
        done += piece;
    }
}

void CudaBackend::copyToHost(void* host, const void* device, std::size_t bytes)
{
    Stream& s = *stream_;
    for (std::size_t done = 0; done < bytes;) {
        const std::size_t piece = std::min(s.stagingBytes, bytes - done);
        CUDA_SAFE_CALL(cudaMemcpyAsync(s.staging, static_cast<const char*>(device) + done, piece,
                                       cudaMemcpyDeviceToHost, s.stream));
        CUDA_SAFE_CALL(cudaEventRecord(s.stagingFree, s.stream));
        CUDA_SAFE_CALL(cudaEventSynchronize(s.stagingFree));
        std::memcpy(static_cast<char*>(host) + done, s.staging, piece);
        done += piece;
    }
}

void CudaBackend::zeroBytes(void* device, std::size_t bytes)
{
    CUDA_SAFE_CALL(cudaMemsetAsync(device, 0, bytes, stream_->stream));
}

// cuFFT carries a CUDA runtime of its own, so the error its work caused is
// not on this runtime's thread state: waiting for the stream through this
// runtime shows whether the context went with it.
void CudaBackend::checkCufft(CufftResult status, int line)
{
    if (status == CUFFT_SUCCESS)
        return;
    std::fprintf(stderr, "%s(%i) : cufftSafeCall() cuFFT error %d: %s.\n", kSourceFile, line, status,
                 cufftErrorString(status));
    throw cufftCallFailure(status, cufftErrorString(status), [this] {
        const cudaError_t runtimeStatus = cudaStreamSynchronize(stream_->stream);
        readBackError();
        return CudaStatus{static_cast<int>(runtimeStatus), cudaGetErrorString(runtimeStatus)};
    });
}

CudaBackend::Plan CudaBackend::makePlan(const std::function<CufftResult(CufftHandle*)>& make)
{
    std::unique_ptr<CufftPlan> plan;
    CUFFT_SAFE_CALL(makeCufftPlan(cufft_, make, plan));
    CUFFT_SAFE_CALL(cufft_.setStream(plan->handle(), stream_->stream));
    return Plan(std::move(plan));
}

CudaBackend::Plan CudaBackend::plan1d(int length)
{
    return plans_.get(0, length, [&] {
        return makePlan([&](CufftHandle* handle) { return cufft_.plan1d(handle, length, kCufftC2C, 1); });
    });
}

CudaBackend::Plan CudaBackend::plan2d(int rows, int cols)
{
    return plans_.get(rows, cols, [&] {
        return makePlan([&](CufftHandle* handle) { return cufft_.plan2d(handle, rows, cols, kCufftC2C); });
    });
}

void CudaBackend::transform(const Plan& plan, Complex* in, Complex* out, int direction)
{
    CUFFT_SAFE_CALL(cufft_.execC2C(plan->handle(), in, out, direction));
}

void CudaBackend::checkPendingError()
{
    checkLastError("Insufficient Memory! \n", __LINE__);
}

void CudaBackend::throttle()
{
    Stream& s = *stream_;
    CUDA_SAFE_CALL(cudaEventRecord(s.stepDone[s.nextStep], s.stream));
    s.nextStep ^= 1;
    CUDA_SAFE_CALL(cudaEventSynchronize(s.stepDone[s.nextStep]));
}

void CudaBackend::waitForQueuedWork() noexcept
{
    Stream& s = *stream_;
    cudaError_t status = cudaEventRecord(s.queueEnd, s.stream);
    if (status == cudaSuccess)
        status = cudaEventSynchronize(s.queueEnd);
    noteRuntime(status);
}

float CudaBackend::smallestPositive(const float* values, std::size_t count)
{
    constexpr unsigned kThreads = 256;
    constexpr std::size_t kMaxBlocks = 1024;
    const unsigned blocks = static_cast<unsigned>(std::min(kMaxBlocks, (count + kThreads - 1) / kThreads));
    Buffer<unsigned> result = allocate<unsigned>(1);
    const float largest = FLT_MAX;
    copyToDevice(result.get(), &largest, sizeof largest);
    d_smallestPositive<<<blocks, kThreads, 0, stream_->stream>>>(values, count, result.get());
    CHECK_LAUNCH("d_smallestPositive");
    float smallest = 0.0f;
    copyToHost(&smallest, result.get(), sizeof smallest);
    return smallest;
}

#define LAUNCH_PER_ELEMENT(kernel, W, H) kernel<<<gridFor(W, H), kBlock, 0, stream_->stream>>>

void CudaBackend::computeDenom2(float* g, const Complex* gx, const Complex* gy, unsigned W, unsigned H)
{
    LAUNCH_PER_ELEMENT(d_compute_denom2, W, H)(g, gx, gy, W, H);
    CHECK_LAUNCH("d_compute_denom2");
}

void CudaBackend::computeNomin1(Complex* B, const Complex* otf, unsigned W, unsigned H)
{
    LAUNCH_PER_ELEMENT(d_compute_nomin1, W, H)(B, otf, W, H);
    CHECK_LAUNCH("d_compute_nomin1");
}

void CudaBackend::computeDenom1(const Complex* otf, float* denom1, unsigned W, unsigned H)
{
    LAUNCH_PER_ELEMENT(d_compute_denom1, W, H)(otf, denom1, W, H);
    CHECK_LAUNCH("d_compute_denom1");
}

void CudaBackend::regularDenom1(float* denom1, float minVal, unsigned W, unsigned H)
{
    LAUNCH_PER_ELEMENT(d_regular_denom1, W, H)(denom1, minVal, W, H);
    CHECK_LAUNCH("d_regular_denom1");
}

void CudaBackend::updateHV(Pixel* h, Pixel* v, const Pixel* s, unsigned W, unsigned H, float thre)
{
    LAUNCH_PER_ELEMENT(d_updateHV, W, H)(h, v, s, W, H, thre);
    CHECK_LAUNCH("d_updateHV");
}

void CudaBackend::updateHV(float* h, float* v, const float* s, unsigned W, unsigned H, float thre)
{
    LAUNCH_PER_ELEMENT(d_updateHV, W, H)(h, v, s, W, H, thre);
    CHECK_LAUNCH("d_updateHV");
}

void CudaBackend::updateN(Complex* n0, Complex* n1, Complex* n2, const Pixel* h, const Pixel* v, unsigned W,
                          unsigned H)
{
    LAUNCH_PER_ELEMENT(d_updateN, W, H)(n0, n1, n2, h, v, W, H);
    CHECK_LAUNCH("d_updateN");
}

void CudaBackend::updateN(Complex* n0, const float* h, const float* v, unsigned W, unsigned H)
{
    LAUNCH_PER_ELEMENT(d_updateN, W, H)(n0, h, v, W, H);
    CHECK_LAUNCH("d_updateN");
}

void CudaBackend::updateFS(Complex* FS, const float* denom1, const float* denom2, const Complex* nomin1, unsigned W,
                           unsigned H, float beta)
{
    LAUNCH_PER_ELEMENT(d_updateFS, W, H)(FS, denom1, denom2, nomin1, W, H, beta);
    CHECK_LAUNCH("d_updateFS");
}

void CudaBackend::updateS(Pixel* s, const Complex* n0, const Complex* n1, const Complex* n2, unsigned W, unsigned H,
                          float normalFactor)
{
    LAUNCH_PER_ELEMENT(d_updateS, W, H)(s, n0, n1, n2, W, H, normalFactor);
    CHECK_LAUNCH("d_updateS");
}

void CudaBackend::updateS(float* s, const Complex* n0, unsigned W, unsigned H, float normalFactor)
{
    LAUNCH_PER_ELEMENT(d_updateS, W, H)(s, n0, W, H, normalFactor);
    CHECK_LAUNCH("d_updateS");
}

void CudaBackend::placeKernel(Complex* grid, const float* kernel, int kw, int kh, unsigned W, unsigned H)
{
    constexpr unsigned kThreads = 256;
    const unsigned taps = static_cast<unsigned>(kw * kh);
    d_placeKernel<<<(taps + kThreads - 1) / kThreads, kThreads, 0, stream_->stream>>>(grid, kernel, kw, kh, W, H);
    CHECK_LAUNCH("d_placeKernel");
}

void CudaBackend::packChannel(Pixel* image, const float* plane, unsigned c, unsigned W, unsigned H)
{
    LAUNCH_PER_ELEMENT(d_packChannel, W, H)(image, plane, c, W, H);
    CHECK_LAUNCH("d_packChannel");
}

void CudaBackend::unpackChannel(float* plane, const Pixel* image, unsigned c, unsigned W, unsigned H)
{
    LAUNCH_PER_ELEMENT(d_unpackChannel, W, H)(plane, image, c, W, H);
    CHECK_LAUNCH("d_unpackChannel");
}

void CudaBackend::channelToComplex(Complex* out, const Pixel* image, unsigned c, unsigned W, unsigned H)
{
    LAUNCH_PER_ELEMENT(d_channelToComplex, W, H)(out, image, c, W, H);
    CHECK_LAUNCH("d_channelToComplex");
}

void CudaBackend::planeToComplex(Complex* out, const float* plane, unsigned W, unsigned H)
{
    LAUNCH_PER_ELEMENT(d_planeToComplex, W, H)(out, plane, W, H);
    CHECK_LAUNCH("d_planeToComplex");
}
