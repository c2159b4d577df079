#pragma once
// CBurner: the frame every burner of the burn-in program shares. A burner owns one filter graph
// that reads one recording, draws its camera data into every frame and writes the output. The job
// driver copies the job's settings in through the setters and members below, has BuildGraph
// build the graph, runs it and waits for its end here, and reads the results back.
//
// BuildGraph takes the steps in one order for every family; the family burners fill in its hooks
// (their reader, video decoder, layer and grabber) and the hooks that ask their overlay filter and
// reader. The frame keeps the parts they share: the settings, running and waiting, event handling,
// the error text with the maker encoder's information, and the release of everything on
// destruction.

#include "burnin/BurnInFamilyTraits.h"
#include "core/base/BurnInOutputTypes.h"
#include "core/graph/GraphHolder.h"
#include "core/graph/LayerTextFormats.h"
#include "core/videofile/FrameMetaMap.h"

#include "com/ComPtr.h"
#include "dshow/base/DShow.h"
#include "win32/Windows.h"

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

class CImage;
class CLayerOverlayTrans;
struct ICodecAPI;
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

// The overlay filter's end-of-run report that an MP4 output takes into its movie (IMuxFilter's
// SetMetadata): FILETIMEs, minutes east of UTC, degrees and metres; the "none" values as
// initialised.
struct BurnInEndOfRunReport {
    uint64_t creationTime = 0;
    uint64_t modificationTime = 0;
    int32_t timeZoneMinutes = -100000;
    uint64_t sourceTime = 0;
    double latitude = 400.0;
    double longitude = 400.0;
    double altitude = -1e9;
    int32_t dateSource = 0;
    double timeLapse = 0.0;
    std::string make;
    std::string model;
};

// What the step between the video decoder and the overlay says when it fails: the decoder gives
// neither YUY2 nor NV12 (formatted with its name and class id), any other refusal, and the
// converter refusing the overlay.
struct BurnInConverterTexts {
    const char* unsuitableDecoder;
    const char* decoderToConverter;
    const char* converterToOverlay;
};

// The family's video decoder as its video path left it: connected from the reader, its output pin
// there; the job's choice it was made from, and the texts of the step into the overlay.
struct BurnInVideoDecoder {
    CComPtr<IBaseFilter> filter;
    BurnInDecoderChoice choice;
    BurnInConverterTexts texts{};
};

// The WMV writer of output type 1 (its creation function; the chain asks it for IAsfMuxFilter).
using BurnInWmvWriterFactory = HRESULT (*)(IBaseFilter** writer);
void SetBurnInWmvWriterFactory(BurnInWmvWriterFactory factory);

// Processor identification leaf 1: EDX bits 23 (MMX) and 26 (SSE2).
void GetCpuFeatures(bool* mmx, bool* sse2);
// The VC-1 message: the text that says the encoder is missing, without the advice by Windows
// version, which has no meaning on this platform.
std::string WarnVc1EncoderMissing();
// The first output pin whose first type has the major type MEDIATYPE_Stream; VFW_E_NOT_FOUND when a
// pin offers no type, E_FAIL when none matches.
HRESULT FindStreamOutputPin(IBaseFilter* filter, IPin** pin);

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
    // Builds the whole graph; on failure the error text names the step. The families build through
    // the hooks below; only a test burner with a graph of its own replaces it.
    virtual HRESULT BuildGraph(const BurnInBuildRequest& request);
    // The job's range, once the graph is built (BurnInRangePoint says how the family counts).
    virtual HRESULT ApplyRange(BurnInRangePoint /*start*/, BurnInRangePoint /*stop*/) { return S_OK; }
    // The date-source mode in force; the side-file name only for the family's side-file mode.
    virtual int32_t GetMetadataSource(std::string* sideFile);
    // E_NOTIMPL without a source reader; else the frame total.
    virtual HRESULT GetTotalLength(int64_t* length);
    // The maker encoder's information value; flag true when it answered S_FALSE; 0 without one.
    HRESULT GetEncoderInfo(int32_t* value, bool* flag);
    // The rotation found in the source (MP4/MOV), in degrees.
    virtual int32_t GetSourceRotation() const { return 0; }

    // --- What the progress thread and the driver read of the overlay filter -----------------
    // Units the overlay filter has processed (frames, or 98304-byte blocks), counted from the
    // source's first frame; false while there is no overlay filter. A layer counts the frames it
    // saw after the first-frame index.
    virtual bool GetUnitsProcessed(int64_t* count) const;
    virtual int64_t GetFramesLost() const;
    virtual bool IsDecoderIncompatible() const { return false; }
    virtual bool HasCorruptData() const { return false; }
    // The graph's current position (MP4/MOV progress); false when the graph cannot say.
    virtual bool GetGraphPosition(int64_t* position) const;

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
    // The hand-over store: the grabber puts each frame's record in on the reader's thread, the
    // overlay takes it out on the video thread. Declared before the graph's filters are released
    // in the destructor, so it outlives them.
    FrameMetaMap m_metaMap;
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

    // --- The source as the source side found it (BuildGraph's step 4) --------------------
    int32_t m_nSourceWidth = 0;
    int32_t m_nSourceHeight = 0;         // a coded 1088 counted as 1080
    int32_t m_nRateNumerator = 25;
    int32_t m_nRateDenominator = 1;
    int32_t m_nPixelAspectX = 1;
    int32_t m_nPixelAspectY = 1;
    GUID m_videoDecoderClsid{};

    // --- What the chain settled ----------------------------------------------------------------
    int32_t m_nRotationDegrees = 0;
    bool m_bDecimate = false;            // DVD from 50 or 59.94 frames a second
    bool m_bVistaOrLater = true;
    GUID m_makerEncoderClsid{};
    BurnInFamilyTraits m_traits;         // the family burner's differences

    // The chain's filter of a step, by its graph name (null when absent).
    IBaseFilter* FindChainFilter(const char* name) const;
    // The type the overlay takes: 32-bit RGB, and whether only a VIDEOINFOHEADER.
    bool OverlayTakesRgb32() const;
    bool OverlayTakesVideoInfoOnly() const;
    // The maker encoder's bit rate in kbit/s for the encoded size (0: none set).
    virtual uint32_t MakerEncoderKbps(int32_t width, int32_t height) const;
    // The description of the output type in force.
    const BurnInOutputTypeRow& OutputTypeRow() const { return BurnInOutputTypeOf(m_nOutputType); }
    // The settings of the output type's size and rate words, as the setters above filled them; null
    // and 0 for a type without them.
    BurnInOutputSize* OutputSize();
    uint32_t OutputRate() const;

protected:
    // --- The output chain: BuildGraph's steps shared by the four families, in their order ---
    // Step 1: the maker or Cineform encoder's class, the refusal of type 6 (and of a code outside
    // the output types' table).
    HRESULT ChooseVideoEncoder(const BurnInBuildRequest& request);
    // Steps 2 and 3: the Windows version, the paths, the graph and its interfaces.
    HRESULT OpenChainGraph(const BurnInBuildRequest& request);
    // Step 5: the frame-rate checks, the DVD size and decimation, the rotation.
    HRESULT CheckFrameRate();
    // Step 6: the audio branch from the reader's audio pin (include audio on); the AC-3 decoder
    // of the job.
    HRESULT BuildAudioBranch(IPin* readerAudio, const BurnInDecoderChoice& ac3Decoder);
    // Step 7: the MPEG-2 frame size (types 2 and 3).
    HRESULT CheckMpegFrameSize();
    // Step 8, after the overlay's input is connected: the resizer or the decimator.
    HRESULT InsertOutputResizer();
    // Step 9: the multiplexer or writer, then the video encoder and its connections.
    HRESULT AddMultiplexer();
    HRESULT ConnectVideoEncoder();
    // From the decoder's output to the video encoder, in one order for every family: the family's
    // layer (ConfigureLayer), "CSC" into it, then steps 8 and 9.
    HRESULT BuildLayerToEncoder(IBaseFilter* decoder, const BurnInDecoderChoice& choice,
                                const BurnInConverterTexts& texts);
    // Step 10: the audio to the multiplexer, then the file writer.
    HRESULT ConnectAudioToMultiplexer();
    HRESULT AddFileWriter();
    // Step 11: the reader's video pin and the decoder's output must both be connected.
    HRESULT CheckDecoderConnected(IPin* readerVideo, IBaseFilter* decoder, const BurnInDecoderChoice& choice);
    // Steps 12 and 13: no clock, no window; the AVI INFO placeholder.
    HRESULT FinishChain();

    HRESULT InsertResizer(IPin* upstream, IPin* downstream, int32_t sourceWidth, int32_t sourceHeight,
                          int32_t targetWidth, int32_t targetHeight, bool interlaced, int32_t rateNumerator,
                          int32_t rateDenominator, bool decimate, bool rgb32, bool videoInfoOnly);
    HRESULT InsertResampler(IPin* upstream, IPin* downstream, const AM_MEDIA_TYPE& upstreamType);
    // The decoded audio's type, learnt through a null renderer that is taken out again (late: the
    // graph pauses first, for a decoder that settles its type only once it has seen the stream).
    HRESULT ProbeDecodedAudio(IPin* decoded, bool late);
    // True for the one third-party decoder whose settings the MPEG-2 outputs need, after setting
    // them.
    bool ConfigureAudioDecoder(IBaseFilter* decoder);
    // Creates a decoder, resizer, resampler or colour converter by class id: in process, once more
    // when the class is not registered, in the DMO wrapper of the category when it is no filter.
    virtual HRESULT CreateComponent(REFCLSID clsid, REFGUID dmoCategory, IBaseFilter** filter);
    // The family's end-of-run report for an MP4 output; false when it has none.
    virtual bool GetEndOfRunReport(BurnInEndOfRunReport* /*report*/) { return false; }

    // --- BuildGraph's family hooks, in the order it calls them ---------------------------------
    // The job's decoders before anything is made (none missing that the family cannot go without).
    virtual HRESULT CheckDecoderChoices(const BurnInBuildRequest& /*request*/) { return S_OK; }
    // The family's reader on the job's input (m_pReader), with the source's facts the rate checks
    // read. Every family has one; E_NOTIMPL for a burner without.
    virtual HRESULT LoadSource(const BurnInBuildRequest& /*request*/) { return E_NOTIMPL; }
    // The reader's graph name when it is added after the rate checks (null: the family's reader is
    // in the graph already); "Could not add" and the name when it cannot be.
    virtual const char* ReaderName() const { return nullptr; }
    // The audio branch from the reader's audio pin (may be null), with include audio on.
    virtual HRESULT BuildSourceAudio(IPin* audio);
    // The video decoder from the reader's video pin (every family has one, like LoadSource).
    virtual HRESULT AddVideoDecoder(IPin* /*video*/, BurnInVideoDecoder* /*decoder*/) { return E_NOTIMPL; }
    // The grabber on the reader's metadata pin, where m_traits.metaBranchPlace puts it.
    virtual HRESULT AddMetadataGrabber() { return S_OK; }

    // --- The source side's steps shared by the four families -------------------------------
    // The job's video decoder, added under the name. A QuickSync class goes through the maker's
    // library and, where that library finds no QuickSync here, our libavcodec decoder of the same
    // codec does the work; any other class as CreateComponent makes it. On failure the text given
    // (QuickSync: the maker's load message).
    HRESULT CreateVideoDecoder(const BurnInDecoderChoice& choice, const std::string& failureText,
                               const char* filterName, const char* addFailure, IBaseFilter** decoder);
    // "CSC" between the decoder's output and the overlay: YUY2 first, NV12 when the decoder offers
    // no YUY2.
    HRESULT ConnectDecoderToOverlay(IBaseFilter* decoder, const BurnInDecoderChoice& choice,
                                    const BurnInConverterTexts& texts);
    // The settings every family's layer takes alike (BurnerLayerSetup.h).
    template <class Layer, class Store>
    void ApplyLayerSettings(Layer& layer, Store* store);
    // A new layer of the family's class with those settings and its hand-over store; null when it
    // could not be made.
    template <class Layer, class Store>
    Layer* NewLayer(Store* store);
    // The items' text formats of the job, which every family's layer maps onto its texts.
    LayerTextFormats LayerFormats() const;
    // The family's layer, one step for every family: made by the family with the settings it takes
    // from its store and its source (MakeLayer), given the item layout and the items every layer
    // takes alike, then the family's date source (SetUpLayerTexts), and added under LayerName(); its
    // input pin must be there.
    HRESULT ConfigureLayer();
    // ConfigureLayer's hooks. The family's new layer (the family keeps its own view of it), with
    // ApplyLayerSettings given; null when it could not be made.
    virtual CLayerOverlayTrans* MakeLayer() { return nullptr; }
    virtual void SetUpLayerTexts() {}
    // The layer's graph name ("AVC layer"), which the step's failures name too.
    virtual const char* LayerName() const { return "layer"; }
    // The reader's metadata pin into the grabber (added under its name) and on into a "Null
    // Renderer".
    HRESULT AddMetadataBranch(IPin* metaPin, IBaseFilter* grabber, const char* grabberName, const char* addFailure);

    // The display aspect (m_nAspectX:m_nAspectY) of the source's size and pixel aspect.
    void SetDisplayAspectFromPixels();
    // Creates the graph and takes its control, event and event-sink interfaces.
    HRESULT CreateGraphInterfaces();
    // No window notification and no reference clock: the graph runs as fast as its filters.
    HRESULT DetachGraphClock();
    // Creates a maker codec object; the library stays loaded until the burner is destroyed.
    virtual HRESULT CreateMakerFilter(REFCLSID clsid, IBaseFilter** filter);
    // Asks the maker encoder for its control interfaces (call once it is created).
    void TakeEncoderControls(IBaseFilter* encoder);
    // Stores the step's text as the error text and returns hr.
    HRESULT Fail(const char* text, HRESULT hr);
    // The output chain's completion step, before the graph is stopped (MP4 outputs hand over the
    // overlay filter's end-of-run report).
    virtual HRESULT OnRunComplete();
    // Adds a filter made here under its graph name (the reference stays with the graph).
    HRESULT AddChainFilter(IBaseFilter* filter, const char* name, const char* failure);

    std::string m_errorText;
    IGraphBuilder* m_pGraph = nullptr;
    IMediaControl* m_pControl = nullptr;
    IMediaEventEx* m_pEvent = nullptr;
    IMediaEventSink* m_pEventSink = nullptr;
    IBaseFilter* m_pWriter = nullptr;
    IBaseFilter* m_pReader = nullptr;
    IBaseFilter* m_pOverlay = nullptr;
    CLayerOverlayTrans* m_pLayer = nullptr;  // the overlay as a layer (the same object), when it is one
    IMakerEncoderControl* m_pEncoderControl = nullptr;
    IMakerEncoderControl2* m_pEncoderControl2 = nullptr;
    std::vector<HMODULE> m_makerLibraries;  // freed after every filter is released

    // The chain's own state between its steps.
    BurnInBuildRequest m_request;
    IMediaSeeking* m_pSeeking = nullptr;
    IBaseFilter* m_pVideoEncoder = nullptr;
    IBaseFilter* m_pAudioDecoder = nullptr;
    IPin* m_pAudioOut = nullptr;          // the audio branch's end, for the multiplexer
    AM_MEDIA_TYPE* m_pDecodedAudioType = nullptr;
    AM_MEDIA_TYPE* m_pOverlayInputType = nullptr;
    bool m_bOutputWritten = false;        // a writer of the chain holds the output path
    bool m_bOutputOpened = false;         // the graph has run: the output file is the run's
    bool m_bRunCompleted = false;

private:
    HRESULT StopGraph();
};
