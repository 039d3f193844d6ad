#pragma once

#include <QStringList>

class QMimeData;

// The local files among what was dragged or dropped (URLs of other kinds are left out).
QStringList localFilesIn(const QMimeData* mime);
