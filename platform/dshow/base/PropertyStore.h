#pragma once
// Property stores: values by property key, as media objects take their settings.

#include "com/PropIdl.h"

struct IPropertyStore : IUnknown {
    virtual HRESULT GetCount(DWORD* cProps) = 0;
    virtual HRESULT GetAt(DWORD iProp, PROPERTYKEY* pkey) = 0;
    virtual HRESULT GetValue(REFPROPERTYKEY key, PROPVARIANT* pv) = 0;
    virtual HRESULT SetValue(REFPROPERTYKEY key, REFPROPVARIANT propvar) = 0;
    virtual HRESULT Commit() = 0;
};
KOBU_INTERFACE_ID(IPropertyStore, 0x886D8EEB, 0x8CF2, 0x4446, 0x8D, 0x02, 0xCD, 0xBA, 0x1D, 0xBD, 0xCF, 0x99);
