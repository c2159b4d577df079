// A PAL DV clip plays from its file through "DV Splitter", "DV Decoder" and a video renderer into
// a window, as the players set them up: EVR and VMR-9 windowless in the video window (which
// repaints them on WM_PAINT), and VMR-9 windowed with the video window as its owner. The picture
// found in the window's widget (and, on a real display, on the screen) is ffmpeg's decode of the
// last frame scaled into the letter-boxed destination.

#include "ui/UiTest.h"

#include "com/ComPtr.h"
#include "com/ObjBase.h"
#include "dshow/filters/DvDif.h"
#include "dshow/base/Streams.h"
#include "fixtures/FileContents.h"
#include "fixtures/Tools.h"

#include <QGuiApplication>
#include <QImage>
#include <QScreen>
#include <QTest>
#include <QWidget>
#include <QWindow>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace {

// The video window: 720 × 576 of 4:3 DV at its display shape in 640 × 400 is 533 × 400, 53 from
// the left.
constexpr int kVideoWidth = 640;
constexpr int kVideoHeight = 400;
// The picture fills columns 53 to 585, which leaves bars of 53 columns on the left and 54 on the
// right: 400 * 4 / 3 is 533, and half of the remaining 107 rounds down to 53.
const QRect kPicture(53, 0, 533, 400);

KOBU_DEFINE_GUID(CLSID_TestRawDvReader, 0x5C0F7A10, 0x2B4D, 0x4E61, 0x9A, 0x17, 0x3D, 0x60, 0x81, 0x52, 0xE4, 0x01);

// Reads a raw DV file frame by frame and delivers the frames as interleaved DV, time-stamped from 0.
class RawDvStream : public CSourceStream {
public:
    // Reads one frame's worth of the file to learn its system, then fixes the frame size, the
    // frame time and the media type for the life of the pin. The result is written to phr only on
    // failure, so the caller must set it to S_OK first.
    RawDvStream(CSource* filter, HRESULT* phr, const std::string& path)
        : CSourceStream("Raw DV stream", phr, filter, "Out"), m_file(path, std::ios::binary)
    {
        std::vector<BYTE> first(static_cast<size_t>(dvdif::kFrameSize625));
        // A file that could not be opened fails here as well, since reading from it fails. So does
        // a file shorter than one 625-line frame, whatever system it holds.
        if (!m_file.read(reinterpret_cast<char*>(first.data()), std::streamsize(first.size()))) {
            *phr = E_FAIL;
            return;
        }
        m_frameSize = dvdif::FrameSize(dvdif::IsPal(first.data()));
        m_frameTime = dvdif::IsPal(first.data()) ? dvdif::kFrameTime625 : dvdif::kFrameTime525;
        DVINFO info;
        dvdif::ReadDvInfo(first.data(), m_frameSize, &info);
        m_mt.SetType(&MEDIATYPE_Interleaved);
        m_mt.SetSubtype(&MEDIASUBTYPE_dvsd);
        m_mt.SetFormatType(&FORMAT_DvInfo);
        m_mt.SetSampleSize(ULONG(m_frameSize));
        m_mt.SetFormat(reinterpret_cast<const BYTE*>(&info), sizeof(info));
    }

    // Only one type is offered, the one built in the constructor, so the next filter either takes
    // it or the connection fails.
    HRESULT GetMediaType(CMediaType* pmt) override
    {
        *pmt = m_mt;
        return S_OK;
    }
    HRESULT DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pProps) override
    {
        // One whole frame goes into each buffer. FillBuffer reads m_frameSize bytes without asking
        // the sample for its size, so cbBuffer must not be smaller than that.
        pProps->cBuffers = 4;
        pProps->cbBuffer = m_frameSize;
        pProps->cbAlign = 1;
        ALLOCATOR_PROPERTIES actual{};
        return pAlloc->SetProperties(pProps, &actual);
    }
    HRESULT OnThreadStartPlay() override
    {
        // The end of an earlier run leaves the stream in a failed state, in which seekg would do
        // nothing, so the flags are cleared first. The rewind is needed on the first run too,
        // because the constructor has already read past the first frame.
        m_file.clear();
        m_file.seekg(0);
        m_frame = 0;
        return DeliverNewSegment(0, MAX_TIME, 1.0);
    }
    // Fills one sample with the next frame of the file. S_FALSE ends the stream, and a partial
    // frame at the end of the file ends it in the same way and is not delivered.
    HRESULT FillBuffer(IMediaSample* pSample) override
    {
        BYTE* p = nullptr;
        pSample->GetPointer(&p);
        if (!m_file.read(reinterpret_cast<char*>(p), m_frameSize))
            return S_FALSE;
        pSample->SetActualDataLength(m_frameSize);
        // Each frame starts where the one before it stopped. With a frame time of 400000 units of
        // 100 ns (25 frames a second), frame 3 runs from 1200000 to 1600000.
        REFERENCE_TIME start = m_frame * m_frameTime, stop = start + m_frameTime;
        pSample->SetTime(&start, &stop);
        // DV frames are coded without reference to each other, so decoding can start at any of
        // them.
        pSample->SetSyncPoint(TRUE);
        ++m_frame;
        return S_OK;
    }

private:
    std::ifstream m_file;
    CMediaType m_mt;
    LONG m_frameSize = 0;
    REFERENCE_TIME m_frameTime = 0;
    // Number of the next frame to deliver. It is the sole source of the time stamps, so it has to
    // go back to 0 together with the file position.
    LONGLONG m_frame = 0;
};

class RawDvReader : public CSource {
public:
    RawDvReader(HRESULT* phr, const std::string& path) : CSource("Raw DV reader", nullptr, CLSID_TestRawDvReader)
    {
        // The pointer is not kept because the pin's base class adds the pin to this filter's list,
        // and CSource deletes its pins when it goes.
        new RawDvStream(this, phr, path);
    }
};

std::string Clip()
{
    // Made once per process and shared by the tests, as encoding is slow next to playing. A failed
    // attempt is remembered too and gives an empty path, which the tests check before anything
    // else. 0.4 seconds at 25 frames a second is 10 frames.
    static const std::string path = [] {
        auto clip = fixtures::FfmpegClip({"-f", "lavfi", "-i", "testsrc2=size=720x576:rate=25", "-f", "lavfi", "-i",
                                          "aevalsrc=0.5*sin(2*PI*440*t)|0.3*sin(2*PI*660*t):s=48000", "-t", "0.4",
                                          "-target", "pal-dv", "-ar", "48000"},
                                         ".dv");
        return clip ? clip->string() : std::string();
    }();
    return path;
}

// ffmpeg's decode of the clip's last frame.
QImage LastFrameByFfmpeg()
{
    auto out = fixtures::FfmpegClip({"-i", Clip(), "-f", "rawvideo", "-pix_fmt", "bgra"}, ".bgra");
    if (!out)
        return {};
    std::vector<char> data = fixtures::FileContents<std::vector<char>>(*out);
    // Four bytes a pixel make 1658880 bytes a frame.
    const size_t size = 720 * 576 * 4;
    if (data.size() < size)
        return {};
    // The division counts the whole frames and drops a partial one at the end. Ten frames are
    // 16588800 bytes, so the last one starts at byte 14929920.
    const char* last = data.data() + (data.size() / size - 1) * size;
    // The QImage built on the raw bytes does not own them. The copy gives the result its own
    // memory before data is destroyed on return.
    return QImage(reinterpret_cast<const uchar*>(last), 720, 576, 720 * 4, QImage::Format_RGB32).copy();
}

// Peak signal-to-noise ratio of two pictures of one size over red, green and blue.
double Psnr(const QImage& a, const QImage& b)
{
    // Sums the squared differences of the three channels, so n ends up as three times the number
    // of pixels. The loops run over the size of a, and b must be at least as large.
    double sum = 0;
    long n = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            for (int d : {qRed(p) - qRed(q), qGreen(p) - qGreen(q), qBlue(p) - qBlue(q)}) {
                sum += double(d) * d;
                ++n;
            }
        }
    // Identical pictures have no error to divide by, so they are given a fixed 100 dB.
    return sum == 0 ? 100 : 10 * std::log10(255.0 * 255.0 / (sum / double(n)));
}

enum class Mode { EvrWindowless, Vmr9Windowless, Vmr9Windowed };

std::string ModeName(Mode m)
{
    // The names end up in test names and in screenshot file names, so they have to stay unique and
    // consist of letters and digits only.
    return m == Mode::EvrWindowless ? "EvrWindowless" : m == Mode::Vmr9Windowless ? "Vmr9Windowless" : "Vmr9Windowed";
}

// GoogleTest finds this through the namespace of Mode and prints the name instead of the raw bytes
// of the value.
void PrintTo(Mode m, std::ostream* os) { *os << ModeName(m); }

// The renderer controls of the video window, as the graph objects keep them.
struct Controls {
    // Which of these pointers is set depends on the mode: display for EVR, windowless for VMR-9
    // windowless, window for VMR-9 windowed. The window procedure picks its way of repainting by
    // the first two.
    CComPtr<IMFVideoDisplayControl> display;
    CComPtr<IVMRWindowlessControl9> windowless;
    CComPtr<IVideoWindow> window;
};
// Points into the Playback of the running PlayAndGrab and is null at other times, because a window
// procedure cannot reach the test's locals.
Controls* g_controls = nullptr;

LRESULT VideoAreaProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    // The background is a dark grey and not black, so the black bars that ExpectPicture looks for
    // cannot come from the window's own erasing.
    case WM_ERASEBKGND: {
        RECT rc;
        GetClientRect(hwnd, &rc);
        HBRUSH brush = CreateSolidBrush(RGB(40, 40, 48));
        FillRect(reinterpret_cast<HDC>(wParam), &rc, brush);
        DeleteObject(brush);
        return 1;
    }
    case WM_PAINT: {
        PAINTSTRUCT ps;
        // BeginPaint and EndPaint are called even when there is nothing to repaint. They mark the
        // area as painted, and without them WM_PAINT would keep coming. In windowed mode neither
        // control is set, as the renderer draws in a window of its own.
        HDC hdc = BeginPaint(hwnd, &ps);
        if (g_controls && g_controls->display)
            g_controls->display->RepaintVideo();
        else if (g_controls && g_controls->windowless)
            g_controls->windowless->RepaintVideo(hwnd, hdc);
        EndPaint(hwnd, &ps);
        return 0;
    }
    default:
        return DefWindowProc(hwnd, message, wParam, lParam);
    }
}

struct PlayerWindows {
    HWND frame = nullptr;
    HWND video = nullptr;
    PlayerWindows()
    {
        // A class name can be registered only once per process, while each test makes its own
        // PlayerWindows.
        static bool registered = false;
        if (!registered) {
            WNDCLASSEX wc{};
            wc.cbSize = sizeof wc;
            wc.lpfnWndProc = DefWindowProc;
            wc.hbrBackground = GetSysColorBrush(COLOR_BTNFACE);
            wc.lpszClassName = "KobuTestPlayerFrame";
            RegisterClassEx(&wc);
            wc.lpfnWndProc = VideoAreaProc;
            // Without a class brush the background is left to the WM_ERASEBKGND case of
            // VideoAreaProc.
            wc.hbrBackground = nullptr;
            wc.lpszClassName = "KobuTestVideoArea";
            RegisterClassEx(&wc);
            registered = true;
        }
        // WS_CLIPCHILDREN keeps the frame from painting over the video window inside it.
        frame = CreateWindowEx(0, "KobuTestPlayerFrame", "DV playback", WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN | WS_VISIBLE,
                               30, 30, kVideoWidth + 40, kVideoHeight + 60, nullptr, nullptr, nullptr, nullptr);
        video = CreateWindowEx(0, "KobuTestVideoArea", "", WS_CHILD | WS_CLIPSIBLINGS | WS_VISIBLE, 20, 20, kVideoWidth,
                               kVideoHeight, frame, nullptr, nullptr, nullptr);
        KobuUiPump();
    }
    ~PlayerWindows()
    {
        // Destroying the frame destroys its child, the video window, as well. The Playback must be
        // gone by then, which holds because it lives inside PlayAndGrab.
        DestroyWindow(frame);
        KobuUiPump();
    }
};

// Builds reader → "DV Splitter" → "DV Decoder" → renderer, the renderer set up as the players do.
struct Playback {
    // Members are released in reverse order, so the controls and the filters let go before the
    // graph does.
    CComPtr<IGraphBuilder> graph;
    CComPtr<IMediaControl> control;
    CComPtr<IMediaEventEx> events;
    CComPtr<IBaseFilter> reader, splitter, decoder, renderer;
    Controls controls;

    // Creates the filters, adds them to the graph, sets the renderer up, connects from the reader
    // downwards and places the picture last. The first failing step that is checked ends it, and
    // the destructor copes with a graph that is only partly built.
    HRESULT Build(Mode mode, HWND video)
    {
        HRESULT hr = CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&graph));
        if (FAILED(hr))
            return hr;
        graph->QueryInterface(IID_PPV_ARGS(&control));
        graph->QueryInterface(IID_PPV_ARGS(&events));
        // The reader's constructor reports failures only, so success has to be there beforehand.
        hr = S_OK;
        reader = new RawDvReader(&hr, Clip());
        if (FAILED(hr))
            return hr;
        CoCreateInstance(CLSID_DVSplitter, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&splitter));
        CoCreateInstance(CLSID_DVVideoCodec, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&decoder));
        const CLSID& clsid = mode == Mode::EvrWindowless ? CLSID_EnhancedVideoRenderer : CLSID_VideoMixingRenderer9;
        CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&renderer));
        // The three creations are checked together here, by their pointers.
        if (!splitter || !decoder || !renderer)
            return E_FAIL;
        graph->AddFilter(reader, "Raw DV Reader");
        graph->AddFilter(splitter, "DV Splitter");
        graph->AddFilter(decoder, "DV Decoder");
        graph->AddFilter(renderer, mode == Mode::EvrWindowless ? "EVR" : "Video Mixing Renderer 9");
        // The rendering mode and the number of streams of a VMR-9 have to be chosen before its pin
        // is connected, and the position is set only afterwards, in Place.
        if (FAILED(hr = SetUp(mode, video)))
            return hr;
        if (FAILED(hr = graph->ConnectDirect(Pin(reader, PINDIR_OUTPUT), Pin(splitter, PINDIR_INPUT), nullptr)))
            return hr;
        // The splitter's output is looked up only now, when its input is connected. Just the first
        // output pin found is used.
        if (FAILED(hr = graph->ConnectDirect(Pin(splitter, PINDIR_OUTPUT), Pin(decoder, PINDIR_INPUT), nullptr)))
            return hr;
        // Connect, unlike ConnectDirect, lets the graph put further filters between the decoder
        // and the renderer if their types do not match directly.
        if (FAILED(hr = graph->Connect(Pin(decoder, PINDIR_OUTPUT), Pin(renderer, PINDIR_INPUT))))
            return hr;
        return Place(mode, video);
    }

    HRESULT SetUp(Mode mode, HWND video)
    {
        HRESULT hr;
        if (mode == Mode::EvrWindowless) {
            // The EVR hands out its display control through its service interface, not through
            // QueryInterface on the filter.
            CComPtr<IMFGetService> service;
            if (FAILED(hr = renderer->QueryInterface(IID_PPV_ARGS(&service))))
                return hr;
            if (FAILED(hr = service->GetService(MR_VIDEO_RENDER_SERVICE, IID_PPV_ARGS(&controls.display))))
                return hr;
            return controls.display->SetVideoWindow(video);
        }
        CComPtr<IVMRFilterConfig9> config;
        if (FAILED(hr = renderer->QueryInterface(IID_PPV_ARGS(&config))))
            return hr;
        if (FAILED(hr = config->SetRenderingMode(mode == Mode::Vmr9Windowless ? VMR9Mode_Windowless : VMR9Mode_Windowed)))
            return hr;
        if (FAILED(hr = config->SetNumberOfStreams(1)))
            return hr;
        // A windowed renderer has no clipping window to set. Its IVideoWindow is fetched in Place,
        // once the graph is connected.
        if (mode == Mode::Vmr9Windowed)
            return S_OK;
        if (FAILED(hr = renderer->QueryInterface(IID_PPV_ARGS(&controls.windowless))))
            return hr;
        return controls.windowless->SetVideoClippingWindow(video);
    }

    // The video position once connected: the whole video window, the picture at its own shape.
    HRESULT Place(Mode mode, HWND video)
    {
        // The renderer gets the whole window as its destination and has to work out the 533 × 400
        // picture and the bars by itself. A null source rectangle means the whole picture.
        const RECT area{0, 0, kVideoWidth, kVideoHeight};
        HRESULT hr;
        if (mode == Mode::EvrWindowless) {
            if (FAILED(hr = controls.display->SetAspectRatioMode(MFVideoARMode_PreservePicture)))
                return hr;
            return controls.display->SetVideoPosition(nullptr, &area);
        }
        CComPtr<IVMRAspectRatioControl9> aspect;
        if (FAILED(hr = renderer->QueryInterface(IID_PPV_ARGS(&aspect))))
            return hr;
        if (FAILED(hr = aspect->SetAspectRatioMode(VMR_ARMODE_LETTER_BOX)))
            return hr;
        if (mode == Mode::Vmr9Windowless)
            return controls.windowless->SetVideoPosition(nullptr, &area);
        if (FAILED(hr = renderer->QueryInterface(IID_PPV_ARGS(&controls.window))))
            return hr;
        // The owner comes first, so that the child style has a parent and the position counts from
        // the corner of the video window's client area.
        controls.window->put_Owner(reinterpret_cast<OAHWND>(video));
        controls.window->put_WindowStyle(LONG(WS_CHILD | WS_CLIPSIBLINGS | WS_CLIPCHILDREN));
        return controls.window->SetWindowPosition(0, 0, kVideoWidth, kVideoHeight);
    }

    // Runs to the end, letting the window paint meanwhile; the code of the event that ended it.
    LONG RunToEnd()
    {
        // Returns 0 when the graph does not start or the deadline passes, a value that none of the
        // three ending events has.
        if (FAILED(control->Run()))
            return 0;
        // However long a sanitized player on a busy machine takes over the short clip.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (std::chrono::steady_clock::now() < deadline) {
            LONG code;
            LONG_PTR p1, p2;
            // The timeout of 0 keeps GetEvent from blocking. This thread also has to serve the
            // windows, so the queue is emptied and then the messages are pumped.
            while (events->GetEvent(&code, &p1, &p2, 0) == S_OK) {
                // The parameters are freed for every event, before the return as well, since some
                // events carry allocated data.
                events->FreeEventParams(code, p1, p2);
                if (code == EC_COMPLETE || code == EC_ERRORABORT || code == EC_USERABORT)
                    return code;
            }
            KobuUiPump(3);
            QTest::qWait(10);
        }
        return 0;
    }

    ~Playback()
    {
        // Stopping comes first, so that no more pictures arrive while the window is taken from its
        // owner. Both pointers may be null if Build failed early.
        if (control)
            control->Stop();
        if (controls.window)
            controls.window->put_Owner(0);
    }

    // Gives the first pin of the direction, connected or not, or null if the filter has none.
    static IPin* Pin(IBaseFilter* filter, PIN_DIRECTION dir)
    {
        CComPtr<IEnumPins> pins;
        filter->EnumPins(&pins);
        CComPtr<IPin> pin;
        while (pins->Next(1, &pin, nullptr) == S_OK) {
            PIN_DIRECTION d;
            pin->QueryDirection(&d);
            if (d == dir)
                return pin;   // the filter keeps it alive
            // Emptied before the next turn, because Next writes a new reference into the pointer
            // and the old one would be lost.
            pin.Release();
        }
        return nullptr;
    }
};

// The picture part of a grab of the video window, against ffmpeg's frame scaled to the same size.
void ExpectPicture(const QImage& grab, const QImage& reference, const std::string& what)
{
    // A grab that failed is a null image with width 0 and stops here. The assertion leaves only
    // this function, and the caller goes on.
    ASSERT_GE(grab.width(), kVideoWidth) << what;
    ASSERT_GE(grab.height(), kVideoHeight) << what;
    const QImage shown = grab.copy(kPicture).convertToFormat(QImage::Format_RGB32);
    // The aspect ratio is ignored on purpose: 720 × 576 samples are 5:4, but DV pixels are not
    // square and the picture is shown as 4:3.
    const QImage expected = reference.scaled(kPicture.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                                .convertToFormat(QImage::Format_RGB32);
    // The two scalers need not agree exactly. A difference of 4 in every channel gives 10 *
    // log10(65025 / 16), about 36.1 dB, and passes; a difference of 5 gives about 34.2 dB and
    // fails.
    EXPECT_GE(Psnr(shown, expected), 35.0) << what;
    // Letter-boxed: black bars beside the picture, in the renderer's border colour.
    for (const QPoint& p : {QPoint(10, 200), QPoint(kVideoWidth - 10, 200), QPoint(52, 5)})
        EXPECT_EQ(grab.pixelColor(p), QColor(0, 0, 0)) << what << " at " << p.x() << "," << p.y();
}

// The clip plays into the windows; the grab of the video window after the end of the stream.
QImage PlayAndGrab(Mode mode, PlayerWindows& windows, QImage* onScreen = nullptr)
{
    Playback playback;
    // Set before Build, so that paints arriving during the set-up already see the controls
    // obtained so far.
    g_controls = &playback.controls;
    QImage grab;
    HRESULT hr = playback.Build(mode, windows.video);
    // The ASSERT macros cannot be used in a function that returns a value. A failure is noted,
    // g_controls is still reset below, and the null grab fails in ExpectPicture.
    EXPECT_EQ(hr, S_OK);
    if (SUCCEEDED(hr)) {
        EXPECT_EQ(playback.RunToEnd(), EC_COMPLETE);
        // The window is repainted as when it is uncovered: the picture is drawn again.
        InvalidateRect(windows.video, nullptr, TRUE);
        // The grab must follow the repaint, so the pending WM_PAINT is handled first.
        KobuUiPump();
        grab = KobuWidgetOf(windows.video)->grab().toImage();
        KobuSaveWindowScreenshot(windows.frame, KobuScreenshotPath("video-" + ModeName(mode) + ".png"));
        if (onScreen) {
            QWidget* w = KobuWidgetOf(windows.video);
            // The screen is captured by position, so the widget's corner is needed in global
            // coordinates.
            const QPoint at = w->mapToGlobal(QPoint(0, 0));
            *onScreen = w->screen()->grabWindow(0, at.x(), at.y(), w->width(), w->height()).toImage();
            onScreen->save(QString::fromStdString(KobuScreenshotPath("video-screen-" + ModeName(mode) + ".png")));
        }
    }
    // Has to happen before playback is destroyed on return: a later WM_PAINT would otherwise use
    // controls that are gone.
    g_controls = nullptr;
    return grab;
}

class VideoPlaybackUi : public ::testing::TestWithParam<Mode> {};

TEST_P(VideoPlaybackUi, TheLastFrameFillsTheVideoWindow)
{
    // The clip and the reference are checked before any window opens, so trouble with ffmpeg is
    // not reported as a rendering failure.
    ASSERT_FALSE(Clip().empty());
    const QImage reference = LastFrameByFfmpeg();
    ASSERT_FALSE(reference.isNull());
    KobuUiPump();
    PlayerWindows windows;
    const QImage grab = PlayAndGrab(GetParam(), windows);
    ExpectPicture(grab, reference, ModeName(GetParam()));
}

INSTANTIATE_TEST_SUITE_P(Renderers, VideoPlaybackUi,
                         ::testing::Values(Mode::EvrWindowless, Mode::Vmr9Windowless, Mode::Vmr9Windowed),
                         [](const auto& info) { return ModeName(info.param); });

// Where a display exists (an X server: ctest runs this under Xvfb) the picture is on the screen.
class VideoDisplayUi : public ::testing::TestWithParam<Mode> {};

TEST_P(VideoDisplayUi, TheLastFrameIsOnTheScreen)
{
    if (QGuiApplication::platformName() != "xcb" || !std::getenv("DISPLAY")) {
        // Where a display is required, a missing one must not pass as a quiet skip. Only the
        // presence of the variable counts, not its value.
        if (std::getenv("KOBU_REQUIRE_DISPLAY"))
            FAIL() << "no X display (platform " << QGuiApplication::platformName().toStdString() << ")";
        GTEST_SKIP() << "needs an X display";
    }
    ASSERT_FALSE(Clip().empty());
    const QImage reference = LastFrameByFfmpeg();
    ASSERT_FALSE(reference.isNull());
    KobuUiPump();
    PlayerWindows windows;
    QWidget* frame = KobuWidgetOf(windows.frame)->window();
    // A window that is not yet exposed has nothing on the screen to capture.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(frame));
    QImage onScreen;
    const QImage grab = PlayAndGrab(GetParam(), windows, &onScreen);
    // The widget and the screen are judged separately, so a failure of the second alone points at
    // the way from the widget to the display.
    ExpectPicture(grab, reference, ModeName(GetParam()) + " widget");
    ExpectPicture(onScreen, reference, ModeName(GetParam()) + " screen");
}

INSTANTIATE_TEST_SUITE_P(Renderers, VideoDisplayUi,
                         ::testing::Values(Mode::EvrWindowless, Mode::Vmr9Windowless, Mode::Vmr9Windowed),
                         [](const auto& info) { return ModeName(info.param); });

} // namespace
