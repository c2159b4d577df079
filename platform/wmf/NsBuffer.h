#pragma once
// The runtime's sample buffer: a heap block of a fixed maximum length, its current length and the
// named per-sample properties (INSSBuffer3).

#include "wmf/WmsdkInterfaces.h"

#include "com/ComObject.h"

#include <map>
#include <memory>
#include <vector>

class KobuNsBuffer final : public KobuComObject<KobuNsBuffer, INSSBuffer3> {
public:
    // Null when the block cannot be had.
    static KobuNsBuffer* Create(DWORD maxLength);

    HRESULT QueryInterface(REFIID riid, void** ppv) override;

    HRESULT GetLength(DWORD* pdwLength) override;
    HRESULT SetLength(DWORD dwLength) override;
    HRESULT GetMaxLength(DWORD* pdwLength) override;
    HRESULT GetBuffer(BYTE** ppdwBuffer) override;
    HRESULT GetBufferAndLength(BYTE** ppdwBuffer, DWORD* pdwLength) override;
    HRESULT GetSampleProperties(DWORD cbProperties, BYTE* pbProperties) override;
    HRESULT SetSampleProperties(DWORD cbProperties, BYTE* pbProperties) override;
    HRESULT SetProperty(GUID guidBufferProperty, void* pvBufferProperty, DWORD dwBufferPropertySize) override;
    HRESULT GetProperty(GUID guidBufferProperty, void* pvBufferProperty, DWORD* pdwBufferPropertySize) override;

private:
    KobuNsBuffer(std::unique_ptr<BYTE[]> block, DWORD maxLength);

    std::unique_ptr<BYTE[]> m_block;
    DWORD m_maxLength;
    DWORD m_length = 0;
    std::vector<BYTE> m_sampleProperties;
    std::map<GUID, std::vector<BYTE>> m_properties;
};
