#pragma once
// CPSLayerTrans: draws the chosen program-stream camera items, the custom text and a logo straight
// into decoded RGB frames: in the burn-in program between the colour converter and the encoder,
// each frame's record taken by its stream time from a CPSMetaMap that the program's grabber fills;
// and for one still picture (DrawStill) with the player's sample of the frame. Only the band of
// rows that holds the items is touched. While it runs it shows the position reached (in the
// reader's 98,304-byte units); after a run it reports the recording's first date, its span, the
// camera's time zone and its first GPS fix (GetRunReport).

#include "core/graph/LayerOverlayTrans.h"
#include "mpegps/PSMetaMap.h"
#include "mpegps/PsOverlayFilterSettings.h"

#include <atomic>
#include <cstdint>

// {3C16CCBE-1653-11DF-AD4D-494D56D89593}
KOBU_DEFINE_GUID(CLSID_PSLayerTrans, 0x3C16CCBE, 0x1653, 0x11DF, 0xAD, 0x4D, 0x49, 0x4D, 0x56, 0xD8, 0x95, 0x93);

class CPSLayerTrans : public CLayerOverlayTrans, public CPsOverlayFilterSettings {
public:
    CPSLayerTrans();
    ~CPSLayerTrans() override;

    // Members the owner writes before use: the store the frames' records come from and whether
    // each sample is one field (two per frame: every second one is drawn). The accepted subtype,
    // the VIDEOINFOHEADER-only flag, the row order (top-down for the maker encoders), the pixels'
    // aspect, the rotation and the reference size (a height of 1080 counts as 1088 for frames of
    // 1088 lines) are the base's; so are the frame rate, the display duration, the end of the range
    // and the logo.
    CPSMetaMap* m_metaMap = nullptr;
    bool m_fields = false;

    // Every layer's item layout and items: here the settings' own SetTextLayout and SetItems.
    void SetTextLayout(int32_t layout, const BYTE* positions, bool fourThree) override
    {
        CPsOverlayFilterSettings::SetTextLayout(layout, positions, fourThree);
    }
    void SetDisplayItems(uint32_t mask, bool frameNumbers) override { SetItems(mask, frameNumbers); }
    // The century pivot, which only the HDV tapes' two-digit years take, is not used here.
    void SetTextFormats(const LayerTextFormats& f) override;
    // Text and outline grey levels (at most 235), text transparency percent, box flag.
    void SetTextLevels(int32_t textLevel, int32_t outlineLevel, int32_t transparency, bool box);

    // Draws one picture (bits per pixel 24 or 32; rows bottom-up, or top-down for a negative
    // height) with the frame's 60-byte MetaSample307 header, its camera record (null for none;
    // its length is the header's) and its date (null for none); E_FAIL when the layout could not
    // be made (nothing drawn), E_INVALIDARG for a picture it cannot draw on.
    HRESULT DrawStill(BYTE* pixels, int32_t width, int32_t height, int32_t bitsPerPixel, const BYTE* header,
                      const BYTE* record, const SYSTEMTIME* date);

    // The position of the record of the frame drawn last, in 98,304-byte units.
    int64_t CurrentPosition() const { return m_position.load(); }
    // Frames dropped for arriving earlier than the one before.
    int64_t LostFrames() const { return OutOfOrderCount(); }
    // What the run saw, for the writers' metadata: the first frame's recording date (FILETIME, 0
    // for none) and it plus the span of stream times drawn; the camera's time zone in minutes (the
    // largest 32-bit value for none); the GPS time (FILETIME, 0 for none), position and altitude;
    // the date source in force. Always true; null outputs are skipped.
    bool GetRunReport(int64_t* creation, int64_t* modification, int32_t* zoneMinutes, int64_t* gpsTime,
                      double* latitude, double* longitude, double* altitude, int32_t* dateSource) const;

    bool FirstDate(SYSTEMTIME* date) const { return m_first.GetDate(date); }
    bool FirstRecord(PsFrameRecord* record) const { return m_first.GetRecord(record); }
    int64_t GpsTime() const { return m_gps.time; }

protected:
    bool PrepareLayer(const LayerFrameFormat& format) override;
    HRESULT DrawVideoFrame(BYTE* frame, REFERENCE_TIME start, REFERENCE_TIME stop, int64_t frameNumber) override;

private:
    void Draw(BYTE* frame, const PsFrameRecord& record, const SYSTEMTIME* date, int64_t counter, int64_t duration,
              bool still);
    // The GPS snapshot of the first record with a position.
    void TakeGps(const BYTE* record);

    std::atomic<int64_t> m_position{0};
    CLayerFirstFrame<PsFrameRecord> m_first;
};
