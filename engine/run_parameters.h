#pragma once

#include <algorithm>
#include <cstdint>

// Values of RunParameters::processor.
inline constexpr std::uint8_t kProcessorGpu = 0;
inline constexpr std::uint8_t kProcessorCpu = 1;

// The parameters of one run, copied from the document window into each job.
struct RunParameters {
    std::uint8_t processor = kProcessorCpu; // 1 = CPU, anything else = GPU
    float zoomFactor = 2.0f;
    std::int32_t nIteration = 10;
    float sigma = 1.3f;
    float wtDeconv = 0.02f;
};

// The values a run accepts, bounds included. Outside them the enlargement
// stops giving sound results:
// - sigma above 5: the 31 x 31 kernel no longer holds 3 sigma and the
//   deconvolved planes ring up to 60 times white (8: 10^5 times);
// - weight below 0.001: ringing and blocks, planes up to 11 times white at
//   zoom 1 (1e-6: 10^4 times); above 100 no deconvolution stage runs, so
//   larger weights all give the same result;
// - sigma below 0.1: the kernel is a single tap, as it is from about 0.2 down;
// - iterations above 1000: results stop changing after about 100 (doubling
//   them changes a pixel by less than half a level), and 1000 iterations of
//   a 1 MP photo at zoom 4 already take over an hour;
// - zoom: Zentavo enlarges, so from 1; above about 35000 even a 1 x 1 image
//   needs planes beyond the 2^31 pixels the image library handles, and at
//   10000 it already needs 7 GB.
template <typename T>
struct ValueRange {
    T min;
    T max;
    constexpr bool contains(T value) const { return value >= min && value <= max; } // false for NaN
};
inline constexpr ValueRange<float> kZoomRange{1.0f, 10000.0f};
inline constexpr ValueRange<std::int32_t> kIterationRange{0, 1000};
inline constexpr ValueRange<float> kSigmaRange{0.1f, 5.0f};
inline constexpr ValueRange<float> kWeightRange{0.001f, 100.0f};

// The sigma and weight suited to a zoom factor, in the steps the document
// window's sliders take (tenths and thousandths): larger factors need a wider
// point-spread function and a stronger weight. They follow the largest pass
// factor, since no pass enlarges by more than 4. The 0.00001 keeps the
// truncation from falling one step short.
inline int sigmaTenthsForZoom(float zoom)
{
    const float passZoom = std::min(zoom, 4.0f);
    return static_cast<int>(static_cast<float>(passZoom * 0.2f + 0.9f + 0.00001) * 10);
}

inline int weightThousandthsForZoom(float zoom)
{
    const float passZoom = std::min(zoom, 4.0f);
    return static_cast<int>(static_cast<float>(passZoom * 0.01f + 0.00001) * 1000);
}

inline float defaultSigmaForZoom(float zoom)
{
    return static_cast<float>(sigmaTenthsForZoom(zoom) / 10.0);
}

inline float defaultWeightForZoom(float zoom)
{
    return static_cast<float>(weightThousandthsForZoom(zoom) / 1000.0);
}
