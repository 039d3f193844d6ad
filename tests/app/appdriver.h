#pragma once

class MainWindow;
class QMdiArea;
class QTabWidget;
class QWidget;

// Reaching into a main window the way a user sees it: its documents, their
// tabs and the state of a run.
QMdiArea* mdiArea(const MainWindow& window);
// The document window of the active sub-window.
QWidget* activeDocument(const MainWindow& window);
QTabWidget* tabsOf(QWidget* document);
bool saveEnabled(const MainWindow& window);
// Presses Run in the active document and returns the new tab's view.
QWidget* run(const MainWindow& window);
// Moves the active document's sliders so that its next run takes a long time.
void makeRunsSlow(const MainWindow& window);
// The view's run has ended (its progress bar is gone).
bool finished(QWidget* view);
// Jobs that outlive their view are handed to the application object until they end.
int detachedJobs();
