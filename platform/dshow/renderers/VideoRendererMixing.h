/*
 * Lets a player configure the mixing renderers and control their windowless picture, with one set
 * of settings behind both interface generations. The classes for the older interfaces pass nearly
 * all calls to their counterparts for the newer ones, which check the arguments and store the
 * values in the renderer. Mode and stream count can be set only while the input pin is not
 * connected. Position, aspect ratio and border colour take effect at once, because their setters
 * finish with Present.
 */
#pragma once
// The mixing renderers' tear-off interfaces: filter configuration, windowless control, aspect ratio and deinterlacing. Included by VideoRenderer.cpp only.

#include "dshow/renderers/VideoRendererInternal.h"

// Configuration of the mixing renderers

namespace {

// Checks the mode before the connection, so a bad mode gives the same error whether or not the pin
// is connected. Renderless is a real mode that is not offered, hence E_NOTIMPL instead of
// E_INVALIDARG.
HRESULT SetMode(CKobuVideoRenderer* r, DWORD mode, DWORD* stored, bool connected)
{
    (void)r;
    if (mode != VMRMode_Windowed && mode != VMRMode_Windowless)
        return mode == VMRMode_Renderless ? E_NOTIMPL : E_INVALIDARG;
    if (connected)
        return VFW_E_WRONG_STATE;
    *stored = mode;
    return S_OK;
}

// The order of the checks decides the error. 0 or 17 gives E_INVALIDARG, 4 gives VFW_E_WRONG_STATE
// while connected and E_NOTIMPL otherwise, and 1 is stored when not connected.
HRESULT SetStreams(DWORD n, DWORD* stored, bool connected)
{
    if (n == 0 || n > 16)
        return E_INVALIDARG;
    if (connected)
        return VFW_E_WRONG_STATE;
    // One input stream is all the renderer mixes.
    if (n > 1)
        return E_NOTIMPL;
    *stored = n;
    return S_OK;
}

} // namespace

class CKobuVideoRenderer::FilterConfig9 : public IVMRFilterConfig9 {
    KOBU_TEAROFF(FilterConfig9)
    HRESULT SetImageCompositor(IVMRImageCompositor9*) override { return E_NOTIMPL; }
    HRESULT SetNumberOfStreams(DWORD n) override
    {
        CAutoLock lock(&m_r->m_stateLock);
        // The pin may not exist yet, which counts as not connected. The lock covers both the test
        // and the store.
        return SetStreams(n, &m_r->m_streams, m_r->m_pInputPin && m_r->m_pInputPin->IsConnected());
    }
    HRESULT GetNumberOfStreams(DWORD* p) override
    {
        CheckPointer(p, E_POINTER);
        CAutoLock lock(&m_r->m_stateLock);
        // The count stays 0 until SetNumberOfStreams succeeds, and 0 means that mixer mode was not
        // asked for.
        if (!m_r->m_streams)
            return VFW_E_VMR_NOT_IN_MIXER_MODE;
        *p = m_r->m_streams;
        return S_OK;
    }
    HRESULT SetRenderingPrefs(DWORD flags) override
    {
        CAutoLock lock(&m_r->m_stateLock);
        m_r->m_renderingPrefs = flags;
        return S_OK;
    }
    HRESULT GetRenderingPrefs(DWORD* p) override
    {
        CheckPointer(p, E_POINTER);
        *p = m_r->m_renderingPrefs;
        return S_OK;
    }
    HRESULT SetRenderingMode(DWORD mode) override
    {
        CAutoLock lock(&m_r->m_stateLock);
        // Shares the connection test with SetNumberOfStreams: the mode can't change under a
        // connected pin.
        return SetMode(m_r, mode, &m_r->m_mode, m_r->m_pInputPin && m_r->m_pInputPin->IsConnected());
    }
    HRESULT GetRenderingMode(DWORD* p) override
    {
        CheckPointer(p, E_POINTER);
        *p = m_r->m_mode;
        return S_OK;
    }
};

// Holds no settings: it forwards to FilterConfig9, so a value set through one interface is read
// back through the other.
class CKobuVideoRenderer::FilterConfig7 : public IVMRFilterConfig {
    KOBU_TEAROFF(FilterConfig7)
    HRESULT SetImageCompositor(IVMRImageCompositor*) override { return E_NOTIMPL; }
    HRESULT SetNumberOfStreams(DWORD n) override { return m_r->m_pConfig9->SetNumberOfStreams(n); }
    HRESULT GetNumberOfStreams(DWORD* p) override { return m_r->m_pConfig9->GetNumberOfStreams(p); }
    HRESULT SetRenderingPrefs(DWORD flags) override { return m_r->m_pConfig9->SetRenderingPrefs(flags); }
    HRESULT GetRenderingPrefs(DWORD* p) override { return m_r->m_pConfig9->GetRenderingPrefs(p); }
    HRESULT SetRenderingMode(DWORD mode) override { return m_r->m_pConfig9->SetRenderingMode(mode); }
    HRESULT GetRenderingMode(DWORD* p) override { return m_r->m_pConfig9->GetRenderingMode(p); }
};

// ---------------------------------------------------------------------------------------------
// Windowless control (both mixing renderers share the methods)

class CKobuVideoRenderer::Windowless9 : public IVMRWindowlessControl9 {
    KOBU_TEAROFF(Windowless9)
    HRESULT GetNativeVideoSize(LONG* w, LONG* h, LONG* arW, LONG* arH) override
    {
        // Each of the four may be null by itself; only a call that asks for nothing is refused.
        if (!w && !h && !arW && !arH)
            return E_POINTER;
        return m_r->NativeSize(w, h, arW, arH);
    }
    HRESULT GetMinIdealVideoSize(LONG* w, LONG* h) override
    {
        CheckPointer(w, E_POINTER);
        CheckPointer(h, E_POINTER);
        HRESULT hr = m_r->NativeSize(w, h, nullptr, nullptr);
        // An eighth of the picture, but at least 1 each way: 640 by 480 gives 80 by 60, while a
        // width of 4 divides to 0 and is raised to 1.
        if (SUCCEEDED(hr)) {
            *w = std::max<LONG>(1, *w / 8);
            *h = std::max<LONG>(1, *h / 8);
        }
        return hr;
    }
    HRESULT GetMaxIdealVideoSize(LONG* w, LONG* h) override
    {
        CheckPointer(w, E_POINTER);
        CheckPointer(h, E_POINTER);
        HRESULT hr = m_r->NativeSize(w, h, nullptr, nullptr);
        // Four times the picture each way, so 640 by 480 gives 2560 by 1920.
        if (SUCCEEDED(hr)) {
            *w *= 4;
            *h *= 4;
        }
        return hr;
    }
    HRESULT SetVideoPosition(const RECT* src, const RECT* dst) override
    {
        // Either rectangle may be null, which leaves that one as it was.
        if (!src && !dst)
            return E_POINTER;
        {
            CAutoLock lock(&m_r->m_stateLock);
            if (src) {
                // The upper bounds are tested only once the picture's size is known. While the
                // layout's width is 0, a non-empty source with no negative edge is accepted.
                if (src->left < 0 || src->top < 0 || IsEmpty(*src) ||
                    (m_r->m_layout.width && (src->right > m_r->m_layout.width || src->bottom > m_r->m_layout.height)))
                    return E_INVALIDARG;
                m_r->m_source = *src;
            }
            if (dst) {
                // An empty destination is allowed here, unlike an empty source.
                if (dst->right < dst->left || dst->bottom < dst->top)
                    return E_INVALIDARG;
                m_r->m_destination = *dst;
                // Records that a destination was given, since an empty rectangle is a valid one
                // and can't stand for "not set".
                m_r->m_haveDestination = true;
            }
        }
        // Runs after the block above has released its lock, with both new rectangles in place.
        m_r->Present();
        return S_OK;
    }
    HRESULT GetVideoPosition(RECT* src, RECT* dst) override
    {
        if (!src && !dst)
            return E_POINTER;
        CAutoLock lock(&m_r->m_stateLock);
        // An empty stored source stands for the whole picture, so the caller gets the picture's
        // full rectangle, such as {0, 0, 640, 480}, and not the empty one.
        if (src)
            *src = IsEmpty(m_r->m_source) ? RECT{0, 0, m_r->m_layout.width, m_r->m_layout.height} : m_r->m_source;
        if (dst)
            *dst = m_r->m_destination;
        return S_OK;
    }
    HRESULT GetAspectRatioMode(DWORD* mode) override
    {
        CheckPointer(mode, E_POINTER);
        *mode = m_r->m_arMode;
        return S_OK;
    }
    HRESULT SetAspectRatioMode(DWORD mode) override
    {
        // These modes go into the same m_arMode field that the enhanced renderer fills with its
        // own flags; the kind of renderer decides which set applies.
        if (mode != VMR_ARMODE_NONE && mode != VMR_ARMODE_LETTER_BOX)
            return E_INVALIDARG;
        m_r->m_arMode = mode;
        m_r->Present();
        return S_OK;
    }
    HRESULT SetVideoClippingWindow(HWND hwnd) override
    {
        if (!hwnd || !IsWindow(hwnd))
            return E_INVALIDARG;
        m_r->SetTargetWindow(hwnd);
        return S_OK;
    }
    HRESULT RepaintVideo(HWND, HDC) override
    {
        // The window and device context passed in are ignored: the picture goes to the window the
        // renderer already holds.
        m_r->Present();
        return S_OK;
    }
    HRESULT DisplayModeChanged() override { return S_OK; }
    HRESULT GetCurrentImage(BYTE** lpDib) override
    {
        CheckPointer(lpDib, E_POINTER);
        // Asks for the packed form, so header and pixels come in one block of task memory that the
        // caller frees with CoTaskMemFree.
        return m_r->CurrentImage(nullptr, lpDib, nullptr, nullptr, true);
    }
    HRESULT SetBorderColor(COLORREF clr) override
    {
        m_r->m_border = clr;
        m_r->Present();
        return S_OK;
    }
    HRESULT GetBorderColor(COLORREF* clr) override
    {
        CheckPointer(clr, E_POINTER);
        *clr = m_r->m_border;
        return S_OK;
    }
};

// Forwards to Windowless9, so checks and stored values are the same for both. The colour key is
// handled here because the newer interface has no such methods.
class CKobuVideoRenderer::Windowless7 : public IVMRWindowlessControl {
    KOBU_TEAROFF(Windowless7)
    HRESULT GetNativeVideoSize(LONG* w, LONG* h, LONG* arW, LONG* arH) override
    {
        return m_r->m_pWindowless9->GetNativeVideoSize(w, h, arW, arH);
    }
    HRESULT GetMinIdealVideoSize(LONG* w, LONG* h) override { return m_r->m_pWindowless9->GetMinIdealVideoSize(w, h); }
    HRESULT GetMaxIdealVideoSize(LONG* w, LONG* h) override { return m_r->m_pWindowless9->GetMaxIdealVideoSize(w, h); }
    HRESULT SetVideoPosition(const RECT* src, const RECT* dst) override
    {
        return m_r->m_pWindowless9->SetVideoPosition(src, dst);
    }
    HRESULT GetVideoPosition(RECT* src, RECT* dst) override { return m_r->m_pWindowless9->GetVideoPosition(src, dst); }
    HRESULT GetAspectRatioMode(DWORD* mode) override { return m_r->m_pWindowless9->GetAspectRatioMode(mode); }
    HRESULT SetAspectRatioMode(DWORD mode) override { return m_r->m_pWindowless9->SetAspectRatioMode(mode); }
    HRESULT SetVideoClippingWindow(HWND hwnd) override { return m_r->m_pWindowless9->SetVideoClippingWindow(hwnd); }
    HRESULT RepaintVideo(HWND hwnd, HDC hdc) override { return m_r->m_pWindowless9->RepaintVideo(hwnd, hdc); }
    HRESULT DisplayModeChanged() override { return S_OK; }
    HRESULT GetCurrentImage(BYTE** lpDib) override { return m_r->m_pWindowless9->GetCurrentImage(lpDib); }
    HRESULT SetBorderColor(COLORREF clr) override { return m_r->m_pWindowless9->SetBorderColor(clr); }
    HRESULT GetBorderColor(COLORREF* clr) override { return m_r->m_pWindowless9->GetBorderColor(clr); }
    HRESULT SetColorKey(COLORREF clr) override
    {
        // Stored for GetColorKey; setting it does not redraw.
        m_r->m_colorKey = clr;
        return S_OK;
    }
    HRESULT GetColorKey(COLORREF* clr) override
    {
        CheckPointer(clr, E_POINTER);
        *clr = m_r->m_colorKey;
        return S_OK;
    }
};

// Goes through Windowless9, so the mode has one check, one stored value and one redraw whichever
// interface sets it.
class CKobuVideoRenderer::AspectRatio9 : public IVMRAspectRatioControl9 {
    KOBU_TEAROFF(AspectRatio9)
    HRESULT GetAspectRatioMode(DWORD* mode) override { return m_r->m_pWindowless9->GetAspectRatioMode(mode); }
    HRESULT SetAspectRatioMode(DWORD mode) override { return m_r->m_pWindowless9->SetAspectRatioMode(mode); }
};

// Skips AspectRatio9 and calls Windowless9 directly, with the same result.
class CKobuVideoRenderer::AspectRatio7 : public IVMRAspectRatioControl {
    KOBU_TEAROFF(AspectRatio7)
    HRESULT GetAspectRatioMode(DWORD* mode) override { return m_r->m_pWindowless9->GetAspectRatioMode(mode); }
    HRESULT SetAspectRatioMode(DWORD mode) override { return m_r->m_pWindowless9->SetAspectRatioMode(mode); }
};

// Deinterlacing is the presenter's business; the choices are kept and reported.
class CKobuVideoRenderer::Deinterlace9 : public IVMRDeinterlaceControl9 {
    KOBU_TEAROFF(Deinterlace9)
    HRESULT GetNumberOfDeinterlaceModes(VMR9VideoDesc*, DWORD* count, GUID*) override
    {
        // Reports success with a count of 0, so a caller that loops over the modes has none to
        // try. The GUID array is left untouched.
        CheckPointer(count, E_POINTER);
        *count = 0;
        return S_OK;
    }
    // With no modes listed, no GUID passed here can name one.
    HRESULT GetDeinterlaceModeCaps(GUID*, VMR9VideoDesc*, VMR9DeinterlaceCaps*) override { return E_INVALIDARG; }
    HRESULT GetDeinterlaceMode(DWORD, GUID* mode) override
    {
        CheckPointer(mode, E_POINTER);
        // The stream number is ignored because one mode is kept for the whole renderer. The lock
        // keeps the 16-byte GUID from being read while SetDeinterlaceMode is halfway through
        // writing it.
        CAutoLock lock(&m_r->m_stateLock);
        *mode = m_r->m_deinterlaceMode;
        return S_OK;
    }
    HRESULT SetDeinterlaceMode(DWORD stream, GUID* mode) override
    {
        CheckPointer(mode, E_POINTER);
        // Stream 0 and 0xFFFFFFFF both write the one stored mode; any other number is refused.
        if (stream != 0xFFFFFFFF && stream != 0)
            return E_INVALIDARG;
        CAutoLock lock(&m_r->m_stateLock);
        m_r->m_deinterlaceMode = *mode;
        return S_OK;
    }
    HRESULT GetDeinterlacePrefs(DWORD* prefs) override
    {
        CheckPointer(prefs, E_POINTER);
        *prefs = m_r->m_deinterlacePrefs;
        return S_OK;
    }
    HRESULT SetDeinterlacePrefs(DWORD prefs) override
    {
        m_r->m_deinterlacePrefs = prefs;
        return S_OK;
    }
    HRESULT GetActualDeinterlaceMode(DWORD, GUID* mode) override
    {
        // Reports GUID_NULL even after SetDeinterlaceMode has stored another GUID: the stored mode
        // is a choice, not what is being done to the picture.
        CheckPointer(mode, E_POINTER);
        *mode = GUID_NULL;
        return S_OK;
    }
};

// Shares the stored mode and preferences with Deinterlace9.
class CKobuVideoRenderer::Deinterlace7 : public IVMRDeinterlaceControl {
    KOBU_TEAROFF(Deinterlace7)
    HRESULT GetNumberOfDeinterlaceModes(VMRVideoDesc*, DWORD* count, GUID*) override
    {
        // The two interfaces describe video with different structures, so the description can't be
        // passed on. Null will do, because Deinterlace9 uses only the count.
        return m_r->m_pDeinterlace9->GetNumberOfDeinterlaceModes(nullptr, count, nullptr);
    }
    HRESULT GetDeinterlaceModeCaps(GUID*, VMRVideoDesc*, VMRDeinterlaceCaps*) override { return E_INVALIDARG; }
    HRESULT GetDeinterlaceMode(DWORD stream, GUID* mode) override
    {
        return m_r->m_pDeinterlace9->GetDeinterlaceMode(stream, mode);
    }
    HRESULT SetDeinterlaceMode(DWORD stream, GUID* mode) override
    {
        return m_r->m_pDeinterlace9->SetDeinterlaceMode(stream, mode);
    }
    HRESULT GetDeinterlacePrefs(DWORD* prefs) override { return m_r->m_pDeinterlace9->GetDeinterlacePrefs(prefs); }
    HRESULT SetDeinterlacePrefs(DWORD prefs) override { return m_r->m_pDeinterlace9->SetDeinterlacePrefs(prefs); }
    HRESULT GetActualDeinterlaceMode(DWORD stream, GUID* mode) override
    {
        return m_r->m_pDeinterlace9->GetActualDeinterlaceMode(stream, mode);
    }
};
