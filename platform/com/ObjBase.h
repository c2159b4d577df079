#pragma once
// COM start-up, object creation over the in-process class table, task memory and class id text.
//
// Classes come from the class table, filled by the layers and libraries of the process
// (KobuRegisterClass), or from a library named by the InprocServer32 key of the class under
// HKEY_CLASSES_ROOT\CLSID, loaded with dlopen and asked through its DllGetClassObject. Every
// registered class is also visible as HKEY_CLASSES_ROOT\CLSID\{class id} (a volatile key whose
// default value is the class's friendly name), as the registry probes of the system expect.
// There are no apartments here: objects may be used from any thread, and creation works also on
// a thread that did not initialise COM.

#include "com/Unknwn.h"

#include <functional>
#include <string>

using LPIID = IID*;

// Apartment models and options.
#define COINIT_MULTITHREADED 0x0u
#define COINIT_APARTMENTTHREADED 0x2u
#define COINIT_DISABLE_OLE1DDE 0x4u
#define COINIT_SPEED_OVER_MEMORY 0x8u

// Server kinds.
#define CLSCTX_INPROC_SERVER 0x1u
#define CLSCTX_INPROC_HANDLER 0x2u
#define CLSCTX_LOCAL_SERVER 0x4u
#define CLSCTX_REMOTE_SERVER 0x10u
#define CLSCTX_INPROC (CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER)
#define CLSCTX_SERVER (CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER | CLSCTX_REMOTE_SERVER)
#define CLSCTX_ALL (CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER | CLSCTX_LOCAL_SERVER | CLSCTX_REMOTE_SERVER)

#ifndef CHARS_IN_GUID
#define CHARS_IN_GUID 39
#endif
#ifndef NOERROR
#define NOERROR S_OK
#endif
#ifndef CO_E_ALREADYINITIALIZED
#define CO_E_ALREADYINITIALIZED kobuHr(0x800401F1u)
#endif
#ifndef CO_E_DLLNOTFOUND
#define CO_E_DLLNOTFOUND kobuHr(0x800401F8u)
#endif
#ifndef CO_E_ERRORINDLL
#define CO_E_ERRORINDLL kobuHr(0x800401F9u)
#endif

// Initialises COM on the calling thread: S_OK the first time, S_FALSE when the thread already
// uses the same model, RPC_E_CHANGED_MODE (counting nothing) when it asks for the other one.
// Each successful call (S_OK or S_FALSE) is paired with one CoUninitialize.
HRESULT CoInitializeEx(LPVOID pvReserved, DWORD dwCoInit);
HRESULT CoInitialize(LPVOID pvReserved);
void CoUninitialize();

HRESULT CoCreateInstance(REFCLSID rclsid, IUnknown* pUnkOuter, DWORD dwClsContext, REFIID riid, LPVOID* ppv);
HRESULT CoGetClassObject(REFCLSID rclsid, DWORD dwClsContext, LPVOID pvReserved, REFIID riid, LPVOID* ppv);
// Releases the libraries loaded for InprocServer32 classes whose DllCanUnloadNow answers S_OK.
void CoFreeUnusedLibraries();

LPVOID CoTaskMemAlloc(SIZE_T cb);
LPVOID CoTaskMemRealloc(LPVOID pv, SIZE_T cb);
void CoTaskMemFree(LPVOID pv);

// Class ids as text: "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}", upper-case hexadecimal.
// StringFromGUID2 returns the characters written with the terminator (39), 0 when the buffer is
// too small. StringFromCLSID and StringFromIID return task memory.
int StringFromGUID2(REFGUID rguid, LPOLESTR lpsz, int cchMax);
int StringFromGUID2(REFGUID rguid, LPSTR lpsz, int cchMax);
HRESULT StringFromCLSID(REFCLSID rclsid, LPOLESTR* lplpsz);
HRESULT StringFromCLSID(REFCLSID rclsid, LPSTR* lplpsz);
HRESULT StringFromIID(REFIID rclsid, LPOLESTR* lplpsz);
HRESULT StringFromIID(REFIID rclsid, LPSTR* lplpsz);
// CO_E_CLASSSTRING for text that is not a class id in braces; a null text gives CLSID_NULL.
HRESULT CLSIDFromString(LPCOLESTR lpsz, LPCLSID pclsid);
HRESULT CLSIDFromString(LPCSTR lpsz, LPCLSID pclsid);
// E_INVALIDARG for text that is not an interface id in braces.
HRESULT IIDFromString(LPCOLESTR lpsz, LPIID lpiid);
HRESULT IIDFromString(LPCSTR lpsz, LPIID lpiid);
HRESULT CoCreateGuid(GUID* pguid);

// The text of a class id as std::string (the same form as StringFromGUID2).
std::string KobuGuidText(REFGUID guid);

// Signatures of an in-process server library's entry points.
using LPFNGETCLASSOBJECT = HRESULT (*)(REFCLSID, REFIID, LPVOID*);
using LPFNCANUNLOADNOW = HRESULT (*)();

// ---------------------------------------------------------------------------------------------
// The class table.

// Makes one object of a class: with pUnkOuter (only given when the class was registered as
// aggregatable) riid is IID_IUnknown and the result is the object's inner unknown.
using KobuClassCreator = std::function<HRESULT(IUnknown* pUnkOuter, REFIID riid, void** ppv)>;

enum KobuClassFlags : DWORD {
    KOBU_CLASS_DEFAULT = 0,
    KOBU_CLASS_AGGREGATABLE = 1,  // the creator accepts an outer unknown
};

// Registers (or replaces) a class of this process. CoCreateInstance refuses aggregation with
// CLASS_E_NOAGGREGATION for a class without KOBU_CLASS_AGGREGATABLE.
HRESULT KobuRegisterClass(REFCLSID clsid, const char* friendlyName, KobuClassCreator creator,
                          DWORD flags = KOBU_CLASS_DEFAULT);
// Registers a class by its class factory (one reference is kept); the factory decides on
// aggregation.
HRESULT KobuRegisterClassFactory(REFCLSID clsid, const char* friendlyName, IClassFactory* factory);
// S_FALSE when the class was not registered.
HRESULT KobuUnregisterClass(REFCLSID clsid);
