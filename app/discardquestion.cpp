/*
 * Builds and runs the question asked before a close would lose results. askBeforeClosing returns
 * Close at once when nothing is pending. Otherwise it names its save button after how many results
 * are unsaved and fills the box from lossText and detailText. It then turns the button pressed
 * back into a CloseAnswer. namedAfter and operator+= let a caller gather the results of several
 * documents, each led by its owner's name, and ask once for all of them.
 */
#include "discardquestion.h"

#include <QCoreApplication>
#include <QMessageBox>
#include <QString>

namespace {

QString tr(const char* text)
{
    return QCoreApplication::translate("DiscardQuestion", text);
}

QString lossText(int count)
{
    // Two source strings, so that a translation can word the single case apart; a count of 3 gives
    // "3 results would be lost."
    return count == 1 ? tr("1 result would be lost.") : tr("%1 results would be lost.").arg(count);
}

QString detailText(const PendingResults& pending, const QString& saveNote)
{
    QStringList parts;
    if (!pending.unsaved.isEmpty())
        parts << tr("Not saved: %1.").arg(pending.unsaved.join(QStringLiteral(", ")));
    if (!pending.running.isEmpty())
        parts << tr("Not finished, would be cancelled: %1.").arg(pending.running.join(QStringLiteral(", ")));
    // The note says where saving writes, so it is added only when a save button is offered, that
    // is when something is unsaved.
    if (!pending.unsaved.isEmpty() && !saveNote.isEmpty())
        parts << saveNote;
    return parts.join(QLatin1Char('\n'));
}

} // namespace

PendingResults PendingResults::namedAfter(const QString& owner) const
{
    PendingResults named;
    for (const QString& name : unsaved)
        named.unsaved << QStringLiteral("%1: %2").arg(owner, name);
    for (const QString& name : running)
        named.running << QStringLiteral("%1: %2").arg(owner, name);
    return named;
}

CloseAnswer askBeforeClosing(QWidget* parent, const QString& title, const PendingResults& pending,
                             const QString& saveNote)
{
    if (pending.total() == 0)
        return CloseAnswer::Close;
    // A single unsaved result is offered Save; two or more are offered Save All. Both map to
    // CloseAnswer::SaveAll.
    const QMessageBox::StandardButton save = pending.unsaved.size() == 1 ? QMessageBox::Save : QMessageBox::SaveAll;
    QMessageBox::StandardButtons buttons = QMessageBox::Discard | QMessageBox::Cancel;
    if (!pending.unsaved.isEmpty())
        buttons |= save;
    QMessageBox box(QMessageBox::Question, title, lossText(pending.total()), buttons, parent);
    box.setInformativeText(detailText(pending, saveNote));
    box.setDefaultButton(QMessageBox::Cancel);
    box.setEscapeButton(QMessageBox::Cancel);
    const int answer = box.exec();
    if (answer == QMessageBox::Discard)
        return CloseAnswer::Close;
    // The save button is added only when something is unsaved, and the second test keeps SaveAll
    // tied to that same condition.
    if (answer == save && !pending.unsaved.isEmpty())
        return CloseAnswer::SaveAll;
    // Cancel, and Escape, which is bound to it, end here, so leaving the box without choosing
    // keeps everything open.
    return CloseAnswer::Cancel;
}
