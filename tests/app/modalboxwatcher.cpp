/*
 * A 10 ms timer polls the application's top-level widgets for visible message boxes. Each box is
 * logged to the four lists, its check box is set to tickCheckBoxes, and it is closed with answer
 * or else rejected. clear() empties the logs.
 */
#include "modalboxwatcher.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>

ModalBoxWatcher::ModalBoxWatcher()
{
    connect(&m_timer, &QTimer::timeout, this, &ModalBoxWatcher::answerOpenBoxes);
    // The timer also fires inside the nested event loop of a modal box's exec(), so a box that
    // blocks the test is still answered.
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
        QCheckBox* checkBox = box->checkBox();
        checkBoxes.append(checkBox ? checkBox->text() : QString());
        if (checkBox)
            checkBox->setChecked(tickCheckBoxes);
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
    checkBoxes.clear();
}
