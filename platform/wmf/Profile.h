#pragma once
// A profile: its version, name and streams. Streams are kept by value; GetStream and
// GetStreamByNumber hand out copies, AddStream and ReconfigStream take one.

#include "wmf/StreamConfig.h"

#include <mutex>
#include <vector>

class KobuProfile final : public KobuComObject<KobuProfile, IWMProfile> {
public:
    // Null when out of memory.
    static KobuProfile* Create(WMT_VERSION version, std::vector<KobuStreamSettings> streams = {});
    // The streams of a profile of this layer, in order; false for any other object.
    static bool StreamsOf(IWMProfile* profile, std::vector<KobuStreamSettings>* streams);

    HRESULT QueryInterface(REFIID riid, void** ppv) override;

    HRESULT GetVersion(WMT_VERSION* pdwVersion) override;
    HRESULT GetName(LPSTR pwszName, DWORD* pcchName) override;
    HRESULT SetName(LPCSTR pwszName) override;
    HRESULT GetStreamCount(DWORD* pcStreams) override;
    HRESULT GetStream(DWORD dwStreamIndex, IWMStreamConfig** ppConfig) override;
    HRESULT GetStreamByNumber(WORD wStreamNum, IWMStreamConfig** ppConfig) override;
    HRESULT RemoveStream(IWMStreamConfig* pConfig) override;
    HRESULT RemoveStreamByNumber(WORD wStreamNum) override;
    HRESULT AddStream(IWMStreamConfig* pConfig) override;
    HRESULT ReconfigStream(IWMStreamConfig* pConfig) override;
    HRESULT CreateNewStream(REFGUID guidStreamType, IWMStreamConfig** ppConfig) override;

private:
    KobuProfile(WMT_VERSION version, std::vector<KobuStreamSettings> streams)
        : m_version(version), m_streams(std::move(streams))
    {
    }
    // The stream of that number, or null; under the lock.
    KobuStreamSettings* Find(WORD number);
    HRESULT HandOutCopy(const KobuStreamSettings& settings, IWMStreamConfig** ppConfig);

    std::mutex m_mutex;
    WMT_VERSION m_version;
    std::string m_name;
    std::vector<KobuStreamSettings> m_streams;
};
