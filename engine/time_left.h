#pragma once

#include <optional>
#include <string>
#include <vector>

// How far a job's work has got, read from the overall progress its bar shows.
// The bar gives each pass an equal window; within a pass it shows the mean of
// its tiles' progress, and each tile jumps to 30 % when its set-up is done,
// then moves by iterations to 99 % and ends at 100 %. The passes' work can
// differ a hundredfold, the set-up is a small part of a tile, and the tiles
// run a few at a time. Without passes the bar's percent is the work done.
class ProgressWork {
public:
    struct Pass {
        double work = 1.0;       // in any unit shared by the passes
        double setupShare = 0.0; // of each tile's work, done when the tile reaches 30 %
        int tiles = 1;
        int concurrency = 1; // tiles at a time
    };

    ProgressWork() = default;
    explicit ProgressWork(std::vector<Pass> passes);

    // The share of the whole work done (0 to 1) when the bar shows `percent`.
    double workDone(float percent) const;
    // The most tiles that run side by side in a pass.
    int concurrency() const;

private:
    std::vector<Pass> m_passes;
    double m_totalWork = 0.0;
};

// Estimates how long a job has left from the work its progress stands for and
// the rate at which that work went recently: from its second step on (the
// reading and the first iteration, which makes the plans, are left out), over
// the later half of the time since and at least two steps per tile running
// side by side. An expected duration stands in until then and weighs a little
// after. The shown estimate is the projected end, smoothed, less the time now:
// it falls steadily between steps and moves gently when the rate changes. A
// step that is late is taken as a slower rate.
class TimeLeftEstimator {
public:
    explicit TimeLeftEstimator(ProgressWork work = {}, std::optional<double> expectedSeconds = std::nullopt);

    // Records the overall progress in percent seen `elapsedSeconds` after the
    // job started; called at each poll, in order of time.
    void observe(double elapsedSeconds, float percent);
    // Seconds left at `elapsedSeconds` (not before the latest observation):
    // the expected duration until the rate is measured, then the estimate;
    // nothing when there is neither.
    std::optional<double> secondsLeft(double elapsedSeconds) const;

private:
    struct Step {
        double seconds;
        double done; // share of the work
    };
    // The fewest steps a rate is measured over.
    std::size_t stepsInRate() const;
    // Whether enough steps have been seen to measure the rate.
    bool measuring() const;
    // Where the job would end as the steps seen so far tell it at `now`.
    std::optional<double> projectedEnd(double now) const;

    ProgressWork m_work;
    std::optional<double> m_expectedSeconds;
    std::vector<Step> m_steps{{0.0, 0.0}}; // the start, then each increase of the work done
    std::optional<double> m_end;           // the smoothed projected end
    bool m_endFromSteps = false;           // rather than from the expected duration
    double m_lastObserved = 0.0;
};

// "about 45 s", "about 1 min 20 s", "about 14 min", "about 2 h 5 min": coarser
// steps for longer times.
std::string describeDuration(double seconds);

// describeDuration with " left": "about 45 s left", "about 1 min 20 s left",
// "about 14 min left", "about 2 h 5 min left".
std::string describeTimeLeft(double seconds);
