/*
 * Builds the rich-text figures shown before a run or a preview, joined by <br /> line breaks. They
 * are the result size in pixels and megapixels, the plan's peak memory, a red line when
 * checkPlanFits reports a problem, and the estimated duration.
 */
#include "runfigures.h"

#include <algorithm>
#include <QCoreApplication>

#include "available_memory.h"
#include "run_memory.h"
#include "time_left.h"

QString runFiguresText(cv::Size resultSize, const RunPlan& plan, std::uint64_t availableBytes, double seconds)
{
    const auto tr = [](const char* text) { return QCoreApplication::translate("SubMainWindow", text); };
    // Widened to double before multiplying, so a large result cannot overflow int; 2400 x 1600
    // gives 3.84, shown as 3.8.
    const double megapixels = static_cast<double>(resultSize.width) * resultSize.height / 1e6;
    QString text = tr("%1 x %2 px, %3 MP")
                       .arg(resultSize.width)
                       .arg(resultSize.height)
                       .arg(QString::number(megapixels, 'f', 1));
    // Capped so that even an absurd plan converts.
    const auto bytes = static_cast<std::uint64_t>(std::min(plan.peakBytes, 0x1p63));
    text += QStringLiteral("<br />") + tr("about %1 of memory").arg(QString::fromStdString(describeBytes(bytes)));
    const std::string problem = checkPlanFits(plan, availableBytes);
    // The problem text is HTML-escaped because the label is rich text and the message may hold
    // characters such as < or &.
    if (!problem.empty())
        text += QStringLiteral("<br /><span style=\"color:#c00000;\">%1</span>")
                    .arg(QString::fromStdString(problem).toHtmlEscaped());
    text += QStringLiteral("<br />") + tr("%1 to run").arg(QString::fromStdString(describeDuration(seconds)));
    return text;
}

QString previewFiguresText(cv::Size regionSize, double seconds)
{
    return QCoreApplication::translate("SubMainWindow", "Preview: %1 x %2 px, %3")
        .arg(regionSize.width)
        .arg(regionSize.height)
        .arg(QString::fromStdString(describeDuration(seconds)));
}
