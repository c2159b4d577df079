/*
 * Takes video samples, keeps the latest as it came, and turns it into top-down 32-bit pixels when
 * a presenter, a repaint or an image grab needs them. TakePicture stores the sample and marks the
 * image stale, MakeImage converts it, and Present works out the rectangles and hands the pixels
 * on. m_stateLock guards the picture, its layout and the window state; a separate mutex guards the
 * process-wide set of renderers that hear of display changes. One class serves three kinds of
 * renderer, which differ in the interfaces they answer and in where their source rectangle comes
 * from.
 */
#include "dshow/renderers/VideoRenderer.h"

#include "dshow/renderers/VideoRendererEvr.h"
#include "dshow/renderers/VideoRendererMixing.h"
#include "dshow/renderers/VideoRendererWindowed.h"
#include "dshow/base/DvPlanarPicture.h"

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

// Guards the set below. NotifyRenderers holds it while DisplayChanged takes m_stateLock, so code
// that already holds m_stateLock must not take this one.
std::mutex g_renderersMutex;
// The set is built on first use, so it exists even for a renderer created while other globals are
// still being initialised.
std::set<CKobuVideoRenderer*>& Renderers()
{
    static std::set<CKobuVideoRenderer*> renderers;
    return renderers;
}

bool IsRendererSubtype(const GUID& subtype) { return KobuPixelFormat(subtype) >= 0 || KobuIsDvPlanarSubtype(subtype); }

// Where the picture of a type lies: a packed layout, or planes (12 bits per pixel, rows of the
// luma plane's width, top down).
bool RendererLayout(const AM_MEDIA_TYPE& mt, KobuPictureLayout* layout)
{
    return KobuDvPlanarLayout(mt, layout) || KobuGetPictureLayout(mt, layout);
}

// Bytes of a whole picture of that layout.
size_t PictureBytes(const KobuPictureLayout& layout)
{
    const size_t rows = size_t(layout.stride) * size_t(layout.height);
    // The two chroma planes add half the luma plane's bytes: stride 720 and height 576 give 414720
    // * 3 / 2 = 622080.
    return layout.bitsPerPixel == 12 ? rows * 3 / 2 : rows;
}

} // namespace

namespace {

// The mutex stays held over the whole round, so a renderer being destroyed waits at its erase
// until the calls are over.
void NotifyRenderers(HWND window)
{
    std::lock_guard<std::mutex> guard(g_renderersMutex);
    for (CKobuVideoRenderer* r : Renderers())
        r->DisplayChanged(window);
}

} // namespace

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
    // This kind is given no filter configuration interface through which a mode could be chosen,
    // so the mode is fixed here.
    if (kind == Kind::Evr)
        m_mode = VMRMode_Windowless;
    // Each constructor stores the same function, so repeating it changes nothing, and the sink is
    // in place before the first renderer joins the set.
    KobuSetVideoDisplayChangedSink(NotifyRenderers);
    std::lock_guard<std::mutex> guard(g_renderersMutex);
    // Joined last, when the helper objects exist, because a display change may call this renderer
    // from another thread at once.
    Renderers().insert(this);
}

CKobuVideoRenderer::~CKobuVideoRenderer()
{
    // The picture will not be asked for again, so the sample goes back without a copy being made.
    ReleaseHeldSample(false);
    {
        // Left before the helpers are deleted, so that no notification reaches a half-dismantled
        // renderer.
        std::lock_guard<std::mutex> guard(g_renderersMutex);
        Renderers().erase(this);
    }
    KobuVideoPresenter* presenter = KobuGetVideoPresenter();
    if (presenter && TargetWindow())
        presenter->Detach(TargetWindow());
    // The two pointers carry separate references, one from QueryInterface and one from AddRef in
    // InitializeRenderer, so each needs its own Release.
    if (m_pPicturePresenter)
        m_pPicturePresenter->Release();
    if (m_pPresenter)
        m_pPresenter->Release();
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

// The answer depends on the kind and, for the mixing kinds, on m_mode too: the same query for a
// windowless control fails in the windowed mode and succeeds once the mode is windowless.
HRESULT CKobuVideoRenderer::NonDelegatingQueryInterface(REFIID riid, void** ppv)
{
    CheckPointer(ppv, E_POINTER);
    // The helpers are objects of their own, so their pointer is handed out directly, with the
    // reference that COM expects from QueryInterface.
    auto hand = [ppv](IUnknown* p) {
        p->AddRef();
        *ppv = p;
        return S_OK;
    };
    if (riid == IID_IAMFilterMiscFlags)
        return GetInterface(static_cast<IAMFilterMiscFlags*>(this), ppv);
    if (riid == IID_IQualProp)
        return GetInterface(static_cast<IQualProp*>(this), ppv);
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
    KobuPictureLayout layout;
    if (!RendererLayout(*pmt, &layout))
        return VFW_E_TYPE_NOT_ACCEPTED;
    return S_OK;
}

HRESULT CKobuVideoRenderer::SetMediaType(const CMediaType* pmt)
{
    CAutoLock lock(&m_stateLock);
    KobuPictureLayout layout;
    // Tested before a member is written, so a refused type leaves the former layout and aspect
    // ratio in place.
    if (!RendererLayout(*pmt, &layout))
        return VFW_E_TYPE_NOT_ACCEPTED;
    m_layout = layout;
    m_frameTime = KobuAvgTimePerFrame(*pmt);
    // Pixels count as square unless the format says otherwise: a 720x576 type that names 16:9 ends
    // with 16 and 9, one that names nothing with 720 and 576.
    m_arX = layout.width;
    m_arY = layout.height;
    if (*pmt->FormatType() == FORMAT_VideoInfo2) {
        const auto* vih2 = reinterpret_cast<const VIDEOINFOHEADER2*>(pmt->Format());
        // Both numbers must be set; a zero in either would make FitPicture give up the shape and
        // fill the area.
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
        // The zero width of an empty layout is the mark of an unconnected renderer that NativeSize
        // and TakePicture test for.
        m_layout = KobuPictureLayout{};
        ReleaseHeldSample(false);
        m_image.clear();
        m_raw.clear();
        // With the image empty and not stale, MakeImage reports that there is no picture instead
        // of converting the bytes just cleared.
        m_imageStale = false;
        m_imageWidth = m_imageHeight = 0;
    }
    return CBaseRenderer::BreakConnect();
}

// A caller may pass null for values it does not need. The aspect numbers are a ratio and need not
// be in pixels.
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

// Makes the sample the current picture and shows it if there is somewhere to show it. A sample
// without readable or sufficient data is ignored, and the former picture stays.
void CKobuVideoRenderer::TakePicture(IMediaSample* pSample)
{
    BYTE* pData = nullptr;
    if (FAILED(pSample->GetPointer(&pData)) || !pData)
        return;
    bool present = false;
    {
        CAutoLock lock(&m_stateLock);
        const KobuPictureLayout& from = m_layout;
        const LONG length = pSample->GetActualDataLength();
        const bool planar = from.bitsPerPixel == 12;
        // The last row of a packed picture may lack its padding: 3 pixels of 24 bits, stride 12
        // and 2 rows need 12 + 9 = 21 bytes, not 24. A planar picture must be complete.
        if (!from.width || (planar ? size_t(length) < PictureBytes(from)
                                   : length < from.stride * (from.height - 1) + from.width * from.bitsPerPixel / 8))
            return;
        // The picture is kept as it came and turned into 32-bit pixels only when it is shown or
        // asked for: a renderer without a window never converts. Where the allocator has buffers
        // to spare the sample itself is kept, else a copy.
        ReleaseHeldSample(false);
        ALLOCATOR_PROPERTIES props{};
        IMemAllocator* allocator = m_pInputPin ? m_pInputPin->Allocator() : nullptr;
        // Keeping a buffer out of a pool of one or two could leave the upstream filter waiting for
        // one to fill, so small pools get their sample back and the bytes are copied.
        if (allocator && SUCCEEDED(allocator->GetProperties(&props)) && props.cBuffers >= 3) {
            m_pHeld = pSample;
            // The reference keeps the buffer from being reused, so m_heldBits stays valid until
            // ReleaseHeldSample.
            m_pHeld->AddRef();
            m_heldBits = pData;
            // The smaller length drops surplus bytes after the picture, and also stops at the end
            // of a sample whose last row has no padding.
            m_heldBytes = std::min(size_t(length), PictureBytes(from));
        } else {
            m_raw.assign(pData, pData + std::min(size_t(length), PictureBytes(from)));
        }
        // Kept beside the bytes because SetMediaType may change m_layout before this picture is
        // converted.
        m_rawLayout = from;
        m_imageStale = true;
        REFERENCE_TIME start = 0, stop = 0;
        // A sample without a time stamp counts as stream time 0.
        m_imageTime = SUCCEEDED(pSample->GetTime(&start, &stop)) ? start : 0;
        present = m_pPicturePresenter || (KobuGetVideoPresenter() && TargetWindow());
        // An installed picture presenter gets each picture now, even without a window, where
        // Present would return before converting.
        if (m_pPicturePresenter)
            MakeImage();
    }
    if (present)
        Present();
}

// Gives the held sample back to its allocator. With no sample held it does nothing, since m_raw
// then has whatever picture there is.
void CKobuVideoRenderer::ReleaseHeldSample(bool keepPicture)
{
    if (!m_pHeld)
        return;
    // Copied before the Release, because a buffer back in the pool may be overwritten at once.
    if (keepPicture)
        m_raw.assign(m_heldBits, m_heldBits + m_heldBytes);
    m_pHeld->Release();
    m_pHeld = nullptr;
    m_heldBits = nullptr;
    m_heldBytes = 0;
}

HRESULT CKobuVideoRenderer::Inactive()
{
    {
        // Stopped, the allocator must get its buffers back; the picture stays as a copy.
        CAutoLock lock(&m_stateLock);
        ReleaseHeldSample(true);
    }
    return CBaseRenderer::Inactive();
}

// Brings m_image up to date with the kept picture and tells whether there is one; callers hold
// m_stateLock. Until the next TakePicture, later calls return at the first test, so repaints and
// grabs share the same pixels and serial.
bool CKobuVideoRenderer::MakeImage()
{
    if (!m_imageStale)
        return !m_image.empty();
    // Cleared before the attempt, so a picture that cannot be converted is tried once and then
    // counts as absent, rather than being tried again at each repaint.
    m_imageStale = false;
    const KobuPictureLayout& from = m_rawLayout;
    // A held sample takes precedence, as m_raw may still contain an older picture that was copied
    // before it.
    BYTE* raw = m_pHeld ? m_heldBits : m_raw.data();
    const size_t rawBytes = m_pHeld ? m_heldBytes : m_raw.size();
    KobuPictureLayout to;
    to.width = from.width;
    to.height = from.height;
    // Rows have no padding; Present and CurrentImage rely on this when they take width * 4 as the
    // stride.
    to.stride = from.width * 4;
    to.topDown = true;
    to.pixelFormat = AV_PIX_FMT_BGRA;
    to.bitsPerPixel = 32;
    m_image.resize(size_t(to.stride) * size_t(to.height));
    KobuPlanarPicture planes;
    bool converted = false;
    if (from.bitsPerPixel == 12) {
        // If the planes cannot be laid out in these bytes, converted stays false and the picture
        // is dropped below.
        if (KobuDvPlanesOf(from.pixelFormat, from.width, from.height, raw, LONG(rawBytes), &planes)) {
            const uint8_t* src[4] = {planes.planes[0], planes.planes[1], planes.planes[2], nullptr};
            const int srcStride[4] = {planes.strides[0], planes.strides[1], planes.strides[2], 0};
            uint8_t* const dst[4] = {m_image.data(), nullptr, nullptr, nullptr};
            const int dstStride[4] = {to.stride, 0, 0, 0};
            converted = m_converter.Convert(src, srcStride, from.pixelFormat, from.width, from.height, dst, dstStride,
                                            to.pixelFormat, to.width, to.height);
        }
    } else {
        converted = m_converter.Convert(raw, from, m_image.data(), to);
    }
    if (!converted) {
        m_image.clear();
        return false;
    }
    m_imageWidth = to.width;
    m_imageHeight = to.height;
    // Drawn once for each conversion, so a repaint carries the same number and a new picture a
    // different one.
    m_imageSerial = KobuNewVideoPictureSerial();
    if (m_pPicturePresenter) {
        // The installed presenter shows the picture its way (turned, in another shape).
        KobuVideoPicture in;
        in.bits = m_image.data();
        in.width = m_imageWidth;
        in.height = m_imageHeight;
        in.stride = m_imageWidth * 4;
        KobuVideoPicture out;
        // Preset with the stream's own ratio, which stands if the presenter succeeds without
        // setting another.
        SIZE aspect{m_arX, m_arY};
        // When the call fails or yields no usable picture, m_image keeps the plain conversion and
        // that is shown.
        if (SUCCEEDED(m_pPicturePresenter->PreparePicture(in, m_arX, m_arY, &out, &aspect)) && out.bits &&
            out.width > 0 && out.height > 0) {
            // A fresh buffer is needed because out.bits may point into m_image itself, and lasts
            // only until the presenter's next call. The size may differ from the input, as when
            // 720x576 is turned to 576x720, and copying row by row removes any padding of the
            // presenter's stride.
            std::vector<BYTE> shown(size_t(out.width) * 4 * size_t(out.height));
            for (LONG y = 0; y < out.height; ++y)
                std::memcpy(shown.data() + size_t(y) * size_t(out.width) * 4, out.bits + size_t(y) * size_t(out.stride),
                            size_t(out.width) * 4);
            m_image.swap(shown);
            m_imageWidth = out.width;
            m_imageHeight = out.height;
            m_shownArX = aspect.cx;
            m_shownArY = aspect.cy;
        }
    }
    return true;
}

// Installs a presenter, or removes the present one when given null. The renderer owns the
// references it takes here until the next call or its destruction.
HRESULT CKobuVideoRenderer::InitializeRenderer(IMFTransform* pVideoMixer, IMFVideoPresenter* pVideoPresenter)
{
    if (pVideoMixer)
        return E_INVALIDARG;
    IKobuEvrPicturePresenter* picture = nullptr;
    if (pVideoPresenter) {
        // Taken before the old references are released, so installing the same presenter again
        // cannot destroy it in between.
        pVideoPresenter->AddRef();
        // A presenter that does not answer this interface is merely kept, and pictures are shown
        // unchanged.
        if (SUCCEEDED(pVideoPresenter->QueryInterface(IID_PPV_ARGS(&picture))) && picture)
            picture->SetRendererPin(GetPin(0));
    }
    IMFVideoPresenter* oldPresenter = nullptr;
    IKobuEvrPicturePresenter* oldPicture = nullptr;
    {
        CAutoLock lock(&m_stateLock);
        oldPresenter = m_pPresenter;
        oldPicture = m_pPicturePresenter;
        m_pPresenter = pVideoPresenter;
        m_pPicturePresenter = picture;
        // Zero makes FitPicture use the stream's shape until the new presenter has given one of
        // its own.
        m_shownArX = m_shownArY = 0;
    }
    // Released after the lock is gone, because the last Release runs the presenter's own clean-up
    // code.
    if (oldPicture)
        oldPicture->Release();
    if (oldPresenter)
        oldPresenter->Release();
    return S_OK;
}

// Sample times count from the start of the run: started at clock time 5 s, a sample stamped 40 ms
// is due at 5.04 s. Frames shown while paused, without a clock or without a time stamp have no
// such due time and are left out of the statistics.
void CKobuVideoRenderer::OnRenderStart(IMediaSample* pMediaSample)
{
    REFERENCE_TIME start = 0, stop = 0, now = 0;
    if (m_State == State_Running && m_pClock && SUCCEEDED(pMediaSample->GetTime(&start, &stop)) &&
        SUCCEEDED(m_pClock->GetTime(&now)))
        m_statistics.Drawn(now, m_tStart.m_time + start, m_frameTime);
}

HRESULT CKobuVideoRenderer::get_FramesDroppedInRenderer(int* pcFrames)
{
    CheckPointer(pcFrames, E_POINTER);
    *pcFrames = 0;
    return S_OK;
}

HRESULT CKobuVideoRenderer::get_FramesDrawn(int* pcFramesDrawn)
{
    CheckPointer(pcFramesDrawn, E_POINTER);
    *pcFramesDrawn = m_statistics.FramesDrawn();
    return S_OK;
}

HRESULT CKobuVideoRenderer::get_AvgFrameRate(int* piAvgFrameRate)
{
    CheckPointer(piAvgFrameRate, E_POINTER);
    *piAvgFrameRate = m_statistics.AverageFrameRate();
    return S_OK;
}

HRESULT CKobuVideoRenderer::get_Jitter(int* iJitter)
{
    CheckPointer(iJitter, E_POINTER);
    *iJitter = m_statistics.Jitter();
    return S_OK;
}

HRESULT CKobuVideoRenderer::get_AvgSyncOffset(int* piAvg)
{
    CheckPointer(piAvg, E_POINTER);
    *piAvg = m_statistics.AverageSyncOffset();
    return S_OK;
}

HRESULT CKobuVideoRenderer::get_DevSyncOffset(int* piDev)
{
    CheckPointer(piDev, E_POINTER);
    *piDev = m_statistics.SyncOffsetDeviation();
    return S_OK;
}

// Succeeds even when TakePicture ignored the sample, so one unusable buffer does not stop the
// stream.
HRESULT CKobuVideoRenderer::DoRenderSample(IMediaSample* pMediaSample)
{
    TakePicture(pMediaSample);
    return S_OK;
}

// Shows the first sample as soon as it arrives, so a paused graph has a picture before its clock
// runs.
void CKobuVideoRenderer::OnReceiveFirstSample(IMediaSample* pMediaSample) { TakePicture(pMediaSample); }

HRESULT CKobuVideoRenderer::Active()
{
    {
        // A windowed renderer with AutoShow shows its window when the graph pauses or runs.
        CAutoLock lock(&m_stateLock);
        if (!Windowless() && m_wnd.autoShow != OAFALSE)
            m_wnd.visible = OATRUE;
    }
    return CBaseRenderer::Active();
}

// A windowed renderer draws inside its owner, so without an owner it has no target and stays off
// screen. The method takes no lock itself; where the window may change meanwhile, the caller must
// hold m_stateLock.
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
    // Setting the same window again skips the Detach and merely repaints.
    if (presenter && old && old != window)
        presenter->Detach(old);
    // A paused or stopped graph delivers no new picture, so the kept one is drawn into the new
    // window now.
    Present();
}

// Finds the rectangle within area that shows source in its proper shape, centred, with bars on two
// sides where the shapes differ. It reads the picture's size and ratio, so the caller holds
// m_stateLock.
RECT CKobuVideoRenderer::FitPicture(const RECT& source, const RECT& area) const
{
    // What an installed presenter shows has a shape of its own.
    const bool shown = m_pPicturePresenter && m_shownArX && m_shownArY && m_imageWidth && m_imageHeight;
    const LONG pictureWidth = shown ? m_imageWidth : m_layout.width;
    const LONG pictureHeight = shown ? m_imageHeight : m_layout.height;
    const LONG arX = shown ? m_shownArX : m_arX;
    const LONG arY = shown ? m_shownArY : m_arY;
    // The low bit is set both in the enhanced renderer's mode for preserving the picture and in
    // the mixing renderers' letter-box mode. Without it the picture is stretched over the area,
    // and so it is when a size or ratio is missing, which also keeps zeros out of the divisions
    // below.
    if (!(m_arMode & 1) || IsEmpty(source) || IsEmpty(area) || !pictureWidth || !pictureHeight || !arX || !arY)
        return area;
    // The source's display shape: its pixels scaled by the picture's aspect ratio.
    const double w = double(Width(source)) * arX / pictureWidth;
    const double h = double(Height(source)) * arY / pictureHeight;
    RECT r = area;
    // A whole 720x576 picture at 16:9 gives w = 16 and h = 9. In an area of 800x600 the full width
    // needs a height of 450, which fits and leaves bars of 75 above and below.
    const double fittedHeight = Width(area) * h / w;
    if (fittedHeight <= Height(area)) {
        const LONG fh = LONG(std::lround(fittedHeight));
        r.top = area.top + (Height(area) - fh) / 2;
        r.bottom = r.top + fh;
    } else {
        // Here the height is the limit: the same picture in 1000x450 would need a height of 562.5,
        // so it becomes 800 wide with bars of 100 at the sides.
        const LONG fw = LONG(std::lround(Height(area) * w / h));
        r.left = area.left + (Width(area) - fw) / 2;
        r.right = r.left + fw;
    }
    return r;
}

// Draws the kept picture, whether it has just arrived or the window merely needs repainting.
// Without a presenter, a window, a picture or a place to put it, nothing is drawn and the picture
// stays available to CurrentImage.
void CKobuVideoRenderer::Present()
{
    KobuVideoPresenter* presenter = KobuGetVideoPresenter();
    if (!presenter)
        return;
    // Held until the presenter returns, because the picture handed over points into m_image, which
    // the next conversion overwrites.
    CAutoLock lock(&m_stateLock);
    const HWND window = TargetWindow();
    // The window is tested first, so that without one the picture is not converted for nothing.
    if (!window || !MakeImage())
        return;
    KobuVideoPicture picture;
    picture.bits = m_image.data();
    picture.width = m_imageWidth;
    picture.height = m_imageHeight;
    picture.stride = m_imageWidth * 4;
    picture.time = m_imageTime;
    picture.serial = m_imageSerial;
    picture.border = m_border;
    const RECT full{0, 0, m_imageWidth, m_imageHeight};
    if (Windowless()) {
        if (!m_haveDestination)
            return;
        if (m_kind == Kind::Evr) {
            // This source is given in fractions of the picture: 0.25 to 0.75 of a width of 720
            // becomes columns 180 to 540. The casts drop any fraction of a pixel.
            const MFVideoNormalizedRect& n = m_pDisplay->m_source;
            picture.source = RECT{LONG(n.left * m_imageWidth), LONG(n.top * m_imageHeight),
                                  LONG(n.right * m_imageWidth), LONG(n.bottom * m_imageHeight)};
        } else {
            // An empty rectangle stands for the whole picture, so it follows the picture's size
            // when the type changes.
            picture.source = IsEmpty(m_source) ? full : m_source;
        }
        // The area remains the whole rectangle even when the picture is fitted into less, so the
        // presenter knows where the border colour belongs.
        picture.area = m_destination;
        picture.destination = FitPicture(picture.source, picture.area);
    } else {
        if (!m_wnd.visible)
            return;
        // The renderer's window is the rectangle of the owner's client area it was placed at.
        picture.area = RECT{m_wnd.left, m_wnd.top, m_wnd.left + m_wnd.width, m_wnd.top + m_wnd.height};
        picture.source = m_wnd.defaultSource ? full : m_wnd.source;
        RECT d = m_wnd.defaultDestination ? RECT{0, 0, m_wnd.width, m_wnd.height} : m_wnd.destination;
        // Fitted in coordinates of the renderer's own rectangle, then moved into the owner's.
        // Letter-boxed at 16:9 in an 800x600 rectangle placed at 100,50, the picture first spans
        // 0,75 to 800,525 and then 100,125 to 900,575.
        d = FitPicture(picture.source, d);
        picture.destination = RECT{d.left + m_wnd.left, d.top + m_wnd.top, d.right + m_wnd.left, d.bottom + m_wnd.top};
        picture.border = COLORREF(m_wnd.borderColor);
    }
    presenter->Present(window, picture);
}

// Runs on the thread that reports the change, with the mutex of the renderer set held by
// NotifyRenderers. A renderer without a target window shows on no display and sends nothing.
void CKobuVideoRenderer::DisplayChanged(HWND window)
{
    HWND target = nullptr;
    {
        CAutoLock lock(&m_stateLock);
        target = TargetWindow();
    }
    if (!target || (window && window != target))
        return;
    // Sent after m_stateLock is released, so whatever handles the event does not run under this
    // renderer's lock.
    NotifyEvent(EC_DISPLAY_CHANGED, reinterpret_cast<LONG_PTR>(static_cast<IPin*>(GetPin(0))), 0);
}

// Copies the current picture into a new block that the caller owns and frees with CoTaskMemFree.
// With packed set the header stands in front of the pixels, so the block is a complete DIB.
// header, size and time may be null, bits may not.
HRESULT CKobuVideoRenderer::CurrentImage(BITMAPINFOHEADER* header, BYTE** bits, DWORD* size, LONGLONG* time,
                                         bool packed)
{
    CAutoLock lock(&m_stateLock);
    if (!MakeImage())
        return E_FAIL;
    BITMAPINFOHEADER bih{};
    bih.biSize = sizeof(BITMAPINFOHEADER);
    bih.biWidth = m_imageWidth;
    // A positive height declares the rows bottom-up, which the copying loop below has to match.
    bih.biHeight = m_imageHeight;
    bih.biPlanes = 1;
    bih.biBitCount = 32;
    bih.biCompression = BI_RGB;
    bih.biSizeImage = DWORD(m_imageWidth) * DWORD(m_imageHeight) * 4;
    // For 720x576 the pixels take 1658880 bytes, and a packed block 40 more for the header.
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
    // The top row of m_image goes to the end of the block: with 576 rows, row 0 lands at row 575.
    for (LONG y = 0; y < m_imageHeight; ++y)
        std::memcpy(pixels + size_t(m_imageHeight - 1 - y) * row, m_image.data() + size_t(y) * row, row);
    *bits = block;
    if (header)
        *header = bih;
    // Counts the pixels alone, even when the block begins with a header.
    if (size)
        *size = bih.biSizeImage;
    if (time)
        *time = m_imageTime;
    return S_OK;
}
