/*
 * Counts live objects and keeps the reference count of COM objects that can be aggregated. A new
 * object holds no reference, so its creator must take one before handing it out. Calls on the
 * inner identity go to the non-delegating methods, and the release that brings the count to zero
 * deletes the object.
 */
#include "dshow/base/ComBase.h"

std::atomic<LONG> CBaseObject::m_cObjects{0};

namespace {
thread_local std::atomic<LONG>* t_pServerObjects = nullptr;
}

// The thread's counter is stored in the object, so the destructor lowers the same counter even on
// another thread or after the scope has ended. The counter must outlive the object.
CBaseObject::CBaseObject(LPCTSTR pName) : m_pName(pName), m_pServerObjects(t_pServerObjects)
{
    ++m_cObjects;
    if (m_pServerObjects)
        ++*m_pServerObjects;
}

CBaseObject::~CBaseObject()
{
    --m_cObjects;
    if (m_pServerObjects)
        --*m_pServerObjects;
}

CBaseObject::CountObjectsIn::CountObjectsIn(std::atomic<LONG>* counter) : m_pPrevious(t_pServerObjects)
{
    t_pServerObjects = counter;
}

CBaseObject::CountObjectsIn::~CountObjectsIn() { t_pServerObjects = m_pPrevious; }

LONG CBaseObject::ObjectsActive() { return m_cObjects.load(); }

CUnknown::CUnknown(LPCTSTR pName, LPUNKNOWN pUnk, HRESULT*)
    : CBaseObject(pName), m_cRef(0), m_pUnknown(pUnk ? pUnk : &m_inner)
{
    m_inner.m_pObject = this;
}

CUnknown::~CUnknown() = default;

HRESULT CUnknown::NonDelegatingQueryInterface(REFIID riid, void** ppv)
{
    CheckPointer(ppv, E_POINTER);
    if (riid == IID_IUnknown)
        return GetInterface(&m_inner, ppv);
    *ppv = nullptr;
    return E_NOINTERFACE;
}

ULONG CUnknown::NonDelegatingAddRef() { return static_cast<ULONG>(++m_cRef); }

ULONG CUnknown::NonDelegatingRelease()
{
    LONG ref = --m_cRef;
    if (ref == 0) {
        // Guards against a release from inside the destructor deleting the object twice.
        m_cRef = 1;
        delete this;
        return 0;
    }
    return static_cast<ULONG>(ref > 0 ? ref : 1);
}

HRESULT GetInterface(LPUNKNOWN pUnk, void** ppv)
{
    CheckPointer(ppv, E_POINTER);
    *ppv = pUnk;
    pUnk->AddRef();
    return S_OK;
}
