#pragma once
// The status callbacks advised to a sink (IWMRegisterCallback), and the report of a status to
// each of them.

#include "wmf/WmsdkInterfaces.h"

#include "com/ComPtr.h"

#include <mutex>
#include <utility>
#include <vector>

class KobuStatusCallbacks {
public:
    HRESULT Advise(IWMStatusCallback* callback, void* context);
    HRESULT Unadvise(IWMStatusCallback* callback, void* context);
    // Called without any lock of the caller's held: the callbacks may call back.
    void Report(WMT_STATUS status, HRESULT hr);

private:
    std::mutex m_mutex;
    std::vector<std::pair<CComPtr<IWMStatusCallback>, void*>> m_callbacks;
};
