#pragma once
// The RGB32 picture the YUY2 converter hands on unmade (IDeferredRgbRows): it keeps the YUY2
// sample it came from and makes rows from it when asked, with the converter's own arithmetic, so a
// row made late is the row the converter would have made. A YUY2 sample the decoder left unmade
// (IDeferredYuy2Rows attached) has those rows made first.

#include "com/ComPtr.h"
#include "dshow/base/DeferredRgbRows.h"
#include "dshow/base/DeferredYuy2Rows.h"
#include "dshow/base/Interfaces.h"

#include <atomic>
#include <mutex>
#include <vector>

class CDeferredRgbPicture final : public IDeferredRgbRows {
public:
    // rows rows of width pixels: YUY2 at yuy2 (in source, held until the picture is released),
    // stride bytes apart, made into rgb, rgbStride apart, top row first. BT.709 or BT.601.
    CDeferredRgbPicture(IMediaSample* source, const BYTE* yuy2, LONG stride, BYTE* rgb, LONG rgbStride, int width,
                        int rows, bool bt709);
    CDeferredRgbPicture(const CDeferredRgbPicture&) = delete;
    CDeferredRgbPicture& operator=(const CDeferredRgbPicture&) = delete;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;

    HRESULT STDMETHODCALLTYPE FillRows(LONG first, LONG count) override;
    BOOL STDMETHODCALLTYPE RowsMade(LONG first, LONG count) override;
    HRESULT STDMETHODCALLTYPE GetSource(const BYTE** yuy2, LONG* stride, LONG* rows) override;
    HRESULT STDMETHODCALLTYPE GetSourcePlanes(const BYTE* planes[3], LONG strides[3], LONG* rows) override;

private:
    ~CDeferredRgbPicture() = default;
    // The rows of [first, first + count) within the picture.
    bool Clip(LONG* first, LONG* end, LONG count) const;

    std::atomic<ULONG> m_cRef{1};
    CComPtr<IMediaSample> m_pSource;
    CComPtr<IDeferredYuy2Rows> m_pUnmadeSource;  // the source's own rows, when they are unmade
    const BYTE* m_pYuy2;
    LONG m_nStride;
    BYTE* m_pRgb;
    LONG m_nRgbStride;
    int m_nWidth;
    int m_nRows;
    bool m_bBt709;
    std::mutex m_lock;
    std::vector<bool> m_made;
};
