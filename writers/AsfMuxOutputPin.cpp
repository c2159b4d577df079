/*
 * Passes the ASF bytes the writer produces to the IStream of the connected input pin. Data enters
 * through the embedded sink, which calls Write; the stream is taken in CompleteConnect and given
 * up in BreakConnect. A failed write is remembered and refuses later ones until Active clears it,
 * with m_streamLock guarding both the stream and that state. When the pin has a file name, Render
 * can find or create a file writer for it, and Backout undoes that.
 */
#include "writers/AsfMuxOutputPin.h"

#include "com/Com.h"
#include "com/ComPtr.h"

#include <algorithm>

CAsfMuxOutputPin::CAsfMuxOutputPin(CBaseFilter* pFilter, CCritSec* pLock, const char* fileName, HRESULT* phr)
    : CBaseOutputPin("WMV writer output pin", pFilter, pLock, phr, "out"), m_fileName(fileName ? fileName : "")
{
}

CAsfMuxOutputPin::~CAsfMuxOutputPin()
{
    if (m_stream)
        m_stream->Release();
}

HRESULT CAsfMuxOutputPin::NonDelegatingQueryInterface(REFIID riid, void** ppv)
{
    CheckPointer(ppv, E_POINTER);
    if (riid == IID_IWMWriterSink)
        return GetInterface(static_cast<IWMWriterSink*>(&m_sink), ppv);
    // Without a file name the pin does not offer IStreamBuilder, so the graph builder renders it
    // by its usual search. A null name given to the constructor counts as empty.
    if (riid == IID_IStreamBuilder && !m_fileName.empty())
        return GetInterface(static_cast<IStreamBuilder*>(this), ppv);
    return CBaseOutputPin::NonDelegatingQueryInterface(riid, ppv);
}

// Another major type or subtype is declined with S_FALSE, while an ASF stream type that carries a
// format block or a foreign format type is an error. Both FORMAT_None and GUID_NULL pass as "no
// format".
HRESULT CAsfMuxOutputPin::CheckMediaType(const CMediaType* pmt)
{
    if (*pmt->Type() != MEDIATYPE_Stream || *pmt->Subtype() != MEDIASUBTYPE_Asf)
        return S_FALSE;
    if ((*pmt->FormatType() != FORMAT_None && *pmt->FormatType() != GUID_NULL) || pmt->FormatLength() || pmt->Format())
        return VFW_E_INVALID_MEDIA_TYPE;
    return S_OK;
}

HRESULT CAsfMuxOutputPin::GetMediaType(int iPosition, CMediaType* pMediaType)
{
    CheckPointer(pMediaType, E_POINTER);
    if (iPosition < 0)
        return E_INVALIDARG;
    if (iPosition > 0)
        return VFW_S_NO_MORE_ITEMS;
    pMediaType->InitMediaType();
    pMediaType->SetType(&MEDIATYPE_Stream);
    pMediaType->SetSubtype(&MEDIASUBTYPE_Asf);
    pMediaType->SetFormatType(&FORMAT_None);
    return S_OK;
}

HRESULT CAsfMuxOutputPin::CheckConnect(IPin* pPin)
{
    HRESULT hr = CBaseOutputPin::CheckConnect(pPin);
    if (FAILED(hr))
        return hr;
    // A peer without IStream is refused here. This reference is only a probe and ends with the
    // method; CompleteConnect asks again for the one it keeps.
    CComPtr<IStream> stream;
    return pPin->QueryInterface(IID_PPV_ARGS(&stream));
}

HRESULT CAsfMuxOutputPin::CompleteConnect(IPin* pReceivePin)
{
    CComPtr<IStream> stream;
    HRESULT hr = pReceivePin->QueryInterface(IID_PPV_ARGS(&stream));
    if (FAILED(hr))
        return hr;
    hr = CBaseOutputPin::CompleteConnect(pReceivePin);
    if (FAILED(hr))
        return hr;
    // The new stream replaces the old one only after the base class has completed the connection,
    // so a failure above leaves m_stream as it was. Detach moves the reference into m_stream,
    // which is a raw pointer and must be released by hand.
    CAutoLock lock(&m_streamLock);
    if (m_stream)
        m_stream->Release();
    m_stream = stream.Detach();
    return S_OK;
}

HRESULT CAsfMuxOutputPin::BreakConnect()
{
    {
        // The inner scope frees the stream lock before the base class runs. From here on Write
        // finds no stream and returns VFW_E_NOT_CONNECTED.
        CAutoLock lock(&m_streamLock);
        if (m_stream)
            m_stream->Release();
        m_stream = nullptr;
    }
    return CBaseOutputPin::BreakConnect();
}

HRESULT CAsfMuxOutputPin::DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pRequest)
{
    // Raises the peer's wishes to at least one buffer of 65536 bytes: a request for 0 buffers of
    // 4096 becomes 1 of 65536, while 3 of 100000 stays. The checks below test the allocator's
    // answer against these minimums, not against the larger request.
    pRequest->cBuffers = std::max<LONG>(pRequest->cBuffers, 1);
    pRequest->cbBuffer = std::max<LONG>(pRequest->cbBuffer, 65536);
    pRequest->cbAlign = 1;
    pRequest->cbPrefix = std::max<LONG>(pRequest->cbPrefix, 0);
    ALLOCATOR_PROPERTIES actual{};
    HRESULT hr = pAlloc->SetProperties(pRequest, &actual);
    if (FAILED(hr))
        return hr;
    if (actual.cBuffers < 1)
        return VFW_E_BUFFER_NOTSET;
    if (actual.cbBuffer < 65536)
        return VFW_E_BUFFER_OVERFLOW;
    if (actual.cbAlign != 1 || actual.cbPrefix < 0)
        return VFW_E_BADALIGN;
    return S_OK;
}

HRESULT CAsfMuxOutputPin::Active()
{
    HRESULT hr = CBaseOutputPin::Active();
    if (FAILED(hr))
        return hr;
    // A new run starts without the failure of the last one. If the base class fails, the old error
    // stays readable.
    CAutoLock lock(&m_streamLock);
    m_writeError = S_OK;
    m_failed = false;
    return hr;
}

bool CAsfMuxOutputPin::Failed()
{
    CAutoLock lock(&m_streamLock);
    return m_failed;
}

HRESULT CAsfMuxOutputPin::WriteError()
{
    CAutoLock lock(&m_streamLock);
    return m_writeError;
}

HRESULT CAsfMuxOutputPin::Write(const BYTE* data, DWORD length)
{
    CAutoLock lock(&m_streamLock);
    // After the first failure the stream is not touched again, and each later call returns that
    // same error. A missing stream counts as such a failure too.
    if (m_failed && FAILED(m_writeError))
        return m_writeError;
    HRESULT hr = m_stream ? AsfMuxWriteAll(m_stream, data, length) : VFW_E_NOT_CONNECTED;
    if (FAILED(hr)) {
        m_writeError = hr;
        m_failed = true;
    }
    return hr;
}

HRESULT CAsfMuxOutputPin::PinSink::WriteAtPosition(INSSBuffer*, ULONGLONG, DWORD length, const BYTE* data)
{
    return m_pin->Write(data, length);
}

// Makes sure a file sink has a name. One that already has a name keeps it and its mode; otherwise
// it gets this pin's name and, where IFileSinkFilter2 exists, overwrite mode.
HRESULT CAsfMuxOutputPin::GiveFileName(IBaseFilter* filter)
{
    CComQIPtr<IFileSinkFilter> sink(filter);
    if (!sink)
        return E_NOINTERFACE;
    LPSTR current = nullptr;
    HRESULT hr = sink->GetCurFile(&current, nullptr);
    const bool named = SUCCEEDED(hr) && current && *current;
    CoTaskMemFree(current);
    if (named)
        return S_OK;
    // E_FAIL is taken as "no name yet", so naming goes on; other errors end the attempt.
    if (FAILED(hr) && hr != E_FAIL)
        return hr;
    hr = sink->SetFileName(m_fileName.c_str(), nullptr);
    if (FAILED(hr))
        return hr;
    if (CComQIPtr<IFileSinkFilter2> sink2 = filter)
        return sink2->SetMode(AM_FILE_OVERWRITE);
    return S_OK;
}

// Tries the free input pins of filters already in the graph first, and adds a new file writer only
// if none of them connects.
HRESULT CAsfMuxOutputPin::Render(IPin* ppinOut, IGraphBuilder* pGraph)
{
    if (!ppinOut || !pGraph)
        return E_INVALIDARG;
    CComPtr<IEnumFilters> filters;
    if (SUCCEEDED(pGraph->EnumFilters(&filters))) {
        CComPtr<IBaseFilter> filter;
        while (!IsConnected() && filters->Next(1, &filter, nullptr) == S_OK) {
            CComPtr<IEnumPins> pins;
            if (SUCCEEDED(filter->EnumPins(&pins))) {
                CComPtr<IPin> pin;
                while (!IsConnected() && pins->Next(1, &pin, nullptr) == S_OK) {
                    PIN_DIRECTION dir;
                    CComPtr<IPin> peer;
                    // GiveFileName stands last because it changes the filter: only one with an
                    // unconnected input pin gets a name, and filters that are no file sinks drop
                    // out. The result of ConnectDirect is not needed, as the loops test
                    // IsConnected.
                    if (SUCCEEDED(pin->QueryDirection(&dir)) && dir == PINDIR_INPUT &&
                        pin->ConnectedTo(&peer) == VFW_E_NOT_CONNECTED && SUCCEEDED(GiveFileName(filter)))
                        pGraph->ConnectDirect(ppinOut, pin, nullptr);
                    // The smart pointer must be empty before Next fills it again, or the earlier
                    // reference would leak; the same holds for the filter below.
                    pin.Release();
                }
            }
            filter.Release();
        }
    }
    if (IsConnected())
        return S_OK;
    CComPtr<IBaseFilter> writer;
    HRESULT hr = CoCreateInstance(CLSID_FileWriter, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&writer));
    if (FAILED(hr))
        return hr;
    // The writer has to be in the graph before its pin can be connected. If a later step fails, it
    // is taken out again.
    hr = pGraph->AddFilter(writer, "FileWriter");
    if (FAILED(hr))
        return hr;
    CComPtr<IPin> in;
    hr = writer->FindPin("in", &in);
    if (SUCCEEDED(hr))
        hr = GiveFileName(writer);
    if (SUCCEEDED(hr))
        hr = pGraph->ConnectDirect(ppinOut, in, nullptr);
    if (FAILED(hr)) {
        pGraph->RemoveFilter(writer);
        return hr;
    }
    // Set only for a writer created here, so that Backout leaves a filter that was already in the
    // graph in place.
    m_createdFileWriter = true;
    return S_OK;
}

HRESULT CAsfMuxOutputPin::Backout(IPin* ppinOut, IGraphBuilder* pGraph)
{
    if (!ppinOut || !pGraph)
        return E_INVALIDARG;
    CComPtr<IPin> peer;
    if (ppinOut->ConnectedTo(&peer) != S_OK || !peer)
        return S_OK;
    PIN_INFO info{};
    peer->QueryPinInfo(&info);
    CComPtr<IBaseFilter> filter;
    // QueryPinInfo returns the filter with a reference added; Attach takes that one over without
    // adding another.
    filter.Attach(info.pFilter);
    if (!filter)
        return E_UNEXPECTED;
    // Disconnect breaks only the side of the pin it is given, so both ends need a call.
    pGraph->Disconnect(peer);
    pGraph->Disconnect(ppinOut);
    if (m_createdFileWriter) {
        m_createdFileWriter = false;
        pGraph->RemoveFilter(filter);
    }
    return S_OK;
}
