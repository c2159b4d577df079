#pragma once
// CMP4LayerTrans: draws the chosen items of an MP4/MOV clip, the custom text and a logo straight
// into decoded RGB frames: in the burn-in program between the decoder and the encoder, each
// frame's Mp4MetaSample looked up by its stream time in a FrameMetaMap that the program's grabber
// fills; and for one still picture (DrawStill) with the player's record of the frame. Only the
// band of rows that holds the items is touched. Its decoders' stamps are repaired as these clips
// need: the second frame stamped 0 to below 10 marks the decoder unfit (the graph is aborted).
// After a run it reports the first and last dates drawn and the first GPS fix (GetJobMetadata).

#include "core/graph/LayerOverlayTrans.h"
#include "core/overlay/OverlayItemLayout.h"
#include "core/videofile/FrameMetaMap.h"
#include "mp4/Mp4OverlayItems.h"

#include <cstdint>

class FrameMetaMap;

// {FF6ABE20-F6FC-11DF-8495-0F3FDFD72085}
KOBU_DEFINE_GUID(CLSID_MP4LayerTrans, 0xFF6ABE20, 0xF6FC, 0x11DF, 0x84, 0x95, 0x0F, 0x3F, 0xDF, 0xD7, 0x20, 0x85);

class CMP4LayerTrans : public CLayerOverlayTrans {
public:
    CMP4LayerTrans();
    ~CMP4LayerTrans() override;

    // Members the owner writes before use (besides the base's aspect, rotation and reference
    // size): the store the frames' records come from and the frame duration (100 ns; 0: each
    // frame's own length), doubled for fields.
    FrameMetaMap* m_metaMap = nullptr;
    int64_t m_frameDuration = 0;
    bool m_fields = false;

    // The frame duration rounded from the rate and snapped to the standard one it is within a few
    // units of (333,666 for 29.97, 400,000 for 25, …), also as m_frameDuration; with decimation
    // every second frame is dropped before this filter. A display duration in seconds becomes one
    // in frames.
    void SetFrameRate(int32_t numerator, int32_t denominator, bool decimating = false);

    // Text and outline grey levels (at most 235), text transparency percent, box flag.
    void SetTextLevels(int32_t textLevel, int32_t outlineLevel, int32_t transparency, bool box);
    // 0 the user's positions, 1 the grid at 80 %, any other the grid at 90 %; the 64-byte position
    // table (null keeps the defaults); characters as on a 4:3 picture.
    void SetTextLayout(int32_t layout, const BYTE* positions, bool fourThree) override;
    void SetDisplayItems(uint32_t mask, bool frameNumbers) override { m_items.SetDisplayItems(mask, frameNumbers); }
    void SetCustomText(const char* clipPath, bool enabled, uint16_t position, const char* text)
    {
        m_items.SetCustomText(clipPath, enabled, position, text);
    }
    void SetFont(const char* face, int32_t size, int32_t style) { m_layout.SetFont(face, size, style); }
    void SetLocale(LCID lcid) { m_items.SetLocale(lcid); }
    void SetDateFormat(const char* format) { m_items.SetDateFormat(format); }
    void SetTimeFormat(const char* format) { m_items.SetTimeFormat(format); }
    void SetDecimalDegrees(bool on);
    // The century pivot, which only the HDV tapes' two-digit years take, is not used here.
    void SetTextFormats(const LayerTextFormats& f) override;
    // Date order, 12-hour clock, drop-frame notation, imperial units.
    Mp4TextSettings& TextSettings() { return m_items.Settings(); }
    // The date source: the mode, whether the base date (set apart) dates every frame, the recorded
    // time per played time, and the clip's camera values (kept only when present). The base date
    // starts at 0.
    void SetDateSource(int32_t mode, bool useBase, bool timeScaled, double timeScale, bool cameraValues,
                       const Mp4ExposureValues& values);
    // The date of movie time 0 (100 ns since 1601).
    void SetBaseDate(int64_t base) { m_base = base; }
    void SetTimeOffset(bool enable, const int32_t offsets[6]);

    // Draws one picture of the reference size (bits per pixel 24 or 32; rows bottom-up, or
    // top-down for a negative height) with the frame's record and its final date (null for none);
    // E_FAIL when the layer could not be made (nothing drawn).
    HRESULT DrawStill(BYTE* pixels, int32_t width, int32_t height, int32_t bitsPerPixel, const Mp4MetaSample& sample,
                      const SYSTEMTIME* date);

    // The date of a frame of the record at movie time t; false when it has none.
    bool FrameDate(const Mp4MetaSample& sample, SYSTEMTIME* date) const;
    // What the run drew, for the writers' metadata: the first and last frames' dates (100 ns since
    // 1601; 0 for none), and the first GPS fix: position in degrees (400 for none), altitude (-1e9
    // for none) and its time (0 for none). False when no frame was drawn with a record.
    bool GetJobMetadata(int64_t* firstDate, int64_t* lastDate, double* latitude, double* longitude,
                        double* altitude, int64_t* gpsTime) const;
    // The decoder's stamps are broken (the graph was aborted).
    bool TimeStampsBroken() const { return Aborted(); }
    bool FirstRecord(AvcFrameRecord* record) const { return m_first.GetRecord(record); }
    POINT ItemPlace(int item) const { return m_layout.Place(item); }

protected:
    bool PrepareLayer(const LayerFrameFormat& format) override;
    HRESULT DrawVideoFrame(BYTE* frame, REFERENCE_TIME start, REFERENCE_TIME stop, int64_t frameNumber) override;

private:
    void Draw(BYTE* frame, const Mp4MetaSample& sample, const SYSTEMTIME* date, int64_t counter, int64_t duration,
              bool still);
    void TakeGps(const Mp4MetaSample& sample);

    CMp4OverlayItems m_items;
    COverlayItemLayout m_layout;
    int32_t m_textLevel = 235, m_outlineLevel = 0;
    bool m_box = false;

    int32_t m_dateMode = 6;
    int64_t m_base = 0;
    bool m_useBase = false, m_timeScaled = false;
    double m_timeScale = 1.0;
    bool m_adjust = false;
    int32_t m_adjustment[6] = {};

    CLayerFirstFrame<AvcFrameRecord> m_first;
    int64_t m_lastDate = 0;
};
