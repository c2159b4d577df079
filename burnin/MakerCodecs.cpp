/*
 * Maps a codec's class id to its library and creates the filter straight through that library's
 * DllGetClassObject, so the class need not be registered with COM. CreateMakerCodec takes the file
 * name from MakerCodecLibrary, builds the path beside the running program, then goes from module
 * to class factory to object. The caller receives the filter and, if this call loaded the library,
 * the duty to free it.
 */
#include "burnin/MakerCodecs.h"

#include "core/base/FileHelpers.h"
#include "com/ComPtr.h"

#include <string>

namespace {

struct MakerClass {
    const GUID* clsid;
    const char* library;
};

// In the order the libraries are searched.
const MakerClass kMakerClasses[] = {
    {&CLSID_QsvMpeg2Decoder, "libkobu1-32.dll"},
    {&CLSID_QsvAvcDecoder, "libkobu2-32.dll"},
    {&CLSID_MakerMpeg2EncoderOld, "libkobu3-32.dll"},
    {&CLSID_MakerAvcEncoderOld, "libkobu4-32.dll"},
    {&CLSID_CineformEncoder, "libkobu5-32.dll"},
    {&CLSID_MakerVideoEncoder, "libkobu6-32.dll"},
};

using GetClassObjectProc = HRESULT (*)(REFCLSID, REFIID, void**);

} // namespace

const char* MakerCodecLibrary(REFCLSID clsid)
{
    for (const MakerClass& c : kMakerClasses)
        if (IsEqualGUID(*c.clsid, clsid))
            return c.library;
    return nullptr;
}

HRESULT CreateMakerCodec(REFCLSID clsid, IBaseFilter** filter, HMODULE* library)
{
    if (!filter || !library)
        return E_POINTER;
    const char* file = MakerCodecLibrary(clsid);
    if (!file)
        return E_FAIL;
    char self[MAX_PATH];
    const DWORD n = GetModuleFileName(nullptr, self, MAX_PATH);
    // GetModuleFileName returns the buffer size when it had to cut the path, so n == MAX_PATH is a
    // failure too.
    if (n == 0 || n >= MAX_PATH)
        return HRESULT_FROM_WIN32(GetLastError());
    const std::string path = GetFolderPart(self) + "/" + file;

    HMODULE module = nullptr;
    // The flag leaves the reference count alone, so a library found already loaded is not this
    // call's to free; only the LoadLibrary below adds a count.
    const bool loadedHere = !GetModuleHandleEx(GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT, path.c_str(), &module);
    if (loadedHere) {
        module = LoadLibrary(path.c_str());
        if (!module)
            return HRESULT_FROM_WIN32(GetLastError());
    }
    auto fail = [&](HRESULT hr) {
        if (loadedHere)
            FreeLibrary(module);
        return hr;
    };
    auto getClassObject = reinterpret_cast<GetClassObjectProc>(GetProcAddress(module, "DllGetClassObject"));
    if (!getClassObject)
        return fail(HRESULT_FROM_WIN32(GetLastError()));
    CComPtr<IUnknown> unknown;
    HRESULT hr = getClassObject(clsid, IID_IUnknown, reinterpret_cast<void**>(&unknown));
    if (FAILED(hr))
        return fail(hr);
    CComPtr<IClassFactory> factory;
    if (FAILED(unknown->QueryInterface(IID_PPV_ARGS(&factory))))
        return fail(E_NOINTERFACE);
    CComPtr<IUnknown> object;
    hr = factory->CreateInstance(nullptr, IID_IUnknown, reinterpret_cast<void**>(&object));
    if (FAILED(hr))
        return fail(hr);
    CComPtr<IBaseFilter> result;
    hr = object->QueryInterface(IID_PPV_ARGS(&result));
    if (FAILED(hr))
        return fail(hr);
    // The old filter is released only once the new one is ready, so a failed call leaves *filter
    // and *library as they were.
    if (*filter)
        (*filter)->Release();
    *filter = result.Detach();
    *library = loadedHere ? module : nullptr;
    return S_OK;
}
