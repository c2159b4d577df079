/*
 * Creates profiles, either empty or read from XML text, and answers queries about the Windows
 * Media codecs and their formats. Both ways of making a profile end in KobuProfile::Create. The
 * codec calls keep no state: they fetch the list for the given type anew and index into it, so an
 * index has meaning only together with its type.
 */
#include "wmf/ProfileManager.h"

#include "wmf/CodecList.h"
#include "wmf/Profile.h"
#include "wmf/ProfileXml.h"
#include "wmf/Wmsdk.h"

#include <cstring>
#include <new>

HRESULT WMCreateProfileManager(IWMProfileManager** ppProfileManager)
{
    if (!ppProfileManager)
        return E_POINTER;
    *ppProfileManager = new (std::nothrow) KobuProfileManager();
    return *ppProfileManager ? S_OK : E_OUTOFMEMORY;
}

HRESULT KobuProfileManager::QueryInterface(REFIID riid, void** ppv)
{
    if (!ppv)
        return E_POINTER;
    *ppv = nullptr;
    // IUnknown gets the same pointer on each query, as COM identity requires. The casts matter
    // because the two interfaces are separate bases with their own addresses within the object.
    if (riid == IID_IUnknown || riid == IID_IWMProfileManager)
        *ppv = static_cast<IWMProfileManager*>(this);
    else if (riid == IID_IWMCodecInfo)
        *ppv = static_cast<IWMCodecInfo*>(this);
    else
        return E_NOINTERFACE;
    AddRef();
    return S_OK;
}

HRESULT KobuProfileManager::CreateEmptyProfile(WMT_VERSION dwVersion, IWMProfile** ppProfile)
{
    if (!ppProfile)
        return E_POINTER;
    *ppProfile = nullptr;
    // Only these four versions are accepted here; LoadProfileByData takes the version from the
    // reader's result instead.
    if (dwVersion != WMT_VER_4_0 && dwVersion != WMT_VER_7_0 && dwVersion != WMT_VER_8_0 && dwVersion != WMT_VER_9_0)
        return E_INVALIDARG;
    *ppProfile = KobuProfile::Create(dwVersion);
    return *ppProfile ? S_OK : E_OUTOFMEMORY;
}

HRESULT KobuProfileManager::LoadProfileByData(LPCSTR pwszProfile, IWMProfile** ppProfile)
{
    if (!pwszProfile || !ppProfile)
        return E_POINTER;
    *ppProfile = nullptr;
    KobuProfileData data;
    HRESULT hr = KobuReadProfileXml(std::string_view(pwszProfile, std::strlen(pwszProfile)), &data);
    if (FAILED(hr))
        return hr;
    // The streams are moved out of data, but the name stays in place for SetName below, which
    // fails only on null and so needs no check.
    KobuProfile* profile = KobuProfile::Create(data.version, std::move(data.streams));
    if (!profile)
        return E_OUTOFMEMORY;
    profile->SetName(data.name.c_str());
    *ppProfile = profile;
    return S_OK;
}

HRESULT KobuProfileManager::GetCodecInfoCount(REFGUID guidType, DWORD* pcCodecs)
{
    if (!pcCodecs)
        return E_POINTER;
    *pcCodecs = DWORD(KobuWindowsMediaCodecs(guidType).size());
    return S_OK;
}

HRESULT KobuProfileManager::GetCodecFormatCount(REFGUID guidType, DWORD dwCodecIndex, DWORD* pcFormat)
{
    if (!pcFormat)
        return E_POINTER;
    const std::vector<KobuCodec> codecs = KobuWindowsMediaCodecs(guidType);
    if (dwCodecIndex >= codecs.size())
        return E_INVALIDARG;
    *pcFormat = DWORD(codecs[dwCodecIndex].formats.size());
    return S_OK;
}

HRESULT KobuProfileManager::GetCodecFormat(REFGUID guidType, DWORD dwCodecIndex, DWORD dwFormatIndex,
                                           IWMStreamConfig** ppIStreamConfig)
{
    if (!ppIStreamConfig)
        return E_POINTER;
    *ppIStreamConfig = nullptr;
    const std::vector<KobuCodec> codecs = KobuWindowsMediaCodecs(guidType);
    // The codec index is tested first, since the second test already uses it. For a codec with 3
    // formats, format indexes 0 to 2 pass.
    if (dwCodecIndex >= codecs.size() || dwFormatIndex >= codecs[dwCodecIndex].formats.size())
        return E_INVALIDARG;
    *ppIStreamConfig = KobuStreamConfig::Create(codecs[dwCodecIndex].formats[dwFormatIndex]);
    return *ppIStreamConfig ? S_OK : E_OUTOFMEMORY;
}
