#pragma once
// The plain objects of the layer and of its users: one reference on creation, deleted at the last
// Release, and the usual QueryInterface over the first interface.

#include "com/Unknwn.h"

#include <algorithm>
#include <atomic>
#include <initializer_list>

template <class Self, class First, class... Rest>
class KobuComObject : public First, public Rest... {
public:
    ULONG AddRef() override { return ++m_refs; }
    ULONG Release() override
    {
        const ULONG n = --m_refs;
        if (n == 0)
            delete static_cast<Self*>(this);
        return n;
    }

protected:
    virtual ~KobuComObject() = default;

    // Hands out the first interface, with a reference, for IUnknown and the listed ids.
    HRESULT HandOut(REFIID riid, void** ppv, std::initializer_list<GUID> ids)
    {
        if (!ppv)
            return E_POINTER;
        if (riid == IID_IUnknown || std::find(ids.begin(), ids.end(), riid) != ids.end()) {
            *ppv = static_cast<First*>(this);
            AddRef();
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }

private:
    std::atomic<ULONG> m_refs{1};
};
