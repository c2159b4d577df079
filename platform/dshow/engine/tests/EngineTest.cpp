// The graph manager and the base classes, run with the small filters of TestFilters.h.

#include "dshow/testsupport/TestFilters.h"

#include "com/Com.h"
#include "dshow/engine/FilterGraph.h"
#include "dshow/base/Factory.h"
#include "dshow/filters/InfTee.h"
#include "dshow/renderers/NullRenderer.h"
#include "win32/Messages.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace {

// Runs whole graphs of small test filters and checks what reaches the renderers, which events the
// graph raises and how its state and position answer. Graph holds the manager and its interfaces,
// and Chain adds a connected source, transform and renderer to it. The filters stream on their own
// threads, so tests wait for an event, a state or a condition before they read results. Later
// tests register converters and a renderer with the filter mapper, and let the graph pick and
// insert them by media type and merit.
constexpr REFERENCE_TIME kFrame = 400000;  // 40 ms

// All five pointers are interfaces of one graph manager object, each with its own reference. Tests
// declare a Graph before the filters they add, since the raw filter pointers rely on the graph to
// keep the filters alive.
struct Graph {
    CComPtr<IGraphBuilder> builder;
    CComPtr<IMediaControl> control;
    CComPtr<IMediaEventEx> events;
    CComPtr<IMediaSeeking> seeking;
    CComPtr<IMediaFilter> filter;

    Graph()
    {
        EXPECT_EQ(S_OK, CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&builder)));
        builder->QueryInterface(IID_PPV_ARGS(&control));
        builder->QueryInterface(IID_PPV_ARGS(&events));
        builder->QueryInterface(IID_PPV_ARGS(&seeking));
        builder->QueryInterface(IID_PPV_ARGS(&filter));
    }
    ~Graph()
    {
        // Streaming has to end before the pointers are released, so that no filter is still
        // delivering while the graph is taken down.
        if (control)
            control->Stop();
    }
    // As fast as the filters go.
    void NoClock() { EXPECT_EQ(S_OK, filter->SetSyncSource(nullptr)); }
};

// source -> transform -> renderer
struct Chain {
    HRESULT hr = S_OK;
    // These pointers hold no references. They stay valid while the filters are in the graph, so a
    // Chain must not be used after its Graph is gone.
    CTestSource* source;
    CTestTransform* transform;
    CTestRenderer* renderer;

    Chain(Graph& g, LONGLONG frames)
    {
        source = new CTestSource(&hr, frames, kFrame);
        transform = new CTestTransform(nullptr, &hr);
        // The renderer accepts Test2 while the source delivers Test1, so samples can reach it only
        // through the transform.
        renderer = new CTestRenderer(&hr, MEDIASUBTYPE_Test2);
        EXPECT_EQ(S_OK, AddToGraph(g.builder, source, "Source"));
        EXPECT_EQ(S_OK, AddToGraph(g.builder, transform, "Transform"));
        EXPECT_EQ(S_OK, AddToGraph(g.builder, renderer, "Renderer"));
        // ConnectDirect joins exactly the two pins given and inserts no filter, so the chain holds
        // the three filters above and nothing from the mapper.
        EXPECT_EQ(S_OK, g.builder->ConnectDirect(FirstPin(source, PINDIR_OUTPUT), FirstPin(transform, PINDIR_INPUT), nullptr));
        EXPECT_EQ(S_OK, g.builder->ConnectDirect(FirstPin(transform, PINDIR_OUTPUT), FirstPin(renderer, PINDIR_INPUT), nullptr));
    }
};

// Polls up to 500 times with 10 ms between, about 5 seconds in all, and returns at once when the
// condition already holds. The condition runs on the test's thread while the filters stream, so
// what it reads must bear access from several threads.
bool WaitUntil(const std::function<bool()>& done)
{
    for (int i = 0; i < 500; ++i) {
        if (done())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

}  // namespace

TEST(EngineGraph, PushSourceThroughTransformRunsToOneCompletion)
{
    Graph g;
    Chain c(g, 25);
    g.NoClock();
    ASSERT_TRUE(SUCCEEDED(g.control->Run()));
    // Starts as a failure value, so that a result which was never filled in cannot pass for S_OK.
    LONG_PTR result = -1;
    ASSERT_TRUE(WaitForEvent(g.events, EC_COMPLETE, 5000, &result));
    EXPECT_EQ(S_OK, static_cast<HRESULT>(result));
    auto samples = c.renderer->Samples();
    ASSERT_EQ(25u, samples.size());
    for (size_t i = 0; i < samples.size(); ++i) {
        EXPECT_EQ(static_cast<LONGLONG>(i), samples[i].frame);
        // Times run on without gaps in units of 100 ns: frame 3 starts at 1200000 and stops at
        // 1600000, where frame 4 starts.
        EXPECT_EQ(static_cast<REFERENCE_TIME>(i) * kFrame, samples[i].start);
        EXPECT_EQ(static_cast<REFERENCE_TIME>(i + 1) * kFrame, samples[i].stop);
    }
    EXPECT_TRUE(samples[0].discontinuity);
    EXPECT_EQ(25, c.transform->transformed.load());
    // The wait above took the one completion from the queue. Any second one would turn up within
    // these 50 ms.
    EXPECT_TRUE(DrainEvents(g.events, 50).empty());
}

TEST(EngineGraph, PauseCompletesOnceTheRendererHoldsAFrame)
{
    Graph g;
    Chain c(g, 25);
    HRESULT hr = g.control->Pause();
    // Pause may return S_FALSE while the change is still under way, which also counts as success.
    // GetState then waits up to 5 seconds for the first frame to arrive at the renderer.
    ASSERT_TRUE(SUCCEEDED(hr));
    OAFilterState state = -1;
    EXPECT_EQ(S_OK, g.control->GetState(5000, &state));
    EXPECT_EQ(State_Paused, state);
    EXPECT_EQ(1, c.renderer->firstSamples.load());
    EXPECT_EQ(0, c.renderer->firstFrameShown);
    // Paused: shown, not presented.
    EXPECT_TRUE(c.renderer->Samples().empty());
    LONGLONG position = -1;
    EXPECT_EQ(S_OK, g.seeking->GetCurrentPosition(&position));
    EXPECT_EQ(0, position);
}

TEST(EngineGraph, SeekWhilePausedFlushesAndStartsANewSegment)
{
    Graph g;
    Chain c(g, 100);
    g.NoClock();
    ASSERT_TRUE(SUCCEEDED(g.control->Pause()));
    OAFilterState state;
    ASSERT_EQ(S_OK, g.control->GetState(5000, &state));

    LONGLONG target = 50 * kFrame;  // 2 s
    ASSERT_EQ(S_OK, g.seeking->SetPositions(&target, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning));
    // A frame was already held at the renderer. The seek has to flush it, or frame 0 would still
    // be shown instead of frame 50.
    EXPECT_GE(c.renderer->flushes.load(), 1);
    ASSERT_EQ(S_OK, g.control->GetState(5000, &state));
    EXPECT_EQ(50, c.renderer->firstFrameShown);
    EXPECT_EQ(target, c.renderer->SegmentStart());
    LONGLONG current = -1, stop = -1;
    EXPECT_EQ(S_OK, g.seeking->GetPositions(&current, &stop));
    EXPECT_EQ(target, current);
    // Only the current position was given; the stop position was passed as not to be changed and
    // stays at the end, 100 frames or 4 seconds.
    EXPECT_EQ(100 * kFrame, stop);

    ASSERT_TRUE(SUCCEEDED(g.control->Run()));
    ASSERT_TRUE(WaitForEvent(g.events, EC_COMPLETE, 5000));
    auto samples = c.renderer->Samples();
    // Frames 50 to 99 are left. Nothing was presented during the pause, so no earlier frame is
    // among them.
    ASSERT_EQ(50u, samples.size());
    // The stream after the seek starts at time 0 with the frame at the new position.
    EXPECT_EQ(50, samples[0].frame);
    EXPECT_EQ(0, samples[0].start);
    EXPECT_TRUE(samples[0].discontinuity);
    EXPECT_EQ(99, samples.back().frame);
    // Times count from the seek position: frame 99 is the fiftieth of the new segment and starts
    // at 49 * 40 ms = 1.96 s.
    EXPECT_EQ(49 * kFrame, samples.back().start);
}

TEST(EngineGraph, SeekWhileRunningRunsOnFromTheNewPosition)
{
    Graph g;
    Chain c(g, 40);
    ASSERT_EQ(S_OK, g.seeking->SetRate(1.0));
    ASSERT_TRUE(SUCCEEDED(g.control->Run()));
    // The clock is left in place here, so 40 frames take about 1.6 seconds. Waiting for the first
    // presented one makes sure that the seek meets a stream in motion and not one still starting
    // or already over.
    ASSERT_TRUE(WaitUntil([&] { return !c.renderer->Samples().empty(); }));
    LONGLONG target = 30 * kFrame;
    ASSERT_EQ(S_OK, g.seeking->SetPositions(&target, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning));
    OAFilterState state;
    EXPECT_EQ(S_OK, g.control->GetState(5000, &state));
    EXPECT_EQ(State_Running, state);
    LONG_PTR hr = -1;
    ASSERT_TRUE(WaitForEvent(g.events, EC_COMPLETE, 5000, &hr));
    auto samples = c.renderer->Samples();
    ASSERT_FALSE(samples.empty());
    EXPECT_EQ(39, samples.back().frame);
    // The segment starts at frame 30, so frame 39 carries the time of 9 frames, or 360 ms.
    EXPECT_EQ(9 * kFrame, samples.back().start);
    LONGLONG position = 0;
    EXPECT_EQ(S_OK, g.seeking->GetCurrentPosition(&position));
    // After completion the position stands at the end of the whole stream, 40 frames, and not at
    // the renderer's time within the segment.
    EXPECT_EQ(40 * kFrame, position);
}

TEST(EngineGraph, TwoRenderersEndWithExactlyOneCompletion)
{
    Graph g;
    g.NoClock();
    HRESULT hr = S_OK;
    auto* source = new CTestSource(&hr, 10, kFrame, 2);
    auto* r1 = new CTestRenderer(&hr);
    auto* r2 = new CTestRenderer(&hr);
    AddToGraph(g.builder, source, "Source");
    AddToGraph(g.builder, r1, "R1");
    AddToGraph(g.builder, r2, "R2");
    ASSERT_EQ(S_OK, g.builder->ConnectDirect(source->Pin(0), FirstPin(r1, PINDIR_INPUT), nullptr));
    ASSERT_EQ(S_OK, g.builder->ConnectDirect(source->Pin(1), FirstPin(r2, PINDIR_INPUT), nullptr));
    ASSERT_TRUE(SUCCEEDED(g.control->Run()));
    // Both ends must be in before events are counted. Otherwise a single completion could just
    // mean that the other renderer was not done yet.
    ASSERT_TRUE(WaitUntil([&] { return r1->IsEndOfStreamDelivered() && r2->IsEndOfStreamDelivered(); }));
    std::vector<LONG> codes = DrainEvents(g.events, 200);
    // By default the graph collects the completions of its renderers and passes on one when all
    // have ended.
    EXPECT_EQ(1, std::count(codes.begin(), codes.end(), EC_COMPLETE));

    // Without default handling each renderer's completion comes through.
    g.control->Stop();
    EXPECT_EQ(S_OK, g.events->CancelDefaultHandling(EC_COMPLETE));
    LONGLONG zero = 0;
    // The first run left the position at the end. Without going back to zero the second run would
    // have no frames to play.
    g.seeking->SetPositions(&zero, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning);
    ASSERT_TRUE(SUCCEEDED(g.control->Run()));
    ASSERT_TRUE(WaitUntil([&] { return r1->IsEndOfStreamDelivered() && r2->IsEndOfStreamDelivered(); }));
    codes = DrainEvents(g.events, 200);
    EXPECT_EQ(2, std::count(codes.begin(), codes.end(), EC_COMPLETE));
}

TEST(EngineGraph, TeeFeedsBothBranchesAndPausesBoth)
{
    Graph g;
    HRESULT hr = S_OK;
    auto* source = new CTestSource(&hr, 10, kFrame);
    CComPtr<IBaseFilter> tee;
    ASSERT_EQ(S_OK, CoCreateInstance(CLSID_InfTee, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&tee)));
    auto* r1 = new CTestRenderer(&hr);
    auto* r2 = new CTestRenderer(&hr);
    AddToGraph(g.builder, source, "Source");
    ASSERT_EQ(S_OK, g.builder->AddFilter(tee, "Infinite Pin Tee Filter"));
    AddToGraph(g.builder, r1, "R1");
    AddToGraph(g.builder, r2, "R2");

    // Looks the pins up afresh on each call, because the tee offers another output once one is
    // connected. Returns null when every output is taken.
    auto freeOutput = [&]() -> CComPtr<IPin> {
        CComPtr<IEnumPins> pins;
        tee->EnumPins(&pins);
        CComPtr<IPin> pin;
        while (pins->Next(1, &pin, nullptr) == S_OK) {
            PIN_DIRECTION dir;
            pin->QueryDirection(&dir);
            CComPtr<IPin> peer;
            if (dir == PINDIR_OUTPUT && pin->ConnectedTo(&peer) == VFW_E_NOT_CONNECTED)
                return pin;
            // The pointer has to be empty before Next writes the following pin into it, or the
            // reference to this one would be lost.
            pin.Release();
        }
        return nullptr;
    };
    CComPtr<IPin> teeIn;
    ASSERT_EQ(S_OK, tee->FindPin("Input", &teeIn));
    ASSERT_EQ(S_OK, g.builder->ConnectDirect(source->Pin(0), teeIn, nullptr));
    ASSERT_EQ(S_OK, g.builder->ConnectDirect(freeOutput(), FirstPin(r1, PINDIR_INPUT), nullptr));
    ASSERT_EQ(S_OK, g.builder->ConnectDirect(freeOutput(), FirstPin(r2, PINDIR_INPUT), nullptr));
    EXPECT_NE(nullptr, freeOutput());  // always one free output

    ASSERT_TRUE(SUCCEEDED(g.control->Pause()));
    OAFilterState state;
    EXPECT_EQ(S_OK, g.control->GetState(5000, &state));
    // The pause completes for the graph only when both renderers have a frame, so each must have
    // received its first one by now.
    EXPECT_EQ(1, r1->firstSamples.load());
    EXPECT_EQ(1, r2->firstSamples.load());
    // The clock of a graph can be changed only while it is stopped, so the pause has to end before
    // NoClock.
    g.control->Stop();
    g.NoClock();
    ASSERT_TRUE(SUCCEEDED(g.control->Run()));
    ASSERT_TRUE(WaitForEvent(g.events, EC_COMPLETE, 5000));
    EXPECT_EQ(10u, r1->Samples().size());
    EXPECT_EQ(10u, r2->Samples().size());
}

TEST(EngineGraph, StreamingFailureArrivesAsErrorAbort)
{
    Graph g;
    Chain c(g, 25);
    g.NoClock();
    // Set before Run, as the streaming thread reads these once it starts.
    c.source->Pin(0)->failAtFrame = 7;
    c.source->Pin(0)->failWith = HRESULT_FROM_WIN32(ERROR_READ_FAULT);
    ASSERT_TRUE(SUCCEEDED(g.control->Run()));
    LONG_PTR param = 0;
    ASSERT_TRUE(WaitForEvent(g.events, EC_ERRORABORT, 5000, &param));
    EXPECT_EQ(HRESULT_FROM_WIN32(ERROR_READ_FAULT), static_cast<HRESULT>(param));
    // Frames count from 0, so a failure at frame 7 leaves frames 0 to 6, seven samples, delivered
    // before it.
    EXPECT_EQ(7u, c.renderer->Samples().size());
}

TEST(EngineGraph, StateIsIntermediateUntilTheRendererHasData)
{
    Graph g;
    HRESULT hr = S_OK;
    auto* source = new CTestSource(&hr, 10, kFrame);
    auto* renderer = new CTestRenderer(&hr);
    AddToGraph(g.builder, source, "Source");
    AddToGraph(g.builder, renderer, "Renderer");
    ASSERT_EQ(S_OK, g.builder->ConnectDirect(source->Pin(0), FirstPin(renderer, PINDIR_INPUT), nullptr));
    // The renderer alone is paused: nothing comes, so its pause cannot complete.
    IBaseFilter* r = renderer;
    ASSERT_EQ(S_FALSE, r->Pause());
    FILTER_STATE fs;
    // A timeout of 0 asks without waiting. The state already reads paused, and the return code
    // alone tells that the change is not complete.
    EXPECT_EQ(VFW_S_STATE_INTERMEDIATE, r->GetState(0, &fs));
    EXPECT_EQ(State_Paused, fs);
    r->Stop();
    // Stopping waits for no data, so the state is settled at once.
    EXPECT_EQ(S_OK, r->GetState(0, &fs));
}

// A converter registered in the filter mapper, for intelligent connection.
namespace {

KOBU_DEFINE_GUID(CLSID_TestConverterLow, 0x7A1B0010, 0x1111, 0x4222, 0x83, 0x33, 0x44, 0x44, 0x55, 0x55, 0x66, 0x10);
KOBU_DEFINE_GUID(CLSID_TestConverterHigh, 0x7A1B0011, 0x1111, 0x4222, 0x83, 0x33, 0x44, 0x44, 0x55, 0x55, 0x66, 0x11);

// Both converters keep the behaviour of CTestTransform and differ in their class id and in the
// merit they are registered with. That leaves merit as the thing that decides between them.
class CLowConverter : public CTestTransform {
public:
    using CTestTransform::CTestTransform;
    static CUnknown* CreateInstance(LPUNKNOWN pUnk, HRESULT* phr) { return new CLowConverter(pUnk, phr); }
    HRESULT GetClassID(CLSID* p) override { *p = CLSID_TestConverterLow; return S_OK; }
};
class CHighConverter : public CTestTransform {
public:
    using CTestTransform::CTestTransform;
    static CUnknown* CreateInstance(LPUNKNOWN pUnk, HRESULT* phr) { return new CHighConverter(pUnk, phr); }
    HRESULT GetClassID(CLSID* p) override { *p = CLSID_TestConverterHigh; return S_OK; }
};

const AMOVIESETUP_MEDIATYPE kIn = {&MEDIATYPE_Video, &MEDIASUBTYPE_Test1};
const AMOVIESETUP_MEDIATYPE kOut = {&MEDIATYPE_Video, &MEDIASUBTYPE_Test2};
// One input and one output, told apart by the second flag. The mapper matches converters by these
// declared types, Test1 in and Test2 out, before any filter is created.
const AMOVIESETUP_PIN kPins[] = {{"In", FALSE, FALSE, FALSE, FALSE, nullptr, nullptr, 1, &kIn},
                                 {"Out", FALSE, TRUE, FALSE, FALSE, nullptr, nullptr, 1, &kOut}};
// One below the merit of the other converter: enough to make it second choice while still being a
// candidate.
const AMOVIESETUP_FILTER kLow = {&CLSID_TestConverterLow, "Test Converter Low", MERIT_NORMAL - 1, 2, kPins};
const AMOVIESETUP_FILTER kHigh = {&CLSID_TestConverterHigh, "Test Converter High", MERIT_NORMAL, 2, kPins};
const CFactoryTemplate kTemplates[] = {
    {"Test Converter Low", &CLSID_TestConverterLow, CLowConverter::CreateInstance, nullptr, &kLow},
    {"Test Converter High", &CLSID_TestConverterHigh, CHighConverter::CreateInstance, nullptr, &kHigh},
};

// Called by several tests in one process, so registering the same templates again must also return
// S_OK. A failing ASSERT leaves only this helper, not the test that called it.
void RegisterConverters()
{
    for (const CFactoryTemplate& t : kTemplates)
        ASSERT_EQ(S_OK, KobuRegisterTemplate(t));
}

}  // namespace

TEST(EngineGraph, IntelligentConnectInsertsTheConverterOfHighestMerit)
{
    // The low converter is registered first, so taking candidates in order of registration would
    // pick the wrong one and fail the checks below.
    RegisterConverters();
    Graph g;
    HRESULT hr = S_OK;
    auto* source = new CTestSource(&hr, 5, kFrame);
    auto* renderer = new CTestRenderer(&hr, MEDIASUBTYPE_Test2);
    AddToGraph(g.builder, source, "Source");
    AddToGraph(g.builder, renderer, "Renderer");
    // Direct connection is impossible: the renderer wants the other subtype.
    EXPECT_TRUE(FAILED(g.builder->ConnectDirect(source->Pin(0), FirstPin(renderer, PINDIR_INPUT), nullptr)));
    ASSERT_EQ(S_OK, g.builder->Connect(source->Pin(0), FirstPin(renderer, PINDIR_INPUT)));

    CComPtr<IBaseFilter> inserted;
    ASSERT_EQ(S_OK, g.builder->FindFilterByName("Test Converter High", &inserted));
    CComPtr<IBaseFilter> other;
    EXPECT_EQ(VFW_E_NOT_FOUND, g.builder->FindFilterByName("Test Converter Low", &other));
    AM_MEDIA_TYPE mt{};
    ASSERT_EQ(S_OK, FirstPin(renderer, PINDIR_INPUT)->ConnectionMediaType(&mt));
    EXPECT_EQ(MEDIASUBTYPE_Test2, mt.subtype);
    // ConnectionMediaType fills in a copy whose format block belongs to the caller.
    FreeMediaType(mt);

    g.NoClock();
    ASSERT_TRUE(SUCCEEDED(g.control->Run()));
    ASSERT_TRUE(WaitForEvent(g.events, EC_COMPLETE, 5000));
    EXPECT_EQ(5u, renderer->Samples().size());
}

TEST(EngineGraph, IntelligentConnectFailsWhenNoConverterFits)
{
    RegisterConverters();
    Graph g;
    HRESULT hr = S_OK;
    auto* source = new CTestSource(&hr, 5, kFrame);
    // Both converters put out Test2, so neither leads to a renderer that wants Test3.
    auto* renderer = new CTestRenderer(&hr, MEDIASUBTYPE_Test3);
    AddToGraph(g.builder, source, "Source");
    AddToGraph(g.builder, renderer, "Renderer");
    EXPECT_EQ(VFW_E_CANNOT_CONNECT, g.builder->Connect(source->Pin(0), FirstPin(renderer, PINDIR_INPUT)));
    // Nothing tried is left behind.
    CComPtr<IEnumFilters> filters;
    g.builder->EnumFilters(&filters);
    int count = 0;
    CComPtr<IBaseFilter> f;
    while (filters->Next(1, &f, nullptr) == S_OK) {
        ++count;
        f.Release();
    }
    // Just the source and the renderer: converters added for an attempt must be taken out again
    // when it fails.
    EXPECT_EQ(2, count);
    CComPtr<IPin> peer;
    EXPECT_EQ(VFW_E_NOT_CONNECTED, source->Pin(0)->ConnectedTo(&peer));
}

TEST(EngineGraph, NamesAreUniqueInAGraph)
{
    Graph g;
    HRESULT hr = S_OK;
    auto* a = new CTestRenderer(&hr);
    auto* b = new CTestRenderer(&hr);
    EXPECT_EQ(S_OK, AddToGraph(g.builder, a, "Renderer"));
    // A success code: the filter is in the graph, but under a changed name, which the lookup below
    // confirms.
    EXPECT_EQ(VFW_S_DUPLICATE_NAME, AddToGraph(g.builder, b, "Renderer"));
    CComPtr<IBaseFilter> found;
    EXPECT_EQ(S_OK, g.builder->FindFilterByName("Renderer 0001", &found));
    EXPECT_EQ(static_cast<IBaseFilter*>(b), found.p);
    FILTER_INFO info{};
    b->QueryFilterInfo(&info);
    EXPECT_STREQ("Renderer 0001", info.achName);
    EXPECT_NE(nullptr, info.pGraph);
    // QueryFilterInfo adds a reference to the graph it returns. Left unreleased, it would keep the
    // graph alive after the test.
    if (info.pGraph)
        info.pGraph->Release();
    EXPECT_EQ(S_OK, g.builder->RemoveFilter(a));
    EXPECT_EQ(VFW_E_NOT_FOUND, g.builder->RemoveFilter(a));
}

namespace {

// A window procedure has no object to store into, hence the global. It needs no lock, because the
// window was created by the test's thread and its messages are handled there.
std::vector<MSG> g_notified;

LRESULT CALLBACK NotifyProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_APP + 1) {
        g_notified.push_back(MSG{hwnd, message, wParam, lParam, 0, {0, 0}});
        return 0;
    }
    return DefWindowProc(hwnd, message, wParam, lParam);
}

}  // namespace

TEST(EngineGraph, OwnerWindowHearsOfEventsThroughItsMessage)
{
    WNDCLASS wc{};
    wc.lpfnWndProc = NotifyProc;
    wc.lpszClassName = "KobuGraphNotifyTest";
    RegisterClass(&wc);
    // A message-only window: it is never shown and gets no broadcasts, but messages sent or posted
    // to it arrive as usual.
    HWND hwnd = CreateWindowEx(0, "KobuGraphNotifyTest", "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
    ASSERT_NE(nullptr, hwnd);
    g_notified.clear();

    Graph g;
    Chain c(g, 5);
    g.NoClock();
    ASSERT_EQ(S_OK, g.events->SetNotifyWindow(reinterpret_cast<OAHWND>(hwnd), WM_APP + 1, 77));
    ASSERT_TRUE(SUCCEEDED(g.control->Run()));
    // The message loop of the owner's thread delivers the announcement.
    MSG msg;
    // Nothing reaches NotifyProc unless this thread takes messages from its queue. The loop does
    // so until the first announcement, for about 5 seconds at most.
    for (int i = 0; i < 500 && g_notified.empty(); ++i) {
        while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE))
            DispatchMessage(&msg);
        if (g_notified.empty())
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_FALSE(g_notified.empty());
    EXPECT_EQ(hwnd, g_notified[0].hwnd);
    // The value given to SetNotifyWindow comes back unchanged as lParam, by which an owner can
    // tell several graphs apart.
    EXPECT_EQ(77, g_notified[0].lParam);
    // The handler takes the events from the queue.
    std::vector<LONG> codes = DrainEvents(g.events, 0);
    EXPECT_EQ(1, std::count(codes.begin(), codes.end(), EC_COMPLETE));

    // A cleared notify window hears nothing more.
    g.control->Stop();
    g_notified.clear();
    ASSERT_EQ(S_OK, g.events->SetNotifyWindow(0, 0, 0));
    LONGLONG zero = 0;
    g.seeking->SetPositions(&zero, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning);
    ASSERT_TRUE(SUCCEEDED(g.control->Run()));
    ASSERT_TRUE(WaitForEvent(g.events, EC_COMPLETE, 5000));
    // Handles whatever is still queued. Without this a late message would stay unseen and the
    // check below would pass for the wrong reason.
    while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE))
        DispatchMessage(&msg);
    EXPECT_TRUE(g_notified.empty());
    DestroyWindow(hwnd);
}

namespace {

KOBU_DEFINE_GUID(CLSID_TestRendererTwo, 0x7A1B0012, 0x1111, 0x4222, 0x83, 0x33, 0x44, 0x44, 0x55, 0x55, 0x66, 0x12);

class CRendererTwo : public CTestRenderer {
public:
    explicit CRendererTwo(HRESULT* phr) : CTestRenderer(phr, MEDIASUBTYPE_Test2) {}
    // The outer unknown is ignored, so this renderer cannot be created as part of an aggregate.
    static CUnknown* CreateInstance(LPUNKNOWN, HRESULT* phr) { return new CRendererTwo(phr); }
};

// The first flag marks the pin as rendered, which makes the filter an end point of a chain. Its
// input type is the converters' output type, so a Test1 source reaches it only through one of
// them.
const AMOVIESETUP_PIN kRendererPins[] = {{"In", TRUE, FALSE, FALSE, FALSE, nullptr, nullptr, 1, &kOut}};
const AMOVIESETUP_FILTER kRendererSetup = {&CLSID_TestRendererTwo, "Test Renderer Two", MERIT_NORMAL, 1, kRendererPins};
const CFactoryTemplate kRendererTemplate = {"Test Renderer Two", &CLSID_TestRendererTwo, CRendererTwo::CreateInstance,
                                            nullptr, &kRendererSetup};

}  // namespace

TEST(EngineGraph, RenderBuildsTheRestOfTheChainFromTheMapper)
{
    RegisterConverters();
    ASSERT_EQ(S_OK, KobuRegisterTemplate(kRendererTemplate));
    Graph g;
    HRESULT hr = S_OK;
    auto* source = new CTestSource(&hr, 5, kFrame);
    AddToGraph(g.builder, source, "Source");
    ASSERT_EQ(S_OK, g.builder->Render(source->Pin(0)));
    CComPtr<IBaseFilter> converter, renderer;
    EXPECT_EQ(S_OK, g.builder->FindFilterByName("Test Converter High", &converter));
    EXPECT_EQ(S_OK, g.builder->FindFilterByName("Test Renderer Two", &renderer));
    // The first call connected the pin, so there is nothing left to render from it.
    EXPECT_EQ(VFW_E_ALREADY_CONNECTED, g.builder->Render(source->Pin(0)));
    g.NoClock();
    ASSERT_TRUE(SUCCEEDED(g.control->Run()));
    EXPECT_TRUE(WaitForEvent(g.events, EC_COMPLETE, 5000));
}

TEST(EngineGraph, PositionInSecondsWritesAnswersOnlyWhenSeekingAnswered)
{
    // Without a renderer nothing answers: the outputs keep what the caller put there.
    Graph empty;
    CComPtr<IMediaPosition> position;
    ASSERT_EQ(S_OK, empty.builder->QueryInterface(IID_PPV_ARGS(&position)));
    struct Case {
        const char* name;
        // A pointer to a member function lets one loop body check both getters, which share the
        // same signature.
        HRESULT (IMediaPosition::*get)(REFTIME*);
    } cases[] = {{"duration", &IMediaPosition::get_Duration}, {"stop time", &IMediaPosition::get_StopTime}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // No real duration or stop time is negative, so finding -7 afterwards proves that the
        // failed call wrote nothing.
        REFTIME seconds = -7;
        EXPECT_EQ(E_NOTIMPL, (position.p->*c.get)(&seconds));
        EXPECT_EQ(-7, seconds);
    }
    // Starts as true so that the false below must have been written by the call. Unlike the two
    // getters, this one sets its output even when it fails.
    LONG can = OATRUE;
    EXPECT_EQ(E_NOTIMPL, position->CanSeekForward(&can));
    EXPECT_EQ(OAFALSE, can);

    // With one, the same calls answer in seconds.
    Graph g;
    Chain chain(g, 100);
    CComPtr<IMediaPosition> seconds;
    ASSERT_EQ(S_OK, g.builder->QueryInterface(IID_PPV_ARGS(&seconds)));
    REFTIME duration = -1, stop = -1;
    EXPECT_EQ(S_OK, seconds->get_Duration(&duration));
    // 100 frames of 40 ms. IMediaPosition counts in seconds as a double, where IMediaSeeking would
    // give 40000000.
    EXPECT_DOUBLE_EQ(4.0, duration);
    EXPECT_EQ(S_OK, seconds->get_StopTime(&stop));
    EXPECT_DOUBLE_EQ(4.0, stop);
    EXPECT_EQ(S_OK, seconds->CanSeekForward(&can));
    EXPECT_EQ(OATRUE, can);
}
