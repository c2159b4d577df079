/*
 * Keeps typed values in a vector searched linearly by key. The store owns a deep copy of each
 * value: Set copies in, Get and ItemAt copy out, and a value is cleared by hand before it is
 * overwritten or removed, because PROPVARIANT frees nothing by itself. The public operations take
 * the recursive lock, and Find relies on them for it.
 */
#include "mf/AttributeStore.h"

#include <cstring>

// Values of different types are never equal, so a VT_UI4 of 5 does not match a VT_UI8 of 5.
// Strings and blobs compare by content, interfaces by pointer only.
bool KobuPropVariantEqual(const PROPVARIANT& a, const PROPVARIANT& b)
{
    if (a.vt != b.vt)
        return false;
    switch (a.vt) {
    case VT_EMPTY:
        return true;
    case VT_UI4:
        return a.ulVal == b.ulVal;
    case VT_UI8:
        return a.uhVal.QuadPart == b.uhVal.QuadPart;
    case VT_R8:
        return a.dblVal == b.dblVal;
    case VT_CLSID:
        return *a.puuid == *b.puuid;
    case VT_LPSTR:
        return std::strcmp(a.pszVal, b.pszVal) == 0;
    case VT_VECTOR | VT_UI1:
        return a.caub.cbSize == b.caub.cbSize &&
               (a.caub.cbSize == 0 || std::memcmp(a.caub.pBlobData, b.caub.pBlobData, a.caub.cbSize) == 0);
    case VT_UNKNOWN:
        return a.punkVal == b.punkVal;
    default:
        return a.hVal == b.hVal;
    }
}

KobuAttributeValues::~KobuAttributeValues() { Clear(); }

// The caller must hold m_lock and use the pointer only while holding it, since Set and Delete can
// move or free the item.
const PROPVARIANT* KobuAttributeValues::Find(REFGUID key) const
{
    for (const auto& item : m_items)
        if (item.first == key)
            return &item.second;
    return nullptr;
}

HRESULT KobuAttributeValues::Get(REFGUID key, PROPVARIANT* value) const
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    const PROPVARIANT* v = Find(key);
    if (!v)
        return MF_E_ATTRIBUTENOTFOUND;
    // A null value turns the call into a test for the key.
    if (!value)
        return S_OK;
    return PropVariantCopy(value, v);
}

HRESULT KobuAttributeValues::Set(REFGUID key, const PROPVARIANT& value)
{
    switch (value.vt) {
    case VT_UI4:
    case VT_UI8:
    case VT_R8:
    case VT_CLSID:
    case VT_LPSTR:
    case VT_VECTOR | VT_UI1:
    case VT_UNKNOWN:
        break;
    default:
        return MF_E_INVALIDTYPE;
    }
    // Copied before the lock is taken and before the old value is touched, so a failed copy leaves
    // the store as it was.
    PROPVARIANT copy;
    HRESULT hr = PropVariantCopy(&copy, &value);
    if (FAILED(hr))
        return hr;
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    for (auto& item : m_items) {
        if (item.first == key) {
            PropVariantClear(&item.second);
            // Ownership of the copy moves into the item, so it is not cleared here. A replaced
            // value keeps its place in the order.
            item.second = copy;
            return S_OK;
        }
    }
    m_items.emplace_back(key, copy);
    return S_OK;
}

// Deleting an absent key succeeds. Later items move down by one, which shifts the indexes ItemAt
// uses.
HRESULT KobuAttributeValues::Delete(REFGUID key)
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    for (auto it = m_items.begin(); it != m_items.end(); ++it) {
        if (it->first == key) {
            PropVariantClear(&it->second);
            m_items.erase(it);
            break;
        }
    }
    return S_OK;
}

void KobuAttributeValues::Clear()
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    for (auto& item : m_items)
        PropVariantClear(&item.second);
    m_items.clear();
}

UINT32 KobuAttributeValues::Count() const
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    return UINT32(m_items.size());
}

HRESULT KobuAttributeValues::ItemAt(UINT32 index, GUID* key, PROPVARIANT* value) const
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    if (index >= m_items.size())
        return E_INVALIDARG;
    if (key)
        *key = m_items[index].first;
    if (value)
        return PropVariantCopy(value, &m_items[index].second);
    return S_OK;
}

HRESULT KobuAttributeValues::Type(REFGUID key, MF_ATTRIBUTE_TYPE* type) const
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    const PROPVARIANT* v = Find(key);
    if (!v)
        return MF_E_ATTRIBUTENOTFOUND;
    *type = MF_ATTRIBUTE_TYPE(v->vt);
    return S_OK;
}

// Replaces the content of dest. If an item is refused, dest keeps those copied before it.
HRESULT KobuAttributeValues::CopyTo(IMFAttributes* dest) const
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    dest->DeleteAllItems();
    for (const auto& item : m_items) {
        HRESULT hr = dest->SetItem(item.first, item.second);
        if (FAILED(hr))
            return hr;
    }
    return S_OK;
}

bool KobuAttributeValues::Matches(REFGUID key, const PROPVARIANT& value) const
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    const PROPVARIANT* v = Find(key);
    return v && KobuPropVariantEqual(*v, value);
}
