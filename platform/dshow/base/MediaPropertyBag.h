#pragma once
// Media property bags: the bag (CLSID_MediaPropertyBag) in which a graph object puts properties
// such as "INFO/KoBu" for a multiplexer, and the interface through which the multiplexer loads it.

#include "com/ObjIdl.h"
#include "dshow/base/ComBase.h"
#include "dshow/base/Interfaces.h"
#include "dshow/base/WxUtil.h"

#include <string>
#include <vector>

struct IMediaPropertyBag : IPropertyBag {
    // The property at an index: its name (a BSTR) and its value; E_FAIL past the last.
    virtual HRESULT EnumProperty(ULONG iProperty, VARIANT* pvarPropertyName, VARIANT* pvarPropertyValue) = 0;
};
KOBU_INTERFACE_ID(IMediaPropertyBag, 0x6025A880, 0xC0D5, 0x11D0, 0xBD, 0x4E, 0x00, 0xA0, 0xC9, 0x11, 0xCE, 0x86);

struct IPersistMediaPropertyBag : IPersist {
    virtual HRESULT InitNew() = 0;
    virtual HRESULT Load(IMediaPropertyBag* pPropBag, IErrorLog* pErrorLog) = 0;
    virtual HRESULT Save(IMediaPropertyBag* pPropBag, BOOL fClearDirty, BOOL fSaveAllProperties) = 0;
};
KOBU_INTERFACE_ID(IPersistMediaPropertyBag, 0x5738E040, 0xB67F, 0x11D0, 0xBD, 0x4D, 0x00, 0xA0, 0xC9, 0x11, 0xCE,
                  0x86);

class CMediaPropertyBag : public CUnknown, public IMediaPropertyBag {
public:
    CMediaPropertyBag(LPUNKNOWN pUnk, HRESULT* phr);
    ~CMediaPropertyBag() override;
    static CUnknown* CreateInstance(LPUNKNOWN pUnk, HRESULT* phr);

    DECLARE_IUNKNOWN
    HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

    // Properties keep the order they were first written in; writing a name again replaces the
    // value.
    HRESULT Read(LPCSTR pszPropName, VARIANT* pVar, IErrorLog* pErrorLog) override;
    HRESULT Write(LPCSTR pszPropName, VARIANT* pVar) override;
    HRESULT EnumProperty(ULONG iProperty, VARIANT* pvarPropertyName, VARIANT* pvarPropertyValue) override;

private:
    struct Property {
        std::string name;
        VARIANT value;
    };
    CCritSec m_lock;
    std::vector<Property> m_properties;
};
