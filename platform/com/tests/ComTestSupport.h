/*
 * Supplies the COM tests with an object whose lifetime can be counted and with a creator for
 * registering it. Creating a class runs the creator, which makes a TestThing and queries it for
 * the wanted interface. Binding a device goes on to call Load, and a test reads the result back
 * through ITestThing. The live count is shared by all TestThing objects, so exact checks need the
 * other ones gone.
 */
#pragma once
// A fresh configuration folder per test, and a small COM class for the tests.

#include "com/ComObject.h"
#include "com/ComPtr.h"
#include "com/ObjIdl.h"
#include "fixtures/ConfigFolder.h"

#include <atomic>
#include <string>

namespace comtest {

using fixtures::ConfigFolder;

struct ITestThing : IUnknown {
    virtual int Value() = 0;
    virtual std::string LoadedPath() = 0;
};
KOBU_INTERFACE_ID(ITestThing, 0x7E57A001, 0x0000, 0x4000, 0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01);

// An object answering ITestThing and IPersistPropertyBag (recording the bag's "DevicePath").
class TestThing final : public KobuComObject<TestThing, ITestThing, IPersistPropertyBag> {
public:
    explicit TestThing(int value) : m_value(value) { ++s_live; }
    ~TestThing() { --s_live; }

    HRESULT QueryInterface(REFIID riid, void** ppv) override
    {
        if (!ppv)
            return E_POINTER;
        // IUnknown is answered through ITestThing whichever interface is asked, because COM
        // compares objects by that one pointer.
        if (riid == IID_IUnknown || riid == IID_ITestThing)
            *ppv = static_cast<ITestThing*>(this);
        else if (riid == IID_IPersistPropertyBag || riid == IID_IPersist)
            *ppv = static_cast<IPersistPropertyBag*>(this);
        else {
            *ppv = nullptr;
            return E_NOINTERFACE;
        }
        AddRef();
        return S_OK;
    }
    int Value() override { return m_value; }
    std::string LoadedPath() override { return m_path; }

    HRESULT GetClassID(CLSID* id) override
    {
        *id = GUID_NULL;
        return S_OK;
    }
    HRESULT InitNew() override { return S_OK; }
    HRESULT Load(IPropertyBag* bag, IErrorLog*) override
    {
        VARIANT v;
        VariantInit(&v);
        if (SUCCEEDED(bag->Read("DevicePath", &v, nullptr)) && v.vt == VT_BSTR)
            m_path = KobuUtf8FromBstr(v.bstrVal);
        // Runs for a value of any type, so one that is not a string is freed too. A missing path
        // is no failure.
        VariantClear(&v);
        return S_OK;
    }
    HRESULT Save(IPropertyBag*, BOOL, BOOL) override { return E_NOTIMPL; }

    static inline std::atomic<int> s_live{0};

private:
    int m_value;
    std::string m_path;
};

// A creator for KobuRegisterClass that makes TestThing objects of the given value.
inline KobuClassCreator ThingCreator(int value)
{
    return [value](IUnknown*, REFIID riid, void** ppv) {
        auto* thing = new TestThing(value);
        const HRESULT hr = thing->QueryInterface(riid, ppv);
        // Drops the creator's own reference. After a failed query it was the last one, and the
        // object goes away here.
        thing->Release();
        return hr;
    };
}

} // namespace comtest
