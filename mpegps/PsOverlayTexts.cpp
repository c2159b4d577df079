#include "mpegps/PsOverlayTexts.h"

#include "core/export/ExportTexts.h"
#include "core/text/CalendarTime.h"
#include "mpegps/AriDataRecord.h"

int32_t PsRateCode(int64_t frameDuration) { return FrameRateTypeOfDuration(frameDuration, 4); }

CPsOverlayTexts::CPsOverlayTexts() { m_texts.Settings().overlay = true; }

void CPsOverlayTexts::SetLocale(LCID lcid)
{
    m_formatter.Names().Load(lcid);
    m_rightToLeft = IsRightToLeftLocale(lcid);
}

std::string CPsOverlayTexts::CustomDateTime(const std::string& format, const PsOverlayFrame& f)
{
    if (!f.date)
        return {};
    const int32_t mode = Settings().dateSource;
    const struct tm t = CalendarTime(*f.date);
    char out[CTimeFormatter::OutputSize];
    if (!baseGiven && mode == PsDateCamera) {
        if (!f.record)
            return {};
        // A record without a zone shows none, rather than a made-up one or the last record's.
        int32_t minutes = 0;
        if (AriRecord::TimeZone(f.record, &minutes) && minutes < 1440)
            m_formatter.SetUtcOffset(minutes);
        else
            m_formatter.ClearUtcOffset();
        const int n = m_formatter.Format(out, format.empty() ? nullptr : format.c_str(), &t);
        return std::string(out, size_t(n));
    }
    if (!baseGiven && mode != PsDateMoi && mode != PsDateThm && mode != PsDateCreation && mode != PsDateLastWrite)
        return {};
    const char* end = m_formatter.Expand(format.empty() ? "%c" : format.c_str(), &t, out, out + sizeof out - 1);
    return std::string(out, size_t(end - out));
}

std::string CPsOverlayTexts::Text(int item, const PsOverlayFrame& f)
{
    const PsTextFrame frame{f.record, f.date};
    switch (kOverlayItemTable[size_t(item)].bit) {
    case OverlayBitProgress:
        return ProgressText(f.counter, m_choice.FrameNumber(), f.rateCode, dropNotation == 1);
    case OverlayBitFrameType: return f.frameType == 1 ? "I" : f.frameType == 2 ? "P" : f.frameType == 3 ? "B" : "?";
    case OverlayBitDate:
        return m_choice.DateFormatGiven() ? CustomDateTime(m_choice.DateFormat(), f) : m_texts.Text(PsTextDate, frame);
    case OverlayBitTime:
        if (m_choice.TimeFormatGiven())
            return CustomDateTime(m_choice.TimeFormat(), f);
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

std::vector<OverlayText> CPsOverlayTexts::Texts(const COverlayLayout& layout, const PsOverlayFrame& f)
{
    std::vector<OverlayText> texts;
    const bool mirrorDates = !layout.Grid() && m_rightToLeft;
    for (int i = 0; i < kOverlayItems; ++i) {
        if (!m_choice.On(i))
            continue;
        std::string text = Text(i, f);
        if (text.empty())
            continue;
        const int32_t bit = kOverlayItemTable[size_t(i)].bit;
        texts.push_back(
            OverlayText{layout.Place(i), std::move(text), mirrorDates && (bit == OverlayBitTime || bit == OverlayBitDate)});
    }
    if (!layout.Grid())
        if (std::string custom = m_choice.CustomText(); !custom.empty())
            texts.push_back(OverlayText{layout.CustomPlace(), std::move(custom), false});
    return texts;
}
