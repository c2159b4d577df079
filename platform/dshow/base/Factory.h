#pragma once
// CFactoryTemplate: the table entry that tells how to make an object of a class, and the setup
// data with which a filter is registered in the filter mapper.

#include "com/Com.h"
#include "dshow/base/ComBase.h"

using LPFNNewCOMObject = CUnknown* (*)(LPUNKNOWN pUnkOuter, HRESULT* phr);
using LPFNInitRoutine = void (*)(BOOL bLoading, const CLSID* rclsid);

using AMOVIESETUP_MEDIATYPE = REGPINTYPES;
using AMOVIESETUP_PIN = REGFILTERPINS;
struct AMOVIESETUP_FILTER {
    const CLSID* clsID;
    LPCSTR strName;
    DWORD dwMerit;
    UINT nPins;
    const AMOVIESETUP_PIN* lpPin;
};
using LPAMOVIESETUP_FILTER = AMOVIESETUP_FILTER*;

class CFactoryTemplate {
public:
    LPCSTR m_Name;
    const CLSID* m_ClsID;
    LPFNNewCOMObject m_lpfnNew;
    LPFNInitRoutine m_lpfnInit;
    const AMOVIESETUP_FILTER* m_pAMovieSetup_Filter;

    BOOL IsClassID(REFCLSID rclsid) const { return IsEqualCLSID(*m_ClsID, rclsid); }
    CUnknown* CreateInstance(LPUNKNOWN pUnk, HRESULT* phr) const { return m_lpfnNew(pUnk, phr); }
};

// Makes an object from a template's creation function and hands out the asked interface (the
// inner unknown when aggregated).
HRESULT KobuCreateFromTemplate(LPFNNewCOMObject lpfnNew, IUnknown* pUnkOuter, REFIID riid, void** ppv);

// A class factory over one template, for libraries that answer DllGetClassObject.
class CClassFactory : public IClassFactory {
public:
    explicit CClassFactory(const CFactoryTemplate* pTemplate) : m_pTemplate(pTemplate) {}
    virtual ~CClassFactory() = default;

    HRESULT QueryInterface(REFIID riid, void** ppv) override;
    ULONG AddRef() override { return static_cast<ULONG>(++m_cRef); }
    ULONG Release() override;
    HRESULT CreateInstance(IUnknown* pUnkOuter, REFIID riid, void** ppv) override;
    HRESULT LockServer(BOOL fLock) override;

    static LONG ServerLocks() { return m_cLocked.load(); }

private:
    const CFactoryTemplate* m_pTemplate;
    std::atomic<LONG> m_cRef{0};
    static std::atomic<LONG> m_cLocked;
};

// Registers the class of a template in the class table and, when it has setup data, the filter in
// the filter mapper (legacy category, the template's name and merit).
HRESULT KobuRegisterTemplate(const CFactoryTemplate& factory);
// Registers every template of the table; the first failure, or S_OK.
template <size_t N>
HRESULT KobuRegisterTemplates(const CFactoryTemplate (&templates)[N])
{
    HRESULT result = S_OK;
    for (const CFactoryTemplate& t : templates) {
        const HRESULT hr = KobuRegisterTemplate(t);
        if (FAILED(hr) && SUCCEEDED(result))
            result = hr;
    }
    return result;
}
