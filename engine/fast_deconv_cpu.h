#pragma once

#include <memory>
#include <mutex>
#include <vector>

#include "cancellation.h"
#include "plane_ops.h"

// Per-pass state of the CPU TV-L2 deconvolution: the FFT plans and the transfer
// functions of the kernel and of the two difference filters, which depend only
// on the kernel and the plane size and are therefore built once per pass.
class DeconvBuffers;

struct DeconvBuffersDeleter {
    void operator()(DeconvBuffers* buffers) const;
};
using DeconvBuffersPtr = std::unique_ptr<DeconvBuffers, DeconvBuffersDeleter>;

// Builds the state for planes of H rows by W columns deconvolved with `kernel`,
// whose transforms use `fftThreads` threads (0: every core). Throws
// std::bad_alloc when the buffers or plans cannot be made.
DeconvBuffersPtr initDeconvBuffers(int H, int W, const PsfKernel& kernel, int fftThreads = 0);

// Frees what initDeconvBuffers allocated.
void releaseDeconvBuffers(DeconvBuffersPtr& buffers);

// Keeps the state of a pass's tiles for the next tile of the same plane size,
// kernel and threads, so that each worker makes its plans, transfer
// functions and buffers once per pass rather than once per tile. Shared by
// the workers; what it keeps goes with it.
class DeconvBuffersCache {
public:
    // A kept state that fits, else a new one (see initDeconvBuffers).
    DeconvBuffersPtr take(int H, int W, const PsfKernel& kernel, int fftThreads);
    // Keeps `buffers` for a later take.
    void give(DeconvBuffersPtr buffers);

private:
    std::mutex mutex_;
    std::vector<DeconvBuffersPtr> idle_;
};

// TV-L2 deconvolution of `observed` (H x W) into `output` with the given weight:
// minimises (g/2)|k * x - y|^2 + sum |dh x| + |dv x|, g = 0.05 / weight, by half-
// quadratic splitting over beta = 10, 30, 90, ... <= 100 g. A weight above 0.5
// runs no stage and copies the plane. Throws JobCancelled between stages.
void fastDeconvCPU(DeconvBuffers& buffers, const float* observed, float* output, int H, int W,
                   float weight, const CancelFlag* cancel = nullptr);

// Makes FFTW's planner safe to enter from several jobs at once and runs the
// threads of its transforms on OpenCV's pool. Idempotent.
void initFftwThreads();

// Marks the calling thread, while it lives, as running one of several tiles at
// once. OpenCV runs loops there one after the other; a transform planned for
// more than one thread then starts threads of its own.
class ConcurrentTileScope {
public:
    ConcurrentTileScope();
    ~ConcurrentTileScope();
    ConcurrentTileScope(const ConcurrentTileScope&) = delete;
    ConcurrentTileScope& operator=(const ConcurrentTileScope&) = delete;

private:
    bool previous_;
};
