#pragma once
// CM2TLayerTrans: draws the chosen HDV camera items, the custom text and a logo straight into
// decoded RGB frames: in the burn-in program between the decoder and the encoder, each frame's
// compact record looked up by its start time in the M2TFrameMetaMap the program's grabber fills;
// and for one still picture (DrawStill) with the packs the player's panel kept for it. Only the
// band of rows that holds the items is touched. After a run it reports the first frame's record,
// its recording date and the span drawn (GetRecordingTimes).

#include "core/graph/LayerOverlayTrans.h"
#include "hdv/HdvBurnInItems.h"
#include "hdv/HdvTextLayout.h"
#include "hdv/M2TFrameMetaMap.h"
#include "hdv/M2TMetaSample.h"

#include <atomic>
#include <cstdint>

// {ED4DC852-41F2-11DD-B427-6E9856D89593}
KOBU_DEFINE_GUID(CLSID_M2TLayerTrans, 0xED4DC852, 0x41F2, 0x11DD, 0xB4, 0x27, 0x6E, 0x98, 0x56, 0xD8, 0x95, 0x93);

class CM2TLayerTrans : public CLayerOverlayTrans {
public:
    // phr (optional) receives S_OK.
    explicit CM2TLayerTrans(HRESULT* phr = nullptr);
    ~CM2TLayerTrans() override;

    // Members the owner writes before use (besides the accepted subtype, the VIDEOINFOHEADER2
    // refusal, the top-down flag, the pixel aspect (here 4:3, as at 1440x1080) and the rotation of
    // the base): the store the frames' records come from. The base's reference size is the
    // recording's coded size; 1080 lines count as 1088 for frames of 1088.
    M2TFrameMetaMap* m_metaMap = nullptr;

    // 0 advanced, 1 fixed at 80 %, 2 fixed at 90 %; the 64-byte position table (null keeps the
    // defaults); "Always use 4:3 area".
    void SetLayout(int32_t mode, const BYTE* positions, bool fourThree);
    void SetTextLayout(int32_t mode, const BYTE* positions, bool fourThree) override
    {
        SetLayout(mode, positions, fourThree);
    }
    void SetDisplayItems(uint32_t mask, bool progressAsFrames) override
    {
        m_burnIn.SetDisplayItems(mask, progressAsFrames);
    }
    void SetCustomText(const char* clipPath, bool enabled, uint32_t position, const char* text)
    {
        m_burnIn.SetCustomText(clipPath, enabled, position, text);
    }
    // Text and background grey levels (at most 235), text transparency percent, box flag.
    void SetTextLevels(int32_t textLevel, int32_t backgroundLevel, int32_t transparency, bool box);
    void SetFont(const char* face, int32_t size, int32_t style) { m_layout.SetFont(face, size, style); }
    void SetLocale(LCID lcid) { m_burnIn.SetLocale(lcid); }
    void SetDateFormat(const char* format) { m_burnIn.SetDateFormat(format); }
    void SetTimeFormat(const char* format) { m_burnIn.SetTimeFormat(format); }
    // Date format code, two-digit-year pivot, 12-hour clock; drop-frame notation.
    void SetDateTimeFormat(int32_t dateFormat, int32_t centuryPivot, bool twelveHour)
    {
        m_burnIn.SetDateTimeFormat(dateFormat, centuryPivot, twelveHour);
    }
    void SetDropFrameNotation(int32_t notation) { m_burnIn.SetDropFrameNotation(notation); }
    // The tapes carry no GPS: its notation is not used.
    void SetTextFormats(const LayerTextFormats& f) override
    {
        SetDateTimeFormat(f.dateFormat, f.centuryPivot, f.twelveHour);
        SetDropFrameNotation(f.dropNotation);
    }
    // The date source (DateSourceMode), whether the base date is the user's time stamp, and the
    // date of stream time 0 (100 ns since 1601).
    void SetDateSource(int32_t mode, bool userTimeStamp, int64_t base);
    void SetTimeOffset(bool enable, const int32_t offsets[6]) { m_burnIn.SetAdjustment(enable, offsets); }
    // The range ends with the first I frame at or past the byte position, and extraFrames more; a
    // single-frame range ends with its first frame. A negative position: none.
    void SetStop(int64_t position, int64_t extraFrames, bool singleFrame) { SetRangeEnd(position, extraFrames, singleFrame); }

    // Draws one picture (bits per pixel 24 or 32; rows bottom-up, or top-down for a negative
    // height) with the frame's sample header and pack tables and its final date and time; E_FAIL
    // when the layer could not be made (nothing drawn), E_INVALIDARG for a picture it cannot draw.
    HRESULT DrawStill(BYTE* pixels, int32_t width, int32_t height, int32_t bitsPerPixel, bool shortPayload,
                      int32_t rateType, const SYSTEMTIME& dateTime, const M2TMetaHeader& header,
                      const DvPackTable& main, const DvPackTable& frame);

    // Reporting values for the burn-in program: the last drawn frame's progress value, the frames
    // dropped for coming out of order, whether the decoder's first stamp aborted the graph.
    int64_t ProgressPosition() const { return m_progress.load(); }
    int64_t SkippedFrames() const { return OutOfOrderCount(); }
    bool EndSignalled() const { return Aborted(); }
    // The first frame's record and date and time; false before a frame with a record.
    bool FirstRecord(M2TFrameMeta* record) const { return m_first.GetRecord(record); }
    bool FirstDateTime(SYSTEMTIME* dateTime) const { return m_first.GetDate(dateTime); }
    // The recording's start (the first frame's date and time as FILETIME, 0 when it has none) and
    // end (the start plus the span of stream times drawn), the camera's UTC offset in minutes
    // (0x7FFFFFFF for none; only with the camera's date) and the date source.
    void GetRecordingTimes(int64_t* start, int64_t* end, int32_t* utcOffsetMinutes, int32_t* dateSource) const;

    const HdvTextLayout& Layout() const { return m_layout; }
    const COverlayItems& Items() const { return m_burnIn.Items(); }

protected:
    bool PrepareLayer(const LayerFrameFormat& format) override;
    HRESULT DrawVideoFrame(BYTE* frame, REFERENCE_TIME start, REFERENCE_TIME stop, int64_t frameNumber) override;

private:
    void Draw(BYTE* frame, int64_t counter);

    HdvTextLayout m_layout;
    CHdvBurnInItems m_burnIn;
    int32_t m_textLevel = 235, m_backgroundLevel = 0;
    bool m_box = false;
    int32_t m_dateSource = kM2TEmbeddedDateMode;

    std::atomic<int64_t> m_progress{0};
    CLayerFirstFrame<M2TFrameMeta> m_first;
};
