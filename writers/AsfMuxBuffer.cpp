/*
 * Implements a reference-counted INSSBuffer over one heap block. Create returns it with a single
 * reference, which belongs to the caller, and the last Release frees object and block together.
 * The used length starts at 0 and is set apart from the fixed maximum.
 */
#include "writers/AsfMuxBuffer.h"

#include <new>

HRESULT CAsfMuxBuffer::Create(DWORD maxLength, INSSBuffer** ppBuffer)
{
    if (!ppBuffer)
        return E_POINTER;
    *ppBuffer = nullptr;
    if (maxLength == 0)
        return E_INVALIDARG;
    // The block has an owner from the start, so it is freed if allocating the buffer object fails
    // below.
    std::unique_ptr<BYTE[]> block(new (std::nothrow) BYTE[maxLength]);
    if (!block)
        return E_OUTOFMEMORY;
    *ppBuffer = new (std::nothrow) CAsfMuxBuffer(std::move(block), maxLength);
    return *ppBuffer ? S_OK : E_OUTOFMEMORY;
}

HRESULT CAsfMuxBuffer::QueryInterface(REFIID riid, void** ppv)
{
    if (!ppv)
        return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_INSSBuffer) {
        *ppv = static_cast<INSSBuffer*>(this);
        AddRef();
        return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
}

ULONG CAsfMuxBuffer::Release()
{
    const ULONG n = --m_refs;
    if (n == 0)
        delete this;
    return n;
}

HRESULT CAsfMuxBuffer::GetLength(DWORD* pdwLength)
{
    if (!pdwLength)
        return E_POINTER;
    *pdwLength = m_length;
    return S_OK;
}

HRESULT CAsfMuxBuffer::SetLength(DWORD dwLength)
{
    // Keeps m_length within the block, since readers take the length from GetBufferAndLength as
    // the number of valid bytes. For a 100-byte block, 100 is accepted and 101 refused with the
    // old length kept.
    if (dwLength > m_maxLength)
        return E_INVALIDARG;
    m_length = dwLength;
    return S_OK;
}

HRESULT CAsfMuxBuffer::GetMaxLength(DWORD* pdwLength)
{
    if (!pdwLength)
        return E_POINTER;
    *pdwLength = m_maxLength;
    return S_OK;
}

HRESULT CAsfMuxBuffer::GetBuffer(BYTE** ppdwBuffer)
{
    if (!ppdwBuffer)
        return E_POINTER;
    *ppdwBuffer = m_block.get();
    return S_OK;
}

HRESULT CAsfMuxBuffer::GetBufferAndLength(BYTE** ppdwBuffer, DWORD* pdwLength)
{
    if (!ppdwBuffer || !pdwLength)
        return E_POINTER;
    *ppdwBuffer = m_block.get();
    *pdwLength = m_length;
    return S_OK;
}
