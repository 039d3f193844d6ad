#pragma once

#include <QKeySequence>
#include <QList>
#include <QString>

// The keys of the commands on documents and their views. The main window binds
// them; the tool tips of the buttons that do the same name them.
namespace Shortcuts {

inline QList<QKeySequence> zoomIn()
{
    return {QKeySequence(QKeySequence::ZoomIn), QKeySequence(Qt::CTRL | Qt::Key_Equal)};
}
inline QList<QKeySequence> zoomOut()
{
    return QKeySequence::keyBindings(QKeySequence::ZoomOut);
}
inline QKeySequence fit()
{
    return QKeySequence(Qt::CTRL | Qt::Key_0);
}
inline QKeySequence actualSize()
{
    return QKeySequence(Qt::CTRL | Qt::Key_1);
}
inline QKeySequence run()
{
    return QKeySequence(Qt::CTRL | Qt::Key_R);
}
inline QKeySequence preview()
{
    return QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_R);
}
inline QKeySequence cancelRun()
{
    return QKeySequence(Qt::Key_Escape);
}
inline QKeySequence autoFit()
{
    return QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_A);
}
// Before and after: the input beside the result.
inline QKeySequence compare()
{
    return QKeySequence(Qt::CTRL | Qt::Key_B);
}

// "text (key)", as a tool tip names a button's key.
inline QString withKey(const QString& text, const QKeySequence& key)
{
    return QStringLiteral("%1 (%2)").arg(text, key.toString(QKeySequence::NativeText));
}

} // namespace Shortcuts
