#pragma once

class QString;

// Where a result is suggested to be saved: beside its input, named after it
// and the zoom, as PNG. /pics/photo.jpg at 2 gives /pics/photo-x2.png, at 2.5
// /pics/photo-x2.5.png; a preview (a region of a result) /pics/photo-x2-preview.png.
QString suggestedResultPath(const QString& inputPath, float zoomFactor, bool preview = false);
