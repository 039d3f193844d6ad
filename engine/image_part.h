#pragma once

#include <vector>

#include <opencv2/core.hpp>

// Positions along one side of an image, as sorted ranges that neither overlap nor touch.
using Ranges = std::vector<cv::Range>;

// The ranges sorted, with overlapping and touching ones joined and empty ones left out.
Ranges mergeRanges(Ranges ranges);
// How many positions the ranges hold.
int rangesLength(const Ranges& ranges);

// Some of an image's pixels: those where the rows in `rows` cross the
// columns in `cols`, packed into `pixels` without the gaps between ranges.
struct ImagePart {
    cv::Size imageSize;
    Ranges rows;
    Ranges cols;
    cv::Mat pixels;

    // All of `image`, its pixels shared.
    static ImagePart whole(const cv::Mat& image);
    // A part of an image of `imageSize` with room for its pixels, not yet set.
    static ImagePart allocate(cv::Size imageSize, Ranges rows, Ranges cols, int type);

    bool isWhole() const;
    // Whether rows x cols of the image lie in the part, each within one of its ranges.
    bool holds(cv::Range rows, cv::Range cols) const;
    // The pixels of the image's rows x cols, shared; they must lie in the part (see holds).
    cv::Mat block(cv::Range rows, cv::Range cols) const;
};
