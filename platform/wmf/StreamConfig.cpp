/*
 * Wraps one KobuStreamSettings value in a COM object with three interfaces, so that the stream,
 * media-property and property-vault methods all work on the same m_settings. Text, byte blocks and
 * media types go out in two steps: a call without a buffer answers the size needed, and a second
 * call fills the buffer. KobuMediaTypeOf makes these two calls for a caller that wants a
 * CMediaType from an IWMMediaProps.
 */
#include "wmf/StreamConfig.h"

#include "wmf/StringOut.h"
#include "wmf/Wmsdk.h"

#include <new>

KobuStreamConfig* KobuStreamConfig::Create(KobuStreamSettings settings)
{
    return new (std::nothrow) KobuStreamConfig(std::move(settings));
}

// The pointer leads into the object itself, so it is valid only while config lives, and it shows
// later changes made through the setters. A null config gives null.
const KobuStreamSettings* KobuStreamConfig::SettingsOf(IWMStreamConfig* config)
{
    auto* own = dynamic_cast<KobuStreamConfig*>(config);
    return own ? &own->m_settings : nullptr;
}

HRESULT KobuStreamConfig::QueryInterface(REFIID riid, void** ppv)
{
    if (!ppv)
        return E_POINTER;
    *ppv = nullptr;
    // IUnknown has to give the same pointer at each query, since COM tells objects apart by it, so
    // it is tied to the IWMStreamConfig2 base. IWMVideoMediaProps is answered only for video;
    // other streams get that base as plain IWMMediaProps.
    if (riid == IID_IUnknown || riid == IID_IWMStreamConfig || riid == IID_IWMStreamConfig2)
        *ppv = static_cast<IWMStreamConfig2*>(this);
    else if (riid == IID_IWMMediaProps || (riid == IID_IWMVideoMediaProps && m_settings.IsVideo()))
        *ppv = static_cast<IWMVideoMediaProps*>(this);
    else if (riid == IID_IWMPropertyVault)
        *ppv = static_cast<IWMPropertyVault*>(this);
    else
        return E_NOINTERFACE;
    AddRef();
    return S_OK;
}

HRESULT KobuStreamConfig::GetStreamType(GUID* pguidStreamType)
{
    if (!pguidStreamType)
        return E_POINTER;
    *pguidStreamType = m_settings.type;
    return S_OK;
}

HRESULT KobuStreamConfig::GetStreamNumber(WORD* pwStreamNum)
{
    if (!pwStreamNum)
        return E_POINTER;
    *pwStreamNum = m_settings.number;
    return S_OK;
}

HRESULT KobuStreamConfig::SetStreamNumber(WORD wStreamNum)
{
    if (wStreamNum == 0)
        return E_INVALIDARG;
    m_settings.number = wStreamNum;
    return S_OK;
}

HRESULT KobuStreamConfig::GetStreamName(LPSTR pwszStreamName, WORD* pcchStreamName)
{
    // The size counts the terminating zero, so "abc" needs 4. The count is a WORD: a name that
    // needs more than 65535 gives E_UNEXPECTED.
    return KobuStringOut(m_settings.name, pwszStreamName, pcchStreamName);
}

HRESULT KobuStreamConfig::SetStreamName(LPCSTR pwszStreamName)
{
    if (!pwszStreamName)
        return E_POINTER;
    m_settings.name = pwszStreamName;
    return S_OK;
}

HRESULT KobuStreamConfig::GetConnectionName(LPSTR pwszInputName, WORD* pcchInputName)
{
    return KobuStringOut(m_settings.connection, pwszInputName, pcchInputName);
}

HRESULT KobuStreamConfig::SetConnectionName(LPCSTR pwszInputName)
{
    if (!pwszInputName)
        return E_POINTER;
    m_settings.connection = pwszInputName;
    return S_OK;
}

HRESULT KobuStreamConfig::GetBitrate(DWORD* pdwBitrate)
{
    if (!pdwBitrate)
        return E_POINTER;
    *pdwBitrate = m_settings.bitrate;
    return S_OK;
}

HRESULT KobuStreamConfig::SetBitrate(DWORD pdwBitrate)
{
    m_settings.bitrate = pdwBitrate;
    return S_OK;
}

HRESULT KobuStreamConfig::GetBufferWindow(DWORD* pmsBufferWindow)
{
    if (!pmsBufferWindow)
        return E_POINTER;
    *pmsBufferWindow = m_settings.bufferWindow;
    return S_OK;
}

HRESULT KobuStreamConfig::SetBufferWindow(DWORD msBufferWindow)
{
    m_settings.bufferWindow = msBufferWindow;
    return S_OK;
}

HRESULT KobuStreamConfig::AddDataUnitExtension(GUID guidExtensionSystemID, WORD cbExtensionDataSize,
                                               BYTE* pbExtensionSystemInfo, DWORD cbExtensionSystemInfo)
{
    if (!pbExtensionSystemInfo && cbExtensionSystemInfo)
        return E_POINTER;
    if (cbExtensionDataSize == 0)
        return E_INVALIDARG;
    // Each id can be added once; a repeated one is refused and the first entry stays unchanged.
    for (const KobuDataUnitExtension& e : m_settings.extensions)
        if (e.id == guidExtensionSystemID)
            return NS_E_INVALID_REQUEST;
    KobuDataUnitExtension e;
    e.id = guidExtensionSystemID;
    e.dataSize = cbExtensionDataSize;
    // A null pointer gets here only with a size of 0 and gives an empty block.
    e.systemInfo.assign(pbExtensionSystemInfo, pbExtensionSystemInfo + cbExtensionSystemInfo);
    m_settings.extensions.push_back(std::move(e));
    return S_OK;
}

HRESULT KobuStreamConfig::GetDataUnitExtensionCount(WORD* pcDataUnitExtensions)
{
    if (!pcDataUnitExtensions)
        return E_POINTER;
    *pcDataUnitExtensions = WORD(m_settings.extensions.size());
    return S_OK;
}

HRESULT KobuStreamConfig::GetDataUnitExtension(WORD wDataUnitExtensionNumber, GUID* pguidExtensionSystemID,
                                               WORD* pcbExtensionDataSize, BYTE* pbExtensionSystemInfo,
                                               DWORD* pcbExtensionSystemInfo)
{
    if (!pguidExtensionSystemID || !pcbExtensionDataSize)
        return E_POINTER;
    if (wDataUnitExtensionNumber >= m_settings.extensions.size())
        return E_INVALIDARG;
    const KobuDataUnitExtension& e = m_settings.extensions[wDataUnitExtensionNumber];
    *pguidExtensionSystemID = e.id;
    *pcbExtensionDataSize = e.dataSize;
    // The system info is optional. The id and data size are already written, so a caller without a
    // size pointer is done, and one whose buffer turns out too small still has both.
    if (!pcbExtensionSystemInfo)
        return S_OK;
    return KobuBytesOut(e.systemInfo, pbExtensionSystemInfo, pcbExtensionSystemInfo);
}

HRESULT KobuStreamConfig::RemoveAllDataUnitExtensions()
{
    m_settings.extensions.clear();
    return S_OK;
}

// Answers from the media type, which SetMediaType replaces, while GetStreamType answers from the
// settings' own type, which no method here changes.
HRESULT KobuStreamConfig::GetType(GUID* pguidType)
{
    if (!pguidType)
        return E_POINTER;
    *pguidType = m_settings.mediaType.majortype;
    return S_OK;
}

HRESULT KobuStreamConfig::GetMediaType(WM_MEDIA_TYPE* pType, DWORD* pcbType)
{
    return KobuMediaTypeOut(m_settings.mediaType, pType, pcbType);
}

HRESULT KobuStreamConfig::SetMediaType(WM_MEDIA_TYPE* pType)
{
    if (!pType)
        return E_POINTER;
    if (pType->cbFormat && !pType->pbFormat)
        return E_INVALIDARG;
    HRESULT hr = m_settings.mediaType.Set(*pType);
    return FAILED(hr) ? hr : S_OK;
}

HRESULT KobuStreamConfig::GetMaxKeyFrameSpacing(LONGLONG* pllTime)
{
    if (!pllTime)
        return E_POINTER;
    *pllTime = m_settings.maxKeyFrameSpacing;
    return S_OK;
}

HRESULT KobuStreamConfig::SetMaxKeyFrameSpacing(LONGLONG llTime)
{
    if (llTime < 0)
        return E_INVALIDARG;
    m_settings.maxKeyFrameSpacing = llTime;
    return S_OK;
}

HRESULT KobuStreamConfig::GetQuality(DWORD* pdwQuality)
{
    if (!pdwQuality)
        return E_POINTER;
    *pdwQuality = m_settings.quality;
    return S_OK;
}

HRESULT KobuStreamConfig::SetQuality(DWORD dwQuality)
{
    if (dwQuality > 100)
        return E_INVALIDARG;
    m_settings.quality = dwQuality;
    return S_OK;
}

HRESULT KobuStreamConfig::GetPropertyCount(DWORD* pdwCount)
{
    if (!pdwCount)
        return E_POINTER;
    *pdwCount = DWORD(m_settings.vault.size());
    return S_OK;
}

HRESULT KobuStreamConfig::GetPropertyByName(LPCSTR pszName, WMT_ATTR_DATATYPE* pType, BYTE* pValue, DWORD* pdwSize)
{
    if (!pszName || !pType || !pdwSize)
        return E_POINTER;
    const KobuTypedValue* v = KobuFindValue(m_settings.vault, pszName);
    if (!v)
        return NS_E_INVALID_REQUEST;
    *pType = v->type;
    // The type is written before the buffer is looked at, so a call that only asks for the size
    // learns the type too.
    return KobuBytesOut(v->bytes, pValue, pdwSize);
}

HRESULT KobuStreamConfig::SetProperty(LPCSTR pszName, WMT_ATTR_DATATYPE pType, BYTE* pValue, DWORD dwSize)
{
    KobuTypedValue v;
    // The value is made completely before the vault is touched, so a failed call leaves the
    // settings as they were.
    HRESULT hr = KobuMakeTypedValue(pszName, pType, pValue, dwSize, &v);
    if (FAILED(hr))
        return hr;
    KobuSetValue(m_settings.vault, std::move(v));
    return S_OK;
}

HRESULT KobuStreamConfig::CopyPropertiesFrom(IWMPropertyVault* pIWMPropertyVault)
{
    // The vault is read directly from the other object's settings, so the source must be of this
    // class; a null pointer also ends in E_INVALIDARG. The vault here is not cleared first.
    auto* other = dynamic_cast<KobuStreamConfig*>(pIWMPropertyVault);
    if (!other)
        return E_INVALIDARG;
    for (const KobuTypedValue& v : other->m_settings.vault)
        KobuSetValue(m_settings.vault, v);
    return S_OK;
}

HRESULT KobuStreamConfig::Clear()
{
    m_settings.vault.clear();
    return S_OK;
}

HRESULT KobuMediaTypeOut(const AM_MEDIA_TYPE& mt, WM_MEDIA_TYPE* pType, DWORD* pcbType)
{
    if (!pcbType)
        return E_POINTER;
    // Structure and format block share one buffer: a format of 18 bytes needs
    // sizeof(WM_MEDIA_TYPE) + 18.
    const DWORD needed = DWORD(sizeof(WM_MEDIA_TYPE) + mt.cbFormat);
    if (!pType) {
        *pcbType = needed;
        return S_OK;
    }
    if (*pcbType < needed) {
        *pcbType = needed;
        return ASF_E_BUFFERTOOSMALL;
    }
    *pType = mt;
    // The structure copy above also took over the source's pointers. pUnk is cleared because no
    // reference was added for the caller, and pbFormat is turned to the bytes right behind the
    // structure. The caller therefore releases the buffer as a whole and must not free pbFormat by
    // itself.
    pType->pUnk = nullptr;
    pType->pbFormat = mt.cbFormat ? reinterpret_cast<BYTE*>(pType + 1) : nullptr;
    if (mt.cbFormat)
        std::memcpy(pType->pbFormat, mt.pbFormat, mt.cbFormat);
    *pcbType = needed;
    return S_OK;
}

HRESULT KobuMediaTypeOf(IWMMediaProps* props, CMediaType* mt)
{
    if (!props || !mt)
        return E_POINTER;
    DWORD size = 0;
    HRESULT hr = props->GetMediaType(nullptr, &size);
    if (FAILED(hr))
        return hr;
    // The format pointer in wm leads into this block, which ends with the function, so the type is
    // handed to mt through Set while the block still exists.
    std::vector<BYTE> block(size);
    auto* wm = reinterpret_cast<WM_MEDIA_TYPE*>(block.data());
    hr = props->GetMediaType(wm, &size);
    return FAILED(hr) ? hr : mt->Set(*wm);
}
