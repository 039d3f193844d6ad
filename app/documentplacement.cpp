/*
 * Chooses the size and the place of a document window that is not maximised. freePlace tries every
 * pair of a candidate y and a candidate x, each built from the area's ends and the other windows'
 * edges. It scores each spot by how much of those windows it would cover. Ties are broken by y and
 * then by x, so free room is found whenever one of the candidates has some.
 */
#include "documentplacement.h"

#include <algorithm>
#include <limits>
#include <tuple>

namespace {

constexpr QSize kSmallestUsable(640, 480);

// The positions along one side worth trying: the area's two ends and each
// window's two edges, from either side, within the area.
QList<int> candidates(int areaLength, int length, const QList<QRect>& occupied, bool horizontal)
{
    // When the window is longer than the area, last is 0, so every candidate clamps to 0 and the
    // window ends up in the corner.
    const int last = std::max(0, areaLength - length);
    QList<int> positions{0, last};
    for (const QRect& window : occupied) {
        const int before = (horizontal ? window.left() : window.top()) - length;
        // QRect's right() and bottom() are the last pixel inside the window, so +1 is the first
        // position past it.
        const int after = (horizontal ? window.right() : window.bottom()) + 1;
        positions << std::clamp(before, 0, last) << std::clamp(after, 0, last);
    }
    return positions;
}

long long overlap(const QRect& window, const QList<QRect>& occupied)
{
    long long covered = 0;
    for (const QRect& other : occupied) {
        const QRect common = window & other;
        // An empty intersection has a width and height of 0 and adds nothing; long long holds
        // large areas summed over many windows.
        covered += static_cast<long long>(common.width()) * common.height();
    }
    return covered;
}

} // namespace

QSize usableDocumentSize(QSize area, QSize needed)
{
    const QSize threeQuarters = area * 3 / 4;
    // Example: an area of 1600 x 1000 gives 1200 x 750. An area of 700 x 500 gives 525 x 375,
    // which is raised to 640 x 480. An area of 600 x 400 is raised to 640 x 480 and then bounded
    // back to 600 x 400.
    return threeQuarters.expandedTo(kSmallestUsable).boundedTo(area).expandedTo(needed);
}

QPoint freePlace(QSize area, QSize size, const QList<QRect>& occupied)
{
    QPoint best(0, 0);
    // Starts above any real overlap, so the first candidate always wins at least once. Tuples
    // compare overlap first, then y, then x.
    auto bestCost = std::make_tuple(std::numeric_limits<long long>::max(), 0, 0);
    for (const int y : candidates(area.height(), size.height(), occupied, false)) {
        for (const int x : candidates(area.width(), size.width(), occupied, true)) {
            const auto cost = std::make_tuple(overlap(QRect(QPoint(x, y), size), occupied), y, x);
            if (cost < bestCost) {
                bestCost = cost;
                best = QPoint(x, y);
            }
        }
    }
    return best;
}
