/*
 * Holds the caller's stream for the sink's life and turns writes, seeks and the final commit into
 * calls on it, returning each result unchanged.
 */
#include "writers/AsfMuxStreamSink.h"

#include <new>

HRESULT CAsfMuxStreamSink::Create(IStream* stream, CAsfMuxStreamSink** ppSink)
{
    if (!ppSink)
        return E_POINTER;
    *ppSink = nullptr;
    // The out pointer is already null here, so a refused call leaves no stale sink.
    if (!stream)
        return E_INVALIDARG;
    *ppSink = new (std::nothrow) CAsfMuxStreamSink(stream);
    return *ppSink ? S_OK : E_OUTOFMEMORY;
}

HRESULT CAsfMuxStreamSink::WriteAtPosition(INSSBuffer*, ULONGLONG, DWORD length, const BYTE* data)
{
    return AsfMuxWriteAll(m_stream, data, length);
}

HRESULT CAsfMuxStreamSink::SeekTo(ULONGLONG position)
{
    LARGE_INTEGER to;
    to.QuadPart = LONGLONG(position);
    return m_stream->Seek(to, STREAM_SEEK_SET, nullptr);
}

HRESULT CAsfMuxStreamSink::Finish(ULONGLONG) { return m_stream->Commit(STGC_DEFAULT); }
