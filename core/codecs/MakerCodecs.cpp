/*
 * Creates COM objects straight from DLLs in the program's folder, without looking them up in the
 * registry. A class id leads through the table to a file name and a full path; CreateObject then
 * loads the library if needed, gets the class factory from DllGetClassObject and makes the object.
 * The public functions differ in the interface they return and in what they tell the caller about
 * the module, which must stay loaded as long as its objects live.
 */
#include "core/codecs/MakerCodecs.h"

#include "com/ObjBase.h"
#include "core/base/FileHelpers.h"
#include "win32/Kernel.h"

#include <atomic>
#include <string>

namespace {

struct LibraryEntry {
    const CLSID* clsid;
    LPCSTR library;
};

// In the order the libraries are searched.
const LibraryEntry kLibraries[] = {
    {&CLSID_QsvMpeg2Decoder, "libkobu1-32.dll"},      {&CLSID_QsvAvcDecoder, "libkobu2-32.dll"},
    {&CLSID_MakerMpeg2EncoderOld, "libkobu3-32.dll"}, {&CLSID_MakerAvcEncoderOld, "libkobu4-32.dll"},
    {&CLSID_CineformEncoder, "libkobu5-32.dll"},      {&CLSID_MakerVideoEncoder, "libkobu6-32.dll"},
};

// The module of the last successful load; only handed back to the caller of the same call.
std::atomic<HMODULE> g_lastModule{nullptr};


// CreateObjectFromLibrary, telling whether this call loaded the library.
HRESULT CreateObject(LPCSTR path, REFCLSID clsid, IUnknown** ppObject, HMODULE* phModule, bool* loaded)
{
    if (!path || !ppObject)
        return E_POINTER;
    *ppObject = nullptr;
    HMODULE module = nullptr;
    bool loadedHere = false;
    // A library already in the process is used without raising its reference count, so only a
    // library loaded by the call below may be freed on failure.
    if (!GetModuleHandleEx(GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT, path, &module) || !module) {
        module = LoadLibrary(path);
        if (!module)
            return HRESULT_FROM_WIN32(GetLastError());
        loadedHere = true;
    }
    HRESULT hr = S_OK;
    auto entry = reinterpret_cast<LPFNGETCLASSOBJECT>(GetProcAddress(module, "DllGetClassObject"));
    if (!entry) {
        hr = HRESULT_FROM_WIN32(GetLastError());
        // HRESULT_FROM_WIN32(0) is S_OK, so a missing entry point with no error code set would
        // otherwise pass for success and lead to a call through null.
        if (SUCCEEDED(hr))
            hr = E_FAIL;
    }
    IUnknown* unknown = nullptr;
    IClassFactory* factory = nullptr;
    if (SUCCEEDED(hr))
        hr = entry(clsid, IID_IUnknown, reinterpret_cast<void**>(&unknown));
    if (SUCCEEDED(hr)) {
        hr = unknown->QueryInterface(IID_PPV_ARGS(&factory));
        unknown->Release();
        if (FAILED(hr))
            hr = E_NOINTERFACE;
    }
    if (SUCCEEDED(hr)) {
        hr = factory->CreateInstance(nullptr, IID_IUnknown, reinterpret_cast<void**>(ppObject));
        factory->Release();
    }
    if (FAILED(hr)) {
        *ppObject = nullptr;
        // A library that already serves objects stays.
        if (loadedHere)
            FreeLibrary(module);
        return hr;
    }
    g_lastModule = module;
    // The module is handed out even if it was loaded before; only the loaded flag tells whether
    // this call added a reference to it.
    if (phModule)
        *phModule = module;
    if (loaded)
        *loaded = loadedHere;
    return S_OK;
}

// The path of a file in the running program's folder.
HRESULT ProgramFolderPath(LPCSTR fileName, std::string* path)
{
    char program[MAX_PATH] = {};
    const DWORD n = GetModuleFileName(GetModuleHandle(nullptr), program, MAX_PATH);
    // A return value equal to the buffer size means the path was cut: with a MAX_PATH of 260, the
    // longest path that fits has 259 characters.
    if (n == 0 || n >= MAX_PATH)
        return HRESULT_FROM_WIN32(n == 0 ? GetLastError() : ERROR_INSUFFICIENT_BUFFER);
    *path = GetFolderPart(program) + "/" + fileName;
    return S_OK;
}

// The filter of a class id of the table and the library it came from.
HRESULT CreateTableFilter(REFCLSID clsid, IBaseFilter** ppFilter, HMODULE* module, bool* loaded)
{
    if (!ppFilter)
        return E_POINTER;
    const char* library = MakerCodecLibrary(clsid);
    if (!library)
        return E_FAIL;
    std::string path;
    HRESULT hr = ProgramFolderPath(library, &path);
    if (FAILED(hr))
        return hr;
    IUnknown* object = nullptr;
    hr = CreateObject(path.c_str(), clsid, &object, module, loaded);
    if (FAILED(hr))
        return hr;
    IBaseFilter* filter = nullptr;
    hr = object->QueryInterface(IID_PPV_ARGS(&filter));
    object->Release();
    if (FAILED(hr)) {
        // The object was released first because its code lives in this module. A library that was
        // there before the call stays.
        if (*loaded)
            FreeLibrary(*module);
        return hr;
    }
    // The caller's pointer must be null or a valid filter on entry, as the old one is released
    // here. On failure it is left untouched.
    if (*ppFilter)
        (*ppFilter)->Release();
    *ppFilter = filter;
    return S_OK;
}

} // namespace

// Returns null for an id outside the table, such as CLSID_MakerVideoPresenter, whose library
// CreateMakerPlugin names itself.
const char* MakerCodecLibrary(REFCLSID clsid)
{
    for (const LibraryEntry& e : kLibraries)
        if (*e.clsid == clsid)
            return e.library;
    return nullptr;
}

HRESULT CreateObjectFromLibrary(LPCSTR path, REFCLSID clsid, IUnknown** ppObject, HMODULE* phModule)
{
    return CreateObject(path, clsid, ppObject, phModule, nullptr);
}

HRESULT CreateObjectFromProgramFolder(LPCSTR fileName, REFCLSID clsid, IUnknown** ppObject, HMODULE* phModule)
{
    if (!fileName)
        return E_POINTER;
    std::string path;
    const HRESULT hr = ProgramFolderPath(fileName, &path);
    if (FAILED(hr))
        return hr;
    return CreateObjectFromLibrary(path.c_str(), clsid, ppObject, phModule);
}

// The module handle is not passed on, so a library loaded by this call stays loaded.
HRESULT CreateMakerCodec(REFCLSID clsid, IBaseFilter** ppFilter)
{
    HMODULE module = nullptr;
    bool loaded = false;
    return CreateTableFilter(clsid, ppFilter, &module, &loaded);
}

// The library result is set only when this call loaded it. If two filters of one class are created
// in turn, the first call may return the module and the second returns null, so the module must
// outlive both filters before it is freed.
HRESULT CreateMakerCodec(REFCLSID clsid, IBaseFilter** filter, HMODULE* library)
{
    if (!filter || !library)
        return E_POINTER;
    HMODULE module = nullptr;
    bool loaded = false;
    const HRESULT hr = CreateTableFilter(clsid, filter, &module, &loaded);
    *library = SUCCEEDED(hr) && loaded ? module : nullptr;
    return hr;
}

// As with the filters, a presenter already held in ppPresenter is released, but only once the new
// one is ready. phModule is filled in before the presenter interface is asked for, so it can be
// set even when this fails.
HRESULT CreateMakerPlugin(IMFVideoPresenter** ppPresenter, HMODULE* phModule)
{
    if (!ppPresenter)
        return E_POINTER;
    IUnknown* object = nullptr;
    HRESULT hr = CreateObjectFromProgramFolder("libkobup-32.dll", CLSID_MakerVideoPresenter, &object, phModule);
    if (FAILED(hr))
        return hr;
    IMFVideoPresenter* presenter = nullptr;
    hr = object->QueryInterface(IID_PPV_ARGS(&presenter));
    object->Release();
    if (FAILED(hr))
        return hr;
    if (*ppPresenter)
        (*ppPresenter)->Release();
    *ppPresenter = presenter;
    return S_OK;
}
