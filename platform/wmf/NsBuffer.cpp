/*
 * Provides sample buffers over heap blocks and recycles those blocks through an optional shared
 * pool. Create takes a block from the pool or the heap, the buffer owns it for life, and the
 * destructor gives it back under its allocated size. The pool has its own lock, so buffers may be
 * released on different threads; a buffer's own fields have none.
 */
#include "wmf/NsBuffer.h"

#include <cstring>
#include <new>

std::unique_ptr<BYTE[]> KobuBlockPool::Take(DWORD size)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        auto it = m_blocks.find(size);
        // The block given back last goes out first, still holding the bytes of its former use.
        if (it != m_blocks.end() && !it->second.empty()) {
            std::unique_ptr<BYTE[]> block = std::move(it->second.back());
            it->second.pop_back();
            return block;
        }
    }
    return std::unique_ptr<BYTE[]>(new (std::nothrow) BYTE[size ? size : 1]);
}

void KobuBlockPool::Give(std::unique_ptr<BYTE[]> block, DWORD size)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // A new size beyond the fourth empties the whole pool, so sizes no longer in use do not pile
    // up. With 100, 200, 300 and 400 kept, giving back a block of 500 leaves only that one.
    if (m_blocks.size() >= kSizes && !m_blocks.count(size))
        m_blocks.clear();
    auto& kept = m_blocks[size];
    // With eight blocks of the size already kept, this one is freed when the parameter goes out of
    // scope.
    if (kept.size() < kKept)
        kept.push_back(std::move(block));
}

KobuNsBuffer* KobuNsBuffer::Create(DWORD maxLength, std::shared_ptr<KobuBlockPool> pool)
{
    std::unique_ptr<BYTE[]> block =
        pool ? pool->Take(maxLength) : std::unique_ptr<BYTE[]>(new (std::nothrow) BYTE[maxLength ? maxLength : 1]);
    if (!block)
        return nullptr;
    auto* buffer = new (std::nothrow) KobuNsBuffer(std::move(block), maxLength, std::move(pool));
    return buffer;
}

KobuNsBuffer::KobuNsBuffer(std::unique_ptr<BYTE[]> block, DWORD maxLength, std::shared_ptr<KobuBlockPool> pool)
    : m_pool(std::move(pool)), m_block(std::move(block)), m_maxLength(maxLength)
{
}

KobuNsBuffer::~KobuNsBuffer()
{
    // Filed under the maximum, not the current length: a block of 1000 holding 300 bytes must
    // serve the next request for 1000.
    if (m_pool)
        m_pool->Give(std::move(m_block), m_maxLength);
}

HRESULT KobuNsBuffer::QueryInterface(REFIID riid, void** ppv)
{
    return HandOut(riid, ppv, {IID_INSSBuffer, IID_INSSBuffer2, IID_INSSBuffer3});
}

HRESULT KobuNsBuffer::GetLength(DWORD* pdwLength)
{
    if (!pdwLength)
        return E_POINTER;
    *pdwLength = m_length;
    return S_OK;
}

HRESULT KobuNsBuffer::SetLength(DWORD dwLength)
{
    // The block never grows; a new buffer starts with length 0, so whoever fills it must set the
    // length.
    if (dwLength > m_maxLength)
        return E_INVALIDARG;
    m_length = dwLength;
    return S_OK;
}

HRESULT KobuNsBuffer::GetMaxLength(DWORD* pdwLength)
{
    if (!pdwLength)
        return E_POINTER;
    *pdwLength = m_maxLength;
    return S_OK;
}

HRESULT KobuNsBuffer::GetBuffer(BYTE** ppdwBuffer)
{
    if (!ppdwBuffer)
        return E_POINTER;
    *ppdwBuffer = m_block.get();
    return S_OK;
}

HRESULT KobuNsBuffer::GetBufferAndLength(BYTE** ppdwBuffer, DWORD* pdwLength)
{
    if (!ppdwBuffer || !pdwLength)
        return E_POINTER;
    *ppdwBuffer = m_block.get();
    *pdwLength = m_length;
    return S_OK;
}

HRESULT KobuNsBuffer::GetSampleProperties(DWORD cbProperties, BYTE* pbProperties)
{
    if (!pbProperties)
        return E_POINTER;
    if (cbProperties < m_sampleProperties.size())
        return ASF_E_BUFFERTOOSMALL;
    std::memcpy(pbProperties, m_sampleProperties.data(), m_sampleProperties.size());
    return S_OK;
}

HRESULT KobuNsBuffer::SetSampleProperties(DWORD cbProperties, BYTE* pbProperties)
{
    if (!pbProperties && cbProperties)
        return E_POINTER;
    m_sampleProperties.assign(pbProperties, pbProperties + cbProperties);
    return S_OK;
}

HRESULT KobuNsBuffer::SetProperty(GUID guidBufferProperty, void* pvBufferProperty, DWORD dwBufferPropertySize)
{
    if (!pvBufferProperty && dwBufferPropertySize)
        return E_POINTER;
    const BYTE* p = static_cast<const BYTE*>(pvBufferProperty);
    // Replaces an earlier value. A size of zero stores an empty value, which GetProperty still
    // finds, unlike a name never set.
    m_properties[guidBufferProperty].assign(p, p + dwBufferPropertySize);
    return S_OK;
}

HRESULT KobuNsBuffer::GetProperty(GUID guidBufferProperty, void* pvBufferProperty, DWORD* pdwBufferPropertySize)
{
    if (!pdwBufferPropertySize)
        return E_POINTER;
    const auto it = m_properties.find(guidBufferProperty);
    if (it == m_properties.end())
        return NS_E_INVALID_REQUEST;
    const DWORD size = DWORD(it->second.size());
    if (!pvBufferProperty) {
        *pdwBufferPropertySize = size;
        return S_OK;
    }
    // The needed size is reported on failure too: for an 8-byte value and room for 4, the caller
    // gets 8 back and can retry.
    if (*pdwBufferPropertySize < size) {
        *pdwBufferPropertySize = size;
        return ASF_E_BUFFERTOOSMALL;
    }
    std::memcpy(pvBufferProperty, it->second.data(), size);
    *pdwBufferPropertySize = size;
    return S_OK;
}
