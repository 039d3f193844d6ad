#ifndef ZENTAVO_TVL2_ELEMENT_OPS_H
#define ZENTAVO_TVL2_ELEMENT_OPS_H

// Per-element arithmetic of the TV-L2 solver, in one dialect that compiles as
// host C++, as CUDA and as OpenCL C: plain functions with a tvl2_ prefix, no
// namespaces, references or overloads, values built with TVL2_COMPLEX and
// TVL2_PIXEL, device buffers marked TVL2_GLOBAL. Each device kernel maps one
// thread (work-item) to (x, y) and calls the matching *At function; the host
// emulation calls the very same functions in plain loops. Every compiler is
// kept from contracting a multiply and an add into one rounding (FP_CONTRACT
// OFF here, --fmad=false for CUDA, ISO mode on the host), so all of them round
// every operation the same way.
//
// Layout: an image of W columns and H rows, element (x, y) at i = y W + x.

#if defined(__OPENCL_VERSION__)

#pragma OPENCL FP_CONTRACT OFF
// A complex value (x real, y imaginary) and a pixel of up to three channels
// (x, y, z; w unused), with the layout of the host's Complex and Pixel.
typedef float2 Complex;
typedef float4 Pixel;
#define TVL2_FUNCTION static inline
#define TVL2_GLOBAL __global
#define TVL2_COMPLEX(re, im) ((Complex)((re), (im)))
#define TVL2_PIXEL(x, y, z, w) ((Pixel)((x), (y), (z), (w)))
#define TVL2_FABS fabs

#else

#include <math.h>

#include "tvl2_types.h"

#if defined(__CUDACC__)
#define TVL2_FUNCTION __host__ __device__ __forceinline__
#else
#define TVL2_FUNCTION inline
#endif
#define TVL2_GLOBAL
#define TVL2_COMPLEX(re, im) (Complex{(re), (im)})
#define TVL2_PIXEL(x, y, z, w) (Pixel{(x), (y), (z), (w)})
#define TVL2_FABS fabsf

#endif

TVL2_FUNCTION unsigned tvl2_indexOf(unsigned x, unsigned y, unsigned W) { return y * W + x; }

// The launch shape of the per-element kernels: blocks of 16 x 16 threads,
// enough block columns for W and enough block rows for H up to CUDA's limit
// of 65535. A thread takes its column and the rows from its first on, one
// grid height apart, so that a grid covers a plane of any height (65535 block
// rows alone reach 1,048,560 rows).
#define TVL2_BLOCK_SIDE 16u
#define TVL2_MAX_BLOCK_ROWS 65535u
TVL2_FUNCTION unsigned tvl2_blockColumnsFor(unsigned W) { return (W + TVL2_BLOCK_SIDE - 1u) / TVL2_BLOCK_SIDE; }
TVL2_FUNCTION unsigned tvl2_blockRowsFor(unsigned H)
{
    const unsigned rows = (H + TVL2_BLOCK_SIDE - 1u) / TVL2_BLOCK_SIDE;
    return rows < TVL2_MAX_BLOCK_ROWS ? rows : TVL2_MAX_BLOCK_ROWS;
}
TVL2_FUNCTION unsigned tvl2_firstRowOfThread(unsigned blockRow, unsigned threadRow)
{
    return blockRow * TVL2_BLOCK_SIDE + threadRow;
}
TVL2_FUNCTION unsigned tvl2_rowStrideOfGrid(unsigned blockRows) { return blockRows * TVL2_BLOCK_SIDE; }

// Periodic neighbours: the successor of the last index is 0 and the
// predecessor of 0 is the last index.
TVL2_FUNCTION unsigned tvl2_nextWrapped(unsigned i, unsigned n) { return i + 1u == n ? 0u : i + 1u; }
TVL2_FUNCTION unsigned tvl2_previousWrapped(unsigned i, unsigned n) { return i == 0u ? n - 1u : i - 1u; }

TVL2_FUNCTION float tvl2_channel(Pixel p, unsigned c) { return c == 0u ? p.x : (c == 1u ? p.y : p.z); }

// p with channel c replaced by value.
TVL2_FUNCTION Pixel tvl2_withChannel(Pixel p, unsigned c, float value)
{
    if (c == 0u)
        p.x = value;
    else if (c == 1u)
        p.y = value;
    else
        p.z = value;
    return p;
}

TVL2_FUNCTION float tvl2_squaredMagnitude(Complex k) { return k.x * k.x + k.y * k.y; }

// conj(k) * b
TVL2_FUNCTION Complex tvl2_conjugateTimes(Complex k, Complex b)
{
    return TVL2_COMPLEX(b.x * k.x + b.y * k.y, k.x * b.y - b.x * k.y);
}

// Soft shrinkage, the minimiser of |w| + (1 / (2 thre)) (w - d)^2: d moved
// towards zero by thre; a magnitude of thre or less gives exactly 0.
TVL2_FUNCTION float tvl2_shrink(float d, float thre)
{
    const float magnitude = TVL2_FABS(d);
    const float excess = magnitude - thre;
    if (excess <= 0.0f)
        return 0.0f;
    return excess * (d / magnitude);
}

// Grid position of tap (row, col) of a kh x kw kernel on an H x W grid: the
// centre tap lands on (0, 0), the taps above and left of it wrap around. In
// unsigned arithmetic: a grid may hold up to 2^32 - 1 elements, whose row
// offsets pass the largest int.
TVL2_FUNCTION unsigned tvl2_otfIndex(int row, int col, int kh, int kw, int H, int W)
{
    const unsigned gridRow = ((unsigned)H - (unsigned)(kh / 2) + (unsigned)row) % (unsigned)H;
    const unsigned gridCol = ((unsigned)W - (unsigned)(kw / 2) + (unsigned)col) % (unsigned)W;
    return gridRow * (unsigned)W + gridCol;
}

// Puts tap `tap` (row-major) of a kh x kw kernel `taps` on the H x W grid as (tap, 0).
TVL2_FUNCTION void tvl2_placeKernelTapAt(int tap, TVL2_GLOBAL Complex* grid, TVL2_GLOBAL const float* taps, int kw,
                                         int kh, int W, int H)
{
    grid[tvl2_otfIndex(tap / kw, tap % kw, kh, kw, H, W)] = TVL2_COMPLEX(taps[tap], 0.0f);
}

// The zero regularisation takes the smallest value that is > 0 and < current;
// NaN never qualifies.
TVL2_FUNCTION bool tvl2_replacesSmallestPositive(float value, float current) { return value > 0.0f && value < current; }

// g = |Gx(x)|^2 + |Gy(y)|^2: the transfer function of the two periodic
// difference filters, squared.
TVL2_FUNCTION void tvl2_computeDenom2At(unsigned x, unsigned y, unsigned W, TVL2_GLOBAL float* g,
                                        TVL2_GLOBAL const Complex* gx, TVL2_GLOBAL const Complex* gy)
{
    g[tvl2_indexOf(x, y, W)] = tvl2_squaredMagnitude(gx[x]) + tvl2_squaredMagnitude(gy[y]);
}

// B = conj(OTF) * B, in place.
TVL2_FUNCTION void tvl2_computeNomin1At(unsigned i, TVL2_GLOBAL Complex* B, TVL2_GLOBAL const Complex* otf)
{
    B[i] = tvl2_conjugateTimes(otf[i], B[i]);
}

// denom1 = |OTF|^2
TVL2_FUNCTION void tvl2_computeDenom1At(unsigned i, TVL2_GLOBAL const Complex* otf, TVL2_GLOBAL float* denom1)
{
    denom1[i] = tvl2_squaredMagnitude(otf[i]);
}

// Exact zeros of denom1 become minVal, so that no frequency divides by zero.
TVL2_FUNCTION void tvl2_regularDenom1At(unsigned i, TVL2_GLOBAL float* denom1, float minVal)
{
    if (denom1[i] == 0.0f)
        denom1[i] = minVal;
}

// h = shrink(Dx s), v = shrink(Dy s) with periodic forward differences; w holds
// the plain differences.
TVL2_FUNCTION void tvl2_updateHVPixelsAt(unsigned x, unsigned y, unsigned W, unsigned H, TVL2_GLOBAL Pixel* h,
                                         TVL2_GLOBAL Pixel* v, TVL2_GLOBAL const Pixel* s, float thre)
{
    const Pixel here = s[tvl2_indexOf(x, y, W)];
    const Pixel right = s[tvl2_indexOf(tvl2_nextWrapped(x, W), y, W)];
    const Pixel below = s[tvl2_indexOf(x, tvl2_nextWrapped(y, H), W)];
    h[tvl2_indexOf(x, y, W)] = TVL2_PIXEL(tvl2_shrink(right.x - here.x, thre), tvl2_shrink(right.y - here.y, thre),
                                          tvl2_shrink(right.z - here.z, thre), right.w - here.w);
    v[tvl2_indexOf(x, y, W)] = TVL2_PIXEL(tvl2_shrink(below.x - here.x, thre), tvl2_shrink(below.y - here.y, thre),
                                          tvl2_shrink(below.z - here.z, thre), below.w - here.w);
}

// The same for a single channel held as a float plane.
TVL2_FUNCTION void tvl2_updateHVPlaneAt(unsigned x, unsigned y, unsigned W, unsigned H, TVL2_GLOBAL float* h,
                                        TVL2_GLOBAL float* v, TVL2_GLOBAL const float* s, float thre)
{
    const float here = s[tvl2_indexOf(x, y, W)];
    h[tvl2_indexOf(x, y, W)] = tvl2_shrink(s[tvl2_indexOf(tvl2_nextWrapped(x, W), y, W)] - here, thre);
    v[tvl2_indexOf(x, y, W)] = tvl2_shrink(s[tvl2_indexOf(x, tvl2_nextWrapped(y, H), W)] - here, thre);
}

// n_c = Dx^T h_c + Dy^T v_c (adjoint of the periodic forward differences) as a
// complex plane with zero imaginary part. A null n_c is a channel not solved.
TVL2_FUNCTION void tvl2_updateNPixelsAt(unsigned x, unsigned y, unsigned W, unsigned H, TVL2_GLOBAL Complex* n0,
                                        TVL2_GLOBAL Complex* n1, TVL2_GLOBAL Complex* n2, TVL2_GLOBAL const Pixel* h,
                                        TVL2_GLOBAL const Pixel* v)
{
    const unsigned i = tvl2_indexOf(x, y, W);
    const Pixel hHere = h[i];
    const Pixel hLeft = h[tvl2_indexOf(tvl2_previousWrapped(x, W), y, W)];
    const Pixel vHere = v[i];
    const Pixel vAbove = v[tvl2_indexOf(x, tvl2_previousWrapped(y, H), W)];
    n0[i] = TVL2_COMPLEX((hLeft.x - hHere.x) + (vAbove.x - vHere.x), 0.0f);
    if (n1)
        n1[i] = TVL2_COMPLEX((hLeft.y - hHere.y) + (vAbove.y - vHere.y), 0.0f);
    if (n2)
        n2[i] = TVL2_COMPLEX((hLeft.z - hHere.z) + (vAbove.z - vHere.z), 0.0f);
}

// The same for a single channel held as a float plane.
TVL2_FUNCTION void tvl2_updateNPlaneAt(unsigned x, unsigned y, unsigned W, unsigned H, TVL2_GLOBAL Complex* n0,
                                       TVL2_GLOBAL const float* h, TVL2_GLOBAL const float* v)
{
    const unsigned i = tvl2_indexOf(x, y, W);
    n0[i] = TVL2_COMPLEX((h[tvl2_indexOf(tvl2_previousWrapped(x, W), y, W)] - h[i]) +
                             (v[tvl2_indexOf(x, tvl2_previousWrapped(y, H), W)] - v[i]),
                         0.0f);
}

// FS = (beta FS + nomin1) / (beta denom2 + denom1): the per-frequency
// minimiser of the quadratic image subproblem for one channel (nomin1 is that
// channel's); beta is the penalty over the data weight.
TVL2_FUNCTION void tvl2_updateFSAt(unsigned i, TVL2_GLOBAL Complex* FS, TVL2_GLOBAL const float* denom1,
                                   TVL2_GLOBAL const float* denom2, TVL2_GLOBAL const Complex* nomin1, float beta)
{
    const float den = beta * denom2[i] + denom1[i];
    const Complex m = nomin1[i];
    const Complex F = FS[i];
    FS[i] = TVL2_COMPLEX((F.x * beta + m.x) / den, (F.y * beta + m.y) / den);
}

// s = Re(n_c) / N from the unnormalised inverse transforms; a channel not
// solved stays 0.
TVL2_FUNCTION void tvl2_updateSPixelsAt(unsigned i, TVL2_GLOBAL Pixel* s, TVL2_GLOBAL const Complex* n0,
                                        TVL2_GLOBAL const Complex* n1, TVL2_GLOBAL const Complex* n2,
                                        float normalFactor)
{
    s[i] = TVL2_PIXEL(n0[i].x * normalFactor, n1 ? n1[i].x * normalFactor : 0.0f,
                      n2 ? n2[i].x * normalFactor : 0.0f, 0.0f);
}

// The same for a single channel held as a float plane.
TVL2_FUNCTION void tvl2_updateSPlaneAt(unsigned i, TVL2_GLOBAL float* s, TVL2_GLOBAL const Complex* n0,
                                       float normalFactor)
{
    s[i] = n0[i].x * normalFactor;
}

// Moves one host plane into channel c of the image, and back.
TVL2_FUNCTION void tvl2_packChannelAt(unsigned i, TVL2_GLOBAL Pixel* image, TVL2_GLOBAL const float* plane,
                                      unsigned c)
{
    image[i] = tvl2_withChannel(image[i], c, plane[i]);
}
TVL2_FUNCTION void tvl2_unpackChannelAt(unsigned i, TVL2_GLOBAL float* plane, TVL2_GLOBAL const Pixel* image,
                                        unsigned c)
{
    plane[i] = tvl2_channel(image[i], c);
}

// (channel c, 0): the complex input of a channel's forward transform.
TVL2_FUNCTION void tvl2_channelToComplexAt(unsigned i, TVL2_GLOBAL Complex* out, TVL2_GLOBAL const Pixel* image,
                                           unsigned c)
{
    out[i] = TVL2_COMPLEX(tvl2_channel(image[i], c), 0.0f);
}

// (plane, 0) for a single channel held as a float plane.
TVL2_FUNCTION void tvl2_planeToComplexAt(unsigned i, TVL2_GLOBAL Complex* out, TVL2_GLOBAL const float* plane)
{
    out[i] = TVL2_COMPLEX(plane[i], 0.0f);
}

#endif // ZENTAVO_TVL2_ELEMENT_OPS_H
