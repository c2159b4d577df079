#pragma once
// What the overlay-AVI benchmarks share: a built graph run to its end, timed, with its frames,
// their rate and the peak memory printed; and the drawtext chain with which ffmpeg, the peer,
// draws the same items.

#include "BenchFonts.h"
#include "DemuxBench.h"

#include "core/overlay/OverlayItems.h"

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <thread>

namespace overlaybench {

// 0 when the run completed.
template <class Graph>
int RunTimed(Graph& graph)
{
    const auto start = std::chrono::steady_clock::now();
    if (FAILED(graph.Run()))
        return 1;
    LONG end = 0;
    LONG_PTR param = 0;
    while (!graph.GetEvent(&end, &param))
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    graph.Stop();
    const long long frames = graph.Alpha()->FrameCounter() + 1;
    std::printf("%lld frames in %.3f s: %.0f frames/s, peak %.1f MB\n", frames, seconds, double(frames) / seconds,
                demuxbench::PeakMegabytes());
    return end == EC_COMPLETE ? 0 : 1;
}

// drawtext filters in Courier New bold at the em of the layout's cell height, light grey with a
// black border, one an item at its place.
class DrawTextChain {
public:
    explicit DrawTextChain(int cellHeight)
        : m_common("fontfile='" + benchfonts::FontFile("Courier New:bold") +
                   "':fontsize=" + std::to_string(int(std::lround(cellHeight * 2048.0 / 2320.0))) +
                   ":fontcolor=0xEBEBEB:borderw=2:bordercolor=black")
    {
    }
    // source: ":text='...'" or ":timecode='...':rate=...".
    void Add(int x, int y, const std::string& source)
    {
        m_filter += (m_filter.empty() ? "" : ",") + std::string("drawtext=") + m_common + ":x=" + std::to_string(x) +
                    ":y=" + std::to_string(y) + source;
    }
    void AddText(int x, int y, const std::string& text) { Add(x, y, ":text='" + text + "'"); }
    // The items of mask at their places in grid: the frame counter from counter (a ":timecode=..."
    // source), the others as the texts given.
    struct ItemTexts {
        std::string counter, pictureType, time, date;
    };
    template <class Grid>
    void AddItems(const Grid& grid, uint32_t mask, const ItemTexts& texts)
    {
        for (const OverlayItem& item : kOverlayItemTable) {
            if (!((mask >> item.bit) & 1))
                continue;
            const POINT at = grid.Place(item.cell);
            if (item.bit == OverlayBitCounter)
                Add(at.x, at.y, texts.counter);
            else
                AddText(at.x, at.y,
                        item.bit == OverlayBitPictureType ? texts.pictureType
                        : item.bit == OverlayBitTime      ? texts.time
                                                          : texts.date);
        }
    }
    // Printed for bench/run, which hands it to ffmpeg.
    int Print() const
    {
        std::printf("%s\n", m_filter.c_str());
        return 0;
    }

private:
    const std::string m_common;
    std::string m_filter;
};

} // namespace overlaybench
