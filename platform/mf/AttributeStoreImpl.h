/*
 * Compares two attribute stores and reads values that need memory or a reference. The getters
 * share one pattern: Fetch makes a private copy of the right type, the result is taken from it,
 * and the copy is cleared. Sizes can be asked for first with GetStringLength or GetBlobSize, while
 * the allocating getters return CoTaskMemAlloc memory that the caller frees with CoTaskMemFree.
 */
#pragma once
// The longer operations of TKobuAttributes (included by AttributeStore.h).

#include <cstring>

// Works through the interface, so the other side may be any IMFAttributes. With ours {A=1, B=2}
// and theirs {A=1, B=2, C=3}, OUR_ITEMS, SMALLER and INTERSECTION match, while THEIR_ITEMS and
// ALL_ITEMS do not.
template <class I>
HRESULT TKobuAttributes<I>::Compare(IMFAttributes* theirs, MF_ATTRIBUTES_MATCH_TYPE type, BOOL* result)
{
    if (!theirs || !result)
        return E_POINTER;
    UINT32 ourCount = 0, theirCount = 0;
    GetCount(&ourCount);
    theirs->GetCount(&theirCount);
    // Every item of one side found equal on the other.
    auto contains = [](IMFAttributes* all, IMFAttributes* some) {
        UINT32 n = 0;
        some->GetCount(&n);
        for (UINT32 i = 0; i < n; ++i) {
            GUID key;
            PROPVARIANT v;
            PropVariantInit(&v);
            if (FAILED(some->GetItemByIndex(i, &key, &v)))
                return false;
            // Starts as FALSE so that a failing CompareItem counts as a difference.
            BOOL same = FALSE;
            all->CompareItem(key, v, &same);
            PropVariantClear(&v);
            if (!same)
                return false;
        }
        return true;
    };
    bool match = false;
    switch (type) {
    case MF_ATTRIBUTES_MATCH_OUR_ITEMS:
        match = contains(theirs, this);
        break;
    case MF_ATTRIBUTES_MATCH_THEIR_ITEMS:
        match = contains(this, theirs);
        break;
    case MF_ATTRIBUTES_MATCH_ALL_ITEMS:
        // Keys are unique within a store, so equal counts and containment one way already mean
        // equal sets.
        match = ourCount == theirCount && contains(theirs, this);
        break;
    case MF_ATTRIBUTES_MATCH_SMALLER:
        // With equal counts our items are the ones looked up.
        match = ourCount <= theirCount ? contains(theirs, this) : contains(this, theirs);
        break;
    case MF_ATTRIBUTES_MATCH_INTERSECTION: {
        // Only keys present on both sides can break the match, so stores without a common key
        // match.
        match = true;
        for (UINT32 i = 0; i < ourCount && match; ++i) {
            GUID key;
            PROPVARIANT ours, other;
            PropVariantInit(&ours);
            PropVariantInit(&other);
            GetItemByIndex(i, &key, &ours);
            if (SUCCEEDED(theirs->GetItem(key, &other)))
                match = KobuPropVariantEqual(ours, other);
            PropVariantClear(&ours);
            PropVariantClear(&other);
        }
        break;
    }
    default:
        return E_INVALIDARG;
    }
    *result = match ? TRUE : FALSE;
    return S_OK;
}

template <class I>
HRESULT TKobuAttributes<I>::GetStringLength(REFGUID key, UINT32* length)
{
    if (!length)
        return E_POINTER;
    PROPVARIANT v;
    HRESULT hr = Fetch(key, VT_LPSTR, &v);
    if (SUCCEEDED(hr))
        *length = UINT32(std::strlen(v.pszVal));
    PropVariantClear(&v);
    return hr;
}

template <class I>
HRESULT TKobuAttributes<I>::GetString(REFGUID key, LPSTR buffer, UINT32 size, UINT32* length)
{
    if (!buffer)
        return E_POINTER;
    PROPVARIANT v;
    // On failure Fetch leaves nothing to free, so returning early without a clear is enough.
    HRESULT hr = Fetch(key, VT_LPSTR, &v);
    if (FAILED(hr))
        return hr;
    const size_t n = std::strlen(v.pszVal);
    // The buffer needs room for the terminator: "abc" requires a size of 4. If it is too small,
    // neither buffer nor length is written.
    if (n + 1 > size) {
        hr = HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER);
    } else {
        std::memcpy(buffer, v.pszVal, n + 1);
        if (length)
            *length = UINT32(n);
    }
    PropVariantClear(&v);
    return hr;
}

template <class I>
HRESULT TKobuAttributes<I>::GetAllocatedString(REFGUID key, LPSTR* value, UINT32* length)
{
    if (!value || !length)
        return E_POINTER;
    PROPVARIANT v;
    HRESULT hr = Fetch(key, VT_LPSTR, &v);
    if (FAILED(hr))
        return hr;
    // The length reported excludes the terminator, although the allocation includes it.
    const size_t n = std::strlen(v.pszVal);
    *value = static_cast<LPSTR>(CoTaskMemAlloc(n + 1));
    if (!*value) {
        hr = E_OUTOFMEMORY;
    } else {
        std::memcpy(*value, v.pszVal, n + 1);
        *length = UINT32(n);
    }
    PropVariantClear(&v);
    return hr;
}

template <class I>
HRESULT TKobuAttributes<I>::GetBlobSize(REFGUID key, UINT32* size)
{
    if (!size)
        return E_POINTER;
    PROPVARIANT v;
    HRESULT hr = Fetch(key, VT_VECTOR | VT_UI1, &v);
    if (SUCCEEDED(hr))
        *size = v.caub.cbSize;
    PropVariantClear(&v);
    return hr;
}

template <class I>
HRESULT TKobuAttributes<I>::GetBlob(REFGUID key, UINT8* buffer, UINT32 size, UINT32* blobSize)
{
    if (!buffer)
        return E_POINTER;
    PROPVARIANT v;
    HRESULT hr = Fetch(key, VT_VECTOR | VT_UI1, &v);
    if (FAILED(hr))
        return hr;
    // Unlike strings there is no terminator, so a buffer of exactly the blob's size is enough.
    if (v.caub.cbSize > size) {
        hr = HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER);
    } else {
        // An empty blob may have a null data pointer, which memcpy must not be given; the call
        // still succeeds and reports size 0.
        if (v.caub.cbSize)
            std::memcpy(buffer, v.caub.pBlobData, v.caub.cbSize);
        if (blobSize)
            *blobSize = v.caub.cbSize;
    }
    PropVariantClear(&v);
    return hr;
}

template <class I>
HRESULT TKobuAttributes<I>::GetAllocatedBlob(REFGUID key, UINT8** buffer, UINT32* size)
{
    if (!buffer || !size)
        return E_POINTER;
    PROPVARIANT v;
    HRESULT hr = Fetch(key, VT_VECTOR | VT_UI1, &v);
    if (FAILED(hr))
        return hr;
    *buffer = static_cast<UINT8*>(CoTaskMemAlloc(v.caub.cbSize ? v.caub.cbSize : 1));
    if (!*buffer) {
        hr = E_OUTOFMEMORY;
    } else {
        if (v.caub.cbSize)
            std::memcpy(*buffer, v.caub.pBlobData, v.caub.cbSize);
        *size = v.caub.cbSize;
    }
    PropVariantClear(&v);
    return hr;
}

template <class I>
HRESULT TKobuAttributes<I>::GetUnknown(REFGUID key, REFIID riid, LPVOID* ppv)
{
    if (!ppv)
        return E_POINTER;
    *ppv = nullptr;
    PROPVARIANT v;
    HRESULT hr = Fetch(key, VT_UNKNOWN, &v);
    if (FAILED(hr))
        return hr;
    // QueryInterface gives the caller a reference of its own, so clearing the copy afterwards
    // releases only the copy's. A stored null pointer answers E_NOINTERFACE.
    hr = v.punkVal ? v.punkVal->QueryInterface(riid, ppv) : E_NOINTERFACE;
    PropVariantClear(&v);
    return hr;
}
