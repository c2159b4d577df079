#pragma once
// CMFTAudioTransformWrapper: a Media Foundation audio transform (a decoder or an encoder) behind one
// of the "MFT Trans" filters, fed from an input queue by a worker thread of its own that puts the
// transform's output into an output queue; for an asynchronous transform the thread follows the
// transform's events. The decoder and the encoder differ in the transform they look for and in the
// output type they make of an input type.

#include "com/ComObject.h"
#include "core/base/SemaphoreQueue.h"
#include "core/codecs/AudioDecoderThread.h"
#include "dshow/base/Errors.h"
#include "mf/MfApi.h"

#include <atomic>
#include <functional>

// Which transform a wrapper takes: the last of the category that takes the type (as input or as
// output) and has the class id.
struct MFTAudioTransformSearch {
    GUID category;
    MFT_REGISTER_TYPE_INFO type;
    bool typeIsInput;
    CLSID clsid;
    HRESULT notFound;  // the answer when there is none
};

class CMFTAudioTransformWrapper : public KobuComObject<CMFTAudioTransformWrapper, IMFAsyncCallback>,
                                  public audio_decoder_thread {
public:
    // IUnknown, IMFAsyncCallback (the reference count starts at 1)
    HRESULT QueryInterface(REFIID riid, void** ppv) override { return HandOut(riid, ppv, {IID_IMFAsyncCallback}); }
    HRESULT GetParameters(DWORD*, DWORD*) override { return E_NOTIMPL; }
    HRESULT Invoke(IMFAsyncResult* pResult) override;

    DWORD ThreadMain() override;

    // Connection: the transform takes the input type and the output type made from it.
    HRESULT SetTypes(IMFMediaType* pInput);
    // Streaming: the types again (a new run without a new connection), stream information, the
    // start messages; and the types cleared when streaming stops.
    HRESULT BeginStreaming();
    void EndStreaming();

    void Restart();
    void StopDecoding();
    // The filter goes: the transform is shut down, which also drops an event request it holds (and
    // with it the transform's reference to the wrapper).
    void ShutDown();
    void Abort();
    bool IsAborted() const { return m_aborted; }
    // The end mark into the input queue, the drain awaited (at most drainWait ms; a worker that
    // ended counts as drained), then the end mark into the output queue.
    void EndOfStream(DWORD drainWait);
    // The streaming thread's sample; false when the queue refused it (it stays the caller's).
    bool PushInput(IMFSample* pSample) { return m_input.Push(pSample); }

    SemaphoreQueue& OutputQueue() { return m_output; }
    HRESULT GetCurrentOutputType(IMFMediaType** ppType);
    HRESULT GetOutputStreamInfo(MFT_OUTPUT_STREAM_INFO* pInfo);
    bool ProvidesSamples() const { return m_providesSamples; }
    DWORD OutputBufferSize() const { return m_outputBufferSize; }
    bool IsAsynchronous() const { return m_async; }

    // Given a handler, a failure of the transform ends the worker, closes the input queue and is
    // handed over; without one the worker asks for more input and goes on.
    void SetFailureHandler(std::function<void(HRESULT)> handler) { m_onFailure = std::move(handler); }

protected:
    friend class KobuComObject<CMFTAudioTransformWrapper, IMFAsyncCallback>;
    CMFTAudioTransformWrapper();
    ~CMFTAudioTransformWrapper() override;

    // Finds and activates the transform, then makes the events; the result says whether it was
    // found.
    HRESULT Find(const MFTAudioTransformSearch& search);
    // Checks the input type and makes the output type of it.
    virtual HRESULT MakeOutputType(IMFMediaType* input, IMFMediaType** output) = 0;
    // The process-wide order of setting types: output first while this is true.
    virtual std::atomic<bool>& OutputTypeFirst() = 0;

    IMFTransform* m_pTransform = nullptr;

private:
    void ReadOutputStreamInfo();
    void ReleaseQueued(SemaphoreQueue& queue);
    void RequestEvent();
    enum class Step { Again, NeedInput, End };
    // One ProcessOutput step and what the worker does next.
    Step OutputStep(IMFSample** made);
    // ProcessInput of a sample; false when it failed and the worker must end.
    bool FeedInput(IMFSample* sample);
    bool Failed(HRESULT hr);
    void Renegotiate();
    DWORD SynchronousMain();
    DWORD AsynchronousMain();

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
    IMFMediaType* m_pInputType = nullptr;   // the last accepted pair, set again for a new run
    IMFMediaType* m_pOutputType = nullptr;
    IMFMediaType* m_pCurrentOutput = nullptr;
    std::function<void(HRESULT)> m_onFailure;
};
