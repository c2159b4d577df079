/*
 * Converts rows of a decoded 4:2:0 frame to YUY2 on demand, at most once per row. Create checks
 * the frame and takes a reference to it; FillRows converts the requested rows not yet made, under
 * a lock, and GetPlanes exposes the source planes instead. The output buffer is borrowed, so it
 * must outlive the last FillRows call.
 */
#include "codecs/DeferredYuy2Picture.h"

#include "codecs/Yuv420ToYuy2Kernel.h"

extern "C" {
#include <libavutil/frame.h>
}

#include <algorithm>
#include <new>

CDeferredYuy2Picture* CDeferredYuy2Picture::Create(const AVFrame* frame, BYTE* yuy2, LONG stride)
{
    // YUY2 takes two bytes a pixel, so a 1920-wide picture needs a stride of at least 3840.
    if (!frame || !yuy2 || frame->format != AV_PIX_FMT_YUV420P || frame->width <= 0 || frame->height <= 0 ||
        frame->width % 2 || frame->height % 2 || stride < frame->width * 2 || frame->linesize[0] <= 0 ||
        frame->linesize[1] <= 0 || frame->linesize[2] <= 0)
        return nullptr;
    AVFrame* held = av_frame_clone(frame);
    if (!held)
        return nullptr;
    // The new picture owns held and starts with one reference, which belongs to the caller.
    auto* picture = new (std::nothrow) CDeferredYuy2Picture(held, yuy2, stride);
    if (!picture)
        av_frame_free(&held);
    return picture;
}

CDeferredYuy2Picture::CDeferredYuy2Picture(AVFrame* frame, BYTE* yuy2, LONG stride)
    : m_pFrame(frame), m_pYuy2(yuy2), m_nStride(stride), m_made(size_t(frame->height), false)
{
}

CDeferredYuy2Picture::~CDeferredYuy2Picture() { av_frame_free(&m_pFrame); }

HRESULT CDeferredYuy2Picture::QueryInterface(REFIID riid, void** ppv)
{
    if (!ppv)
        return E_POINTER;
    if (riid == IID_IUnknown || riid == KobuUuidOf<IDeferredYuy2Rows>()) {
        *ppv = static_cast<IDeferredYuy2Rows*>(this);
        AddRef();
        return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
}

ULONG CDeferredYuy2Picture::AddRef() { return ++m_cRef; }

ULONG CDeferredYuy2Picture::Release()
{
    const ULONG ref = --m_cRef;
    if (ref == 0)
        delete this;
    return ref;
}

HRESULT CDeferredYuy2Picture::FillRows(LONG first, LONG count)
{
    const int height = m_pFrame->height;
    // Requests are clipped to the picture: first -2 with count 6 gives rows 0 to 3 at most. The
    // 64-bit sum can't overflow.
    const int64_t from = std::max<int64_t>(first, 0);
    const int64_t to = std::min<int64_t>(int64_t(first) + std::max<LONG>(count, 0), height);
    const int strides[3] = {m_pFrame->linesize[0], m_pFrame->linesize[1], m_pFrame->linesize[2]};
    std::lock_guard<std::mutex> lock(m_lock);
    for (int64_t r = from; r < to;) {
        if (m_made[size_t(r)]) {
            ++r;
            continue;
        }
        // Unmade rows are joined into runs: with rows 2 and 3 made, a request for 0 to 7 converts
        // [0, 2) and then [4, 8). Marks are set before the conversion, but the lock hides them
        // until it ends.
        int64_t run = r;
        while (run < to && !m_made[size_t(run)])
            m_made[size_t(run++)] = true;
        ConvertYuv420ToYuy2Rows(m_pFrame->data, strides, m_pYuy2, m_nStride, m_pFrame->width, height, int(r), int(run));
        r = run;
    }
    return S_OK;
}

HRESULT CDeferredYuy2Picture::GetPlanes(const BYTE* planes[3], LONG strides[3], LONG* rows)
{
    if (!planes || !strides || !rows)
        return E_POINTER;
    // These pointers are borrowed and last only as long as the picture holds its frame.
    for (int i = 0; i < 3; ++i) {
        planes[i] = m_pFrame->data[i];
        strides[i] = m_pFrame->linesize[i];
    }
    *rows = m_pFrame->height;
    return S_OK;
}
