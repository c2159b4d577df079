// COM start-up, the class table, task memory and class id text.

#include "com/ComObject.h"
#include "com/ComPtr.h"
#include "com/DevEnum.h"
#include "com/ObjBase.h"
#include "win32/Registry.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <map>
#include <mutex>
#include <random>
#include <string>
#include <vector>

// Turns class ids into objects, and supplies the per-thread start-up counts, task memory and class
// id text that go with it. CoCreateInstance asks CoGetClassObject for a factory; that one
// registers the built-in classes on first use, looks in the in-process class table, and falls back
// to a library named in the registry. Registration puts a factory in the table first and then
// publishes a registry key for it, and unregistration undoes both. One mutex guards the class
// table and the list of loaded libraries, and factories are asked for objects after it is
// released.
void KobuRegisterBuiltinClasses(); // DevEnum.cpp

// ---------------------------------------------------------------------------------------------
// Start-up

namespace {

// Start-up state of one thread. While count is 0 the model means nothing, and the next
// CoInitializeEx may choose either model.
struct ThreadCom {
    int count = 0;
    DWORD model = 0;
};
thread_local ThreadCom t_com;

} // namespace

// Counts nested start-ups per thread. A first call with the apartment flag gives S_OK, a second
// S_FALSE with count 2, and a call without the flag then gives RPC_E_CHANGED_MODE with count still
// 2. S_OK and S_FALSE therefore each need a CoUninitialize; the failure does not.
HRESULT CoInitializeEx(LPVOID, DWORD dwCoInit)
{
    // Just the apartment bit takes part in the comparison, so calls that differ in other flags
    // still agree on the model.
    const DWORD model = dwCoInit & COINIT_APARTMENTTHREADED;
    if (t_com.count > 0) {
        if (t_com.model != model)
            return RPC_E_CHANGED_MODE;
        ++t_com.count;
        return S_FALSE;
    }
    t_com.model = model;
    t_com.count = 1;
    return S_OK;
}

HRESULT CoInitialize(LPVOID pvReserved) { return CoInitializeEx(pvReserved, COINIT_APARTMENTTHREADED); }

void CoUninitialize()
{
    // A surplus call is ignored; without the test the count would go negative and a later start-up
    // would look like the first one again.
    if (t_com.count > 0)
        --t_com.count;
}

// ---------------------------------------------------------------------------------------------
// Task memory

LPVOID CoTaskMemAlloc(SIZE_T cb) { return std::malloc(cb ? cb : 1); }

// A size of 0 is raised to 1 so that realloc does not take it as a request to free the block. A
// null pv allocates, and on failure the old block stays valid.
LPVOID CoTaskMemRealloc(LPVOID pv, SIZE_T cb) { return std::realloc(pv, cb ? cb : 1); }

void CoTaskMemFree(LPVOID pv) { std::free(pv); }

// ---------------------------------------------------------------------------------------------
// Class id text

std::string KobuGuidText(REFGUID g)
{
    // Braces, four dashes and 32 hex digits make 38 characters, and the terminator fills the 39th
    // place, so the buffer fits exactly.
    char text[CHARS_IN_GUID];
    std::snprintf(text, sizeof text, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", g.Data1, g.Data2, g.Data3,
                  g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6], g.Data4[7]);
    return text;
}

// Returns the number of characters written with the terminator counted, 39, or 0 when the buffer
// is null or too short. Nothing is written in the 0 case.
int StringFromGUID2(REFGUID rguid, LPSTR lpsz, int cchMax)
{
    if (!lpsz || cchMax < CHARS_IN_GUID)
        return 0;
    const std::string text = KobuGuidText(rguid);
    std::memcpy(lpsz, text.c_str(), CHARS_IN_GUID);
    return CHARS_IN_GUID;
}

int StringFromGUID2(REFGUID rguid, LPOLESTR lpsz, int cchMax)
{
    if (!lpsz || cchMax < CHARS_IN_GUID)
        return 0;
    const std::string text = KobuGuidText(rguid);
    // The loop runs one past the last character on purpose: text[38] is the string's own
    // terminator, which ends the wide copy too.
    for (int i = 0; i < CHARS_IN_GUID; ++i)
        lpsz[i] = static_cast<OLECHAR>(static_cast<unsigned char>(text[static_cast<size_t>(i)]));
    return CHARS_IN_GUID;
}

// The caller owns the text and frees it with CoTaskMemFree. When memory runs out the out pointer
// is left null.
HRESULT StringFromCLSID(REFCLSID rclsid, LPSTR* lplpsz)
{
    if (!lplpsz)
        return E_INVALIDARG;
    *lplpsz = static_cast<LPSTR>(CoTaskMemAlloc(CHARS_IN_GUID));
    if (!*lplpsz)
        return E_OUTOFMEMORY;
    StringFromGUID2(rclsid, *lplpsz, CHARS_IN_GUID);
    return S_OK;
}

HRESULT StringFromCLSID(REFCLSID rclsid, LPOLESTR* lplpsz)
{
    // The wide form allocates CHARS_IN_GUID elements of OLECHAR, not bytes; StringFromGUID2 is
    // then told the element count.
    if (!lplpsz)
        return E_INVALIDARG;
    *lplpsz = static_cast<LPOLESTR>(CoTaskMemAlloc(CHARS_IN_GUID * sizeof(OLECHAR)));
    if (!*lplpsz)
        return E_OUTOFMEMORY;
    StringFromGUID2(rclsid, *lplpsz, CHARS_IN_GUID);
    return S_OK;
}

HRESULT StringFromIID(REFIID rclsid, LPSTR* lplpsz) { return StringFromCLSID(rclsid, lplpsz); }
HRESULT StringFromIID(REFIID rclsid, LPOLESTR* lplpsz) { return StringFromCLSID(rclsid, lplpsz); }

namespace {

// Value of one hex digit, or -1 for other characters, the terminator included; ParseGuid relies on
// the negative value to refuse them.
int Hex(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Exactly "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}", either case.
bool ParseGuid(const char* s, GUID& g)
{
    // The length is checked first, so the fixed indexes up to 37 below stay inside the text.
    if (std::strlen(s) != CHARS_IN_GUID - 1 || s[0] != '{' || s[37] != '}')
        return false;
    uint8_t bytes[16];
    int n = 0;
    for (int i = 1; i < 37;) {
        // The dashes of "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" sit at these indexes. The groups
        // between them have even lengths, so a digit pair never straddles a dash, and the 32
        // digits fill bytes exactly.
        if (i == 9 || i == 14 || i == 19 || i == 24) {
            if (s[i] != '-')
                return false;
            ++i;
            continue;
        }
        const int h = Hex(s[i]), l = Hex(s[i + 1]);
        if (h < 0 || l < 0)
            return false;
        bytes[n++] = static_cast<uint8_t>(h * 16 + l);
        i += 2;
    }
    // The text has the first three fields with the high digits first, so they are put together by
    // shifts and not copied: "00000112" gives bytes 00 00 01 12 and Data1 0x112 on any byte order.
    // Data4 is a plain byte sequence and can be copied.
    g.Data1 = (uint32_t(bytes[0]) << 24) | (uint32_t(bytes[1]) << 16) | (uint32_t(bytes[2]) << 8) | bytes[3];
    g.Data2 = static_cast<uint16_t>((bytes[4] << 8) | bytes[5]);
    g.Data3 = static_cast<uint16_t>((bytes[6] << 8) | bytes[7]);
    std::memcpy(g.Data4, bytes + 8, 8);
    return true;
}

// Copies wide text into bytes for ParseGuid. It fails on a character beyond ASCII, and gives up on
// overlong text once 40 characters are collected; the exact length is still left to ParseGuid.
bool Narrow(LPCOLESTR lpsz, std::string& out)
{
    out.clear();
    for (; *lpsz; ++lpsz) {
        if (*lpsz > 0x7F || out.size() > CHARS_IN_GUID)
            return false;
        out += static_cast<char>(*lpsz);
    }
    return true;
}

} // namespace

// Null text is accepted and gives CLSID_NULL with success, whereas malformed text gives
// CO_E_CLASSSTRING and leaves *pclsid as it was.
HRESULT CLSIDFromString(LPCSTR lpsz, LPCLSID pclsid)
{
    if (!pclsid)
        return E_INVALIDARG;
    if (!lpsz) {
        *pclsid = CLSID_NULL;
        return NOERROR;
    }
    GUID g;
    if (!ParseGuid(lpsz, g))
        return CO_E_CLASSSTRING;
    *pclsid = g;
    return NOERROR;
}

HRESULT CLSIDFromString(LPCOLESTR lpsz, LPCLSID pclsid)
{
    if (!lpsz)
        return CLSIDFromString(static_cast<LPCSTR>(nullptr), pclsid);
    std::string narrow;
    if (!Narrow(lpsz, narrow)) {
        // The null out pointer is reported ahead of the bad text, the order that the narrow
        // version has too.
        if (!pclsid)
            return E_INVALIDARG;
        return CO_E_CLASSSTRING;
    }
    return CLSIDFromString(narrow.c_str(), pclsid);
}

// Stricter than CLSIDFromString: null text is an error here, and malformed text gives E_INVALIDARG
// and not CO_E_CLASSSTRING.
HRESULT IIDFromString(LPCSTR lpsz, LPIID lpiid)
{
    if (!lpiid)
        return E_INVALIDARG;
    GUID g;
    if (!lpsz || !ParseGuid(lpsz, g))
        return E_INVALIDARG;
    *lpiid = g;
    return S_OK;
}

HRESULT IIDFromString(LPCOLESTR lpsz, LPIID lpiid)
{
    std::string narrow;
    if (!lpsz || !Narrow(lpsz, narrow))
        return E_INVALIDARG;
    return IIDFromString(narrow.c_str(), lpiid);
}

HRESULT CoCreateGuid(GUID* pguid)
{
    if (!pguid)
        return E_INVALIDARG;
    // The generator is shared by all threads and changes its state with each draw, hence the lock.
    // It is seeded once, on the first call.
    static std::mutex mutex;
    static std::mt19937_64 engine{std::random_device{}()};
    std::lock_guard<std::mutex> guard(mutex);
    // Two 64-bit draws fill the 16 bytes: a covers Data1 to Data3, b covers Data4.
    const uint64_t a = engine(), b = engine();
    std::memcpy(pguid, &a, 8);
    std::memcpy(reinterpret_cast<BYTE*>(pguid) + 8, &b, 8);
    // The top four bits of Data3 become 4, so 0xABCD turns into 0x4BCD.
    pguid->Data3 = static_cast<uint16_t>((pguid->Data3 & 0x0FFF) | 0x4000); // version 4
    // The top two bits become binary 10, the variant mark: 0xFF turns into 0xBF, 0x05 into 0x85.
    pguid->Data4[0] = static_cast<uint8_t>((pguid->Data4[0] & 0x3F) | 0x80);
    return S_OK;
}

// ---------------------------------------------------------------------------------------------
// The class table

namespace {

// Wraps a creator function as a class factory, so that the table holds functions and ready-made
// factories in the same form.
class CreatorFactory final : public KobuComObject<CreatorFactory, IClassFactory> {
public:
    CreatorFactory(KobuClassCreator creator, DWORD flags) : m_creator(std::move(creator)), m_flags(flags) {}

    HRESULT QueryInterface(REFIID riid, void** ppv) override { return HandOut(riid, ppv, {IID_IClassFactory}); }
    HRESULT CreateInstance(IUnknown* pUnkOuter, REFIID riid, void** ppv) override
    {
        if (!ppv)
            return E_POINTER;
        *ppv = nullptr;
        // An outer object is accepted just for classes registered as aggregatable, and then the
        // first interface asked for must be IUnknown, because the outer object needs the inner
        // one's own IUnknown to control it.
        if (pUnkOuter && (!(m_flags & KOBU_CLASS_AGGREGATABLE) || riid != IID_IUnknown))
            return CLASS_E_NOAGGREGATION;
        return m_creator(pUnkOuter, riid, ppv);
    }
    HRESULT LockServer(BOOL) override { return S_OK; }

private:
    KobuClassCreator m_creator;
    DWORD m_flags;
};

// A plain record without a destructor: copying it copies the factory pointer but adds no
// reference. Whoever removes an entry from the table has to release its factory once.
struct ClassEntry {
    std::string name;
    IClassFactory* factory = nullptr;  // one reference
    bool ownKey = false;               // the volatile HKEY_CLASSES_ROOT\CLSID key is ours
};

// One loaded library, stored under its file name. A null getClassObject is remembered too, so a
// library without that export is not opened again; a null canUnloadNow keeps the library loaded.
struct Library {
    void* handle = nullptr;
    LPFNGETCLASSOBJECT getClassObject = nullptr;
    LPFNCANUNLOADNOW canUnloadNow = nullptr;
};

// The factories' references go with the table when the process ends.
struct ClassTable : std::map<GUID, ClassEntry> {
    ~ClassTable()
    {
        for (auto& [clsid, entry] : *this)
            if (entry.factory)
                entry.factory->Release();
    }
};

// Guards Table() and Libraries(), and is held around each use of them. It is not recursive, so
// code that may come back into this layer to register or create classes must run without it.
std::mutex g_tableMutex;
// Built on first use, so a registration made during another unit's static initialisation still
// finds a constructed table.
ClassTable& Table()
{
    static ClassTable table;
    return table;
}
std::map<std::string, Library>& Libraries()
{
    static std::map<std::string, Library> libraries;
    return libraries;
}

// Must be called without g_tableMutex, since the registration it triggers takes that mutex in
// AddClass.
void EnsureBuiltins()
{
    static std::once_flag once;
    std::call_once(once, [] { KobuRegisterBuiltinClasses(); });
}

// Makes the class visible as HKEY_CLASSES_ROOT\CLSID\{class id}; true when the key is new.
bool PublishClass(REFCLSID clsid, const char* friendlyName)
{
    const std::string path = "CLSID\\" + KobuGuidText(clsid);
    HKEY key = nullptr;
    DWORD disposition = 0;
    if (RegCreateKeyEx(HKEY_CLASSES_ROOT, path.c_str(), 0, nullptr, REG_OPTION_VOLATILE, KEY_ALL_ACCESS, nullptr,
                       &key, &disposition) != ERROR_SUCCESS)
        return false;
    // A stored registration of the same class keeps its own name.
    if (disposition == REG_CREATED_NEW_KEY) {
        const std::string name = friendlyName ? friendlyName : "";
        // The stored size includes the terminator, so an empty name is written as one byte.
        RegSetValueEx(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(name.c_str()),
                      static_cast<DWORD>(name.size() + 1));
    }
    RegCloseKey(key);
    return disposition == REG_CREATED_NEW_KEY;
}

// Takes over one reference on factory on each path: it is stored in the table, or released when
// the class exists and onlyIfAbsent is set. Failure to publish the registry key does not undo the
// table entry, so the class can still be created.
HRESULT AddClass(REFCLSID clsid, const char* friendlyName, IClassFactory* factory, bool onlyIfAbsent)
{
    IClassFactory* replaced = nullptr;
    {
        std::lock_guard<std::mutex> guard(g_tableMutex);
        auto it = Table().find(clsid);
        if (it != Table().end() && onlyIfAbsent) {
            factory->Release();
            return S_FALSE;
        }
        // Finds the entry or makes an empty one, so replaced is null for a new class. A replaced
        // entry keeps its ownKey mark, because PublishClass will find the key already there and
        // report it as not new.
        ClassEntry& entry = Table()[clsid];
        replaced = entry.factory;
        entry.factory = factory;
        entry.name = friendlyName ? friendlyName : "";
    }
    // Released after the lock has ended, since the last Release runs the destructor of a factory
    // that may come from elsewhere.
    if (replaced)
        replaced->Release();
    const bool ownKey = PublishClass(clsid, friendlyName);
    if (ownKey) {
        std::lock_guard<std::mutex> guard(g_tableMutex);
        // The lock was dropped in between, so the class may have been unregistered meanwhile. A
        // lookup with [] would bring it back as an entry without a factory.
        auto it = Table().find(clsid);
        if (it != Table().end())
            it->second.ownKey = true;
    }
    return S_OK;
}

// A class of a library named under HKEY_CLASSES_ROOT\CLSID\{class id}\InprocServer32.
HRESULT LibraryClassObject(REFCLSID rclsid, REFIID riid, LPVOID* ppv)
{
    const std::string path = "CLSID\\" + KobuGuidText(rclsid) + "\\InprocServer32";
    char file[4096];
    DWORD size = sizeof file;
    if (RegGetValue(HKEY_CLASSES_ROOT, path.c_str(), nullptr, RRF_RT_REG_SZ, nullptr, file, &size) != ERROR_SUCCESS ||
        !file[0])
        return REGDB_E_CLASSNOTREG;
    LPFNGETCLASSOBJECT getClassObject = nullptr;
    {
        std::lock_guard<std::mutex> guard(g_tableMutex);
        Library& lib = Libraries()[file];
        if (!lib.handle) {
            lib.handle = dlopen(file, RTLD_NOW | RTLD_LOCAL);
            if (!lib.handle) {
                // The [] lookup above has already made an empty entry; removing it lets a later
                // request try the file again.
                Libraries().erase(file);
                return HRESULT_FROM_WIN32(ERROR_MOD_NOT_FOUND);
            }
            lib.getClassObject = reinterpret_cast<LPFNGETCLASSOBJECT>(dlsym(lib.handle, "DllGetClassObject"));
            lib.canUnloadNow = reinterpret_cast<LPFNCANUNLOADNOW>(dlsym(lib.handle, "DllCanUnloadNow"));
        }
        // Copied out so that the library's own code runs without the mutex.
        getClassObject = lib.getClassObject;
    }
    if (!getClassObject)
        return CO_E_ERRORINDLL;
    return getClassObject(rclsid, riid, ppv);
}

} // namespace

HRESULT KobuRegisterClass(REFCLSID clsid, const char* friendlyName, KobuClassCreator creator, DWORD flags)
{
    if (!creator)
        return E_INVALIDARG;
    return AddClass(clsid, friendlyName, new CreatorFactory(std::move(creator), flags), false);
}

// Used for the layer's own classes, which a layer may have replaced already.
HRESULT KobuRegisterBuiltinClass(REFCLSID clsid, const char* friendlyName, KobuClassCreator creator)
{
    return AddClass(clsid, friendlyName, new CreatorFactory(std::move(creator), KOBU_CLASS_DEFAULT), true);
}

HRESULT KobuRegisterClassFactory(REFCLSID clsid, const char* friendlyName, IClassFactory* factory)
{
    if (!factory)
        return E_INVALIDARG;
    // AddClass consumes one reference, so this one is taken for the table and the caller keeps its
    // own.
    factory->AddRef();
    return AddClass(clsid, friendlyName, factory, false);
}

HRESULT KobuUnregisterClass(REFCLSID clsid)
{
    ClassEntry entry;
    {
        std::lock_guard<std::mutex> guard(g_tableMutex);
        auto it = Table().find(clsid);
        if (it == Table().end())
            return S_FALSE;
        // The copied record carries the table's reference out of the lock; it is released once
        // below.
        entry = it->second;
        Table().erase(it);
    }
    if (entry.factory)
        entry.factory->Release();
    // A key that was there before the class was registered belongs to a stored registration and is
    // left in place.
    if (entry.ownKey)
        RegDeleteTree(HKEY_CLASSES_ROOT, ("CLSID\\" + KobuGuidText(clsid)).c_str());
    return S_OK;
}

HRESULT CoGetClassObject(REFCLSID rclsid, DWORD dwClsContext, LPVOID, REFIID riid, LPVOID* ppv)
{
    if (!ppv)
        return E_INVALIDARG;
    *ppv = nullptr;
    if (!(dwClsContext & CLSCTX_INPROC))
        return REGDB_E_CLASSNOTREG;
    EnsureBuiltins();
    IClassFactory* factory = nullptr;
    {
        std::lock_guard<std::mutex> guard(g_tableMutex);
        auto it = Table().find(rclsid);
        if (it != Table().end()) {
            factory = it->second.factory;
            // The reference is taken under the lock, so a KobuUnregisterClass on another thread
            // cannot free the factory before it is used.
            factory->AddRef();
        }
    }
    // The table wins over the registry: a class registered in the process hides a library stored
    // under the same id.
    if (!factory)
        return LibraryClassObject(rclsid, riid, ppv);
    const HRESULT hr = factory->QueryInterface(riid, ppv);
    factory->Release();
    return hr;
}

HRESULT CoCreateInstance(REFCLSID rclsid, IUnknown* pUnkOuter, DWORD dwClsContext, REFIID riid, LPVOID* ppv)
{
    if (!ppv)
        return E_POINTER;
    *ppv = nullptr;
    // Held so that a creator that throws (code of another maker) does not keep its factory alive.
    CComPtr<IClassFactory> factory;
    // Takes the address of the raw member p, not of the smart pointer, whose & operator is
    // overloaded.
    HRESULT hr = CoGetClassObject(rclsid, dwClsContext, nullptr, IID_IClassFactory, reinterpret_cast<void**>(&factory.p));
    if (FAILED(hr))
        return hr;
    return factory->CreateInstance(pUnkOuter, riid, ppv);
}

void CoFreeUnusedLibraries()
{
    std::lock_guard<std::mutex> guard(g_tableMutex);
    for (auto it = Libraries().begin(); it != Libraries().end();) {
        // A library goes when it exports DllCanUnloadNow and answers S_OK. Its entry is erased
        // with it, so the next request loads the file afresh.
        if (it->second.canUnloadNow && it->second.canUnloadNow() == S_OK) {
            dlclose(it->second.handle);
            it = Libraries().erase(it);
        } else {
            ++it;
        }
    }
}
