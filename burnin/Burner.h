#pragma once
// CBurner: the frame every burner of the burn-in program shares. A burner owns one filter graph
// that reads one recording, draws its camera data into every frame and writes the output. The job
// driver copies the job's settings in through the setters and members below, has the family's
// BuildGraph build the graph, runs it and waits for its end here, and reads the results back.
//
// The family burners override BuildGraph and the hooks that ask their overlay filter and reader;
// the frame keeps the parts they share: the settings, running and waiting, event handling, the
// error text with the maker encoder's information, and the release of everything on destruction.

#include "core/graph/GraphHolder.h"

#include "dshow/base/DShow.h"
#include "win32/Windows.h"

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

class CImage;
struct IMakerEncoderControl;
struct IMakerEncoderControl2;

// One decoder the job chose: its class id and display name.
struct BurnInDecoderChoice {
    GUID clsid{};
    std::string name;
};

// What the job driver hands BuildGraph.
struct BurnInBuildRequest {
    std::string inputPath;
    std::string outputPath;
    std::vector<BurnInDecoderChoice> decoders;  // in the order the family's driver lists them
    std::string compressorName;
    int32_t outputType = 0;                     // BurnInOutputType
    bool includeAudio = false;
    bool decodeAudio = false;
    bool encodeAac = false;
    bool hdv720 = false;                        // HDV: the 720-line reader
};

// Size settings of one output: enable, width, height.
struct BurnInOutputSize {
    bool enable = false;
    int32_t width = 0;
    int32_t height = 0;
};

// A range end: position, frame index.
struct BurnInRangePoint {
    int64_t position = 0;
    int32_t index = 0;
};

class CBurner : public CGraphHolder {
public:
    CBurner();
    // Stops the graph and releases the logo, every interface, the maker's codec library and the
    // strings.
    virtual ~CBurner();

    // --- Settings (the job driver, before BuildGraph) ---------------------------------------
    // Width or height below 32 switches the size off.
    void SetWmvOutputSize(bool enable, int32_t width, int32_t height);        // down to 4, keep aspect
    void SetAviOutputSize(bool enable, int32_t width, int32_t height);        // down to 4
    void SetMp4AvcOutputSize(bool enable, int32_t width, int32_t height);     // up to 4
    void SetMp4Mpeg2OutputSize(bool enable, int32_t width, int32_t height);   // up to 4
    void SetMp4CineformOutputSize(bool enable, int32_t width, int32_t height);  // width down to 16, height to 4
    void SetAviCineformOutputSize(bool enable, int32_t width, int32_t height);
    void SetMpgOutputSize(bool enable, int32_t width, int32_t height);        // down to 4
    // Rates in 100 kbit/s.
    void SetMp4AvcBitrate(uint32_t rate);
    void SetMp4Mpeg2Bitrate(uint32_t rate);
    void SetMpgBitrate(uint32_t rate);
    void SetDvdBitrate(uint32_t rate);
    void SetCustomText(bool enable, int32_t position, const std::string& text);
    void SetFont(const std::string& face, int32_t height, int32_t style);
    // 0 or a negative value switches the base off.
    void SetBaseDateTime(int64_t base);
    void SetDateFormat(const std::string& format);
    void SetTimeFormat(const std::string& format);
    // 0, or the loader's Win32 error (the last logo is released first; no logo unless enabled
    // with a path).
    DWORD SetLogoImage(const char* path, bool enable, int32_t position, int32_t size, int32_t transparency);
    void SetRange(BurnInRangePoint start, BurnInRangePoint stop);

    // --- Building and results --------------------------------------------------------------
    // Builds the whole graph; on failure the error text names the step.
    virtual HRESULT BuildGraph(const BurnInBuildRequest& request) = 0;
    // The date-source mode in force; the side-file name only for the family's side-file mode.
    virtual int32_t GetMetadataSource(std::string* sideFile);
    // E_NOTIMPL without a source reader; else the frame total.
    virtual HRESULT GetTotalLength(int64_t* length);
    // The maker encoder's information value; flag true when it answered S_FALSE; 0 without one.
    HRESULT GetEncoderInfo(int32_t* value, bool* flag);
    // The rotation found in the source (MP4/MOV), in degrees.
    virtual int32_t GetSourceRotation() const { return 0; }

    // --- What the progress thread and the driver read of the overlay filter -----------------
    // Units the overlay filter has processed (frames, or 98304-byte blocks); false while there is
    // no overlay filter.
    virtual bool GetUnitsProcessed(int64_t* count) const;
    virtual int64_t GetFramesLost() const { return 0; }
    virtual bool IsDecoderIncompatible() const { return false; }
    virtual bool HasCorruptData() const { return false; }
    // The graph's current position (MP4/MOV progress); false when the graph cannot say.
    bool GetGraphPosition(int64_t* position) const;

    // --- Running ----------------------------------------------------------------------------
    HRESULT Run();
    HRESULT Stop();
    // Waits for the end of the run, the abort flag or the end of the parent process (given, may be
    // null): the ending event's code and first parameter.
    HRESULT WaitForCompletion(HANDLE parentProcess, long* code, LONG_PTR* param);
    // Takes the queued graph events; true when one of them ended the run.
    bool ProcessGraphEvents(long* code, LONG_PTR* param);
    // The error text, followed by the maker encoder's information text when it gives one.
    std::string GetErrorText();

    // --- State ------------------------------------------------------------------------------
    std::atomic<bool> m_bAbort{false};   // set by the progress thread
    bool m_bBuilt = false;

    int32_t m_nOutputType = 0;
    int32_t m_nSourceAudioType = 1;
    int32_t m_nVideoCodecFamily = 0;
    int32_t m_nDateSourceMode = 2;
    int64_t m_llFrameDuration = 0;       // 100 ns
    int32_t m_nAspectX = 1;
    int32_t m_nAspectY = 1;
    int32_t m_nInterlace = 0;
    GUID m_compressorClsid{};
    int32_t m_nBuildFailureDetail = 0;   // program stream, MP4/MOV: which decoder choice was missing

    // Progress: set by the family's range step.
    int64_t m_llFrameTotal = 0;
    int64_t m_llFirstFrame = 0;
    int64_t m_llProgressFrameDuration = 1;
    int64_t m_llStartTime = 0;           // MP4/MOV: the stream time progress counts from

    BurnInOutputSize m_wmvSize, m_aviSize, m_mp4AvcSize, m_mp4Mpeg2Size, m_mp4CineformSize,
        m_aviCineformSize, m_mpgSize;
    bool m_bWmvKeepAspect = false;
    int32_t m_nWmvQuality = 24;
    bool m_bWmvDeinterlace = false;
    uint32_t m_nMp4AvcBitrate = 0;       // bits per second
    uint32_t m_nMp4Mpeg2Bitrate = 0;
    uint32_t m_nMpgBitrate = 9300000;
    uint32_t m_nDvdBitrate = 9300000;
    int32_t m_nMp4CineformQuality = 3;
    int32_t m_nAviCineformQuality = 3;

    bool m_bDisplayDuration = false;
    int32_t m_nDisplayCount = 5;
    bool m_bDisplayInFrames = false;
    int32_t m_nTextLevel = 188;          // 0..235
    int32_t m_nBackgroundLevel = 94;
    int32_t m_nTransparency = 0;
    bool m_bBackgroundBox = false;
    int32_t m_nTextMode = 2;
    const uint8_t* m_pPositionTable = nullptr;  // inside the mapped job block
    bool m_bTextModeFlag = false;
    int32_t m_nRotation = 0;
    int32_t m_nItemMask = 0;
    bool m_bFramePosition = false;
    int32_t m_nDateFormat = 1;
    int32_t m_nTimeFormat = 1;
    int32_t m_nCenturyThreshold = 0;     // HDV

    bool m_bCustomText = false;
    int32_t m_nCustomTextPosition = 0;
    std::string m_customText;
    std::string m_fontFace;
    int32_t m_nFontHeight = 0;
    int32_t m_nFontStyle = 0;
    std::string m_customDateFormat;
    bool m_bCustomDateFormat = false;
    std::string m_customTimeFormat;
    bool m_bCustomTimeFormat = false;
    uint32_t m_lcid = 0;
    bool m_bLcidSet = false;

    bool m_bAdjust = false;
    int32_t m_adjust[6] = {0, 0, 0, 0, 0, 0};  // years, months, days, hours, minutes, seconds
    int32_t m_nTimeCodeNotation = 0;
    bool m_bGpsFormat = false;
    bool m_bGpsUnits = false;

    bool m_bRangeSet = false;
    BurnInRangePoint m_rangeStart, m_rangeStop;
    bool m_bBaseSet = false;
    int64_t m_llBaseDateTime = 0;

    CImage* m_pLogo = nullptr;
    int32_t m_nLogoPosition = 0;
    int32_t m_nLogoSize = 0;
    int32_t m_nLogoTransparency = 0;

protected:
    // Creates the graph and takes its control, event and event-sink interfaces.
    HRESULT CreateGraphInterfaces();
    // No window notification and no reference clock: the graph runs as fast as its filters.
    HRESULT DetachGraphClock();
    // Creates a maker codec object; the library stays loaded until the burner is destroyed.
    HRESULT CreateMakerFilter(REFCLSID clsid, IBaseFilter** filter);
    // Asks the maker encoder for its control interfaces (call once it is created).
    void TakeEncoderControls(IBaseFilter* encoder);
    // Stores the step's text as the error text and returns hr.
    HRESULT Fail(const char* text, HRESULT hr);
    // The output chain's completion step, before the graph is stopped (MP4 outputs hand over the
    // overlay filter's end-of-run report).
    virtual HRESULT OnRunComplete() { return S_OK; }

    std::string m_errorText;
    IGraphBuilder* m_pGraph = nullptr;
    IMediaControl* m_pControl = nullptr;
    IMediaEventEx* m_pEvent = nullptr;
    IMediaEventSink* m_pEventSink = nullptr;
    IBaseFilter* m_pWriter = nullptr;
    IBaseFilter* m_pReader = nullptr;
    IBaseFilter* m_pOverlay = nullptr;
    IMakerEncoderControl* m_pEncoderControl = nullptr;
    IMakerEncoderControl2* m_pEncoderControl2 = nullptr;
    std::vector<HMODULE> m_makerLibraries;  // freed after every filter is released

private:
    HRESULT StopGraph();
};
