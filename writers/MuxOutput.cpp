/*
 * Turns the multiplexer's writes into seek-and-write pairs on an IStream taken from the connected
 * pin. CompleteConnect fetches and holds that stream, and BreakConnect or the destructor lets it
 * go. WriteEnd appends at m_written and moves it on, while WriteAt writes at a given offset and
 * leaves m_written alone. ResetSize belongs before a run and CloseOutput after its last write,
 * since CloseOutput takes m_written as the file's final length. m_outputLock guards both the
 * stream and the count.
 */
#include "writers/MuxOutput.h"

#include "writers/Mpeg4Mux.h"

namespace Mpeg4MuxNamespace {

MuxOutput::MuxOutput(Mpeg4Mux* filter, CCritSec* lock, HRESULT* phr)
    : CBaseOutputPin("MP4 mux output", filter, lock, phr, "Output"), m_mux(filter)
{
}

MuxOutput::~MuxOutput()
{
    if (m_stream)
        m_stream->Release();
}

HRESULT MuxOutput::CheckMediaType(const CMediaType* pmt)
{
    return *pmt->Type() == MEDIATYPE_Stream ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT MuxOutput::GetMediaType(int iPosition, CMediaType* pMediaType)
{
    CheckPointer(pMediaType, E_POINTER);
    if (iPosition < 0)
        return E_INVALIDARG;
    if (iPosition > 0)
        return VFW_S_NO_MORE_ITEMS;
    pMediaType->InitMediaType();
    pMediaType->SetType(&MEDIATYPE_Stream);
    pMediaType->SetSubtype(&MEDIASUBTYPE_NULL);
    return S_OK;
}

HRESULT MuxOutput::CheckConnect(IPin* pPin)
{
    HRESULT hr = CBaseOutputPin::CheckConnect(pPin);
    if (FAILED(hr))
        return hr;
    // Only a probe: the reference is given back at once, and CompleteConnect asks again for the
    // one the pin keeps.
    IStream* stream = nullptr;
    if (FAILED(pPin->QueryInterface(IID_IStream, reinterpret_cast<void**>(&stream))) || !stream)
        return E_NOINTERFACE;
    stream->Release();
    return S_OK;
}

HRESULT MuxOutput::CompleteConnect(IPin* pReceivePin)
{
    HRESULT hr = CBaseOutputPin::CompleteConnect(pReceivePin);
    if (FAILED(hr))
        return hr;
    CAutoLock lock(&m_outputLock);
    if (m_stream)
        m_stream->Release();
    m_stream = nullptr;
    return pReceivePin->QueryInterface(IID_IStream, reinterpret_cast<void**>(&m_stream));
}

HRESULT MuxOutput::BreakConnect()
{
    {
        // The stream goes under the lock, so a write in progress finishes first and a later
        // WriteAt finds null and returns E_NOINTERFACE.
        CAutoLock lock(&m_outputLock);
        if (m_stream)
            m_stream->Release();
        m_stream = nullptr;
    }
    return CBaseOutputPin::BreakConnect();
}

HRESULT MuxOutput::DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pRequest)
{
    pRequest->cBuffers = 20;
    pRequest->cbBuffer = 4096;
    pRequest->cbAlign = 1;
    ALLOCATOR_PROPERTIES actual{};
    return pAlloc->SetProperties(pRequest, &actual);
}

LONGLONG MuxOutput::CurrentSize()
{
    CAutoLock lock(&m_outputLock);
    return m_written;
}

void MuxOutput::ResetSize()
{
    CAutoLock lock(&m_outputLock);
    m_written = 0;
}

HRESULT MuxOutput::WriteAt(LONGLONG offset, const BYTE* data, LONG length)
{
    CAutoLock lock(&m_outputLock);
    if (!m_stream)
        return E_NOINTERFACE;
    LARGE_INTEGER position;
    position.QuadPart = offset;
    HRESULT hr = m_stream->Seek(position, STREAM_SEEK_SET, nullptr);
    if (FAILED(hr))
        return hr;
    ULONG written = 0;
    hr = m_stream->Write(data, ULONG(length), &written);
    if (FAILED(hr)) {
        m_mux->NotifyEvent(EC_ERRORABORT, hr, 0);
        return hr;
    }
    // A short write that the stream reports as a success still fails here, but without the abort
    // event.
    return written < ULONG(length) ? E_FAIL : S_OK;
}

HRESULT MuxOutput::WriteEnd(const BYTE* data, LONG length)
{
    // Held across the write and the count, so two appends cannot take the same offset. WriteAt
    // enters the same lock again, which a critical section allows its owning thread.
    CAutoLock lock(&m_outputLock);
    HRESULT hr = WriteAt(m_written, data, length);
    m_written += length;
    return hr;
}

void MuxOutput::NoteSample(int track, IMediaSample* sample, LONG bytes) { m_mux->NoteSample(track, sample, bytes); }

HRESULT MuxOutput::CloseOutput()
{
    CAutoLock lock(&m_outputLock);
    if (!m_stream)
        return S_OK;
    LARGE_INTEGER zero;
    zero.QuadPart = 0;
    ULARGE_INTEGER end{};
    if (FAILED(m_stream->Seek(zero, STREAM_SEEK_END, &end)) || LONGLONG(end.QuadPart) <= m_written)
        return S_OK;
    ULARGE_INTEGER size;
    size.QuadPart = ULONGLONG(m_written);
    if (SUCCEEDED(m_stream->SetSize(size)))
        return S_OK;
    // The stream cannot be cut: the stale bytes become a 'free' box where they fit one.
    const ULONGLONG stale = end.QuadPart - ULONGLONG(m_written);
    // A box header takes 8 bytes, so a shorter remainder cannot become a box. With an old length
    // of 1000 and m_written at 900, stale is 100 and the header written at 900 declares 100 bytes,
    // reaching exactly to the old end.
    if (stale < 8)
        return S_OK;
    if (stale <= 0xFFFFFFFFu) {
        BYTE header[8];
        PutBE32(header, uint32_t(stale));
        PutBE32(header + 4, FourCC("free"));
        return WriteAt(m_written, header, 8);
    }
    // A 32-bit size of 1 says that the real size follows the type as 64 bits, which makes this
    // header 16 bytes long.
    BYTE header[16];
    PutBE32(header, 1);
    PutBE32(header + 4, FourCC("free"));
    PutBE64(header + 8, stale);
    return WriteAt(m_written, header, 16);
}

} // namespace Mpeg4MuxNamespace
