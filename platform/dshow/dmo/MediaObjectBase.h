#pragma once
// CKobuMediaObject: what the platform's signal-processing media objects share: one input and one
// output stream, their types (an output type only after an input type), a property store, and the
// input buffer held until the object has made its output of it.

#include "dshow/base/MediaObject.h"
#include "dshow/base/MediaType.h"
#include "dshow/base/PropertyStore.h"

#include <atomic>
#include <mutex>
#include <vector>

class CKobuMediaObject : public IMediaObject, public IPropertyStore {
public:
    // IUnknown
    HRESULT QueryInterface(REFIID riid, void** ppv) override;
    ULONG AddRef() override { return ++m_refs; }
    ULONG Release() override;

    // IMediaObject
    HRESULT GetStreamCount(DWORD* pcInputStreams, DWORD* pcOutputStreams) override;
    HRESULT GetInputStreamInfo(DWORD index, DWORD* pdwFlags) override;
    HRESULT GetOutputStreamInfo(DWORD index, DWORD* pdwFlags) override;
    HRESULT GetInputType(DWORD index, DWORD typeIndex, DMO_MEDIA_TYPE* pmt) override;
    HRESULT GetOutputType(DWORD index, DWORD typeIndex, DMO_MEDIA_TYPE* pmt) override;
    HRESULT SetInputType(DWORD index, const DMO_MEDIA_TYPE* pmt, DWORD dwFlags) override;
    HRESULT SetOutputType(DWORD index, const DMO_MEDIA_TYPE* pmt, DWORD dwFlags) override;
    HRESULT GetInputCurrentType(DWORD index, DMO_MEDIA_TYPE* pmt) override;
    HRESULT GetOutputCurrentType(DWORD index, DMO_MEDIA_TYPE* pmt) override;
    HRESULT GetInputSizeInfo(DWORD index, DWORD* pcbSize, DWORD* pcbMaxLookahead, DWORD* pcbAlignment) override;
    HRESULT GetOutputSizeInfo(DWORD index, DWORD* pcbSize, DWORD* pcbAlignment) override;
    HRESULT GetInputMaxLatency(DWORD, REFERENCE_TIME*) override { return E_NOTIMPL; }
    HRESULT SetInputMaxLatency(DWORD, REFERENCE_TIME) override { return E_NOTIMPL; }
    HRESULT Flush() override;
    HRESULT Discontinuity(DWORD index) override;
    HRESULT AllocateStreamingResources() override;
    HRESULT FreeStreamingResources() override;
    HRESULT GetInputStatus(DWORD index, DWORD* dwFlags) override;
    HRESULT ProcessInput(DWORD index, IMediaBuffer* pBuffer, DWORD dwFlags, REFERENCE_TIME rtTimestamp,
                         REFERENCE_TIME rtTimelength) override;
    HRESULT ProcessOutput(DWORD dwFlags, DWORD cOutputBufferCount, DMO_OUTPUT_DATA_BUFFER* pOutputBuffers,
                          DWORD* pdwStatus) override;
    HRESULT Lock(LONG) override { return S_OK; }

    // IPropertyStore: any key may be stored; the object reads the ones it knows.
    HRESULT GetCount(DWORD* cProps) override;
    HRESULT GetAt(DWORD iProp, PROPERTYKEY* pkey) override;
    HRESULT GetValue(REFPROPERTYKEY key, PROPVARIANT* pv) override;
    HRESULT SetValue(REFPROPERTYKEY key, REFPROPVARIANT propvar) override;
    HRESULT Commit() override { return S_OK; }

protected:
    // The input held for the output still to come.
    struct Input {
        IMediaBuffer* buffer = nullptr;
        BYTE* data = nullptr;
        DWORD length = 0;
        DWORD flags = 0;  // DMO_INPUT_DATA_BUFFERF_*
        REFERENCE_TIME time = 0;
        REFERENCE_TIME duration = 0;
    };

    CKobuMediaObject() = default;
    virtual ~CKobuMediaObject();

    // Further interfaces of the object.
    virtual HRESULT QueryOther(REFIID riid, void** ppv);
    // The types it takes and makes: S_OK, or DMO_E_NO_MORE_ITEMS past the last.
    virtual HRESULT InputTypeAt(DWORD index, CMediaType* mt) = 0;
    virtual HRESULT OutputTypeAt(DWORD index, CMediaType* mt) = 0;
    virtual bool AcceptsInput(const CMediaType& mt) = 0;
    virtual bool AcceptsOutput(const CMediaType& mt) = 0;
    // Bytes an output buffer must hold.
    virtual DWORD OutputBufferSize();
    // Streaming: resources for the current types, and their release.
    virtual HRESULT Open() { return S_OK; }
    virtual void Close() {}
    // Takes the input (held until Produce consumes it); an object that keeps what it needs may
    // consume it at once.
    virtual HRESULT Take(Input& in, bool* consumed);
    // Fills the output buffer from what was taken; S_FALSE when there is nothing to give. Sets
    // *consumed when the held input has given all it will, *more when further output follows.
    virtual HRESULT Produce(Input& in, DMO_OUTPUT_DATA_BUFFER& out, bool* consumed, bool* more) = 0;
    // Output still to come without held input (a resampler's tail).
    virtual bool HasPending() { return false; }
    virtual void OnDiscontinuity() {}
    virtual void OnFlush() {}

    // A stored property as a 32-bit or 64-bit integer, when set.
    bool Property(REFPROPERTYKEY key, LONGLONG* value);

    std::recursive_mutex m_lock;
    CMediaType m_input;
    CMediaType m_output;
    bool m_inputSet = false;
    bool m_outputSet = false;
    bool m_open = false;

private:
    void ReleaseHeld();

    std::atomic<ULONG> m_refs{1};
    Input m_held;
    std::vector<std::pair<PROPERTYKEY, PROPVARIANT>> m_properties;
};

// Out-parameters of the DMO type calls: a copy of the type, or only the answer when null.
HRESULT KobuCopyDmoType(DMO_MEDIA_TYPE* pmt, const CMediaType& mt);
