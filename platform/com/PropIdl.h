#pragma once
// PROPVARIANT: the typed value of an attribute, an event or a stored property, and the property
// keys of property stores.

#include "com/OleAuto.h"
#include "com/Unknwn.h"

#ifndef VT_LPSTR
#define VT_LPSTR VARTYPE(30)
#endif
#ifndef VT_CLSID
#define VT_CLSID VARTYPE(72)
#endif
#ifndef VT_VECTOR
#define VT_VECTOR VARTYPE(0x1000)
#endif

struct BLOB {
    ULONG cbSize;
    BYTE* pBlobData;
};

struct PROPVARIANT {
    VARTYPE vt;
    WORD wReserved1;
    WORD wReserved2;
    WORD wReserved3;
    union {
        ULONG ulVal;
        ULARGE_INTEGER uhVal;
        double dblVal;
        CLSID* puuid;
        LPSTR pszVal;
        BLOB caub;  // VT_VECTOR | VT_UI1
        IUnknown* punkVal;
        LONG lVal;
        LONGLONG hVal;
    };
};
using REFPROPVARIANT = const PROPVARIANT&;

HRESULT PropVariantClear(PROPVARIANT* pvar);
HRESULT PropVariantCopy(PROPVARIANT* pvarDest, const PROPVARIANT* pvarSrc);
inline void PropVariantInit(PROPVARIANT* pvar) { *pvar = PROPVARIANT{}; }

// A property of a property store: a format id and a property number.
struct PROPERTYKEY {
    GUID fmtid;
    DWORD pid;
};
using REFPROPERTYKEY = const PROPERTYKEY&;
inline bool operator==(const PROPERTYKEY& a, const PROPERTYKEY& b) { return a.fmtid == b.fmtid && a.pid == b.pid; }
