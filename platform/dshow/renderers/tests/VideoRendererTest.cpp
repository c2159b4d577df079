// The video renderers: the paused picture through GetCurrentImage against ffmpeg's decode, the
// controls the players set up, presentation into a window through the presenter, a new stride
// from upstream, display changes, and the colour space converter put in by intelligent connection.

#include "dshow/testsupport/DvTestFiles.h"

#include "com/ComPtr.h"
#include "com/ObjBase.h"
#include "dshow/base/VideoFormats.h"
#include "dshow/renderers/VideoRenderer.h"
#include "win32/Messages.h"

#include <gtest/gtest.h>

#include <mutex>
#include <set>

using namespace scripted;

namespace {

// Drives the three video renderers through DV graphs and small scripted sources, and checks both
// the picture they hold and what they hand to the presenter. PresenterScope installs a recorder
// that notes where pictures went, PausedGraph builds the chain up to the renderer, and
// ConfigureWindowless and CurrentImage hide how the kinds differ. A renderer is configured before
// it is connected, and the graph is paused or run before an image is read. The window is created
// on first use and shared by the tests.
HWND TestWindow()
{
    static HWND hwnd = [] {
        WNDCLASS wc{};
        wc.lpfnWndProc = DefWindowProc;
        wc.lpszClassName = "KobuRendererTestWindow";
        RegisterClass(&wc);
        return CreateWindowEx(0, "KobuRendererTestWindow", "", 0, 0, 0, 800, 600, nullptr, nullptr, nullptr, nullptr);
    }();
    return hwnd;
}

// Stands in for the window system and keeps a list of what was presented and detached. The lock is
// there because a renderer may present from a streaming thread while the test thread asks for the
// last picture.
struct RecordingPresenter : KobuVideoPresenter {
    std::mutex mutex;
    std::vector<std::pair<HWND, KobuVideoPicture>> presented;
    std::vector<HWND> detached;
    void Present(HWND window, const KobuVideoPicture& picture) override
    {
        std::lock_guard<std::mutex> guard(mutex);
        KobuVideoPicture copy = picture;
        // The pixel pointer is dropped, so that no test can read through it after the call has
        // returned. Sizes, rectangles and the serial number are what remains.
        copy.bits = nullptr;
        presented.emplace_back(window, copy);
    }
    void Detach(HWND window) override
    {
        std::lock_guard<std::mutex> guard(mutex);
        detached.push_back(window);
    }
    // Returns a copy taken under the lock. With nothing presented it is a value-initialised
    // picture, so a test expecting a width of 720 fails on the comparison instead of reading an
    // empty list.
    KobuVideoPicture Last()
    {
        std::lock_guard<std::mutex> guard(mutex);
        return presented.empty() ? KobuVideoPicture{} : presented.back().second;
    }
};

// The presenter is registered for the whole process, so it is put in place and taken out by scope.
// Tests declare this ahead of the renderer and the graph: these are then destroyed first, and
// whatever they report on the way out still reaches a live recorder.
struct PresenterScope {
    RecordingPresenter presenter;
    PresenterScope() { KobuSetVideoPresenter(&presenter); }
    ~PresenterScope() { KobuSetVideoPresenter(nullptr); }
};

// DV frames from the first one given → splitter → decoder → the renderer, paused.
struct PausedGraph {
    Graph graph;
    CComPtr<IBaseFilter> source, splitter, decoder;
    // Needs at least one frame, since the first one supplies the source's media type. Frames are
    // scripted 400000 units (40 ms) apart, and the result is that of the first connection to fail.
    HRESULT Build(const std::vector<dvtest::Frame>& frames, IBaseFilter* renderer)
    {
        HRESULT hr = S_OK;
        auto* s = new ScriptSource(&hr, dvtest::InterleavedType(frames[0]), dvtest::FrameScript(frames, 400000), 4,
                                   144000);
        source = s;
        graph.Add(s, "Source");
        CoCreateInstance(CLSID_DVSplitter, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&splitter));
        CoCreateInstance(CLSID_DVVideoCodec, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&decoder));
        graph.Add(splitter, "DV Splitter");
        graph.Add(decoder, "DV Decoder");
        graph.Add(renderer, "Renderer");
        hr = graph.Connect(s->Output(), PinOf(splitter, PINDIR_INPUT));
        if (SUCCEEDED(hr))
            hr = graph.Connect(PinOf(splitter, PINDIR_OUTPUT, 0), PinOf(decoder, PINDIR_INPUT));
        // The graph's own Connect may put other filters between the two pins, so the renderer need
        // not take the decoder's format directly.
        if (SUCCEEDED(hr))
            hr = graph.builder->Connect(PinOf(decoder, PINDIR_OUTPUT), PinOf(renderer, PINDIR_INPUT));
        return hr;
    }
    // Pause can return before the first picture has reached the renderer, so GetState then waits
    // up to 5 seconds for the change to finish. S_OK from here means that the picture can be read.
    HRESULT Pause()
    {
        HRESULT hr = graph.control->Pause();
        if (FAILED(hr))
            return hr;
        OAFilterState state;
        return graph.control->GetState(5000, &state);
    }
};

enum class Kind { Vmr9, Vmr7, Evr };

CComPtr<IBaseFilter> MakeRenderer(Kind kind)
{
    CComPtr<IBaseFilter> r;
    const CLSID& clsid = kind == Kind::Evr    ? CLSID_EnhancedVideoRenderer
                         : kind == Kind::Vmr9 ? CLSID_VideoMixingRenderer9
                                              : CLSID_VideoMixingRenderer;
    CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&r));
    return r;
}

// The players' windowless set-up: rendering mode, one stream, the clipping window.
HRESULT ConfigureWindowless(Kind kind, IBaseFilter* renderer, HWND window)
{
    // The EVR has no rendering mode or stream count to set here: its display control comes from a
    // service lookup, not from QueryInterface on the filter.
    if (kind == Kind::Evr) {
        CComPtr<IMFGetService> service;
        HRESULT hr = renderer->QueryInterface(IID_PPV_ARGS(&service));
        if (FAILED(hr))
            return hr;
        CComPtr<IMFVideoDisplayControl> display;
        hr = service->GetService(MR_VIDEO_RENDER_SERVICE, IID_PPV_ARGS(&display));
        return FAILED(hr) ? hr : display->SetVideoWindow(window);
    }
    if (kind == Kind::Vmr9) {
        CComPtr<IVMRFilterConfig9> config;
        HRESULT hr = renderer->QueryInterface(IID_PPV_ARGS(&config));
        if (SUCCEEDED(hr))
            hr = config->SetRenderingMode(VMR9Mode_Windowless);
        if (SUCCEEDED(hr))
            hr = config->SetNumberOfStreams(1);
        CComPtr<IVMRWindowlessControl9> control;
        // This can be asked for only after the mode is set, because the filter refuses the
        // windowless interface while it is windowed.
        if (SUCCEEDED(hr))
            hr = renderer->QueryInterface(IID_PPV_ARGS(&control));
        return FAILED(hr) ? hr : control->SetVideoClippingWindow(window);
    }
    CComPtr<IVMRFilterConfig> config;
    HRESULT hr = renderer->QueryInterface(IID_PPV_ARGS(&config));
    if (SUCCEEDED(hr))
        hr = config->SetRenderingMode(VMRMode_Windowless);
    if (SUCCEEDED(hr))
        hr = config->SetNumberOfStreams(1);
    CComPtr<IVMRWindowlessControl> control;
    if (SUCCEEDED(hr))
        hr = renderer->QueryInterface(IID_PPV_ARGS(&control));
    return FAILED(hr) ? hr : control->SetVideoClippingWindow(window);
}

// The picture as the players read it: a packed DIB for the mixing renderers, header and bits for EVR.
std::vector<BYTE> CurrentImage(Kind kind, IBaseFilter* renderer, BITMAPINFOHEADER* header)
{
    // A failed read gives an empty vector, which the size check in the caller catches. On success
    // the renderer's buffer is copied and then freed here, so the caller has nothing to release.
    BYTE* dib = nullptr;
    std::vector<BYTE> bits;
    if (kind == Kind::Evr) {
        CComPtr<IMFGetService> service;
        renderer->QueryInterface(IID_PPV_ARGS(&service));
        CComPtr<IMFVideoDisplayControl> display;
        service->GetService(MR_VIDEO_RENDER_SERVICE, IID_PPV_ARGS(&display));
        *header = BITMAPINFOHEADER{};
        // The caller has to fill in the size first; with zero there the call returns E_INVALIDARG.
        header->biSize = sizeof(BITMAPINFOHEADER);
        DWORD size = 0;
        LONGLONG time = 0;
        if (FAILED(display->GetCurrentImage(header, &dib, &size, &time)))
            return bits;
        bits.assign(dib, dib + size);
    } else {
        HRESULT hr = E_FAIL;
        if (kind == Kind::Vmr9) {
            CComPtr<IVMRWindowlessControl9> control;
            renderer->QueryInterface(IID_PPV_ARGS(&control));
            hr = control->GetCurrentImage(&dib);
        } else {
            CComPtr<IVMRWindowlessControl> control;
            renderer->QueryInterface(IID_PPV_ARGS(&control));
            hr = control->GetCurrentImage(&dib);
        }
        if (FAILED(hr))
            return bits;
        // The mixing renderers return one block with the pixels directly behind the header. For
        // 720 × 576 at 32 bits that is 40 bytes of header and 1,658,880 of picture.
        std::memcpy(header, dib, sizeof(*header));
        bits.assign(dib + sizeof(*header), dib + sizeof(*header) + header->biSizeImage);
    }
    CoTaskMemFree(dib);
    return bits;
}

class VideoRendererGraph : public ::testing::TestWithParam<Kind> {};

TEST_P(VideoRendererGraph, PausedPictureMatchesFfmpegAndReachesTheWindow)
{
    const Kind kind = GetParam();
    auto clip = dvtest::RawDvClip(true, 8);
    auto frames = dvtest::ReadRawFrames(clip);
    auto reference = dvtest::FfmpegPictures(clip, 720, 576);
    ASSERT_EQ(reference.size(), frames.size());
    // The graph is given frames 5, 6 and 7, so the paused picture has to match reference[5], and
    // two more frames are left for the run at the end.
    const size_t shown = 5;  // as if the player had sought to frame 5

    PresenterScope scope;
    auto renderer = MakeRenderer(kind);
    ASSERT_EQ(ConfigureWindowless(kind, renderer, TestWindow()), S_OK);
    PausedGraph g;
    ASSERT_EQ(g.Build(std::vector<dvtest::Frame>(frames.begin() + shown, frames.end()), renderer), S_OK);
    ASSERT_EQ(g.Pause(), S_OK);

    BITMAPINFOHEADER header{};
    auto bits = CurrentImage(kind, renderer, &header);
    ASSERT_EQ(header.biWidth, 720);
    ASSERT_EQ(header.biHeight, 576);
    ASSERT_EQ(header.biBitCount, 32);
    // Also protects the comparison below, which reads both buffers over the same length.
    ASSERT_EQ(bits.size(), reference[shown].size());
    // The two decoders need not round alike, so the pictures are compared by closeness. With a
    // peak of 255, 40 dB is a mean squared error of about 6.5, or some 2.5 levels per byte.
    EXPECT_GE(dvtest::Psnr(bits.data(), reference[shown].data(), bits.size()), 40.0);

    // Nothing is drawn before the player gives a position; then the picture fills it, letter-boxed
    // when the mode keeps the shape.
    EXPECT_TRUE(scope.presenter.presented.empty());
    // Wider than 4:3, so a kept shape shows as bars at the sides: (1024 - 768) / 2 = 128 on the
    // left, and 128 + 768 = 896 for the right edge. A stretched picture would report 0 and 1024.
    const RECT area{0, 0, 1024, 576};
    if (kind == Kind::Evr) {
        CComPtr<IMFGetService> service;
        renderer->QueryInterface(IID_PPV_ARGS(&service));
        CComPtr<IMFVideoDisplayControl> display;
        service->GetService(MR_VIDEO_RENDER_SERVICE, IID_PPV_ARGS(&display));
        ASSERT_EQ(display->SetAspectRatioMode(MFVideoARMode_PreservePicture), S_OK);
        ASSERT_EQ(display->SetVideoPosition(nullptr, &area), S_OK);
        SIZE video{}, ar{};
        ASSERT_EQ(display->GetNativeVideoSize(&video, &ar), S_OK);
        EXPECT_EQ(video.cx, 720);
        EXPECT_EQ(video.cy, 576);
        // Draws the same paused picture once more, which must not give it a new serial number.
        EXPECT_EQ(display->RepaintVideo(), S_OK);
    } else {
        CComPtr<IVMRAspectRatioControl9> ar9;
        CComPtr<IVMRAspectRatioControl> ar7;
        if (kind == Kind::Vmr9) {
            ASSERT_EQ(renderer->QueryInterface(IID_PPV_ARGS(&ar9)), S_OK);
            // Set before the position, because placing the picture is what draws it here: no
            // repaint follows for the mixing renderers, and the recorded rectangle must already be
            // letter-boxed.
            ASSERT_EQ(ar9->SetAspectRatioMode(VMR_ARMODE_LETTER_BOX), S_OK);
            CComPtr<IVMRWindowlessControl9> control;
            renderer->QueryInterface(IID_PPV_ARGS(&control));
            const RECT source{0, 0, 720, 576};
            ASSERT_EQ(control->SetVideoPosition(&source, &area), S_OK);
            LONG w = 0, h = 0, arw = 0, arh = 0;
            ASSERT_EQ(control->GetNativeVideoSize(&w, &h, &arw, &arh), S_OK);
            EXPECT_EQ(w, 720);
            EXPECT_EQ(h, 576);
        } else {
            ASSERT_EQ(renderer->QueryInterface(IID_PPV_ARGS(&ar7)), S_OK);
            ASSERT_EQ(ar7->SetAspectRatioMode(VMR_ARMODE_LETTER_BOX), S_OK);
            CComPtr<IVMRWindowlessControl> control;
            renderer->QueryInterface(IID_PPV_ARGS(&control));
            ASSERT_EQ(control->SetVideoPosition(nullptr, &area), S_OK);
        }
    }
    KobuVideoPicture last = scope.presenter.Last();
    EXPECT_EQ(last.width, 720);
    EXPECT_EQ(last.height, 576);
    // The area is the whole rectangle the player gave; the destination is the part of it that the
    // picture covers.
    EXPECT_EQ(last.area.right, 1024);
    // 720 × 576 of 4:3 DV at its display shape in 1024 × 576: 768 wide, centred.
    EXPECT_EQ(last.destination.left, 128);
    EXPECT_EQ(last.destination.right, 896);
    EXPECT_EQ(last.destination.top, 0);
    EXPECT_EQ(last.destination.bottom, 576);
    // The paused picture placed again carries its number each time (the window copies it once);
    // every frame played after it brings a new one.
    EXPECT_NE(last.serial, 0u);
    for (const auto& shownAgain : scope.presenter.presented)
        EXPECT_EQ(shownAgain.second.serial, last.serial);
    // Marks where the paused drawings end, so that the count below takes in just what was
    // presented while running.
    const size_t before = scope.presenter.presented.size();
    ASSERT_EQ(g.graph.RunToEnd(), EC_COMPLETE);
    std::set<uint64_t> numbers;
    for (size_t i = before; i < scope.presenter.presented.size(); ++i)
        numbers.insert(scope.presenter.presented[i].second.serial);
    // Frame 5 may be presented again when the graph starts to run. Its number is taken out so that
    // it cannot pass for one of the new frames.
    numbers.erase(last.serial);
    EXPECT_GE(numbers.size(), 2u);   // frames 6 and 7 at least
    g.graph.control->Stop();
}

INSTANTIATE_TEST_SUITE_P(Renderers, VideoRendererGraph, ::testing::Values(Kind::Vmr9, Kind::Vmr7, Kind::Evr),
                         [](const auto& info) {
                             return info.param == Kind::Evr ? "Evr" : info.param == Kind::Vmr9 ? "Vmr9" : "Vmr7";
                         });

TEST(VideoRenderer, EachOffersItsOwnControls)
{
    auto evr = MakeRenderer(Kind::Evr);
    auto vmr9 = MakeRenderer(Kind::Vmr9);
    auto vmr7 = MakeRenderer(Kind::Vmr7);
    CComPtr<IVMRFilterConfig9> config9;
    CComPtr<IVMRFilterConfig> config7;
    CComPtr<IMFGetService> service;
    // A refused query leaves the pointer empty, so the same variable can serve for the next filter
    // and at last hold the VMR9's interface.
    EXPECT_EQ(evr->QueryInterface(IID_PPV_ARGS(&config9)), E_NOINTERFACE);
    EXPECT_EQ(vmr7->QueryInterface(IID_PPV_ARGS(&config9)), E_NOINTERFACE);
    EXPECT_EQ(vmr9->QueryInterface(IID_PPV_ARGS(&service)), E_NOINTERFACE);
    ASSERT_EQ(vmr9->QueryInterface(IID_PPV_ARGS(&config9)), S_OK);
    ASSERT_EQ(vmr7->QueryInterface(IID_PPV_ARGS(&config7)), S_OK);

    // Windowed until told otherwise: the window controls, not the windowless one.
    CComPtr<IVMRWindowlessControl9> windowless;
    CComPtr<IVideoWindow> videoWindow;
    EXPECT_EQ(vmr9->QueryInterface(IID_PPV_ARGS(&windowless)), E_NOINTERFACE);
    EXPECT_EQ(vmr9->QueryInterface(IID_PPV_ARGS(&videoWindow)), S_OK);
    // Let go before the mode changes, and empty again for the second query below, which must now
    // fail.
    videoWindow.Release();
    DWORD mode = 0;
    EXPECT_EQ(config9->GetRenderingMode(&mode), S_OK);
    EXPECT_EQ(mode, DWORD(VMR9Mode_Windowed));
    EXPECT_EQ(config9->SetRenderingMode(VMR9Mode_Windowless), S_OK);
    EXPECT_EQ(config9->SetNumberOfStreams(1), S_OK);
    // The refused zero must leave the earlier count of 1 in place, which is read back below.
    EXPECT_EQ(config9->SetNumberOfStreams(0), E_INVALIDARG);
    DWORD streams = 0;
    EXPECT_EQ(config9->GetNumberOfStreams(&streams), S_OK);
    EXPECT_EQ(streams, 1u);
    EXPECT_EQ(vmr9->QueryInterface(IID_PPV_ARGS(&windowless)), S_OK);
    EXPECT_EQ(vmr9->QueryInterface(IID_PPV_ARGS(&videoWindow)), E_NOINTERFACE);
    EXPECT_EQ(windowless->SetVideoClippingWindow(nullptr), E_INVALIDARG);
    EXPECT_EQ(windowless->SetVideoClippingWindow(TestWindow()), S_OK);
    BYTE* dib = nullptr;
    EXPECT_TRUE(FAILED(windowless->GetCurrentImage(&dib)));  // nothing rendered yet

    CComPtr<IVMRDeinterlaceControl9> deinterlace;
    ASSERT_EQ(vmr9->QueryInterface(IID_PPV_ARGS(&deinterlace)), S_OK);
    GUID none = GUID_NULL;
    EXPECT_EQ(deinterlace->SetDeinterlaceMode(0xFFFFFFFF, &none), S_OK);

    CComPtr<IMFVideoDisplayControl> display;
    ASSERT_EQ(evr->QueryInterface(IID_PPV_ARGS(&service)), S_OK);
    // The right interface under the wrong service must fail too, so the service identifier is
    // really looked at.
    EXPECT_EQ(service->GetService(GUID_NULL, IID_PPV_ARGS(&display)), MF_E_UNSUPPORTED_SERVICE);
    ASSERT_EQ(service->GetService(MR_VIDEO_RENDER_SERVICE, IID_PPV_ARGS(&display)), S_OK);
    DWORD ar = 0;
    EXPECT_EQ(display->GetAspectRatioMode(&ar), S_OK);
    EXPECT_EQ(ar, DWORD(MFVideoARMode_PreservePicture));
    EXPECT_EQ(display->SetVideoWindow(TestWindow()), S_OK);
    BITMAPINFOHEADER bih{};
    BYTE* bits = nullptr;
    DWORD size = 0;
    // No picture has been rendered here either, yet the error must be the one for the argument:
    // the header is checked first.
    EXPECT_EQ(display->GetCurrentImage(&bih, &bits, &size, nullptr), E_INVALIDARG);  // biSize not set
}

TEST(VideoRendererGraph, WindowedModePresentsIntoItsOwner)
{
    auto clip = dvtest::RawDvClip(true, 8);
    auto frames = dvtest::ReadRawFrames(clip);
    PresenterScope scope;
    auto renderer = MakeRenderer(Kind::Vmr9);
    CComPtr<IVMRFilterConfig9> config;
    ASSERT_EQ(renderer->QueryInterface(IID_PPV_ARGS(&config)), S_OK);
    ASSERT_EQ(config->SetRenderingMode(VMR9Mode_Windowed), S_OK);
    ASSERT_EQ(config->SetNumberOfStreams(1), S_OK);
    PausedGraph g;
    ASSERT_EQ(g.Build(frames, renderer), S_OK);
    CComPtr<IVideoWindow> window;
    CComPtr<IBasicVideo> basic;
    ASSERT_EQ(renderer->QueryInterface(IID_PPV_ARGS(&window)), S_OK);
    ASSERT_EQ(renderer->QueryInterface(IID_PPV_ARGS(&basic)), S_OK);
    // With the window hidden and AutoShow off, pausing must not bring it up, so the recorder stays
    // empty until put_Visible.
    ASSERT_EQ(window->put_Visible(OAFALSE), S_OK);
    ASSERT_EQ(window->put_AutoShow(OAFALSE), S_OK);
    ASSERT_EQ(window->put_Owner(reinterpret_cast<OAHWND>(TestWindow())), S_OK);
    ASSERT_EQ(window->put_WindowStyle(0x44000000), S_OK);
    ASSERT_EQ(window->SetWindowPosition(10, 20, 640, 480), S_OK);
    ASSERT_EQ(g.Pause(), S_OK);
    EXPECT_TRUE(scope.presenter.presented.empty());  // hidden
    // Showing the window draws the paused picture at once, without the graph being run.
    ASSERT_EQ(window->put_Visible(OATRUE), S_OK);
    KobuVideoPicture last = scope.presenter.Last();
    EXPECT_EQ(last.area.left, 10);
    EXPECT_EQ(last.area.top, 20);
    // SetWindowPosition takes left, top, width and height, while the recorded rectangle holds
    // edges: 10 + 640 = 650 and 20 + 480 = 500. The window is 4:3 like the picture, so it is
    // filled without bars.
    EXPECT_EQ(last.destination.right, 650);
    EXPECT_EQ(last.destination.bottom, 500);
    LONG w = 0, h = 0;
    EXPECT_EQ(basic->GetVideoSize(&w, &h), S_OK);
    EXPECT_EQ(w, 720);
    EXPECT_EQ(h, 576);
    LONG size = 0;
    // A null buffer asks for the size alone: 40 bytes of header plus 1,658,880 of pixels.
    ASSERT_EQ(basic->GetCurrentImage(&size, nullptr), S_OK);
    EXPECT_EQ(size, LONG(sizeof(BITMAPINFOHEADER) + 720 * 576 * 4));
    g.graph.control->Stop();
    // Giving up the owner must make the presenter let go of the window, so that nothing more is
    // drawn into it.
    ASSERT_EQ(window->put_Owner(0), S_OK);
    EXPECT_FALSE(scope.presenter.detached.empty());
}

TEST(VideoRendererGraph, WindowedModeShowsItselfWhenPausedAndKeepsTheShape)
{
    auto clip = dvtest::RawDvClip(true, 8);
    auto frames = dvtest::ReadRawFrames(clip);
    PresenterScope scope;
    auto renderer = MakeRenderer(Kind::Vmr9);
    CComPtr<IVMRFilterConfig9> config;
    ASSERT_EQ(renderer->QueryInterface(IID_PPV_ARGS(&config)), S_OK);
    ASSERT_EQ(config->SetRenderingMode(VMR9Mode_Windowed), S_OK);
    PausedGraph g;
    ASSERT_EQ(g.Build(frames, renderer), S_OK);
    CComPtr<IVideoWindow> window;
    CComPtr<IVMRAspectRatioControl9> aspect;
    ASSERT_EQ(renderer->QueryInterface(IID_PPV_ARGS(&window)), S_OK);
    ASSERT_EQ(renderer->QueryInterface(IID_PPV_ARGS(&aspect)), S_OK);
    ASSERT_EQ(aspect->SetAspectRatioMode(VMR_ARMODE_LETTER_BOX), S_OK);
    ASSERT_EQ(window->put_Owner(reinterpret_cast<OAHWND>(TestWindow())), S_OK);
    ASSERT_EQ(window->SetWindowPosition(100, 50, 640, 400), S_OK);
    EXPECT_TRUE(scope.presenter.presented.empty());
    // Starts at the opposite of the expected answer, so a call that returned S_OK without writing
    // a value would not pass.
    LONG visible = OATRUE;
    ASSERT_EQ(window->get_Visible(&visible), S_OK);
    EXPECT_EQ(visible, OAFALSE);
    ASSERT_EQ(g.Pause(), S_OK);   // AutoShow is on by default
    ASSERT_EQ(window->get_Visible(&visible), S_OK);
    EXPECT_EQ(visible, OATRUE);
    ASSERT_FALSE(scope.presenter.presented.empty());
    KobuVideoPicture last = scope.presenter.Last();
    EXPECT_EQ(scope.presenter.presented.back().first, TestWindow());
    EXPECT_EQ(last.area.left, 100);
    EXPECT_EQ(last.area.right, 740);
    // 720 × 576 of 4:3 DV at its display shape in 640 × 400: 533 wide, centred in the window's
    // rectangle.
    EXPECT_EQ(last.destination.left, 153);
    EXPECT_EQ(last.destination.right, 686);
    EXPECT_EQ(last.destination.top, 50);
    EXPECT_EQ(last.destination.bottom, 450);
    g.graph.control->Stop();
    // The owner stays set in this test, so the detaching does not depend on put_Owner(0).
    ASSERT_EQ(window->put_Visible(OAFALSE), S_OK);
    EXPECT_FALSE(scope.presenter.detached.empty());
}

// A source of small RGB32 pictures whose last sample brings a wider stride.
TEST(VideoRendererGraph, FollowsANewStrideFromUpstream)
{
    const LONG w = 64, h = 48;
    CMediaType narrow;
    KobuFillVideoType(&narrow, MEDIASUBTYPE_RGB32, w, h, 400000);
    CMediaType wide = narrow;
    auto* vih = reinterpret_cast<VIDEOINFOHEADER*>(wide.Format());
    // biWidth is the distance between rows, here 128 pixels or 512 bytes, while the two rectangles
    // keep the visible part at 64 × 48. A renderer that ignored them would show the padding as
    // picture.
    vih->bmiHeader.biWidth = 128;
    vih->bmiHeader.biSizeImage = 128 * 4 * h;
    vih->rcSource = RECT{0, 0, w, h};
    vih->rcTarget = vih->rcSource;

    // Fills the visible pixels with a pattern that moves by 3 from row to row, so a row read at
    // the wrong offset shows up. With seed 7, the byte at x = 10, y = 2, c = 1 is 7 + 10 + 6 + 1 =
    // 24. The padding is 0xEE (238), which the pattern cannot reach: its largest value here is 7 +
    // 63 + 141 + 3 = 214.
    auto picture = [&](LONG stride, BYTE seed) {
        std::vector<BYTE> p(size_t(stride) * 4 * size_t(h), 0xEE);
        for (LONG y = 0; y < h; ++y)
            for (LONG x = 0; x < w; ++x)
                for (int c = 0; c < 4; ++c)
                    p[size_t((y * stride + x) * 4 + c)] = BYTE(seed + x + y * 3 + c);
        return p;
    };
    std::vector<Sample> script;
    script.push_back(Timed(picture(w, 1), 0, 400000));
    Sample changed = Timed(picture(128, 7), 400000, 800000);
    // The new type travels on the sample itself; the pins stay connected with the narrow one.
    changed.type = wide;
    script.push_back(changed);

    Graph g;
    HRESULT hr = S_OK;
    // The buffer size is that of the wide picture, 128 × 4 × 48 = 24,576 bytes. The narrow type
    // the pins agree on would need just half of it, and the second sample would not fit.
    auto* source = new ScriptSource(&hr, narrow, script, 2, 128 * 4 * h);
    CComPtr<IBaseFilter> sourceRef(source);
    auto renderer = MakeRenderer(Kind::Vmr9);
    CComPtr<IVMRFilterConfig9> config;
    renderer->QueryInterface(IID_PPV_ARGS(&config));
    config->SetRenderingMode(VMR9Mode_Windowless);
    g.Add(source, "Source");
    g.Add(renderer, "VMR9");
    ASSERT_EQ(g.Connect(source->Output(), PinOf(renderer, PINDIR_INPUT)), S_OK);
    ASSERT_EQ(g.RunToEnd(), EC_COMPLETE);

    BITMAPINFOHEADER header{};
    auto bits = CurrentImage(Kind::Vmr9, renderer, &header);
    // The image reports the visible width, not the stride, and its rows are packed: row 1 starts
    // at byte 256 here and at byte 512 in the expected picture.
    ASSERT_EQ(header.biWidth, w);
    ASSERT_EQ(header.biHeight, h);
    // The wide picture's visible part, row for row (both bottom up), colour bytes only.
    auto expected = picture(128, 7);
    for (LONG y = 0; y < h; ++y)
        for (LONG x = 0; x < w; ++x)
            for (int c = 0; c < 3; ++c)
                ASSERT_EQ(bits[size_t((y * w + x) * 4 + c)], expected[size_t((y * 128 + x) * 4 + c)]) << x << "," << y;
}

TEST(VideoRendererGraph, DisplayChangeNamesTheRendererPin)
{
    auto clip = dvtest::RawDvClip(true, 8);
    auto frames = dvtest::ReadRawFrames(clip);
    auto renderer = MakeRenderer(Kind::Vmr9);
    ASSERT_EQ(ConfigureWindowless(Kind::Vmr9, renderer, TestWindow()), S_OK);
    PausedGraph g;
    ASSERT_EQ(g.Build(frames, renderer), S_OK);
    // The graph deals with this event itself by default. That has to be switched off for the event
    // to arrive in the queue read below.
    ASSERT_EQ(g.graph.events->CancelDefaultHandling(EC_DISPLAY_CHANGED), S_OK);
    ASSERT_EQ(g.Pause(), S_OK);
    // Only the window is named, so the renderer has to be found through the clipping window it was
    // given.
    KobuNotifyVideoDisplayChanged(TestWindow());
    LONG code = 0;
    LONG_PTR p1 = 0, p2 = 0;
    bool found = false;
    // A timeout of 0 takes what is already queued and does not wait, so the event must have been
    // posted by the time the notification returned.
    while (g.graph.events->GetEvent(&code, &p1, &p2, 0) == S_OK) {
        if (code == EC_DISPLAY_CHANGED) {
            found = true;
            EXPECT_EQ(reinterpret_cast<IPin*>(p1), PinOf(renderer, PINDIR_INPUT));
            EXPECT_EQ(p2, 0);
        }
        // Comes after the comparison, since freeing the parameters may release the pin that p1
        // refers to.
        g.graph.events->FreeEventParams(code, p1, p2);
    }
    EXPECT_TRUE(found);
    g.graph.control->Stop();
}

// Takes one picture format only, as a renderer would that cannot convert.
class OneFormatRenderer : public CaptureRenderer {
public:
    OneFormatRenderer(HRESULT* phr, const GUID& subtype) : CaptureRenderer(phr), m_subtype(subtype) {}
    // Compares the major type and the subtype and leaves size and stride alone. The refusal makes
    // the graph look for a filter to put in between.
    HRESULT CheckMediaType(const CMediaType* pmt) override
    {
        return *pmt->Type() == MEDIATYPE_Video && *pmt->Subtype() == m_subtype ? S_OK : S_FALSE;
    }

private:
    GUID m_subtype;
};

// Finds the filter by the name it has in the graph. The reference this returns is released on
// leaving the function.
bool HasConverter(IGraphBuilder* graph)
{
    CComPtr<IBaseFilter> filter;
    return graph->FindFilterByName("Color Space Converter", &filter) == S_OK;
}

TEST(ColorSpaceConverterGraph, InsertedOnlyWhenTheRendererWantsAnotherFormat)
{
    auto clip = dvtest::RawDvClip(true, 4);
    auto frames = dvtest::ReadRawFrames(clip);
    auto reference = dvtest::FfmpegPictures(clip, 720, 576);
    // The first round needs the converter and the second must do without it, on otherwise equal
    // graphs.
    for (const GUID* wanted : {&MEDIASUBTYPE_RGB24, &MEDIASUBTYPE_RGB32}) {
        Graph g;
        HRESULT hr = S_OK;
        auto* source = new ScriptSource(&hr, dvtest::DvVideoType(true), dvtest::FrameScript(frames, 400000), 4, 144000);
        CComPtr<IBaseFilter> sourceRef(source);
        CComPtr<IBaseFilter> decoder, tee;
        CoCreateInstance(CLSID_DVVideoCodec, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&decoder));
        CoCreateInstance(CLSID_InfTee, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&tee));
        auto* renderer = new OneFormatRenderer(&hr, *wanted);
        CComPtr<IBaseFilter> rendererRef(renderer);
        g.Add(source, "Source");
        g.Add(decoder, "DV Decoder");
        g.Add(tee, "Tee");
        g.Add(renderer, "Renderer");
        ASSERT_EQ(g.Connect(source->Output(), PinOf(decoder, PINDIR_INPUT)), S_OK);
        // The decoder's RGB32 output.
        CMediaType rgb32;
        KobuFillVideoType(&rgb32, MEDIASUBTYPE_RGB32, 720, 576, 400000);
        // Fixes the format at the tee. Connected straight to the decoder, the renderer might be
        // offered RGB24 by the decoder itself, and no converter would be needed.
        ASSERT_EQ(g.builder->ConnectDirect(PinOf(decoder, PINDIR_OUTPUT), PinOf(tee, PINDIR_INPUT), &rgb32), S_OK);
        ASSERT_EQ(g.builder->Connect(PinOf(tee, PINDIR_OUTPUT), renderer->Input()), S_OK);
        EXPECT_EQ(HasConverter(g.builder), *wanted == MEDIASUBTYPE_RGB24);
        ASSERT_EQ(g.RunToEnd(), EC_COMPLETE);
        auto pictures = renderer->Samples();
        ASSERT_EQ(pictures.size(), frames.size());
        // Through the converter the pictures stay ffmpeg's.
        const int bytes = *wanted == MEDIASUBTYPE_RGB24 ? 3 : 4;
        std::vector<BYTE> wide(720 * 576 * 4);
        // Brings both formats to four bytes a pixel, as the reference has them: pixel 10 is read
        // from byte 30 in RGB24 and written to byte 40. Indexing by pixel alone works because an
        // RGB24 row of 720 × 3 = 2160 bytes is a multiple of four and has no padding. The fourth
        // byte stays zero in both rounds.
        for (size_t i = 0; i < 720 * 576; ++i)
            for (int c = 0; c < 3; ++c)
                wide[i * 4 + size_t(c)] = pictures[2].data[i * size_t(bytes) + size_t(c)];
        EXPECT_GE(dvtest::Psnr(wide.data(), reference[2].data(), wide.size()), 40.0);
    }
}

}  // namespace
