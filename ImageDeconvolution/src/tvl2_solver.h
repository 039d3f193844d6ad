#pragma once

// The TV-L2 deconvolution solver. For each colour channel c it minimises
//   (mu/2) |k * x - y|^2 + sum |h| + |v| + (beta/2) (|h - Dx x|^2 + |v - Dy x|^2)
// over x and the gradient fields h, v (periodic convolution and forward
// differences) by alternating minimisation: one shrinkage of h, v and one exact
// per-frequency solve for x per beta, over a rising sequence of beta.
//
// The sequence of operations is written once here against a Backend that owns
// the buffers, the Fourier transforms and the per-element operations of
// tvl2_element_ops.h: a CUDA device with cuFFT or an OpenCL device with VkFFT
// in production, FFTW on the host in the tests. A Backend provides
//   Buffer<T> (an owner of n device values: get() gives the backend's typed
//   device pointer, reset() frees them), allocate<T>(n), upload(dst, src, n),
//   download(dst, src, n), fillZero(p, n), Plan (kept by the backend per size,
//   so that solvers of one size share it), plan1d(n), plan2d(rows, cols),
//   transform(plan, in, out, direction), smallestPositive(values, n),
//   checkPendingError(), throttle() (called after each step: the host may
//   run at most one step ahead of the device), waitForQueuedWork(), and one
//   call per element operation.
//
// The image is held as float planes when it has one channel (Element =
// float), as four-float pixels of up to three channels otherwise (Element =
// Pixel). Each step transforms its planes in place.
//
// A solver serves one pass, or one tile of it: it is made once with the plane
// size and kernel, deconvolves each of the pass's estimates in turn, and is
// released when the pass (or tile) ends; the backend, with its plans, outlives
// it for the pass's other tiles.

#include <atomic>
#include <cstddef>
#include <cstring>
#include <optional>
#include <limits>
#include <stdexcept>
#include <type_traits>
#include <vector>

#include "cufft_library.h"
#include "tvl2_schedule.h"
#include "tvl2_types.h"

template <class Backend, class Element = Pixel>
class Tvl2Solver {
    static_assert(std::is_same_v<Element, float> || std::is_same_v<Element, Pixel>);
    static constexpr bool kOnePlane = std::is_same_v<Element, float>;

public:
    // Prepares the solver of one pass (or of one call): the buffers and the
    // plan for `channels` channels of a W x H image, and every term that
    // depends on the kernel (kh x kw, row-major) alone: the difference
    // spectra, the transfer function and the denominators. Throws
    // std::invalid_argument when the sizes are out of range.
    Tvl2Solver(Backend& backend, int W, int H, int channels, const float* kernel, int kw, int kh)
        : backend_(backend), W_(static_cast<unsigned>(W)), H_(static_cast<unsigned>(H)),
          N_(static_cast<std::size_t>(W) * static_cast<std::size_t>(H)), channels_(channels)
    {
        if (channels < 1 || channels > (kOnePlane ? 1 : kMaxTvl2Channels))
            throw std::invalid_argument(kOnePlane ? "The one-plane TV-L2 deconvolution takes one channel"
                                                  : "The TV-L2 deconvolution takes one to three channels");
        if (W < 2 || H < 2 || kw < 1 || kh < 1 || kw > W || kh > H)
            throw std::invalid_argument("The TV-L2 deconvolution needs an image of at least 2 x 2 pixels and a "
                                        "kernel no larger than the image");
        // The kernels index elements with 32-bit unsigned integers.
        if (N_ > std::numeric_limits<unsigned>::max())
            throw std::invalid_argument("The TV-L2 deconvolution takes images of at most 4294967295 pixels");
        estimate_ = backend.template allocate<Element>(N_);
        h_ = backend.template allocate<Element>(N_);
        v_ = backend.template allocate<Element>(N_);
        if constexpr (!kOnePlane)
            plane_ = backend.template allocate<float>(N_);
        otf_ = backend.template allocate<Complex>(N_);
        denom1_ = backend.template allocate<float>(N_);
        denom2_ = backend.template allocate<float>(N_);
        gx_ = backend.template allocate<Complex>(W_);
        gy_ = backend.template allocate<Complex>(H_);
        for (int c = 0; c < channels; ++c) {
            nomin1_[c] = backend.template allocate<Complex>(N_);
            n_[c] = backend.template allocate<Complex>(N_);
        }
        plan2d_.emplace(backend.plan2d(H, W));
        initTvl2Solver(kernel, kw, kh);
    }

    ~Tvl2Solver() = default;
    Tvl2Solver(const Tvl2Solver&) = delete;
    Tvl2Solver& operator=(const Tvl2Solver&) = delete;

    // Deconvolves the observed image (one host plane of N floats per channel)
    // with weight lambda into `result`, which may be the same planes: data
    // weight mu = 0.05 / lambda and one step at each beta = 10, 30, 90, ...
    // <= 100 mu. The terms that depend on the image or on lambda are made
    // here, so each call gives what a fresh solver would. With no step
    // (lambda > 0.5) the result is the observed image. Returns false when
    // `cancel` was raised between steps; the host keeps at most one step
    // queued ahead, so a cancelled call stops after the step in flight.
    bool deconvolve(const float* const* observed, float* const* result, float lambda,
                    const std::atomic<bool>* cancel = nullptr)
    {
        const Tvl2Schedule schedule = tvl2Schedule(lambda);
        if (schedule.betas.empty()) {
            for (int c = 0; c < channels_; ++c)
                if (result[c] != observed[c])
                    std::memcpy(result[c], observed[c], N_ * sizeof(float));
            return true;
        }
        uploadObservedImage(observed);
        for (const float beta : schedule.betas) {
            if (cancel && cancel->load(std::memory_order_relaxed))
                return false;
            tvl2Step(beta, schedule.dataWeight);
            backend_.throttle();
        }
        downloadResult(result);
        return true;
    }

    // Frees every buffer and plan; the destructor does the same when it was
    // not called (a failed step, an early end of the pass).
    void releaseTvl2Solver()
    {
        backend_.waitForQueuedWork();
        plan2d_.reset();
        estimate_.reset();
        h_.reset();
        v_.reset();
        plane_.reset();
        otf_.reset();
        denom1_.reset();
        denom2_.reset();
        gx_.reset();
        gy_.reset();
        for (int c = 0; c < kMaxTvl2Channels; ++c) {
            nomin1_[c].reset();
            n_[c].reset();
        }
    }

private:
    template <class T>
    using Buffer = typename Backend::template Buffer<T>;

    // Work still queued reads and writes the buffers: it ends before they go,
    // also when the constructor throws after queuing some. The last member,
    // so the first to go.
    struct QueueDrain {
        Backend& backend;
        ~QueueDrain() { backend.waitForQueuedWork(); }
    };

    // The terms of the kernel: otf, denom1 = |otf|^2 with its zeros replaced
    // by its smallest positive value (FLT_MAX if none), denom2 = |Gx|^2 + |Gy|^2.
    void initTvl2Solver(const float* kernel, int kw, int kh)
    {
        computeDifferenceSpectra();
        computeDeviceOtf(kernel, kw, kh);
        backend_.computeDenom1(otf_.get(), denom1_.get(), W_, H_);
        const float minVal = backend_.smallestPositive(denom1_.get(), N_);
        backend_.regularDenom1(denom1_.get(), minVal, W_, H_);
        backend_.computeDenom2(denom2_.get(), gx_.get(), gy_.get(), W_, H_);
        backend_.checkPendingError();
    }

    // The observed image becomes the estimate the first step starts from, and
    // nomin1 slice c = conj(OTF) * DFT(channel c).
    void uploadObservedImage(const float* const* planes)
    {
        const auto channelPlane = n_[0].get(); // free until the first step
        if constexpr (kOnePlane) {
            backend_.upload(estimate_.get(), planes[0], N_);
            backend_.planeToComplex(channelPlane, estimate_.get(), W_, H_);
            backend_.transform(*plan2d_, channelPlane, nomin1_[0].get(), kCufftForward);
            backend_.computeNomin1(nomin1_[0].get(), otf_.get(), W_, H_);
        } else {
            backend_.fillZero(estimate_.get(), N_);
            for (int c = 0; c < channels_; ++c) {
                backend_.upload(plane_.get(), planes[c], N_);
                backend_.packChannel(estimate_.get(), plane_.get(), static_cast<unsigned>(c), W_, H_);
            }
            for (int c = 0; c < channels_; ++c) {
                backend_.channelToComplex(channelPlane, estimate_.get(), static_cast<unsigned>(c), W_, H_);
                backend_.transform(*plan2d_, channelPlane, nomin1_[c].get(), kCufftForward);
                backend_.computeNomin1(nomin1_[c].get(), otf_.get(), W_, H_);
            }
        }
        backend_.checkPendingError();
    }

    // One alternating-minimisation step for penalty beta and data weight mu.
    void tvl2Step(float beta, float mu)
    {
        const float gamma = beta / mu;
        const float thre = 1.0f / beta;
        backend_.updateHV(h_.get(), v_.get(), estimate_.get(), W_, H_, thre);
        if constexpr (kOnePlane)
            backend_.updateN(n_[0].get(), h_.get(), v_.get(), W_, H_);
        else
            backend_.updateN(n_[0].get(), n_[1].get(), n_[2].get(), h_.get(), v_.get(), W_, H_);
        for (int c = 0; c < channels_; ++c) {
            const auto spectrum = n_[c].get();
            backend_.transform(*plan2d_, spectrum, spectrum, kCufftForward);
            backend_.updateFS(spectrum, denom1_.get(), denom2_.get(), nomin1_[c].get(), W_, H_, gamma);
            backend_.transform(*plan2d_, spectrum, spectrum, kCufftInverse);
        }
        // The inverse transforms are unnormalised.
        const float normalFactor = static_cast<float>(1.0 / static_cast<double>(N_));
        if constexpr (kOnePlane)
            backend_.updateS(estimate_.get(), n_[0].get(), W_, H_, normalFactor);
        else
            backend_.updateS(estimate_.get(), n_[0].get(), n_[1].get(), n_[2].get(), W_, H_, normalFactor);
        backend_.checkPendingError();
    }

    // The current estimate, one host plane of N floats per channel.
    void downloadResult(float* const* planes)
    {
        if constexpr (kOnePlane) {
            backend_.download(planes[0], estimate_.get(), N_);
        } else {
            for (int c = 0; c < channels_; ++c) {
                backend_.unpackChannel(plane_.get(), estimate_.get(), static_cast<unsigned>(c), W_, H_);
                backend_.download(planes[c], plane_.get(), N_);
            }
        }
    }

    // gx, gy = the 1-D spectra of the periodic difference filter [1, -1].
    void computeDifferenceSpectra()
    {
        const auto spectrumOfDifference = [this](unsigned length, auto spectrum) {
            std::vector<Complex> sequence(length, Complex{0.0f, 0.0f});
            sequence[0] = Complex{1.0f, 0.0f};
            sequence[1] = Complex{-1.0f, 0.0f};
            auto input = backend_.template allocate<Complex>(length);
            backend_.upload(input.get(), sequence.data(), length);
            const auto plan = backend_.plan1d(static_cast<int>(length));
            backend_.transform(plan, input.get(), spectrum, kCufftForward);
            // The input goes when this returns, the transform may still be reading it.
            backend_.waitForQueuedWork();
        };
        spectrumOfDifference(W_, gx_.get());
        spectrumOfDifference(H_, gy_.get());
    }

    // otf = DFT of the kernel placed on the grid with its centre tap at (0, 0).
    void computeDeviceOtf(const float* kernel, int kw, int kh)
    {
        const std::size_t taps = static_cast<std::size_t>(kw) * static_cast<std::size_t>(kh);
        auto deviceKernel = backend_.template allocate<float>(taps);
        backend_.upload(deviceKernel.get(), kernel, taps);
        const auto grid = n_[0].get(); // free until the first step
        backend_.fillZero(grid, N_);
        backend_.placeKernel(grid, deviceKernel.get(), kw, kh, W_, H_);
        backend_.transform(*plan2d_, grid, otf_.get(), kCufftForward);
        backend_.waitForQueuedWork(); // as above, for the kernel's taps
    }

    Backend& backend_;
    const unsigned W_;
    const unsigned H_;
    const std::size_t N_;
    const int channels_;
    Buffer<Element> estimate_; // the estimate a step starts from, replaced by its result
    Buffer<Element> h_;        // shrunk horizontal differences
    Buffer<Element> v_;        // shrunk vertical differences
    Buffer<float> plane_;      // one channel on its way to or from the host; pixels only
    Buffer<Complex> otf_;      // transfer function of the kernel
    Buffer<float> denom1_;     // |OTF|^2, zeros regularised
    Buffer<float> denom2_;     // |Gx|^2 + |Gy|^2
    Buffer<Complex> gx_;       // spectrum of the horizontal difference, W values
    Buffer<Complex> gy_;       // spectrum of the vertical difference, H values
    Buffer<Complex> nomin1_[kMaxTvl2Channels]; // conj(OTF) * Y_c; null for channels not solved
    Buffer<Complex> n_[kMaxTvl2Channels]; // adjoint differences, then their spectra; null for channels not solved
    std::optional<typename Backend::Plan> plan2d_; // H x W complex-to-complex
    QueueDrain drain_{backend_};
};

// One deconvolution with a solver of its own: `channels` planes of W x H
// floats blurred by `kernel` (kh x kw, row-major), weight lambda; see
// Tvl2Solver::deconvolve. Throws std::invalid_argument when the sizes are out
// of range.
template <class Backend, class Element = Pixel>
bool runTvl2Deconvolution(Backend& backend, const float* const* observed, float* const* result, int channels, int W,
                          int H, const float* kernel, int kw, int kh, float lambda,
                          const std::atomic<bool>* cancel = nullptr)
{
    Tvl2Solver<Backend, Element> solver(backend, W, H, channels, kernel, kw, kh);
    const bool finished = solver.deconvolve(observed, result, lambda, cancel);
    solver.releaseTvl2Solver();
    return finished;
}
