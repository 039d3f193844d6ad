#pragma once

#include <QMessageBox>
#include <QObject>
#include <QStringList>
#include <QTimer>

// Answers every message box that opens while it lives, so that modal boxes
// cannot block a test, and records "title: text" of each one and its
// informative text.
class ModalBoxWatcher : public QObject {
    Q_OBJECT

public:
    ModalBoxWatcher();

    QStringList boxes;
    QStringList details;
    QList<QMessageBox::StandardButtons> buttons; // offered in each box
    QStringList checkBoxes;                      // the text of each box's check box, empty without one
    bool tickCheckBoxes = false;                 // ticks a box's check box before answering
    // Forgets the boxes seen so far.
    void clear();
    // The button pressed in a box that has it; a box without it is rejected.
    QMessageBox::StandardButton answer = QMessageBox::Ok;

private slots:
    void answerOpenBoxes();

private:
    QTimer m_timer;
};
