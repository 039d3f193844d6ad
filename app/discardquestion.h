#pragma once

class QString;
class QWidget;

// What closing a tab, a document or the program would throw away.
struct PendingResults {
    int unsaved = 0; // finished results not written to a file
    int running = 0; // runs that would be cancelled

    int total() const { return unsaved + running; }
    PendingResults& operator+=(const PendingResults& other)
    {
        unsaved += other.unsaved;
        running += other.running;
        return *this;
    }
};

// True when nothing would be lost, or when the user chooses Discard in a
// question box titled `title` that says how many results would be lost.
bool confirmDiscard(QWidget* parent, const QString& title, const PendingResults& pending);
