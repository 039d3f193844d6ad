#pragma once

#include <cstdint>

#include <QString>
#include <opencv2/core.hpp>

struct RunPlan;

// What a run will make and take, shown before Run (rich text, one figure a
// line): "2400 x 1600 px, 3.8 MP", "about 1.2 GB of memory" with a warning
// when the plan does not fit `availableBytes`, and "about 45 s to run".
QString runFiguresText(cv::Size resultSize, const RunPlan& plan, std::uint64_t availableBytes, double seconds);

// What Preview will make and take, shown with the figures of the run: "Preview:
// 1176 x 706 px, about 12 s".
QString previewFiguresText(cv::Size regionSize, double seconds);
