#pragma once
// The media type of a writer input (or one the input accepts), with the input's connection name.

#include "wmf/WmsdkInterfaces.h"

#include "com/ComObject.h"
#include "dshow/base/MediaType.h"

#include <string>

class KobuInputMediaProps final : public KobuComObject<KobuInputMediaProps, IWMInputMediaProps> {
public:
    // Null when out of memory.
    static KobuInputMediaProps* Create(std::string connection, const CMediaType& mediaType);
    // The media type of props of this layer; null for any other object.
    static const CMediaType* MediaTypeOf(IWMInputMediaProps* props);

    HRESULT QueryInterface(REFIID riid, void** ppv) override;

    HRESULT GetType(GUID* pguidType) override;
    HRESULT GetMediaType(WM_MEDIA_TYPE* pType, DWORD* pcbType) override;
    HRESULT SetMediaType(WM_MEDIA_TYPE* pType) override;
    HRESULT GetConnectionName(LPSTR pwszName, WORD* pcchName) override;
    HRESULT GetGroupName(LPSTR pwszName, WORD* pcchName) override;

private:
    KobuInputMediaProps(std::string connection, const CMediaType& mediaType)
        : m_connection(std::move(connection)), m_mediaType(mediaType)
    {
    }

    std::string m_connection;
    CMediaType m_mediaType;
};
