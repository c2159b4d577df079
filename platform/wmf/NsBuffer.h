#pragma once
// The runtime's sample buffer: a heap block of a fixed maximum length, its current length and the
// named per-sample properties (INSSBuffer3); and the pool that hands its block on to the next
// buffer of that size.

#include "wmf/WmsdkInterfaces.h"

#include "com/ComObject.h"

#include <map>
#include <memory>
#include <mutex>
#include <vector>

// Blocks given back by the buffers that had them, for the next buffers of their size: pictures
// come one after another, and fresh memory for each would cost the kernel's time for every page.
class KobuBlockPool {
public:
    // A kept block of that size, else a new one; null without memory.
    std::unique_ptr<BYTE[]> Take(DWORD size);
    void Give(std::unique_ptr<BYTE[]> block, DWORD size);

private:
    static constexpr size_t kKept = 8;   // blocks of a size
    static constexpr size_t kSizes = 4;  // sizes at once
    std::mutex m_mutex;
    std::map<DWORD, std::vector<std::unique_ptr<BYTE[]>>> m_blocks;
};

class KobuNsBuffer final : public KobuComObject<KobuNsBuffer, INSSBuffer3> {
public:
    // Null when the block cannot be had. With a pool, the block comes from it and goes back to it.
    static KobuNsBuffer* Create(DWORD maxLength, std::shared_ptr<KobuBlockPool> pool = {});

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
    friend class KobuComObject<KobuNsBuffer, INSSBuffer3>;
    KobuNsBuffer(std::unique_ptr<BYTE[]> block, DWORD maxLength, std::shared_ptr<KobuBlockPool> pool);
    ~KobuNsBuffer() override;

    std::shared_ptr<KobuBlockPool> m_pool;
    std::unique_ptr<BYTE[]> m_block;
    DWORD m_maxLength;
    DWORD m_length = 0;
    std::vector<BYTE> m_sampleProperties;
    std::map<GUID, std::vector<BYTE>> m_properties;
};
