/*
 * Keeps one media type by value and hands it out, replaces it or lends it to other code of this
 * layer, while the connection name stays as given to Create.
 */
#include "wmf/InputMediaProps.h"

#include "wmf/StreamConfig.h"
#include "wmf/StringOut.h"

#include <new>

KobuInputMediaProps* KobuInputMediaProps::Create(std::string connection, const CMediaType& mediaType)
{
    return new (std::nothrow) KobuInputMediaProps(std::move(connection), mediaType);
}

const CMediaType* KobuInputMediaProps::MediaTypeOf(IWMInputMediaProps* props)
{
    // Any object may implement the interface, so the cast checks for this class. The pointer
    // points into the object and is valid only as long as it lives.
    auto* own = dynamic_cast<KobuInputMediaProps*>(props);
    return own ? &own->m_mediaType : nullptr;
}

HRESULT KobuInputMediaProps::QueryInterface(REFIID riid, void** ppv)
{
    return HandOut(riid, ppv, {IID_IWMMediaProps, IID_IWMInputMediaProps});
}

HRESULT KobuInputMediaProps::GetType(GUID* pguidType)
{
    if (!pguidType)
        return E_POINTER;
    *pguidType = m_mediaType.majortype;
    return S_OK;
}

HRESULT KobuInputMediaProps::GetMediaType(WM_MEDIA_TYPE* pType, DWORD* pcbType)
{
    return KobuMediaTypeOut(m_mediaType, pType, pcbType);
}

HRESULT KobuInputMediaProps::SetMediaType(WM_MEDIA_TYPE* pType)
{
    if (!pType)
        return E_POINTER;
    // A format length without a format block is refused before the kept type is touched.
    if (pType->cbFormat && !pType->pbFormat)
        return E_INVALIDARG;
    HRESULT hr = m_mediaType.Set(*pType);
    return FAILED(hr) ? hr : S_OK;
}

HRESULT KobuInputMediaProps::GetConnectionName(LPSTR pwszName, WORD* pcchName)
{
    return KobuStringOut(m_connection, pwszName, pcchName);
}

HRESULT KobuInputMediaProps::GetGroupName(LPSTR pwszName, WORD* pcchName)
{
    return KobuStringOut(std::string(), pwszName, pcchName);
}
