/*
 * Paints camera data as text onto the frames of an MP4/MOV clip, either in a running stream or on
 * one still picture. DrawVideoFrame looks up the record for a frame's start time, works out its
 * date with FrameDate, gathers the dates and position that GetJobMetadata reports, and then calls
 * Draw. DrawStill receives record and date from its caller and goes to the same Draw. The setters
 * fill the text settings and item layout that PrepareLayer and Draw read, so they belong before
 * the first frame.
 */
#include "mp4/MP4LayerTrans.h"

#include "core/base/DateAdjust.h"
#include "core/base/StandardFrameDuration.h"
#include "core/base/ValueHelpers.h"
#include "core/export/ExportTexts.h"
#include "win32/Kernel.h"

#include <algorithm>
#include <cmath>
#include <cstring>

CMP4LayerTrans::CMP4LayerTrans() : CLayerOverlayTrans("MP4 layer", CLSID_MP4LayerTrans)
{
    // These clips' decoders that cannot serve stamp their second frame 0 to almost 0.
    SetStampRules(LayerStampRules{1, false});
}

CMP4LayerTrans::~CMP4LayerTrans() = default;

void CMP4LayerTrans::SetFrameRate(int32_t numerator, int32_t denominator, bool decimating)
{
    CLayerOverlayTrans::SetFrameRate(numerator, denominator, decimating);
    const int64_t num = numerator == 0 ? 1 : numerator;
    const int64_t den = denominator == 0 ? 1 : denominator;
    // Adding half the numerator rounds to the nearest 100 ns: 30000/1001 gives 333667. Zero terms
    // were replaced by 1 above, so the division is defined. Decimating doubles the result, so 25/1
    // ends as 800000 instead of 400000.
    const int64_t d = SnapToStandardFrameDuration((den * 10000000 + num / 2) / num);
    m_frameDuration = decimating ? 2 * d : d;
    SetFrameDuration(m_frameDuration);
}

void CMP4LayerTrans::SetTextLevels(int32_t textLevel, int32_t outlineLevel, int32_t transparency, bool box)
{
    m_textLevel = std::clamp(textLevel, 0, 235);
    m_outlineLevel = std::clamp(outlineLevel, 0, 235);
    m_box = box;
    SetTextTransparency(transparency);
}

void CMP4LayerTrans::SetTextLayout(int32_t layout, const BYTE* positions, bool fourThree)
{
    m_layout.SetMode(layout);
    m_layout.SetFourThree(fourThree);
    m_items.SetPositions(positions);
}

void CMP4LayerTrans::SetDecimalDegrees(bool on)
{
    m_items.Settings().decimalDegrees = on;
    m_items.SetDecimalDegrees(on);
}

void CMP4LayerTrans::SetTextFormats(const LayerTextFormats& f)
{
    Mp4TextSettings& s = TextSettings();
    s.dateOrder = f.dateFormat;
    s.twelveHour = f.twelveHour;
    s.dropNotation = f.dropNotation;
    s.imperialUnits = f.imperialUnits;
    // The items' widths follow the degrees' notation too.
    SetDecimalDegrees(f.decimalDegrees);
}

void CMP4LayerTrans::SetDateSource(int32_t mode, bool useBase, bool timeScaled, double timeScale, bool cameraValues,
                                   const Mp4ExposureValues& values)
{
    m_dateMode = mode;
    m_useBase = useBase;
    m_timeScaled = timeScaled;
    m_timeScale = timeScale;
    // A base set before this call is lost, so it has to be set afterwards.
    m_base = 0;
    Mp4TextSettings& s = m_items.Settings();
    s.dateSource = mode;
    s.exposurePresent = cameraValues;
    if (cameraValues)
        s.exposure = values;
}

void CMP4LayerTrans::SetTimeOffset(bool enable, const int32_t offsets[6])
{
    std::copy(offsets, offsets + 6, m_adjustment);
    // Six zero offsets count as no correction, even when enabled.
    m_adjust = enable && std::any_of(offsets, offsets + 6, [](int32_t v) { return v != 0; });
}

// Works out the date to show for a record, returning false when there is none. Time scaling comes
// first, as the computed dates build on the scaled time. A date copied from the record is not
// scaled.
bool CMP4LayerTrans::FrameDate(const Mp4MetaSample& sample, SYSTEMTIME* date) const
{
    int64_t t = sample.time;
    if (m_timeScaled)
        t = int64_t(double(t) * m_timeScale + 100.0);
    // The base takes precedence over the date mode and returns before the correction, so the
    // offsets do not touch such a date.
    if (m_useBase) {
        *date = Mp4SystemTimeOf(m_base + t);
        return true;
    }
    switch (m_dateMode) {
    case 3:
        // A record without a valid date of its own falls through to the date computed from base
        // and time.
        if (sample.dateValid) {
            *date = SYSTEMTIME{};
            date->wYear = WORD(sample.year);
            date->wMonth = WORD(sample.month);
            date->wDay = WORD(sample.day);
            date->wHour = WORD(sample.hour);
            date->wMinute = WORD(sample.minute);
            // Fractions are cut, not rounded: 59.97 shows as 59, so the second never reaches 60 by
            // rounding.
            date->wSecond = WORD(int(sample.seconds));
            break;
        }
        [[fallthrough]];
    case 6: *date = Mp4SystemTimeOf(m_base + t); break;
    case 7:
    case 8: SystemTimeToLocal(Mp4SystemTimeOf(m_base + t), *date); break;
    default: return false;
    }
    if (m_adjust)
        AdjustSystemTime(*date, m_adjustment[0], m_adjustment[1], m_adjustment[2], m_adjustment[3], m_adjustment[4],
                         m_adjustment[5]);
    return date->wYear != 0;
}

bool CMP4LayerTrans::PrepareLayer(const LayerFrameFormat& format)
{
    if (format.width <= 0 || format.height <= 0)
        return false;
    return LayItems(format, m_layout, m_items, ScaledAspect(format, m_referenceWidth, m_referenceHeight, false),
                    m_outlineLevel);
}

void CMP4LayerTrans::Draw(BYTE* frame, const Mp4MetaSample& sample, const SYSTEMTIME* date, int64_t counter,
                          int64_t duration, bool still)
{
    // The set duration wins over the one from the time stamps. With fields, two calls make one
    // frame, so the duration doubles and the counter halves: calls 50 and 51 at 200000 are both
    // frame 25 at 400000. A still keeps its counter, which is already the record's frame number.
    int64_t d = m_frameDuration > 0 ? m_frameDuration : duration;
    if (m_fields)
        d *= 2;
    Mp4OverlayFrame f;
    f.sample = &sample;
    f.date = date;
    f.counter = m_fields && !still ? counter / 2 : counter;
    f.frameDuration = d;
    f.rateCode = FrameRateTypeOfDuration(d, 0);
    // Without a known rate code the counter goes out undivided, with fields too.
    if (f.rateCode == 0)
        f.counter = counter;
    f.wideNumber = true;
    OverlayTextStyle style;
    style.textLevel = m_textLevel;
    style.outlineLevel = m_outlineLevel;
    style.boxed = m_box;
    style.outline = m_layout.Outline();
    style.margin = m_layout.Margin();
    style.frameWidth = Format().width;
    PaintTexts(frame, style, m_layout.Texts(m_items, [&](int item) { return m_items.Text(item, f); }));
}

void CMP4LayerTrans::TakeGps(const Mp4MetaSample& s)
{
    // Keeps the first record that has both coordinates. Altitude and time come from that same
    // record or not at all; later records do not fill them in.
    if (m_gps.taken || !s.gps || !s.latitudeValid || !s.longitudeValid)
        return;
    m_gps.taken = true;
    // 126000 in the record becomes 35 degrees.
    m_gps.latitude = s.latitude / 3600;
    m_gps.longitude = s.longitude / 3600;
    if (s.altitudeValid)
        m_gps.altitude = s.altitude;
    if (s.gpsTimeValid && s.gpsDateValid) {
        SYSTEMTIME t{};
        t.wYear = WORD(s.gpsYear);
        t.wMonth = WORD(s.gpsMonth);
        t.wDay = WORD(s.gpsDay);
        t.wHour = WORD(s.gpsHour);
        t.wMinute = WORD(s.gpsMinute);
        const double whole = std::floor(s.gpsSeconds);
        t.wSecond = WORD(whole);
        // The fraction becomes milliseconds: 12.25 seconds give 12 and 250.
        t.wMilliseconds = WORD(std::lround((s.gpsSeconds - whole) * 1000) % 1000);
        m_gps.time = FileTimeOfDate(t);
    }
}

HRESULT CMP4LayerTrans::DrawVideoFrame(BYTE* frame, REFERENCE_TIME start, REFERENCE_TIME stop, int64_t frameNumber)
{
    const AvcFrameRecord* record = nullptr;
    // A frame without a record passes through unpainted, and this is no error.
    if (!m_metaMap || !m_metaMap->Lookup(uint64_t(start), &record) || !record)
        return S_OK;
    Mp4MetaSample sample;
    std::memcpy(&sample, record->items, sizeof sample);
    SYSTEMTIME date{};
    const bool dated = FrameDate(sample, &date);
    m_first.Take(record, dated ? &date : nullptr);
    // An undated frame leaves the last known date standing.
    m_lastDate = dated ? FileTimeOfDate(date) : m_lastDate;
    TakeGps(sample);
    // Comes after the gathering above, so frames beyond the display limit still count for the
    // job's dates and position.
    if (PastDisplayLimit(frameNumber))
        return S_OK;
    // A field of the second half of a frame carries no items of its own.
    if (m_fields && (frameNumber & 1))
        return S_OK;
    Draw(frame, sample, dated ? &date : nullptr, frameNumber, stop - start, false);
    return S_OK;
}

HRESULT CMP4LayerTrans::DrawStill(BYTE* pixels, int32_t width, int32_t height, int32_t bitsPerPixel,
                                  const Mp4MetaSample& sample, const SYSTEMTIME* date)
{
    LayerFrameFormat format;
    if (!StillFormat(pixels, width, height, bitsPerPixel, &format))
        return E_INVALIDARG;
    // Without a reference size the picture serves as its own. This has to precede the layout, as
    // PrepareLayer derives the aspect from it.
    if (m_referenceWidth <= 0 || m_referenceHeight <= 0) {
        m_referenceWidth = format.width;
        m_referenceHeight = format.height;
    }
    if (!PrepareStill(format))
        return E_FAIL;
    Draw(pixels, sample, date, sample.frameNumber, FrameDuration(), true);
    return S_OK;
}

// Null pointers are skipped, so a caller can ask for some of the values. The result says whether a
// record was seen, not whether a position was found.
bool CMP4LayerTrans::GetJobMetadata(int64_t* firstDate, int64_t* lastDate, double* latitude, double* longitude,
                                    double* altitude, int64_t* gpsTime) const
{
    if (firstDate)
        *firstDate = m_first.FileTime();
    if (lastDate)
        *lastDate = m_lastDate;
    if (latitude)
        *latitude = m_gps.latitude;
    if (longitude)
        *longitude = m_gps.longitude;
    if (altitude)
        *altitude = m_gps.altitude;
    if (gpsTime)
        *gpsTime = m_gps.time;
    return m_first.HasRecord();
}
