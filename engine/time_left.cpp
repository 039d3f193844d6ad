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

std::string describeTimeLeft(double seconds)
{
    // Coarser steps for longer waits, so that the text does not flicker.
    const long total = std::max(1L, std::lround(std::ceil(seconds)));
    if (total < 60)
        return "about " + std::to_string(total) + " s left";
    if (total < 600) {
        const long tens = std::lround(static_cast<double>(total) / 10.0) * 10;
        const long minutes = tens / 60;
        const long rest = tens % 60;
        std::string text = "about " + std::to_string(minutes) + " min";
        if (rest != 0)
            text += " " + std::to_string(rest) + " s";
        return text + " left";
    }
    const long minutesTotal = std::lround(static_cast<double>(total) / 60.0);
    if (minutesTotal < 60)
        return "about " + std::to_string(minutesTotal) + " min left";
    const long hours = minutesTotal / 60;
    const long minutes = minutesTotal % 60;
    std::string text = "about " + std::to_string(hours) + " h";
    if (minutes != 0)
        text += " " + std::to_string(minutes) + " min";
    return text + " left";
}
