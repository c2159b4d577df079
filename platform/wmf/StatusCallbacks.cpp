/*
 * Keeps the advised callbacks with their contexts under a mutex and reports a status to each in
 * the order they were advised.
 */
#include "wmf/StatusCallbacks.h"

HRESULT KobuStatusCallbacks::Advise(IWMStatusCallback* callback, void* context)
{
    if (!callback)
        return E_POINTER;
    std::lock_guard<std::mutex> lock(m_mutex);
    m_callbacks.emplace_back(callback, context);
    return S_OK;
}

HRESULT KobuStatusCallbacks::Unadvise(IWMStatusCallback* callback, void* context)
{
    if (!callback)
        return E_POINTER;
    std::lock_guard<std::mutex> lock(m_mutex);
    // Only the first match goes, so a pair advised twice needs two calls.
    for (auto it = m_callbacks.begin(); it != m_callbacks.end(); ++it)
        if (it->first.IsEqualObject(callback) && it->second == context) {
            m_callbacks.erase(it);
            return S_OK;
        }
    return E_INVALIDARG;
}

void KobuStatusCallbacks::Report(WMT_STATUS status, HRESULT hr)
{
    // The copy holds references, so a callback unadvised meanwhile stays alive and may still be
    // called.
    std::vector<std::pair<CComPtr<IWMStatusCallback>, void*>> callbacks;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        callbacks = m_callbacks;
    }
    for (auto& [callback, context] : callbacks)
        callback->OnStatus(status, hr, WMT_TYPE_DWORD, nullptr, context);
}
