#pragma once

#include <QStringList>

#include "image_file.h"

class QString;
class QWidget;

// `path` when it names no existing file and none of `taken`; otherwise the
// first free name numbered before the extension: photo-x2-2.png, photo-x2-3.png...
QString unusedPath(const QString& path, const QStringList& taken = {});

// Writes a result under `fileName` (the format follows its extension), the
// photo's colour profile and metadata kept. On failure tells the user which
// file and why, and returns false; what the format could not take is said
// after a successful write.
bool writeResult(QWidget* parent, const Image& image, const QString& fileName, const ImageWriteOptions& options = {});
