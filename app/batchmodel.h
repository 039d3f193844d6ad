#pragma once

#include <optional>
#include <vector>

#include <QAbstractTableModel>
#include <QStringList>

#include "batchthread.h"
#include "time_left.h"

// The photos of the Enlarge Several Photos dialog, a row each: the photo, its
// progress, its time left and its outcome, and the whole batch's progress and
// time left, weighted by each photo's estimated work.
class BatchModel : public QAbstractTableModel {
    Q_OBJECT

public:
    enum Column { PhotoColumn, ProgressColumn, TimeLeftColumn, OutcomeColumn, ColumnCount };
    // The progress column's value for its delegate: 0 to 100, or -1 for no bar.
    static constexpr int kPercentRole = Qt::UserRole;

    explicit BatchModel(QObject* parent = nullptr);

    // Adds the photos not already in the list; returns how many were added.
    int addPhotos(const QStringList& paths);
    void removePhotos(QList<int> rows);
    const QStringList& photos() const { return m_paths; }

    // A new batch over every photo: all waiting, the clocks at 0. Until a
    // photo's pace is measured, its time is its work at `secondsPerWork`, the
    // rate runs on this machine have shown; 0 when unknown.
    void startBatch(double secondsPerWork = 0.0);
    // A photo that is not enlarged because its result exists and is kept.
    void skipPhoto(int row, const QString& reason);
    // What the batch reports `elapsedSeconds` after it started. `rows` maps
    // its photos to rows.
    void update(double elapsedSeconds, const BatchProgress& progress, const std::vector<int>& rows);

    // Of the whole batch, 0 to 100: the photos that ended count whole, the
    // current one in part, each by its share of the estimated work.
    float batchPercent() const;
    // The current photo's time left, and the work of those waiting at the
    // pace the batch's written photos have shown (at first the machine's
    // rate); none while neither is known.
    std::optional<double> batchSecondsLeft() const;
    // "3 written, 1 failed, 1 skipped".
    QString summary() const;
    // The photos that have not ended: the one under way and those waiting.
    int photosLeft() const;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    struct Photo {
        PhotoStep step = PhotoStep::Waiting;
        bool skipped = false;
        float percent = 0.0f;
        QString detail;
        double work = 0.0;
        std::optional<double> started;            // seconds into the batch
        std::optional<double> seconds;            // that it took, once it has ended
        std::optional<double> enlargementStarted; // seconds into the batch
        std::optional<TimeLeftEstimator> timeLeft; // of the enlargement, as a run's
        std::optional<double> secondsLeft;
    };
    std::optional<double> expectedSeconds(double work) const;
    // The work of a photo whose header told it, else the others' mean.
    double workOf(const Photo& photo) const;
    // Seconds per unit of work that the written photos took; the machine's rate before any.
    double secondsPerWork() const;
    QString outcomeText(const Photo& photo) const;
    void changed(int row);

    QStringList m_paths;
    std::vector<Photo> m_photos;
    double m_secondsPerWork = 0.0;
};
