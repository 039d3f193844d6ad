// The OpenCL kernels of the TV-L2 solver, compiled at run time after the
// per-element arithmetic of tvl2_element_ops.h (the build puts both into one
// source string). Each kernel maps work-item (x, first row) of a 2-D range
// of tvl2_blockColumnsFor(W) x tvl2_blockRowsFor(H) groups of 16 x 16 to
// column x and to its rows one range height apart, as the CUDA kernels do;
// work-items past the right or bottom edge do nothing. Buffers are row-major,
// element (x, y) at y W + x. A pointer argument may be null where the element
// function says so (channels not solved).

#define FOR_EACH_ELEMENT_OF_ITEM(x, y, W, H)                                                                           \
    const uint x = (uint)get_global_id(0);                                                                             \
    if (x < (W))                                                                                                       \
        for (uint y = (uint)get_global_id(1); y < (H); y += (uint)get_global_size(1))

// g = |gx(x)|^2 + |gy(y)|^2
__kernel void d_compute_denom2(__global float* g, __global const Complex* gx, __global const Complex* gy, uint dataW,
                               uint dataH)
{
    FOR_EACH_ELEMENT_OF_ITEM(x, y, dataW, dataH) tvl2_computeDenom2At(x, y, dataW, g, gx, gy);
}

// d_B = conj(d_otf) * d_B
__kernel void d_compute_nomin1(__global Complex* d_B, __global const Complex* d_otf, uint dataW, uint dataH)
{
    FOR_EACH_ELEMENT_OF_ITEM(x, y, dataW, dataH) tvl2_computeNomin1At(tvl2_indexOf(x, y, dataW), d_B, d_otf);
}

// d_denom1 = |d_otf|^2
__kernel void d_compute_denom1(__global const Complex* d_otf, __global float* d_denom1, uint dataW, uint dataH)
{
    FOR_EACH_ELEMENT_OF_ITEM(x, y, dataW, dataH) tvl2_computeDenom1At(tvl2_indexOf(x, y, dataW), d_otf, d_denom1);
}

// exact zeros of d_denom1 become min_val
__kernel void d_regular_denom1(__global float* d_denom1, float min_val, uint dataW, uint dataH)
{
    FOR_EACH_ELEMENT_OF_ITEM(x, y, dataW, dataH) tvl2_regularDenom1At(tvl2_indexOf(x, y, dataW), d_denom1, min_val);
}

// d_h, d_v = shrunk periodic forward differences of the estimate s
__kernel void d_updateHV_pixels(__global Pixel* d_h, __global Pixel* d_v, __global const Pixel* s, uint dataW,
                                uint dataH, float thre)
{
    FOR_EACH_ELEMENT_OF_ITEM(x, y, dataW, dataH) tvl2_updateHVPixelsAt(x, y, dataW, dataH, d_h, d_v, s, thre);
}
__kernel void d_updateHV_plane(__global float* d_h, __global float* d_v, __global const float* s, uint dataW,
                               uint dataH, float thre)
{
    FOR_EACH_ELEMENT_OF_ITEM(x, y, dataW, dataH) tvl2_updateHVPlaneAt(x, y, dataW, dataH, d_h, d_v, s, thre);
}

// n_c = adjoint differences of h and v; n1 and n2 null for channels not solved
__kernel void d_updateN_pixels(__global Complex* n0, __global Complex* n1, __global Complex* n2,
                               __global const Pixel* h, __global const Pixel* v, uint dataW, uint dataH)
{
    FOR_EACH_ELEMENT_OF_ITEM(x, y, dataW, dataH) tvl2_updateNPixelsAt(x, y, dataW, dataH, n0, n1, n2, h, v);
}
__kernel void d_updateN_plane(__global Complex* n0, __global const float* h, __global const float* v, uint dataW,
                              uint dataH)
{
    FOR_EACH_ELEMENT_OF_ITEM(x, y, dataW, dataH) tvl2_updateNPlaneAt(x, y, dataW, dataH, n0, h, v);
}

// FS = (beta FS + nomin1) / (beta denom2 + denom1) for one channel
__kernel void d_updateFS(__global Complex* FS, __global const float* denom1, __global const float* denom2,
                         __global const Complex* nomin1, uint dataW, uint dataH, float beta)
{
    FOR_EACH_ELEMENT_OF_ITEM(x, y, dataW, dataH)
    tvl2_updateFSAt(tvl2_indexOf(x, y, dataW), FS, denom1, denom2, nomin1, beta);
}

// d_s = Re(n_c) NORMAL_FACTOR
__kernel void d_updateS_pixels(__global Pixel* d_s, __global const Complex* n0, __global const Complex* n1,
                               __global const Complex* n2, uint dataW, uint dataH, float NORMAL_FACTOR)
{
    FOR_EACH_ELEMENT_OF_ITEM(x, y, dataW, dataH)
    tvl2_updateSPixelsAt(tvl2_indexOf(x, y, dataW), d_s, n0, n1, n2, NORMAL_FACTOR);
}
__kernel void d_updateS_plane(__global float* d_s, __global const Complex* n0, uint dataW, uint dataH,
                              float NORMAL_FACTOR)
{
    FOR_EACH_ELEMENT_OF_ITEM(x, y, dataW, dataH) tvl2_updateSPlaneAt(tvl2_indexOf(x, y, dataW), d_s, n0, NORMAL_FACTOR);
}

// One work-item per kernel tap: the tap goes to its wrapped place on the grid.
__kernel void d_placeKernel(__global Complex* grid, __global const float* taps, int kw, int kh, uint dataW,
                            uint dataH)
{
    const int tap = (int)get_global_id(0);
    if (tap < kw * kh)
        tvl2_placeKernelTapAt(tap, grid, taps, kw, kh, (int)dataW, (int)dataH);
}

// channel c of image = plane
__kernel void d_packChannel(__global Pixel* image, __global const float* plane, uint c, uint dataW, uint dataH)
{
    FOR_EACH_ELEMENT_OF_ITEM(x, y, dataW, dataH) tvl2_packChannelAt(tvl2_indexOf(x, y, dataW), image, plane, c);
}

// plane = channel c of image
__kernel void d_unpackChannel(__global float* plane, __global const Pixel* image, uint c, uint dataW, uint dataH)
{
    FOR_EACH_ELEMENT_OF_ITEM(x, y, dataW, dataH) tvl2_unpackChannelAt(tvl2_indexOf(x, y, dataW), plane, image, c);
}

// out = (channel c of image, 0)
__kernel void d_channelToComplex(__global Complex* out, __global const Pixel* image, uint c, uint dataW, uint dataH)
{
    FOR_EACH_ELEMENT_OF_ITEM(x, y, dataW, dataH) tvl2_channelToComplexAt(tvl2_indexOf(x, y, dataW), out, image, c);
}

// out = (plane, 0)
__kernel void d_planeToComplex(__global Complex* out, __global const float* plane, uint dataW, uint dataH)
{
    FOR_EACH_ELEMENT_OF_ITEM(x, y, dataW, dataH) tvl2_planeToComplexAt(tvl2_indexOf(x, y, dataW), out, plane);
}

// A range-stride loop over `count` values, not the image mapping: each
// work-item keeps the smallest qualifying value of its share in partial[its
// index]; the host folds the partials.
__kernel void d_smallestPositive(__global const float* values, ulong count, __global float* partial)
{
    float smallest = FLT_MAX;
    for (ulong i = get_global_id(0); i < count; i += get_global_size(0)) {
        const float value = values[i];
        if (tvl2_replacesSmallestPositive(value, smallest))
            smallest = value;
    }
    partial[get_global_id(0)] = smallest;
}
