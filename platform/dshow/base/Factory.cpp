/*
 * Creates COM objects from template entries, either through a class factory or through the class
 * table. Both ways end in KobuCreateFromTemplate, which calls the template's creation function,
 * checks its result and queries the new object for the interface. Server locks are counted in one
 * static counter shared by all factories.
 */
#include "dshow/base/Factory.h"

std::atomic<LONG> CClassFactory::m_cLocked{0};

HRESULT KobuCreateFromTemplate(LPFNNewCOMObject lpfnNew, IUnknown* pUnkOuter, REFIID riid, void** ppv)
{
    CheckPointer(ppv, E_POINTER);
    *ppv = nullptr;
    // An outer object needs the inner unknown to control the object's lifetime, so aggregation
    // allows no other interface to be asked for first.
    if (pUnkOuter && riid != IID_IUnknown)
        return E_NOINTERFACE;
    HRESULT hr = S_OK;
    CUnknown* pObject = lpfnNew(pUnkOuter, &hr);
    if (!pObject)
        return FAILED(hr) ? hr : E_OUTOFMEMORY;
    if (FAILED(hr)) {
        // The new object still has no references, so a release could not free it and it is deleted
        // directly.
        delete pObject;
        return hr;
    }
    // One reference while asking, so that a failed query frees the object.
    pObject->NonDelegatingAddRef();
    // The non-delegating query reaches the object itself; the ordinary one would go to the outer
    // object when aggregated.
    hr = pObject->NonDelegatingQueryInterface(riid, ppv);
    pObject->NonDelegatingRelease();
    return hr;
}

HRESULT CClassFactory::QueryInterface(REFIID riid, void** ppv)
{
    CheckPointer(ppv, E_POINTER);
    if (riid == IID_IClassFactory || riid == IID_IUnknown)
        return GetInterface(static_cast<IClassFactory*>(this), ppv);
    *ppv = nullptr;
    return E_NOINTERFACE;
}

ULONG CClassFactory::Release()
{
    LONG ref = --m_cRef;
    if (ref == 0)
        delete this;
    return static_cast<ULONG>(ref);
}

HRESULT CClassFactory::CreateInstance(IUnknown* pUnkOuter, REFIID riid, void** ppv)
{
    return KobuCreateFromTemplate(m_pTemplate->m_lpfnNew, pUnkOuter, riid, ppv);
}

HRESULT CClassFactory::LockServer(BOOL fLock)
{
    if (fLock)
        ++m_cLocked;
    else
        --m_cLocked;
    return S_OK;
}

HRESULT KobuRegisterTemplate(const CFactoryTemplate& factory)
{
    // The function pointer is copied for the lambda, so later creations do not read the template
    // entry.
    LPFNNewCOMObject lpfnNew = factory.m_lpfnNew;
    HRESULT hr = KobuRegisterClass(
        *factory.m_ClsID, factory.m_Name,
        [lpfnNew](IUnknown* pUnkOuter, REFIID riid, void** ppv) {
            return KobuCreateFromTemplate(lpfnNew, pUnkOuter, riid, ppv);
        },
        KOBU_CLASS_AGGREGATABLE);
    if (FAILED(hr) || !factory.m_pAMovieSetup_Filter)
        return hr;
    const AMOVIESETUP_FILTER& setup = *factory.m_pAMovieSetup_Filter;
    REGFILTER2 rf2{};
    rf2.dwVersion = 1;
    rf2.dwMerit = setup.dwMerit;
    rf2.cPins = setup.nPins;
    rf2.rgPins = setup.lpPin;
    return KobuRegisterFilter(*setup.clsID, setup.strName, nullptr, nullptr, &rf2);
}
