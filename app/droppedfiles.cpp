/*
 * Keeps only the local paths among the dragged URLs, in their order, and skips every other kind of
 * URL.
 */
#include "droppedfiles.h"

#include <QMimeData>
#include <QUrl>

QStringList localFilesIn(const QMimeData* mime)
{
    QStringList files;
    for (const QUrl& url : mime->urls()) {
        if (url.isLocalFile())
            files.append(url.toLocalFile());
    }
    return files;
}
