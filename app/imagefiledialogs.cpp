/*
 * Builds the Open and Save Image dialogs and the question asked before a save replaces a file. The
 * Save dialog is Qt's own, not the native one, so that a quality spin box can be added to its
 * grid. It keeps its default suffix in step with the filter chosen, so a name typed without an
 * extension gets that format's extension. It does not confirm overwrites itself. confirmReplacing
 * does, and uses sameFile to give a warning of its own when the target is the document's own
 * photo, however the path is spelled.
 */
#include "imagefiledialogs.h"

#include <filesystem>
#include <system_error>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QSpinBox>

#include "filesettings.h"

namespace {

// What the reader takes, by the names such files go by; it tells them apart by their bytes.
const char* const kReadableImages =
    "Image Files (*.png *.jpg *.jpeg *.jpe *.jfif *.tif *.tiff *.webp *.heic *.heif *.hif *.avif *.bmp *.dib "
    "*.pbm *.pgm *.ppm *.pnm *.pam *.pfm *.sr *.ras *.hdr *.pic *.jp2)";
const char* const kAllFiles = "All files (*)";
// One string split on ";;" into the dialog's filters. The first lists every writable extension,
// and each later one names a single format.
const char* const kWritableImages = "Image Files (*.png *.jpg *.jpeg *.tif *.tiff *.webp *.bmp);;PNG (*.png);;"
                                    "JPEG (*.jpg *.jpeg);;TIFF (*.tif *.tiff);;WebP (*.webp);;BMP (*.bmp)";
const char* const kDefaultSuffix = "png";

// The extension a filter's first pattern names ("tif" for "TIFF (*.tif *.tiff)"), else none.
QString suffixOfFilter(const QString& filter)
{
    // Static, so the pattern is compiled once for all calls. It captures the word after the first
    // "*.", and any later patterns are ignored.
    static const QRegularExpression firstPattern(QStringLiteral("\\*\\.(\\w+)"));
    const QRegularExpressionMatch match = firstPattern.match(filter);
    return match.hasMatch() ? match.captured(1) : QString();
}

// The filter of one format that names `suffix`, else the first.
QString filterNaming(const QStringList& filters, const QString& suffix)
{
    // Example: suffix "JPG" becomes "*.jpg", which matches "JPEG (*.jpg *.jpeg)" through the space
    // after it. The space or ")" after the pattern keeps "*.tif" from matching inside "*.tiff".
    const QString pattern = QStringLiteral("*.") + suffix.toLower();
    // mid(1) skips the combined filter, which names every extension and would otherwise always
    // match first.
    for (const QString& filter : filters.mid(1)) {
        if (filter.contains(pattern + QLatin1Char(' ')) || filter.contains(pattern + QLatin1Char(')')))
            return filter;
    }
    // An unknown suffix such as "gif" falls back to the combined filter; an empty list gives an
    // empty string.
    return filters.value(0);
}

bool sameFile(const QString& a, const QString& b)
{
    std::error_code error;
    // The error_code overload does not throw. A missing file or any other error gives false, so a
    // path that cannot be compared counts as a different file.
    return std::filesystem::equivalent(QFile::encodeName(a).toStdString(), QFile::encodeName(b).toStdString(), error);
}

QString text(const char* source)
{
    return QCoreApplication::translate("ImageFileDialogs", source);
}

} // namespace

QStringList openImageFilters()
{
    // Both strings go through translation, so the filter names can be localised.
    return {text(kReadableImages), text(kAllFiles)};
}

QStringList askForImagesToOpen(QWidget* parent)
{
    QFileDialog dialog(parent, text("Open Image"), openFolder());
    dialog.setNameFilters(openImageFilters());
    dialog.setFileMode(QFileDialog::ExistingFiles);
    if (dialog.exec() != QDialog::Accepted)
        return {};
    // A list, because ExistingFiles lets the user pick several files at once.
    return dialog.selectedFiles();
}

SaveImageDialog::SaveImageDialog(const QString& suggestedPath, int quality, QWidget* parent)
    : QFileDialog(parent, tr("Save Image")), m_quality(new QSpinBox(this))
{
    setAcceptMode(AcceptSave);
    // Without the native dialog, Qt's own widget lays out its rows in the grid that the quality
    // row is added to below.
    setOptions(DontUseNativeDialog | DontConfirmOverwrite);
    // Only the All files entry is translated; the format filters are used as written.
    setNameFilters(QString::fromLatin1(kWritableImages).split(QStringLiteral(";;")) << tr(kAllFiles));
    // The suffix added to a name without one follows the format chosen in the list.
    const QString suffix = QFileInfo(suggestedPath).suffix();
    // A suggested path without an extension falls back to png.
    setDefaultSuffix(suffix.isEmpty() ? QString::fromLatin1(kDefaultSuffix) : suffix);
    // Matched against the suffix just set, so a suggestion ending in ".tiff" selects the TIFF
    // filter.
    selectNameFilter(filterNaming(nameFilters(), defaultSuffix()));
    // After the filter, which would give the name the filter's first extension.
    selectFile(suggestedPath);
    // All files has no "*." pattern, so choosing it leaves the last format's suffix in place.
    connect(this, &QFileDialog::filterSelected, this, [this](const QString& filter) {
        const QString named = suffixOfFilter(filter);
        if (!named.isEmpty())
            setDefaultSuffix(named);
    });

    m_quality->setObjectName("spb_quality");
    // The same range that filesettings clamps a stored quality to, so a remembered value always
    // fits.
    m_quality->setRange(1, 100);
    m_quality->setValue(quality);
    m_quality->setAccessibleName(tr("JPEG and WebP quality"));
    m_quality->setToolTip(tr("How closely a JPEG or WebP file keeps the picture: higher is closer and larger. "
                             "Other formats keep it exactly."));
    auto* label = new QLabel(tr("&Quality (JPEG, WebP):"), this);
    label->setBuddy(m_quality);
    // Qt's own dialog lays its rows out in a grid; the quality becomes its last row.
    if (auto* grid = qobject_cast<QGridLayout*>(layout())) {
        // Appended after the dialog's existing rows; if the layout is not a grid, no row is added.
        const int row = grid->rowCount();
        grid->addWidget(label, row, 0);
        grid->addWidget(m_quality, row, 1, Qt::AlignLeft);
    }
}

QString SaveImageDialog::chosenPath() const
{
    const QStringList files = selectedFiles();
    // Only the first selected file is used; the result is empty when nothing was selected.
    return files.isEmpty() ? QString() : files.constFirst();
}

int SaveImageDialog::quality() const
{
    return m_quality->value();
}

bool confirmReplacing(QWidget* parent, const QString& path, const QString& original)
{
    const QString shown = QDir::toNativeSeparators(path);
    QMessageBox box(parent);
    box.setIcon(QMessageBox::Warning);
    box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
    box.setDefaultButton(QMessageBox::No);
    // Compared by file identity rather than by text, so a link to the photo or another spelling of
    // its path still gets this warning.
    if (sameFile(path, original)) {
        box.setWindowTitle(text("Replace the Original?"));
        box.setText(text("%1 is the photo this document was opened from.").arg(shown));
        box.setInformativeText(text("Saving the result over it replaces the original picture for good, "
                                               "and the document can no longer enlarge it. Choose another name to "
                                               "keep both."));
        // The Yes button is renamed to say what it does, while No stays the default.
        box.button(QMessageBox::Yes)->setText(text("Replace the Original"));
    } else {
        box.setWindowTitle(text("Save Image"));
        box.setText(text("%1 already exists.\nDo you want to replace it?").arg(shown));
    }
    // Any answer other than Yes, including closing the box, counts as a refusal.
    return box.exec() == QMessageBox::Yes;
}
