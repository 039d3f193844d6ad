// Painting a result view at the largest result the desktop program makes
// (8192 x 8192): only the part in the viewport is scaled, so a repaint costs
// the same at any magnification, with or without the Compare divider.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QPainter>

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

// A picture with detail everywhere, so that no part paints faster than another.
QImage detailedImage(int side)
{
    QImage image(side, side, QImage::Format_RGB32);
    for (int y = 0; y < side; ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < side; ++x)
            line[x] = qRgb(x & 255, y & 255, (x ^ y) & 255);
    }
    return image;
}

const QImage& result()
{
    static const QImage image = detailedImage(kResultSide);
    return image;
}

const QImage& input()
{
    static const QImage image = detailedImage(kInputSide);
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

} // namespace

// Magnifications: the smallest step (0.19), 1, and the largest step (5.16).
BENCHMARK(BM_PaintResultViewport)->Arg(19)->Arg(100)->Arg(516)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PaintCompareViewport)->Arg(19)->Arg(100)->Arg(516)->Unit(benchmark::kMillisecond);
