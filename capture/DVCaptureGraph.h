#pragma once
// CDVCaptureGraph: the graph around a DV capture device (the program calls it the sink graph too):
// device → "Producer Grabber" → "Null Renderer" for capturing, and a preview through "DV Splitter"
// and "DV Decoder" into a video renderer in the window's preview area. Its producer callback turns
// the device's frames into queue entries: it stamps the clock's date and time or a generated time
// code into them when asked, follows the camera, lets the deck settle after winding, applies the
// split rules, counts the frames the device lost and ends the run at the duration limit. A transport
// thread follows the device's mode; each transport command runs on a short thread of its own.
//
// Only whole frames of the run's size (set by its first frame) are queued; a device of larger frames
// is refused when the graph is built. One at a time: the grabber's callback finds it through one
// global pointer. Every notice to the window is posted.

#include "capture/split/SceneRecords.h"
#include "capture/split/SplitRules.h"
#include "dv/DVConvertGraphBase.h"

#include "com/ComPtr.h"
#include "dshow/base/ExtDevice.h"
#include "dshow/engine/CaptureGraphBuilder.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <thread>

class CDVFrameQueue;
class CSplitOwner;
struct IKobuGrabberSample;

class CDVCaptureGraph : public CDVConvertGraphBase {
public:
    // The messages posted to the window: WM_APP + n.
    enum Notice : UINT {
        NoticeGraphEvent = 1,      // lParam 1: this graph, 2: the writing graph
        NoticeNewFile = 2,
        NoticeCaptureEnded = 3,    // wParam 1: the duration limit was reached
        NoticeDateTime = 5,        // wParam h << 16 | m << 8 | s; lParam yy << 16 | mm << 8 | dd; -1 without
        NoticeDuration = 6,        // seconds: wParam low half, lParam high half
        NoticeDropped = 7,         // count: wParam low half, lParam high half
        NoticeMode = 8,            // lParam the transport mode
    };
    // GetTapeFormat's answer while a transport command runs.
    static constexpr HRESULT kCommandRunning = 262711;

    CDVCaptureGraph();
    ~CDVCaptureGraph() override;

    void SetOwner(CSplitOwner* pOwner) { m_pOwner = pOwner; }
    // The window that hears every notice; null posts nothing.
    void SetWindow(HWND window) { m_window = window; }
    // The preview's window and renderer kind (RendererKind); without a window there is no preview.
    void SetPreview(HWND window, int32_t rendererKind);
    void SetOptions(bool splitEnabled, bool followCamera, bool clockStamping);
    void SetTrigger(int32_t trigger, int32_t threshold, int32_t preRollSeconds);
    void SetDurationLimit(int64_t seconds);

    // The device whose external id starts with the 64-bit id, and the queue the frames go to.
    HRESULT Build(DWORD idLow, DWORD idHigh, CDVFrameQueue* queue);
    // Runs the graph (the preview shows; nothing is written until a capture starts).
    HRESULT Start();
    // Where the preview's picture goes in its window; S_FALSE without a preview.
    HRESULT SetPreviewArea(const RECT& area);

    // 0 none, ED_DEVTYPE_VCR or ED_DEVTYPE_CAMERA.
    HRESULT GetDeviceType(long* type);
    // S_OK with the frame time in ms (33 or 40) and the signal (2000 NTSC, 2001 PAL); 1 without a
    // tape; kCommandRunning while a transport command runs.
    HRESULT GetTapeFormat(int* frameMs, int* signal);
    // Starts the command on a thread of its own; false with busy set while another one runs.
    bool SendTransportCommand(long mode, bool* busy);
    long DeviceMode() const { return m_deviceMode; }
    HRESULT GetTimecode(TIMECODE_SAMPLE* sample);
    bool GetGeneratedTimecode(int* hours, int* minutes, int* seconds, int* frames, bool* drop);

    // A capture run: frames are written from its first one on.
    void StartCapturing();
    void SetCapturing(bool on);
    bool IsCapturing() const { return m_capturing; }
    // Ends the run (the end entry when it wrote frames) and posts NoticeCaptureEnded; whether it wrote.
    bool EndRun();
    void RequestSplit() { m_splitRequest = true; }
    // The writing side failed: nothing more is queued (a blocked push returns) and the run ends.
    void AbandonRun();
    bool SplitRequested() const { return m_splitRequest; }

    int64_t FramesReceived() const { return m_framesReceived; }
    int64_t DroppedFrames() const { return m_dropped; }
    int64_t FramesWritten() const { return m_framesWritten; }
    int QueueFill();
    CSceneRecords& Scenes() { return m_scenes; }
    // The next event of the graph; false when none waits.
    bool TakeEvent(LONG* code, LONG_PTR* param1, LONG_PTR* param2);
    IBaseFilter* Device() const { return m_device; }

private:
    static HRESULT ProducerCallback(IMediaSample* pSample, REFERENCE_TIME* start, REFERENCE_TIME* stop, BOOL changed);
    HRESULT OnSample(IMediaSample* pSample);
    HRESULT BuildSteps(DWORD idLow, DWORD idHigh);
    HRESULT BuildPreview();
    HRESULT Report(HRESULT hr);
    void TransportLoop();
    void Post(UINT notice, WPARAM wParam, LPARAM lParam);
    void StampClock(BYTE* frame, int sequences, REFERENCE_TIME sampleStart);
    void StampTimecode(BYTE* frame, int sequences, bool pal);
    bool UsesFrameWhileFollowing(const SceneValues& current);

    CSplitOwner* m_pOwner = nullptr;
    CDVFrameQueue* m_pQueue = nullptr;
    HWND m_window = nullptr;
    HWND m_previewWindow = nullptr;
    int32_t m_rendererKind = 2;

    CComPtr<ICaptureGraphBuilder2> m_builder;
    CComPtr<IBaseFilter> m_device;
    CComPtr<IAMExtTransport> m_transport;
    CComPtr<IAMExtDevice> m_extDevice;
    CComPtr<IAMTimecodeReader> m_timecodeReader;
    IKobuGrabberSample* m_pGrabber = nullptr;
    CComPtr<IBaseFilter> m_renderer;

    // The graph lock: the run state against the window's pause, resume, stop and split.
    CCritSec m_lock;
    // The device's interfaces, apart, so that the window's timers never wait for a full queue.
    CCritSec m_deviceLock;
    bool m_pushAborted = false;
    HANDLE m_stopEvent = nullptr;
    std::thread m_transportThread;
    std::thread m_commandThread;
    std::atomic<bool> m_commandBusy{false};
    std::atomic<bool> m_closing{false};
    std::atomic<long> m_deviceMode{ED_BASE};

    std::atomic<bool> m_capturing{false};
    bool m_restart = true;
    bool m_newFileNotice = false;
    std::atomic<bool> m_splitRequest{false};
    bool m_splitEnabled = true;
    bool m_followCamera = false;
    bool m_clockStamping = false;
    int64_t m_durationSeconds = 0;
    int64_t m_durationFrames = 0;

    CSplitRules m_rules;
    CSceneRecords m_scenes;
    bool m_formatSet = false;
    long m_frameSize = 0;
    int64_t m_settle = 0;
    std::atomic<int64_t> m_framesReceived{0};
    int64_t m_framesInRun = 0;
    std::atomic<int64_t> m_framesWritten{0};
    int64_t m_framesWrittenAll = 0;  // into runs since the graph started: the generated time code
    std::atomic<int64_t> m_dropped{0};
    int64_t m_postedDuration = -1;
    int64_t m_lastWrittenReceived = -1;
    REFERENCE_TIME m_lastWrittenStart = 0;
    int m_queueLimit = 0;
    // The last frame used while following the camera.
    bool m_haveLastUsed = false;
    SceneValues m_lastUsed;

    REFERENCE_TIME m_runClockBase = 0;

    std::mutex m_generatedLock;
    bool m_generated = false;
    int m_genHours = 0, m_genMinutes = 0, m_genSeconds = 0, m_genFrames = 0;
    bool m_genDrop = false;
};
