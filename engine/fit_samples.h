#pragma once

#include <vector>

#include <opencv2/core.hpp>

// A photo is its own ground truth one scale down: a crop of it, shrunk by the
// zoom factor and enlarged back, should come out as the crop.
struct FitSample {
    cv::Mat shrunk;    // the crop shrunk by area averaging: BGR of the photo's depth
    cv::Mat luminance; // the crop's luminance, float on the 0 to 255 scale: what an enlargement should give
};

// The side that the pass schedule of `zoomFactor` makes from `length` pixels,
// final shrinks of rounded factors included.
int enlargedLength(int length, float zoomFactor);

// The luminance (Y of YCrCb) of a BGR or BGRA image of 8 or 16 bits, as a float
// plane on the 0 to 255 scale.
cv::Mat luminanceOf(const cv::Mat& image);

// Up to `count` square crops of `image` (BGR or BGRA, 8 or 16 bits) that
// shrink to `lowSide` pixels by `zoomFactor`, chosen among the more detailed
// half of the photo (spread over it from its most detailed tile down), since
// flat areas enlarge alike whatever the parameters. The crops shrink to fewer
// pixels when the photo is too small for `lowSide`; none come back when it
// cannot give crops of at least `minLowSide` pixels.
std::vector<FitSample> makeFitSamples(const cv::Mat& image, float zoomFactor, int count, int lowSide,
                                      int minLowSide);

// The sum of squared differences between the luminance of `enlarged` and the
// sample's, leaving out a band of `border` pixels on every side, where an
// enlargement of the crop alone lacks the photo around it.
double luminanceError(const FitSample& sample, const cv::Mat& enlarged, int border);
