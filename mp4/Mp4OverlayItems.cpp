/*
 * Produces the text that each burn-in item draws for one frame. Text turns the item index into its
 * table bit and picks the source: the frame counter, a picture-type letter, a custom date or time
 * format, or the shared item texts in m_texts. Those texts run in overlay mode from construction
 * on, and a change made through Settings shows in the next call.
 */
#include "mp4/Mp4OverlayItems.h"

#include "core/text/Printf.h"
#include "core/text/TimeCode.h"
#include "win32/Kernel.h"

SYSTEMTIME Mp4SystemTimeOf(int64_t t)
{
    // The cast to unsigned comes before the shift, so the high half carries no copied sign bits.
    // st starts zeroed in case the conversion writes nothing.
    FILETIME ft{DWORD(uint64_t(t)), DWORD(uint64_t(t) >> 32)};
    SYSTEMTIME st{};
    FileTimeToSystemTime(&ft, &st);
    return st;
}

CMp4OverlayItems::CMp4OverlayItems() { m_texts.Settings().overlay = true; }

std::string CMp4OverlayItems::Counter(const Mp4OverlayFrame& f) const
{
    if (CounterAsNumber())
        return Printf(f.wideNumber ? "%11lld" : "%lld", static_cast<long long>(f.counter));
    if (f.rateCode == 0) {
        // Multiplying before dividing keeps the fraction of a millisecond in each frame: 30 frames
        // of 333667 make 1001 ms, shown as 00:00:01.001. Hours wrap at 24.
        const int64_t ms = f.counter * f.frameDuration / 10000;
        return Printf("%02d:%02d:%02d.%03d", int(ms / 3600000 % 24), int(ms / 60000 % 60), int(ms / 1000 % 60),
                      int(ms % 1000));
    }
    int32_t h = 0, m = 0, s = 0, fr = 0;
    FramesToTimecode(f.rateCode, f.counter, h, m, s, fr);
    // Non-drop rates use colons; a drop rate gets semicolons throughout when dropNotation is 1,
    // otherwise just one before the frames, as in 00:01:00;02.
    const char* format = f.rateCode != FrameRate2997Drop && f.rateCode != FrameRate5994Drop ? "%02d:%02d:%02d:%02d"
                         : Settings().dropNotation == 1                                     ? "%02d;%02d;%02d;%02d"
                                                                                             : "%02d:%02d:%02d;%02d";
    return Printf(format, h, m, s, fr);
}

std::string CMp4OverlayItems::Text(int item, const Mp4OverlayFrame& f)
{
    static const Mp4MetaSample kEmpty{};
    const Mp4MetaSample& sample = f.sample ? *f.sample : kEmpty;
    switch (Bit(item)) {
    case OverlayBitCounter: return Counter(f);
    case OverlayBitPictureType:
        switch (sample.pictureType) {
        case Mp4PictureI: return "I";
        case Mp4PictureP: return "P";
        case Mp4PictureB: return "B";
        case Mp4PictureS: return "S";
        default: return "?";
        }
    case OverlayBitTime:
        // A custom format bypasses m_texts, so a missing date is caught here and gives an empty
        // text.
        if (HasTimeFormat())
            return f.date ? CustomDateTime(true, *f.date) : std::string();
        return m_texts.Text(Mp4TextTime, sample, f.date);
    case OverlayBitDate:
        if (HasDateFormat())
            return f.date ? CustomDateTime(false, *f.date) : std::string();
        return m_texts.Text(Mp4TextDate, sample, f.date);
    case OverlayBitShutter: return m_texts.Text(Mp4TextShutter, sample, f.date);
    case OverlayBitIris: return m_texts.Text(Mp4TextFNumber, sample, f.date);
    case OverlayBitGain: return m_texts.Text(Mp4TextGain, sample, f.date);
    case OverlayBitExposure: return m_texts.Text(Mp4TextProgram, sample, f.date);
    case OverlayBitWhiteBalance: return m_texts.Text(Mp4TextWhiteBalance, sample, f.date);
    case OverlayBitFocusDistance: return m_texts.Text(Mp4TextDistance, sample, f.date);
    case OverlayBitLatitude: return m_texts.Text(Mp4TextLatitude, sample, f.date);
    case OverlayBitLongitude: return m_texts.Text(Mp4TextLongitude, sample, f.date);
    case OverlayBitAltitude: return m_texts.Text(Mp4TextAltitude, sample, f.date);
    case OverlayBitSpeed: return m_texts.Text(Mp4TextSpeed, sample, f.date);
    case OverlayBitTrack: return m_texts.Text(Mp4TextCourse, sample, f.date);
    default: return {};   // time code, user bits, stabiliser, focus mode: no value in these clips
    }
}
