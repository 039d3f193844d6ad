/*
 * Runs the solver's device operations on the host instead of a GPU. Buffers come from FFTW's
 * aligned allocator, and each transform plans, runs and destroys an FFTW plan on the spot. Every
 * per-element operation loops over the image and calls the matching per-element function from
 * tvl2_element_ops.h. Nothing is queued, so each call's output is complete when it returns.
 */
#include "fftw_tvl2_backend.h"

#include <cfloat>
#include <new>

#include <fftw3.h>

#include "tvl2_element_ops.h"

namespace {

// The host counterpart of a kernel launch over a W x H image.
template <class Body>
void forEachElement(unsigned W, unsigned H, const Body& body)
{
    // Visits each of the W*H elements once, rows outer and columns inner; a zero width or height
    // visits nothing.
    for (unsigned y = 0; y < H; ++y)
        for (unsigned x = 0; x < W; ++x)
            body(x, y, tvl2_indexOf(x, y, W));
}

} // namespace

void FftwBackend::AlignedFree::operator()(void* memory) const noexcept
{
    fftwf_free(memory);
}

void* FftwBackend::allocateBytes(std::size_t bytes)
{
    // fftwf_malloc reports failure with null; throwing bad_alloc makes a failed allocation behave
    // like a failed new for the Buffer's caller.
    void* memory = fftwf_malloc(bytes);
    if (!memory)
        throw std::bad_alloc();
    return memory;
}

void FftwBackend::transform(const Plan& plan, Complex* in, Complex* out, int direction)
{
    auto* input = reinterpret_cast<fftwf_complex*>(in);
    auto* output = reinterpret_cast<fftwf_complex*>(out);
    // A plan with one row is a 1-D transform of length cols. FFTW_ESTIMATE plans without trial
    // runs, so the input's contents survive planning. The backward direction is unnormalised, so
    // the caller applies the 1/N factor itself.
    fftwf_plan fftw = plan.rows == 1 ? fftwf_plan_dft_1d(plan.cols, input, output, direction, FFTW_ESTIMATE)
                                     : fftwf_plan_dft_2d(plan.rows, plan.cols, input, output, direction, FFTW_ESTIMATE);
    fftwf_execute(fftw);
    fftwf_destroy_plan(fftw);
}

float FftwBackend::smallestPositive(const float* values, std::size_t count)
{
    // FLT_MAX is the result when no value qualifies, as for an input of only zero, negative, NaN
    // and infinite values. Which values count as smaller positives is decided by
    // tvl2_replacesSmallestPositive.
    float smallest = FLT_MAX;
    for (std::size_t i = 0; i < count; ++i)
        if (tvl2_replacesSmallestPositive(values[i], smallest))
            smallest = values[i];
    return smallest;
}

void FftwBackend::computeDenom2(float* g, const Complex* gx, const Complex* gy, unsigned W, unsigned H)
{
    // Passes x and y rather than the flat index, because gx holds one value per column and gy one
    // per row.
    forEachElement(W, H, [&](unsigned x, unsigned y, unsigned) { tvl2_computeDenom2At(x, y, W, g, gx, gy); });
}

void FftwBackend::computeNomin1(Complex* B, const Complex* otf, unsigned W, unsigned H)
{
    forEachElement(W, H, [&](unsigned, unsigned, unsigned i) { tvl2_computeNomin1At(i, B, otf); });
}

void FftwBackend::computeDenom1(const Complex* otf, float* denom1, unsigned W, unsigned H)
{
    forEachElement(W, H, [&](unsigned, unsigned, unsigned i) { tvl2_computeDenom1At(i, otf, denom1); });
}

void FftwBackend::regularDenom1(float* denom1, float minVal, unsigned W, unsigned H)
{
    forEachElement(W, H, [&](unsigned, unsigned, unsigned i) { tvl2_regularDenom1At(i, denom1, minVal); });
}

void FftwBackend::updateHV(Pixel* h, Pixel* v, const Pixel* s, unsigned W, unsigned H, float thre)
{
    // The per-pixel update gets x, y, W and H, not just the index, since it works from the
    // element's position in the image.
    forEachElement(W, H, [&](unsigned x, unsigned y, unsigned) { tvl2_updateHVPixelsAt(x, y, W, H, h, v, s, thre); });
}

void FftwBackend::updateHV(float* h, float* v, const float* s, unsigned W, unsigned H, float thre)
{
    forEachElement(W, H, [&](unsigned x, unsigned y, unsigned) { tvl2_updateHVPlaneAt(x, y, W, H, h, v, s, thre); });
}

void FftwBackend::updateN(Complex* n0, const float* h, const float* v, unsigned W, unsigned H)
{
    forEachElement(W, H, [&](unsigned x, unsigned y, unsigned) { tvl2_updateNPlaneAt(x, y, W, H, n0, h, v); });
}

void FftwBackend::updateN(Complex* n0, Complex* n1, Complex* n2, const Pixel* h, const Pixel* v, unsigned W,
                          unsigned H)
{
    forEachElement(W, H, [&](unsigned x, unsigned y, unsigned) { tvl2_updateNPixelsAt(x, y, W, H, n0, n1, n2, h, v); });
}

void FftwBackend::updateFS(Complex* FS, const float* denom1, const float* denom2, const Complex* nomin1, unsigned W,
                           unsigned H, float beta)
{
    forEachElement(W, H,
                   [&](unsigned, unsigned, unsigned i) { tvl2_updateFSAt(i, FS, denom1, denom2, nomin1, beta); });
}

void FftwBackend::updateS(Pixel* s, const Complex* n0, const Complex* n1, const Complex* n2, unsigned W, unsigned H,
                          float normalFactor)
{
    forEachElement(W, H, [&](unsigned, unsigned, unsigned i) { tvl2_updateSPixelsAt(i, s, n0, n1, n2, normalFactor); });
}

void FftwBackend::updateS(float* s, const Complex* n0, unsigned W, unsigned H, float normalFactor)
{
    forEachElement(W, H, [&](unsigned, unsigned, unsigned i) { tvl2_updateSPlaneAt(i, s, n0, normalFactor); });
}

void FftwBackend::placeKernel(Complex* grid, const float* kernel, int kw, int kh, unsigned W, unsigned H)
{
    // Loops over kernel taps, not image elements: a 3x3 kernel makes 9 calls, each placing one tap
    // into the W x H grid.
    for (int tap = 0; tap < kw * kh; ++tap)
        tvl2_placeKernelTapAt(tap, grid, kernel, kw, kh, static_cast<int>(W), static_cast<int>(H));
}

void FftwBackend::packChannel(Pixel* image, const float* plane, unsigned c, unsigned W, unsigned H)
{
    // Only channel c of each pixel is written from the plane; the other channels keep their
    // values.
    forEachElement(W, H, [&](unsigned, unsigned, unsigned i) { tvl2_packChannelAt(i, image, plane, c); });
}

void FftwBackend::unpackChannel(float* plane, const Pixel* image, unsigned c, unsigned W, unsigned H)
{
    forEachElement(W, H, [&](unsigned, unsigned, unsigned i) { tvl2_unpackChannelAt(i, plane, image, c); });
}

void FftwBackend::channelToComplex(Complex* out, const Pixel* image, unsigned c, unsigned W, unsigned H)
{
    forEachElement(W, H, [&](unsigned, unsigned, unsigned i) { tvl2_channelToComplexAt(i, out, image, c); });
}

void FftwBackend::planeToComplex(Complex* out, const float* plane, unsigned W, unsigned H)
{
    forEachElement(W, H, [&](unsigned, unsigned, unsigned i) { tvl2_planeToComplexAt(i, out, plane); });
}
