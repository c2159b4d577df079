/*
 * Creates, copies and frees media types together with the two resources they hold: a format block
 * in task memory and a counted reference in pUnk. CreateMediaType builds on CopyMediaType, and
 * DeleteMediaType on FreeMediaType, which leaves the struct itself reusable.
 */
#include "dshow/base/MediaTypes.h"

#include "dshow/base/TaskMemory.h"
#include <cstring>

void FreeMediaType(AM_MEDIA_TYPE& mt)
{
    if (mt.cbFormat != 0 || mt.pbFormat)
        KobuTaskMemFree(mt.pbFormat);
    mt.cbFormat = 0;
    mt.pbFormat = nullptr;
    if (mt.pUnk) {
        mt.pUnk->Release();
        mt.pUnk = nullptr;
    }
}

void DeleteMediaType(AM_MEDIA_TYPE* pmt)
{
    if (!pmt)
        return;
    FreeMediaType(*pmt);
    KobuTaskMemFree(pmt);
}

HRESULT CopyMediaType(AM_MEDIA_TYPE* pmtTarget, const AM_MEDIA_TYPE* pmtSource)
{
    if (!pmtTarget || !pmtSource)
        return E_POINTER;
    if (pmtTarget == pmtSource)
        return S_OK;
    *pmtTarget = *pmtSource;
    if (pmtSource->cbFormat != 0 && pmtSource->pbFormat) {
        pmtTarget->pbFormat = static_cast<BYTE*>(KobuTaskMemAlloc(pmtSource->cbFormat));
        if (!pmtTarget->pbFormat) {
            // The struct copy has already brought over the source's pUnk without a reference, so
            // it is cleared too; freeing the target later then releases nothing it does not own.
            pmtTarget->cbFormat = 0;
            pmtTarget->pUnk = nullptr;
            return E_OUTOFMEMORY;
        }
        std::memcpy(pmtTarget->pbFormat, pmtSource->pbFormat, pmtSource->cbFormat);
    } else {
        pmtTarget->cbFormat = 0;
        pmtTarget->pbFormat = nullptr;
    }
    if (pmtTarget->pUnk)
        pmtTarget->pUnk->AddRef();
    return S_OK;
}

AM_MEDIA_TYPE* CreateMediaType(const AM_MEDIA_TYPE* pSrc)
{
    auto* pmt = static_cast<AM_MEDIA_TYPE*>(KobuTaskMemAlloc(sizeof(AM_MEDIA_TYPE)));
    if (!pmt)
        return nullptr;
    if (!pSrc) {
        std::memset(pmt, 0, sizeof(*pmt));
        return pmt;
    }
    if (FAILED(CopyMediaType(pmt, pSrc))) {
        // The failed copy holds no block or reference, so only the struct is freed.
        KobuTaskMemFree(pmt);
        return nullptr;
    }
    return pmt;
}
