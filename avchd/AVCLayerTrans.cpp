/*
 * Draws camera items and texts into RGB frames, for a running video or one still. DrawVideoFrame
 * finds a frame's record by its start time, works out its date and notes what the run report
 * needs; DrawStill builds such a record from its arguments. Both end in Draw, which gathers the
 * values into one AvcOverlayFrame and paints it. The layout has to be made by PrepareLayer before
 * anything is painted.
 */
#include "avchd/AVCLayerTrans.h"

#include "core/camera/AvcDateSource.h"
#include "core/videofile/FrameMetaMap.h"
#include "dshow/base/Guids.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

CAVCLayerTrans::CAVCLayerTrans() : CLayerOverlayTrans("AVC layer", CLSID_AVCLayerTrans)
{
    m_items.SetCounterFallbackCode(4);
}

CAVCLayerTrans::~CAVCLayerTrans() = default;

void CAVCLayerTrans::SetTextLevels(int32_t textLevel, int32_t outlineLevel, int32_t transparency, bool box)
{
    SetLevels(textLevel, outlineLevel, box);
    SetTextTransparency(transparency);
}

void CAVCLayerTrans::SetTextFormats(const LayerTextFormats& f)
{
    AvcTextSettings& s = TextSettings();
    s.dateOrder = f.dateFormat;
    s.twelveHour = f.twelveHour;
    s.dropNotation = f.dropNotation;
    s.decimalDegrees = f.decimalDegrees;
    s.imperialUnits = f.imperialUnits;
}

bool CAVCLayerTrans::PrepareLayer(const LayerFrameFormat& format)
{
    // An empty frame has no room for a layout, so it is refused before the sizes are used for
    // scaling.
    if (format.width <= 0 || format.height <= 0)
        return false;
    FollowTextSettings();
    return LayItems(format, m_layout, m_items, ScaledAspect(format, m_referenceWidth, m_referenceHeight, true),
                    m_outlineLevel);
}

void CAVCLayerTrans::Draw(BYTE* frame, const AvcRecordFields& fields, const MetaTagTable& tags,
                          const SYSTEMTIME* date, int64_t counter, int64_t duration, int32_t videoHeight, bool still)
{
    // A video frame prefers the clip's own duration and height where the owner set them, since
    // this layer may see resized frames. With m_sourceHeight at 1080 and frames of 576 lines, the
    // timing follows 1080. The frame duration and rate code passed on below remain those of the
    // frame received.
    FollowVideoTiming(!still && m_sourceFrameDuration > 0 ? m_sourceFrameDuration : duration,
                      !still && m_sourceHeight > 0 ? m_sourceHeight : videoHeight);
    AvcOverlayFrame f;
    f.tags = &tags;
    f.date = date;
    f.pts90k = still ? fields.time : fields.pts90k;
    f.pictureType = fields.pictureType;
    f.counter = counter;
    f.frameDuration = duration;
    f.rateCode = AvcRateCode(duration);
    f.still = still;
    PaintTexts(frame, Style(Format().width), ItemTexts(f));
}

// Returns S_FALSE for a frame outside the range and S_OK otherwise, even if nothing was drawn on
// it.
HRESULT CAVCLayerTrans::DrawVideoFrame(BYTE* frame, REFERENCE_TIME start, REFERENCE_TIME stop, int64_t frameNumber)
{
    const AvcFrameRecord* record = nullptr;
    const bool found = m_metaMap && m_metaMap->Lookup(uint64_t(start), &record) && record;
    AvcRecordFields fields;
    MetaTagTable tags;
    tags.Clear();
    const int32_t mode = m_dates.mode;
    // These modes take the date from outside the stream, so a frame without a record can still
    // show one. In the other modes such a frame passes through undrawn.
    const bool sourceDated = mode == DateSourcePlaylist || mode == DateSourceCreation || mode == DateSourceLastWrite;
    if (found) {
        ReadAvcFrameRecord(*record, &fields, &tags);
        // Noted before the range check, so frames outside the range count too.
        m_largestFrame = std::max(m_largestFrame, fields.frameNumber);
        if (!AdmitRange(fields.position, fields.pictureType == 0))
            return S_FALSE;
    } else if (!sourceDated) {
        return S_OK;
    } else {
        // With no record there is no stream time, so the date is worked out for time 0.
        fields.pts90k = 0;
    }
    SYSTEMTIME date{};
    const bool dated = AvcRecordingDate(m_dates, fields.pts90k, tags, &date);
    // The first frame and the GPS fix are taken before the display limit is tested; otherwise a
    // run whose texts are hidden early could lose them from its report.
    m_first.Take(found ? record : nullptr, dated ? &date : nullptr);
    TakeGps(tags);
    if (PastDisplayLimit(frameNumber))
        return S_OK;
    Draw(frame, fields, tags, dated ? &date : nullptr, frameNumber, stop - start, Format().height, false);
    return S_OK;
}

HRESULT CAVCLayerTrans::DrawStill(BYTE* pixels, int32_t width, int32_t height, int32_t bitsPerPixel,
                                  int32_t videoHeight, int64_t pts90k, int32_t pictureType, const SYSTEMTIME* date,
                                  const MetaTagTable& tags)
{
    LayerFrameFormat format;
    if (!StillFormat(pixels, width, height, bitsPerPixel, &format))
        return E_INVALIDARG;
    // The picture serves as its own reference size, replacing what the owner wrote, and this must
    // precede PrepareStill, which lays out the items.
    m_referenceWidth = format.width;
    m_referenceHeight = format.height;
    if (!PrepareStill(format))
        return E_FAIL;
    AvcFrameRecord record;
    AvcRecordFields fields;
    fields.time = pts90k;
    fields.pts90k = pts90k;
    // The low four bits are kept, so an unknown type of -1 becomes 15.
    fields.pictureType = pictureType & 0x0F;
    // The tags are packed into a record and read back, so that a still shows them in the form in
    // which DrawVideoFrame gets them from the map.
    BuildAvcFrameRecord(fields, tags, &record);
    MetaTagTable recorded;
    ReadAvcFrameRecord(record, &fields, &recorded);
    Draw(pixels, fields, recorded, date, 0, FrameDuration(), videoHeight, true);
    return S_OK;
}
