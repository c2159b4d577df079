/*
 * Packs the panel's current sample and date, the exposure values, the frame time and the date mode
 * into one still-frame object; without a panel it returns null.
 */
#include "mp4/MP4PlayGraph.h"

#include "mp4/Mp4StillFrame.h"

namespace {

// 100 ns per frame of a FrameRateType code.
int64_t FrameDurationOfRate(int32_t code)
{
    // Codes without a case, 4 among them, get 333667, a 29.97 fps frame.
    switch (code) {
    case 1: return 416667;
    case 2: return 400000;
    case 3: return 333333;
    case 5: return 208333;
    case 6: return 200000;
    case 7: return 166667;
    case 8: return 166833;
    default: return 333667;
    }
}

} // namespace

std::unique_ptr<CStillFrame> CMP4PlayGraph::TakeStillFrame()
{
    auto f = std::make_unique<Mp4StillFrame>();
    if (!GetCurrentMetadata(&f->sample, &f->date, &f->exposurePresent, &f->exposure))
        return nullptr;
    f->frameDuration = FrameDurationOfRate(m_frameRateCode);
    bool found = false;
    int64_t base = 0;
    GetDateSource(&f->dateMode, &found, &base);
    return f;
}
