/*
 * Keeps running sums instead of a list of frames, so a query costs the same however long the graph
 * has run. Drawn adds one frame to them, and the getters derive averages and deviations under the
 * same mutex.
 */
#include "dshow/renderers/RenderStatistics.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr double kUnitsPerMs = 10000.0;

// Root of the mean square less the squared mean: 2 and 4 ms give sum 6 and squares 20, so sqrt(10
// - 9) = 1. Rounding can push the difference below zero, hence the clamp.
int Deviation(double sum, double squares, int64_t n)
{
    if (n < 2)
        return 0;
    const double mean = sum / double(n);
    return int(std::lround(std::sqrt(std::max(0.0, squares / double(n) - mean * mean))));
}

} // namespace

void KobuRenderStatistics::Drawn(REFERENCE_TIME now, REFERENCE_TIME due, REFERENCE_TIME frameTime)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    const double offset = double(now - due) / kUnitsPerMs;
    m_offsetSum += offset;
    m_offsetSquares += offset * offset;
    // At 400000 units a frame the limit is 20 ms, the same as for an unknown duration.
    if (now - due > (frameTime > 0 ? frameTime / 2 : 200000))
        ++m_late;
    if (m_drawn == 0) {
        m_first = now;
    } else {
        const double gap = double(now - m_last) / kUnitsPerMs;
        m_gapSum += gap;
        m_gapSquares += gap * gap;
    }
    m_last = now;
    ++m_drawn;
}

int KobuRenderStatistics::FramesDrawn() const
{
    std::lock_guard<std::mutex> guard(m_mutex);
    return int(m_drawn);
}

int KobuRenderStatistics::LateFrames() const
{
    std::lock_guard<std::mutex> guard(m_mutex);
    return int(m_late);
}

int KobuRenderStatistics::AverageFrameRate() const
{
    std::lock_guard<std::mutex> guard(m_mutex);
    if (m_drawn < 2 || m_last <= m_first)
        return 0;
    // Frames are one more than the gaps between them: 26 frames in one second give 2500.
    return int(std::lround(double(m_drawn - 1) * 100.0 * 1e7 / double(m_last - m_first)));
}

int KobuRenderStatistics::Jitter() const
{
    std::lock_guard<std::mutex> guard(m_mutex);
    return Deviation(m_gapSum, m_gapSquares, m_drawn - 1);
}

int KobuRenderStatistics::AverageSyncOffset() const
{
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_drawn ? int(std::lround(m_offsetSum / double(m_drawn))) : 0;
}

int KobuRenderStatistics::SyncOffsetDeviation() const
{
    std::lock_guard<std::mutex> guard(m_mutex);
    return Deviation(m_offsetSum, m_offsetSquares, m_drawn);
}
