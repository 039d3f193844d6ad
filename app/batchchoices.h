#pragma once

#include <optional>

#include <QString>

#include "enlargement_settings.h"

class QSettings;

// Where a batch takes sigma, weight and iterations from.
enum class BatchParameters {
    Document,     // the values of the document active when the batch starts
    ZoomDefaults, // the values each photo's zoom suggests
    Auto,         // fitted to each photo
};

// What the Enlarge Several Photos dialog asks, kept between sessions under "batch/...".
struct BatchChoices {
    BatchParameters parameters = BatchParameters::ZoomDefaults;
    bool bySize = false; // a size in pixels rather than the zoom
    double zoom = 2.0;
    int width = 0;  // 0: not given
    int height = 0; // 0: not given
    QString folder; // where the results go; empty until chosen
    QString format; // one of kBatchFormats ("png", "jpg"...), or empty for the photo's own format
    int quality = 95;
    bool gpu = false;
};

BatchChoices loadBatchChoices(const QSettings& settings);
void storeBatchChoices(const BatchChoices& choices, QSettings& settings);

// What every photo of the batch gets. `document` holds the active document's
// parameters, used when the choices ask for them; without a document the
// zoom's own values serve instead.
EnlargementSettings enlargementSettings(const BatchChoices& choices, const std::optional<RunParameters>& document);

// Where the result of `input` is written: in the chosen folder under the
// photo's name, with the chosen format's extension (see batchOutputPath).
QString batchOutputFor(const QString& input, const BatchChoices& choices);
