/*
 * Splits the work between a plain value store, which does the locking and copying, and a COM
 * template that puts an IMFAttributes-derived interface on top of it. Setters wrap their argument
 * in a temporary PROVARIANT and pass it to the store, which makes its own copy. Typed getters go
 * the other way through Fetch, which copies the value out and insists on the exact type. Derived
 * classes add interfaces through QueryOther and reach the store through Values.
 */
#pragma once
// The attribute store that every Media Foundation object of this layer carries (media types,
// samples, events, activation objects, transform attributes): typed values by key, in the order
// they were set, under a lock so that any thread may read and write them.

#include "com/ComObject.h"
#include "mf/MfObjects.h"

#include <atomic>
#include <mutex>
#include <utility>
#include <vector>

// The store itself, with the IMFAttributes operations' behaviour.
class KobuAttributeValues {
public:
    KobuAttributeValues() = default;
    // Not copyable: the items own strings, blobs and references, and a memberwise copy would
    // release them twice.
    KobuAttributeValues(const KobuAttributeValues&) = delete;
    KobuAttributeValues& operator=(const KobuAttributeValues&) = delete;
    ~KobuAttributeValues();

    HRESULT Get(REFGUID key, PROPVARIANT* value) const;  // a copy
    HRESULT Set(REFGUID key, const PROPVARIANT& value);   // copied in
    HRESULT Delete(REFGUID key);
    void Clear();
    UINT32 Count() const;
    HRESULT ItemAt(UINT32 index, GUID* key, PROPVARIANT* value) const;
    HRESULT Type(REFGUID key, MF_ATTRIBUTE_TYPE* type) const;
    HRESULT CopyTo(IMFAttributes* dest) const;
    bool Matches(REFGUID key, const PROPVARIANT& value) const;
    // Holds the store across several calls. The mutex is recursive, so the holding thread can go
    // on using the other operations, and each Lock needs an Unlock on the same thread.
    void Lock() const { m_lock.lock(); }
    void Unlock() const { m_lock.unlock(); }

private:
    const PROPVARIANT* Find(REFGUID key) const;

    // Mutable because const readers lock it too.
    mutable std::recursive_mutex m_lock;
    // Keys are unique, as Set replaces an existing item in place. The values are owned and have to
    // be cleared before they leave the vector.
    std::vector<std::pair<GUID, PROPVARIANT>> m_items;
};

bool KobuPropVariantEqual(const PROPVARIANT& a, const PROPVARIANT& b);

// IMFAttributes (and IUnknown) over a KobuAttributeValues for an interface derived from it.
// Derived classes answer their further interfaces in QueryOther.
template <class I>
class TKobuAttributes : public KobuComObject<TKobuAttributes<I>, I> {
public:
    HRESULT QueryInterface(REFIID riid, void** ppv) override
    {
        // Only E_NOINTERFACE goes on to QueryOther; success or any other error is returned as it
        // is.
        const HRESULT hr = this->HandOut(riid, ppv, {IID_IMFAttributes, KobuUuidOf<I>()});
        return hr == E_NOINTERFACE ? QueryOther(riid, ppv) : hr;
    }

    HRESULT GetItem(REFGUID key, PROPVARIANT* value) override { return m_values.Get(key, value); }
    HRESULT GetItemType(REFGUID key, MF_ATTRIBUTE_TYPE* type) override
    {
        if (!type)
            return E_POINTER;
        return m_values.Type(key, type);
    }
    HRESULT CompareItem(REFGUID key, REFPROPVARIANT value, BOOL* result) override
    {
        if (!result)
            return E_POINTER;
        *result = m_values.Matches(key, value) ? TRUE : FALSE;
        return S_OK;
    }
    HRESULT Compare(IMFAttributes* theirs, MF_ATTRIBUTES_MATCH_TYPE type, BOOL* result) override;
    // No conversion takes place: a key stored as VT_UI8 gives MF_E_INVALIDTYPE here and an absent
    // one MF_E_ATTRIBUTENOTFOUND, with *value untouched in both cases.
    HRESULT GetUINT32(REFGUID key, UINT32* value) override { return GetTyped(key, VT_UI4, value, &PROPVARIANT::ulVal); }
    HRESULT GetUINT64(REFGUID key, UINT64* value) override
    {
        if (!value)
            return E_POINTER;
        // Written out instead of using GetTyped, because QuadPart lies inside uhVal and a single
        // pointer to a PROPVARIANT member cannot reach it.
        PROPVARIANT v;
        HRESULT hr = Fetch(key, VT_UI8, &v);
        if (SUCCEEDED(hr))
            *value = v.uhVal.QuadPart;
        PropVariantClear(&v);
        return hr;
    }
    HRESULT GetDouble(REFGUID key, double* value) override { return GetTyped(key, VT_R8, value, &PROPVARIANT::dblVal); }
    HRESULT GetGUID(REFGUID key, GUID* value) override
    {
        if (!value)
            return E_POINTER;
        PROPVARIANT v;
        HRESULT hr = Fetch(key, VT_CLSID, &v);
        if (SUCCEEDED(hr))
            *value = *v.puuid;
        PropVariantClear(&v);
        return hr;
    }
    HRESULT GetStringLength(REFGUID key, UINT32* length) override;
    HRESULT GetString(REFGUID key, LPSTR buffer, UINT32 size, UINT32* length) override;
    HRESULT GetAllocatedString(REFGUID key, LPSTR* value, UINT32* length) override;
    HRESULT GetBlobSize(REFGUID key, UINT32* size) override;
    HRESULT GetBlob(REFGUID key, UINT8* buffer, UINT32 size, UINT32* blobSize) override;
    HRESULT GetAllocatedBlob(REFGUID key, UINT8** buffer, UINT32* size) override;
    HRESULT GetUnknown(REFGUID key, REFIID riid, LPVOID* ppv) override;
    HRESULT SetItem(REFGUID key, REFPROPVARIANT value) override { return m_values.Set(key, value); }
    HRESULT DeleteItem(REFGUID key) override { return m_values.Delete(key); }
    HRESULT DeleteAllItems() override
    {
        m_values.Clear();
        return S_OK;
    }
    HRESULT SetUINT32(REFGUID key, UINT32 value) override
    {
        PROPVARIANT v{};
        v.vt = VT_UI4;
        v.ulVal = value;
        return m_values.Set(key, v);
    }
    HRESULT SetUINT64(REFGUID key, UINT64 value) override
    {
        PROPVARIANT v{};
        v.vt = VT_UI8;
        v.uhVal.QuadPart = value;
        return m_values.Set(key, v);
    }
    HRESULT SetDouble(REFGUID key, double value) override
    {
        PROPVARIANT v{};
        v.vt = VT_R8;
        v.dblVal = value;
        return m_values.Set(key, v);
    }
    HRESULT SetGUID(REFGUID key, REFGUID value) override
    {
        PROPVARIANT v{};
        v.vt = VT_CLSID;
        // Borrows the caller's GUID only for the call. Set reads it to make its own copy, so the
        // const_cast writes nothing and v must not be cleared. SetString and SetBlob work the same
        // way.
        v.puuid = const_cast<CLSID*>(&value);
        return m_values.Set(key, v);
    }
    HRESULT SetString(REFGUID key, LPCSTR value) override
    {
        if (!value)
            return E_POINTER;
        PROPVARIANT v{};
        v.vt = VT_LPSTR;
        v.pszVal = const_cast<LPSTR>(value);
        return m_values.Set(key, v);
    }
    HRESULT SetBlob(REFGUID key, const UINT8* buffer, UINT32 size) override
    {
        // A null buffer is allowed only for an empty blob.
        if (!buffer && size)
            return E_POINTER;
        PROPVARIANT v{};
        v.vt = VT_VECTOR | VT_UI1;
        v.caub.cbSize = size;
        v.caub.pBlobData = const_cast<UINT8*>(buffer);
        return m_values.Set(key, v);
    }
    HRESULT SetUnknown(REFGUID key, IUnknown* unknown) override
    {
        PROPVARIANT v{};
        v.vt = VT_UNKNOWN;
        // The temporary adds no reference; the copy made by Set takes the one the store keeps.
        v.punkVal = unknown;
        return m_values.Set(key, v);
    }
    // Useful around a GetCount and GetItemByIndex loop, which otherwise locks for each call
    // separately and can see items change in between. UnlockStore has to come from the same
    // thread.
    HRESULT LockStore() override
    {
        m_values.Lock();
        return S_OK;
    }
    HRESULT UnlockStore() override
    {
        m_values.Unlock();
        return S_OK;
    }
    HRESULT GetCount(UINT32* count) override
    {
        if (!count)
            return E_POINTER;
        *count = m_values.Count();
        return S_OK;
    }
    HRESULT GetItemByIndex(UINT32 index, GUID* key, PROPVARIANT* value) override
    {
        return m_values.ItemAt(index, key, value);
    }
    HRESULT CopyAllItems(IMFAttributes* dest) override
    {
        if (!dest)
            return E_POINTER;
        return m_values.CopyTo(dest);
    }

protected:
    // Extension point for further interfaces. An override that hands one out has to add the
    // reference itself, as nothing is added after it returns.
    virtual HRESULT QueryOther(REFIID riid, void** ppv)
    {
        (void)riid;
        (void)ppv;
        return E_NOINTERFACE;
    }
    KobuAttributeValues& Values() { return m_values; }

private:
    // Copies the value out and checks its type. Getters own the copy after success and must clear
    // it.
    HRESULT Fetch(REFGUID key, VARTYPE vt, PROPVARIANT* value)
    {
        // Initialised before the lookup so that an absent key leaves VT_EMPTY, which callers may
        // clear or just abandon.
        PropVariantInit(value);
        HRESULT hr = m_values.Get(key, value);
        if (FAILED(hr))
            return hr;
        if (value->vt != vt) {
            PropVariantClear(value);
            return MF_E_INVALIDTYPE;
        }
        return S_OK;
    }
    // Reads a value stored directly in the PROPVARIANT, picked by a pointer to its member. Types
    // held through a pointer need their own getter, since the copy is cleared before returning.
    template <class T, class M>
    HRESULT GetTyped(REFGUID key, VARTYPE vt, T* out, M member)
    {
        if (!out)
            return E_POINTER;
        PROPVARIANT v;
        HRESULT hr = Fetch(key, vt, &v);
        if (SUCCEEDED(hr))
            *out = v.*member;
        PropVariantClear(&v);
        return hr;
    }

    KobuAttributeValues m_values;
};

#include "mf/AttributeStoreImpl.h"
