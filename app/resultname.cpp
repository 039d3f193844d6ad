#include "resultname.h"

#include <QDir>
#include <QFileInfo>
#include <QString>

QString suggestedResultPath(const QString& inputPath, float zoomFactor, bool preview)
{
    // The zoom as the panel shows it, without the zeros that say nothing: 2, 2.5, 1.37.
    QString zoom = QString::number(static_cast<double>(zoomFactor), 'f', 2);
    while (zoom.endsWith(QLatin1Char('0')))
        zoom.chop(1);
    if (zoom.endsWith(QLatin1Char('.')))
        zoom.chop(1);
    const QFileInfo input(inputPath);
    const QString kind = preview ? QStringLiteral("-preview") : QString();
    return input.absoluteDir().filePath(QStringLiteral("%1-x%2%3.png").arg(input.completeBaseName(), zoom, kind));
}
