/*
 * Draws the HDV item texts into decoded frames or one still picture. For a stream, DrawVideoFrame
 * finds the frame's record by start time, checks it against the range, fills the burn-in's pack
 * set and date and calls Draw. DrawStill builds the same kind of record from the packs it is
 * given, so both ways share ReadM2TFrameMeta and Draw. PrepareLayer lays out the items from the
 * frame and reference sizes, and GetRecordingTimes reports from the first record kept on the way.
 */
#include "hdv/M2TLayerTrans.h"

#include "hdv/M2TFrameMetaRecord.h"
#include "win32/Kernel.h"

#include <algorithm>

CM2TLayerTrans::CM2TLayerTrans(HRESULT* phr) : CLayerOverlayTrans("M2T layer", CLSID_M2TLayerTrans)
{
    m_aspectX = 4;
    m_aspectY = 3;
    if (phr)
        *phr = S_OK;
}

CM2TLayerTrans::~CM2TLayerTrans() = default;

void CM2TLayerTrans::SetLayout(int32_t mode, const BYTE* positions, bool fourThree)
{
    m_layout.SetMode(mode);
    m_layout.SetFourThree(fourThree);
    m_burnIn.Items().SetPositions(positions);
}

void CM2TLayerTrans::SetTextLevels(int32_t textLevel, int32_t backgroundLevel, int32_t transparency, bool box)
{
    m_textLevel = std::clamp(textLevel, 0, 235);
    m_backgroundLevel = std::clamp(backgroundLevel, 0, 235);
    m_box = box;
    SetTextTransparency(transparency);
}

void CM2TLayerTrans::SetDateSource(int32_t mode, bool userTimeStamp, int64_t base)
{
    m_dateSource = mode;
    m_burnIn.SetDateSource(mode, userTimeStamp, base);
}

bool CM2TLayerTrans::PrepareLayer(const LayerFrameFormat& format)
{
    const int W = format.width, H = format.height;
    if (W <= 0 || H <= 0)
        return false;
    // Without a reference size from the owner, the first format prepared becomes the reference and
    // stays so for later ones.
    if (m_referenceWidth <= 0 || m_referenceHeight <= 0) {
        m_referenceWidth = W;
        m_referenceHeight = H;
    }
    // A decoder's 1088 coded lines are the recording's 1080.
    const int nativeHeight = m_referenceHeight == 1080 && H == 1088 ? 1088 : m_referenceHeight;
    m_layout.SetPixelAspect(m_aspectX, m_aspectY);
    m_layout.SetNativeSize(m_referenceWidth, nativeHeight);
    return LayItems(format, m_layout, m_burnIn.Items(), m_layout.AspectFor(W, H), m_backgroundLevel);
}

void CM2TLayerTrans::Draw(BYTE* frame, int64_t counter)
{
    PaintTexts(frame, m_layout.Style(m_textLevel, m_backgroundLevel, m_box, Format().width),
               m_burnIn.Texts(m_layout, counter));
}

HRESULT CM2TLayerTrans::DrawVideoFrame(BYTE* frame, REFERENCE_TIME start, REFERENCE_TIME, int64_t frameNumber)
{
    const M2TFrameMeta* found = nullptr;
    // A frame without a record passes undrawn and counts neither as the first frame nor towards
    // the progress.
    if (!m_metaMap || !m_metaMap->Lookup(start, &found) || !found)
        return S_OK;
    // The grabber may add records meanwhile; this one stays until a later look-up.
    const M2TFrameMeta record = *found;
    // Asked before anything is kept, so a refused frame changes neither the first record nor the
    // progress.
    if (!AdmitRange(record.position, record.pictureType == 1))
        return S_FALSE;
    HdvPackSet& packs = m_burnIn.Packs();
    ReadM2TFrameMeta(record, &packs);
    CHdvItemTexts& texts = m_burnIn.ItemTexts();
    texts.UpdateDateTime(packs);
    const SYSTEMTIME dateTime = texts.DateTime();
    // The date is kept with the first record only when both its date and its time are valid.
    m_first.Take(&record, texts.DateValid() && texts.TimeValid() ? &dateTime : nullptr);
    m_progress = record.progress;
    // Checked after the first record and the progress are updated, so these go on past the display
    // limit while drawing stops.
    if (PastDisplayLimit(frameNumber))
        return S_OK;
    Draw(frame, frameNumber);
    return S_OK;
}

HRESULT CM2TLayerTrans::DrawStill(BYTE* pixels, int32_t width, int32_t height, int32_t bitsPerPixel,
                                  bool shortPayload, int32_t rateType, const SYSTEMTIME& dateTime,
                                  const M2TMetaHeader& header, const DvPackTable& main, const DvPackTable& frame)
{
    LayerFrameFormat format;
    if (!StillFormat(pixels, width, height, bitsPerPixel, &format))
        return E_INVALIDARG;
    if (!PrepareStill(format))
        return E_FAIL;
    m_burnIn.SetStill(true);
    HdvPackSet& packs = m_burnIn.Packs();
    ReadM2TFrameMeta(M2TFrameMetaOf(header, main, frame, shortPayload, rateType), &packs);
    // The caller's date is used as it is, where the stream path works it out from the packs.
    m_burnIn.ItemTexts().UseDateTime(packs, dateTime);
    Draw(pixels, 0);
    return S_OK;
}

void CM2TLayerTrans::GetRecordingTimes(int64_t* start, int64_t* end, int32_t* utcOffsetMinutes,
                                       int32_t* dateSource) const
{
    const int64_t first = m_first.FileTime();
    // Stands for no offset unless the camera's date pack yields one below.
    int32_t offset = 0x7FFFFFFF;
    const M2TFrameMeta& record = m_first.RecordSeen();
    const BYTE zone = record.date[1];
    if (m_dateSource == kM2TEmbeddedDateMode && m_first.HasRecord() && record.date[0] != 0xFF && zone != 0xFF) {
        // The low four bits are the units and the next two the tens of the hours: 0x19 gives 9 +
        // 10 = 19.
        const int32_t hours = (zone & 0x0F) + ((zone >> 4) & 3) * 10;
        if (hours <= 24) {
            const int32_t minutes = hours * 60;
            // Offsets past 12 hours are the negative ones counted round the day: 19 hours are 1140
            // minutes, and 1140 - 1440 = -300, five hours behind UTC.
            offset = minutes > 720 ? minutes - 1440 : minutes;
        }
    }
    if (start)
        *start = first;
    if (end)
        *end = first + DrawnSpan();
    if (utcOffsetMinutes)
        *utcOffsetMinutes = offset;
    if (dateSource)
        *dateSource = m_dateSource;
}
