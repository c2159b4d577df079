#pragma once
// CM2TAviBurnGraph: writes, for an HDV tape transfer (1440x1080 or 1280x720), an AVI whose frames
// carry only the burned-in camera data on a transparent background (32-bit ARGB through the user's
// compressor, which must keep the alpha), optionally with the tape's sound decoded to PCM, for an
// editor to lay over the video. The video is never decoded: the reader's "Meta" pin feeds
// CM2TAlphaTrans. Positions are the reader's byte positions; progress counts its chunks.

#include "core/overlay/OverlayAviSettings.h"
#include "core/overlay/OverlaySettings.h"
#include "hdv/M2TFileGraph.h"
#include "win32/WinTypes.h"

#include <cstdint>
#include <string>

class CM2TAlphaTrans;

class CM2TAviBurnGraph : public CM2TFileGraph, public COverlayAviSettings {
public:
    CM2TAviBurnGraph();
    ~CM2TAviBurnGraph();

    // Written by the creator before Build.
    int32_t m_positionType = 2;             // 0 user positions, 1 fixed 80 %, 2 fixed 90 %
    const BYTE* m_positionTable = nullptr;  // the 64-byte BurnInPositionTable
    bool m_fourThree = false;               // BurnTSNS
    uint32_t m_itemMask = 0;
    bool m_frameProgress = false;           // FPFrame: the file progress as a frame number
    int32_t m_dateFormat = 1, m_centuryPivot = 90, m_timeFormat = 1, m_dropNotation = 0;
    int32_t m_dateSource = 2;               // DateSourceMode as asked; the one in force after Build
    LCID m_locale = 0;
    bool m_localeSet = false;
    HWND m_hNotifyWnd = nullptr;
    UINT m_uNotifyMsg = 0;
    bool m_baseGiven = false;               // a new time stamp: m_baseTime is the first frame's
    int64_t m_baseTime = 0;
    bool m_subtractClipLength = true;       // the last-write time marks the recording's end

    // Levels from percentages (each x 235 / 100, at most 235), transparency, box instead of outline.
    void SetTextLevels(uint32_t textPercent, uint32_t backgroundPercent, int32_t transparency, bool box)
    {
        m_overlay.SetTextLevels(textPercent, backgroundPercent, transparency, box);
    }
    void SetCustomText(bool on, uint16_t position, const char* text) { m_overlay.SetCustomText(on, position, text); }
    void SetFont(const char* face, int32_t height, int32_t style) { m_overlay.SetFont(face, height, style); }
    void SetTimeOffset(bool enable, int32_t years, int32_t months, int32_t days, int32_t hours, int32_t minutes,
                       int32_t seconds);
    void SetDateFormat(const char* format) { m_overlay.SetDateFormat(format); }
    void SetTimeFormat(const char* format) { m_overlay.SetTimeFormat(format); }

    // is720: the clip is 1280x720; withAudio: BurnIA; crop: BurnCR, the overlay cut to its items.
    HRESULT Build(const char* input, const char* output, const char* compressor, bool is720, bool withAudio,
                  bool crop);
    // Byte positions and frame indices of the In and Out marks (a negative end: to the end of the file).
    HRESULT SetRange(int64_t startPosition, int32_t startFrame, int64_t endPosition, int32_t endFrame);
    // Chunks done of the range, as far as the overlay has drawn.
    HRESULT GetProgress(int64_t* chunks) const;
    int64_t GetLostFrames() const;
    // Whether the 1080 reader met a jump in the time stamps; never for 720p.
    bool HadDiscontinuities() const;
    bool UseFileCreationTime(const char* path);
    bool UseFileWriteTime(const char* path);
    // 1 with the code and first parameter of the first end event; 0 when none is queued.
    int GetEvent(LONG* code, LONG_PTR* param);

    int32_t RateNumerator() const { return m_rateNum; }
    int32_t RateDenominator() const { return m_rateDen; }
    CM2TAlphaTrans* Alpha() const { return m_pAlpha; }

private:
    void ResolveDateSource();
    void ConfigureAlpha(int32_t width, int32_t height, int32_t nativeWidth, int32_t nativeHeight, bool crop);
    HRESULT AddAudio();

    std::string m_input, m_output;
    CM2TAlphaTrans* m_pAlpha = nullptr;
    IBaseFilter* m_pMux = nullptr;
    int32_t m_rateNum = 30000, m_rateDen = 1001;
    int64_t m_dateBase = 0;
    int64_t m_firstPts = 0, m_clipTicks = 0;
    OverlaySettings m_overlay;
};
