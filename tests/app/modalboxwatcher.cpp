#include "modalboxwatcher.h"

#include <QApplication>
#include <QMessageBox>

ModalBoxWatcher::ModalBoxWatcher()
{
    connect(&m_timer, &QTimer::timeout, this, &ModalBoxWatcher::answerOpenBoxes);
    m_timer.start(10);
}

void ModalBoxWatcher::answerOpenBoxes()
{
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        auto* box = qobject_cast<QMessageBox*>(widget);
        if (box && box->isVisible()) {
            QString entry = box->windowTitle() + QStringLiteral(": ") + box->text();
            if (!box->informativeText().isEmpty())
                entry += QStringLiteral("\n") + box->informativeText();
            boxes.append(entry);
            box->done(QMessageBox::Ok);
        }
    }
}
