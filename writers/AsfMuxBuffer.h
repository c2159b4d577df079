#pragma once
// The data-unit buffer the filter's sinks give the writer: a heap block of a fixed maximum length.

#include "wmf/WmsdkInterfaces.h"

#include <atomic>
#include <memory>

class CAsfMuxBuffer final : public INSSBuffer {
public:
    // E_INVALIDARG for size 0, E_OUTOFMEMORY.
    static HRESULT Create(DWORD maxLength, INSSBuffer** ppBuffer);

    HRESULT QueryInterface(REFIID riid, void** ppv) override;
    ULONG AddRef() override { return ++m_refs; }
    ULONG Release() override;

    HRESULT GetLength(DWORD* pdwLength) override;
    HRESULT SetLength(DWORD dwLength) override;
    HRESULT GetMaxLength(DWORD* pdwLength) override;
    HRESULT GetBuffer(BYTE** ppdwBuffer) override;
    HRESULT GetBufferAndLength(BYTE** ppdwBuffer, DWORD* pdwLength) override;

private:
    CAsfMuxBuffer(std::unique_ptr<BYTE[]> block, DWORD maxLength) : m_block(std::move(block)), m_maxLength(maxLength) {}
    ~CAsfMuxBuffer() = default;

    std::atomic<ULONG> m_refs{1};
    std::unique_ptr<BYTE[]> m_block;
    const DWORD m_maxLength;
    DWORD m_length = 0;
};
