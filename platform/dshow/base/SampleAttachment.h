#pragma once
// Our media samples carry one object of the filter that filled them until they go back to their
// allocator: a picture whose rows are made only when asked (DeferredRgbRows.h) rides with its
// sample this way, through in-place filters, to the filter that makes the rest of it.

#include "com/ComPtr.h"
#include "com/Unknwn.h"

struct IKobuSampleAttachment : IUnknown {
    // Replaces the attached object (null: none); the sample keeps a reference until it is
    // attached another one or goes back to its allocator.
    virtual HRESULT STDMETHODCALLTYPE SetAttachment(IUnknown* object) = 0;
    // The attached object with a reference; S_FALSE and null when there is none.
    virtual HRESULT STDMETHODCALLTYPE GetAttachment(IUnknown** object) = 0;
};
KOBU_INTERFACE_ID(IKobuSampleAttachment, 0xB4B658A9, 0x593E, 0x4EF5, 0x97, 0x53, 0xBA, 0x68, 0xB8, 0xC9, 0x2F, 0xEB);

// The object of that kind attached to the sample, or null.
template <class Interface>
CComPtr<Interface> KobuSampleAttachment(IUnknown* sample)
{
    CComPtr<IKobuSampleAttachment> carrier;
    CComPtr<IUnknown> object;
    CComPtr<Interface> wanted;
    if (sample && SUCCEEDED(sample->QueryInterface(IID_PPV_ARGS(&carrier))) && carrier &&
        carrier->GetAttachment(&object) == S_OK && object)
        object->QueryInterface(IID_PPV_ARGS(&wanted));
    return wanted;
}
