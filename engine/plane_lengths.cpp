#include "plane_lengths.h"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace {

struct MeasuredLength {
    int length;
    double nanoseconds; // per pixel of an L x L plane, one forward and one backward transform
};

// zentavo-bench --benchmark_filter=BM_TransformCostByLength on the 2-core
// machine Zentavo is built on (AMD EPYC, 1 MB of L2 cache per core), the
// fastest of several runs of each, interleaved.
constexpr MeasuredLength kMeasured[] = {
    {128, 2.90},
    {144, 2.52},
    {160, 2.68},
    {168, 3.58},
    {192, 3.14},
    {200, 2.93},
    {216, 3.93},
    {224, 3.36},
    {240, 3.04},
    {256, 2.89},
    {280, 4.19},
    {288, 3.29},
    {320, 3.21},
    {336, 3.86},
    {360, 3.94},
    {384, 3.35},
    {392, 4.83},
    {400, 3.07},
    {432, 4.00},
    {448, 3.91},
    {480, 3.81},
    {504, 4.56},
    {512, 3.47},
    {560, 4.37},
    {576, 3.78},
    {600, 4.80},
    {640, 4.06},
    {648, 4.62},
    {672, 4.32},
    {720, 4.50},
    {768, 4.35},
    {784, 4.89},
    {800, 3.57},
    {840, 5.28},
    {864, 4.54},
    {896, 4.76},
    {960, 4.22},
    {1000, 6.19},
    {1008, 4.94},
    {1024, 4.74},
    {1080, 6.18},
    {1120, 5.26},
    {1152, 5.05},
    {1176, 6.54},
    {1200, 5.42},
    {1280, 5.13},
    {1296, 5.80},
    {1344, 5.75},
    {1400, 8.22},
    {1440, 5.63},
    {1512, 8.76},
    {1536, 6.12},
    {1568, 8.44},
    {1600, 6.99},
    {1680, 8.83},
    {1728, 8.13},
    {1792, 7.91},
    {1800, 8.89},
    {1920, 6.83},
    {1944, 10.30},
    {1960, 10.61},
    {2000, 8.21},
    {2016, 7.78},
    {2048, 6.83},
    {2160, 8.22},
    {2240, 7.78},
    {2304, 8.14},
    {2352, 9.81},
    {2400, 8.22},
    {2520, 12.48},
    {2560, 10.33},
    {2592, 10.52},
};

// FFTW has fast code for factors up to 7; a length with a larger prime factor
// costs more per pixel, far more from 17 on, which it transforms by a direct
// sum (r2c then c2r of square planes with measured plans, against lengths of
// small factors beside them: 13 1.45 times, 17 2.9, 23 3.5, 31 4.3, 47 6.5,
// and 127, by another method, 3.4).
double slowLengthFactor(int length)
{
    int largestPrime = 1;
    for (int factor = 2; factor * factor <= length; ++factor)
        while (length % factor == 0) {
            largestPrime = factor;
            length /= factor;
        }
    largestPrime = std::max(largestPrime, length);
    if (largestPrime <= 7)
        return 1.0;
    if (largestPrime <= 13)
        return 1.5;
    return std::min(6.0, 1.0 + largestPrime / 9.0);
}

// The cost along a side of `length`: the measured one, or the nearest's.
double lengthCost(int length)
{
    const auto* const end = std::end(kMeasured);
    const auto* const above = std::lower_bound(std::begin(kMeasured), end, length,
                                               [](const MeasuredLength& m, int l) { return m.length < l; });
    if (above != end && above->length == length)
        return above->nanoseconds;
    const MeasuredLength* nearest = above == end ? end - 1 : above;
    if (above != std::begin(kMeasured) && (above == end || length - (above - 1)->length < above->length - length))
        nearest = above - 1;
    return nearest->nanoseconds * slowLengthFactor(length);
}

} // namespace

double transformPairNanoseconds(int rows, int cols)
{
    return (lengthCost(rows) + lengthCost(cols)) / 2.0;
}

std::vector<int> tilePlaneLengths(int z, int longest)
{
    std::vector<int> lengths;
    double cheapestLonger = HUGE_VAL;
    for (auto m = std::rbegin(kMeasured); m != std::rend(kMeasured); ++m) {
        if (m->length > longest || m->length % (8 * z) != 0)
            continue;
        if (m->nanoseconds < cheapestLonger)
            lengths.push_back(m->length);
        cheapestLonger = std::min(cheapestLonger, m->nanoseconds);
    }
    std::reverse(lengths.begin(), lengths.end());
    return lengths;
}
