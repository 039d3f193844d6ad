// zentavo-image-diff A B: how far two 8-bit images of the same size differ,
// for scripts that compare the GPU's result with the CPU's. Prints one line,
//   pixels=N max_difference=D within_one_percent=P
// where a pixel's difference is the largest over its channels, in grey levels.
#include <cstdio>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fputs("Usage: zentavo-image-diff IMAGE_A IMAGE_B\n", stderr);
        return 2;
    }
    cv::Mat images[2];
    for (int i = 0; i < 2; ++i) {
        images[i] = cv::imread(argv[i + 1], cv::IMREAD_UNCHANGED);
        if (images[i].empty() || images[i].depth() != CV_8U) {
            std::fprintf(stderr, "zentavo-image-diff: %s: not an 8-bit image\n", argv[i + 1]);
            return 2;
        }
    }
    if (images[0].size() != images[1].size() || images[0].channels() != images[1].channels()) {
        std::fprintf(stderr, "zentavo-image-diff: %s and %s differ in size or channels\n", argv[1], argv[2]);
        return 2;
    }
    cv::Mat difference;
    cv::absdiff(images[0], images[1], difference);
    cv::Mat perPixel = difference.reshape(1, static_cast<int>(difference.total()));
    cv::reduce(perPixel, perPixel, 1, cv::REDUCE_MAX);
    double largest = 0;
    cv::minMaxLoc(perPixel, nullptr, &largest);
    const double pixels = static_cast<double>(perPixel.rows);
    const double withinOne = static_cast<double>(cv::countNonZero(perPixel <= 1));
    std::printf("pixels=%d max_difference=%d within_one_percent=%.4f\n", perPixel.rows, static_cast<int>(largest),
                100.0 * withinOne / pixels);
    return 0;
}
