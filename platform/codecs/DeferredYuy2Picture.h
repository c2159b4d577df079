#pragma once
// The YUY2 picture a video decoder hands on unmade (IDeferredYuy2Rows): it keeps a reference to the
// decoded 4:2:0 frame and makes rows of the sample's buffer from it when asked, with the decoder's
// own conversion, so a row made late is the row the decoder would have written.

#include "dshow/base/DeferredYuy2Rows.h"

#include <atomic>
#include <mutex>
#include <vector>

struct AVFrame;

class CDeferredYuy2Picture final : public IDeferredYuy2Rows {
public:
    // frame: 4:2:0 planar of even width and height, referenced until the picture is released; rows
    // are made into yuy2, stride bytes apart.
    static CDeferredYuy2Picture* Create(const AVFrame* frame, BYTE* yuy2, LONG stride);
    CDeferredYuy2Picture(const CDeferredYuy2Picture&) = delete;
    CDeferredYuy2Picture& operator=(const CDeferredYuy2Picture&) = delete;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;

    HRESULT STDMETHODCALLTYPE FillRows(LONG first, LONG count) override;
    HRESULT STDMETHODCALLTYPE GetPlanes(const BYTE* planes[3], LONG strides[3], LONG* rows) override;

private:
    CDeferredYuy2Picture(AVFrame* frame, BYTE* yuy2, LONG stride);
    ~CDeferredYuy2Picture();

    std::atomic<ULONG> m_cRef{1};
    AVFrame* m_pFrame;
    BYTE* m_pYuy2;
    LONG m_nStride;
    std::mutex m_lock;
    std::vector<bool> m_made;
};
