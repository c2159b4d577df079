#pragma once
// Persistence, property bags and monikers, as far as the device enumerator and the filter mapper
// use them. Property names and display names are UTF-8 (display names in task memory); property
// values are VARIANTs with BSTR strings.

#include "com/ObjBase.h"
#include "com/OleAuto.h"

#ifndef KOBU_IPERSIST_DEFINED
#define KOBU_IPERSIST_DEFINED
struct IPersist : IUnknown {
    virtual HRESULT GetClassID(CLSID* pClassID) = 0;
};
KOBU_INTERFACE_ID(IPersist, 0x0000010C, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46);
#endif

struct IErrorLog : IUnknown {
    virtual HRESULT AddError(LPCSTR pszPropName, EXCEPINFO* pExcepInfo) = 0;
};
KOBU_INTERFACE_ID(IErrorLog, 0x3127CA40, 0x446E, 0x11CE, 0x81, 0x35, 0x00, 0xAA, 0x00, 0x4B, 0xB8, 0x51);

// Read: when *pVar holds VT_EMPTY the property comes in its own type; another type asks for a
// conversion. A missing property gives E_INVALIDARG.
struct IPropertyBag : IUnknown {
    virtual HRESULT Read(LPCSTR pszPropName, VARIANT* pVar, IErrorLog* pErrorLog) = 0;
    virtual HRESULT Write(LPCSTR pszPropName, VARIANT* pVar) = 0;
};
KOBU_INTERFACE_ID(IPropertyBag, 0x55272A00, 0x42CB, 0x11CE, 0x81, 0x35, 0x00, 0xAA, 0x00, 0x4B, 0xB8, 0x51);

struct IPersistPropertyBag : IPersist {
    virtual HRESULT InitNew() = 0;
    virtual HRESULT Load(IPropertyBag* pPropBag, IErrorLog* pErrorLog) = 0;
    virtual HRESULT Save(IPropertyBag* pPropBag, BOOL fClearDirty, BOOL fSaveAllProperties) = 0;
};
KOBU_INTERFACE_ID(IPersistPropertyBag, 0x37D84F60, 0x42CB, 0x11CE, 0x81, 0x35, 0x00, 0xAA, 0x00, 0x4B, 0xB8,
                  0x51);

struct IBindCtx : IUnknown {
    virtual HRESULT RegisterObjectBound(IUnknown* punk) = 0;
    virtual HRESULT RevokeObjectBound(IUnknown* punk) = 0;
    virtual HRESULT ReleaseBoundObjects() = 0;
};
using LPBC = IBindCtx*;
using LPBINDCTX = IBindCtx*;
KOBU_INTERFACE_ID(IBindCtx, 0x0000000E, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46);

enum MKSYS {
    MKSYS_NONE = 0,
    MKSYS_GENERICCOMPOSITE = 1,
    MKSYS_FILEMONIKER = 2,
    MKSYS_ANTIMONIKER = 3,
    MKSYS_ITEMMONIKER = 4,
    MKSYS_POINTERMONIKER = 5,
    MKSYS_CLASSMONIKER = 7,
    MKSYS_OBJREFMONIKER = 8,
    MKSYS_SESSIONMONIKER = 9,
    MKSYS_LUAMONIKER = 10,
};

#ifndef MK_E_NOOBJECT
#define MK_E_NOOBJECT kobuHr(0x800401E5u)
#endif
#ifndef MK_E_NOSTORAGE
#define MK_E_NOSTORAGE kobuHr(0x800401EDu)
#endif

struct IMoniker : IPersist {
    virtual HRESULT BindToObject(IBindCtx* pbc, IMoniker* pmkToLeft, REFIID riidResult, void** ppvResult) = 0;
    virtual HRESULT BindToStorage(IBindCtx* pbc, IMoniker* pmkToLeft, REFIID riid, void** ppvObj) = 0;
    virtual HRESULT IsEqual(IMoniker* pmkOtherMoniker) = 0;
    virtual HRESULT Hash(DWORD* pdwHash) = 0;
    // The display name in task memory (free it with CoTaskMemFree).
    virtual HRESULT GetDisplayName(IBindCtx* pbc, IMoniker* pmkToLeft, LPSTR* ppszDisplayName) = 0;
    virtual HRESULT IsSystemMoniker(DWORD* pdwMksys) = 0;
};
using LPMONIKER = IMoniker*;
KOBU_INTERFACE_ID(IMoniker, 0x0000000F, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46);

struct IEnumMoniker : IUnknown {
    virtual HRESULT Next(ULONG celt, IMoniker** rgelt, ULONG* pceltFetched) = 0;
    virtual HRESULT Skip(ULONG celt) = 0;
    virtual HRESULT Reset() = 0;
    virtual HRESULT Clone(IEnumMoniker** ppenum) = 0;
};
KOBU_INTERFACE_ID(IEnumMoniker, 0x00000102, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46);

HRESULT CreateBindCtx(DWORD reserved, LPBC* ppbc);
