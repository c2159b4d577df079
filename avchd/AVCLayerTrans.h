#pragma once
// CAVCLayerTrans: draws the chosen AVCHD camera items, the custom text and a logo straight into
// decoded RGB frames: in the burn-in program between the decoder and the encoder, each frame's
// camera data looked up by its stream time in a FrameMetaMap that the program's grabber fills; and
// for one still picture (DrawStill) with the player's snapshot of the frame. Only the band of rows
// that holds the items is touched. After a run it reports the recording's first date, its span,
// the camera's make and model and its first GPS fix (GetRunReport).

#include "avchd/AvcOverlayFilterSettings.h"
#include "core/graph/LayerOverlayTrans.h"

#include <cstdint>
#include <string>

class FrameMetaMap;

// {E6BAB83C-EF5B-11E0-BE76-02844824019B}
KOBU_DEFINE_GUID(CLSID_AVCLayerTrans, 0xE6BAB83C, 0xEF5B, 0x11E0, 0xBE, 0x76, 0x02, 0x84, 0x48, 0x24, 0x01, 0x9B);

class CAVCLayerTrans : public CLayerOverlayTrans, public CAvcOverlayFilterSettings {
public:
    CAVCLayerTrans();
    ~CAVCLayerTrans() override;

    // Members the owner writes before use (besides the base's aspect, rotation and reference size,
    // whose height of 1080 counts as 1088 for frames of 1088 lines): the store the frames' records
    // come from.
    FrameMetaMap* m_metaMap = nullptr;
    // The clip's own picture height and frame duration (100 ns), which the camera's texts (the
    // shutter's line period) follow where the frames reach the layer resized or at half the rate,
    // as for a DVD; 0: the frames' own.
    int32_t m_sourceHeight = 0;
    int64_t m_sourceFrameDuration = 0;

    // Every layer's item layout and items: here SetTextMode and the settings' own SetDisplayItems.
    void SetTextLayout(int32_t mode, const BYTE* positions, bool fourThree) override
    {
        SetTextMode(mode, positions, fourThree);
    }
    void SetDisplayItems(uint32_t mask, bool frameNumbers) override
    {
        CAvcOverlayFilterSettings::SetDisplayItems(mask, frameNumbers);
    }
    // The century pivot, which only the HDV tapes' two-digit years take, is not used here.
    void SetTextFormats(const LayerTextFormats& f) override;
    // Text and outline grey levels (at most 235), text transparency percent, box flag.
    void SetTextLevels(int32_t textLevel, int32_t outlineLevel, int32_t transparency, bool box);
    // Draws one picture of the layout's reference size (bits per pixel 24 or 32; rows bottom-up,
    // or top-down for a negative height) with the frame's 90 kHz time, picture type, recording
    // date and tags; E_FAIL when the layout could not be made (nothing drawn).
    HRESULT DrawStill(BYTE* pixels, int32_t width, int32_t height, int32_t bitsPerPixel, int32_t videoHeight,
                      int64_t pts90k, int32_t pictureType, const SYSTEMTIME* date, const MetaTagTable& tags);

    // What the run saw, for the writers' metadata: the first frame's recording date (FILETIME, 0
    // for none) and it plus the span of stream times drawn; the camera's time zone in minutes (the
    // largest 32-bit value for none); the GPS time (FILETIME, 0 for none), position and altitude;
    // the date source in force; the camera's make and model. Always true; null outputs are skipped.
    bool GetRunReport(int64_t* creation, int64_t* modification, int32_t* zoneMinutes, int64_t* sourceTime,
                      double* latitude, double* longitude, double* altitude, int32_t* dateSource, std::string* make,
                      std::string* model) const;

    bool FirstDate(SYSTEMTIME* date) const { return m_first.GetDate(date); }
    bool FirstRecord(AvcFrameRecord* record) const { return m_first.GetRecord(record); }
    int64_t LargestFrameNumber() const { return m_largestFrame; }
    int64_t SourceTime() const { return m_gps.time; }

protected:
    bool PrepareLayer(const LayerFrameFormat& format) override;
    HRESULT DrawVideoFrame(BYTE* frame, REFERENCE_TIME start, REFERENCE_TIME stop, int64_t frameNumber) override;

private:
    void Draw(BYTE* frame, const AvcRecordFields& fields, const MetaTagTable& tags, const SYSTEMTIME* date,
              int64_t counter, int64_t duration, int32_t videoHeight, bool still);
    void TakeGps(const MetaTagTable& tags);

    CLayerFirstFrame<AvcFrameRecord> m_first;
    int64_t m_largestFrame = -1;
};
