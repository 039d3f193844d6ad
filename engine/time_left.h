#pragma once

#include <optional>
#include <string>

// Estimates how long a job has left from the rate at which its overall
// progress moves. The rate is measured from the first visible change on, so a
// quick first step (a pass's set-up) does not make the estimate too short, and
// between two steps the estimate counts down instead of growing.
class TimeLeftEstimator {
public:
    // Records the overall progress in percent seen `elapsedSeconds` after the job started.
    void observe(double elapsedSeconds, float percent);
    // Seconds left at `elapsedSeconds`; nothing until progress has moved twice.
    std::optional<double> secondsLeft(double elapsedSeconds) const;

private:
    struct Sample {
        double seconds;
        float percent;
    };
    std::optional<Sample> m_first;  // the first observation
    std::optional<Sample> m_anchor; // the first change after it
    std::optional<Sample> m_latest; // the latest change
};

// "about 45 s", "about 1 min 20 s", "about 14 min", "about 2 h 5 min": coarser
// steps for longer times.
std::string describeDuration(double seconds);

// describeDuration with " left": "about 45 s left", "about 1 min 20 s left",
// "about 14 min left", "about 2 h 5 min left".
std::string describeTimeLeft(double seconds);
