/*
 * Draws the camera data panel for HDV frames and answers which file position belongs to the frame
 * on show. DrawFrame decodes the date from m_packs, which must be filled by then, records the
 * frame's start time and position in the time map, and draws the items. GetFrameTime later looks
 * up the current stream time in that map. The transform lock guards the map and counters against
 * calls that stop, flush or query.
 */
#include "hdv/HdvPanelFilter.h"

#include "dshow/base/Errors.h"

namespace {

constexpr COLORREF kItemColour = RGB(255, 32, 32);
constexpr COLORREF kGrey = RGB(128, 128, 128);

} // namespace

CHdvPanelFilter::CHdvPanelFilter(REFCLSID clsid, int32_t narrowWidth, int32_t wideWidth, LONG buffers)
    : CPanelTransformFilter(clsid, narrowWidth, wideWidth, buffers)
{
    LayOut(0, false, 2);
}

void CHdvPanelFilter::SetDateTimeFormat(int32_t dateFormat, int32_t centuryPivot, int32_t timeFormat)
{
    m_texts.SetDateTimeFormat(dateFormat, centuryPivot, timeFormat == 2);
    // The layout gets the same 12-hour flag as the texts, so the two have to be set together.
    LayOut(0, timeFormat == 2, 2);
}

void CHdvPanelFilter::SetDateSource(int32_t mode, bool valid, int64_t baseTime)
{
    m_texts.SetDateSource(mode, valid, baseTime);
}

void CHdvPanelFilter::SetDateTimeAdjust(bool enable, int32_t years, int32_t months, int32_t days, int32_t hours,
                                        int32_t minutes, int32_t seconds)
{
    m_texts.SetAdjustment(enable, years, months, days, hours, minutes, seconds);
}

HRESULT CHdvPanelFilter::StopStreaming()
{
    CAutoLock lock(&m_transformLock);
    m_frames = 0;
    if (ClearMapOnStop())
        m_timeMap.Clear();
    return S_OK;
}

HRESULT CHdvPanelFilter::EndFlush()
{
    {
        CAutoLock lock(&m_transformLock);
        m_frames = 0;
        if (ClearMapOnStop())
            m_timeMap.Clear();
    }
    // The lock's scope ends before the base class is called, so the base does not run under it.
    return CPanelTransformFilter::EndFlush();
}

HRESULT CHdvPanelFilter::NewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate)
{
    {
        CAutoLock lock(&m_transformLock);
        m_frames = 0;
        // A new segment clears the map regardless of ClearMapOnStop, because start times begin
        // afresh and old entries could match the wrong frame.
        m_timeMap.Clear();
    }
    return CPanelTransformFilter::NewSegment(tStart, tStop, dRate);
}

HRESULT CHdvPanelFilter::GetFrameTime(int64_t* position)
{
    CheckPointer(position, E_POINTER);
    CAutoLock lock(&m_transformLock);
    // Outside the running state the stream clock does not follow the frame on show, so the last
    // known position is returned.
    if (m_State != State_Running) {
        *position = m_lastPosition;
        return S_OK;
    }
    CRefTime now;
    int64_t found = 0;
    // When no entry fits, S_FALSE is returned and the caller's value is left untouched.
    if (FAILED(StreamTime(now)) || !m_timeMap.TakeAt(now.m_time, &found, KeptBeforeFrame()))
        return S_FALSE;
    *position = found;
    if (PositionFromLookups())
        m_lastPosition = found;
    return S_OK;
}

size_t CHdvPanelFilter::TimeMapSize()
{
    CAutoLock lock(&m_transformLock);
    return m_timeMap.Size();
}

HRESULT CHdvPanelFilter::DrawFrame(IMediaSample* out, REFERENCE_TIME start, int64_t position)
{
    m_texts.UpdateDateTime(m_packs);
    // The position is recorded even when no surface can be prepared, so lookups do not depend on
    // drawing.
    m_timeMap.Add(start, position);
    if (PrepareSurface())
        DrawPanel();
    DeliverSurface(out);
    return S_OK;
}

void CHdvPanelFilter::DrawPanel()
{
    HDC dc = m_canvas.Dc();
    SetTextColor(dc, kItemColour);
    // The date source's label, "±" when the user's adjustment applies; file times grey everything.
    const int32_t mode = m_texts.DateSourceMode();
    const char* label = mode == 7 ? "DTC\xC2\xB1" : mode == 8 ? "DTM\xC2\xB1" : "EMB\xC2\xB1";
    if (mode == 7 || mode == 8)
        SetTextColor(dc, kGrey);
    m_canvas.SelectSmall();
    // The sign takes two bytes in UTF-8, so 5 bytes show the label with it and 3 show the letters
    // alone.
    m_canvas.Text(m_labelX, m_labelY, std::string(label, m_texts.Adjusting() ? 5 : 3));
    m_canvas.SelectLarge();

    const auto item = [&](int column, int row, HdvItem what) {
        DrawItemText(column, row, m_texts.FormatItem(what, m_packs));
    };
    item(1, 1, HdvItemTimecode);
    item(1, 2, HdvItemUserBits);
    item(2, 1, HdvItemRecTime);
    item(2, 2, HdvItemRecDate);
    // The mark belongs to the time formatted last, so it is read only after the recording time has
    // been drawn.
    if (const char* mark = m_texts.TimeMark()) {
        m_canvas.SelectMedium();
        m_canvas.Text(m_markX, m_markY, mark);
        m_canvas.SelectLarge();
    }
    item(3, 1, HdvItemShutter);
    item(3, 2, HdvItemIris);
    item(3, 3, HdvItemExposure);
    item(4, 1, HdvItemGain);
    item(4, 2, HdvItemFocusDistance);
    item(4, 3, HdvItemFocusMode);
    item(5, 1, HdvItemWhiteBalance);
    item(5, 2, HdvItemStabiliser);
    // The stream time is drawn last because it is grey in every mode and the colour stays set on
    // the device context.
    SetTextColor(dc, kGrey);
    item(1, 3, HdvItemStreamTime);
}
