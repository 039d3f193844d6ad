#include <gtest/gtest.h>

#include "time_left.h"

TEST(TimeLeftEstimator, NothingUntilProgressHasMovedTwice)
{
    TimeLeftEstimator estimator;
    EXPECT_FALSE(estimator.secondsLeft(0.0));
    estimator.observe(0.0, 0.0f);
    estimator.observe(1.0, 0.0f);
    EXPECT_FALSE(estimator.secondsLeft(1.0));
    estimator.observe(2.0, 30.0f); // the pass's quick set-up step
    EXPECT_FALSE(estimator.secondsLeft(2.5));
    estimator.observe(12.0, 30.0f);
    EXPECT_FALSE(estimator.secondsLeft(12.0));
}

TEST(TimeLeftEstimator, RateFromTheFirstChangeCountingDownBetweenSteps)
{
    TimeLeftEstimator estimator;
    estimator.observe(0.0, 0.0f);
    estimator.observe(2.0, 30.0f);
    // 7 % in 14 s after the set-up: 0.5 % per second, 63 % to go.
    estimator.observe(16.0, 37.0f);
    ASSERT_TRUE(estimator.secondsLeft(16.0));
    EXPECT_DOUBLE_EQ(*estimator.secondsLeft(16.0), 126.0);
    // No step seen for 6 s: the estimate goes down, not up.
    estimator.observe(22.0, 37.0f);
    EXPECT_DOUBLE_EQ(*estimator.secondsLeft(22.0), 120.0);
    // A late step lowers the rate: 14 % in 40 s, 56 % to go.
    estimator.observe(42.0, 44.0f);
    EXPECT_DOUBLE_EQ(*estimator.secondsLeft(42.0), 160.0);
    // Overdue, the estimate stops at zero.
    EXPECT_DOUBLE_EQ(*estimator.secondsLeft(1000.0), 0.0);
    // Progress that goes backwards is ignored.
    estimator.observe(43.0, 10.0f);
    EXPECT_DOUBLE_EQ(*estimator.secondsLeft(42.0), 160.0);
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
