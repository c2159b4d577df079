#pragma once
// CKobuServerModule: what an in-process server library hands to COM through its exports, over its
// table of classes: DllGetClassObject (a class factory for each class of the table),
// DllCanUnloadNow (no object the factories made is alive and no server lock is held) and
// DllRegisterServer / DllUnregisterServer (the class keys, with the library's own file as the
// in-process server and the threading model "Both", and the filters of the templates with setup
// data in the filter mapper's default category).

#include "dshow/base/Factory.h"

#include <atomic>

class CKobuServerModule {
public:
    template <size_t N>
    explicit CKobuServerModule(const CFactoryTemplate (&templates)[N]) : m_pTemplates(templates), m_cTemplates(int(N))
    {
    }
    CKobuServerModule(const CKobuServerModule&) = delete;
    CKobuServerModule& operator=(const CKobuServerModule&) = delete;

    HRESULT GetClassObject(REFCLSID rclsid, REFIID riid, void** ppv);
    HRESULT CanUnloadNow() const;
    // On: the class keys, then each filter (an earlier registration of it removed first). Off: the
    // filters, then the class keys. The first failure ends it.
    HRESULT RegisterServer(BOOL bRegister);

    LONG ObjectsActive() const { return m_cObjects.load(); }
    LONG ServerLocks() const { return m_cLocks.load(); }

private:
    class Factory;
    HRESULT RegisterClasses(BOOL bRegister);
    HRESULT RegisterFilters(BOOL bRegister);

    const CFactoryTemplate* m_pTemplates;
    int m_cTemplates;
    std::atomic<LONG> m_cObjects{0};
    std::atomic<LONG> m_cLocks{0};
};
