#pragma once
// The writer: takes a profile, offers one input per stream (video inputs take uncompressed
// pictures and encode them, audio is stored as it arrives), keeps the header attributes and its
// sinks, and while writing hands every byte of the ASF file to each sink. Samples may come from
// several threads at once; only the muxing is serialised.

#include "wmf/AsfMuxer.h"
#include "wmf/EncodeWorker.h"
#include "wmf/NsBuffer.h"
#include "wmf/StreamConfig.h"
#include "wmf/VideoEncoder.h"
#include "wmf/WmsdkInterfaces.h"

#include "com/ComObject.h"
#include "com/ComPtr.h"

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <vector>

struct AVFrame;
struct AVPacket;

class KobuWriter final : public KobuComObject<KobuWriter, IWMWriter, IWMWriterAdvanced3, IWMHeaderInfo3>,
                         private KobuAsfMuxer::Output {
public:
    KobuWriter() = default;

    HRESULT QueryInterface(REFIID riid, void** ppv) override;

    // IWMWriter
    HRESULT SetProfile(IWMProfile* pProfile) override;
    HRESULT GetInputCount(DWORD* pcInputs) override;
    HRESULT GetInputProps(DWORD dwInputNum, IWMInputMediaProps** ppInput) override;
    HRESULT SetInputProps(DWORD dwInputNum, IWMInputMediaProps* pInput) override;
    HRESULT GetInputFormatCount(DWORD dwInputNumber, DWORD* pcFormats) override;
    HRESULT GetInputFormat(DWORD dwInputNumber, DWORD dwFormatNumber, IWMInputMediaProps** pProps) override;
    HRESULT BeginWriting() override;
    HRESULT EndWriting() override;
    HRESULT AllocateSample(DWORD dwSampleSize, INSSBuffer** ppSample) override;
    HRESULT WriteSample(DWORD dwInputNum, QWORD cnsSampleTime, DWORD dwFlags, INSSBuffer* pSample) override;
    HRESULT Flush() override;

    // IWMWriterAdvanced3
    HRESULT GetSinkCount(DWORD* pcSinks) override;
    HRESULT GetSink(DWORD dwSinkNum, IWMWriterSink** ppSink) override;
    HRESULT AddSink(IWMWriterSink* pSink) override;
    HRESULT RemoveSink(IWMWriterSink* pSink) override;
    HRESULT WriteStreamSample(WORD wStreamNum, QWORD cnsSampleTime, DWORD msSampleSendTime, QWORD cnsSampleDuration,
                              DWORD dwFlags, INSSBuffer* pSample) override;
    HRESULT SetLiveSource(BOOL fIsLiveSource) override;
    HRESULT IsRealTime(BOOL* pfRealTime) override;
    HRESULT GetWriterTime(QWORD* pcnsCurrentTime) override;
    HRESULT SetSyncTolerance(DWORD msWindow) override;
    HRESULT GetSyncTolerance(DWORD* pmsWindow) override;
    HRESULT GetInputSetting(DWORD dwInputNum, LPCSTR pszName, WMT_ATTR_DATATYPE* pType, BYTE* pValue,
                            WORD* pcbLength) override;
    HRESULT SetInputSetting(DWORD dwInputNum, LPCSTR pszName, WMT_ATTR_DATATYPE Type, const BYTE* pValue,
                            WORD cbLength) override;
    HRESULT SetNonBlocking() override;

    // IWMHeaderInfo3
    HRESULT GetAttributeByName(WORD* pwStreamNum, LPCSTR pszName, WMT_ATTR_DATATYPE* pType, BYTE* pValue,
                               WORD* pcbLength) override;
    HRESULT GetAttributeCountEx(WORD wStreamNum, WORD* pcAttributes) override;
    HRESULT AddAttribute(WORD wStreamNum, LPCSTR pszName, WORD* pwIndex, WMT_ATTR_DATATYPE Type, WORD wLangIndex,
                         const BYTE* pValue, DWORD dwLength) override;

private:
    struct Input {
        size_t stream = 0;        // in m_streams
        bool compressed = false;  // samples come through WriteStreamSample
        CMediaType props;
        std::vector<KobuTypedValue> settings;
        // While writing: the encoder, which converts on the caller's thread and codes on a thread
        // of its own.
        std::unique_ptr<KobuWmvEncoder> encoder;
        std::unique_ptr<KobuEncodeWorker> worker;
        std::mutex converting;
    };
    struct Attribute {
        WORD stream = 0;
        WORD language = 0;
        KobuTypedValue value;
    };

    friend class KobuComObject<KobuWriter, IWMWriter, IWMWriterAdvanced3, IWMHeaderInfo3>;
    ~KobuWriter() override;

    // Under m_mutex.
    Input* FindInput(DWORD number);
    int StreamIndex(WORD number) const;
    std::optional<DWORD> AttributeNumber(WORD stream, const char* name) const;
    HRESULT AddStreamsToMuxer();

    // On the input's encoding thread.
    void Encode(Input& input, AVFrame* picture, QWORD time);
    HRESULT Mux(size_t stream, const BYTE* data, size_t size, LONGLONG start, LONGLONG duration, bool key);
    // Runs the muxer's write alone, unless the pass has failed.
    HRESULT Mux(LONGLONG start, const std::function<HRESULT()>& write);
    // Keeps the first failure of the pass.
    HRESULT Fail(HRESULT hr);
    void EndPass();

    // KobuAsfMuxer::Output: to every sink of the pass.
    HRESULT OnHeader(const std::vector<BYTE>& header) override;
    HRESULT OnData(const BYTE* data, size_t size) override;
    HRESULT OnFinalHeader(const std::vector<BYTE>& header, const std::vector<BYTE>& index) override;
    HRESULT SendData(IWMWriterSink* sink, const BYTE* data, size_t size);

    std::mutex m_mutex;           // the configuration
    std::shared_mutex m_passLock;  // shared by samples, taken whole to begin and end a pass
    std::mutex m_muxing;
    std::vector<KobuStreamSettings> m_streams;
    std::vector<std::unique_ptr<Input>> m_inputs;
    std::vector<CComPtr<IWMWriterSink>> m_sinks;
    std::vector<Attribute> m_attributes;
    std::shared_ptr<KobuBlockPool> m_samples = std::make_shared<KobuBlockPool>();
    DWORD m_syncTolerance = 3000;
    BOOL m_liveSource = FALSE;

    // The pass.
    bool m_writing = false;
    std::unique_ptr<KobuAsfMuxer> m_muxer;
    std::vector<CComPtr<IWMWriterSink>> m_passSinks;
    size_t m_sinksWithHeader = 0;
    std::atomic<HRESULT> m_failure{S_OK};
    std::atomic<QWORD> m_writerTime{0};
};
