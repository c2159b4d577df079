/*
 * Keeps a list of stream settings that callers edit only through copies. A config handed out is
 * separate from the profile, so changes to it count only after AddStream or ReconfigStream brings
 * them back. Streams are identified by number, which AddStream keeps unique, while GetStream goes
 * by position in the list. One mutex guards the name and the streams.
 */
#include "wmf/Profile.h"

#include "wmf/StringOut.h"

#include <algorithm>
#include <new>

namespace {

// Stream numbers of a file are 7 bits; CreateNewStream offers no more.
constexpr WORD kMaxOfferedNumber = 127;

} // namespace

KobuProfile* KobuProfile::Create(WMT_VERSION version, std::vector<KobuStreamSettings> streams)
{
    return new (std::nothrow) KobuProfile(version, std::move(streams));
}

bool KobuProfile::StreamsOf(IWMProfile* profile, std::vector<KobuStreamSettings>* streams)
{
    auto* own = dynamic_cast<KobuProfile*>(profile);
    if (!own)
        return false;
    // Takes the other object's own lock, so the copied list is a consistent state even if another
    // thread is editing that profile.
    std::lock_guard<std::mutex> lock(own->m_mutex);
    *streams = own->m_streams;
    return true;
}

HRESULT KobuProfile::QueryInterface(REFIID riid, void** ppv) { return HandOut(riid, ppv, {IID_IWMProfile}); }

// The pointer goes into the vector, so it holds only until a stream is added or removed; callers
// must finish with it before they release the lock.
KobuStreamSettings* KobuProfile::Find(WORD number)
{
    for (KobuStreamSettings& s : m_streams)
        if (s.number == number)
            return &s;
    return nullptr;
}

HRESULT KobuProfile::HandOutCopy(const KobuStreamSettings& settings, IWMStreamConfig** ppConfig)
{
    KobuStreamConfig* config = KobuStreamConfig::Create(settings);
    if (!config)
        return E_OUTOFMEMORY;
    *ppConfig = config;
    return S_OK;
}

HRESULT KobuProfile::GetVersion(WMT_VERSION* pdwVersion)
{
    // Needs no lock, as the version is not changed after construction.
    if (!pdwVersion)
        return E_POINTER;
    *pdwVersion = m_version;
    return S_OK;
}

HRESULT KobuProfile::GetName(LPSTR pwszName, DWORD* pcchName)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return KobuStringOut(m_name, pwszName, pcchName);
}

HRESULT KobuProfile::SetName(LPCSTR pwszName)
{
    if (!pwszName)
        return E_POINTER;
    std::lock_guard<std::mutex> lock(m_mutex);
    m_name = pwszName;
    return S_OK;
}

HRESULT KobuProfile::GetStreamCount(DWORD* pcStreams)
{
    if (!pcStreams)
        return E_POINTER;
    std::lock_guard<std::mutex> lock(m_mutex);
    *pcStreams = DWORD(m_streams.size());
    return S_OK;
}

HRESULT KobuProfile::GetStream(DWORD dwStreamIndex, IWMStreamConfig** ppConfig)
{
    if (!ppConfig)
        return E_POINTER;
    *ppConfig = nullptr;
    std::lock_guard<std::mutex> lock(m_mutex);
    // Removing a stream moves the later ones down: after the first of three goes, indexes 0 and 1
    // remain valid and 2 fails.
    if (dwStreamIndex >= m_streams.size())
        return E_INVALIDARG;
    return HandOutCopy(m_streams[dwStreamIndex], ppConfig);
}

HRESULT KobuProfile::GetStreamByNumber(WORD wStreamNum, IWMStreamConfig** ppConfig)
{
    if (!ppConfig)
        return E_POINTER;
    *ppConfig = nullptr;
    std::lock_guard<std::mutex> lock(m_mutex);
    const KobuStreamSettings* s = Find(wStreamNum);
    if (!s)
        return NS_E_NO_STREAM;
    return HandOutCopy(*s, ppConfig);
}

HRESULT KobuProfile::RemoveStream(IWMStreamConfig* pConfig)
{
    if (!pConfig)
        return E_POINTER;
    // Only the number is read from the config, so its other settings need not match the stream
    // removed. The lock is left to RemoveStreamByNumber, because std::mutex cannot be taken twice
    // by one thread.
    WORD number = 0;
    HRESULT hr = pConfig->GetStreamNumber(&number);
    if (FAILED(hr))
        return hr;
    return RemoveStreamByNumber(number);
}

HRESULT KobuProfile::RemoveStreamByNumber(WORD wStreamNum)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto it = std::find_if(m_streams.begin(), m_streams.end(),
                                 [&](const KobuStreamSettings& s) { return s.number == wStreamNum; });
    if (it == m_streams.end())
        return NS_E_NO_STREAM;
    m_streams.erase(it);
    return S_OK;
}

HRESULT KobuProfile::AddStream(IWMStreamConfig* pConfig)
{
    if (!pConfig)
        return E_POINTER;
    const KobuStreamSettings* settings = KobuStreamConfig::SettingsOf(pConfig);
    if (!settings)
        return E_INVALIDARG;
    if (settings->number == 0 || settings->type == GUID_NULL)
        return NS_E_INVALID_STREAM;
    std::lock_guard<std::mutex> lock(m_mutex);
    // Checked under the same lock as the insertion, so two threads cannot both add the same
    // number.
    if (Find(settings->number))
        return NS_E_INVALID_STREAM;
    m_streams.push_back(*settings);
    return S_OK;
}

HRESULT KobuProfile::ReconfigStream(IWMStreamConfig* pConfig)
{
    if (!pConfig)
        return E_POINTER;
    const KobuStreamSettings* settings = KobuStreamConfig::SettingsOf(pConfig);
    if (!settings)
        return E_INVALIDARG;
    std::lock_guard<std::mutex> lock(m_mutex);
    // The number in the config picks the stream, so this call cannot renumber one. The stream
    // keeps its place in the list.
    KobuStreamSettings* s = Find(settings->number);
    if (!s)
        return NS_E_NO_STREAM;
    *s = *settings;
    return S_OK;
}

HRESULT KobuProfile::CreateNewStream(REFGUID guidStreamType, IWMStreamConfig** ppConfig)
{
    if (!ppConfig)
        return E_POINTER;
    *ppConfig = nullptr;
    if (guidStreamType != MEDIATYPE_Video && guidStreamType != MEDIATYPE_Audio)
        return E_INVALIDARG;
    std::lock_guard<std::mutex> lock(m_mutex);
    // Offers the lowest free number: with 1, 2 and 4 in use it is 3. With 1 to 127 all taken, the
    // loop stops at 128 and the call fails. Nothing is reserved, so a second call before AddStream
    // offers the same number.
    WORD number = 1;
    while (number <= kMaxOfferedNumber && Find(number))
        ++number;
    if (number > kMaxOfferedNumber)
        return NS_E_INVALID_STREAM;
    KobuStreamSettings settings;
    settings.type = guidStreamType;
    settings.number = number;
    settings.mediaType.SetType(&guidStreamType);
    return HandOutCopy(settings, ppConfig);
}
