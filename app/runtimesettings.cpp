#include "runtimesettings.h"

#include <QSettings>

#include "run_time_estimate.h"

namespace {

// Seconds per second of one core's work (see runWork); the rates of the
// earlier unit, "...SecondsPerWork", are left behind.
const struct {
    std::uint8_t processor;
    const char* key;
} kRateKeys[] = {
    {kProcessorCpu, "runTime/cpuSecondsPerCoreSecond"},
    {kProcessorGpu, "runTime/gpuSecondsPerCoreSecond"},
};

} // namespace

void loadRunTimes(RunTimeEstimator& estimator, const QSettings& settings)
{
    for (const auto& rate : kRateKeys) {
        bool valid = false;
        const double value = settings.value(QLatin1String(rate.key)).toDouble(&valid);
        if (valid)
            estimator.setRate(rate.processor, value);
    }
}

void storeRunTimes(const RunTimeEstimator& estimator, QSettings& settings)
{
    for (const auto& rate : kRateKeys)
        settings.setValue(QLatin1String(rate.key), estimator.rate(rate.processor));
}
