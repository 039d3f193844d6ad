/*
 * Chooses the file type and name offered for an enlarged result. The input's own type is kept
 * where it can hold the result; otherwise a lossless type is used, TIFF for 16 bits and PNG for 8.
 */
#include "resultname.h"

#include <QFileInfo>

#include "image_file.h"
#include "image_format.h"

QString suggestedResultSuffix(const QString& inputPath, bool sixteenBits, cv::Size resultSize)
{
    const QString lossless = sixteenBits ? QStringLiteral("tif") : QStringLiteral("png");
    QString kept;
    switch (imageFormatForExtension("." + QFileInfo(inputPath).suffix().toStdString())) {
    case ImageFormat::Jpeg:
        // JPEG holds 8 bits only, so a 16-bit result falls back to TIFF.
        kept = sixteenBits ? QString() : QStringLiteral("jpg");
        break;
    case ImageFormat::Png:
        kept = QStringLiteral("png");
        break;
    case ImageFormat::Tiff:
        kept = QStringLiteral("tif");
        break;
    default: // WebP (8 bits, 16383 pixels a side), HEIC and AVIF (not written), BMP (no metadata), others
        break;
    }
    // imageSizeProblem is asked about a made-up name with the kept suffix; any non-empty answer
    // means that type cannot take resultSize.
    if (kept.isEmpty() || !imageSizeProblem(("result." + kept).toStdString(), resultSize).empty())
        return lossless;
    return kept;
}

QString suggestedResultName(const QString& inputPath, float zoomFactor, bool preview, const QString& suffix,
                            int number)
{
    // The zoom as the panel shows it, without the zeros that say nothing: 2, 2.5, 1.37.
    QString zoom = QString::number(static_cast<double>(zoomFactor), 'f', 2);
    while (zoom.endsWith(QLatin1Char('0')))
        zoom.chop(1);
    if (zoom.endsWith(QLatin1Char('.')))
        zoom.chop(1);
    const QString kind = preview ? QStringLiteral("-preview") : QString();
    const QString count = number > 1 ? QStringLiteral("-%1").arg(number) : QString();
    // For example, holiday.beach.jpg at zoom 2.50, as a preview, with number 3, gives
    // holiday.beach-x2.5-preview-3.jpg; a number of 1 or less adds no count.
    return QStringLiteral("%1-x%2%3%4.%5").arg(QFileInfo(inputPath).completeBaseName(), zoom, kind, count, suffix);
}
