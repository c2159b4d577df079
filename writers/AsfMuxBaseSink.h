#pragma once
// A writer sink over three operations of its own: write at a position, seek, finish. The header
// goes to position 0; one that comes after data is written there through a seek and the position
// sought back, so a sink that cannot seek refuses it. It keeps its own count of references, so a
// sink that lives inside another object (the output pin) holds nothing of its owner.

#include "dshow/base/ObjectInterfaces.h"
#include "wmf/WmsdkInterfaces.h"

#include <atomic>

class CAsfMuxBaseSink : public IWMWriterSink {
public:
    HRESULT QueryInterface(REFIID riid, void** ppv) override;
    ULONG AddRef() override { return ++m_refs; }
    ULONG Release() override;

    HRESULT OnHeader(INSSBuffer* pHeader) override;
    HRESULT IsRealTime(BOOL* pfRealTime) override;
    HRESULT AllocateDataUnit(DWORD cbDataUnit, INSSBuffer** ppDataUnit) override;
    HRESULT OnDataUnit(INSSBuffer* pDataUnit) override;
    HRESULT OnEndWriting() override;

    ULONGLONG WritePosition() const { return m_position; }

protected:
    CAsfMuxBaseSink() = default;
    virtual ~CAsfMuxBaseSink() = default;

    virtual HRESULT WriteAtPosition(INSSBuffer* buffer, ULONGLONG position, DWORD length, const BYTE* data) = 0;
    virtual HRESULT SeekTo(ULONGLONG position);
    virtual HRESULT Finish(ULONGLONG totalLength);
    // At the last release: deletes a sink of its own, nothing for one inside another object.
    virtual void OnFinalRelease() { delete this; }

private:
    std::atomic<ULONG> m_refs{1};
    ULONGLONG m_position = 0;
};

// Writes all of the bytes to the stream: fewer written than asked, without an error, is a full
// medium too.
HRESULT AsfMuxWriteAll(IStream* stream, const BYTE* data, DWORD length);
