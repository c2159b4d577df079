/*
 * Keeps the latest video sample as a top-down BGRA copy and hands it to the installed
 * KobuVideoPresenter, which does the drawing. One class serves three kinds of renderer; the COM
 * interfaces of each live in small tear-off objects that change the renderer's state and then call
 * Present to redraw the stored picture. Samples travel from DoRenderSample through TakePicture to
 * Present. m_stateLock guards the layout, picture and placement, and g_renderersMutex guards the
 * list of live renderers; where both are needed, the list's mutex is taken first.
 */
#include "dshow/VideoRenderer.h"

#include "com/ObjBase.h"
#include "win32/Messages.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <mutex>
#include <set>

extern "C" {
#include <libavutil/pixfmt.h>
}

namespace {

// NotifyRenderers holds this mutex while DisplayChanged takes m_stateLock. Code that already holds
// m_stateLock must therefore not take this mutex, or two threads could wait for each other.
std::mutex g_renderersMutex;
// The set is a function-local static, so it exists on first use even when a renderer is created
// during the static initialization of another source file. Callers hold g_renderersMutex.
std::set<CKobuVideoRenderer*>& Renderers()
{
    static std::set<CKobuVideoRenderer*> renderers;
    return renderers;
}

// Zero counts as a valid pixel format, hence the comparison instead of a truth test.
bool IsRendererSubtype(const GUID& subtype) { return KobuPixelFormat(subtype) >= 0; }

LONG Width(const RECT& r) { return r.right - r.left; }
LONG Height(const RECT& r) { return r.bottom - r.top; }
// Reversed rectangles count as empty too. An empty m_source is also the mark for "no source
// chosen", which stands for the whole picture.
bool IsEmpty(const RECT& r) { return r.right <= r.left || r.bottom <= r.top; }

} // namespace

namespace {

// The display sink receives a window and no renderer, so each live renderer is asked and decides
// for itself whether the window is its own. The mutex stays locked through the loop, which keeps a
// renderer from being destroyed in the middle of its call.
void NotifyRenderers(HWND window)
{
    std::lock_guard<std::mutex> guard(g_renderersMutex);
    for (CKobuVideoRenderer* r : Renderers())
        r->DisplayChanged(window);
}

} // namespace

// Common part of the tear-off interfaces. Reference counts and QueryInterface go to the renderer's
// owner, so a tear-off has the same COM identity and lifetime as the filter, or as the outer
// object when it is aggregated. The pointer back is not counted: the renderer creates the
// tear-offs and deletes them in its destructor. The macro ends in "public:" so that the methods
// after it are accessible.
#define KOBU_TEAROFF(Class)                                                                              \
public:                                                                                                  \
    explicit Class(CKobuVideoRenderer* r) : m_r(r) {}                                                    \
    virtual ~Class() = default;                                                                          \
    HRESULT QueryInterface(REFIID riid, void** ppv) override { return m_r->GetOwner()->QueryInterface(riid, ppv); } \
    ULONG AddRef() override { return m_r->GetOwner()->AddRef(); }                                        \
    ULONG Release() override { return m_r->GetOwner()->Release(); }                                     \
                                                                                                         \
private:                                                                                                 \
    CKobuVideoRenderer* m_r;                                                                             \
                                                                                                         \
public:

// ---------------------------------------------------------------------------------------------
// Configuration of the mixing renderers

namespace {

// Accepts the windowed and windowless modes and writes *stored only on success. The value is
// judged before the connection state, so a bad mode gives E_INVALIDARG even while connected.
HRESULT SetMode(CKobuVideoRenderer* r, DWORD mode, DWORD* stored, bool connected)
{
    (void)r;
    if (mode != VMRMode_Windowed && mode != VMRMode_Windowless)
        return mode == VMRMode_Renderless ? E_NOTIMPL : E_INVALIDARG;
    // The mode decides which window the picture goes to and which control interfaces are handed
    // out, so it is fixed once the input is connected.
    if (connected)
        return VFW_E_WRONG_STATE;
    *stored = mode;
    return S_OK;
}

HRESULT SetStreams(DWORD n, DWORD* stored, bool connected)
{
    // Worked cases for an unconnected renderer: 0 and 17 give E_INVALIDARG, 2 to 16 give
    // E_NOTIMPL, and 1 is stored. While connected, the values 1 to 16 give VFW_E_WRONG_STATE.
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

// Holds the configuration logic for both mixing renderers; FilterConfig7 forwards here.
class CKobuVideoRenderer::FilterConfig9 : public IVMRFilterConfig9 {
    KOBU_TEAROFF(FilterConfig9)
    HRESULT SetImageCompositor(IVMRImageCompositor9*) override { return E_NOTIMPL; }
    HRESULT SetNumberOfStreams(DWORD n) override
    {
        // The pin pointer is tested first, so a renderer without an input pin yet counts as not
        // connected. The lock covers both the test and the store.
        CAutoLock lock(&m_r->m_stateLock);
        return SetStreams(n, &m_r->m_streams, m_r->m_pInputPin && m_r->m_pInputPin->IsConnected());
    }
    HRESULT GetNumberOfStreams(DWORD* p) override
    {
        CheckPointer(p, E_POINTER);
        CAutoLock lock(&m_r->m_stateLock);
        // SetStreams does not store 0, so a zero count means that no number of streams has been
        // set and the renderer is not in mixer mode.
        if (!m_r->m_streams)
            return VFW_E_VMR_NOT_IN_MIXER_MODE;
        *p = m_r->m_streams;
        return S_OK;
    }
    HRESULT SetRenderingPrefs(DWORD flags) override
    {
        CAutoLock lock(&m_r->m_stateLock);
        // The flags are kept and reported as given; Present does not read them.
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
        return SetMode(m_r, mode, &m_r->m_mode, m_r->m_pInputPin && m_r->m_pInputPin->IsConnected());
    }
    HRESULT GetRenderingMode(DWORD* p) override
    {
        CheckPointer(p, E_POINTER);
        *p = m_r->m_mode;
        return S_OK;
    }
};

// The older interface has the same methods, so they pass straight to the newer tear-off. That
// works because the constructor creates every tear-off for every kind; NonDelegatingQueryInterface
// alone decides which ones a client can reach.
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
        // Each output may be null on its own, but a call that asks for nothing is an error.
        if (!w && !h && !arW && !arH)
            return E_POINTER;
        return m_r->NativeSize(w, h, arW, arH);
    }
    HRESULT GetMinIdealVideoSize(LONG* w, LONG* h) override
    {
        CheckPointer(w, E_POINTER);
        CheckPointer(h, E_POINTER);
        HRESULT hr = m_r->NativeSize(w, h, nullptr, nullptr);
        // An eighth of the native size, but at least 1: 720x480 gives 90x60, while a width of 4
        // would divide to 0 and is raised to 1. When NativeSize fails, the outputs are left alone.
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
        // Four times the native size, so 720x480 gives 2880x1920.
        if (SUCCEEDED(hr)) {
            *w *= 4;
            *h *= 4;
        }
        return hr;
    }
    // Either rectangle may be null, which leaves that one as it was.
    HRESULT SetVideoPosition(const RECT* src, const RECT* dst) override
    {
        if (!src && !dst)
            return E_POINTER;
        {
            CAutoLock lock(&m_r->m_stateLock);
            if (src) {
                // The source must be non-empty and inside the picture. Before a connection
                // m_layout.width is 0 and only the lower bounds can be checked.
                if (src->left < 0 || src->top < 0 || IsEmpty(*src) ||
                    (m_r->m_layout.width && (src->right > m_r->m_layout.width || src->bottom > m_r->m_layout.height)))
                    return E_INVALIDARG;
                m_r->m_source = *src;
            }
            if (dst) {
                // Unlike the source, a destination of zero width or height is accepted; only
                // reversed edges are refused.
                if (dst->right < dst->left || dst->bottom < dst->top)
                    return E_INVALIDARG;
                m_r->m_destination = *dst;
                // Until a destination has been given, Present draws nothing in windowless mode.
                m_r->m_haveDestination = true;
            }
        }
        m_r->Present();
        return S_OK;
    }
    HRESULT GetVideoPosition(RECT* src, RECT* dst) override
    {
        if (!src && !dst)
            return E_POINTER;
        CAutoLock lock(&m_r->m_stateLock);
        // An unset source is reported as the whole picture, which is also how Present treats it.
        // Before a connection that is 0, 0, 0, 0.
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
        // Letter boxing is the mode with bit 0 set, the bit that FitPicture tests; without it the
        // picture is stretched over the destination.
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
    // The window and device context are ignored: the stored picture is presented again to the
    // window set earlier.
    HRESULT RepaintVideo(HWND, HDC) override
    {
        m_r->Present();
        return S_OK;
    }
    HRESULT DisplayModeChanged() override { return S_OK; }
    HRESULT GetCurrentImage(BYTE** lpDib) override
    {
        CheckPointer(lpDib, E_POINTER);
        // Asks for a packed DIB, header and pixels in one block. The block comes from
        // CoTaskMemAlloc and the caller has to free it with CoTaskMemFree.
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

// Forwards to Windowless9, so both generations work on the same rectangles, window and border
// colour. Only the colour key is handled here, as the newer interface has no such methods.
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
        // The key is only kept for GetColorKey; Present does not pass it on.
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

// A second way to the same m_arMode that the windowless control changes, so the two interfaces
// cannot disagree. A change made here also redraws the picture.
class CKobuVideoRenderer::AspectRatio9 : public IVMRAspectRatioControl9 {
    KOBU_TEAROFF(AspectRatio9)
    HRESULT GetAspectRatioMode(DWORD* mode) override { return m_r->m_pWindowless9->GetAspectRatioMode(mode); }
    HRESULT SetAspectRatioMode(DWORD mode) override { return m_r->m_pWindowless9->SetAspectRatioMode(mode); }
};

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
        // A count of 0 tells the caller that there are no modes to choose from, so the GUID array
        // is not written.
        CheckPointer(count, E_POINTER);
        *count = 0;
        return S_OK;
    }
    HRESULT GetDeinterlaceModeCaps(GUID*, VMR9VideoDesc*, VMR9DeinterlaceCaps*) override { return E_INVALIDARG; }
    HRESULT GetDeinterlaceMode(DWORD, GUID* mode) override
    {
        CheckPointer(mode, E_POINTER);
        CAutoLock lock(&m_r->m_stateLock);
        *mode = m_r->m_deinterlaceMode;
        return S_OK;
    }
    HRESULT SetDeinterlaceMode(DWORD stream, GUID* mode) override
    {
        CheckPointer(mode, E_POINTER);
        // 0xFFFFFFFF addresses all streams at once. The renderer has a single stream, so it and
        // stream 0 mean the same, and other numbers are refused.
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
        // GUID_NULL says that no deinterlacing is in effect, whatever mode SetDeinterlaceMode has
        // stored.
        CheckPointer(mode, E_POINTER);
        *mode = GUID_NULL;
        return S_OK;
    }
};

class CKobuVideoRenderer::Deinterlace7 : public IVMRDeinterlaceControl {
    KOBU_TEAROFF(Deinterlace7)
    HRESULT GetNumberOfDeinterlaceModes(VMRVideoDesc*, DWORD* count, GUID*) override
    {
        // The two generations describe video with different structures, so the description is not
        // passed on. Deinterlace9 does not look at it.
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

// ---------------------------------------------------------------------------------------------
// The enhanced renderer's display control

class CKobuVideoRenderer::DisplayControl : public IMFVideoDisplayControl {
    KOBU_TEAROFF(DisplayControl)
    HRESULT GetNativeVideoSize(SIZE* video, SIZE* ar) override
    {
        if (!video && !ar)
            return E_POINTER;
        LONG w = 0, h = 0, aw = 0, ah = 0;
        // Before a connection the sizes are reported as zero with S_OK, where the windowless
        // control returns the error instead.
        if (FAILED(m_r->NativeSize(&w, &h, &aw, &ah)))
            w = h = aw = ah = 0;
        if (video)
            *video = SIZE{w, h};
        if (ar)
            *ar = SIZE{aw, ah};
        return S_OK;
    }
    HRESULT GetIdealVideoSize(SIZE* min, SIZE* max) override
    {
        if (!min && !max)
            return E_POINTER;
        // NativeSize writes nothing when it fails, so the zeros set here give a maximum of 0x0
        // before a connection. The minimum is a fixed 1x1.
        LONG w = 0, h = 0;
        m_r->NativeSize(&w, &h, nullptr, nullptr);
        if (min)
            *min = SIZE{1, 1};
        if (max)
            *max = SIZE{w * 4, h * 4};
        return S_OK;
    }
    HRESULT SetVideoPosition(const MFVideoNormalizedRect* src, const RECT* dst) override
    {
        if (!src && !dst)
            return E_POINTER;
        // The source is given in fractions of the picture from 0 to 1 and must have some width and
        // height. Both rectangles are checked before either is stored, so a refused call changes
        // nothing.
        if (src && (src->left < 0 || src->top < 0 || src->right > 1 || src->bottom > 1 || src->left >= src->right ||
                    src->top >= src->bottom))
            return E_INVALIDARG;
        if (dst && (dst->right < dst->left || dst->bottom < dst->top))
            return E_INVALIDARG;
        {
            CAutoLock lock(&m_r->m_stateLock);
            if (src)
                m_source = *src;
            if (dst) {
                m_r->m_destination = *dst;
                m_r->m_haveDestination = true;
            }
        }
        m_r->Present();
        return S_OK;
    }
    HRESULT GetVideoPosition(MFVideoNormalizedRect* src, RECT* dst) override
    {
        // Both outputs are required here, while SetVideoPosition accepts one of the two.
        if (!src || !dst)
            return E_POINTER;
        CAutoLock lock(&m_r->m_stateLock);
        *src = m_source;
        *dst = m_r->m_destination;
        return S_OK;
    }
    HRESULT SetAspectRatioMode(DWORD mode) override
    {
        // Refuses bits outside the three known flags. They may be combined, but only the
        // picture-preserving bit has an effect, because FitPicture tests nothing else.
        if (mode & ~DWORD(MFVideoARMode_PreservePicture | MFVideoARMode_PreservePixel | MFVideoARMode_NonLinearStretch))
            return E_INVALIDARG;
        m_r->m_arMode = mode;
        m_r->Present();
        return S_OK;
    }
    HRESULT GetAspectRatioMode(DWORD* mode) override
    {
        CheckPointer(mode, E_POINTER);
        *mode = m_r->m_arMode;
        return S_OK;
    }
    HRESULT SetVideoWindow(HWND hwnd) override
    {
        if (!hwnd || !IsWindow(hwnd))
            return E_INVALIDARG;
        m_r->SetTargetWindow(hwnd);
        return S_OK;
    }
    HRESULT GetVideoWindow(HWND* hwnd) override
    {
        CheckPointer(hwnd, E_POINTER);
        *hwnd = m_r->m_window;
        return S_OK;
    }
    HRESULT RepaintVideo() override
    {
        m_r->Present();
        return S_OK;
    }
    HRESULT GetCurrentImage(BITMAPINFOHEADER* pBih, BYTE** pDib, DWORD* pcbDib, LONGLONG* pTimeStamp) override
    {
        if (!pBih || !pDib || !pcbDib)
            return E_POINTER;
        // The caller has to fill in biSize before the call, although the header is otherwise an
        // output.
        if (pBih->biSize != sizeof(BITMAPINFOHEADER))
            return E_INVALIDARG;
        // The header and the pixels are returned separately: *pDib points at bare rows, *pcbDib is
        // their size, and the time stamp pointer may be null. The caller frees the pixels with
        // CoTaskMemFree.
        return m_r->CurrentImage(pBih, pDib, pcbDib, pTimeStamp, false);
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
    HRESULT SetRenderingPrefs(DWORD flags) override
    {
        m_r->m_renderingPrefs = flags;
        return S_OK;
    }
    HRESULT GetRenderingPrefs(DWORD* flags) override
    {
        CheckPointer(flags, E_POINTER);
        *flags = m_r->m_renderingPrefs;
        return S_OK;
    }
    // Leaving full screen succeeds because the renderer is never in it.
    HRESULT SetFullscreen(BOOL full) override { return full ? E_NOTIMPL : S_OK; }
    HRESULT GetFullscreen(BOOL* full) override
    {
        CheckPointer(full, E_POINTER);
        *full = FALSE;
        return S_OK;
    }

    // Kept as fractions, so the choice still fits when the picture size changes. A range of 0.25
    // to 0.75 covers columns 160 to 480 of a picture 640 wide. The default is the whole picture.
    MFVideoNormalizedRect m_source{0, 0, 1, 1};
};

// The route by which a client of the enhanced renderer gets the display control, which
// NonDelegatingQueryInterface does not hand out itself.
class CKobuVideoRenderer::ServiceProvider : public IMFGetService {
    KOBU_TEAROFF(ServiceProvider)
    HRESULT GetService(REFGUID guidService, REFIID riid, void** ppv) override
    {
        CheckPointer(ppv, E_POINTER);
        *ppv = nullptr;
        if (guidService != MR_VIDEO_RENDER_SERVICE)
            return MF_E_UNSUPPORTED_SERVICE;
        if (riid == IID_IMFVideoDisplayControl) {
            // The reference is counted on the renderer's owner, so holding the display control
            // keeps the whole filter alive.
            m_r->m_pDisplay->AddRef();
            *ppv = static_cast<IMFVideoDisplayControl*>(m_r->m_pDisplay);
            return S_OK;
        }
        return E_NOINTERFACE;
    }
};

// ---------------------------------------------------------------------------------------------
// The windowed mode: IVideoWindow and IBasicVideo

class CKobuVideoRenderer::VideoWindow : public IVideoWindow {
    KOBU_TEAROFF(VideoWindow)
    template <typename T>
    HRESULT Get(T* out, T WindowState::*field)
    {
        // Shared body of the simple getters: the member pointer selects the field of m_wnd, which
        // is read under the lock.
        CheckPointer(out, E_POINTER);
        CAutoLock lock(&m_r->m_stateLock);
        *out = m_r->m_wnd.*field;
        return S_OK;
    }
    // Shared body of the simple setters. Fields that do not influence the drawn picture pass false
    // for present and save a redraw. The lock is released before Present is called.
    template <typename T>
    HRESULT Put(T value, T WindowState::*field, bool present = true)
    {
        {
            CAutoLock lock(&m_r->m_stateLock);
            m_r->m_wnd.*field = value;
        }
        if (present)
            m_r->Present();
        return S_OK;
    }
    HRESULT put_Caption(LPCSTR caption) override
    {
        CheckPointer(caption, E_POINTER);
        CAutoLock lock(&m_r->m_stateLock);
        // The caption is stored for get_Caption; there is no window of the renderer's own to carry
        // it.
        m_r->m_wnd.caption = caption;
        return S_OK;
    }
    HRESULT get_Caption(LPSTR* caption) override
    {
        CheckPointer(caption, E_POINTER);
        CAutoLock lock(&m_r->m_stateLock);
        // Returns a copy in task memory, which the caller frees.
        return AMGetTaskMemString(m_r->m_wnd.caption.c_str(), caption);
    }
    HRESULT put_WindowStyle(LONG v) override { return Put(v, &WindowState::style, false); }
    HRESULT get_WindowStyle(LONG* v) override { return Get(v, &WindowState::style); }
    HRESULT put_WindowStyleEx(LONG v) override { return Put(v, &WindowState::styleEx, false); }
    HRESULT get_WindowStyleEx(LONG* v) override { return Get(v, &WindowState::styleEx); }
    HRESULT put_AutoShow(LONG v) override { return Put(v, &WindowState::autoShow, false); }
    HRESULT get_AutoShow(LONG* v) override { return Get(v, &WindowState::autoShow); }
    HRESULT put_WindowState(LONG v) override { return Put(v, &WindowState::windowState); }
    HRESULT get_WindowState(LONG* v) override { return Get(v, &WindowState::windowState); }
    HRESULT put_BackgroundPalette(LONG) override { return S_OK; }
    HRESULT get_BackgroundPalette(LONG* v) override
    {
        CheckPointer(v, E_POINTER);
        *v = OAFALSE;
        return S_OK;
    }
    HRESULT put_Visible(LONG v) override
    {
        {
            CAutoLock lock(&m_r->m_stateLock);
            // Automation booleans use -1 for true, so each nonzero value is stored as OATRUE.
            m_r->m_wnd.visible = v ? OATRUE : OAFALSE;
        }
        KobuVideoPresenter* presenter = KobuGetVideoPresenter();
        // Present returns early for a hidden renderer and could not take the picture off the
        // window, so hiding has to detach from the owner explicitly.
        if (!v && presenter && m_r->m_wnd.owner)
            presenter->Detach(reinterpret_cast<HWND>(m_r->m_wnd.owner));
        m_r->Present();
        return S_OK;
    }
    HRESULT get_Visible(LONG* v) override { return Get(v, &WindowState::visible); }
    HRESULT put_Left(LONG v) override { return Put(v, &WindowState::left); }
    HRESULT get_Left(LONG* v) override { return Get(v, &WindowState::left); }
    HRESULT put_Width(LONG v) override { return Put(v, &WindowState::width); }
    HRESULT get_Width(LONG* v) override { return Get(v, &WindowState::width); }
    HRESULT put_Top(LONG v) override { return Put(v, &WindowState::top); }
    HRESULT get_Top(LONG* v) override { return Get(v, &WindowState::top); }
    HRESULT put_Height(LONG v) override { return Put(v, &WindowState::height); }
    HRESULT get_Height(LONG* v) override { return Get(v, &WindowState::height); }
    // The owner is the window that the picture is drawn into in windowed mode. Zero leaves the
    // renderer without a target, and Present then does nothing.
    HRESULT put_Owner(OAHWND owner) override
    {
        OAHWND old = 0;
        {
            CAutoLock lock(&m_r->m_stateLock);
            old = m_r->m_wnd.owner;
            m_r->m_wnd.owner = owner;
        }
        KobuVideoPresenter* presenter = KobuGetVideoPresenter();
        // The old owner would otherwise go on showing the last picture. Setting the same owner
        // again skips the detach and only redraws.
        if (old && old != owner && presenter)
            presenter->Detach(reinterpret_cast<HWND>(old));
        m_r->Present();
        return S_OK;
    }
    HRESULT get_Owner(OAHWND* v) override { return Get(v, &WindowState::owner); }
    HRESULT put_MessageDrain(OAHWND v) override { return Put(v, &WindowState::drain, false); }
    HRESULT get_MessageDrain(OAHWND* v) override { return Get(v, &WindowState::drain); }
    HRESULT get_BorderColor(LONG* v) override { return Get(v, &WindowState::borderColor); }
    HRESULT put_BorderColor(LONG v) override { return Put(v, &WindowState::borderColor); }
    HRESULT get_FullScreenMode(LONG* v) override { return Get(v, &WindowState::fullScreen); }
    // Full screen is not supported, so a nonzero request fails and switching it off succeeds.
    HRESULT put_FullScreenMode(LONG v) override { return v ? E_NOTIMPL : S_OK; }
    HRESULT SetWindowForeground(LONG) override { return S_OK; }
    HRESULT NotifyOwnerMessage(OAHWND, LONG message, LONG_PTR, LONG_PTR) override
    {
        // These messages can uncover or move the picture, so the stored one is drawn again. Other
        // messages are ignored, and the window they are addressed to is not checked.
        if (message == WM_PAINT || message == WM_MOVE || message == WM_SIZE || message == WM_SHOWWINDOW)
            m_r->Present();
        return S_OK;
    }
    HRESULT SetWindowPosition(LONG left, LONG top, LONG width, LONG height) override
    {
        // Zero sizes are allowed; only negative ones are refused.
        if (width < 0 || height < 0)
            return E_INVALIDARG;
        {
            // The four values change under one lock, so a picture presented on another thread
            // cannot see a half-moved rectangle, as it could between separate put_Left and
            // put_Width calls.
            CAutoLock lock(&m_r->m_stateLock);
            m_r->m_wnd.left = left;
            m_r->m_wnd.top = top;
            m_r->m_wnd.width = width;
            m_r->m_wnd.height = height;
        }
        m_r->Present();
        return S_OK;
    }
    HRESULT GetWindowPosition(LONG* left, LONG* top, LONG* width, LONG* height) override
    {
        if (!left || !top || !width || !height)
            return E_POINTER;
        CAutoLock lock(&m_r->m_stateLock);
        *left = m_r->m_wnd.left;
        *top = m_r->m_wnd.top;
        *width = m_r->m_wnd.width;
        *height = m_r->m_wnd.height;
        return S_OK;
    }
    HRESULT GetMinIdealImageSize(LONG* w, LONG* h) override { return m_r->m_pWindowless9->GetMinIdealVideoSize(w, h); }
    HRESULT GetMaxIdealImageSize(LONG* w, LONG* h) override { return m_r->m_pWindowless9->GetMaxIdealVideoSize(w, h); }
    HRESULT GetRestorePosition(LONG* left, LONG* top, LONG* width, LONG* height) override
    {
        // The window is not minimized or maximized by the renderer, so the position to restore is
        // the current one.
        return GetWindowPosition(left, top, width, height);
    }
    HRESULT HideCursor(LONG hide) override { return Put(hide, &WindowState::cursorHidden, false); }
    HRESULT IsCursorHidden(LONG* hidden) override { return Get(hidden, &WindowState::cursorHidden); }
};

class CKobuVideoRenderer::BasicVideo : public IBasicVideo {
    KOBU_TEAROFF(BasicVideo)
    RECT Source()
    {
        // The default source follows the current media type, while a chosen rectangle stays fixed.
        // Source and Destination take no lock themselves; GetRect calls them with it held.
        return m_r->m_wnd.defaultSource ? RECT{0, 0, m_r->m_layout.width, m_r->m_layout.height} : m_r->m_wnd.source;
    }
    RECT Destination()
    {
        // The destination is relative to the renderer's rectangle in the owner window, so the
        // default starts at 0, 0 and follows its width and height.
        return m_r->m_wnd.defaultDestination ? RECT{0, 0, m_r->m_wnd.width, m_r->m_wnd.height} : m_r->m_wnd.destination;
    }
    // Common path for both rectangles. Storing one also ends its default mode, even when the
    // values equal the default.
    HRESULT SetRect(bool source, LONG left, LONG top, LONG width, LONG height)
    {
        if (width <= 0 || height <= 0)
            return E_INVALIDARG;
        {
            CAutoLock lock(&m_r->m_stateLock);
            const RECT r{left, top, left + width, top + height};
            if (source) {
                // The source must lie inside the picture. Before a connection the layout is 0x0,
                // so each source is refused. The destination has no such limit and may reach past
                // the window rectangle.
                if (left < 0 || top < 0 || r.right > m_r->m_layout.width || r.bottom > m_r->m_layout.height)
                    return E_INVALIDARG;
                m_r->m_wnd.source = r;
                m_r->m_wnd.defaultSource = false;
            } else {
                m_r->m_wnd.destination = r;
                m_r->m_wnd.defaultDestination = false;
            }
        }
        m_r->Present();
        return S_OK;
    }
    HRESULT GetRect(bool source, LONG* left, LONG* top, LONG* width, LONG* height)
    {
        if (!left || !top || !width || !height)
            return E_POINTER;
        CAutoLock lock(&m_r->m_stateLock);
        const RECT r = source ? Source() : Destination();
        *left = r.left;
        *top = r.top;
        *width = Width(r);
        *height = Height(r);
        return S_OK;
    }
    // Changes one of left, top, width and height, numbered 0 to 3, and keeps the other three. The
    // combined rectangle must be valid at each step: with a default source 640 wide, setting the
    // left edge to 10 gives a right edge of 650 and fails, so the width has to be reduced first.
    HRESULT Field(bool source, int which, LONG value)
    {
        LONG l, t, w, h;
        GetRect(source, &l, &t, &w, &h);
        (which == 0 ? l : which == 1 ? t : which == 2 ? w : h) = value;
        return SetRect(source, l, t, w, h);
    }
    HRESULT ReadField(bool source, int which, LONG* value)
    {
        CheckPointer(value, E_POINTER);
        LONG r[4];
        // The array order left, top, width, height matches the numbering that Field uses.
        GetRect(source, &r[0], &r[1], &r[2], &r[3]);
        *value = r[which];
        return S_OK;
    }

    HRESULT get_AvgTimePerFrame(REFTIME* t) override
    {
        CheckPointer(t, E_POINTER);
        // The frame time comes from the media type, so there is none to report before a
        // connection. It is in units of 100 nanoseconds: 333667 divided by UNITS gives 0.0333667
        // seconds.
        if (!m_r->m_pInputPin || !m_r->m_pInputPin->IsConnected())
            return VFW_E_NOT_CONNECTED;
        *t = double(m_r->m_frameTime) / UNITS;
        return S_OK;
    }
    HRESULT get_BitRate(LONG* v) override
    {
        CheckPointer(v, E_POINTER);
        if (!m_r->m_pInputPin || !m_r->m_pInputPin->IsConnected())
            return VFW_E_NOT_CONNECTED;
        // VIDEOINFOHEADER2 starts with the same members up to and including dwBitRate, so this
        // cast reads the right field for both formats.
        const CMediaType& mt = m_r->m_pInputPin->CurrentMediaType();
        *v = mt.Format() ? LONG(reinterpret_cast<const VIDEOINFOHEADER*>(mt.Format())->dwBitRate) : 0;
        return S_OK;
    }
    HRESULT get_BitErrorRate(LONG* v) override
    {
        CheckPointer(v, E_POINTER);
        *v = 0;
        return S_OK;
    }
    HRESULT get_VideoWidth(LONG* v) override { return m_r->NativeSize(v, nullptr, nullptr, nullptr); }
    HRESULT get_VideoHeight(LONG* v) override { return m_r->NativeSize(nullptr, v, nullptr, nullptr); }
    HRESULT put_SourceLeft(LONG v) override { return Field(true, 0, v); }
    HRESULT get_SourceLeft(LONG* v) override { return ReadField(true, 0, v); }
    HRESULT put_SourceWidth(LONG v) override { return Field(true, 2, v); }
    HRESULT get_SourceWidth(LONG* v) override { return ReadField(true, 2, v); }
    HRESULT put_SourceTop(LONG v) override { return Field(true, 1, v); }
    HRESULT get_SourceTop(LONG* v) override { return ReadField(true, 1, v); }
    HRESULT put_SourceHeight(LONG v) override { return Field(true, 3, v); }
    HRESULT get_SourceHeight(LONG* v) override { return ReadField(true, 3, v); }
    HRESULT put_DestinationLeft(LONG v) override { return Field(false, 0, v); }
    HRESULT get_DestinationLeft(LONG* v) override { return ReadField(false, 0, v); }
    HRESULT put_DestinationWidth(LONG v) override { return Field(false, 2, v); }
    HRESULT get_DestinationWidth(LONG* v) override { return ReadField(false, 2, v); }
    HRESULT put_DestinationTop(LONG v) override { return Field(false, 1, v); }
    HRESULT get_DestinationTop(LONG* v) override { return ReadField(false, 1, v); }
    HRESULT put_DestinationHeight(LONG v) override { return Field(false, 3, v); }
    HRESULT get_DestinationHeight(LONG* v) override { return ReadField(false, 3, v); }
    HRESULT SetSourcePosition(LONG l, LONG t, LONG w, LONG h) override { return SetRect(true, l, t, w, h); }
    HRESULT GetSourcePosition(LONG* l, LONG* t, LONG* w, LONG* h) override { return GetRect(true, l, t, w, h); }
    HRESULT SetDefaultSourcePosition() override
    {
        m_r->m_wnd.defaultSource = true;
        m_r->Present();
        return S_OK;
    }
    HRESULT SetDestinationPosition(LONG l, LONG t, LONG w, LONG h) override { return SetRect(false, l, t, w, h); }
    HRESULT GetDestinationPosition(LONG* l, LONG* t, LONG* w, LONG* h) override { return GetRect(false, l, t, w, h); }
    HRESULT SetDefaultDestinationPosition() override
    {
        m_r->m_wnd.defaultDestination = true;
        m_r->Present();
        return S_OK;
    }
    HRESULT GetVideoSize(LONG* w, LONG* h) override
    {
        if (!w || !h)
            return E_POINTER;
        return m_r->NativeSize(w, h, nullptr, nullptr);
    }
    HRESULT GetVideoPaletteEntries(LONG, LONG, LONG*, LONG*) override { return VFW_E_NO_PALETTE_AVAILABLE; }
    // Works in two calls: a null image pointer returns the size needed, and the second call
    // copies. For a 640x480 picture that is 40 + 640 * 480 * 4 = 1228840 bytes.
    HRESULT GetCurrentImage(LONG* pBufferSize, LONG* pDIBImage) override
    {
        CheckPointer(pBufferSize, E_POINTER);
        BYTE* dib = nullptr;
        HRESULT hr = m_r->CurrentImage(nullptr, &dib, nullptr, nullptr, true);
        if (FAILED(hr))
            return hr;
        const auto* header = reinterpret_cast<const BITMAPINFOHEADER*>(dib);
        const LONG size = LONG(sizeof(BITMAPINFOHEADER) + header->biSizeImage);
        if (!pDIBImage) {
            *pBufferSize = size;
        } else if (*pBufferSize < size) {
            // The buffer is too small: nothing is copied, and the size variable keeps the caller's
            // value.
            hr = E_OUTOFMEMORY;
        } else {
            std::memcpy(pDIBImage, dib, size_t(size));
            *pBufferSize = size;
        }
        // The DIB made by CurrentImage is a temporary here and is freed whether or not it was
        // copied.
        CoTaskMemFree(dib);
        return hr;
    }
    // S_FALSE is a success code, so callers have to compare with S_OK to tell the answers apart.
    HRESULT IsUsingDefaultSource() override { return m_r->m_wnd.defaultSource ? S_OK : S_FALSE; }
    HRESULT IsUsingDefaultDestination() override { return m_r->m_wnd.defaultDestination ? S_OK : S_FALSE; }
};

// ---------------------------------------------------------------------------------------------
// CKobuVideoRenderer

CKobuVideoRenderer::CKobuVideoRenderer(Kind kind, LPUNKNOWN pUnk, HRESULT* phr)
    : CBaseRenderer(kind == Kind::Evr    ? CLSID_EnhancedVideoRenderer
                    : kind == Kind::Vmr9 ? CLSID_VideoMixingRenderer9
                                         : CLSID_VideoMixingRenderer,
                    kind == Kind::Evr ? "EVR" : kind == Kind::Vmr9 ? "Video Mixing Renderer 9" : "Video Mixing Renderer 7",
                    pUnk, phr),
      m_kind(kind),
      m_arMode(kind == Kind::Evr ? DWORD(MFVideoARMode_PreservePicture) : DWORD(VMR_ARMODE_NONE)),
      m_pConfig9(new FilterConfig9(this)),
      m_pConfig7(new FilterConfig7(this)),
      m_pWindowless9(new Windowless9(this)),
      m_pWindowless7(new Windowless7(this)),
      m_pAspect9(new AspectRatio9(this)),
      m_pAspect7(new AspectRatio7(this)),
      m_pDeinterlace9(new Deinterlace9(this)),
      m_pDeinterlace7(new Deinterlace7(this)),
      m_pGetService(new ServiceProvider(this)),
      m_pDisplay(new DisplayControl(this)),
      m_pVideoWindow(new VideoWindow(this)),
      m_pBasicVideo(new BasicVideo(this))
{
    // The enhanced renderer is placed through its display control, and the interfaces that can
    // change the mode are not handed out for it, so the mode is fixed here.
    if (kind == Kind::Evr)
        m_mode = VMRMode_Windowless;
    // Each renderer installs the same function, so it does not matter which one was created last.
    KobuSetVideoDisplayChangedSink(NotifyRenderers);
    std::lock_guard<std::mutex> guard(g_renderersMutex);
    // Joining the list comes last, after all tear-offs exist, because a display change on another
    // thread can reach this object from here on.
    Renderers().insert(this);
}

CKobuVideoRenderer::~CKobuVideoRenderer()
{
    {
        // Leaving the list comes first. NotifyRenderers holds the same mutex during its loop, so
        // once this block ends no display change can reach the dying object.
        std::lock_guard<std::mutex> guard(g_renderersMutex);
        Renderers().erase(this);
    }
    KobuVideoPresenter* presenter = KobuGetVideoPresenter();
    // Takes the picture off the window, whose lifetime is independent of the renderer's.
    if (presenter && TargetWindow())
        presenter->Detach(TargetWindow());
    // The two pointers carry separate references, one from QueryInterface and one from AddRef in
    // InitializeRenderer, so each is released when set.
    if (m_pPicturePresenter)
        m_pPicturePresenter->Release();
    if (m_pPresenter)
        m_pPresenter->Release();
    // Tear-offs have no count of their own, so they are deleted directly. An interface pointer to
    // one of them is invalid from here on.
    delete m_pConfig9;
    delete m_pConfig7;
    delete m_pWindowless9;
    delete m_pWindowless7;
    delete m_pAspect9;
    delete m_pAspect7;
    delete m_pDeinterlace9;
    delete m_pDeinterlace7;
    delete m_pGetService;
    delete m_pDisplay;
    delete m_pVideoWindow;
    delete m_pBasicVideo;
}

namespace {

// Common factory for the three kinds. The allocation returns null on exhaustion instead of
// throwing, since an exception must not cross a COM boundary.
CUnknown* Create(CKobuVideoRenderer::Kind kind, LPUNKNOWN pUnk, HRESULT* phr)
{
    CUnknown* p = new (std::nothrow) CKobuVideoRenderer(kind, pUnk, phr);
    if (!p && phr)
        *phr = E_OUTOFMEMORY;
    return p;
}

} // namespace

CUnknown* CKobuVideoRenderer::CreateEvr(LPUNKNOWN pUnk, HRESULT* phr) { return Create(Kind::Evr, pUnk, phr); }
CUnknown* CKobuVideoRenderer::CreateVmr9(LPUNKNOWN pUnk, HRESULT* phr) { return Create(Kind::Vmr9, pUnk, phr); }
CUnknown* CKobuVideoRenderer::CreateVmr7(LPUNKNOWN pUnk, HRESULT* phr) { return Create(Kind::Vmr7, pUnk, phr); }

// Which interfaces exist depends on the kind and, for the mixing renderers, on the current mode. A
// client has to set the windowless mode before it asks for the windowless control.
HRESULT CKobuVideoRenderer::NonDelegatingQueryInterface(REFIID riid, void** ppv)
{
    CheckPointer(ppv, E_POINTER);
    // Hands out a tear-off. Its AddRef goes to the owner, so the reference counts for the whole
    // filter; interfaces that the renderer implements itself use GetInterface instead.
    auto hand = [ppv](IUnknown* p) {
        p->AddRef();
        *ppv = p;
        return S_OK;
    };
    if (riid == IID_IAMFilterMiscFlags)
        return GetInterface(static_cast<IAMFilterMiscFlags*>(this), ppv);
    if (m_kind == Kind::Evr) {
        if (riid == IID_IMFGetService)
            return hand(m_pGetService);
        if (riid == IID_IMFVideoRenderer)
            return GetInterface(static_cast<IMFVideoRenderer*>(this), ppv);
    } else {
        const bool nine = m_kind == Kind::Vmr9;
        if (nine && riid == IID_IVMRFilterConfig9)
            return hand(m_pConfig9);
        if (!nine && riid == IID_IVMRFilterConfig)
            return hand(m_pConfig7);
        if (nine && riid == IID_IVMRAspectRatioControl9)
            return hand(m_pAspect9);
        if (!nine && riid == IID_IVMRAspectRatioControl)
            return hand(m_pAspect7);
        if (nine && riid == IID_IVMRDeinterlaceControl9)
            return hand(m_pDeinterlace9);
        if (!nine && riid == IID_IVMRDeinterlaceControl)
            return hand(m_pDeinterlace7);
        // The windowless control exists in the windowless mode, the window controls in the other.
        if (m_mode == VMRMode_Windowless) {
            if (nine && riid == IID_IVMRWindowlessControl9)
                return hand(m_pWindowless9);
            if (!nine && riid == IID_IVMRWindowlessControl)
                return hand(m_pWindowless7);
        } else {
            if (riid == IID_IVideoWindow)
                return hand(m_pVideoWindow);
            if (riid == IID_IBasicVideo)
                return hand(m_pBasicVideo);
        }
    }
    return CBaseRenderer::NonDelegatingQueryInterface(riid, ppv);
}

HRESULT CKobuVideoRenderer::CheckMediaType(const CMediaType* pmt)
{
    if (*pmt->Type() != MEDIATYPE_Video || !IsRendererSubtype(*pmt->Subtype()))
        return VFW_E_TYPE_NOT_ACCEPTED;
    // A known subtype is not enough: the format block must also yield a layout, because
    // SetMediaType and TakePicture depend on it.
    KobuPictureLayout layout;
    if (!KobuGetPictureLayout(*pmt, &layout))
        return VFW_E_TYPE_NOT_ACCEPTED;
    return S_OK;
}

HRESULT CKobuVideoRenderer::SetMediaType(const CMediaType* pmt)
{
    CAutoLock lock(&m_stateLock);
    KobuPictureLayout layout;
    if (!KobuGetPictureLayout(*pmt, &layout))
        return VFW_E_TYPE_NOT_ACCEPTED;
    m_layout = layout;
    m_frameTime = KobuAvgTimePerFrame(*pmt);
    // Without other information pixels are taken as square, so the display shape equals the
    // picture size.
    m_arX = layout.width;
    m_arY = layout.height;
    if (*pmt->FormatType() == FORMAT_VideoInfo2) {
        const auto* vih2 = reinterpret_cast<const VIDEOINFOHEADER2*>(pmt->Format());
        // Only this format carries a display shape, and it counts only when both parts are
        // nonzero. A 720x480 picture marked 4:3 is shown as 4:3 rather than 3:2.
        if (vih2->dwPictAspectRatioX && vih2->dwPictAspectRatioY) {
            m_arX = LONG(vih2->dwPictAspectRatioX);
            m_arY = LONG(vih2->dwPictAspectRatioY);
        }
    }
    return S_OK;
}

HRESULT CKobuVideoRenderer::BreakConnect()
{
    {
        CAutoLock lock(&m_stateLock);
        // A zero width is the mark for "not connected" that NativeSize and TakePicture test.
        // Clearing the image as well makes Present and CurrentImage find no picture.
        m_layout = KobuPictureLayout{};
        m_image.clear();
        m_imageWidth = m_imageHeight = 0;
    }
    return CBaseRenderer::BreakConnect();
}

// Each output may be null, so callers ask for just the values they need. On failure none of them
// is written.
HRESULT CKobuVideoRenderer::NativeSize(LONG* width, LONG* height, LONG* arWidth, LONG* arHeight)
{
    CAutoLock lock(&m_stateLock);
    if (!m_layout.width)
        return VFW_E_NOT_CONNECTED;
    if (width)
        *width = m_layout.width;
    if (height)
        *height = m_layout.height;
    if (arWidth)
        *arWidth = m_arX;
    if (arHeight)
        *arHeight = m_arY;
    return S_OK;
}

// Converts a sample into m_image and shows it. An unusable sample is dropped without an error, and
// the previous picture stays unless the conversion itself fails.
void CKobuVideoRenderer::TakePicture(IMediaSample* pSample)
{
    BYTE* pData = nullptr;
    if (FAILED(pSample->GetPointer(&pData)) || !pData)
        return;
    {
        CAutoLock lock(&m_stateLock);
        const KobuPictureLayout from = m_layout;
        // The last row need not have its padding. With 24 bits, 101 pixels take 303 bytes in a
        // stride of 304, so 100 rows need 304 * 99 + 303 = 30399 bytes.
        if (!from.width || pSample->GetActualDataLength() < from.stride * (from.height - 1) + from.width * from.bitsPerPixel / 8)
            return;
        KobuPictureLayout to;
        to.width = from.width;
        to.height = from.height;
        to.stride = from.width * 4;
        to.topDown = true;
        to.pixelFormat = AV_PIX_FMT_BGRA;
        to.bitsPerPixel = 32;
        m_image.resize(size_t(to.stride) * size_t(to.height));
        // The buffer may be partly written by now, so it is emptied, which Present and
        // CurrentImage read as "no picture".
        if (!m_converter.Convert(pData, from, m_image.data(), to)) {
            m_image.clear();
            return;
        }
        m_imageWidth = to.width;
        m_imageHeight = to.height;
        if (m_pPicturePresenter) {
            // The installed presenter shows the picture its way (turned, in another shape).
            KobuVideoPicture in;
            in.bits = m_image.data();
            in.width = m_imageWidth;
            in.height = m_imageHeight;
            in.stride = m_imageWidth * 4;
            KobuVideoPicture out;
            // Starts with the shape from the media type, which stays in force if the presenter
            // does not change it.
            SIZE aspect{m_arX, m_arY};
            if (SUCCEEDED(m_pPicturePresenter->PreparePicture(in, m_arX, m_arY, &out, &aspect)) && out.bits &&
                out.width > 0 && out.height > 0) {
                // The presenter's rows may be padded and its memory is its own, so they are copied
                // into a tightly packed buffer. Present and CurrentImage both rely on a stride of
                // exactly four times the width.
                std::vector<BYTE> shown(size_t(out.width) * 4 * size_t(out.height));
                for (LONG y = 0; y < out.height; ++y)
                    std::memcpy(shown.data() + size_t(y) * size_t(out.width) * 4, out.bits + size_t(y) * size_t(out.stride),
                                size_t(out.width) * 4);
                // The unmodified picture has to stay in m_image until here, because the presenter
                // was given a pointer into it.
                m_image.swap(shown);
                m_imageWidth = out.width;
                m_imageHeight = out.height;
                m_shownArX = aspect.cx;
                m_shownArY = aspect.cy;
            }
        }
        REFERENCE_TIME start = 0, stop = 0;
        m_imageTime = SUCCEEDED(pSample->GetTime(&start, &stop)) ? start : 0;
    }
    // The lock of the block above is released by now; Present takes it again for itself.
    Present();
}

// Installs a custom presenter or, with null, removes the present one. Custom mixers are refused.
HRESULT CKobuVideoRenderer::InitializeRenderer(IMFTransform* pVideoMixer, IMFVideoPresenter* pVideoPresenter)
{
    if (pVideoMixer)
        return E_INVALIDARG;
    IKobuEvrPicturePresenter* picture = nullptr;
    if (pVideoPresenter) {
        pVideoPresenter->AddRef();
        // The picture interface is optional. A presenter without it is still held, but pictures
        // are then shown unchanged.
        if (SUCCEEDED(pVideoPresenter->QueryInterface(IID_PPV_ARGS(&picture))) && picture)
            picture->SetRendererPin(GetPin(0));
    }
    IMFVideoPresenter* oldPresenter = nullptr;
    IKobuEvrPicturePresenter* oldPicture = nullptr;
    {
        // The pointers are swapped under the lock because TakePicture calls the picture presenter
        // while holding it, so the old one cannot be in use afterwards. The releases below run
        // without the lock, as they may execute the presenter's own code.
        CAutoLock lock(&m_stateLock);
        oldPresenter = m_pPresenter;
        oldPicture = m_pPicturePresenter;
        m_pPresenter = pVideoPresenter;
        m_pPicturePresenter = picture;
        // The shape belonged to the old presenter's output, so FitPicture goes back to the media
        // type's until a new picture has been prepared.
        m_shownArX = m_shownArY = 0;
    }
    if (oldPicture)
        oldPicture->Release();
    if (oldPresenter)
        oldPresenter->Release();
    return S_OK;
}

HRESULT CKobuVideoRenderer::DoRenderSample(IMediaSample* pMediaSample)
{
    TakePicture(pMediaSample);
    return S_OK;
}

// In the DirectShow base classes this is called for a sample that arrives while paused, so the
// first picture is visible before the graph runs.
void CKobuVideoRenderer::OnReceiveFirstSample(IMediaSample* pMediaSample) { TakePicture(pMediaSample); }

HRESULT CKobuVideoRenderer::Active()
{
    {
        // A windowed renderer with AutoShow shows its window when the graph pauses or runs.
        CAutoLock lock(&m_stateLock);
        // With AutoShow off, the visibility chosen by the client is left as it is. Nothing is
        // drawn here; the next picture or placement change does that.
        if (!Windowless() && m_wnd.autoShow != OAFALSE)
            m_wnd.visible = OATRUE;
    }
    return CBaseRenderer::Active();
}

// Windowless kinds draw into the clipping window set by the client, the windowed mode into the
// owner window. The result may be null.
HWND CKobuVideoRenderer::TargetWindow() const
{
    if (Windowless())
        return m_window;
    return reinterpret_cast<HWND>(m_wnd.owner);
}

void CKobuVideoRenderer::SetTargetWindow(HWND window)
{
    HWND old = nullptr;
    {
        CAutoLock lock(&m_stateLock);
        old = m_window;
        m_window = window;
    }
    KobuVideoPresenter* presenter = KobuGetVideoPresenter();
    // The old window is detached before the picture appears in the new one; setting the same
    // window again only redraws.
    if (presenter && old && old != window)
        presenter->Detach(old);
    Present();
}

// Returns the largest rectangle centred in area that keeps the display shape of source, or area
// itself when the shape need not be kept or cannot be computed.
RECT CKobuVideoRenderer::FitPicture(const RECT& source, const RECT& area) const
{
    // What an installed presenter shows has a shape of its own.
    const bool shown = m_pPicturePresenter && m_shownArX && m_shownArY && m_imageWidth && m_imageHeight;
    const LONG pictureWidth = shown ? m_imageWidth : m_layout.width;
    const LONG pictureHeight = shown ? m_imageHeight : m_layout.height;
    const LONG arX = shown ? m_shownArX : m_arX;
    const LONG arY = shown ? m_shownArY : m_arY;
    // Bit 0 is the letter box mode of the mixing renderers and the picture-preserving flag of the
    // enhanced one. The other tests keep zeros out of the divisions below.
    if (!(m_arMode & 1) || IsEmpty(source) || IsEmpty(area) || !pictureWidth || !pictureHeight || !arX || !arY)
        return area;
    // The source's display shape: its pixels scaled by the picture's aspect ratio.
    const double w = double(Width(source)) * arX / pictureWidth;
    const double h = double(Height(source)) * arY / pictureHeight;
    RECT r = area;
    // A 720x480 picture marked 4:3 has w = 4 and h = 3. In an area of 800x800 the fitted height is
    // 600, so the picture runs from 100 to 700 with borders above and below.
    const double fittedHeight = Width(area) * h / w;
    if (fittedHeight <= Height(area)) {
        const LONG fh = LONG(std::lround(fittedHeight));
        r.top = area.top + (Height(area) - fh) / 2;
        r.bottom = r.top + fh;
    } else {
        // The area is too flat for its full width. With the same picture in 800x450, the height
        // limits it: 450 * 4 / 3 = 600 wide, from 100 to 700, with borders at the sides.
        const LONG fw = LONG(std::lround(Height(area) * w / h));
        r.left = area.left + (Width(area) - fw) / 2;
        r.right = r.left + fw;
    }
    return r;
}

// Draws the stored picture at its current place. Setters call it after each visible change, so it
// has to cope with a missing presenter, window or picture and then simply returns.
void CKobuVideoRenderer::Present()
{
    KobuVideoPresenter* presenter = KobuGetVideoPresenter();
    if (!presenter)
        return;
    // Held until the presenter returns, because picture.bits points straight into m_image, which
    // TakePicture could otherwise replace.
    CAutoLock lock(&m_stateLock);
    const HWND window = TargetWindow();
    if (!window || m_image.empty())
        return;
    KobuVideoPicture picture;
    picture.bits = m_image.data();
    picture.width = m_imageWidth;
    picture.height = m_imageHeight;
    picture.stride = m_imageWidth * 4;
    picture.time = m_imageTime;
    picture.border = m_border;
    const RECT full{0, 0, m_imageWidth, m_imageHeight};
    if (Windowless()) {
        if (!m_haveDestination)
            return;
        if (m_kind == Kind::Evr) {
            const MFVideoNormalizedRect& n = m_pDisplay->m_source;
            // Scales the fractions to pixels of the picture as shown, which may differ in size
            // from the media type when a custom presenter has changed it.
            picture.source = RECT{LONG(n.left * m_imageWidth), LONG(n.top * m_imageHeight),
                                  LONG(n.right * m_imageWidth), LONG(n.bottom * m_imageHeight)};
        } else {
            picture.source = IsEmpty(m_source) ? full : m_source;
        }
        picture.area = m_destination;
        picture.destination = FitPicture(picture.source, picture.area);
    } else {
        if (!m_wnd.visible)
            return;
        // The renderer's window is the rectangle of the owner's client area it was placed at.
        picture.area = RECT{m_wnd.left, m_wnd.top, m_wnd.left + m_wnd.width, m_wnd.top + m_wnd.height};
        picture.source = m_wnd.defaultSource ? full : m_wnd.source;
        // The destination is relative to the renderer's rectangle, so it is fitted first and then
        // shifted by left and top. With left at 100, columns 0 to 320 become 100 to 420 of the
        // owner.
        RECT d = m_wnd.defaultDestination ? RECT{0, 0, m_wnd.width, m_wnd.height} : m_wnd.destination;
        d = FitPicture(picture.source, d);
        picture.destination = RECT{d.left + m_wnd.left, d.top + m_wnd.top, d.right + m_wnd.left, d.bottom + m_wnd.top};
        // The windowed mode has its own border colour, set through IVideoWindow.
        picture.border = COLORREF(m_wnd.borderColor);
    }
    presenter->Present(window, picture);
}

void CKobuVideoRenderer::DisplayChanged(HWND window)
{
    // The target is read under the lock, but the event is sent without it, as its handling is up
    // to other code.
    HWND target = nullptr;
    {
        CAutoLock lock(&m_stateLock);
        target = TargetWindow();
    }
    // A null window stands for all displays, so each renderer with a target reacts; otherwise only
    // the one whose window is named.
    if (!target || (window && window != target))
        return;
    // The event carries the pin as a number, so it is cast to IPin first: the address of that base
    // may differ from the address of the pin object.
    NotifyEvent(EC_DISPLAY_CHANGED, reinterpret_cast<LONG_PTR>(static_cast<IPin*>(GetPin(0))), 0);
}

// Copies the picture as last shown, including a custom presenter's changes, into a new task memory
// block that the caller frees. With packed set, the header precedes the pixels; otherwise the
// block holds pixels alone. The other outputs are optional.
HRESULT CKobuVideoRenderer::CurrentImage(BITMAPINFOHEADER* header, BYTE** bits, DWORD* size, LONGLONG* time,
                                         bool packed)
{
    CAutoLock lock(&m_stateLock);
    if (m_image.empty())
        return E_FAIL;
    BITMAPINFOHEADER bih{};
    bih.biSize = sizeof(BITMAPINFOHEADER);
    bih.biWidth = m_imageWidth;
    bih.biHeight = m_imageHeight;
    bih.biPlanes = 1;
    bih.biBitCount = 32;
    bih.biCompression = BI_RGB;
    bih.biSizeImage = DWORD(m_imageWidth) * DWORD(m_imageHeight) * 4;
    // For 640x480 the pixels take 1228800 bytes, and a packed block has 40 more for the header.
    // The reported size covers the pixels only.
    const size_t total = (packed ? sizeof(bih) : 0) + bih.biSizeImage;
    auto* block = static_cast<BYTE*>(CoTaskMemAlloc(total));
    if (!block)
        return E_OUTOFMEMORY;
    BYTE* pixels = block;
    if (packed) {
        std::memcpy(block, &bih, sizeof(bih));
        pixels += sizeof(bih);
    }
    // Bottom-up rows, as a DIB has them.
    const size_t row = size_t(m_imageWidth) * 4;
    // A positive biHeight means that the last row comes first, while m_image is top-down, so in a
    // picture of 480 rows row 0 is written to row 479.
    for (LONG y = 0; y < m_imageHeight; ++y)
        std::memcpy(pixels + size_t(m_imageHeight - 1 - y) * row, m_image.data() + size_t(y) * row, row);
    *bits = block;
    if (header)
        *header = bih;
    if (size)
        *size = bih.biSizeImage;
    if (time)
        *time = m_imageTime;
    return S_OK;
}
