#pragma once
// The WMV writer filter ("WMWriter" in the burn-in graphs): RGB24 video and audio arrive on its
// input pins; it builds a Windows Media profile from their types, lets the runtime's writer encode
// the video (WMV2 here, where the platform has no VC-1 encoder) and store the audio as it came, and
// writes the ASF file through a writer sink (a file, a network port, an IStream, a caller's sink or
// its own output pin). Inputs are kept within a window of each other (interleaving); one free
// input is always offered, up to 63.

#include "writers/AsfMuxInputPin.h"
#include "writers/AsfMuxInterfaces.h"
#include "writers/AsfMuxOutputPin.h"
#include "writers/VAsfMuxFilter.h"

#include <array>
#include <atomic>
#include <string>

class CAsfMuxFilter final : public VAsfMuxFilter,
                            public IAsfMuxFilter,
                            public IAMFilterMiscFlags,
                            public IFileSinkFilter2 {
public:
    CAsfMuxFilter(LPUNKNOWN pUnk, HRESULT* phr);
    ~CAsfMuxFilter() override;

    DECLARE_IUNKNOWN
    HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

    int GetPinCount() override;
    CBasePin* GetPin(int n) override;

    // The per-input operations.
    HRESULT InputQueryInternalConnections(WORD index, IPin** apPin, ULONG* nPin) override;
    HRESULT InputCheckMediaType(WORD index, const CMediaType* pmt) override;
    HRESULT InputActive(WORD index) override;
    HRESULT InputInactive(WORD index) override;
    HRESULT InputEndOfStream(WORD index) override;
    HRESULT InputReceive(WORD index, IMediaSample* pSample) override;

    // IAsfMuxFilter
    HRESULT SetAudioMediaType(const AM_MEDIA_TYPE* pmt) override;
    HRESULT SetPixelAspectRatio(BYTE x, BYTE y) override;
    HRESULT SetQualityIndex(DWORD index) override;
    HRESULT SetInterlaced(BYTE interlaced, BYTE topFieldFirst) override;
    HRESULT SetDeinterlace(BYTE deinterlace) override;
    HRESULT SetOutputSize(LONG width, LONG height, BYTE keepAspect) override;
    HRESULT SetVideoNeverWaits(BYTE neverWaits) override;
    HRESULT SetEndAllOnFirstEnd(BOOL endAll) override;
    HRESULT SetOutputPin(BOOL enable, LPCSTR fileName) override;
    HRESULT AddWriterSink(IUnknown* sink) override;
    HRESULT CreateFileSink(LPCSTR fileName, BOOL autoIndexing, IWMWriterFileSink3** sink) override;
    HRESULT CreateNetworkSink(WORD port, WORD* actualPort, IWMWriterNetworkSink** sink) override;
    HRESULT CreateStreamSink(IStream* stream, IWMWriterSink** sink) override;
    HRESULT LoadProfileFile(LPCSTR path) override;
    HRESULT GetLastSampleTime(LONGLONG* time) override;
    HRESULT SetInterleaveWait(BOOL wait) override;
    HRESULT RestartInputs() override;

    // IAMFilterMiscFlags: a renderer while it has no output pin.
    ULONG GetMiscFlags() override;

    // IFileSinkFilter2: another way to ask for the output pin.
    HRESULT SetFileName(LPCSTR pszFileName, const AM_MEDIA_TYPE* pmt) override;
    HRESULT GetCurFile(LPSTR* ppszFileName, AM_MEDIA_TYPE* pmt) override;
    HRESULT SetMode(DWORD dwFlags) override;
    HRESULT GetMode(DWORD* pdwFlags) override;

    // The pixel aspect (Y × 256 + X) and the quality the next type check and writing pass use.
    WORD PixelAspect() const { return m_pixelAspect; }
    DWORD VbrQuality() const { return m_vbrQuality; }
    CAsfMuxInputPin* InputPin(WORD index);

    // The 29 qualities SetQualityIndex chooses from.
    static const std::array<DWORD, 29> kWmvQualityTable;
    // The pixel aspect after a source of width × height is written at outWidth × outHeight, with
    // the display shape kept.
    // "CON" and the number, for the streams of the file's numbers (1 to 127); E_FAIL above.
    static HRESULT StreamConnectionName(WORD number, std::string* name);
    static WORD ResizedPixelAspect(WORD pixelAspect, LONG width, LONG height, LONG outWidth, LONG outHeight);

private:
    // The status callback the filter advises to the writer's first sink; it holds no reference
    // of the filter.
    class StatusCallback final : public IWMStatusCallback {
    public:
        explicit StatusCallback(CAsfMuxFilter* filter) : m_filter(filter) {}
        HRESULT QueryInterface(REFIID riid, void** ppv) override;
        ULONG AddRef() override { return 2; }
        ULONG Release() override { return 1; }
        HRESULT OnStatus(WMT_STATUS Status, HRESULT hr, WMT_ATTR_DATATYPE dwType, BYTE* pValue,
                         void* pvContext) override;

    private:
        CAsfMuxFilter* m_filter;
    };

    // Type check (AsfMuxTypeCheck.cpp).
    HRESULT CheckVideoType(CAsfMuxInputPin* pin, const CMediaType* pmt);
    HRESULT CheckAudioType(CAsfMuxInputPin* pin, const CMediaType* pmt);
    HRESULT BuildVideoStream(WORD index, const CMediaType& mt);
    HRESULT FindVideoFormat(IWMCodecInfo* info, const GUID& subtype, WORD bitCount, IWMStreamConfig** format);
    HRESULT ConfigureVideoStream(IWMStreamConfig* format, WORD index, DWORD quality);
    HRESULT FinishTypeCheck(CAsfMuxInputPin* pin, const CMediaType& mt, WORD createdStream);
    // Writing (AsfMuxWriting.cpp).
    HRESULT PrepareWriterInputs();
    HRESULT SetVideoInputFormat(DWORD input, const CMediaType& mt);
    HRESULT DeliverEnd();
    void EndEveryInput();
    void Interleave(CAsfMuxInputPin* pin, LONGLONG start);
    HRESULT WriteSample(CAsfMuxInputPin* pin, IMediaSample* sample, BYTE* data, LONG length, LONGLONG start);
    // A failed write: reported to the graph once (without the filter lock: the writer's status
    // callback comes while another thread may hold it), then every input ends.
    void ReportFailure(HRESULT hr);
    void OnWriteFailure(HRESULT hr);

    StatusCallback m_statusCallback{this};
    CAsfMuxOutputPin* m_outputPin = nullptr;
    WORD m_pinCount = 1;
    std::array<CAsfMuxInputPin*, 64> m_pins{};
    bool m_endAllOnFirstEnd = false;
    CMediaType m_audioMediaType;
    WORD m_pixelAspect = 0x0101;
    DWORD m_vbrQuality = 80;
    bool m_interlaced = false;
    bool m_deinterlace = false;
    bool m_topFieldFirst = true;
    LONG m_outputWidth = 0;
    LONG m_outputHeight = 0;
    bool m_keepAspect = true;
    std::string m_fileName;
    bool m_profileFromFile = false;
    std::atomic<LONGLONG> m_lastSampleTime{0};
    bool m_interleaveWait = true;
    bool m_videoConfigured = false;
    WORD m_videoStream = 0;  // the number of the video stream
    bool m_videoNeverWaits = false;
    CComPtr<IWMRegisterCallback> m_statusRegistration;

    // Of the writing pass.
    std::atomic<uint64_t> m_samplesTaken{0};
    std::atomic<HRESULT> m_writeFailure{S_OK};
    std::atomic<bool> m_failureReported{false};
    bool m_endDelivered = false;
};
