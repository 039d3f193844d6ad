#pragma once

#include <QObject>

class ImageLabel;
class QAbstractScrollArea;
class QEvent;
class QLabel;

// The "Input" and "Result" captions either side of the Compare divider. They
// lie over the scroll area's viewport, not in the image, at the top of the
// part of the image that is visible, and follow the divider as it is dragged,
// scrolled and zoomed.
class CompareCaptions : public QObject {
    Q_OBJECT

public:
    CompareCaptions(ImageLabel* image, QAbstractScrollArea* area);

public slots:
    // Shows the captions beside the divider while comparing, else hides them.
    void place();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    ImageLabel* m_image;
    QAbstractScrollArea* m_area;
    QLabel* m_input;
    QLabel* m_result;
};
