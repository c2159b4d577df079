#pragma once
// A stream configuration of a profile: the stream's type, number, names, bit rate, buffer window
// and media type, for video its quality and key-frame spacing, its data-unit extensions and its
// named settings (IWMPropertyVault). Profiles keep the settings by value and hand out copies.

#include "wmf/TypedValue.h"
#include "wmf/WmsdkInterfaces.h"

#include "com/ComObject.h"
#include "dshow/base/MediaType.h"

#include <string>
#include <vector>

struct KobuDataUnitExtension {
    GUID id{};
    WORD dataSize = 0;  // 0xFFFF: of varying size
    std::vector<BYTE> systemInfo;
};

struct KobuStreamSettings {
    GUID type = GUID_NULL;
    WORD number = 0;
    std::string name;
    std::string connection;
    DWORD bitrate = 0;
    DWORD bufferWindow = 0;
    CMediaType mediaType;
    LONGLONG maxKeyFrameSpacing = 0;
    DWORD quality = 0;
    std::vector<KobuDataUnitExtension> extensions;
    std::vector<KobuTypedValue> vault;

    bool IsVideo() const { return type == MEDIATYPE_Video; }
    bool IsAudio() const { return type == MEDIATYPE_Audio; }
};

class KobuStreamConfig final : public KobuComObject<KobuStreamConfig, IWMStreamConfig2, IWMVideoMediaProps,
                                                    IWMPropertyVault> {
public:
    // Null when out of memory.
    static KobuStreamConfig* Create(KobuStreamSettings settings);
    // The settings behind a configuration of this layer; null for any other object.
    static const KobuStreamSettings* SettingsOf(IWMStreamConfig* config);

    HRESULT QueryInterface(REFIID riid, void** ppv) override;

    // IWMStreamConfig2
    HRESULT GetStreamType(GUID* pguidStreamType) override;
    HRESULT GetStreamNumber(WORD* pwStreamNum) override;
    HRESULT SetStreamNumber(WORD wStreamNum) override;
    HRESULT GetStreamName(LPSTR pwszStreamName, WORD* pcchStreamName) override;
    HRESULT SetStreamName(LPCSTR pwszStreamName) override;
    HRESULT GetConnectionName(LPSTR pwszInputName, WORD* pcchInputName) override;
    HRESULT SetConnectionName(LPCSTR pwszInputName) override;
    HRESULT GetBitrate(DWORD* pdwBitrate) override;
    HRESULT SetBitrate(DWORD pdwBitrate) override;
    HRESULT GetBufferWindow(DWORD* pmsBufferWindow) override;
    HRESULT SetBufferWindow(DWORD msBufferWindow) override;
    HRESULT AddDataUnitExtension(GUID guidExtensionSystemID, WORD cbExtensionDataSize, BYTE* pbExtensionSystemInfo,
                                 DWORD cbExtensionSystemInfo) override;
    HRESULT GetDataUnitExtensionCount(WORD* pcDataUnitExtensions) override;
    HRESULT GetDataUnitExtension(WORD wDataUnitExtensionNumber, GUID* pguidExtensionSystemID,
                                 WORD* pcbExtensionDataSize, BYTE* pbExtensionSystemInfo,
                                 DWORD* pcbExtensionSystemInfo) override;
    HRESULT RemoveAllDataUnitExtensions() override;

    // IWMVideoMediaProps (IWMMediaProps alone for other streams)
    HRESULT GetType(GUID* pguidType) override;
    HRESULT GetMediaType(WM_MEDIA_TYPE* pType, DWORD* pcbType) override;
    HRESULT SetMediaType(WM_MEDIA_TYPE* pType) override;
    HRESULT GetMaxKeyFrameSpacing(LONGLONG* pllTime) override;
    HRESULT SetMaxKeyFrameSpacing(LONGLONG llTime) override;
    HRESULT GetQuality(DWORD* pdwQuality) override;
    HRESULT SetQuality(DWORD dwQuality) override;

    // IWMPropertyVault
    HRESULT GetPropertyCount(DWORD* pdwCount) override;
    HRESULT GetPropertyByName(LPCSTR pszName, WMT_ATTR_DATATYPE* pType, BYTE* pValue, DWORD* pdwSize) override;
    HRESULT SetProperty(LPCSTR pszName, WMT_ATTR_DATATYPE pType, BYTE* pValue, DWORD dwSize) override;
    HRESULT CopyPropertiesFrom(IWMPropertyVault* pIWMPropertyVault) override;
    HRESULT Clear() override;

private:
    explicit KobuStreamConfig(KobuStreamSettings settings) : m_settings(std::move(settings)) {}

    KobuStreamSettings m_settings;
};

// Copies a media type into a caller's WM_MEDIA_TYPE buffer, the format block after it (the runtime's
// way of handing out media types).
HRESULT KobuMediaTypeOut(const AM_MEDIA_TYPE& mt, WM_MEDIA_TYPE* pType, DWORD* pcbType);
