/*
 * Serves COM class requests from a static template table and writes the matching registry entries.
 * A class ID is looked up in the table, a Factory is made for its template, and that factory
 * creates the objects. Factories, objects and locks all feed two atomic counters, which alone
 * decide whether the library may be unloaded. Registration walks the same table, so adding a
 * template there covers both jobs.
 */
#include "dshow/base/ServerModule.h"

#include "com/DevEnum.h"
#include "com/ComPtr.h"
#include "win32/Registry.h"

#include <dlfcn.h>

#include <string>

// Holds plain pointers to the module and to one table entry, so both must outlive it. Its
// reference count starts at 0, and the creator takes the first reference.
class CKobuServerModule::Factory final : public IClassFactory {
public:
    Factory(CKobuServerModule* module, const CFactoryTemplate* pTemplate) : m_module(module), m_pTemplate(pTemplate)
    {
        // A factory handed out keeps the library, as an object does.
        ++m_module->m_cObjects;
    }

    HRESULT QueryInterface(REFIID riid, void** ppv) override
    {
        CheckPointer(ppv, E_POINTER);
        if (riid == IID_IClassFactory || riid == IID_IUnknown)
            return GetInterface(static_cast<IClassFactory*>(this), ppv);
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return ULONG(++m_cRef); }
    ULONG Release() override
    {
        // Kept in a local because m_cRef no longer exists after delete this.
        const LONG ref = --m_cRef;
        if (ref == 0) {
            --m_module->m_cObjects;
            delete this;
        }
        return ULONG(ref);
    }
    HRESULT CreateInstance(IUnknown* pUnkOuter, REFIID riid, void** ppv) override
    {
        // Stays in scope for the whole call, so that objects constructed during it are charged to
        // this module's count.
        CBaseObject::CountObjectsIn counting(&m_module->m_cObjects);
        return KobuCreateFromTemplate(m_pTemplate->m_lpfnNew, pUnkOuter, riid, ppv);
    }
    HRESULT LockServer(BOOL fLock) override
    {
        // Locks add up: two calls with TRUE need two with FALSE before the library can go.
        if (fLock)
            ++m_module->m_cLocks;
        else
            --m_module->m_cLocks;
        return S_OK;
    }

private:
    CKobuServerModule* m_module;
    const CFactoryTemplate* m_pTemplate;
    std::atomic<LONG> m_cRef{0};
};

HRESULT CKobuServerModule::GetClassObject(REFCLSID rclsid, REFIID riid, void** ppv)
{
    CheckPointer(ppv, E_POINTER);
    *ppv = nullptr;
    for (int i = 0; i < m_cTemplates; ++i)
        if (m_pTemplates[i].IsClassID(rclsid)) {
            // Tested before anything is allocated, so a refused interface leaves no factory
            // behind.
            if (riid != IID_IUnknown && riid != IID_IClassFactory)
                return E_NOINTERFACE;
            auto* factory = new (std::nothrow) Factory(this, &m_pTemplates[i]);
            if (!factory)
                return E_OUTOFMEMORY;
            // Raises the count from 0 to 1; this is the caller's reference.
            factory->AddRef();
            *ppv = static_cast<IClassFactory*>(factory);
            return S_OK;
        }
    return CLASS_E_CLASSNOTAVAILABLE;
}

HRESULT CKobuServerModule::CanUnloadNow() const
{
    // S_FALSE is also a success code, so the caller must compare with S_OK.
    return m_cObjects.load() == 0 && m_cLocks.load() == 0 ? S_OK : S_FALSE;
}

HRESULT CKobuServerModule::RegisterServer(BOOL bRegister)
{
    if (bRegister) {
        // In this order a filter is not listed before its class can be created; removal runs the
        // other way round.
        HRESULT hr = RegisterClasses(TRUE);
        return FAILED(hr) ? hr : RegisterFilters(TRUE);
    }
    HRESULT hr = RegisterFilters(FALSE);
    return FAILED(hr) ? hr : RegisterClasses(FALSE);
}

HRESULT CKobuServerModule::RegisterClasses(BOOL bRegister)
{
    // The library's own file: the table lies in it.
    Dl_info info{};
    // dladdr maps the table's address to the file it was loaded from. Removal needs no path and
    // skips the lookup.
    if (bRegister && (!dladdr(m_pTemplates, &info) || !info.dli_fname))
        return E_FAIL;
    for (int i = 0; i < m_cTemplates; ++i) {
        const std::string key = "CLSID\\" + KobuGuidText(*m_pTemplates[i].m_ClsID);
        LSTATUS status = ERROR_SUCCESS;
        if (!bRegister) {
            // Takes the InprocServer32 subkey with it. A key that is already gone counts as
            // removed, so unregistering twice succeeds.
            status = RegDeleteTree(HKEY_CLASSES_ROOT, key.c_str());
            if (status == ERROR_FILE_NOT_FOUND)
                status = ERROR_SUCCESS;
        } else {
            const std::string name = m_pTemplates[i].m_Name ? m_pTemplates[i].m_Name : "";
            const std::string server = key + "\\InprocServer32";
            const std::string file = info.dli_fname;
            // Sizes include the terminating null, as REG_SZ data requires: "Both" is 4 characters,
            // hence the 5 below.
            status = RegSetKeyValue(HKEY_CLASSES_ROOT, key.c_str(), nullptr, REG_SZ, name.c_str(),
                                    DWORD(name.size() + 1));
            if (status == ERROR_SUCCESS)
                status = RegSetKeyValue(HKEY_CLASSES_ROOT, server.c_str(), nullptr, REG_SZ, file.c_str(),
                                        DWORD(file.size() + 1));
            if (status == ERROR_SUCCESS)
                status = RegSetKeyValue(HKEY_CLASSES_ROOT, server.c_str(), "ThreadingModel", REG_SZ, "Both", 5);
        }
        // Stops at the first error; classes handled earlier in the loop keep their new state.
        if (status != ERROR_SUCCESS)
            return HRESULT_FROM_WIN32(DWORD(status));
    }
    return S_OK;
}

HRESULT CKobuServerModule::RegisterFilters(BOOL bRegister)
{
    CComPtr<IFilterMapper2> mapper;
    HRESULT hr = CoCreateInstance(CLSID_FilterMapper2, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&mapper.p));
    if (FAILED(hr))
        return hr;
    for (int i = 0; i < m_cTemplates; ++i) {
        // A template without set-up data is a class only and never reaches the mapper.
        const AMOVIESETUP_FILTER* setup = m_pTemplates[i].m_pAMovieSetup_Filter;
        if (!setup)
            continue;
        // Runs in both directions: it is the whole job when unregistering, and clears the way for
        // the new entry when registering.
        hr = mapper->UnregisterFilter(nullptr, nullptr, *setup->clsID);
        // No earlier registration is no failure.
        if (hr == HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND))
            hr = S_OK;
        if (SUCCEEDED(hr) && bRegister) {
            REGFILTER2 rf2{};
            // Version 1 selects the cPins and rgPins members of the structure's union.
            rf2.dwVersion = 1;
            rf2.dwMerit = setup->dwMerit;
            rf2.cPins = setup->nPins;
            rf2.rgPins = setup->lpPin;
            hr = mapper->RegisterFilter(*setup->clsID, setup->strName, nullptr, nullptr, nullptr, &rf2);
        }
        if (FAILED(hr))
            return hr;
    }
    return S_OK;
}
