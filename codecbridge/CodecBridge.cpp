// Exports of the in-process COM server. Its compressor filter is not registered yet: the class
// factory answers that the class is unavailable and registration reports that it did nothing.

#include "win32/WinError.h"

#define KOBU_EXPORT extern "C" __attribute__((visibility("default")))

KOBU_EXPORT HRESULT DllGetClassObject(const CLSID& /*clsid*/, const IID& /*iid*/, void** ppv)
{
    if (!ppv)
        return E_POINTER;
    *ppv = nullptr;
    return CLASS_E_CLASSNOTAVAILABLE;
}

KOBU_EXPORT HRESULT DllCanUnloadNow()
{
    return S_OK;
}

KOBU_EXPORT HRESULT DllRegisterServer()
{
    return E_NOTIMPL;
}

KOBU_EXPORT HRESULT DllUnregisterServer()
{
    return E_NOTIMPL;
}
