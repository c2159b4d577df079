#pragma once
// The codec settings interface of encoders and decoders: values by property id, and the range a
// value may take.

#include "com/OleAuto.h"
#include "com/Unknwn.h"

struct ICodecAPI : IUnknown {
    virtual HRESULT IsSupported(const GUID* Api) = 0;
    virtual HRESULT IsModifiable(const GUID* Api) = 0;
    virtual HRESULT GetParameterRange(const GUID* Api, VARIANT* ValueMin, VARIANT* ValueMax,
                                      VARIANT* SteppingDelta) = 0;
    virtual HRESULT GetParameterValues(const GUID* Api, VARIANT** Values, ULONG* ValuesCount) = 0;
    virtual HRESULT GetDefaultValue(const GUID* Api, VARIANT* Value) = 0;
    virtual HRESULT GetValue(const GUID* Api, VARIANT* Value) = 0;
    virtual HRESULT SetValue(const GUID* Api, VARIANT* Value) = 0;
};
KOBU_INTERFACE_ID(ICodecAPI, 0x901DB4C7, 0x31CE, 0x41A2, 0x85, 0xDC, 0x8F, 0xA0, 0xBF, 0x41, 0xB8, 0xDA);
