#pragma once
// CAVCLayerTrans: draws the chosen AVCHD camera items, the custom text and a logo straight into
// decoded RGB frames: in the burn-in program between the decoder and the encoder, each frame's
// camera data looked up by its stream time in a FrameMetaMap that the program's grabber fills; and
// for one still picture (DrawStill) with the player's snapshot of the frame. Only the band of rows
// that holds the items is touched. After a run it reports the recording's first date, its span,
// the camera's make and model and its first GPS fix (GetRunReport).

#include "avchd/AvcOverlayFilterSettings.h"
#include "core/graph/LayerOverlayTrans.h"
#include "core/overlay/OverlayLogo.h"

#include <cstdint>
#include <string>

class FrameMetaMap;
class CImage;

// {E6BAB83C-EF5B-11E0-BE76-02844824019B}
KOBU_DEFINE_GUID(CLSID_AVCLayerTrans, 0xE6BAB83C, 0xEF5B, 0x11E0, 0xBE, 0x76, 0x02, 0x84, 0x48, 0x24, 0x01, 0x9B);

class CAVCLayerTrans : public CLayerOverlayTrans, public CAvcOverlayFilterSettings {
public:
    CAVCLayerTrans();
    ~CAVCLayerTrans() override;

    // Members the owner writes before use: the store the frames' records come from, the pixels'
    // aspect, the rotation in degrees (0, 90, 180, 270), and the frame size the positions are meant
    // for (0: the frames' own; a height of 1080 counts as 1088 for frames of 1088 lines).
    FrameMetaMap* m_metaMap = nullptr;
    int32_t m_aspectX = 1, m_aspectY = 1;
    int32_t m_rotation = 0;
    int32_t m_referenceWidth = 0, m_referenceHeight = 0;

    // Text and outline grey levels (at most 235), text transparency percent, box flag.
    void SetTextLevels(int32_t textLevel, int32_t outlineLevel, int32_t transparency, bool box);
    // The owner's logo (kept by the owner and never changed; null for none), its position (X in
    // the high byte, Y in the low byte, percent), its height in tenths of a percent of the frame
    // (0: its own) and its transparency percent.
    void SetLogo(const CImage* image, uint16_t position, int32_t size, int32_t transparency);
    // Loads the logo from a file; 0 or the system error.
    DWORD LoadLogo(const char* path, uint16_t position, int32_t size, int32_t transparency);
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

    bool FirstDate(SYSTEMTIME* date) const;
    bool FirstRecord(AvcFrameRecord* record) const;
    int64_t LargestFrameNumber() const { return m_largestFrame; }
    bool PositionTaken() const { return m_gpsTaken; }
    double Latitude() const { return m_latitude; }
    double Longitude() const { return m_longitude; }
    double Altitude() const { return m_altitude; }
    int64_t SourceTime() const { return m_gpsTime; }
    OverlayAspect Aspect() const { return m_aspect; }
    const OverlayBand& DrawnBand() { return Band(); }

protected:
    bool PrepareLayer(const LayerFrameFormat& format) override;
    HRESULT DrawVideoFrame(BYTE* frame, REFERENCE_TIME start, REFERENCE_TIME stop, int64_t frameNumber) override;

private:
    void Draw(BYTE* frame, const AvcRecordFields& fields, const MetaTagTable& tags, const SYSTEMTIME* date,
              int64_t counter, int64_t duration, int32_t videoHeight, bool still);
    void TakeGps(const MetaTagTable& tags);

    OverlayAspect m_aspect;
    COverlayLogo m_logo;
    BYTE m_logoX = 10, m_logoY = 10;
    int32_t m_logoSize = 100, m_logoTransparency = 0;
    POINT m_logoAt{0, 0};
    bool m_logoShown = false;

    AvcFrameRecord m_firstRecord{};
    bool m_haveFirstRecord = false;
    SYSTEMTIME m_firstDate{};
    bool m_haveFirstDate = false;
    bool m_firstSeen = false;
    int64_t m_largestFrame = -1;
    bool m_gpsTaken = false;
    double m_latitude = 400.0, m_longitude = 400.0, m_altitude = -1e9;
    int64_t m_gpsTime = 0;
};
