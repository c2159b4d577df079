/*
 * Keeps named VARIANT values in a vector, found by a linear search on the exact name. Write stores
 * its own copy, and Read and EnumProperty hand out copies, so no caller shares memory with the
 * bag. These three take m_lock for their whole run; the destructor releases what the bag still
 * owns.
 */
#include "dshow/base/MediaPropertyBag.h"

CMediaPropertyBag::CMediaPropertyBag(LPUNKNOWN pUnk, HRESULT* phr) : CUnknown("Media property bag", pUnk, phr) {}

CMediaPropertyBag::~CMediaPropertyBag()
{
    for (Property& p : m_properties)
        VariantClear(&p.value);
}

CUnknown* CMediaPropertyBag::CreateInstance(LPUNKNOWN pUnk, HRESULT* phr)
{
    return KobuNewUnknown<CMediaPropertyBag>(phr, pUnk, phr);
}

HRESULT CMediaPropertyBag::NonDelegatingQueryInterface(REFIID riid, void** ppv)
{
    if (riid == IID_IMediaPropertyBag)
        return GetInterface(static_cast<IMediaPropertyBag*>(this), ppv);
    if (riid == IID_IPropertyBag)
        return GetInterface(static_cast<IPropertyBag*>(this), ppv);
    return CUnknown::NonDelegatingQueryInterface(riid, ppv);
}

HRESULT CMediaPropertyBag::Read(LPCSTR pszPropName, VARIANT* pVar, IErrorLog*)
{
    CheckPointer(pszPropName, E_POINTER);
    CheckPointer(pVar, E_POINTER);
    CAutoLock lock(&m_lock);
    for (Property& p : m_properties) {
        if (p.name != pszPropName)
            continue;
        // The type in pVar on entry selects the result, so it must be initialised: with 30 stored
        // as VT_I4, VT_EMPTY yields that VT_I4, while VT_BSTR yields the text 30.
        if (pVar->vt == VT_EMPTY)
            return VariantCopy(pVar, &p.value);
        // Saved first because VariantClear resets vt to VT_EMPTY.
        VARTYPE wanted = pVar->vt;
        VariantClear(pVar);
        return VariantChangeType(pVar, &p.value, 0, wanted);
    }
    return E_INVALIDARG;
}

HRESULT CMediaPropertyBag::Write(LPCSTR pszPropName, VARIANT* pVar)
{
    CheckPointer(pszPropName, E_POINTER);
    CheckPointer(pVar, E_POINTER);
    CAutoLock lock(&m_lock);
    VARIANT copy;
    VariantInit(&copy);
    // Copied before the list is touched, so a failed copy leaves the old value in place.
    HRESULT hr = VariantCopy(&copy, pVar);
    if (FAILED(hr))
        return hr;
    for (Property& p : m_properties) {
        if (p.name == pszPropName) {
            VariantClear(&p.value);
            // The plain assignment hands over what the copy owns, so the copy must not be cleared
            // afterwards.
            p.value = copy;
            return S_OK;
        }
    }
    m_properties.push_back(Property{pszPropName, copy});
    return S_OK;
}

HRESULT CMediaPropertyBag::EnumProperty(ULONG iProperty, VARIANT* pvarPropertyName, VARIANT* pvarPropertyValue)
{
    CheckPointer(pvarPropertyName, E_POINTER);
    CheckPointer(pvarPropertyValue, E_POINTER);
    CAutoLock lock(&m_lock);
    if (iProperty >= m_properties.size())
        return E_FAIL;
    const Property& p = m_properties[iProperty];
    // Initialised rather than cleared: whatever the caller's variants held before is overwritten,
    // not released.
    VariantInit(pvarPropertyName);
    pvarPropertyName->vt = VT_BSTR;
    pvarPropertyName->bstrVal = KobuBstrFromUtf8(p.name);
    if (!pvarPropertyName->bstrVal)
        return E_OUTOFMEMORY;
    VariantInit(pvarPropertyValue);
    HRESULT hr = VariantCopy(pvarPropertyValue, &p.value);
    // On failure the name is released here, so the caller has nothing to free.
    if (FAILED(hr))
        VariantClear(pvarPropertyName);
    return hr;
}
