#include <gtest/gtest.h>

#include <string>

#include "result_size.h"
#include "test_images.h"
#include "upsampling_job.h"

namespace {

RunParameters quickParameters(float zoom)
{
    RunParameters parameters;
    parameters.processor = kProcessorCpu;
    parameters.zoomFactor = zoom;
    parameters.nIteration = 0;
    return parameters;
}

} // namespace

// The sizes predicted are the sizes runs make: whole and fractional factors,
// factors just either side of a pass boundary, and several passes.
TEST(UpsampledSize, IsTheSizeARunMakes)
{
    const struct {
        cv::Size input;
        float zoom;
    } cases[] = {
        {{7, 5}, 1.0f},    {{7, 5}, 1.01f},  {{7, 5}, static_cast<float>(137 / 100.0)},
        {{13, 11}, 2.5f},  {{13, 11}, 3.0f}, {{10, 9}, 4.05f},
        {{10, 9}, 4.06f},  {{3, 2}, 16.0f},  {{3, 2}, 16.5f},
        {{3, 2}, 20.0f},   {{5, 3}, 17.3f},  {{11, 7}, 63.9f},
    };
    for (const auto& c : cases) {
        const JobOutcome outcome = upsampleImage(samplePhotoRegion(c.input.height, c.input.width),
                                                 quickParameters(c.zoom), nullptr);
        ASSERT_EQ(outcome.error, "") << c.zoom;
        EXPECT_EQ(upsampledSize(c.input, c.zoom), outcome.result.size()) << c.input << " x" << c.zoom;
    }
}

// The zoom chosen for a width or a height gives exactly that many pixels,
// for inputs from 1 to 4000 pixels and results up to 60 times as large
// (several passes, and factors the next integer up and then shrunk).
TEST(ZoomForTargetSize, GivesExactlyTheSideAskedFor)
{
    int checked = 0;
    for (const int length : {1, 2, 7, 24, 100, 333, 1000, 2047, 4000}) {
        for (int target = length; target <= 60 * length && target <= 120000;
             target += 1 + target / 97 + (length > 100 ? length / 50 : 0)) {
            std::string problem;
            const float zoom = zoomForTargetSize({length, 3}, {target, 0}, problem);
            ASSERT_EQ(problem, "") << length << " to " << target;
            ASSERT_EQ(upsampledSize({length, 3}, zoom).width, target) << length << " to " << target << ": " << zoom;
            const float byHeight = zoomForTargetSize({3, length}, {0, target}, problem);
            ASSERT_EQ(upsampledSize({3, length}, byHeight).height, target) << length << " to " << target;
            ++checked;
        }
    }
    EXPECT_GT(checked, 2000);
}

TEST(ZoomForTargetSize, BothSidesFitInsideKeepingTheAspectRatio)
{
    const struct {
        cv::Size input;
        TargetSize target;
        cv::Size result;
    } cases[] = {
        {{100, 80}, {300, 300}, {300, 240}},     // the width binds
        {{80, 100}, {300, 300}, {240, 300}},     // the height binds
        {{4000, 3000}, {3840, 0}, {}},           // would shrink: refused
        {{1920, 1280}, {3840, 2160}, {3240, 2160}},
        {{640, 480}, {3840, 2880}, {3840, 2880}}, // both bind at once
        {{333, 250}, {1000, 1000}, {1000, 750}},
    };
    for (const auto& c : cases) {
        std::string problem;
        const float zoom = zoomForTargetSize(c.input, c.target, problem);
        if (c.input.width > c.target.width) {
            EXPECT_NE(problem, "");
            continue;
        }
        ASSERT_EQ(problem, "") << c.input;
        EXPECT_EQ(upsampledSize(c.input, zoom), c.result) << c.input << " zoom " << zoom;
    }
}

TEST(ZoomForTargetSize, RefusesShrinkingAndZoomsBeyondTheRange)
{
    const struct {
        cv::Size input;
        TargetSize target;
        const char* problem;
    } cases[] = {
        {{100, 80}, {99, 0}, "a width of 99 px from 100 px would shrink the image; Zentavo only enlarges"},
        {{100, 80}, {0, 79}, "a height of 79 px from 80 px would shrink the image; Zentavo only enlarges"},
        {{100, 80}, {1000, 60}, "a height of 60 px from 80 px would shrink the image; Zentavo only enlarges"},
        {{2, 2}, {20002, 0}, "a width of 20002 px from 2 px needs a zoom of 10001; the zoom goes up to 10000"},
    };
    for (const auto& c : cases) {
        std::string problem;
        EXPECT_EQ(zoomForTargetSize(c.input, c.target, problem), 0.0f);
        EXPECT_EQ(problem, c.problem);
    }
    std::string problem;
    EXPECT_EQ(zoomForTargetSize({2, 2}, {20000, 0}, problem), 10000.0f);
    EXPECT_EQ(problem, "");
    EXPECT_EQ(zoomForTargetSize({100, 80}, {100, 0}, problem), 1.0f); // the same size: a sharpening pass
}
