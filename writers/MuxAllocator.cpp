/*
 * Provides a memory allocator that raises small buffer counts to a settable minimum when its size
 * is requested.
 */
#include "writers/MuxAllocator.h"

namespace Mpeg4MuxNamespace {

MuxAllocator::MuxAllocator(const AM_MEDIA_TYPE& mt, LONG minimumFrameSize, HRESULT* phr)
    : CMemAllocator("MP4 mux allocator", nullptr, phr), m_minimumFrameSize(minimumFrameSize), m_mt(mt)
{
}

HRESULT MuxAllocator::NonDelegatingQueryInterface(REFIID riid, void** ppv)
{
    if (riid == IID_IMuxMemAllocator)
        return GetInterface(static_cast<IMuxMemAllocator*>(this), ppv);
    return CMemAllocator::NonDelegatingQueryInterface(riid, ppv);
}

HRESULT MuxAllocator::SetProperties(ALLOCATOR_PROPERTIES* pRequest, ALLOCATOR_PROPERTIES* pActual)
{
    CheckPointer(pRequest, E_POINTER);
    ALLOCATOR_PROPERTIES request = *pRequest;
    // Buffers larger than a full frame keep the requested count; a frame size of 0 lifts that
    // limit. For 1920 x 1080 the limit is 8294400 bytes, so 4 buffers of 3000000 become 100 by
    // default.
    if ((m_minimumFrameSize == 0 || m_minimumFrameSize >= request.cbBuffer) && request.cBuffers < m_minBuffers)
        request.cBuffers = m_minBuffers;
    return CMemAllocator::SetProperties(&request, pActual);
}

HRESULT MuxAllocator::GetMinBuffers(int* count)
{
    CheckPointer(count, E_POINTER);
    *count = m_minBuffers;
    return S_OK;
}

HRESULT MuxAllocator::SetMinBuffers(int count)
{
    m_minBuffers = count;
    return S_OK;
}

} // namespace Mpeg4MuxNamespace
