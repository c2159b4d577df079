#pragma once
// The profile manager: empty profiles, profiles read from their XML form, and the codec
// information (IWMCodecInfo) of the writer's encoders.

#include "wmf/WmsdkInterfaces.h"

#include "com/ComObject.h"

class KobuProfileManager final : public KobuComObject<KobuProfileManager, IWMProfileManager, IWMCodecInfo> {
public:
    HRESULT QueryInterface(REFIID riid, void** ppv) override;

    HRESULT CreateEmptyProfile(WMT_VERSION dwVersion, IWMProfile** ppProfile) override;
    HRESULT LoadProfileByData(LPCSTR pwszProfile, IWMProfile** ppProfile) override;

    HRESULT GetCodecInfoCount(REFGUID guidType, DWORD* pcCodecs) override;
    HRESULT GetCodecFormatCount(REFGUID guidType, DWORD dwCodecIndex, DWORD* pcFormat) override;
    HRESULT GetCodecFormat(REFGUID guidType, DWORD dwCodecIndex, DWORD dwFormatIndex,
                           IWMStreamConfig** ppIStreamConfig) override;
};
