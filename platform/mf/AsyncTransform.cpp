/*
 * Wraps a synchronous transform so that its user is driven by events. Type negotiation and stream
 * queries pass straight to the inner transform, while the three Process calls first need the
 * unlock attribute and then run one at a time under m_lock. After forwarding, they queue events
 * through Announce, which looks at the inner output status and m_draining to choose what the user
 * should do next. The cycle begins with a start-of-stream message, which queues the first request
 * for input.
 */
#include "mf/AsyncTransform.h"

#include "com/ComObject.h"
#include "mf/MfApi.h"
#include "mf/MfEvents.h"

#include <mutex>

namespace {

// Holds its own reference to the inner transform from construction to destruction. m_lock covers
// the forwarded Process calls and m_draining, but not the event queue methods.
class CKobuAsyncTransform
    : public KobuComObject<CKobuAsyncTransform, IMFTransform, IMFMediaEventGenerator, IMFShutdown> {
public:
    explicit CKobuAsyncTransform(IMFTransform* inner) : m_pInner(inner)
    {
        m_pInner->AddRef();
        // If the attribute store cannot be created the object still exists, but GetAttributes
        // answers E_OUTOFMEMORY and the Process calls stay locked, as Unlocked needs the store.
        MFCreateAttributes(&m_pAttributes, 2);
        if (m_pAttributes)
            m_pAttributes->SetUINT32(MF_TRANSFORM_ASYNC, TRUE);
    }

    HRESULT QueryInterface(REFIID riid, void** ppv) override
    {
        if (!ppv)
            return E_POINTER;
        if (riid == IID_IUnknown || riid == IID_IMFTransform)
            *ppv = static_cast<IMFTransform*>(this);
        else if (riid == IID_IMFMediaEventGenerator)
            *ppv = static_cast<IMFMediaEventGenerator*>(this);
        else if (riid == IID_IMFShutdown)
            *ppv = static_cast<IMFShutdown*>(this);
        else {
            *ppv = nullptr;
            return E_NOINTERFACE;
        }
        AddRef();
        return S_OK;
    }

    HRESULT GetStreamLimits(DWORD* a, DWORD* b, DWORD* c, DWORD* d) override { return m_pInner->GetStreamLimits(a, b, c, d); }
    HRESULT GetStreamCount(DWORD* a, DWORD* b) override { return m_pInner->GetStreamCount(a, b); }
    HRESULT GetStreamIDs(DWORD a, DWORD* b, DWORD c, DWORD* d) override { return m_pInner->GetStreamIDs(a, b, c, d); }
    HRESULT GetInputStreamInfo(DWORD id, MFT_INPUT_STREAM_INFO* info) override
    {
        return m_pInner->GetInputStreamInfo(id, info);
    }
    HRESULT GetOutputStreamInfo(DWORD id, MFT_OUTPUT_STREAM_INFO* info) override
    {
        return m_pInner->GetOutputStreamInfo(id, info);
    }
    // Hands out the wrapper's own store, not the inner transform's. The user sets
    // MF_TRANSFORM_ASYNC_UNLOCK on it, and Unlocked reads it from there.
    HRESULT GetAttributes(IMFAttributes** attributes) override
    {
        if (!attributes)
            return E_POINTER;
        *attributes = m_pAttributes;
        if (!m_pAttributes)
            return E_OUTOFMEMORY;
        m_pAttributes->AddRef();
        return S_OK;
    }
    HRESULT GetInputStreamAttributes(DWORD id, IMFAttributes** a) override { return m_pInner->GetInputStreamAttributes(id, a); }
    HRESULT GetOutputStreamAttributes(DWORD id, IMFAttributes** a) override
    {
        return m_pInner->GetOutputStreamAttributes(id, a);
    }
    HRESULT DeleteInputStream(DWORD id) override { return m_pInner->DeleteInputStream(id); }
    HRESULT AddInputStreams(DWORD n, DWORD* ids) override { return m_pInner->AddInputStreams(n, ids); }
    HRESULT GetInputAvailableType(DWORD id, DWORD i, IMFMediaType** t) override
    {
        return m_pInner->GetInputAvailableType(id, i, t);
    }
    HRESULT GetOutputAvailableType(DWORD id, DWORD i, IMFMediaType** t) override
    {
        return m_pInner->GetOutputAvailableType(id, i, t);
    }
    HRESULT SetInputType(DWORD id, IMFMediaType* t, DWORD f) override { return m_pInner->SetInputType(id, t, f); }
    HRESULT SetOutputType(DWORD id, IMFMediaType* t, DWORD f) override { return m_pInner->SetOutputType(id, t, f); }
    HRESULT GetInputCurrentType(DWORD id, IMFMediaType** t) override { return m_pInner->GetInputCurrentType(id, t); }
    HRESULT GetOutputCurrentType(DWORD id, IMFMediaType** t) override { return m_pInner->GetOutputCurrentType(id, t); }
    HRESULT GetInputStatus(DWORD id, DWORD* f) override { return m_pInner->GetInputStatus(id, f); }
    HRESULT GetOutputStatus(DWORD* f) override { return m_pInner->GetOutputStatus(f); }
    HRESULT SetOutputBounds(LONGLONG a, LONGLONG b) override { return m_pInner->SetOutputBounds(a, b); }
    HRESULT ProcessEvent(DWORD id, IMFMediaEvent* e) override { return m_pInner->ProcessEvent(id, e); }

    // The inner transform sees the message first, and if it fails no event is queued and
    // m_draining keeps its value.
    HRESULT ProcessMessage(MFT_MESSAGE_TYPE message, ULONG_PTR param) override
    {
        if (!Unlocked())
            return MF_E_TRANSFORM_ASYNC_LOCKED;
        std::lock_guard<std::mutex> guard(m_lock);
        HRESULT hr = m_pInner->ProcessMessage(message, param);
        if (FAILED(hr))
            return hr;
        switch (message) {
        case MFT_MESSAGE_NOTIFY_START_OF_STREAM:
            m_draining = false;
            // Queued directly, not through Announce, so the stream starts with a request for input
            // whatever the output status is.
            m_events.QueueEvent(METransformNeedInput, GUID_NULL, S_OK, nullptr);
            break;
        case MFT_MESSAGE_COMMAND_DRAIN:
            // Set before Announce so that a drain with nothing left completes at once. With two
            // outputs left the events are HaveOutput, HaveOutput after the first ProcessOutput,
            // and DrainComplete after the second.
            m_draining = true;
            Announce();
            break;
        case MFT_MESSAGE_COMMAND_FLUSH:
            // A flush ends a pending drain without METransformDrainComplete and queues no event
            // itself; the next start-of-stream message asks for input again.
            m_draining = false;
            break;
        default:
            break;
        }
        return S_OK;
    }
    HRESULT ProcessInput(DWORD id, IMFSample* sample, DWORD flags) override
    {
        if (!Unlocked())
            return MF_E_TRANSFORM_ASYNC_LOCKED;
        std::lock_guard<std::mutex> guard(m_lock);
        HRESULT hr = m_pInner->ProcessInput(id, sample, flags);
        // Runs even when the inner transform refuses the sample, so the request that led to this
        // call is still followed by an event.
        Announce();
        return hr;
    }
    HRESULT ProcessOutput(DWORD flags, DWORD count, MFT_OUTPUT_DATA_BUFFER* buffers, DWORD* status) override
    {
        if (!Unlocked())
            return MF_E_TRANSFORM_ASYNC_LOCKED;
        std::lock_guard<std::mutex> guard(m_lock);
        HRESULT hr = m_pInner->ProcessOutput(flags, count, buffers, status);
        // An answer to an announced output; a call that gave nothing asked for nothing.
        if (SUCCEEDED(hr))
            Announce();
        return hr;
    }

    // These calls do not take m_lock. A GetEvent that waits while holding it would block the very
    // Process calls that queue the event it waits for.
    HRESULT GetEvent(DWORD flags, IMFMediaEvent** e) override { return m_events.GetEvent(flags, e); }
    HRESULT BeginGetEvent(IMFAsyncCallback* cb, IUnknown* state) override { return m_events.BeginGetEvent(cb, state); }
    HRESULT EndGetEvent(IMFAsyncResult* result, IMFMediaEvent** e) override { return m_events.EndGetEvent(result, e); }
    HRESULT QueueEvent(MediaEventType met, REFGUID ext, HRESULT status, const PROPVARIANT* value) override
    {
        return m_events.QueueEvent(met, ext, status, value);
    }

    // Shuts the event queue down first, then the inner transform if it offers IMFShutdown. An
    // inner transform without that interface is no error here, whereas GetShutdownStatus returns
    // the failed query.
    HRESULT Shutdown() override
    {
        m_events.Shutdown();
        IMFShutdown* inner = nullptr;
        if (SUCCEEDED(m_pInner->QueryInterface(IID_PPV_ARGS(&inner)))) {
            inner->Shutdown();
            inner->Release();
        }
        return S_OK;
    }
    HRESULT GetShutdownStatus(MFSHUTDOWN_STATUS* status) override
    {
        IMFShutdown* inner = nullptr;
        HRESULT hr = m_pInner->QueryInterface(IID_PPV_ARGS(&inner));
        if (FAILED(hr))
            return hr;
        hr = inner->GetShutdownStatus(status);
        inner->Release();
        return hr;
    }

    ~CKobuAsyncTransform() override
    {
        m_events.Shutdown();
        if (m_pAttributes)
            m_pAttributes->Release();
        m_pInner->Release();
    }

private:
    // Reads the attribute anew on each Process call, so the user can unlock at any time after
    // creation. A missing value, a value of another type or zero all mean locked.
    bool Unlocked()
    {
        UINT32 unlocked = 0;
        return m_pAttributes && SUCCEEDED(m_pAttributes->GetUINT32(MF_TRANSFORM_ASYNC_UNLOCK, &unlocked)) && unlocked;
    }

    // One event after each step taken (an input taken, an output given): output when there is
    // some, else the end of a drain, else a request for input.
    void Announce()
    {
        // Stays zero if the status query fails, which then counts as no output ready.
        DWORD status = 0;
        m_pInner->GetOutputStatus(&status);
        if (status & MFT_OUTPUT_STATUS_SAMPLE_READY) {
            m_events.QueueEvent(METransformHaveOutput, GUID_NULL, S_OK, nullptr);
        } else if (m_draining) {
            // Cleared before the event is queued, so one drain is reported complete only once.
            m_draining = false;
            m_events.QueueEvent(METransformDrainComplete, GUID_NULL, S_OK, nullptr);
        } else {
            m_events.QueueEvent(METransformNeedInput, GUID_NULL, S_OK, nullptr);
        }
    }

    std::mutex m_lock;
    // An owned reference, taken in the constructor and released last in the destructor.
    IMFTransform* m_pInner;
    IMFAttributes* m_pAttributes = nullptr;
    KobuEventQueue m_events;
    // True from a drain message until its completion is announced, or until a flush or a new start
    // of stream.
    bool m_draining = false;
};

} // namespace

// The wrapper takes its own reference to pSync, so the caller keeps and still has to release the
// one it holds. The new object comes back with its creation reference, which belongs to the
// caller; on failed allocation *ppAsync is null.
HRESULT KobuCreateAsyncTransform(IMFTransform* pSync, IMFTransform** ppAsync)
{
    if (!pSync || !ppAsync)
        return E_POINTER;
    *ppAsync = new (std::nothrow) CKobuAsyncTransform(pSync);
    return *ppAsync ? S_OK : E_OUTOFMEMORY;
}
