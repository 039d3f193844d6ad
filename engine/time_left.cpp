#include "time_left.h"

#include <algorithm>
#include <cmath>

void TimeLeftEstimator::observe(double elapsedSeconds, float percent)
{
    const Sample sample{elapsedSeconds, percent};
    if (!m_first) {
        m_first = sample;
        return;
    }
    const float last = m_latest ? m_latest->percent : m_first->percent;
    if (!(percent > last))
        return;
    if (!m_anchor)
        m_anchor = sample;
    m_latest = sample;
}

std::optional<double> TimeLeftEstimator::secondsLeft(double elapsedSeconds) const
{
    if (!m_anchor || !m_latest || !(m_latest->percent > m_anchor->percent))
        return std::nullopt;
    const double span = m_latest->seconds - m_anchor->seconds;
    if (!(span > 0.0))
        return std::nullopt;
    // rate = progress per second between the first change and the latest one
    const double rate = (m_latest->percent - m_anchor->percent) / span;
    const double atLatest = (100.0 - m_latest->percent) / rate;
    return std::max(0.0, atLatest - (elapsedSeconds - m_latest->seconds));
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
