/*
 * Runs a DirectShow graph that takes DV frames from a capture device and hands them to a queue,
 * with an optional live preview. Build wires the device through a sample grabber to a null
 * renderer and must succeed before Start. Frames enter on the streaming thread through
 * ProducerCallback and go to OnSample, which stamps them, asks m_rules about splits and pushes
 * frames and markers. One thread watches the transport mode and another carries out one command at
 * a time. m_lock guards the state of the run, m_deviceLock the device calls shared between
 * threads, and results reach the window as posted messages.
 */
#include "capture/DVCaptureGraph.h"

#include "platform/capture/FindCaptureDeviceById.h"
#include "capture/split/DVFrameQueue.h"
#include "capture/split/DvFramePacks.h"
#include "capture/split/SplitOwner.h"
#include "core/graph/GraphPins.h"
#include "core/graph/RendererSetup.h"
#include "dv/DvPackRewrite.h"
#include "dv/SampleGrabber.h"
#include "ui/WinUser.h"

#include <cstdio>
#include <cstring>

namespace {

// The grabber's callback is a static function with no object passed to it, so the frames go to the
// graph stored here, the one constructed last.
std::atomic<CDVCaptureGraph*> g_pCaptureGraph{nullptr};

// Modes in which every frame counts at once.
bool SettlesAtOnce(long mode)
{
    return mode == 0 || mode == ED_MODE_PLAY || mode == ED_MODE_RECORD || mode == ED_MODE_RECORD_STROBE ||
           mode == ED_MODE_RECORD_FREEZE;
}

bool RecordMode(long mode)
{
    return mode == ED_MODE_RECORD || mode == ED_MODE_RECORD_FREEZE || mode == ED_MODE_RECORD_STROBE;
}

// Fixed places of packs in a frame that has none of their kind, per sequence (even, odd).
constexpr int kDatePlace[2] = {458, 253};
// A pack is five bytes, so the time pack lies right behind the date pack: 458 + 5 = 463 and 253 +
// 5 = 258.
constexpr int kTimePlace[2] = {463, 258};
constexpr int kAauxDatePlace[2] = {6883, 3043};
// In the audio area the time pack lies 1280 bytes, or sixteen blocks of 80 bytes, after the date
// pack in both kinds of sequence.
constexpr int kAauxTimePlace[2] = {8163, 4323};

// Packs two decimal digits into one byte: 37 becomes 0x37. Higher digits are dropped, so 137 gives
// 0x37 too.
BYTE Bcd(int value)
{
    return static_cast<BYTE>(((value / 10) % 10) << 4 | (value % 10));
}

} // namespace

CDVCaptureGraph::CDVCaptureGraph()
{
    SetControlTexts({"Could not run sink graph", "Could not stop sink graph", true});
    g_pCaptureGraph = this;
}

// The order matters: frames and notices are turned away first, then the graph is stopped, then the
// threads are joined, and only then are the things they use released.
CDVCaptureGraph::~CDVCaptureGraph()
{
    // From here on OnSample drops frames and SendTransportCommand refuses new commands.
    m_closing = true;
    m_window = nullptr;
    if (m_pEvents)
        m_pEvents->SetNotifyWindow(0, 0, 0);
    // Stopping the graph waits for the streaming thread, which may be inside a push to a full
    // queue. Aborting the push first lets that thread return.
    if (m_pQueue)
        m_pQueue->AbortPush();
    if (m_pControl)
        CDVConvertGraphBase::Stop();
    // Wakes TransportLoop from either of its waits, so that the join below can end.
    if (m_stopEvent)
        SetEvent(m_stopEvent);
    if (m_transportThread.joinable())
        m_transportThread.join();
    if (m_commandThread.joinable())
        m_commandThread.join();
    if (m_pGrabber) {
        m_pGrabber->SetCallback(nullptr);
        ReleaseInterface(m_pGrabber);
    }
    CDVCaptureGraph* self = this;
    // Clears the pointer only if it still names this object; a graph constructed later may have
    // replaced it.
    g_pCaptureGraph.compare_exchange_strong(self, nullptr);
    // Closed last, because the transport thread waits on this handle until it has been joined.
    if (m_stopEvent)
        CloseHandle(m_stopEvent);
}

// Has to be called before Build, which reads both values. Without a window no preview is built.
void CDVCaptureGraph::SetPreview(HWND window, int32_t rendererKind)
{
    m_previewWindow = window;
    m_rendererKind = rendererKind;
}

void CDVCaptureGraph::SetOptions(bool splitEnabled, bool followCamera, bool clockStamping)
{
    // OnSample reads these flags on the streaming thread under the same lock, so one frame does
    // not see a half-changed set.
    CAutoLock lock(&m_lock);
    m_splitEnabled = splitEnabled;
    m_followCamera = followCamera;
    m_clockStamping = clockStamping;
}

void CDVCaptureGraph::SetTrigger(int32_t trigger, int32_t threshold, int32_t preRollSeconds)
{
    CAutoLock lock(&m_lock);
    m_rules.SetTrigger(trigger, threshold, preRollSeconds);
}

void CDVCaptureGraph::SetDurationLimit(int64_t seconds)
{
    CAutoLock lock(&m_lock);
    // Zero or less means no limit. OnSample turns the seconds into frames when a run starts, so a
    // change made during a run counts from the next one.
    m_durationSeconds = seconds > 0 ? seconds : 0;
}

// Hands a failure's text to the owner, marked as coming from this graph, and returns the code
// unchanged so that callers can report and return in one step.
HRESULT CDVCaptureGraph::Report(HRESULT hr)
{
    if (FAILED(hr) && m_pOwner)
        m_pOwner->SetErrorText(GetErrorText() + " (sink)");
    return hr;
}

void CDVCaptureGraph::Post(UINT notice, WPARAM wParam, LPARAM lParam)
{
    // The handle is read once, so the destructor clearing it between test and use does no harm.
    // Posting does not wait for the window, which lets OnSample call this while it holds m_lock.
    if (HWND window = m_window)
        PostMessage(window, WM_APP + notice, wParam, lParam);
}

HRESULT CDVCaptureGraph::Build(DWORD idLow, DWORD idHigh, CDVFrameQueue* queue)
{
    HRESULT hr = BuildSteps(idLow, idHigh);
    if (FAILED(hr))
        return Report(hr);
    // Set only after the steps have succeeded; until then OnSample finds no queue and ignores
    // frames.
    m_pQueue = queue;
    // The mark for a nearly full queue is 99 percent of the slots, rounded down: 200 slots give
    // 198 and 50 give 49.
    m_queueLimit = queue ? queue->SlotCount() * 99 / 100 : 0;
    m_bBuilt = true;
    return hr;
}

// Stops at the first failure and leaves what was made so far, including a running transport
// thread, to the destructor.
HRESULT CDVCaptureGraph::BuildSteps(DWORD idLow, DWORD idHigh)
{
    // A manual-reset event stays set once signalled, so the stop is seen whichever wait the
    // transport thread comes to next.
    m_stopEvent = CreateEvent(nullptr, TRUE, FALSE, nullptr);
    if (!m_stopEvent)
        return Fail(E_OUTOFMEMORY, "Failed to initialise Event");
    HRESULT hr = CreateGraph();
    if (FAILED(hr))
        return hr;
    if (FAILED(hr = CoCreateInstance(CLSID_CaptureGraphBuilder2, nullptr, CLSCTX_INPROC_SERVER,
                                     IID_PPV_ARGS(&m_builder))))
        return Fail(hr, "Could not create the Capture Graph Builder");
    if (FAILED(hr = m_builder->SetFiltergraph(m_pGraph)))
        return Fail(hr, "Could not set filter graph");

    if (FAILED(hr = FindCaptureDeviceById(idLow, idHigh, &m_device)))
        return Fail(hr, "Could not find Capture Device");
    if (FAILED(hr = m_pGraph->AddFilter(m_device, "Capture")))
        return Fail(hr, "Could not add Capture Device");
    if (FAILED(hr = m_device->QueryInterface(IID_PPV_ARGS(&m_transport))))
        return Fail(hr, "Could not get transport interface");
    if (FAILED(hr = m_device->QueryInterface(IID_PPV_ARGS(&m_extDevice))))
        return Fail(hr, "Could not get device interface");
    // The result is ignored because the timecode reader is optional. Without it GetTimecode
    // returns E_NOINTERFACE. The two interfaces above are required.
    m_device->QueryInterface(IID_PPV_ARGS(&m_timecodeReader));

    // Frames of 50 Mbit/s and more do not fit the queue's buffers.
    CComPtr<IPin> capture;
    if (SUCCEEDED(m_builder->FindPin(m_device, PINDIR_OUTPUT, &PIN_CATEGORY_CAPTURE, &MEDIATYPE_Interleaved, TRUE, 0,
                                     &capture))) {
        AM_MEDIA_TYPE* type = nullptr;
        // If the pin or its type cannot be read, the size check is skipped and the build goes on.
        if (SUCCEEDED(GetPinFirstMediaType(capture, &type)) && type) {
            const ULONG size = type->lSampleSize;
            // The type was allocated for the caller and is freed as soon as the size has been
            // copied out.
            DeleteMediaType(type);
            if (size > ULONG(kDvFrameBytes625)) {
                char text[80];
                std::snprintf(text, sizeof text, "Unsupported DV frame size (%lu bytes)", static_cast<unsigned long>(size));
                return Fail(VFW_E_UNSUPPORTED_VIDEO, text);
            }
        }
    }

    try {
        // Started only now because the loop uses m_transport and m_stopEvent from its first lines.
        m_transportThread = std::thread(&CDVCaptureGraph::TransportLoop, this);
    } catch (const std::system_error&) {
        return Fail(E_FAIL, "Failed to create transport thread");
    }

    HRESULT created = S_OK;
    CComPtr<IBaseFilter> grabber(new (std::nothrow) CSampleGrabber(nullptr, &created));
    if (!grabber || FAILED(created))
        return Fail(grabber ? created : E_OUTOFMEMORY, "Could not create producer");
    if (FAILED(hr = AddFilter(grabber, "Producer Grabber", "Could not add producer")))
        return hr;
    if (FAILED(hr = grabber->QueryInterface(IID_PPV_ARGS(&m_pGrabber))))
        return Fail(hr, "Could not query producer grabber");
    // Accepting just interleaved DV of subtype dvsd makes the connection fail for other formats
    // instead of sending OnSample data it cannot read.
    CMediaType accepted;
    accepted.SetType(&MEDIATYPE_Interleaved);
    accepted.SetSubtype(&MEDIASUBTYPE_dvsd);
    m_pGrabber->SetAcceptedMediaType(&accepted);
    m_pGrabber->SetCallback(&CDVCaptureGraph::ProducerCallback);
    CComPtr<IBaseFilter> nullRenderer;
    if (FAILED(hr = AddSystemFilter(CLSID_NullRenderer, "Null Renderer", "Could not create null renderer",
                                    "Could not add null renderer", &nullRenderer)))
        return hr;
    // The frames are used in the grabber's callback; the null renderer merely ends the stream and
    // discards them.
    if (FAILED(hr = m_builder->RenderStream(&PIN_CATEGORY_CAPTURE, &MEDIATYPE_Interleaved, m_device, grabber,
                                            nullRenderer)))
        return Fail(hr, "Could not render capture stream");

    if (m_previewWindow && FAILED(hr = BuildPreview()))
        return hr;

    // The final 1 comes back as lParam with each event message and tells the dialog that the event
    // belongs to this graph.
    if (m_pEvents && FAILED(hr = m_pEvents->SetNotifyWindow(reinterpret_cast<OAHWND>(m_window),
                                                            WM_APP + NoticeGraphEvent, 1)))
        return Fail(hr, "Could not set notify hwnd");
    return S_OK;
}

HRESULT CDVCaptureGraph::BuildPreview()
{
    // A renderer kind other than these two gets the Video Mixing Renderer 9.
    const bool vmr7 = m_rendererKind == RendererVmr7Windowless || m_rendererKind == RendererVmr7Windowed;
    HRESULT hr = AddSystemFilter(vmr7 ? CLSID_VideoMixingRenderer : CLSID_VideoMixingRenderer9,
                                 vmr7 ? "Video Mixing Renderer 7" : "Video Mixing Renderer 9", "Could not add renderer",
                                 "Could not add renderer", &m_renderer);
    if (FAILED(hr))
        return hr;
    RECT area{};
    GetClientRect(m_previewWindow, &area);
    // Windowless mode has to be set before the renderer's pins are connected, so this part comes
    // ahead of the wiring below.
    if (vmr7) {
        CComPtr<IVMRWindowlessControl> control;
        if (FAILED(hr = ConfigureVmr7Windowless(m_previewWindow, m_renderer, &control)))
            return Fail(hr, "Could not set windowless renderer");
        if (FAILED(hr = control->SetAspectRatioMode(VMR_ARMODE_LETTER_BOX)))
            return Fail(hr, "Could not set aspect ratio mode");
        if (FAILED(hr = control->SetVideoPosition(nullptr, &area)))
            return Fail(hr, "Could not set video position");
        m_pVideoWC7 = control;
    } else {
        CComPtr<IVMRWindowlessControl9> control;
        if (FAILED(hr = ConfigureVmr9Windowless(m_previewWindow, m_renderer, &control)))
            return Fail(hr, "Could not set windowless renderer");
        if (FAILED(hr = control->SetAspectRatioMode(VMR9ARMode_LetterBox)))
            return Fail(hr, "Could not set aspect ratio mode");
        if (FAILED(hr = control->SetVideoPosition(nullptr, &area)))
            return Fail(hr, "Could not set video position");
        m_pVideoWC9 = control;
    }
    // The window repaints the picture and moves it when it is resized.
    m_hVideoWnd = m_previewWindow;
    CComPtr<IBaseFilter> splitter, decoder;
    if (FAILED(hr = AddSystemFilter(CLSID_DVSplitter, "DV Splitter", "Could not create DV splitter",
                                    "Could not add DV splitter", &splitter)))
        return hr;
    if (FAILED(hr = AddSystemFilter(CLSID_DVVideoCodec, "DV Decoder", "Could not create DV decoder",
                                    "Could not add DV decoder", &decoder)))
        return hr;
    if (FAILED(hr = m_builder->RenderStream(&PIN_CATEGORY_PREVIEW, &MEDIATYPE_Interleaved, m_device, nullptr,
                                            splitter)))
        return Fail(hr, "Could not connect preview to splitter");
    if (FAILED(hr = ConnectFilters(m_pGraph, splitter, decoder)))
        return Fail(hr, "Could not connect preview to DV decoder");
    CComPtr<IPin> decoded, rendererInput;
    FindFilterPin(decoder, PINDIR_OUTPUT, &decoded);
    FindFilterPin(m_renderer, PINDIR_INPUT, &rendererInput);
    if (!decoded || !rendererInput)
        return Fail(E_FAIL, "Could not connect preview to renderer");
    // A direct connection is tried first. If the pins do not agree, Connect may put converting
    // filters between them.
    if (FAILED(m_pGraph->ConnectDirect(decoded, rendererInput, nullptr)) &&
        FAILED(hr = m_pGraph->Connect(decoded, rendererInput)))
        return Fail(hr, "Could not connect preview to renderer");
    CComPtr<IPin> audio;
    // A stream without an audio pin is accepted, but an audio pin that cannot be rendered fails
    // the build.
    if (SUCCEEDED(GetOutputPinByMajorType(splitter, MEDIATYPE_Audio, &audio)) && audio &&
        FAILED(hr = m_pGraph->Render(audio)))
        return Fail(hr, "Could not render preview audio");
    return S_OK;
}

// Returns S_FALSE when there is no preview, so a resize without one is not an error.
HRESULT CDVCaptureGraph::SetPreviewArea(const RECT& area)
{
    if (m_pVideoWC9)
        return m_pVideoWC9->SetVideoPosition(nullptr, &area);
    if (m_pVideoWC7)
        return m_pVideoWC7->SetVideoPosition(nullptr, &area);
    return S_FALSE;
}

HRESULT CDVCaptureGraph::Start()
{
    CComPtr<IMediaFilter> filter;
    if (!m_pGraph || FAILED(m_pGraph->QueryInterface(IID_PPV_ARGS(&filter))))
        return Report(Fail(E_NOINTERFACE, "Could not get graph IMediaFilter"));
    // Sample times count from the start of the run; the clock's time then lets the callback tell
    // how long ago a frame was taken.
    CComPtr<IReferenceClock> clock;
    REFERENCE_TIME now = 0;
    // Reference time runs in units of 100 ns, so 100000 puts the base 10 ms after now, as an
    // estimate of when the stream's time zero falls. StampClock subtracts it to find a frame's
    // age.
    if (SUCCEEDED(filter->GetSyncSource(&clock)) && clock && SUCCEEDED(clock->GetTime(&now)))
        m_runClockBase = now + 100000;
    HRESULT hr = filter->Run(0);
    if (FAILED(hr))
        return Report(Fail(hr, "Could not run sink graph"));
    return S_OK;
}

// Takes one event without waiting, as the timeout is 0. Calling it until it returns false empties
// the event queue.
bool CDVCaptureGraph::TakeEvent(LONG* code, LONG_PTR* param1, LONG_PTR* param2)
{
    if (!m_pEvents)
        return false;
    LONG c = 0;
    LONG_PTR p1 = 0, p2 = 0;
    if (m_pEvents->GetEvent(&c, &p1, &p2, 0) != S_OK)
        return false;
    // Strings and objects behind the parameters are released here, so the copies handed out are
    // good as plain numbers only.
    m_pEvents->FreeEventParams(c, p1, p2);
    *code = c;
    *param1 = p1;
    *param2 = p2;
    return true;
}

HRESULT CDVCaptureGraph::GetDeviceType(long* type)
{
    *type = 0;
    // A missing device interface is not an error here: the result is success with type 0.
    if (!m_extDevice)
        return S_OK;
    long value = 0;
    HRESULT hr = m_extDevice->GetCapability(ED_DEVCAP_DEVICE_TYPE, &value, nullptr);
    if (FAILED(hr))
        return Report(Fail(hr, "Could not get device capability"));
    if (value != 0 && value != ED_DEVTYPE_VCR && value != ED_DEVTYPE_CAMERA)
        return Report(Fail(E_FAIL, "GetCapability returned an unknown device type"));
    *type = value;
    return S_OK;
}

// Returns S_OK with the format filled in, 1 when no tape is in, kCommandRunning while a command is
// under way, or a failure. The outputs are written only with S_OK.
HRESULT CDVCaptureGraph::GetTapeFormat(int* frameMs, int* signal)
{
    // The command thread holds m_deviceLock for the length of its call. Returning here spares the
    // caller, a window timer, that wait.
    if (m_commandBusy)
        return kCommandRunning;
    if (!m_transport)
        return E_FAIL;
    long present = 0;
    HRESULT hr;
    {
        CAutoLock lock(&m_deviceLock);
        hr = m_transport->GetStatus(ED_MEDIA_PRESENT, &present);
    }
    if (FAILED(hr))
        return Report(Fail(hr, "GetStatus failed"));
    if (present == OAFALSE)
        return 1;
    long input = 0;
    {
        CAutoLock lock(&m_deviceLock);
        hr = m_transport->GetTransportBasicParameters(ED_TRANSBASIC_INPUT_SIGNAL, &input, nullptr);
    }
    if (FAILED(hr))
        return Report(Fail(hr, "GetTransportBasicParameters failed"));
    // The frame times are whole milliseconds: 33 for 525/60, rounded down, and 40 for 625/50.
    if (input == ED_TRANSBASIC_SIGNAL_525_60_SD) {
        *frameMs = 33;
        *signal = 2000;
    } else if (input == ED_TRANSBASIC_SIGNAL_625_50_SD) {
        *frameMs = 40;
        *signal = 2001;
    } else {
        return Report(Fail(E_FAIL, "Unsupported or unrecognized tape format type"));
    }
    return S_OK;
}

// Runs the command on its own thread because the device may take long to answer. One command runs
// at a time; a second one is refused with busy set, not queued.
bool CDVCaptureGraph::SendTransportCommand(long mode, bool* busy)
{
    bool expected = false;
    // The exchange tests and claims the flag in one step, so two callers cannot both start a
    // command. It comes last, so a refusal for the other reasons does not leave the flag claimed.
    if (m_closing || !m_transport || !m_commandBusy.compare_exchange_strong(expected, true)) {
        *busy = true;
        return false;
    }
    *busy = false;
    // The previous thread has cleared the flag but may not have been joined. Assigning to a
    // std::thread that is still joinable would end the program.
    if (m_commandThread.joinable())
        m_commandThread.join();
    try {
        m_commandThread = std::thread([this, mode] {
            {
                // The inner block releases the device lock before m_commandBusy is cleared, so
                // whoever sees the flag clear does not have to wait for this command.
                CAutoLock lock(&m_deviceLock);
                m_transport->put_Mode(mode);
            }
            m_commandBusy = false;
        });
    } catch (const std::system_error& e) {
        // No thread exists to clear the flag, and left set it would refuse later commands for
        // good.
        m_commandBusy = false;
        if (m_pOwner)
            m_pOwner->SetErrorText(std::string("Failed to run - ") + e.what());
        return false;
    }
    return true;
}

HRESULT CDVCaptureGraph::GetTimecode(TIMECODE_SAMPLE* sample)
{
    if (!m_timecodeReader)
        return E_NOINTERFACE;
    CAutoLock lock(&m_deviceLock);
    return m_timecodeReader->GetTimecode(sample);
}

bool CDVCaptureGraph::GetGeneratedTimecode(int* hours, int* minutes, int* seconds, int* frames, bool* drop)
{
    // These values have their own mutex because OnSample holds m_lock through its push to the
    // queue, and the window should not wait for that.
    std::lock_guard<std::mutex> lock(m_generatedLock);
    if (!m_generated)
        return false;
    *hours = m_genHours;
    *minutes = m_genMinutes;
    *seconds = m_genSeconds;
    *frames = m_genFrames;
    *drop = m_genDrop;
    return true;
}

int CDVCaptureGraph::QueueFill()
{
    return m_pQueue ? m_pQueue->FillCount() : 0;
}

// Prefers the device's own event for mode changes and falls back to polling five times a second
// where the device offers none.
void CDVCaptureGraph::TransportLoop()
{
    long value = 0;
    HANDLE changed = nullptr;
    // The device passes its event handle through a long, so it has to be widened back to a handle
    // here and narrowed again for the release at the end.
    if (SUCCEEDED(m_transport->GetStatus(ED_NOTIFY_HEVENT_GET, &value)))
        changed = reinterpret_cast<HANDLE>(static_cast<intptr_t>(value));
    const auto readMode = [this] {
        long mode = 0;
        if (SUCCEEDED(m_transport->get_Mode(&mode))) {
            // Stored for OnSample, which reads it for each frame, and posted to the window even
            // when the mode is unchanged.
            m_deviceMode = mode;
            Post(NoticeMode, 0, mode);
        }
    };
    // The mode before the first change.
    readMode();
    for (;;) {
        HRESULT armed = E_FAIL;
        if (changed) {
            long mode = 0;
            CAutoLock lock(&m_deviceLock);
            // The request is made again on each round. E_PENDING says that the event will be
            // signalled at the next change; another result leads to the polling branch.
            armed = m_transport->GetStatus(ED_MODE_CHANGE_NOTIFY, &mode);
        }
        if (armed == E_PENDING) {
            HANDLE waits[2] = {m_stopEvent, changed};
            // Only the second handle, the mode change, continues the loop. The stop event and a
            // failed wait both end it, and the stop event wins when both are set.
            if (WaitForMultipleObjects(2, waits, FALSE, INFINITE) != WAIT_OBJECT_0 + 1)
                break;
            readMode();
            ResetEvent(changed);
        } else {
            readMode();
            if (WaitForSingleObject(m_stopEvent, 200) == WAIT_OBJECT_0)
                break;
        }
    }
    if (changed) {
        // The handle belongs to the device and is given back to it, not closed.
        value = static_cast<long>(reinterpret_cast<intptr_t>(changed));
        m_transport->GetStatus(ED_NOTIFY_HEVENT_RELEASE, &value);
    }
}

// Drops the run without an end marker in the queue and without a notice to the window, unlike
// EndRun.
void CDVCaptureGraph::AbandonRun()
{
    // Must come before the lock: OnSample holds m_lock while it pushes, so waiting for the lock
    // first could mean waiting on a push that nobody releases.
    if (m_pQueue)
        m_pQueue->AbortPush();
    CAutoLock lock(&m_lock);
    m_pushAborted = true;
    m_restart = true;
    m_capturing = false;
}

void CDVCaptureGraph::StartCapturing()
{
    CAutoLock lock(&m_lock);
    // A queue that was aborted or has reached its end takes no more frames until it is reopened.
    if (m_pQueue && (m_pushAborted || m_pQueue->IsEndReached()))
        m_pQueue->ReopenPush();
    m_pushAborted = false;
    // Makes the first frame written from now on post NoticeNewFile.
    m_newFileNotice = true;
    m_capturing = true;
}

void CDVCaptureGraph::SetCapturing(bool on)
{
    CAutoLock lock(&m_lock);
    // Leaves m_restart alone, so switching off and on again pauses and resumes the same run with
    // its counters kept.
    m_capturing = on;
}

bool CDVCaptureGraph::EndRun()
{
    bool wrote = false;
    {
        CAutoLock lock(&m_lock);
        // A run is open while capturing, or while paused, when m_restart is still false. If the
        // duration limit has already ended it, neither holds, and no second end marker is pushed.
        if (m_capturing || !m_restart) {
            wrote = m_framesWritten > 0;
            if (wrote && m_pQueue)
                m_pQueue->Push(nullptr, 0, DVQueueEnd);
            m_restart = true;
            m_capturing = false;
        }
    }
    // Posted even when nothing was open, so the caller gets its notice in either case. The 0 tells
    // it apart from an end by the duration limit, which posts 1.
    Post(NoticeCaptureEnded, 0, 0);
    return wrote;
}

HRESULT CDVCaptureGraph::ProducerCallback(IMediaSample* pSample, REFERENCE_TIME*, REFERENCE_TIME*, BOOL)
{
    CDVCaptureGraph* graph = g_pCaptureGraph;
    // With no graph registered the sample passes on untouched.
    return graph ? graph->OnSample(pSample) : S_OK;
}

void CDVCaptureGraph::StampClock(BYTE* frame, int sequences, REFERENCE_TIME sampleStart)
{
    // The time the frame was taken: now, less what it spent on its way.
    REFERENCE_TIME latency = 0;
    CComPtr<IMediaFilter> filter;
    CComPtr<IReferenceClock> clock;
    REFERENCE_TIME now = 0;
    // The frame's age is the clock's time since the base, less the sample's own time. At 900000
    // units after the base, a sample stamped 400000 is 500000 units old, or 50 ms. Without a clock
    // or a base the age is 0, and a negative result is raised to 0.
    if (SUCCEEDED(m_pGraph->QueryInterface(IID_PPV_ARGS(&filter))) && SUCCEEDED(filter->GetSyncSource(&clock)) &&
        clock && SUCCEEDED(clock->GetTime(&now)) && m_runClockBase)
        latency = std::max<REFERENCE_TIME>(0, now - m_runClockBase - sampleStart);
    SYSTEMTIME local{};
    GetLocalTime(&local);
    FILETIME asFile{};
    // A SYSTEMTIME cannot be subtracted from. A FILETIME counts units of 100 ns like the age does,
    // and going back past midnight or a month's end comes out right.
    SystemTimeToFileTime(&local, &asFile);
    ULARGE_INTEGER ticks;
    ticks.LowPart = asFile.dwLowDateTime;
    ticks.HighPart = asFile.dwHighDateTime;
    ticks.QuadPart -= static_cast<ULONGLONG>(latency);
    asFile.dwLowDateTime = ticks.LowPart;
    asFile.dwHighDateTime = ticks.HighPart;
    SYSTEMTIME taken{};
    FileTimeToSystemTime(&asFile, &taken);
    const int year = taken.wYear % 100, month = taken.wMonth, day = taken.wDay;
    const int hours = taken.wHour, minutes = taken.wMinute, seconds = taken.wSecond;

    bool vauxFound = false, aauxFound = false;
    // Packs already in the frame are rewritten where they stand. The fixed places are used only
    // for an area in which none was found.
    ForEachDvPack(frame, sequences, DvAreaSubcode | DvAreaVaux, [&](BYTE* pack, int) {
        if (pack[0] == 0x62) {
            SetDVDatePack(pack, year, month, day);
            vauxFound = true;
        } else if (pack[0] == 0x63) {
            SetDVTimePack(pack, hours, minutes, seconds);
            vauxFound = true;
        }
    });
    ForEachDvPack(frame, sequences, DvAreaAaux, [&](BYTE* pack, int) {
        if (pack[0] == 0x52) {
            SetDVDatePack(pack, year, month, day);
            aauxFound = true;
        } else if (pack[0] == 0x53) {
            SetDVTimePack(pack, hours, minutes, seconds);
            aauxFound = true;
        }
    });
    const auto place = [&](BYTE* pack, BYTE id, bool date) {
        // Bytes that the setters below leave alone stay 0xFF, the filling of an empty pack.
        std::memset(pack, 0xFF, 5);
        pack[0] = id;
        if (date)
            SetDVDatePack(pack, year, month, day);
        else
            SetDVTimePack(pack, hours, minutes, seconds);
    };
    for (int s = 0; s < sequences; ++s) {
        BYTE* sequence = frame + size_t(s) * kDvSequenceBytes;
        // Picks the even or the odd column of the place tables.
        const int odd = s & 1;
        if (!vauxFound) {
            place(sequence + kDatePlace[odd], 0x62, true);
            place(sequence + kTimePlace[odd], 0x63, false);
        }
        if (!aauxFound) {
            place(sequence + kAauxDatePlace[odd], 0x52, true);
            place(sequence + kAauxTimePlace[odd], 0x53, false);
        }
    }
}

void CDVCaptureGraph::StampTimecode(BYTE* frame, int sequences, bool pal)
{
    // 625-line frames run at 25 a second. The others follow the rate the rules have settled on,
    // and count as 30 unless that rate is 29.97 drop-frame.
    const int32_t rate = pal ? FrameRate25 : m_rules.RateCode() == FrameRate2997Drop ? FrameRate2997Drop : FrameRate30;
    int32_t hours = 0, minutes = 0, seconds = 0, frames = 0;
    // m_framesWrittenAll is not reset when a run starts, so the generated timecode continues from
    // one capture to the next. It moves on only when a frame is written.
    FramesToTimecode(rate, m_framesWrittenAll, hours, minutes, seconds, frames);
    const bool dropBit = pal || rate == FrameRate2997Drop;
    {
        std::lock_guard<std::mutex> lock(m_generatedLock);
        m_generated = true;
        m_genHours = hours;
        m_genMinutes = minutes;
        m_genSeconds = seconds;
        m_genFrames = frames;
        // The display flag is set for drop-frame timecode alone, while the bit in the pack is set
        // for 625-line frames as well.
        m_genDrop = rate == FrameRate2997Drop;
    }
    const auto write = [&](BYTE* pack) {
        pack[0] = 0x13;
        // The upper two bits are flags and the rest is BCD: frame 12 with the drop bit set gives
        // 0x80 | 0x40 | 0x12 = 0xD2.
        pack[1] = BYTE(0x80 | (dropBit ? 0x40 : 0) | Bcd(frames));
        pack[2] = BYTE(0x80 | Bcd(seconds));
        pack[3] = BYTE(0x80 | Bcd(minutes));
        pack[4] = BYTE(0xC0 | Bcd(hours));
    };
    bool found = false;
    ForEachDvPack(frame, sequences, DvAreaSubcode | DvAreaVaux | DvAreaAaux, [&](BYTE* pack, int) {
        if (pack[0] == 0x13) {
            write(pack);
            found = true;
        }
    });
    // Existing timecode packs have been overwritten, so nothing needs to be added.
    if (found)
        return;
    for (int s = 0; s < sequences; ++s) {
        BYTE* sequence = frame + size_t(s) * kDvSequenceBytes;
        for (int block = 0; block < 2; ++block) {
            write(sequence + SubcodePackOffset(block, 3));
            // The second copy goes into the first half of the frame only: sequences 0 to 4 of 10,
            // or 0 to 5 of 12.
            if (s < sequences / 2)
                write(sequence + SubcodePackOffset(block, 5));
        }
    }
}

// Takes a frame if its timecode is later than that of the last used frame, or if just one of the
// two has a timecode. A repeated or earlier timecode is refused, which skips frames the camera
// sends again, and so is a frame without timecode after another without.
bool CDVCaptureGraph::UsesFrameWhileFollowing(const SceneValues& current)
{
    const bool hasC = current.HasTimecode(), hasP = m_haveLastUsed && m_lastUsed.HasTimecode();
    bool later = false;
    if (hasC && hasP) {
        const int32_t rate = m_rules.RateCode();
        later = TimecodeToFrames(current.tcHours, current.tcMinutes, current.tcSeconds, current.tcFrames, rate) >
                TimecodeToFrames(m_lastUsed.tcHours, m_lastUsed.tcMinutes, m_lastUsed.tcSeconds, m_lastUsed.tcFrames,
                                 rate);
    }
    return later || hasC != hasP;
}

// Handles one frame from arrival to queue. The steps down to the m_capturing test run while idle
// too, so the date and timecode shown stay current before a capture starts.
HRESULT CDVCaptureGraph::OnSample(IMediaSample* pSample)
{
    // Held for the whole frame, including the push, so starting, pausing and ending a run fall
    // between frames.
    CAutoLock lock(&m_lock);
    if (!m_pQueue || m_closing)
        return S_OK;
    BYTE* data = nullptr;
    pSample->GetPointer(&data);
    const long length = pSample->GetActualDataLength();
    const int sequences = length / kDvSequenceBytes;
    // Only whole frames, of the run's size once it has one; a short or foreign frame is lost like
    // a frame the bus dropped (the time stamps count it).
    if (!data || !IsWholeDvFrameSize(size_t(length)) || (m_frameSize && length != m_frameSize) ||
        !HasVauxSourcePack(data, sequences))
        return S_OK;

    const int64_t received = ++m_framesReceived;
    REFERENCE_TIME start = 0, stop = 0;
    pSample->GetTime(&start, &stop);
    const bool pal = sequences >= 12;
    const int fps = pal ? 25 : 30;
    // Frame times in units of 100 ns, used when the sample has no usable end time: 40 ms, or about
    // 33.37 ms.
    const REFERENCE_TIME frameDuration = stop > start ? stop - start : pal ? 400000 : 333667;
    // Read once, as the transport thread may change it while this frame is being judged.
    const long mode = m_deviceMode;

    SceneValues& current = m_rules.Current();
    // Read before stamping, because StampTimecode is used only for frames that bring no timecode
    // of their own.
    current.ExtractTimecode(data, sequences);
    if (m_clockStamping)
        StampClock(data, sequences, start);
    // Has to come before StampTimecode, which takes the rate from the rules.
    m_rules.SetRateFromFrame(sequences);
    if (!current.HasTimecode() && mode == 0)
        StampTimecode(data, sequences, pal);
    // Read in full after stamping, so the rules and the window see the stamped date and timecode.
    current.Extract(data, sequences);

    const DvRecordingDateTime& when = current.dateTime;
    if (when.Valid())
        Post(NoticeDateTime, WPARAM(when.hours << 16 | when.minutes << 8 | when.seconds),
             LPARAM(when.year << 16 | when.month << 8 | when.day));
    else
        Post(NoticeDateTime, WPARAM(-1), LPARAM(-1));

    if (!current.HasTimecode() && (mode == ED_MODE_RECORD_FREEZE || mode == ED_MODE_RECORD_STROBE))
        return S_OK;
    if (m_followCamera && RecordMode(mode)) {
        if (!UsesFrameWhileFollowing(current))
            return S_OK;
        m_lastUsed = current;
        m_haveLastUsed = true;
    }
    if (!m_capturing)
        return S_OK;

    if (!m_formatSet) {
        // The format is fixed by the first captured frame and kept for later runs. From then on
        // m_frameSize turns away frames of another size.
        m_formatSet = true;
        m_frameSize = length;
        m_pQueue->SetFormat(length, frameDuration);
    }
    if (m_restart) {
        m_restart = false;
        m_framesInRun = 0;
        m_framesWritten = 0;
        m_dropped = 0;
        // -1 differs from a duration of 0, so the first written frame posts 0 and resets the
        // display.
        m_postedDuration = -1;
        m_lastWrittenReceived = -1;
        m_rules.StartRun(frameDuration);
        // Reads the frame into the current values again after StartRun, so the run's first
        // decision is made on this frame.
        m_rules.Current().Extract(data, sequences);
        m_rules.SetRateFromFrame(sequences);
        Post(NoticeDropped, 0, 0);
        m_durationFrames = m_durationSeconds > 0 ? SecondsToFrames(int32_t(m_durationSeconds), m_rules.RateCode()) : 0;
        // Frames to skip until the picture is steady: none in play and record, about one second in
        // freeze, two seconds otherwise. At 25 frames a second that is 25 or 50.
        m_settle = SettlesAtOnce(mode) ? 0 : mode == ED_MODE_FREEZE ? fps : 2 * fps;
    }
    if (m_settle > 0) {
        // The wait is over but the mode is still unsettled, so another second is added. Capture
        // begins only after a wait that ends in a settled mode.
        if (--m_settle == 0 && !SettlesAtOnce(mode))
            m_settle = fps;
        return S_OK;
    }

    SceneValues& values = m_rules.Current();
    if (m_framesInRun == 0)
        m_scenes.Open(0);
    CSplitRules::CaptureGates gates;
    gates.queueNearlyFull = m_pQueue->FillCount() >= m_queueLimit;
    gates.splitNow = m_splitRequest;
    gates.splitEnabled = m_splitEnabled;
    const CSplitRules::Decision decision = m_rules.Decide(&gates);
    // A request to split stays pending until the rules have reached a decision, so it is not lost
    // on a frame where they could not.
    if (decision.decided)
        m_splitRequest = false;
    if (decision.split) {
        const SceneValues& previous = m_rules.Previous();
        // The old scene ends with the timecode of the frame before this one, since the current
        // frame already belongs to the new file.
        m_scenes.SetLastOfNewest({previous.tcHours, previous.tcMinutes, previous.tcSeconds, previous.tcFrames,
                                  m_rules.RateCode() == FrameRate2997Drop});
        m_scenes.Open(m_framesInRun);
        // The marker goes into the queue ahead of the frame, which makes this frame the first of
        // the new file.
        m_pQueue->Push(nullptr, 0, DVQueueNewFileMarker, decision.markerFlag);
        m_rules.OnSplit();
        m_newFileNotice = true;
    }

    // Counts frames the rules leave out or the queue refuses as well. m_framesWritten below counts
    // only those that were queued.
    ++m_framesInRun;
    if (m_rules.WritesFrame() && m_pQueue->Push(data, size_t(length), DVQueueFrame)) {
        m_scenes.FrameWritten({values.tcHours, values.tcMinutes, values.tcSeconds, values.tcFrames,
                               m_rules.RateCode() == FrameRate2997Drop});
        ++m_framesWritten;
        ++m_framesWrittenAll;
        const int64_t duration = FramesToSeconds(m_rules.RateCode(), m_framesWritten);
        // The duration is in whole seconds, so this posts about once a second and not for each
        // frame.
        if (duration != m_postedDuration) {
            m_postedDuration = duration;
            Post(NoticeDuration, WPARAM(uint32_t(duration)), LPARAM(uint32_t(uint64_t(duration) >> 32)));
        }
        if (m_newFileNotice) {
            m_newFileNotice = false;
            Post(NoticeNewFile, 0, 0);
        }
        // Gaps are measured only between two frames received in a row and both written. Otherwise
        // a pause or frames left out by the rules would count as dropped.
        if (m_lastWrittenReceived == received - 1) {
            // Rounds the distance to whole frames. At 400000 a frame, a step of 1200000 gives
            // 1400000 / 400000 = 3, so two frames were lost; a late step of 420000 gives 1 and
            // counts nothing.
            const int64_t gap = (frameDuration / 2 + start - m_lastWrittenStart) / frameDuration;
            if (gap >= 2) {
                m_dropped += gap - 1;
                const uint64_t total = uint64_t(m_dropped.load());
                Post(NoticeDropped, WPARAM(uint32_t(total)), LPARAM(uint32_t(total >> 32)));
            }
        }
        m_lastWrittenReceived = received;
        m_lastWrittenStart = start;
    }

    // The limit is reached on frames in the run, written or not. The end marker follows the last
    // frame, and setting m_restart makes the next capture begin with fresh counters and keeps
    // EndRun from ending this run twice.
    if (m_durationFrames > 0 && m_framesInRun >= m_durationFrames) {
        m_pQueue->Push(nullptr, 0, DVQueueEnd);
        m_restart = true;
        m_capturing = false;
        Post(NoticeCaptureEnded, 1, 0);
    }
    m_rules.EndFrame();
    return S_OK;
}
