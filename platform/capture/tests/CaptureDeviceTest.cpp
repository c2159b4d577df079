// The DV capture device over the virtual camera: listed only while KOBU_VIRTUAL_DV names its file,
// found by its id, its pins and type, the file's frames paced by the clock with the file's time
// code, transport and its mode notices, scripted losses, stall and unplugging.

#include "CaptureTestSupport.h"

#include "platform/capture/DvCaptureFilter.h"
#include "platform/capture/DvFrameTimecode.h"
#include "platform/capture/FindCaptureDeviceById.h"
#include "dshow/engine/CaptureGraphBuilder.h"
#include "dshow/filters/DvDif.h"
#include "dshow/testsupport/DvTestFiles.h"
#include "win32/DeviceNotification.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <mutex>

using namespace capturetest;

namespace {

// These repeat the ids in VirtualDvCamera.cpp and have to stay equal to them, or the lookups below
// find nothing.
constexpr uint64_t kDeckId = 0x4B4F425556440001ull;
constexpr uint64_t kCameraId = 0x4B4F425556440002ull;

// Keeps the devices with "DV" in their description, as both virtual ones have, so that other video
// inputs of the machine do not upset the counts.
std::vector<Listed> DvDevices()
{
    std::vector<Listed> dv;
    for (auto& device : VideoInputDevices())
        if (device.description.find("DV") != std::string::npos)
            dv.push_back(device);
    return dv;
}

// The lookup takes the id as two halves, low first: the deck's is split into 0x56440001 and
// 0x4B4F4255.
CComPtr<IBaseFilter> Find(uint64_t id)
{
    CComPtr<IBaseFilter> filter;
    EXPECT_EQ(S_OK, FindCaptureDeviceById(DWORD(id), DWORD(id >> 32), &filter));
    return filter;
}

// The device's capture pin into a renderer that keeps what it receives, in a graph without a
// clock (the device paces itself).
// Keeps the device's transport mode as each sample arrives: the device delivers on its own thread
// right after it applies its script, so the modes line up with the frames whatever the load.
class ModeWatchingRenderer : public scripted::CaptureRenderer {
public:
    using scripted::CaptureRenderer::CaptureRenderer;

    // Notes the mode before the base class handles the sample, so once n samples are counted at
    // least n modes are there, and modes[n] belongs to sample n.
    HRESULT DoRenderSample(IMediaSample* pSample) override
    {
        // Stays -1 when there is no transport or the call fails, which matches no mode the tests
        // expect.
        long mode = -1;
        if (transport)
            transport->get_Mode(&mode);
        {
            std::lock_guard<std::mutex> guard(m_modesMutex);
            m_modes.push_back(mode);
        }
        return scripted::CaptureRenderer::DoRenderSample(pSample);
    }
    // Returns a copy taken under the lock, because the device's thread may still be adding modes.
    std::vector<long> Modes()
    {
        std::lock_guard<std::mutex> guard(m_modesMutex);
        return m_modes;
    }

    // Borrowed, without a reference of its own: CaptureRun holds the one that keeps it alive.
    IAMExtTransport* transport = nullptr;

private:
    std::mutex m_modesMutex;
    std::vector<long> m_modes;
};

// Builds the graph of one test: the device with the given id, its capture pin joined to the
// watching sink, and the interfaces the tests use. The graph is not run here, so a test can look
// at the device first.
struct CaptureRun {
    scripted::Graph graph;
    CComPtr<IBaseFilter> device;
    ModeWatchingRenderer* sink = nullptr;
    CComPtr<IBaseFilter> sinkRef;
    CComPtr<IAMExtTransport> transport;
    CComPtr<IAMTimecodeReader> timecode;

    explicit CaptureRun(uint64_t id)
    {
        // If the device is not found the other members stay null, so each test checks run.device
        // before it uses them.
        device = Find(id);
        if (!device)
            return;
        HRESULT hr = S_OK;
        sink = new ModeWatchingRenderer(&hr);
        // The sink is owned through this reference; the plain pointer beside it serves to reach
        // the test's own methods.
        sinkRef = sink;
        EXPECT_EQ(S_OK, graph.Add(device, "Capture"));
        EXPECT_EQ(S_OK, graph.Add(sinkRef, "Sink"));
        CComPtr<ICaptureGraphBuilder2> builder;
        CoCreateInstance(CLSID_CaptureGraphBuilder2, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&builder));
        builder->SetFiltergraph(graph.builder);
        EXPECT_EQ(S_OK, builder->RenderStream(&PIN_CATEGORY_CAPTURE, &MEDIATYPE_Interleaved, device, nullptr, sinkRef));
        device->QueryInterface(IID_PPV_ARGS(&transport));
        device->QueryInterface(IID_PPV_ARGS(&timecode));
        // Has to be set before the graph runs, or the first samples would be noted with mode -1.
        sink->transport = transport;
    }
    size_t Count() { return sink->Samples().size(); }
};

// Gives -1 when get_Mode fails without writing a value, so a failure is not taken for mode 0,
// which a camera really has.
long ModeOf(IAMExtTransport* transport)
{
    long mode = -1;
    transport->get_Mode(&mode);
    return mode;
}

// The frame of the file each received sample is, by content (-1 for none).
std::vector<int> FrameNumbers(const std::vector<scripted::Received>& samples, const std::vector<dvtest::Frame>& file)
{
    std::vector<int> numbers;
    for (const auto& s : samples) {
        int n = -1;
        // The search ends at the first match, so of equal frames the lowest number is given.
        for (size_t i = 0; i < file.size() && n < 0; ++i)
            if (s.data == file[i])
                n = int(i);
        numbers.push_back(n);
    }
    return numbers;
}

} // namespace

TEST(CaptureDevicesGraph, NoDeviceIsListedWithoutTheVirtualCamera)
{
    // The variable may be set in the environment the tests are started from.
    unsetenv("KOBU_VIRTUAL_DV");
    EXPECT_TRUE(DvDevices().empty());
    CComPtr<IBaseFilter> none;
    EXPECT_TRUE(FAILED(FindCaptureDeviceById(DWORD(kDeckId), DWORD(kDeckId >> 32), &none)));
    EXPECT_FALSE(none);
    {
        // A file that is no DV makes no device either.
        const auto notDv = std::filesystem::temp_directory_path() / "kobu-capture-not-dv.dv";
        // The temporary stream is closed at the end of this statement, so the text is on disk
        // before the file is named as a device.
        std::ofstream(notDv) << "not a DV file";
        VirtualDv plugged(notDv);
        EXPECT_TRUE(DvDevices().empty());
        std::filesystem::remove(notDv);
    }
}

// Looks at the device without running it: its listing, its type, and the format both output pins
// offer, which has to agree with the clip's first frame.
TEST(CaptureDevicesGraph, TheVirtualDeckIsListedFoundByItsIdAndOffersInterleavedDv)
{
    const auto clip = dvtest::Type2AviClip(true, 10);
    dvtest::AviFile avi;
    ASSERT_TRUE(dvtest::ReadAvi(clip, &avi));
    VirtualDv plugged(clip);
    const std::vector<Listed> devices = DvDevices();
    // The size has to be right before devices[0] is touched, hence an assertion that ends the
    // test.
    ASSERT_EQ(devices.size(), 1u);
    EXPECT_EQ(devices[0].friendlyName, "Virtual DV Deck");
    EXPECT_NE(devices[0].description.find("Virtual DV deck"), std::string::npos) << devices[0].description;
    EXPECT_NE(devices[0].description.find("no FireWire"), std::string::npos);

    CComPtr<IBaseFilter> device = Find(kDeckId);
    ASSERT_TRUE(device);
    CComPtr<IAMExtDevice> ext;
    ASSERT_EQ(S_OK, device->QueryInterface(IID_PPV_ARGS(&ext)));
    long type = 0;
    EXPECT_EQ(S_OK, ext->GetCapability(ED_DEVCAP_DEVICE_TYPE, &type, nullptr));
    EXPECT_EQ(type, ED_DEVTYPE_VCR);
    CComPtr<IBaseFilter> camera;
    // Without "camera" in the script the device has the deck's id, so the camera's id must find
    // nothing.
    EXPECT_TRUE(FAILED(FindCaptureDeviceById(DWORD(kCameraId), DWORD(kCameraId >> 32), &camera)));

    CComPtr<ICaptureGraphBuilder2> builder;
    CoCreateInstance(CLSID_CaptureGraphBuilder2, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&builder));
    // The capture and the preview pin are both expected to offer the same interleaved DV format.
    for (const GUID* category : {&PIN_CATEGORY_CAPTURE, &PIN_CATEGORY_PREVIEW}) {
        CComPtr<IPin> pin;
        ASSERT_EQ(S_OK, builder->FindPin(device, PINDIR_OUTPUT, category, &MEDIATYPE_Interleaved, TRUE, 0, &pin));
        CComPtr<IEnumMediaTypes> types;
        pin->EnumMediaTypes(&types);
        AM_MEDIA_TYPE* mt = nullptr;
        ASSERT_EQ(S_OK, types->Next(1, &mt, nullptr));
        EXPECT_TRUE(mt->subtype == MEDIASUBTYPE_dvsd && mt->formattype == FORMAT_DvInfo);
        ASSERT_EQ(mt->cbFormat, sizeof(DVINFO));
        DVINFO info;
        // The expected DVINFO is worked out from the first video chunk of the AVI file and
        // compared byte for byte with the format block on the pin.
        const dvtest::Frame first = dvtest::StreamChunks(avi.streams[0])[0];
        dvdif::ReadDvInfo(first.data(), LONG(first.size()), &info);
        EXPECT_EQ(0, std::memcmp(mt->pbFormat, &info, sizeof info));
        // The caller owns the media type that Next returns, so each round of the loop frees its
        // own.
        DeleteMediaType(mt);
    }
}

// Follows one 30-frame tape through its transport: stopped, played to the end, stepped back one
// frame, rewound to the start. Each part begins at the position the one before it left, so their
// order matters.
TEST(CaptureDevicesGraph, TheDeckPlaysTheFileAtTheFrameRateWithItsTimeCodeAndTellsItsModes)
{
    const auto clip = dvtest::RawDvClip(true, 30);
    const std::vector<dvtest::Frame> file = dvtest::ReadRawFrames(clip);
    VirtualDv plugged(clip);
    CaptureRun run(kDeckId);
    ASSERT_TRUE(run.device);
    // The deck starts out stopped at frame 0; putting it in a graph does not set it playing.
    EXPECT_EQ(ModeOf(run.transport), ED_MODE_STOP);
    long present = 0, signal = 0;
    EXPECT_EQ(S_OK, run.transport->GetStatus(ED_MEDIA_PRESENT, &present));
    EXPECT_EQ(present, OATRUE);
    EXPECT_EQ(S_OK, run.transport->GetTransportBasicParameters(ED_TRANSBASIC_INPUT_SIGNAL, &signal, nullptr));
    EXPECT_EQ(signal, ED_TRANSBASIC_SIGNAL_625_50_SD);

    // Mode changes are told through the event.
    long value = 0;
    ASSERT_EQ(S_OK, run.transport->GetStatus(ED_NOTIFY_HEVENT_GET, &value));
    // The status call hands out a long, so the handle comes back as a number and is widened before
    // it becomes a pointer again.
    HANDLE changed = reinterpret_cast<HANDLE>(static_cast<intptr_t>(value));
    long mode = 0;
    // Asks to be told of the next change. E_PENDING means there has been none yet, and the event
    // must still be unsignalled.
    EXPECT_EQ(E_PENDING, run.transport->GetStatus(ED_MODE_CHANGE_NOTIFY, &mode));
    EXPECT_EQ(WAIT_TIMEOUT, WaitForSingleObject(changed, 0));

    ASSERT_TRUE(SUCCEEDED(run.graph.control->Run()));
    EXPECT_EQ(0u, run.Count()) << "a stopped deck sends nothing";
    // Taken before play is set, so the measured time cannot come out shorter than the playing
    // time.
    const auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(S_OK, run.transport->put_Mode(ED_MODE_PLAY));
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(changed, 5000));
    EXPECT_EQ(ModeOf(run.transport), ED_MODE_PLAY);
    // Reset before asking again, or the signal for play would be taken for the stop that is still
    // to come.
    ResetEvent(changed);
    EXPECT_EQ(E_PENDING, run.transport->GetStatus(ED_MODE_CHANGE_NOTIFY, &mode));

    // At the end of the tape the deck stops by itself.
    ASSERT_TRUE(WaitUntil([&] { return ModeOf(run.transport) == ED_MODE_STOP; }));
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(changed, 0));
    // Thirty frame times lie between frame 0 and the tick that stops the deck, 1.2 s in all; the
    // bound is 29 * 0.04 - 0.05 = 1.11 s, which leaves room for a late first frame.
    EXPECT_GE(seconds, 29 * 0.04 - 0.05) << "paced at 25 frames a second";

    const auto samples = run.sink->Samples();
    // The deck stops one tick after its last frame, so by then all 30 frames have been passed on,
    // each of them once.
    ASSERT_EQ(samples.size(), file.size());
    std::vector<int> expected(file.size());
    for (size_t i = 0; i < expected.size(); ++i)
        expected[i] = int(i);
    EXPECT_EQ(FrameNumbers(samples, file), expected);
    for (size_t i = 1; i < samples.size(); ++i) {
        EXPECT_EQ(samples[i].timeResult, S_OK);
        // The device numbers its frames by slot, one per frame time, so the times must step by
        // exactly one frame however late the samples arrive.
        EXPECT_EQ(samples[i].start - samples[i - 1].start, dvdif::kFrameTime625) << i;
        EXPECT_EQ(samples[i].stop - samples[i].start, dvdif::kFrameTime625);
    }
    EXPECT_TRUE(samples[0].discontinuity);

    // The time-code reader gives the time code of the frame under the heads.
    TIMECODE_SAMPLE tc{};
    // The tick that stops the deck notes no new time code, so the one of frame 29 is still there.
    ASSERT_EQ(S_OK, run.timecode->GetTimecode(&tc));
    DWORD last = 0;
    bool drop = false;
    ASSERT_TRUE(DvFrameTimecode(file.back().data(), LONG(file.back().size()), &last, &drop));
    EXPECT_EQ(tc.timecode.dwFrames, last);
    EXPECT_EQ(tc.timecode.wFrameRate, ED_FORMAT_SMPTE_25);

    // Frame steps move one frame and show it still; rewinding from there passes the start and stops.
    ASSERT_EQ(S_OK, run.transport->put_Mode(ED_MODE_STEP_REV));
    // Needs no wait: SetMode notes the new time code before it returns.
    ASSERT_EQ(S_OK, run.timecode->GetTimecode(&tc));
    DWORD before = 0;
    DvFrameTimecode(file[28].data(), LONG(file[28].size()), &before, &drop);
    EXPECT_EQ(tc.timecode.dwFrames, before);
    // A stepped deck sends its still frame again each frame time, so three more samples come
    // without another command.
    ASSERT_TRUE(WaitUntil([&] { return run.Count() >= file.size() + 3; }));
    EXPECT_EQ(FrameNumbers(run.sink->Samples(), file).back(), 28);
    // Winding moves ten frames at a time: 28, 18 and 8 are sent, then -2 lies before the start and
    // the deck stops at 0.
    ASSERT_EQ(S_OK, run.transport->put_Mode(ED_MODE_REW));
    ASSERT_TRUE(WaitUntil([&] { return ModeOf(run.transport) == ED_MODE_STOP; }));
    // Recording is not among the modes a deck accepts.
    EXPECT_EQ(E_NOTIMPL, run.transport->put_Mode(ED_MODE_RECORD));
    run.graph.control->Stop();
    EXPECT_EQ(S_OK, run.transport->GetStatus(ED_NOTIFY_HEVENT_RELEASE, &value));
}

TEST(CaptureDevicesGraph, LostFramesLeaveGapsInTheTimesAndAStalledFeedSendsNothingMore)
{
    const auto clip = dvtest::RawDvClip(false, 90);
    const std::vector<dvtest::Frame> file = dvtest::ReadRawFrames(clip);
    // Loses frames 4 to 6 and frame 10, then sends nothing from 15 on: 15 frames less 4 make the
    // 11 samples waited for below.
    VirtualDv plugged(clip, "drop@4+3,drop@10,stall@15");
    CaptureRun run(kDeckId);
    ASSERT_TRUE(run.device);
    ASSERT_TRUE(SUCCEEDED(run.graph.control->Run()));
    ASSERT_EQ(S_OK, run.transport->put_Mode(ED_MODE_PLAY));
    ASSERT_TRUE(WaitUntil([&] { return run.Count() >= 11; }));
    // The feed stalls with the deck still playing: nothing comes for several frame times.
    const auto settled = std::chrono::steady_clock::now();
    // The 90 frames last about 3 s and the stall comes after about half a second, so this wait of
    // 400 ms is over well before the end of the tape would stop the deck.
    EXPECT_FALSE(WaitUntil([&] { return run.Count() > 11; }, std::chrono::milliseconds(400)));
    // Shows that the wait really took its full time; one that gave up early would prove nothing
    // about the silence.
    EXPECT_GE(std::chrono::steady_clock::now() - settled, std::chrono::milliseconds(400));
    // A stall holds back the frames but leaves mode and position running.
    EXPECT_EQ(ModeOf(run.transport), ED_MODE_PLAY);

    const auto samples = run.sink->Samples();
    EXPECT_EQ(FrameNumbers(samples, file), (std::vector<int>{0, 1, 2, 3, 7, 8, 9, 11, 12, 13, 14}));
    std::vector<LONGLONG> gaps;
    for (size_t i = 1; i < samples.size(); ++i)
        gaps.push_back((samples[i].start - samples[i - 1].start) / dvdif::kFrameTime525);
    // Lost frames use up their time: from frame 3 to 7 is a gap of 4 frame times, from 9 to 11 one
    // of 2.
    EXPECT_EQ(gaps, (std::vector<LONGLONG>{1, 1, 1, 4, 1, 1, 2, 1, 1, 1}));
}

// The script pulls the device at frame 8. The loss has to show in four places: the graph's event,
// the transport's answers, the window's device notice and the device list.
TEST(CaptureDevicesGraph, UnpluggingEndsWithDeviceLostARemovalNoticeAndNoListing)
{
    const auto clip = dvtest::RawDvClip(true, 20);
    VirtualDv plugged(clip, "unplug@8");
    WNDCLASSEX wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = DefWindowProc;
    wc.lpszClassName = "KobuCaptureNotices";
    RegisterClassEx(&wc);
    // A message-only window gets no broadcasts, so the notice can reach it through the
    // registration below.
    const HWND window =
        CreateWindowEx(0, "KobuCaptureNotices", "notices", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
    ASSERT_TRUE(window);
    DEV_BROADCAST_DEVICEINTERFACE filter{};
    filter.dbcc_size = sizeof filter;
    filter.dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
    filter.dbcc_classguid = AM_KSCATEGORY_CAPTURE;
    // Registered before the deck plays, so the removal cannot come before anyone listens for it.
    HDEVNOTIFY notices = RegisterDeviceNotification(window, &filter, DEVICE_NOTIFY_WINDOW_HANDLE);
    ASSERT_TRUE(notices);

    CaptureRun run(kDeckId);
    ASSERT_TRUE(run.device);
    ASSERT_TRUE(SUCCEEDED(run.graph.control->Run()));
    ASSERT_EQ(S_OK, run.transport->put_Mode(ED_MODE_PLAY));
    bool lost = false;
    LONG code;
    LONG_PTR p1, p2;
    // Other events may come first and are passed over; the loop gives up when none arrives for ten
    // seconds.
    while (!lost && run.graph.events->GetEvent(&code, &p1, &p2, 10000) == S_OK) {
        if (code == EC_DEVICE_LOST) {
            lost = true;
            EXPECT_EQ(p1, reinterpret_cast<LONG_PTR>(run.device.p));
            EXPECT_EQ(p2, 0) << "removed";
        }
        // Every event taken from the queue is given back, the one looked for included, after its
        // parameters were read.
        run.graph.events->FreeEventParams(code, p1, p2);
    }
    ASSERT_TRUE(lost);
    // Frames 0 to 7 arrive; the unplugging at frame 8 holds that frame back.
    EXPECT_EQ(run.Count(), 8u);
    long mode = 0;
    // The filter outlives its device, so the transport is still there to be asked, but answers
    // with an error.
    EXPECT_EQ(VFW_E_NOT_FOUND, run.transport->get_Mode(&mode));

    MSG msg{};
    bool removal = false;
    ASSERT_TRUE(WaitUntil([&] {
        // Messages for the window are handed out on this thread, so the wait has to fetch them
        // itself.
        while (PeekMessage(&msg, window, 0, 0, PM_REMOVE))
            if (msg.message == WM_DEVICECHANGE && msg.wParam == DBT_DEVICEREMOVECOMPLETE) {
                auto* record = reinterpret_cast<const DEV_BROADCAST_DEVICEINTERFACE*>(msg.lParam);
                // The notice must be for the class registered above, not just for the removal of
                // some device.
                removal = record->dbcc_devicetype == DBT_DEVTYP_DEVICEINTERFACE &&
                          record->dbcc_classguid == AM_KSCATEGORY_CAPTURE;
            }
        return removal;
    }));
    // The virtual device is still set up here, as plugged is in scope, so its absence comes from
    // the scripted unplugging.
    EXPECT_TRUE(DvDevices().empty()) << "an unplugged device is listed no more";
    // The registration refers to the window, so it is given up before the window is destroyed.
    UnregisterDeviceNotification(notices);
    DestroyWindow(window);
}

// Runs a 5-frame clip for 60 samples, so the file loops twelve times while the script's count goes
// on to 58 and beyond.
TEST(CaptureDevicesGraph, TheCameraSendsWithoutTransportAndTellsRecording)
{
    const auto clip = dvtest::RawDvClip(true, 5);
    const auto frameTime = std::chrono::milliseconds(40);
    // A camera sends from the moment the graph takes it, running or not, and its script counts
    // those frames too. A run that starts a frame time or more after that may have lost frames
    // before it, as may one whose first frame is not the clip's first; such a run proves nothing
    // and is made again.
    for (int attempt = 1;; ++attempt) {
        SCOPED_TRACE("attempt " + std::to_string(attempt));
        // Made anew in each attempt. It is declared before the run, so the run is taken down first
        // when an attempt ends.
        VirtualDv plugged(clip, "camera,record@8,recpause@58");
        ASSERT_EQ(DvDevices().size(), 1u);
        EXPECT_EQ(DvDevices()[0].friendlyName, "Virtual DV Camera");
        // Taken before the graph is built, since the camera may start to send during that.
        const auto taken = std::chrono::steady_clock::now();
        CaptureRun run(kCameraId);
        ASSERT_TRUE(run.device);
        ASSERT_TRUE(SUCCEEDED(run.graph.control->Run()));
        // The time is needed besides the content check: after a loss of exactly five frames the
        // looping clip would show its first frame again.
        const bool inTime = std::chrono::steady_clock::now() - taken < frameTime;
        ASSERT_TRUE(WaitUntil([&] { return run.Count() >= 60; }));
        const auto samples = run.sink->Samples();
        const auto numbers = FrameNumbers(samples, dvtest::ReadRawFrames(clip));
        // The twentieth attempt is checked whatever its timing, so the loop ends and a lasting
        // fault is reported.
        if ((!inTime || numbers[0] != 0) && attempt < 20)
            continue;

        CComPtr<IAMExtDevice> ext;
        run.device->QueryInterface(IID_PPV_ARGS(&ext));
        // Starts at 1 so that a call which writes nothing fails the check for OAFALSE.
        long type = 0, present = 1;
        ext->GetCapability(ED_DEVCAP_DEVICE_TYPE, &type, nullptr);
        EXPECT_EQ(type, ED_DEVTYPE_CAMERA);
        run.transport->GetStatus(ED_MEDIA_PRESENT, &present);
        EXPECT_EQ(present, OAFALSE);
        // The refusal comes from the device being a camera; a deck accepts this same mode.
        EXPECT_EQ(E_NOTIMPL, run.transport->put_Mode(ED_MODE_PLAY));
        // A camera loops its file and never stops sending; its mode follows the script frame by frame.
        EXPECT_EQ(numbers[0], 0);
        // Sample 12 is clip frame 12 % 5 = 2, which shows that the file starts over.
        EXPECT_EQ(numbers[12], 2);
        const auto modes = run.sink->Modes();
        ASSERT_GE(modes.size(), 60u);
        for (size_t n = 0; n < 60; ++n) {
            // The script is applied before its frame is sent, so sample 8 is the first with mode
            // record and sample 58 the first with record pause.
            const long expected = n < 8 ? 0 : n < 58 ? ED_MODE_RECORD : ED_MODE_RECORD_FREEZE;
            EXPECT_EQ(modes[n], expected) << "frame " << n;
        }
        // Script items fire once, so the last mode stays although the clip goes on looping.
        EXPECT_EQ(ModeOf(run.transport), ED_MODE_RECORD_FREEZE);
        break;
    }
}

// Needs no graph, as the status calls are made on the filter itself. Both ways of asking for a
// notice are refused, while the mode can still be read, which is what a polling user depends on.
TEST(CaptureDevicesGraph, APolledDeviceOffersNoNotificationEvent)
{
    VirtualDv plugged(dvtest::RawDvClip(true, 5), "polled");
    CComPtr<IBaseFilter> device = Find(kDeckId);
    ASSERT_TRUE(device);
    CComPtr<IAMExtTransport> transport;
    device->QueryInterface(IID_PPV_ARGS(&transport));
    long value = 0;
    EXPECT_EQ(E_NOTIMPL, transport->GetStatus(ED_NOTIFY_HEVENT_GET, &value));
    EXPECT_EQ(E_NOTIMPL, transport->GetStatus(ED_MODE_CHANGE_NOTIFY, &value));
    EXPECT_EQ(S_OK, transport->GetStatus(ED_MODE, &value));
    // Not 0, the value set above, so the answer must have been written by the call.
    EXPECT_EQ(value, ED_MODE_STOP);
}
