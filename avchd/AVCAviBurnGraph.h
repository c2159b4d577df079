#pragma once
// CAVCAviBurnGraph: writes, for an AVCHD clip, an AVI whose frames carry only the burned-in camera
// data on a transparent background (32-bit ARGB through the user's compressor, which must keep the
// alpha), optionally with the clip's sound, for an editor to lay over the clip. The video itself is
// never decoded: the reader's "Meta" pin feeds CAVCAlphaTrans, the video pin a null renderer.
// Positions are the reader's byte positions; progress counts the reader's chunks.

#include "avchd/AvcFileGraph.h"
#include "core/overlay/OverlayAviSettings.h"
#include "core/overlay/OverlaySettings.h"
#include "win32/WinTypes.h"

#include <cstdint>
#include <string>

class CAVCAlphaTrans;

class CAVCAviBurnGraph : public CAvcFileGraph, public COverlayAviSettings {
public:
    CAVCAviBurnGraph();
    ~CAVCAviBurnGraph();

    // Written by the creator before Build.
    int32_t m_positionType = 2;             // 0 user positions, 1 grid 80 %, 2 grid 90 %
    const BYTE* m_positionTable = nullptr;  // the 64-byte BurnInPositionTable
    bool m_fourThree = false;               // BurnTSNS
    uint32_t m_itemMask = 0;
    bool m_frameProgress = false;           // FPFrame: the counter as a frame number
    int32_t m_dateFormat = 1, m_timeFormat = 1, m_dropNotation = 0;
    int32_t m_dateSource = 2;               // DateSourceMode as asked; the one in force after Build
    LCID m_locale = 0;
    bool m_localeSet = false;
    bool m_decimalDegrees = false, m_imperialUnits = false;
    HWND m_hNotifyWnd = nullptr;
    UINT m_uNotifyMsg = 0;
    bool m_baseGiven = false;               // a new time stamp: m_baseTime is the first frame's
    int64_t m_baseTime = 0;
    bool m_subtractClipLength = true;       // the last-write time marks the recording's end

    // Levels from percentages (each x 235 / 100, at most 235), transparency, outline mode (box).
    void SetTextLevels(uint32_t textPercent, uint32_t outlinePercent, int32_t transparency, bool box)
    {
        m_overlay.SetTextLevels(textPercent, outlinePercent, transparency, box);
    }
    void SetCustomText(bool on, uint16_t position, const char* text) { m_overlay.SetCustomText(on, position, text); }
    void SetFont(const char* face, int32_t height, int32_t style) { m_overlay.SetFont(face, height, style); }
    void SetDateFormat(const char* format) { m_overlay.SetDateFormat(format); }
    void SetTimeFormat(const char* format) { m_overlay.SetTimeFormat(format); }

    HRESULT Build(const char* input, const char* output, const CLSID& ac3Decoder, const char* ac3DecoderName,
                  const char* compressor, bool includeAudio, bool audioAsPcm, bool crop);
    HRESULT SetRange(int64_t startPosition, int32_t startFrame, int64_t endPosition, int32_t endFrame);
    HRESULT GetDuration(int64_t* chunks) const;
    HRESULT GetProgress(int64_t* chunks) const;
    int64_t GetLostFrames() const;
    void GetDateSource(int32_t* mode, std::string* playlist) const;
    bool UseFileCreationTime(const char* path);
    bool UseFileWriteTime(const char* path);
    // 1 with the code and first parameter of the first end event (complete, aborted by the user
    // or by an error); 0 when none is queued.
    int GetEvent(LONG* code, LONG_PTR* param);

    bool PlaceholderWritten() const { return m_placeholderWritten; }
    bool Resizing() const { return m_resize; }
    int32_t OutputWidth() const { return m_outputWidth; }
    int32_t OutputHeight() const { return m_outputHeight; }
    int32_t TextLevel() const { return m_overlay.textLevel; }
    int32_t OutlineLevel() const { return m_overlay.outlineLevel; }
    CAVCAlphaTrans* Alpha() const { return m_pAlpha; }

private:
    void ResolveDateSource();
    HRESULT ConfigureAlpha(int32_t width, int32_t height, int32_t sourceWidth, int32_t sourceHeight, int32_t rateNum,
                           int32_t rateDen, bool crop);
    HRESULT AddAudio(const CLSID& ac3Decoder, const char* ac3DecoderName, bool audioAsPcm);

    std::string m_input, m_output;
    IMediaSeeking* m_pSeeking = nullptr;
    IMediaEventSink* m_pSink = nullptr;
    CAVCAlphaTrans* m_pAlpha = nullptr;
    IBaseFilter* m_pMux = nullptr;
    int32_t m_aspectX = 1, m_aspectY = 1;
    bool m_placeholderWritten = false;
    int64_t m_chunkSize = 0, m_rangeChunks = 0, m_firstChunk = 0;
    std::string m_playlist;
    int64_t m_dateBase = 0;
    int64_t m_firstPts = 0, m_clipTicks = 0;
    OverlaySettings m_overlay;
};
