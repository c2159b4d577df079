// The exports of libcodecbridge.so: its classes, whether it can be unloaded, and its registration,
// which lists the filter also among the video compressors.

#include "codecbridge/CodecBridgeClasses.h"
#include "com/ComPtr.h"
#include "com/DevEnum.h"

// C linkage keeps the plain function names and default visibility puts them in the library's
// symbol table, so a loader can find the entry points by name.
#define KOBU_EXPORT extern "C" __attribute__((visibility("default")))

namespace {
// Serves as both name and instance of the compressor entry; unregistering must pass the same
// instance to find it.
constexpr const char* kInstance = "codecbridge";
}

KOBU_EXPORT HRESULT DllGetClassObject(const CLSID& clsid, const IID& iid, void** ppv)
{
    return CodecBridgeModule().GetClassObject(clsid, iid, ppv);
}

KOBU_EXPORT HRESULT DllCanUnloadNow()
{
    return CodecBridgeModule().CanUnloadNow();
}

KOBU_EXPORT HRESULT DllRegisterServer()
{
    HRESULT hr = CodecBridgeModule().RegisterServer(TRUE);
    if (FAILED(hr))
        return hr;
    CComPtr<IFilterMapper2> mapper;
    hr = CoCreateInstance(CLSID_FilterMapper2, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&mapper.p));
    if (FAILED(hr))
        return hr;
    // Version 1 of REGFILTER2 is the form that describes pins with cPins and rgPins, so dwVersion
    // has to match the fields filled in below.
    REGFILTER2 rf2{};
    rf2.dwVersion = 1;
    rf2.dwMerit = g_CodecBridgeSetup.dwMerit;
    rf2.cPins = g_CodecBridgeSetup.nPins;
    rf2.rgPins = g_CodecBridgeSetup.lpPin;
    return mapper->RegisterFilter(*g_CodecBridgeSetup.clsID, kInstance, nullptr, &CLSID_VideoCompressorCategory,
                                  kInstance, &rf2);
}

KOBU_EXPORT HRESULT DllUnregisterServer()
{
    HRESULT hr = CodecBridgeModule().RegisterServer(FALSE);
    // Anything but S_OK ends here, even a success code such as S_FALSE, and is returned before the
    // compressor entry is touched.
    if (hr != S_OK)
        return hr;
    CComPtr<IFilterMapper2> mapper;
    hr = CoCreateInstance(CLSID_FilterMapper2, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&mapper.p));
    if (hr != S_OK)
        return hr;
    return mapper->UnregisterFilter(&CLSID_VideoCompressorCategory, kInstance, *g_CodecBridgeSetup.clsID);
}
