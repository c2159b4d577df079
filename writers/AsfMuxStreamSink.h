#pragma once
// A writer sink over a caller's IStream: bytes go to the stream's current place, a late header
// through a seek, and the end commits the stream.

#include "writers/AsfMuxBaseSink.h"

#include "com/ComPtr.h"
#include "dshow/base/ObjectInterfaces.h"

class CAsfMuxStreamSink final : public CAsfMuxBaseSink {
public:
    // E_INVALIDARG for a null stream, E_OUTOFMEMORY.
    static HRESULT Create(IStream* stream, CAsfMuxStreamSink** ppSink);

protected:
    HRESULT WriteAtPosition(INSSBuffer* buffer, ULONGLONG position, DWORD length, const BYTE* data) override;
    HRESULT SeekTo(ULONGLONG position) override;
    HRESULT Finish(ULONGLONG totalLength) override;

private:
    explicit CAsfMuxStreamSink(IStream* stream) : m_stream(stream) {}

    CComPtr<IStream> m_stream;
};
