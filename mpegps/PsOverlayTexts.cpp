/*
 * Chooses and builds the text of one overlay item for one picture. Text turns the item into its
 * bit and hands camera and GPS items to CPsItemTexts, while the counter, picture type and
 * user-formatted dates are made here. The date source in the settings and baseGiven decide whether
 * a custom date may be shown, so they must be set before Text is called.
 */
#include "mpegps/PsOverlayTexts.h"

#include "core/export/ExportTexts.h"
#include "mpegps/AriDataRecord.h"

#include <cstdio>

int32_t PsRateCode(int64_t frameDuration) { return FrameRateTypeOfDuration(frameDuration, 4); }

std::string PsStillTimeText(int64_t pts90k)
{
    // Adding 45, half of the 90 ticks in a millisecond, rounds to the nearest: 135 ticks are 1.5
    // ms and show as 002. The 33 bits reach past 26 hours, so the hours start again at 0 after 23.
    const int64_t ms = ((pts90k & 0x1FFFFFFFFLL) + 45) * 1000 / 90000;
    char text[32];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d.%03d", int(ms / 3600000 % 24), int(ms / 60000 % 60),
                  int(ms / 1000 % 60), int(ms % 1000));
    return text;
}

CPsOverlayTexts::CPsOverlayTexts() { m_texts.Settings().overlay = true; }

std::string CPsOverlayTexts::CustomDateTime(bool time, const PsOverlayFrame& f)
{
    if (!f.date)
        return {};
    const int32_t mode = Settings().dateSource;
    // Dates from the camera need the record itself, as the zone comes from it. The offset is set
    // before formatting on every such picture, which keeps one picture's zone from showing on the
    // next.
    if (!baseGiven && mode == PsDateCamera) {
        if (!f.record)
            return {};
        // A record without a zone shows none, rather than a made-up one or the last record's.
        int32_t minutes = 0;
        // An offset of a whole day or more, 1440 minutes, counts as no zone.
        const bool zoned = AriRecord::TimeZone(f.record, &minutes) && minutes < 1440;
        m_items.SetUtcOffset(zoned, minutes);
        return m_items.CustomDateTime(time, *f.date);
    }
    // A mode that names no known source gives no text unless a base dates the pictures.
    if (!baseGiven && mode != PsDateMoi && mode != PsDateThm && mode != PsDateCreation && mode != PsDateLastWrite)
        return {};
    return m_items.CustomDateTime(time, *f.date);
}

std::string CPsOverlayTexts::Text(int item, const PsOverlayFrame& f)
{
    const PsTextFrame frame{f.record, f.date};
    switch (m_items.Bit(item)) {
    case OverlayBitCounter:
        if (f.still)
            return PsStillTimeText(f.pts90k);
        return ProgressText(f.counter, m_items.CounterAsNumber(), f.rateCode, dropNotation == 1);
    case OverlayBitPictureType:
        return f.frameType == 1 ? "I" : f.frameType == 2 ? "P" : f.frameType == 3 ? "B" : "?";
    case OverlayBitDate:
        return m_items.HasDateFormat() ? CustomDateTime(false, f) : m_texts.Text(PsTextDate, frame);
    case OverlayBitTime:
        // Only the user's format goes through the source checks of CustomDateTime; the built-in
        // form needs just a date.
        if (m_items.HasTimeFormat())
            return CustomDateTime(true, f);
        return f.date ? ExportTimeText(f.date->wHour, f.date->wMinute, f.date->wSecond, Settings().twelveHour)
                      : std::string();
    case OverlayBitShutter: return m_texts.Text(PsTextShutter, frame);
    case OverlayBitIris: return m_texts.Text(PsTextIris, frame);
    case OverlayBitStabiliser: return m_texts.Text(PsTextStabiliser, frame);
    case OverlayBitGain: return m_texts.Text(PsTextGain, frame);
    case OverlayBitExposure: return m_texts.Text(PsTextExposure, frame);
    case OverlayBitWhiteBalance: return m_texts.Text(PsTextWhiteBalance, frame);
    case OverlayBitFocusMode: return m_texts.Text(PsTextFocusMode, frame);
    case OverlayBitFocusDistance: return m_texts.Text(PsTextFocusDistance, frame);
    case OverlayBitLatitude: return m_texts.Text(PsTextLatitude, frame);
    case OverlayBitLongitude: return m_texts.Text(PsTextLongitude, frame);
    case OverlayBitAltitude: return m_texts.Text(PsTextAltitude, frame);
    case OverlayBitSpeed: return m_texts.Text(PsTextSpeed, frame);
    case OverlayBitTrack: return m_texts.Text(PsTextDirection, frame);
    default: return {};   // time code and user bits: this container has none
    }
}
