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

// "about 2 min 30 s left"; the smaller unit is left out when it is zero.
std::string aboutLeft(long amount, const char* unit, long smallerAmount, const char* smallerUnit)
{
    std::string text = "about " + std::to_string(amount) + " " + unit;
    if (smallerAmount != 0)
        text += " " + std::to_string(smallerAmount) + " " + smallerUnit;
    return text + " left";
}

} // namespace

std::string describeTimeLeft(double seconds)
{
    // Coarser steps for longer waits, so that the text does not flicker.
    const long total = std::max(1L, std::lround(std::ceil(seconds)));
    if (total < 60)
        return aboutLeft(total, "s", 0, "");
    if (total < 600) {
        const long tens = std::lround(static_cast<double>(total) / 10.0) * 10;
        return aboutLeft(tens / 60, "min", tens % 60, "s");
    }
    const long minutes = std::lround(static_cast<double>(total) / 60.0);
    if (minutes < 60)
        return aboutLeft(minutes, "min", 0, "");
    return aboutLeft(minutes / 60, "h", minutes % 60, "min");
}
