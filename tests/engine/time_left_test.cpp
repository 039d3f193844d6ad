#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "time_left.h"

namespace {

// A run as the job and its tiles report it: each pass's tiles, `concurrency`
// at a time, each showing 30 % once its set-up is done and 30 + 69 (i + 1) / n
// after iteration i; the pass shows their mean, short of 100 until all are
// done, in its equal window of the bar. Durations in seconds.
struct ScriptedTile {
    double setup;
    std::vector<double> iterations;
};

struct ScriptedPass {
    std::vector<ScriptedTile> tiles;
    int concurrency = 1;
};

struct ScriptedRun {
    double before = 0.0; // reading the file and the like, before any progress
    std::vector<ScriptedPass> passes;
};

// A tile's own progress `t` seconds after it started.
double tileProgress(const ScriptedTile& tile, double t)
{
    if (t < tile.setup)
        return 0.0;
    double at = tile.setup;
    double progress = 30.0;
    const double n = static_cast<double>(tile.iterations.size());
    for (std::size_t i = 0; i < tile.iterations.size(); ++i) {
        at += tile.iterations[i];
        if (t < at)
            return progress;
        progress = 30.0 + 69.0 * static_cast<double>(i + 1) / n;
    }
    return 100.0;
}

double tileDuration(const ScriptedTile& tile)
{
    double total = tile.setup;
    for (const double iteration : tile.iterations)
        total += iteration;
    return total;
}

// The start of each tile when `concurrency` workers take them in order.
std::vector<double> tileStarts(const ScriptedPass& pass, double passStart)
{
    std::vector<double> workerFree(static_cast<std::size_t>(pass.concurrency), passStart);
    std::vector<double> starts;
    for (const ScriptedTile& tile : pass.tiles) {
        auto worker = std::min_element(workerFree.begin(), workerFree.end());
        starts.push_back(*worker);
        *worker += tileDuration(tile);
    }
    return starts;
}

double passEnd(const ScriptedPass& pass, double passStart)
{
    const std::vector<double> starts = tileStarts(pass, passStart);
    double end = passStart;
    for (std::size_t i = 0; i < pass.tiles.size(); ++i)
        end = std::max(end, starts[i] + tileDuration(pass.tiles[i]));
    return end;
}

double runEnd(const ScriptedRun& run)
{
    double at = run.before;
    for (const ScriptedPass& pass : run.passes)
        at = passEnd(pass, at);
    return at;
}

// The overall percent the bar shows at `t`.
float barAt(const ScriptedRun& run, double t)
{
    const double window = 100.0 / static_cast<double>(run.passes.size());
    double passStart = run.before;
    for (std::size_t p = 0; p < run.passes.size(); ++p) {
        const ScriptedPass& pass = run.passes[p];
        const double end = passEnd(pass, passStart);
        if (t < end) {
            const std::vector<double> starts = tileStarts(pass, passStart);
            double sum = 0.0;
            for (std::size_t i = 0; i < pass.tiles.size(); ++i)
                sum += t < starts[i] ? 0.0 : tileProgress(pass.tiles[i], t - starts[i]);
            const double inPass = t < passStart ? 0.0 : std::min(sum / static_cast<double>(pass.tiles.size()), 99.0);
            return static_cast<float>(window * (static_cast<double>(p) + inPass / 100.0));
        }
        passStart = end;
    }
    return 100.0f;
}

ScriptedPass evenPass(int tiles, int concurrency, double setup, double iteration, int iterations)
{
    ScriptedPass pass;
    pass.concurrency = concurrency;
    pass.tiles.assign(static_cast<std::size_t>(tiles),
                      {setup, std::vector<double>(static_cast<std::size_t>(iterations), iteration)});
    return pass;
}

struct UnevenCase {
    const char* name;
    ScriptedRun run;
    ProgressWork work; // as the plan tells it, which the script need not follow exactly
};

std::vector<UnevenCase> unevenCases()
{
    std::vector<UnevenCase> cases;
    // A setup a little shorter than the plan thinks.
    cases.push_back({"one tile whose set-up is a quick first step",
                     {0.2, {evenPass(1, 1, 0.8, 1.0, 10)}},
                     ProgressWork({{1.0, 0.08, 1, 1}})});
    // The FFT plans are made as the first tiles start: their first iteration is slow.
    ScriptedPass planned = evenPass(8, 2, 0.5, 1.0, 10);
    planned.tiles[0].iterations[0] = planned.tiles[1].iterations[0] = 2.5;
    cases.push_back({"a slow first iteration of the first tiles of eight, two at a time",
                     {0.3, {planned}},
                     ProgressWork({{1.0, 0.05, 8, 2}})});
    // Memory touched first, a busy machine that frees up: rounds of tiles of a
    // 1 MP photo at zoom 4 took from 0.6 to 1.4 times their mean on this
    // shared machine; here the first takes 1.3 times the others.
    ScriptedPass slowRound = evenPass(10, 2, 0.6, 1.0, 10);
    for (const std::size_t i : {0, 1})
        slowRound.tiles[i] = {0.8, std::vector<double>(10, 1.3)};
    cases.push_back({"a slow first round of ten tiles, two at a time",
                     {0.4, {slowRound}},
                     ProgressWork({{1.0, 0.08, 10, 2}})});
    // One tile at a time (on the GPU), the first slower throughout.
    ScriptedPass slowFirst = evenPass(6, 1, 0.5, 1.0, 10);
    slowFirst.tiles[0] = {0.6, std::vector<double>(10, 1.3)};
    cases.push_back({"a slow first tile of six, one at a time", {0.3, {slowFirst}}, ProgressWork({{1.0, 0.05, 6, 1}})});
    cases.push_back({"a slow start before the first step",
                     {3.0, {evenPass(4, 2, 0.5, 1.0, 10)}},
                     ProgressWork({{1.0, 0.05, 4, 2}})});
    // Zoom 8: the second pass enlarges 16 times the pixels, in the same half of the bar.
    cases.push_back({"passes of unequal work",
                     {0.1, {evenPass(1, 1, 0.2, 0.25, 10), evenPass(16, 2, 0.25, 0.5, 10)}},
                     ProgressWork({{1.0, 0.07, 1, 1}, {16.0, 0.045, 16, 2}})});
    // A preview: four tiles where its region meets their corners, one at a time.
    cases.push_back({"four tiles one at a time, unequal iterations",
                     {0.5, {[] {
                          ScriptedPass pass = evenPass(4, 1, 1.0, 2.0, 10);
                          for (ScriptedTile& tile : pass.tiles)
                              for (std::size_t i = 0; i < tile.iterations.size(); ++i)
                                  tile.iterations[i] = i % 2 == 0 ? 1.5 : 2.5;
                          return pass;
                      }()}},
                     ProgressWork({{1.0, 0.05, 4, 1}})});
    return cases;
}

// Whether `shown` seconds left are within 1.5 times `truth`, or within a
// second of it, the step in which the time is shown.
bool trustworthy(double shown, double truth)
{
    return (shown <= 1.5 * truth + 1.0) && (shown >= truth / 1.5 - 1.0);
}

} // namespace

TEST(ProgressWork, BarPercentToWorkDone)
{
    const ProgressWork linear;
    EXPECT_DOUBLE_EQ(linear.workDone(-1.0f), 0.0);
    EXPECT_DOUBLE_EQ(linear.workDone(37.0f), 0.37);

    // Zoom 8: a first pass of 1 and a second of 16, each in half the bar,
    // the second in 4 tiles two at a time.
    const ProgressWork passes({{1.0, 0.1, 1, 1}, {16.0, 0.05, 4, 2}});
    // A pass's tiles take 99 % of its work, putting them together the last 1 %.
    constexpr double kTiles = 0.99;
    const struct {
        float percent;
        double done;
    } cases[] = {
        {0.0f, 0.0},
        {7.5f, kTiles * 0.1 * 0.5 / 17},                     // half of the first pass's set-up
        {15.0f, kTiles * 0.1 / 17},                          // its set-up done: 30 % of its window
        {32.25f, kTiles * (0.1 + 0.9 * 0.5) / 17},           // half of its iterations
        {49.5f, kTiles / 17},                                // its iterations done
        {50.0f, 1.0 / 17},                                   // the second pass starts
        {57.5f, (1.0 + 16.0 * kTiles * 2.0 * 0.05 / 4) / 17}, // its first two tiles' set-up done
        {75.0f, (1.0 + 16.0 * kTiles * 2.0 / 4) / 17},       // its first round of tiles done
        {99.5f, (1.0 + 16.0 * 0.99) / 17},                   // every tile done, putting them together
        {100.0f, 1.0},
    };
    for (const auto& c : cases)
        EXPECT_NEAR(passes.workDone(c.percent), c.done, 1e-6) << c.percent;
}

// Scripted runs whose progress is uneven in the ways real runs are: the shown
// time stays within 1.5 times the true time left once a tenth of the run has
// passed, and is shown at the latest from 40 % of the run on.
TEST(TimeLeftEstimator, TrustworthyOnUnevenProgress)
{
    for (const UnevenCase& c : unevenCases()) {
        SCOPED_TRACE(c.name);
        TimeLeftEstimator estimator(c.work);
        const double end = runEnd(c.run);
        int worst = 0;
        double worstShown = 0.0;
        double worstTruth = 0.0;
        for (double t = 0.1; t < end; t += 0.1) {
            const float bar = barAt(c.run, t);
            estimator.observe(t, bar);
            const std::optional<double> shown = estimator.secondsLeft(t);
            if (t >= 0.4 * end) {
                ASSERT_TRUE(shown) << "at " << t << " s, " << bar << " %";
            }
            if (t < 0.1 * end || !shown)
                continue;
            if (!trustworthy(*shown, end - t) && worst++ == 0) {
                worstShown = *shown;
                worstTruth = end - t;
            }
        }
        EXPECT_EQ(worst, 0) << "first shown " << worstShown << " s for " << worstTruth << " s left";
    }
}

TEST(TimeLeftEstimator, ExpectedDurationUntilTheWorkShows)
{
    TimeLeftEstimator estimator(ProgressWork({{1.0, 0.1}}), 40.0);
    estimator.observe(0.1, 0.0f);
    ASSERT_TRUE(estimator.secondsLeft(0.1));
    EXPECT_NEAR(*estimator.secondsLeft(0.1), 39.9, 1e-9);
    // Falls steadily between polls.
    EXPECT_NEAR(*estimator.secondsLeft(5.1), 34.9, 1e-9);
    // Passed without a step: nothing rather than a false "1 s".
    estimator.observe(41.0, 0.0f);
    EXPECT_FALSE(estimator.secondsLeft(41.0));

    // Without an expected duration nothing is shown until the rate is
    // measured, from the second step on (the first iteration, which makes the
    // plans) and over two more.
    TimeLeftEstimator fresh{ProgressWork()};
    fresh.observe(0.1, 0.0f);
    fresh.observe(1.0, 30.0f);
    fresh.observe(4.0, 35.0f);
    fresh.observe(5.0, 45.0f);
    EXPECT_FALSE(fresh.secondsLeft(5.0));
    fresh.observe(6.0, 55.0f);
    ASSERT_TRUE(fresh.secondsLeft(6.0));
    // 10 % a second: 45 % to go.
    EXPECT_NEAR(*fresh.secondsLeft(6.0), 4.5, 1e-9);
}

// An expected duration twice too long gives way to what the run shows within
// its first third.
TEST(TimeLeftEstimator, ExpectedDurationCorrectedByTheRun)
{
    const ScriptedRun run{0.2, {evenPass(4, 2, 0.5, 1.0, 10)}};
    const double end = runEnd(run);
    TimeLeftEstimator estimator(ProgressWork({{1.0, 0.05, 4, 2}}), 2.0 * end);
    for (double t = 0.1; t < end; t += 0.1) {
        const float bar = barAt(run, t);
        estimator.observe(t, bar);
        ASSERT_TRUE(estimator.secondsLeft(t));
        if (t >= end / 3.0) {
            EXPECT_TRUE(trustworthy(*estimator.secondsLeft(t), end - t))
                << *estimator.secondsLeft(t) << " s for " << end - t << " s at " << bar << " %";
        }
    }
}

TEST(DescribeTimeLeft, CoarserStepsForLongerWaits)
{
    const struct {
        double seconds;
        const char* text;
    } cases[] = {
        {0.0, "about 1 s left"},
        {0.2, "about 1 s left"},
        {44.1, "about 45 s left"},
        {59.5, "about 1 min left"},
        {80.0, "about 1 min 20 s left"},
        {84.0, "about 1 min 20 s left"},
        {86.0, "about 1 min 30 s left"},
        {596.0, "about 10 min left"},
        {839.0, "about 14 min left"},
        {3599.0, "about 1 h left"},
        {7500.0, "about 2 h 5 min left"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(describeTimeLeft(c.seconds), c.text) << c.seconds;
}
