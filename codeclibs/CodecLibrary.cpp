// Entry points of a maker codec library. Objects are handed out by class id; a library that has
// none for the asked id says so, and the caller falls back as it does when the library is absent.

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

KOBU_EXPORT const char* KobuCodecLibraryName()
{
    return KOBU_CODEC_LIBRARY;
}
