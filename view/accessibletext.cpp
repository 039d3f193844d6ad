/*
 * Turns the text a widget shows into its plain accessible description. Rich text is flattened to
 * plain lines, and the description is set only when it differs, so an unchanged text is not
 * announced again.
 */
#include "accessibletext.h"

#include <QLabel>
#include <QString>
#include <QTextDocumentFragment>

namespace {

// Rich text as a screen reader should read it: without markup, one line per line.
QString plainText(const QString& text, bool rich)
{
    if (!rich)
        return text;
    QString plain = QTextDocumentFragment::fromHtml(text).toPlainText();
    plain.replace(QChar::LineSeparator, QLatin1Char('\n'));
    plain.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
    return plain;
}

void describeAs(QWidget* widget, const QString& description)
{
    if (widget->accessibleDescription() != description)
        widget->setAccessibleDescription(description);
}

} // namespace

void setShownText(QLabel* label, const QString& text)
{
    label->setText(text);
    const Qt::TextFormat format = label->textFormat();
    // AutoText uses the same heuristic the label uses to render, so the description is flattened
    // exactly when the label shows markup.
    describeAs(label, plainText(text, format == Qt::RichText || (format == Qt::AutoText && Qt::mightBeRichText(text))));
}

void exposeShownText(QWidget* widget, const QString& shownText)
{
    describeAs(widget, plainText(shownText, Qt::mightBeRichText(shownText)));
}
