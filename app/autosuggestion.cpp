/*
 * Turns the outcome of Auto's parameter fit into the document window's short label text and longer
 * tool-tip text. Both choose among the same three cases: no fit from the photo, no gain over the
 * zoom's own values, or a positive gain. For the first two cases the detail falls back to the
 * short text. Strings are translated in the SubMainWindow context.
 */
#include "autosuggestion.h"

#include <QCoreApplication>

#include "parameter_fit.h"

namespace {

// A free function has no QObject to supply a translation context, so the context is named here; it
// must match the context under which the translations were extracted.
QString tr(const char* text)
{
    return QCoreApplication::translate("SubMainWindow", text);
}

QString valuesOf(const LatticePoint& point)
{
    // Sigma is shown with one decimal and weight with three, as in "sigma 0.4, weight 0.002, 12
    // iterations".
    return tr("sigma %1, weight %2, %3 iterations")
        .arg(QString::number(static_cast<double>(point.sigma()), 'f', 1))
        .arg(QString::number(static_cast<double>(point.weight()), 'f', 3))
        .arg(point.iterations);
}

} // namespace

QString autoSuggestionText(const FitOutcome& outcome)
{
    if (!outcome.fromPhoto)
        return tr("This photo is too small for Auto to fit values to; the zoom's own values suit it.");
    // A gain of exactly 0 dB counts as none, so the zoom's own values are named rather than a
    // "+0.0 dB" suggestion.
    if (outcome.gainDb <= 0.0)
        return tr("Auto suggests the zoom's own values for this photo.");
    // %+ forces the sign, so a gain of 1.23 shows as "+1.2"; the time ratio gets one decimal, as
    // in "1.3x".
    return tr("Auto suggests %1: about %2 dB, about %3x the time")
        .arg(valuesOf(outcome.chosen))
        .arg(QString::asprintf("%+.1f", outcome.gainDb))
        .arg(QString::number(outcome.timeRatio, 'f', 1));
}

QString autoSuggestionDetail(const FitOutcome& outcome)
{
    if (!outcome.fromPhoto || outcome.gainDb <= 0.0)
        return autoSuggestionText(outcome);
    // The detail repeats the figures at two decimals, so a gain of 1.234 reads "+1.23".
    QString detail = tr("Against the zoom's own sigma and weight with 10 iterations, on parts of this photo shrunk by "
                        "the zoom and enlarged back: %1 dB of luminance PSNR, and a run estimated to take %2 times "
                        "as long.")
                         .arg(QString::asprintf("%+.2f", outcome.gainDb))
                         .arg(QString::number(outcome.timeRatio, 'f', 2));
    // The best point is mentioned only when it is not the chosen one; LatticePoint's != decides
    // this.
    if (outcome.best != outcome.chosen)
        detail += QLatin1Char(' ') + tr("The best values found, %1, give %2 dB in %3 times as long; Best quality "
                                        "chooses them.")
                                         .arg(valuesOf(outcome.best))
                                         .arg(QString::asprintf("%+.2f", outcome.bestGainDb))
                                         .arg(QString::number(outcome.bestTimeRatio, 'f', 2));
    return detail;
}
