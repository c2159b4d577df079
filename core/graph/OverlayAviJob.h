#pragma once
// COverlayAviJob: a family's overlay-AVI graph as the main window and the batch drive it, whatever
// the family: the owner's settings, Build from the burn-in options, the date and length Build
// found, the marks, the run and its end. Each family's graph (COverlayAviGraph) implements it; the
// family table's descriptions make them.

#include "win32/WinTypes.h"

#include <array>
#include <cstdint>
#include <string>

struct BurnInSettings;

// The burn-in options the families' Build calls take; each takes the ones it needs.
struct OverlayAviBuildSettings {
    const char* compressor = "";
    CLSID aacDecoder = {};
    const char* aacDecoderName = "";
    CLSID ac3Decoder = {};
    const char* ac3DecoderName = "";
    bool withAudio = false;     // BurnIA
    bool decodeAudio = false;   // BurnUAD
    bool crop = false;          // BurnCR: the overlay cut to its items
    bool is720 = false;         // an HDV 1280x720 tape
};

// The In and Out marks both ways the readers place them: by group position and frame in the group,
// and by frame of the clip. A negative end: to the end of the file.
struct OverlayAviMarks {
    int64_t startPosition = 0;
    int32_t startFrame = 0;
    int64_t endPosition = -1;
    int32_t endFrame = -1;
    int64_t firstFrame = 0;
    int64_t lastFrame = -1;
};

class COverlayAviJob {
public:
    virtual ~COverlayAviJob() = default;

    // Written by the owner before Build.
    int32_t m_positionType = 2;             // 0 user positions, 1 grid 80 %, 2 grid 90 %
    const BYTE* m_positionTable = nullptr;  // the 64-byte BurnInPositionTable
    bool m_fourThree = false;               // BurnTSNS
    uint32_t m_itemMask = 0;
    bool m_frameProgress = false;           // FPFrame: the file progress as a frame number
    int32_t m_dateFormat = 1, m_timeFormat = 1, m_dropNotation = 0;
    LCID m_locale = 0;
    bool m_localeSet = false;
    // The GPS position's notation, where the family's recordings carry one.
    bool m_decimalDegrees = false, m_imperialUnits = false;
    HWND m_hNotifyWnd = nullptr;
    UINT m_uNotifyMsg = 0;

    // Every drawing setting from the burn-in settings (the position table kept with the graph), and
    // a new time stamp (FILETIME) for the first frame, 0 for none; before Build.
    void TakeSettings(const BurnInSettings& settings, int64_t baseTime);

    // The drawing's settings, before Build.
    virtual void SetOptions(uint32_t displayOn, uint32_t count, uint32_t countInFrames) = 0;
    // Levels from percentages (each x 235 / 100, at most 235), transparency, box instead of outline.
    virtual void SetTextLevels(uint32_t textPercent, uint32_t outlinePercent, int32_t transparency, bool box) = 0;
    virtual void SetCustomText(bool on, uint16_t position, const char* text) = 0;
    virtual void SetFont(const char* face, int32_t height, int32_t style) = 0;
    virtual void SetDateFormat(const char* format) = 0;
    virtual void SetTimeFormat(const char* format) = 0;
    virtual void SetTimeOffset(bool enable, int32_t years, int32_t months, int32_t days, int32_t hours,
                               int32_t minutes, int32_t seconds) = 0;
    // Width or height below 16 switches resizing off.
    virtual void SetOutputSize(bool resize, int32_t width, int32_t height) = 0;
    // The DateSourceMode asked for.
    virtual void SetDateSource(int32_t mode) = 0;
    // A new time stamp (FILETIME) dates the first frame; 0 keeps the recording's dates.
    virtual void SetBaseTime(int64_t time) = 0;
    // The two-digit years' century pivot, where the family's dates have two-digit years.
    virtual void SetCenturyPivot(int32_t) {}
    void SetGpsUnits(bool decimalDegrees, bool imperialUnits)
    {
        m_decimalDegrees = decimalDegrees;
        m_imperialUnits = imperialUnits;
    }

    // *missing: the code of a decoder the options lack (MissingDecoderKind), else 0.
    virtual HRESULT Build(const char* source, const char* output, const OverlayAviBuildSettings& settings,
                          int32_t* missing) = 0;
    // The date source in force after Build, with its companion file (a playlist, ".MOI" or ".THM")
    // or empty.
    virtual void GetDateSource(int32_t* mode, std::string* companion) const = 0;
    // The family refuses a recording in which Build found no date to show.
    virtual bool LacksDate() const { return false; }
    // The batch's log names the date source asked for, not the one Build settled on.
    virtual bool LogsAskedDateSource() const { return false; }
    // The length in the unit of the progress: chunks or blocks, 100 ns for MP4/MOV.
    virtual HRESULT GetDuration(int64_t* duration) const = 0;
    virtual HRESULT SetMarkedRange(const OverlayAviMarks& marks) = 0;
    // The source's picture shape, reduced (16 and 9 for HD); false where the graph does not read it.
    virtual bool GetPictureAspect(int32_t* /*x*/, int32_t* /*y*/) const { return false; }
    // That shape, not the one the player shows, is the one the main window gives the finished AVI.
    virtual bool AspectOverPlayer() const { return false; }
    virtual bool Interlaced() const { return false; }

    virtual HRESULT Run() = 0;
    virtual HRESULT Stop() = 0;
    virtual HRESULT GetProgress(int64_t* done) const = 0;
    // 1 with the code and first parameter of the first end event; 0 when none is queued.
    virtual int GetEvent(LONG* code, LONG_PTR* param) = 0;
    virtual const std::string& LastError() const = 0;

    virtual int64_t GetLostFrames() const = 0;
    // The reader watches the time stamps for jumps; HadDiscontinuities tells whether it met one.
    virtual bool ChecksDiscontinuities() const { return false; }
    virtual bool HadDiscontinuities() const { return false; }
    // What the lost frames are blamed on in the main window's report.
    virtual const char* LostFramesCause() const { return "out-of-sequence timestamps"; }

private:
    std::array<BYTE, 64> m_takenPositions = {};
};
