// A tiny in-process server for the tests of library loading: one class whose objects answer
// ITestServerThing, served through DllGetClassObject.

#include "TestServer.h"

#include "com/ComObject.h"
#include <atomic>

namespace {

// Thing's constructor raises it and its destructor lowers it; DllCanUnloadNow answers S_OK only
// while it is zero.
std::atomic<long> g_objects{0};

class Thing final : public KobuComObject<Thing, ITestServerThing> {
public:
    Thing() { ++g_objects; }
    ~Thing() { --g_objects; }
    HRESULT QueryInterface(REFIID riid, void** ppv) override { return HandOut(riid, ppv, {IID_ITestServerThing}); }
    int Answer() override { return 42; }

private:
};

class Factory final : public IClassFactory {
public:
    HRESULT QueryInterface(REFIID riid, void** ppv) override
    {
        if (riid == IID_IUnknown || riid == IID_IClassFactory) {
            *ppv = static_cast<IClassFactory*>(this);
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    // The one Factory is a static object that no reference owns, so the count is a constant and
    // Release never destroys it.
    ULONG AddRef() override { return 1; }
    ULONG Release() override { return 1; }
    HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override
    {
        *ppv = nullptr;
        if (outer)
            return CLASS_E_NOAGGREGATION;
        Thing* thing = new Thing;
        const HRESULT hr = thing->QueryInterface(riid, ppv);
        // Drops the reference this function held, which leaves the caller's from QueryInterface as
        // the only one. When riid is unsupported there is no other, so this call destroys the
        // object and g_objects goes back down.
        thing->Release();
        return hr;
    }
    HRESULT LockServer(BOOL) override { return S_OK; }
};

Factory g_factory;

} // namespace

STDAPI DllGetClassObject(REFCLSID rclsid, REFIID riid, void** ppv)
{
    if (rclsid != CLSID_TestServerThing) {
        *ppv = nullptr;
        return CLASS_E_CLASSNOTAVAILABLE;
    }
    return g_factory.QueryInterface(riid, ppv);
}

STDAPI DllCanUnloadNow() { return g_objects == 0 ? S_OK : S_FALSE; }
