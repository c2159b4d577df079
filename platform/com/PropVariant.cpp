/*
 * Frees and duplicates PROPVARIANT values by switching on vt. Copied ids, strings and byte vectors
 * come from the task allocator, so the clear can free what the copy made. An interface pointer is
 * shared instead, with one reference for each holder. Other types, such as a double, need only the
 * struct copy.
 */
#include "com/PropIdl.h"

#include "com/ObjBase.h"

#include <cstring>

HRESULT PropVariantClear(PROPVARIANT* pvar)
{
    if (!pvar)
        return E_POINTER;
    switch (pvar->vt) {
    case VT_CLSID:
        CoTaskMemFree(pvar->puuid);
        break;
    case VT_LPSTR:
        CoTaskMemFree(pvar->pszVal);
        break;
    case VT_VECTOR | VT_UI1:
        CoTaskMemFree(pvar->caub.pBlobData);
        break;
    case VT_UNKNOWN:
        if (pvar->punkVal)
            pvar->punkVal->Release();
        break;
    default:
        break;
    }
    *pvar = PROPVARIANT{};
    return S_OK;
}

HRESULT PropVariantCopy(PROPVARIANT* dest, const PROPVARIANT* src)
{
    if (!dest || !src)
        return E_POINTER;
    // Carries vt and the scalar values; the cases below replace pointers only. dest is written
    // last, so a failed allocation leaves it unchanged.
    PROPVARIANT v = *src;
    switch (src->vt) {
    case VT_CLSID:
        v.puuid = static_cast<CLSID*>(CoTaskMemAlloc(sizeof(CLSID)));
        if (!v.puuid)
            return E_OUTOFMEMORY;
        *v.puuid = *src->puuid;
        break;
    case VT_LPSTR: {
        const size_t n = src->pszVal ? std::strlen(src->pszVal) : 0;
        v.pszVal = static_cast<LPSTR>(CoTaskMemAlloc(n + 1));
        if (!v.pszVal)
            return E_OUTOFMEMORY;
        if (n)
            std::memcpy(v.pszVal, src->pszVal, n);
        v.pszVal[n] = '\0';
        break;
    }
    case VT_VECTOR | VT_UI1:
        // An empty vector still gets one byte, so null means only that memory ran out.
        v.caub.pBlobData = static_cast<BYTE*>(CoTaskMemAlloc(src->caub.cbSize ? src->caub.cbSize : 1));
        if (!v.caub.pBlobData)
            return E_OUTOFMEMORY;
        if (src->caub.cbSize)
            std::memcpy(v.caub.pBlobData, src->caub.pBlobData, src->caub.cbSize);
        break;
    case VT_UNKNOWN:
        if (v.punkVal)
            v.punkVal->AddRef();
        break;
    default:
        break;
    }
    *dest = v;
    return S_OK;
}
