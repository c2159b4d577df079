/*
 * Manages the lifetime of interface pointers and BSTRs by tying each to a C++ object that lets go
 * of it in its destructor. Copying adds a reference or duplicates the string, moving hands it
 * over, and Attach and Detach pass ownership in and out without touching the count. The address
 * operator empties the holder first, which suits out arguments but means that code needing the
 * holder's own address has to use std::addressof. CComQIPtr builds on CComPtr and adds a
 * QueryInterface step for pointers that do not convert to its type.
 */
#pragma once
// Smart pointers that hold one reference on an interface: CComPtr, CComQIPtr (which queries the
// interface from whatever it is given), ComPtr (the same as CComPtr, with the Get/As names too),
// and CComBSTR, which owns one BSTR.

#include "com/ObjBase.h"
#include "com/OleAuto.h"

#include <string_view>
#include <memory>
#include <utility>

// The rule throughout is that p is either null or carries one reference owned by this object.
template <class T>
class CComPtr {
public:
    // Open to callers, so a direct write bypasses the counting; passing &ptr.p skips the release
    // that the & operator does.
    T* p = nullptr;

    CComPtr() noexcept = default;
    CComPtr(std::nullptr_t) noexcept {}
    // Adds a reference of its own. A pointer whose reference is already owned, such as one fresh
    // from new, belongs in Attach; here it would end up with one reference too many.
    CComPtr(T* lp) noexcept : p(lp)
    {
        if (p)
            p->AddRef();
    }
    CComPtr(const CComPtr& other) noexcept : CComPtr(other.p) {}
    CComPtr(CComPtr&& other) noexcept : p(std::exchange(other.p, nullptr)) {}
    // Takes part just where Q* converts to T* by itself, so a pointer to an unrelated interface is
    // refused at compile time and never reinterpreted.
    template <class Q, class = std::enable_if_t<std::is_convertible_v<Q*, T*>>>
    CComPtr(const CComPtr<Q>& other) noexcept : CComPtr(static_cast<T*>(other.p))
    {
    }
    ~CComPtr()
    {
        if (p)
            p->Release();
    }

    CComPtr& operator=(T* lp) noexcept
    {
        if (lp != p) {
            // The new object gets its reference before the old one loses its own, because the old
            // object may be what keeps the new one alive.
            if (lp)
                lp->AddRef();
            T* old = std::exchange(p, lp);
            if (old)
                old->Release();
        }
        return *this;
    }
    CComPtr& operator=(const CComPtr& other) noexcept { return *this = other.p; }
    CComPtr& operator=(CComPtr&& other) noexcept
    {
        // std::addressof is required: a plain & on other would call the overloaded operator and
        // release what is about to be moved.
        if (this != std::addressof(other)) {
            T* old = std::exchange(p, std::exchange(other.p, nullptr));
            if (old)
                old->Release();
        }
        return *this;
    }
    CComPtr& operator=(std::nullptr_t) noexcept
    {
        Release();
        return *this;
    }

    // Lends the pointer without adding a reference; it is good for as long as this holder keeps
    // the object.
    operator T*() const noexcept { return p; }
    T& operator*() const noexcept { return *p; }
    T* operator->() const noexcept { return p; }
    // For out arguments: the pointer must be empty (it is released first otherwise).
    T** operator&() noexcept
    {
        Release();
        return &p;
    }
    bool operator!() const noexcept { return p == nullptr; }
    bool operator==(const T* other) const noexcept { return p == other; }
    bool operator!=(const T* other) const noexcept { return p != other; }

    void Release() noexcept
    {
        // p is cleared before the call, so code that runs inside the object's last Release and
        // looks at this holder finds it empty.
        if (T* old = std::exchange(p, nullptr))
            old->Release();
    }
    // Takes over the caller's reference without adding one. Attaching the pointer already held is
    // valid when the caller owns a second reference: the old one is released and the new one
    // stays.
    void Attach(T* lp) noexcept
    {
        T* old = std::exchange(p, lp);
        if (old)
            old->Release();
    }
    // Gives the reference to the caller, who must release it; the holder is empty afterwards.
    T* Detach() noexcept { return std::exchange(p, nullptr); }
    // The copy has a reference of its own. An empty holder stores null and still returns S_OK.
    HRESULT CopyTo(T** ppT) const noexcept
    {
        if (!ppT)
            return E_POINTER;
        *ppT = p;
        if (p)
            p->AddRef();
        return S_OK;
    }
    template <class Q>
    HRESULT QueryInterface(Q** pp) const noexcept
    {
        if (!pp)
            return E_POINTER;
        *pp = nullptr;
        // An empty holder has nothing to query and reports E_POINTER, with *pp already set to
        // null.
        if (!p)
            return E_POINTER;
        return p->QueryInterface(KobuUuidOf<Q>(), reinterpret_cast<void**>(pp));
    }
    HRESULT CoCreateInstance(REFCLSID rclsid, IUnknown* pUnkOuter = nullptr, DWORD dwClsContext = CLSCTX_ALL) noexcept
    {
        Release();
        // The leading :: selects the global function; without it the name would find this member.
        return ::CoCreateInstance(rclsid, pUnkOuter, dwClsContext, KobuUuidOf<T>(), reinterpret_cast<void**>(&p));
    }
    // True when both point at the same object (compared by their IUnknown).
    bool IsEqualObject(IUnknown* other) const noexcept
    {
        if (!p && !other)
            return true;
        if (!p || !other)
            return false;
        IUnknown* a = nullptr;
        IUnknown* b = nullptr;
        // COM promises the same pointer for the same object just for IUnknown; two other
        // interfaces of one object may have different addresses. Both references are held until
        // the comparison is done.
        p->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&a));
        other->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&b));
        // The test of a keeps two failed queries, both null, from counting as equal.
        const bool same = a && a == b;
        if (a)
            a->Release();
        if (b)
            b->Release();
        return same;
    }

    // The names of the other smart pointer family.
    T* Get() const noexcept { return p; }
    // Unlike the & operator this does not release, so it suits reading the pointer or passing it
    // as an array of one.
    T** GetAddressOf() noexcept { return &p; }
    // *this is a CComPtr, so the & here is the overloaded operator: it releases and then gives the
    // address.
    T** ReleaseAndGetAddressOf() noexcept { return &*this; }
    void Reset() noexcept { Release(); }
    // Takes &other, as in other.As(&pointer).
    template <class Q>
    HRESULT As(Q** pp) const noexcept
    {
        return QueryInterface(pp);
    }
};

template <class T>
using ComPtr = CComPtr<T>;

// Holds T, querying it from any interface it is given (null when the object does not have it).
template <class T>
class CComQIPtr : public CComPtr<T> {
public:
    CComQIPtr() noexcept = default;
    CComQIPtr(std::nullptr_t) noexcept {}
    // The type already fits, so this adds a reference without a query.
    CComQIPtr(T* lp) noexcept : CComPtr<T>(lp) {}
    CComQIPtr(const CComQIPtr& other) noexcept : CComPtr<T>(other.p) {}
    CComQIPtr(CComQIPtr&& other) noexcept : CComPtr<T>(std::move(other)) {}
    // The condition is the exact opposite of the plain conversion, so one constructor applies to a
    // given pointer type: convertible ones take the T* version, the others are queried.
    template <class Q, class = std::enable_if_t<!std::is_convertible_v<Q*, T*>>>
    CComQIPtr(Q* lp) noexcept
    {
        // The query brings its own reference, which p takes over. The result code is dropped; a
        // null p is how the caller learns that the interface is missing.
        if (lp)
            lp->QueryInterface(KobuUuidOf<T>(), reinterpret_cast<void**>(&this->p));
    }
    // Passing on the raw pointer lets the overloads above choose between adding a reference and
    // querying.
    template <class Q>
    CComQIPtr(const CComPtr<Q>& other) noexcept : CComQIPtr(other.p)
    {
    }

    CComQIPtr& operator=(T* lp) noexcept
    {
        CComPtr<T>::operator=(lp);
        return *this;
    }
    CComQIPtr& operator=(const CComQIPtr& other) noexcept
    {
        CComPtr<T>::operator=(other.p);
        return *this;
    }
    CComQIPtr& operator=(CComQIPtr&& other) noexcept
    {
        CComPtr<T>::operator=(std::move(other));
        return *this;
    }
    template <class Q, class = std::enable_if_t<!std::is_convertible_v<Q*, T*>>>
    CComQIPtr& operator=(Q* lp) noexcept
    {
        // The query runs while the old pointer is still held, as lp may belong to an object that
        // this holder keeps alive. Attach then releases the old one; after a failed query the
        // holder ends up empty.
        T* fresh = nullptr;
        if (lp)
            lp->QueryInterface(KobuUuidOf<T>(), reinterpret_cast<void**>(&fresh));
        this->Attach(fresh);
        return *this;
    }
};

// Owns one BSTR.
class CComBSTR {
public:
    BSTR m_str = nullptr;

    CComBSTR() noexcept = default;
    CComBSTR(std::nullptr_t) noexcept {}
    explicit CComBSTR(const OLECHAR* text) : m_str(SysAllocString(text)) {}
    CComBSTR(const char* utf8) : m_str(utf8 ? KobuBstrFromUtf8(utf8) : nullptr) {}
    CComBSTR(std::string_view utf8) : m_str(KobuBstrFromUtf8(utf8)) {}
    // Makes a separate string, so each holder frees its own.
    CComBSTR(const CComBSTR& other) : m_str(other.Copy()) {}
    CComBSTR(CComBSTR&& other) noexcept : m_str(std::exchange(other.m_str, nullptr)) {}
    ~CComBSTR() { SysFreeString(m_str); }

    CComBSTR& operator=(const CComBSTR& other)
    {
        if (this != std::addressof(other))
            Attach(other.Copy());
        return *this;
    }
    CComBSTR& operator=(CComBSTR&& other) noexcept
    {
        if (this != std::addressof(other))
            Attach(std::exchange(other.m_str, nullptr));
        return *this;
    }

    operator BSTR() const noexcept { return m_str; }
    // Frees the current string first, as a callee that fills the out argument would overwrite the
    // pointer.
    BSTR* operator&() noexcept
    {
        Empty();
        return &m_str;
    }
    bool operator!() const noexcept { return m_str == nullptr; }
    unsigned int Length() const noexcept { return SysStringLen(m_str); }
    // Copies by stored length and not up to the first zero, so embedded zeros survive. Null stays
    // null and does not become an empty string.
    BSTR Copy() const { return m_str ? SysAllocStringLen(m_str, SysStringLen(m_str)) : nullptr; }
    void Attach(BSTR src) noexcept
    {
        // Without this test, attaching the string already held would free it and keep the dangling
        // pointer.
        if (src != m_str) {
            SysFreeString(m_str);
            m_str = src;
        }
    }
    BSTR Detach() noexcept { return std::exchange(m_str, nullptr); }
    void Empty() noexcept
    {
        SysFreeString(m_str);
        m_str = nullptr;
    }
    std::string Utf8() const { return KobuUtf8FromBstr(m_str); }
};
