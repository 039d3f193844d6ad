/*
 * Keeps one row per photo path, with a Photo record beside each path that holds its step, percent,
 * work, timings and time-left estimator. addPhotos and removePhotos change both lists together
 * inside Qt's insert and remove calls. startBatch resets every record, and update then copies each
 * polled BatchProgress report into the row that `rows` maps it to, signalling each changed row.
 * The batch-wide figures (percent, time left, photos left, summary) are recomputed from the
 * records on each call, weighting photos by work. workOf fills in unknown work with the others'
 * mean.
 */
#include "batchmodel.h"

#include <algorithm>

#include <QDir>
#include <QFileInfo>

namespace {

// The ended steps count whole, whatever they ended in.
float endedPercent(const PhotoStep step, float percent)
{
    // A failed or cancelled photo at 40% still counts as 100 here, so the batch bar reaches 100
    // once every photo has ended.
    return hasEnded(step) ? 100.0f : percent;
}

} // namespace

BatchModel::BatchModel(QObject* parent) : QAbstractTableModel(parent) {}

int BatchModel::addPhotos(const QStringList& paths)
{
    QStringList fresh;
    for (const QString& path : paths) {
        // Paths are compared in absolute form, and against `fresh` too, so a path given twice in
        // one call is added once.
        const QString absolute = QFileInfo(path).absoluteFilePath();
        if (!m_paths.contains(absolute) && !fresh.contains(absolute))
            fresh << absolute;
    }
    if (fresh.isEmpty())
        return 0;
    const int first = static_cast<int>(m_paths.size());
    // New rows go at the end: with 3 photos listed and 2 fresh ones, rows 3 to 4 are inserted.
    beginInsertRows(QModelIndex(), first, first + static_cast<int>(fresh.size()) - 1);
    m_paths += fresh;
    // Default records (Waiting, no work) keep m_photos as long as m_paths.
    m_photos.resize(m_paths.size());
    endInsertRows();
    return static_cast<int>(fresh.size());
}

void BatchModel::removePhotos(QList<int> rows)
{
    // Descending and without duplicates, so removing a row never shifts a row still to be removed:
    // {2, 5, 2} removes 5, then 2.
    std::sort(rows.begin(), rows.end(), std::greater<>());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    for (const int row : rows) {
        // Rows outside the list are ignored.
        if (row < 0 || row >= m_paths.size())
            continue;
        beginRemoveRows(QModelIndex(), row, row);
        m_paths.removeAt(row);
        m_photos.erase(m_photos.begin() + row);
        endRemoveRows();
    }
}

void BatchModel::startBatch(double secondsPerWork)
{
    // Every record goes back to its default while the paths stay, so a photo from an earlier batch
    // keeps no outcome or timing.
    beginResetModel();
    m_photos.assign(m_paths.size(), Photo());
    m_secondsPerWork = secondsPerWork;
    endResetModel();
}

std::optional<double> BatchModel::expectedSeconds(double work) const
{
    // Work 4 at 2.5 seconds per unit gives 10 s; unknown work or an unknown rate (0) gives none.
    if (work > 0.0 && m_secondsPerWork > 0.0)
        return work * m_secondsPerWork;
    return std::nullopt;
}

void BatchModel::skipPhoto(int row, const QString& reason)
{
    // The row is not checked; the caller passes one the model has.
    Photo& photo = m_photos[static_cast<std::size_t>(row)];
    photo.skipped = true;
    photo.detail = reason;
    changed(row);
}

void BatchModel::update(double elapsedSeconds, const BatchProgress& progress, const std::vector<int>& rows)
{
    // Report i belongs to row rows[i]; the loop stops at the shorter of the two.
    for (std::size_t i = 0; i < progress.reports.size() && i < rows.size(); ++i) {
        Photo& photo = m_photos[static_cast<std::size_t>(rows[i])];
        const PhotoReport& report = progress.reports[i];
        photo.step = report.step;
        photo.detail = QString::fromStdString(report.detail);
        photo.work = report.work;
        // Only the thread's current photo, and only before it ends, gets the live percent and time
        // left.
        const bool underWay = static_cast<int>(i) == progress.current && !hasEnded(report.step);
        // Set once, at the first poll that sees the photo past Waiting, so timings are only as
        // fine as the polling.
        if (report.step != PhotoStep::Waiting && !photo.started)
            photo.started = elapsedSeconds;
        // Set once, at the first poll that sees it ended, from the start recorded above.
        if (hasEnded(report.step) && photo.started && !photo.seconds)
            photo.seconds = elapsedSeconds - *photo.started;
        if (underWay) {
            photo.percent = progress.photoPercent;
            // Its time left is its enlargement's, as a run estimates it.
            if (report.step == PhotoStep::Enlarging && report.enlargement && !photo.timeLeft) {
                // The estimator is made once per photo, at the first poll that shows it enlarging
                // with its enlargement work known. It starts from the machine's rate through
                // expectedSeconds, and its clock counts from here.
                photo.enlargementStarted = elapsedSeconds;
                photo.timeLeft.emplace(*report.enlargement, expectedSeconds(photo.work));
            }
            if (photo.timeLeft) {
                // Seconds since this enlargement began: a poll 130 s into the batch, with the
                // enlargement begun at 100 s, gives 30.
                const double own = elapsedSeconds - *photo.enlargementStarted;
                photo.timeLeft->observe(own, progress.enlargementPercent);
                photo.secondsLeft = photo.timeLeft->secondsLeft(own);
            }
        } else {
            // Photos not under way lose their time left, so batchSecondsLeft estimates them from
            // the rate; a waiting photo keeps its percent.
            photo.percent = endedPercent(report.step, photo.percent);
            photo.secondsLeft.reset();
        }
        changed(rows[i]);
    }
}

double BatchModel::workOf(const Photo& photo) const
{
    // With no work of its own, two other photos of work 2 and 4 give it 3; with none known it is
    // 1.0, so all photos weigh the same.
    if (photo.work > 0.0)
        return photo.work;
    double known = 0.0;
    int knownCount = 0;
    for (const Photo& other : m_photos) {
        if (!other.skipped && other.work > 0.0) {
            known += other.work;
            ++knownCount;
        }
    }
    return knownCount > 0 ? known / knownCount : 1.0;
}

float BatchModel::batchPercent() const
{
    double total = 0.0;
    double done = 0.0;
    for (const Photo& photo : m_photos) {
        if (photo.skipped)
            continue;
        const double work = workOf(photo);
        total += work;
        // Works 2 and 6, the first ended and the second at 50%, give 2 + 3 = 5 of 8, so 62.5%; an
        // empty or all-skipped batch gives 100.
        done += work * endedPercent(photo.step, photo.percent) / 100.0;
    }
    return total > 0.0 ? static_cast<float>(100.0 * done / total) : 100.0f;
}

double BatchModel::secondsPerWork() const
{
    double seconds = 0.0;
    double work = 0.0;
    for (const Photo& photo : m_photos) {
        // Only written photos with a measured time count: 30 s over work 3 plus 10 s over work 1
        // gives 40 / 4 = 10 s per unit.
        if (photo.step == PhotoStep::Written && photo.seconds) {
            seconds += *photo.seconds;
            work += workOf(photo);
        }
    }
    return work > 0.0 ? seconds / work : m_secondsPerWork;
}

std::optional<double> BatchModel::batchSecondsLeft() const
{
    const double rate = secondsPerWork();
    double left = 0.0;
    for (const Photo& photo : m_photos) {
        if (photo.skipped || hasEnded(photo.step))
            continue;
        // The photo under way uses its own estimate; the others take their remaining share of work
        // at the rate. A single photo with neither makes the whole total unknown, and a batch with
        // nothing left gives 0.
        if (photo.secondsLeft)
            left += *photo.secondsLeft;
        else if (rate > 0.0)
            left += workOf(photo) * rate * (100.0 - photo.percent) / 100.0;
        else
            return std::nullopt;
    }
    return left;
}

int BatchModel::photosLeft() const
{
    return static_cast<int>(std::count_if(m_photos.begin(), m_photos.end(), [](const Photo& photo) {
        return !photo.skipped && !hasEnded(photo.step);
    }));
}

QString BatchModel::summary() const
{
    int written = 0;
    int failed = 0;
    int cancelled = 0;
    int skipped = 0;
    for (const Photo& photo : m_photos) {
        // Skipped photos are counted by their flag, the rest by their step.
        skipped += photo.skipped;
        written += photo.step == PhotoStep::Written;
        failed += photo.step == PhotoStep::Failed;
        cancelled += photo.step == PhotoStep::Cancelled;
    }
    // "written" always appears, even as 0; the other parts only when nonzero.
    QStringList parts{tr("%n written", nullptr, written)};
    if (failed > 0)
        parts << tr("%n failed", nullptr, failed);
    if (cancelled > 0)
        parts << tr("%n not enlarged", nullptr, cancelled);
    if (skipped > 0)
        parts << tr("%n skipped", nullptr, skipped);
    return parts.join(QStringLiteral(", "));
}

QString BatchModel::outcomeText(const Photo& photo) const
{
    // A skipped photo shows its reason, a photo under way a fixed name for its step, and an ended
    // one the thread's detail.
    if (photo.skipped)
        return photo.detail;
    switch (photo.step) {
    case PhotoStep::Waiting:
        return tr("Waiting");
    case PhotoStep::Reading:
        return tr("Reading");
    case PhotoStep::Fitting:
        return tr("Fitting the parameters");
    case PhotoStep::Enlarging:
        return tr("Enlarging");
    case PhotoStep::Writing:
        return tr("Writing");
    case PhotoStep::Written:
    case PhotoStep::Failed:
    case PhotoStep::Cancelled:
        break;
    }
    return photo.detail;
}

int BatchModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(m_paths.size());
}

int BatchModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant BatchModel::data(const QModelIndex& index, int role) const
{
    // Rows past the list give an empty value.
    if (!index.isValid() || index.row() >= m_paths.size())
        return {};
    const Photo& photo = m_photos[static_cast<std::size_t>(index.row())];
    // A bar while the photo is under way, full once written; none for one waiting, failed or not enlarged.
    const bool bar = !photo.skipped && photo.step != PhotoStep::Waiting && photo.step != PhotoStep::Failed &&
                     photo.step != PhotoStep::Cancelled;
    switch (index.column()) {
    case PhotoColumn:
        if (role == Qt::DisplayRole)
            return QFileInfo(m_paths[index.row()]).fileName();
        if (role == Qt::ToolTipRole)
            return QDir::toNativeSeparators(m_paths[index.row()]);
        break;
    case ProgressColumn:
        if (role == kPercentRole)
            return bar ? static_cast<int>(photo.percent) : -1;
        if (role == Qt::DisplayRole)
            return bar ? QStringLiteral("%1%").arg(static_cast<int>(photo.percent)) : QString();
        break;
    case TimeLeftColumn:
        if (role == Qt::DisplayRole && photo.secondsLeft)
            return QString::fromStdString(describeDuration(*photo.secondsLeft));
        break;
    case OutcomeColumn:
        if (role == Qt::DisplayRole || role == Qt::ToolTipRole)
            return outcomeText(photo);
        break;
    default:
        break;
    }
    return {};
}

QVariant BatchModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    // Other orientations and roles fall back to the base class.
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QAbstractTableModel::headerData(section, orientation, role);
    switch (section) {
    case PhotoColumn:
        return tr("Photo");
    case ProgressColumn:
        return tr("Progress");
    case TimeLeftColumn:
        return tr("Time left");
    case OutcomeColumn:
        return tr("Outcome");
    default:
        return {};
    }
}

void BatchModel::changed(int row)
{
    // The whole row changes, since one report can change any of its columns.
    emit dataChanged(index(row, 0), index(row, ColumnCount - 1));
}
