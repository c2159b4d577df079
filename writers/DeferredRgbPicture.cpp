/*
 * Makes RGB rows from a held YUY2 sample at the time they are asked for, each at most once.
 * FillRows clips the request, converts the runs not yet flagged in m_made and flags them; RowsMade
 * reads the same flags under the same lock. GetSource and GetSourcePlanes bypass the RGB side and
 * give out the source, so they leave m_made alone. The RGB buffer is kept only as a raw pointer
 * and must stay valid for as long as rows may be requested.
 */
#include "writers/DeferredRgbPicture.h"

#include "writers/YUY2toRGBKernel.h"

#include "dshow/base/SampleAttachment.h"

#include <algorithm>

CDeferredRgbPicture::CDeferredRgbPicture(IMediaSample* source, const BYTE* yuy2, LONG stride, BYTE* rgb,
                                         LONG rgbStride, int width, int rows, bool bt709)
    : m_pSource(source),
      m_pYuy2(yuy2),
      m_nStride(stride),
      m_pRgb(rgb),
      m_nRgbStride(rgbStride),
      m_nWidth(width),
      m_nRows(rows),
      m_bBt709(bt709),
      m_made(size_t(std::max(rows, 0)), false)
{
    m_pUnmadeSource = KobuSampleAttachment<IDeferredYuy2Rows>(source);
}

HRESULT CDeferredRgbPicture::QueryInterface(REFIID riid, void** ppv)
{
    if (!ppv)
        return E_POINTER;
    if (riid == IID_IUnknown || riid == KobuUuidOf<IDeferredRgbRows>()) {
        *ppv = static_cast<IDeferredRgbRows*>(this);
        AddRef();
        return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
}

ULONG CDeferredRgbPicture::AddRef() { return ++m_cRef; }

ULONG CDeferredRgbPicture::Release()
{
    // The count is kept in a local because the member is gone after the delete.
    const ULONG ref = --m_cRef;
    if (ref == 0)
        delete this;
    return ref;
}

bool CDeferredRgbPicture::Clip(LONG* first, LONG* end, LONG count) const
{
    // Sums in 64 bits, so a large first plus count cannot wrap. First -2 with count 5 gives rows 0
    // to 3, end excluded; a negative count counts as 0 and gives an empty range.
    const int64_t from = std::max<int64_t>(*first, 0);
    const int64_t to = std::min<int64_t>(int64_t(*first) + std::max<LONG>(count, 0), m_nRows);
    *first = LONG(from);
    *end = LONG(to);
    return from < to;
}

HRESULT CDeferredRgbPicture::FillRows(LONG first, LONG count)
{
    LONG end = 0;
    if (!Clip(&first, &end, count))
        return S_OK;
    std::lock_guard<std::mutex> lock(m_lock);
    for (LONG r = first; r < end;) {
        if (m_made[size_t(r)]) {
            ++r;
            continue;
        }
        // Gathers neighbouring unmade rows into one conversion: with rows 3 and 4 of 0 to 9
        // already made, the runs are 0 to 3 and 5 to 10, ends excluded. Flags are set before the
        // pixels exist, which RowsMade cannot observe because the lock is held until the
        // conversion is done.
        LONG run = r;
        while (run < end && !m_made[size_t(run)])
            m_made[size_t(run++)] = true;
        if (m_pUnmadeSource)
            m_pUnmadeSource->FillRows(r, run - r);
        ConvertYuy2Frame(m_pYuy2 + int64_t(r) * m_nStride, m_nStride, m_pRgb + int64_t(r) * m_nRgbStride, m_nRgbStride,
                         m_nWidth, run - r, 4, false, m_bBt709);
        r = run;
    }
    return S_OK;
}

BOOL CDeferredRgbPicture::RowsMade(LONG first, LONG count)
{
    LONG end = 0;
    if (!Clip(&first, &end, count))
        return TRUE;
    std::lock_guard<std::mutex> lock(m_lock);
    for (LONG r = first; r < end; ++r)
        if (!m_made[size_t(r)])
            return FALSE;
    return TRUE;
}

HRESULT CDeferredRgbPicture::GetSource(const BYTE** yuy2, LONG* stride, LONG* rows)
{
    if (!yuy2 || !stride || !rows)
        return E_POINTER;
    // The caller reads the YUY2 as it lies.
    if (m_pUnmadeSource)
        m_pUnmadeSource->FillRows(0, m_nRows);
    *yuy2 = m_pYuy2;
    *stride = m_nStride;
    *rows = m_nRows;
    return S_OK;
}

HRESULT CDeferredRgbPicture::GetSourcePlanes(const BYTE* planes[3], LONG strides[3], LONG* rows)
{
    if (!planes || !strides || !rows)
        return E_POINTER;
    // S_FALSE means the source has no deferred rows attached; the outputs are then left unset.
    if (!m_pUnmadeSource)
        return S_FALSE;
    const HRESULT hr = m_pUnmadeSource->GetPlanes(planes, strides, rows);
    if (FAILED(hr))
        return hr;
    *rows = std::min<LONG>(*rows, m_nRows);
    return S_OK;
}
