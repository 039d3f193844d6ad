#pragma once

class QLabel;
class QString;
class QWidget;

// A widget whose accessible name says what it is ("Run parameters") hides what
// it shows from screen readers, which read the name instead of the text. These
// give them the shown text too, as the accessible description, in plain text,
// and keep it up to date.

// Shows `text` (plain or rich) in `label` and as its accessible description.
void setShownText(QLabel* label, const QString& text);

// Makes `shownText` (plain or rich) the accessible description of `widget`,
// announcing the change only when there is one.
void exposeShownText(QWidget* widget, const QString& shownText);
