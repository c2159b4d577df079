#pragma once
// The video renderers: "EVR" (CLSID_EnhancedVideoRenderer), "Video Mixing Renderer 9"
// (CLSID_VideoMixingRenderer9) and "Video Mixing Renderer 7" (CLSID_VideoMixingRenderer). One
// renderer underneath, with the controls each of them offers:
// - the mixing renderers: IVMRFilterConfig(9) (windowed or windowless, one stream),
//   IVMRWindowlessControl(9), IVMRAspectRatioControl(9), IVMRDeinterlaceControl(9), and in the
//   windowed mode IVideoWindow and IBasicVideo;
// - the enhanced renderer: IMFGetService with IMFVideoDisplayControl, and IMFVideoRenderer to
//   install a presenter (see EvrPresenter.h).
// They take RGB32, RGB24, RGB565, RGB555, YUY2 and UYVY pictures (VIDEOINFOHEADER or
// VIDEOINFOHEADER2), follow a new type on a sample (a new stride from upstream), keep the current
// picture for GetCurrentImage (also while paused and off screen) and present into a window through
// the presenter of VideoPresenter.h: windowless into the clipping (video) window at the position
// the player gives, windowed into the owner window at the renderer window's rectangle, both
// letter-boxed when the aspect-ratio mode keeps the picture's shape.

#include "dshow/renderers/EvrPresenter.h"
#include "dshow/renderers/RenderStatistics.h"
#include "dshow/base/Renderer.h"
#include "dshow/base/RendererControls.h"
#include "dshow/base/VideoFormats.h"
#include "dshow/renderers/VideoPresenter.h"

#include <vector>

#ifndef MF_E_UNSUPPORTED_SERVICE
#define MF_E_UNSUPPORTED_SERVICE kobuHr(0xC00D36BAu)
#endif
#ifndef VFW_E_VMR_NOT_IN_MIXER_MODE
#define VFW_E_VMR_NOT_IN_MIXER_MODE kobuHr(0x8004029Au)
#endif

class CKobuVideoRenderer : public CBaseRenderer, public IAMFilterMiscFlags, public IMFVideoRenderer, public IQualProp {
public:
    enum class Kind { Evr, Vmr9, Vmr7 };

    CKobuVideoRenderer(Kind kind, LPUNKNOWN pUnk, HRESULT* phr);
    ~CKobuVideoRenderer() override;
    static CUnknown* CreateEvr(LPUNKNOWN pUnk, HRESULT* phr);
    static CUnknown* CreateVmr9(LPUNKNOWN pUnk, HRESULT* phr);
    static CUnknown* CreateVmr7(LPUNKNOWN pUnk, HRESULT* phr);

    DECLARE_IUNKNOWN
    HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

    ULONG GetMiscFlags() override { return AM_FILTER_MISC_FLAGS_IS_RENDERER; }

    // IMFVideoRenderer (the enhanced renderer only)
    HRESULT InitializeRenderer(IMFTransform* pVideoMixer, IMFVideoPresenter* pVideoPresenter) override;

    // IQualProp: the frames drawn while running (none is dropped: a late frame is still drawn).
    HRESULT get_FramesDroppedInRenderer(int* pcFrames) override;
    HRESULT get_FramesDrawn(int* pcFramesDrawn) override;
    HRESULT get_AvgFrameRate(int* piAvgFrameRate) override;
    HRESULT get_Jitter(int* iJitter) override;
    HRESULT get_AvgSyncOffset(int* piAvg) override;
    HRESULT get_DevSyncOffset(int* piDev) override;
    // The frames drawn more than half a frame after their time.
    int LateFrames() const { return m_statistics.LateFrames(); }

    HRESULT CheckMediaType(const CMediaType* pmt) override;
    HRESULT SetMediaType(const CMediaType* pmt) override;
    HRESULT DoRenderSample(IMediaSample* pMediaSample) override;
    void OnRenderStart(IMediaSample* pMediaSample) override;
    void OnReceiveFirstSample(IMediaSample* pMediaSample) override;
    HRESULT Active() override;
    HRESULT Inactive() override;
    HRESULT BreakConnect() override;

    // Sends EC_DISPLAY_CHANGED when it draws into that window (null: any).
    void DisplayChanged(HWND window);

private:
    class FilterConfig9;
    class FilterConfig7;
    class Windowless9;
    class Windowless7;
    class AspectRatio9;
    class AspectRatio7;
    class Deinterlace9;
    class Deinterlace7;
    class ServiceProvider;
    class DisplayControl;
    class VideoWindow;
    class BasicVideo;
    friend class FilterConfig9;
    friend class FilterConfig7;
    friend class Windowless9;
    friend class Windowless7;
    friend class AspectRatio9;
    friend class AspectRatio7;
    friend class Deinterlace9;
    friend class Deinterlace7;
    friend class ServiceProvider;
    friend class DisplayControl;
    friend class VideoWindow;
    friend class BasicVideo;

    bool Windowless() const { return m_kind == Kind::Evr || m_mode == VMRMode_Windowless; }
    // Keeps the sample's picture as the current one and presents it.
    void TakePicture(IMediaSample* pSample);
    // The current picture as 32-bit pixels in m_image, converted when it is new; false without one.
    bool MakeImage();
    // Lets the held sample go, keeping its picture as a copy when asked.
    void ReleaseHeldSample(bool keepPicture);
    void Present();
    HWND TargetWindow() const;
    void SetTargetWindow(HWND window);  // the windowless window
    HRESULT NativeSize(LONG* width, LONG* height, LONG* arWidth, LONG* arHeight);
    // A packed DIB (header and bottom-up 32-bit rows) of the current image in task memory.
    HRESULT CurrentImage(BITMAPINFOHEADER* header, BYTE** bits, DWORD* size, LONGLONG* time, bool packed);

    // The picture within a rectangle, letter-boxed when the mode keeps the aspect.
    RECT FitPicture(const RECT& source, const RECT& area) const;

    Kind m_kind;
    CCritSec m_stateLock;  // the settings and the current image

    // Configuration.
    DWORD m_mode = VMRMode_Windowed;
    DWORD m_streams = 0;
    DWORD m_renderingPrefs = 0;
    DWORD m_arMode;  // VMR letter box / EVR preserve picture
    COLORREF m_border = 0;
    COLORREF m_colorKey = RGB(16, 0, 16);
    DWORD m_deinterlacePrefs = 0;
    GUID m_deinterlaceMode = GUID_NULL;
    HWND m_window = nullptr;  // the windowless window
    RECT m_source{};          // in picture pixels; empty: the whole picture
    RECT m_destination{};     // in the window
    bool m_haveDestination = false;

    // Windowed mode.
    struct WindowState {
        std::string caption = "ActiveMovie Window";
        LONG style = 0;
        LONG styleEx = 0;
        LONG autoShow = OATRUE;
        LONG windowState = 1;  // SW_SHOWNORMAL
        LONG visible = OAFALSE;
        LONG left = 0, top = 0, width = 240, height = 180;
        OAHWND owner = 0;
        OAHWND drain = 0;
        LONG borderColor = 0;
        LONG fullScreen = OAFALSE;
        LONG cursorHidden = OAFALSE;
        RECT source{};
        RECT destination{};
        bool defaultSource = true;
        bool defaultDestination = true;
    } m_wnd;

    // The current picture.
    KobuPictureLayout m_layout;
    LONG m_arX = 0, m_arY = 0;
    REFERENCE_TIME m_frameTime = 0;
    IMediaSample* m_pHeld = nullptr;  // the current picture's sample, while the graph is not stopped
    BYTE* m_heldBits = nullptr;
    size_t m_heldBytes = 0;
    std::vector<BYTE> m_raw;  // else the current picture as it came
    KobuPictureLayout m_rawLayout;
    bool m_imageStale = false;  // m_image is not m_raw's picture yet
    std::vector<BYTE> m_image;  // top-down 32-bit
    LONG m_imageWidth = 0, m_imageHeight = 0;
    LONGLONG m_imageTime = 0;
    uint64_t m_imageSerial = 0;  // presenters copy a picture once
    KobuPictureConverter m_converter;
    // An installed presenter, and the shape of what it shows.
    IMFVideoPresenter* m_pPresenter = nullptr;
    IKobuEvrPicturePresenter* m_pPicturePresenter = nullptr;
    LONG m_shownArX = 0, m_shownArY = 0;
    KobuRenderStatistics m_statistics;

    FilterConfig9* m_pConfig9;
    FilterConfig7* m_pConfig7;
    Windowless9* m_pWindowless9;
    Windowless7* m_pWindowless7;
    AspectRatio9* m_pAspect9;
    AspectRatio7* m_pAspect7;
    Deinterlace9* m_pDeinterlace9;
    Deinterlace7* m_pDeinterlace7;
    ServiceProvider* m_pGetService;
    DisplayControl* m_pDisplay;
    VideoWindow* m_pVideoWindow;
    BasicVideo* m_pBasicVideo;
};
