#pragma once

class QSettings;
class RunTimeEstimator;

// The rates the run-time estimate has learnt on this machine, kept between
// sessions. A missing or damaged value leaves the estimator's own.
void loadRunTimes(RunTimeEstimator& estimator, const QSettings& settings);
void storeRunTimes(const RunTimeEstimator& estimator, QSettings& settings);
