#pragma once

#include "image_file.h"

class QString;
class QWidget;

// Writes a result under `fileName` (the format follows its extension), the
// photo's colour profile and metadata kept. On failure tells the user which
// file and why, and returns false; what the format could not take is said
// after a successful write.
bool writeResult(QWidget* parent, const Image& image, const QString& fileName, const ImageWriteOptions& options = {});
