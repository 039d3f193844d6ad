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
    return count == 1 ? tr("1 result would be lost.") : tr("%1 results would be lost.").arg(count);
}

QString detailText(const PendingResults& pending)
{
    QStringList parts;
    if (pending.unsaved == 1)
        parts << tr("1 finished result has not been saved.");
    else if (pending.unsaved > 1)
        parts << tr("%1 finished results have not been saved.").arg(pending.unsaved);
    if (pending.running == 1)
        parts << tr("1 run has not finished and would be cancelled.");
    else if (pending.running > 1)
        parts << tr("%1 runs have not finished and would be cancelled.").arg(pending.running);
    return parts.join(QLatin1Char(' '));
}

} // namespace

bool confirmDiscard(QWidget* parent, const QString& title, const PendingResults& pending)
{
    if (pending.total() == 0)
        return true;
    QMessageBox box(QMessageBox::Question, title, lossText(pending.total()),
                    QMessageBox::Discard | QMessageBox::Cancel, parent);
    box.setInformativeText(detailText(pending));
    box.setDefaultButton(QMessageBox::Cancel);
    box.setEscapeButton(QMessageBox::Cancel);
    return box.exec() == QMessageBox::Discard;
}
