/*
 * Walks the video-input category, binding each moniker to a filter and comparing the first eight
 * bytes of its external device ID with the wanted halves. A device that fails a step is passed
 * over, and its error is kept only until the next device is tried.
 */
#include "platform/capture/FindCaptureDeviceById.h"

#include "com/ComPtr.h"
#include "com/DevEnum.h"
#include "dshow/base/ExtDevice.h"

#include <cstring>

HRESULT FindCaptureDeviceById(DWORD idLow, DWORD idHigh, IBaseFilter** ppFilter)
{
    if (!ppFilter)
        return E_POINTER;
    *ppFilter = nullptr;
    CComPtr<ICreateDevEnum> devices;
    HRESULT hr = CoCreateInstance(CLSID_SystemDeviceEnum, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&devices));
    if (FAILED(hr))
        return hr;
    CComPtr<IEnumMoniker> monikers;
    hr = devices->CreateClassEnumerator(CLSID_VideoInputDeviceCategory, &monikers, 0);
    // An empty category gives S_FALSE, which FAILED would not catch.
    if (hr != S_OK || !monikers)
        return E_FAIL;
    HRESULT last = E_FAIL;
    CComPtr<IMoniker> moniker;
    while (monikers->Next(1, &moniker, nullptr) == S_OK) {
        CComPtr<IBaseFilter> filter;
        CComPtr<IAMExtDevice> device;
        LPSTR id = nullptr;
        last = moniker->BindToObject(nullptr, nullptr, IID_PPV_ARGS(&filter));
        if (SUCCEEDED(last))
            last = filter->QueryInterface(IID_PPV_ARGS(&device));
        if (SUCCEEDED(last))
            last = device->get_ExternalDeviceID(&id);
        // Released ahead of the continue, so moniker is empty whenever Next fills it again.
        moniker.Release();
        if (FAILED(last))
            continue;
        // The ID is compared as raw bytes, the low half first.
        DWORD words[2] = {};
        if (id)
            std::memcpy(words, id, sizeof words);
        CoTaskMemFree(id);
        if (id && words[0] == idLow && words[1] == idHigh) {
            *ppFilter = filter.Detach();
            return S_OK;
        }
        last = E_FAIL;
    }
    return FAILED(last) ? last : E_FAIL;
}
