// Showing results in a view. Painting the largest result the desktop program
// makes from a 4-megapixel input (8192 x 8192): only the part in the viewport
// is scaled, so a repaint costs the same at any magnification, with or without
// the Compare divider. And turning a result into the view's picture, at the
// 4x result of a 12-megapixel photo (16000 x 12000): the picture reads the
// result's pixels where they are, so it costs no time and no memory.
#include <benchmark/benchmark.h>

#include <chrono>

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <opencv2/core.hpp>

#include "bench_support.h"
#include "displayimage.h"
#include "imagelabel.h"

namespace {

constexpr int kResultSide = 8192;
constexpr int kInputSide = 2048;
const QSize kViewport(1280, 800);

void ensureApplication()
{
    if (QApplication::instance())
        return;
    static int argc = 1;
    static char name[] = "zentavo-bench";
    static char* argv[] = {name, nullptr};
    qputenv("QT_QPA_PLATFORM", "offscreen");
    new QApplication(argc, argv); // lives as long as the process
}

// A BGR result with detail everywhere, so that no part paints faster than another.
cv::Mat detailedResult(int width, int height)
{
    cv::Mat image(height, width, CV_8UC3);
    for (int y = 0; y < height; ++y) {
        auto* line = image.ptr<cv::Vec3b>(y);
        for (int x = 0; x < width; ++x)
            line[x] = cv::Vec3b(static_cast<uchar>((x ^ y) & 255), static_cast<uchar>(y & 255),
                                static_cast<uchar>(x & 255));
    }
    return image;
}

const QImage& result()
{
    static const QImage image = toDisplayImage(detailedResult(kResultSide, kResultSide));
    return image;
}

const QImage& input()
{
    static const QImage image = toDisplayImage(detailedResult(kInputSide, kInputSide));
    return image;
}

// Repaints the viewport-sized part in the middle of the label, as a scroll area would.
void paintViewport(benchmark::State& state, bool comparing)
{
    ensureApplication();
    const float scale = static_cast<float>(state.range(0)) / 100.0f;
    ImageLabel label;
    label.showImage(result(), scale);
    label.setBeforeImage(input());
    label.setComparing(comparing);
    const QRect visible =
        QRect(QPoint(label.width() / 2 - kViewport.width() / 2, label.height() / 2 - kViewport.height() / 2),
              kViewport) &
        label.rect();
    QImage target(kViewport, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        label.render(&target, QPoint(), QRegion(visible));
        benchmark::DoNotOptimize(target.constBits());
    }
    state.counters["scale"] = static_cast<double>(scale);
}

void BM_PaintResultViewport(benchmark::State& state)
{
    paintViewport(state, false);
}

void BM_PaintCompareViewport(benchmark::State& state)
{
    paintViewport(state, true);
}

// The view's picture of a 16000 x 12000 result: the time it takes and the memory it adds.
void BM_ShowLargeResult(benchmark::State& state)
{
    const cv::Mat large = detailedResult(16000, 12000);
    std::size_t added = 0;
    for (auto _ : state) {
        const PeakMemoryTracker memory;
        const QImage picture = toDisplayImage(large);
        benchmark::DoNotOptimize(picture.constBits());
        added = std::max(added, memory.peakAboveStart());
    }
    state.counters["added_MB"] = static_cast<double>(added) / 1e6;
}

} // namespace

// Magnifications: the smallest step (0.19), 1, and the largest step (5.16).
BENCHMARK(BM_PaintResultViewport)->Arg(19)->Arg(100)->Arg(516)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PaintCompareViewport)->Arg(19)->Arg(100)->Arg(516)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ShowLargeResult)->Unit(benchmark::kMillisecond)->Iterations(3);
