#pragma once

#include <QString>

// What the Open and Save dialogs remember between sessions, in the user's
// settings: the folder last opened from, the folder last saved to when it was
// not the input's own, and the JPEG and WebP quality last chosen.

// Where the Open dialog starts: the folder last opened from, else the working directory.
QString openFolder();
void rememberOpenedFile(const QString& fileName);

// Where Save suggests a result: the folder the last result went to when that
// was not beside its input; empty (beside the input) otherwise, or when that
// folder is gone.
QString saveFolder();
void rememberSavedFile(const QString& fileName, const QString& inputFileName);

// The quality Save offers: the last one chosen, at first 95.
int saveQuality();
void rememberSaveQuality(int quality);
