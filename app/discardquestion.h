#pragma once

#include <QStringList>

class QString;
class QWidget;

// What closing a tab, a document or the program would throw away, each named
// as the user knows it ("Result1 - CPU", or "photo.jpg: Result1 - CPU").
struct PendingResults {
    QStringList unsaved; // finished results not written to a file
    QStringList running; // runs that would be cancelled

    int total() const { return static_cast<int>(unsaved.size() + running.size()); }
    PendingResults& operator+=(const PendingResults& other)
    {
        unsaved += other.unsaved;
        running += other.running;
        return *this;
    }
    // The same, each name led by `owner` ("photo.jpg: Result1 - CPU").
    PendingResults namedAfter(const QString& owner) const;
};

enum class CloseAnswer {
    Close,   // nothing would be lost, or the user lets it go
    SaveAll, // save the unsaved results first, then close
    Cancel,
};

// Close when nothing would be lost; otherwise asks in a box titled `title`
// that says how many results would be lost and names them. It offers Save All
// (Save for a single one) when a result is unsaved, Discard and Cancel.
// `saveNote` says where Save All writes.
CloseAnswer askBeforeClosing(QWidget* parent, const QString& title, const PendingResults& pending,
                             const QString& saveNote = QString());
