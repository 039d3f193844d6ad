#pragma once

#include <QList>
#include <QPoint>
#include <QRect>
#include <QSize>

// The size of a document that is not maximised: three quarters of the area
// the documents share, no smaller than 640 x 480 nor than `needed` (what the
// document's controls take), and no larger than the area unless `needed` is.
QSize usableDocumentSize(QSize area, QSize needed);

// Where in `area` a window of `size` covers least of the windows `occupied`:
// free room when there is some, else the place it overlaps least; of places
// alike, the topmost, then the leftmost. A window larger than the area goes to
// its top-left corner.
QPoint freePlace(QSize area, QSize size, const QList<QRect>& occupied);
