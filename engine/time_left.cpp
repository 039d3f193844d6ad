#include "time_left.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "job_progress.h"

namespace {

// The share of a pass's bar its tiles fill; the rest is its last step.
constexpr double kTilesDone = kPassIterationsDonePercent / 100.0;
// The expected duration counts as much as this share of the work seen done,
// so that the first steps of a run already correct it.
constexpr double kExpectedWeight = 0.02;
// The projected end follows its latest value with a time constant of this
// share of the projected duration: long runs move slowly, short ones quickly.
constexpr double kSmoothingShare = 0.1;
constexpr double kShortestSmoothingSeconds = 0.3;
// The rate is measured from the second step on: before the first comes
// whatever the job does before its work shows (reading the file), and before
// the second the first iteration, which makes the transforms' plans.
constexpr std::size_t kFirstMeasuredStep = 2;
// The rate is measured over the recent share of the time since the first
// measured step, and over at least this many steps per tile running side by
// side: their steps come in turn, unevenly spaced.
constexpr std::size_t kStepsInRatePerTile = 2;
constexpr double kRecentShare = 0.5;
// How many of the latest steps tell how large the next one is.
constexpr std::size_t kStepsForNextStep = 3;

// The share of a pass's work done when its bar shows `percent`.
double passWorkDone(double percent, double setupShare)
{
    // A tile's bar: its set-up, then its iterations (see job_progress.h).
    const double setupEnd = kPassSetupDonePercent;
    const double iterationsSpan = kPassIterationsDonePercent - setupEnd;
    if (percent <= setupEnd)
        return setupShare * std::max(percent, 0.0) / setupEnd;
    const double iterations = std::min(percent - setupEnd, iterationsSpan) / iterationsSpan;
    return setupShare + (1.0 - setupShare) * iterations;
}

} // namespace

ProgressWork::ProgressWork(std::vector<Pass> passes) : m_passes(std::move(passes))
{
    for (const Pass& pass : m_passes)
        m_totalWork += pass.work;
}

double ProgressWork::workDone(float percent) const
{
    const double clamped = std::clamp(static_cast<double>(percent), 0.0, 100.0);
    if (m_passes.empty() || !(m_totalWork > 0.0))
        return clamped / 100.0;
    // Each pass's window is an equal share of the bar, as the job gives it.
    const double window = 100.0 / static_cast<double>(m_passes.size());
    const std::size_t current = std::min(static_cast<std::size_t>(clamped / window), m_passes.size() - 1);
    double done = 0.0;
    for (std::size_t i = 0; i < current; ++i)
        done += m_passes[i].work;
    const Pass& pass = m_passes[current];
    // The pass shows 99 % once its tiles are done, 100 % once it is: the last
    // step (putting the tiles together, a shrink) is taken as its share of the bar.
    const double inPass = (clamped - window * static_cast<double>(current)) / window;
    if (inPass >= kTilesDone) {
        done += pass.work * inPass;
        return std::clamp(done / m_totalWork, 0.0, 1.0);
    }
    // The tiles run in rounds of `concurrency` (the last may have fewer), those
    // of a round at about the same progress: the mean tells how many rounds
    // are done and how far the current one is, whose tiles are in their
    // set-up or their iterations.
    const int tiles = std::max(pass.tiles, 1);
    const int concurrency = std::clamp(pass.concurrency, 1, tiles);
    const double tilesDone = inPass * tiles;
    const int rounds = (tiles + concurrency - 1) / concurrency;
    const int round = std::min(static_cast<int>(tilesDone / concurrency), rounds - 1);
    const int inThisRound = std::min(concurrency, tiles - round * concurrency);
    const double inRound = std::min((tilesDone - round * concurrency) / inThisRound * 100.0, 100.0);
    done += pass.work * kTilesDone * (round * concurrency + inThisRound * passWorkDone(inRound, pass.setupShare)) /
            tiles;
    return std::clamp(done / m_totalWork, 0.0, 1.0);
}

int ProgressWork::concurrency() const
{
    int most = 1;
    for (const Pass& pass : m_passes)
        most = std::max(most, std::min(pass.concurrency, pass.tiles));
    return most;
}

TimeLeftEstimator::TimeLeftEstimator(ProgressWork work, std::optional<double> expectedSeconds)
    : m_work(std::move(work)), m_expectedSeconds(expectedSeconds)
{
}

void TimeLeftEstimator::observe(double elapsedSeconds, float percent)
{
    const double done = m_work.workDone(percent);
    if (done > m_steps.back().done)
        m_steps.push_back({elapsedSeconds, done});
    const std::optional<double> end = projectedEnd(elapsedSeconds);
    const bool fromSteps = measuring();
    if (!end) {
        m_end.reset();
    } else if (!m_end || fromSteps != m_endFromSteps) {
        m_end = end; // the first measured end replaces the expected one at once
        m_endFromSteps = fromSteps;
    } else {
        // An exponential moving average over time, whatever the interval between polls.
        const double interval = std::max(0.0, elapsedSeconds - m_lastObserved);
        const double timeConstant = std::max(kShortestSmoothingSeconds, kSmoothingShare * *end);
        *m_end += (1.0 - std::exp(-interval / timeConstant)) * (*end - *m_end);
    }
    m_lastObserved = elapsedSeconds;
}

std::size_t TimeLeftEstimator::stepsInRate() const
{
    return kStepsInRatePerTile * static_cast<std::size_t>(m_work.concurrency());
}

bool TimeLeftEstimator::measuring() const
{
    return m_steps.size() >= kFirstMeasuredStep + 1 + stepsInRate();
}

std::optional<double> TimeLeftEstimator::projectedEnd(double now) const
{
    if (!measuring()) {
        // Until then, only an expected duration, while it lasts.
        if (m_expectedSeconds && now < *m_expectedSeconds)
            return *m_expectedSeconds;
        return std::nullopt;
    }
    // The rate over the recent part of the time measured (tiles side by side
    // step in turn, so a few steps tell little): seconds per whole work.
    const Step& first = m_steps[kFirstMeasuredStep];
    const Step& last = m_steps.back();
    std::size_t reference = kFirstMeasuredStep;
    for (std::size_t i = kFirstMeasuredStep + 1; i + stepsInRate() < m_steps.size(); ++i) {
        if (last.seconds - m_steps[i].seconds < kRecentShare * (last.seconds - first.seconds))
            break;
        reference = i;
    }
    const Step& from = m_steps[reference];
    const double seen = last.done - from.done;
    double rate = (last.seconds - from.seconds) / seen;
    if (m_expectedSeconds)
        rate = (kExpectedWeight * *m_expectedSeconds + seen * rate) / (kExpectedWeight + seen);
    double end = last.seconds + (1.0 - last.done) * rate;

    // A next step as large as the recent ones that has not come yet means a slower rate.
    double nextStep = 0.0;
    for (std::size_t i = m_steps.size() - 1; i > kFirstMeasuredStep && i + kStepsForNextStep >= m_steps.size(); --i)
        nextStep = std::max(nextStep, m_steps[i].done - m_steps[i - 1].done);
    if (now > last.seconds + nextStep * rate && last.done + nextStep < 1.0) {
        const double lateRate = (now - from.seconds) / (seen + nextStep);
        end = std::max(end, now + (1.0 - last.done - nextStep) * lateRate);
    }
    return end;
}

std::optional<double> TimeLeftEstimator::secondsLeft(double elapsedSeconds) const
{
    if (!m_end)
        return std::nullopt;
    return std::max(0.0, *m_end - elapsedSeconds);
}

namespace {

// "about 2 min 30 s"; the smaller unit is left out when it is zero.
std::string about(long amount, const char* unit, long smallerAmount, const char* smallerUnit)
{
    std::string text = "about " + std::to_string(amount) + " " + unit;
    if (smallerAmount != 0)
        text += " " + std::to_string(smallerAmount) + " " + smallerUnit;
    return text;
}

} // namespace

std::string describeDuration(double seconds)
{
    // Coarser steps for longer waits, so that the text does not flicker.
    const long total = std::max(1L, std::lround(std::ceil(seconds)));
    if (total < 60)
        return about(total, "s", 0, "");
    if (total < 600) {
        const long tens = std::lround(static_cast<double>(total) / 10.0) * 10;
        return about(tens / 60, "min", tens % 60, "s");
    }
    const long minutes = std::lround(static_cast<double>(total) / 60.0);
    if (minutes < 60)
        return about(minutes, "min", 0, "");
    return about(minutes / 60, "h", minutes % 60, "min");
}

std::string describeTimeLeft(double seconds)
{
    return describeDuration(seconds) + " left";
}
