#include "modalboxwatcher.h"

#include <QAbstractButton>
#include <QApplication>

ModalBoxWatcher::ModalBoxWatcher()
{
    connect(&m_timer, &QTimer::timeout, this, &ModalBoxWatcher::answerOpenBoxes);
    m_timer.start(10);
}

void ModalBoxWatcher::answerOpenBoxes()
{
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        auto* box = qobject_cast<QMessageBox*>(widget);
        if (!box || !box->isVisible())
            continue;
        boxes.append(box->windowTitle() + QStringLiteral(": ") + box->text());
        details.append(box->informativeText());
        buttons.append(box->standardButtons());
        if (QAbstractButton* button = box->button(answer))
            button->click();
        else
            box->reject();
    }
}

void ModalBoxWatcher::clear()
{
    boxes.clear();
    details.clear();
    buttons.clear();
}
