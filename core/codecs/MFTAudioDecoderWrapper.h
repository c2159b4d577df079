#pragma once
// CMFTAudioDecoderWrapper: the Media Foundation AC-3 decoder transform behind the "MFT Trans"
// filter, fed from an input queue by a decoder thread of its own that puts the PCM samples into
// an output queue; for an asynchronous transform the thread follows the transform's events.

#include "com/ComObject.h"
#include "core/base/SemaphoreQueue.h"
#include "core/codecs/AudioDecoderThread.h"
#include "dshow/base/Errors.h"
#include "mf/MfApi.h"

#include <atomic>

class CMFTAudioDecoderWrapper : public KobuComObject<CMFTAudioDecoderWrapper, IMFAsyncCallback>,
                                public audio_decoder_thread {
public:
    // Finds and activates the decoder; the result says whether it was found.
    explicit CMFTAudioDecoderWrapper(HRESULT* phr);

    // IUnknown, IMFAsyncCallback (the reference count starts at 1)
    HRESULT QueryInterface(REFIID riid, void** ppv) override { return HandOut(riid, ppv, {IID_IMFAsyncCallback}); }
    HRESULT GetParameters(DWORD*, DWORD*) override { return E_NOTIMPL; }
    HRESULT Invoke(IMFAsyncResult* pResult) override;

    DWORD ThreadMain() override;

    // Connection: the decoder takes the input type and the PCM type made from it.
    HRESULT SetTypes(IMFMediaType* pInput);
    // Streaming: the types again (a new run without a new connection), stream information, the
    // start messages; and the types cleared when streaming stops.
    HRESULT BeginStreaming();
    void EndStreaming();

    void Restart();
    void StopDecoding();
    // The filter goes: the decoder is shut down, which also drops an event request it holds (and
    // with it the decoder's reference to the wrapper).
    void ShutDown();
    void Abort();
    void EndOfStream();
    // The streaming thread's sample; false when the queue refused it (it stays the caller's).
    bool PushInput(IMFSample* pSample) { return m_input.Push(pSample); }

    SemaphoreQueue& OutputQueue() { return m_output; }
    HRESULT GetCurrentOutputType(IMFMediaType** ppType);
    HRESULT GetOutputStreamInfo(MFT_OUTPUT_STREAM_INFO* pInfo);
    bool ProvidesSamples() const { return m_providesSamples; }
    DWORD OutputBufferSize() const { return m_outputBufferSize; }
    void SetForceStereo() { m_forceStereo = true; }
    bool IsAsynchronous() const { return m_async; }

    // Whether output types are set before input types, for the whole process.
    static std::atomic<bool> s_outputTypeFirst;

private:
    friend class KobuComObject<CMFTAudioDecoderWrapper, IMFAsyncCallback>;
    ~CMFTAudioDecoderWrapper() override;

    void ReadOutputStreamInfo();
    void ReleaseQueued(SemaphoreQueue& queue);
    void RequestEvent();
    enum class Step { Again, NeedInput, End };
    // One ProcessOutput step and what the decoder thread does next.
    Step OutputStep(IMFSample** made);
    void Renegotiate();
    DWORD SynchronousMain();
    DWORD AsynchronousMain();

    IMFTransform* m_pTransform = nullptr;
    ICodecAPI* m_pCodecApi = nullptr;
    IMFMediaEventGenerator* m_pEvents = nullptr;
    bool m_async = false;
    SemaphoreQueue m_input;
    SemaphoreQueue m_output;
    DWORD m_inputId = 0;
    DWORD m_outputId = 0;
    std::atomic<uint64_t> m_inputCount{0};
    std::atomic<uint64_t> m_outputCount{0};
    HANDLE m_hDrained = nullptr;      // manual reset
    HANDLE m_hDecoderEvent = nullptr; // auto reset
    std::atomic<bool> m_stop{false};
    std::atomic<DWORD> m_lastEvent{0};
    std::atomic<bool> m_draining{false};
    bool m_providesSamples = false;
    DWORD m_outputBufferSize = 0;
    std::atomic<bool> m_aborted{false};
    bool m_forceStereo = false;
    IMFMediaType* m_pInputType = nullptr;   // the last accepted pair, set again for a new run
    IMFMediaType* m_pOutputType = nullptr;
    IMFMediaType* m_pCurrentOutput = nullptr;
};
