#pragma once
// CPSAviBurnGraph: writes, for an MPEG-2 program stream, an AVI whose frames carry only the
// burned-in camera data on a transparent background (32-bit ARGB through the user's compressor,
// which must keep the alpha), optionally with the recording's sound, for an editor to lay over the
// recording. The video is never decoded: the reader's "Meta" pin feeds CPSAlphaTrans, the video pin
// stays unconnected. Positions are byte positions; progress counts 98,304-byte blocks. The AVI is
// written beside the output and put in its place only when the run completed: a failed or
// stopped run leaves no half file and whatever was at the output path stays.

#include "core/base/ReplacementFile.h"
#include "core/camera/JpegExif.h"
#include "core/graph/FileJobGraph.h"
#include "core/overlay/OverlayAviSettings.h"
#include "core/overlay/OverlaySettings.h"
#include "win32/WinTypes.h"

#include <cstdint>
#include <string>

class CPSAlphaTrans;
class PSDemultiplexor;

class CPSAviBurnGraph : public CFileJobGraph, public COverlayAviSettings {
public:
    CPSAviBurnGraph();
    ~CPSAviBurnGraph();

    // Written by the owner before Build.
    int32_t m_positionType = 2;             // 0 user positions, 1 grid 80 %, 2 grid 90 %
    const BYTE* m_positionTable = nullptr;  // the 64-byte BurnInPositionTable
    bool m_fourThree = false;
    uint32_t m_itemMask = 0;
    bool m_frameProgress = false;           // the file progress as a frame number
    int32_t m_dateFormat = 1, m_timeFormat = 1, m_dropNotation = 0;
    bool m_decimalDegrees = false, m_imperialUnits = false;
    LCID m_locale = 0;
    bool m_localeSet = false;
    int32_t m_dateSource = 4;               // DateSourceMode as asked; the one resolved after Build
    HWND m_hNotifyWnd = nullptr;
    UINT m_uNotifyMsg = 0;
    bool m_startTimeSet = false;            // m_startTime (FILETIME) dates the first picture
    int64_t m_startTime = 0;
    bool m_subtractDuration = true;         // the last-write time marks the recording's end

    // Levels from percentages (each x 235 / 100, at most 235), transparency, box.
    void SetTextLevels(uint32_t textPercent, uint32_t outlinePercent, int32_t transparency, bool box)
    {
        m_overlay.SetTextLevels(textPercent, outlinePercent, transparency, box);
    }
    void SetCustomText(bool on, uint16_t position, const char* text) { m_overlay.SetCustomText(on, position, text); }
    void SetFont(const char* face, int32_t height, int32_t style) { m_overlay.SetFont(face, height, style); }
    void SetDateFormat(const char* format) { m_overlay.SetDateFormat(format); }
    void SetTimeFormat(const char* format) { m_overlay.SetTimeFormat(format); }

    HRESULT Build(const char* source, const char* output, const CLSID& ac3Decoder, const char* ac3DecoderName,
                  const char* compressor, bool includeAudio, bool decodeAc3, bool crop);
    // Byte positions and frame indexes in their picture group; a negative stop: to the end.
    HRESULT SetRange(int64_t startPosition, int32_t startFrame, int64_t stopPosition, int32_t stopFrame);
    HRESULT GetDuration(int64_t* blocks) const;
    HRESULT GetProgress(int64_t* blocks) const;
    int64_t GetLostFrames() const;
    // The resolved mode; the ".MOI" or ".THM" file for modes 4 and 6, else empty.
    void GetDateSource(int32_t* mode, std::string* file) const;
    // The source's picture aspect (width x pixel x : height x pixel y, reduced).
    int32_t AspectX() const { return m_pictureX; }
    int32_t AspectY() const { return m_pictureY; }
    HRESULT Run();
    // Stops; after a completed run the AVI is then put at the output path.
    HRESULT Stop();
    // True with the code and first parameter of the first end event; false when none is queued.
    bool GetEvent(LONG* code, LONG_PTR* param);

    bool IsBuilt() const { return m_built; }
    PSDemultiplexor* Reader() const { return m_pReader; }
    CPSAlphaTrans* Alpha() const { return m_pAlpha; }

    bool UseMoiDate(const char* source);
    bool UseThmDate(const char* source);
    bool UseFileCreationTime(const char* source);
    bool UseFileWriteTime(const char* source);

private:
    void ResolveDateSource();
    HRESULT ConfigureAlpha(int32_t width, int32_t height, int32_t sourceWidth, int32_t sourceHeight, int32_t rateNum,
                           int32_t rateDen, bool crop);
    HRESULT AddAudio(const CLSID& ac3Decoder, const char* ac3DecoderName, bool decodeAc3);
    HRESULT AddFileWriter();

    std::string m_source, m_output, m_companion;
    PSDemultiplexor* m_pReader = nullptr;   // the graph holds it too
    CPSAlphaTrans* m_pAlpha = nullptr;
    IBaseFilter* m_pMux = nullptr;
    CReplacementFile m_file;
    bool m_built = false, m_completed = false;
    int32_t m_aspectX = 1, m_aspectY = 1, m_pictureX = 4, m_pictureY = 3;
    int64_t m_blocks = 1, m_firstBlock = 0;
    int64_t m_firstPts = 0, m_span = 0;
    int64_t m_dateBase = 0;
    JpegExifValues m_thm;
    OverlaySettings m_overlay;
};
