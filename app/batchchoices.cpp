/*
 * Keeps the batch dialog's choices in QSettings and turns them into the settings each photo of a
 * batch is enlarged with. Loading checks each stored value's type and range; an unusable value
 * leaves the BatchChoices default in place, so a damaged or hand-edited settings file yields
 * in-range choices. Storing writes every field under the same keys and spellings that loading
 * expects. enlargementSettings combines a set of choices with the active document's parameters.
 * batchOutputFor maps a photo to its result path through batchOutputPath.
 */
#include "batchchoices.h"

#include <QFile>
#include <QSettings>

#include "output_checks.h"

namespace {

// These keys are read by loadBatchChoices and written by storeBatchChoices; renaming one drops
// whatever value was stored under the old name.
const char* const kParametersKey = "batch/parameters";
const char* const kBySizeKey = "batch/bySize";
const char* const kZoomKey = "batch/zoom";
const char* const kWidthKey = "batch/width";
const char* const kHeightKey = "batch/height";
const char* const kFolderKey = "batch/folder";
const char* const kFormatKey = "batch/format";
const char* const kQualityKey = "batch/quality";
const char* const kProcessorKey = "batch/processor";

const char* parametersName(BatchParameters parameters)
{
    switch (parameters) {
    case BatchParameters::Document:
        return "document";
    case BatchParameters::Auto:
        return "auto";
    case BatchParameters::ZoomDefaults:
        // ZoomDefaults leaves the switch and is written as "zoom"; loadBatchChoices reads "zoom",
        // and any other unrecognised text, as ZoomDefaults.
        break;
    }
    return "zoom";
}

// A number kept in the settings, or `fallback` when it is missing, not a number or outside [low, high].
template <typename T>
T storedNumber(const QSettings& settings, const char* key, T fallback, T low, T high)
{
    bool ok = false;
    const double value = settings.value(QLatin1String(key)).toDouble(&ok);
    // The negated range test also rejects NaN, since every comparison with NaN is false. For
    // example, a zoom stored as "20" fails [1, 16], and the default of 2.0 stays.
    if (!ok || !(value >= static_cast<double>(low) && value <= static_cast<double>(high)))
        return fallback;
    // For an integer T the cast truncates, so a stored quality of 80.7 becomes 80.
    return static_cast<T>(value);
}

} // namespace

BatchChoices loadBatchChoices(const QSettings& settings)
{
    BatchChoices choices;
    const QString parameters = settings.value(QLatin1String(kParametersKey)).toString();
    // Any other text, a missing key included, keeps the default, ZoomDefaults.
    if (parameters == QLatin1String("document"))
        choices.parameters = BatchParameters::Document;
    else if (parameters == QLatin1String("auto"))
        choices.parameters = BatchParameters::Auto;
    choices.bySize = settings.value(QLatin1String(kBySizeKey), false).toBool();
    choices.zoom = storedNumber(settings, kZoomKey, choices.zoom, 1.0, 16.0);
    // Width and height fall back to 0, which means the side is not given.
    choices.width = storedNumber(settings, kWidthKey, 0, 0, 100000);
    choices.height = storedNumber(settings, kHeightKey, 0, 0, 100000);
    choices.folder = settings.value(QLatin1String(kFolderKey)).toString();
    const QString format = settings.value(QLatin1String(kFormatKey)).toString();
    // Only a format a batch writes.
    for (const char* batchFormat : kBatchFormats) {
        if (format == QLatin1String(batchFormat))
            choices.format = format;
    }
    choices.quality = storedNumber(settings, kQualityKey, choices.quality, 1, 100);
    // Anything but "gpu", a missing key included, means CPU; the dialog falls back to CPU when it
    // lists no GPU.
    choices.gpu = settings.value(QLatin1String(kProcessorKey)).toString() == QLatin1String("gpu");
    return choices;
}

void storeBatchChoices(const BatchChoices& choices, QSettings& settings)
{
    settings.setValue(QLatin1String(kParametersKey), QLatin1String(parametersName(choices.parameters)));
    settings.setValue(QLatin1String(kBySizeKey), choices.bySize);
    settings.setValue(QLatin1String(kZoomKey), choices.zoom);
    settings.setValue(QLatin1String(kWidthKey), choices.width);
    settings.setValue(QLatin1String(kHeightKey), choices.height);
    settings.setValue(QLatin1String(kFolderKey), choices.folder);
    settings.setValue(QLatin1String(kFormatKey), choices.format);
    settings.setValue(QLatin1String(kQualityKey), choices.quality);
    settings.setValue(QLatin1String(kProcessorKey), QLatin1String(choices.gpu ? "gpu" : "cpu"));
}

EnlargementSettings enlargementSettings(const BatchChoices& choices, const std::optional<RunParameters>& document)
{
    EnlargementSettings settings;
    RunParameters& parameters = settings.parameters;
    parameters.processor = choices.gpu ? kProcessorGpu : kProcessorCpu;
    // By size, zoomFactor keeps EnlargementSettings' default, and the target carries the width and
    // height, with 0 for a side not given.
    if (choices.bySize) {
        settings.target = {choices.width, choices.height};
    } else {
        parameters.zoomFactor = static_cast<float>(choices.zoom);
    }
    // These defaults follow parameters.zoomFactor, which in by-size mode is the struct's default
    // value.
    parameters.sigma = defaultSigmaForZoom(parameters.zoomFactor);
    parameters.wtDeconv = defaultWeightForZoom(parameters.zoomFactor);
    // Document is honoured only when a document is supplied; otherwise the zoom's values set above
    // stay.
    if (choices.parameters == BatchParameters::Document && document) {
        // Held whatever zoom each photo's size asks for.
        parameters.sigma = document->sigma;
        parameters.wtDeconv = document->wtDeconv;
        parameters.nIteration = document->nIteration;
        settings.given = {.sigma = true, .weight = true, .iterations = true};
    }
    settings.fitParameters = choices.parameters == BatchParameters::Auto;
    // Only quality goes into writeOptions; the format reaches the batch through the extension of
    // each output path.
    settings.writeOptions.quality = choices.quality;
    return settings;
}

QString batchOutputFor(const QString& input, const BatchChoices& choices)
{
    // Paths go through the local 8-bit file name encoding in both directions, so non-ASCII names
    // keep their bytes on the way through std::string.
    return QFile::decodeName(batchOutputPath(QFile::encodeName(input).toStdString(),
                                             QFile::encodeName(choices.folder).toStdString(),
                                             choices.format.toStdString())
                                 .c_str());
}
