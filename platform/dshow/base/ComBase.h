#pragma once
// The object base of the filter classes: named objects, reference counting with aggregation, and
// the interface hand-out helper.

#include "com/Unknwn.h"

#include <atomic>
#include <new>
#include <utility>

// IUnknown's methods under other names, so that an aggregated object can tell its own (inner)
// identity from the one it presents (the outer object's).
struct INonDelegatingUnknown {
    virtual HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) = 0;
    virtual ULONG NonDelegatingAddRef() = 0;
    virtual ULONG NonDelegatingRelease() = 0;

protected:
    ~INonDelegatingUnknown() = default;
};
using PNDUNKNOWN = INonDelegatingUnknown*;

class CBaseObject {
public:
    explicit CBaseObject(LPCTSTR pName);
    CBaseObject(const CBaseObject&) = delete;
    CBaseObject& operator=(const CBaseObject&) = delete;
    virtual ~CBaseObject();

    static LONG ObjectsActive();
    LPCTSTR Name() const { return m_pName; }

    // While one lives, the objects constructed on its thread count also in the counter, for their
    // whole life: a server library's class factory counts its objects so (CKobuServerModule).
    class CountObjectsIn {
    public:
        explicit CountObjectsIn(std::atomic<LONG>* counter);
        ~CountObjectsIn();
        CountObjectsIn(const CountObjectsIn&) = delete;
        CountObjectsIn& operator=(const CountObjectsIn&) = delete;

    private:
        std::atomic<LONG>* m_pPrevious;
    };

protected:
    LPCTSTR m_pName;  // not copied; a literal or a string that outlives the object

private:
    static std::atomic<LONG> m_cObjects;
    std::atomic<LONG>* m_pServerObjects;
};

class CUnknown : public INonDelegatingUnknown, public CBaseObject {
public:
    CUnknown(LPCTSTR pName, LPUNKNOWN pUnk, HRESULT* phr = nullptr);
    ~CUnknown() override;

    // The identity the object presents: the outer object when aggregated, else itself.
    LPUNKNOWN GetOwner() const { return m_pUnknown; }

    HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override;
    ULONG NonDelegatingAddRef() override;
    ULONG NonDelegatingRelease() override;

protected:
    std::atomic<LONG> m_cRef;

private:
    // Presents the non-delegating methods as an IUnknown (the inner identity).
    struct InnerUnknown final : IUnknown {
        CUnknown* m_pObject;
        HRESULT QueryInterface(REFIID riid, void** ppv) override { return m_pObject->NonDelegatingQueryInterface(riid, ppv); }
        ULONG AddRef() override { return m_pObject->NonDelegatingAddRef(); }
        ULONG Release() override { return m_pObject->NonDelegatingRelease(); }
    };
    InnerUnknown m_inner;
    const LPUNKNOWN m_pUnknown;

protected:
    // The inner identity, for objects that hand it out themselves.
    LPUNKNOWN InnerUnknownPtr() { return &m_inner; }
};

// Hands out an interface with one reference.
HRESULT GetInterface(LPUNKNOWN pUnk, void** ppv);

// The body of a class-factory CreateInstance: a new T, or null with E_OUTOFMEMORY in *phr.
template <class T, class... Args>
CUnknown* KobuNewUnknown(HRESULT* phr, Args&&... args)
{
    CUnknown* p = new (std::nothrow) T(std::forward<Args>(args)...);
    if (!p && phr)
        *phr = E_OUTOFMEMORY;
    return p;
}

// Routes IUnknown of a class deriving from CUnknown and from interfaces to its owner.
#define DECLARE_IUNKNOWN                                                                             \
    HRESULT QueryInterface(REFIID riid, void** ppv) override { return GetOwner()->QueryInterface(riid, ppv); } \
    ULONG AddRef() override { return GetOwner()->AddRef(); }                                         \
    ULONG Release() override { return GetOwner()->Release(); }

#ifndef CheckPointer
#define CheckPointer(p, ret) \
    do {                     \
        if (!(p))            \
            return (ret);    \
    } while (0)
#endif
#ifndef ValidateReadPtr
#define ValidateReadPtr(p, cb) ((void)0)
#define ValidateWritePtr(p, cb) ((void)0)
#define ValidateReadWritePtr(p, cb) ((void)0)
#endif
#ifndef NOERROR
#define NOERROR S_OK
#endif
