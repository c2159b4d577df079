/*
 * Runs one device's capture from live preview to finished files: a capture graph puts frames and
 * scene markers into a shared queue, and a second graph, built anew for each output file, takes
 * them out and writes them. Start must succeed before StartCapture, since everything later works
 * on the graph and queue it makes. StartNextFile opens a file or counts a request, and
 * OnGraphNotify closes the finished file and opens the next. SkipEmptyScenes, OpenNextFile,
 * CloseFile and EndLog take no lock themselves; their callers hold m_lock.
 */
#include "capture/DVCaptureSession.h"

#include "capture/split/DVFrameQueue.h"
#include "capture/split/SplitFileFinish.h"
#include "capture/split/SplitNaming.h"
#include "capture/split/SplitSourceGraph.h"
#include "core/base/FileHelpers.h"
#include "core/graph/RendererSetup.h"

#include <cstdio>

namespace {

// Device-removed code of an aborted capture graph (ERROR_DEVICE_REMOVED).
constexpr LONG kDeviceRemoved = 1617;

// Choices 1 and 3 give the windowless VMR7; everything else, including the member's default of 2
// and unknown values, gives the windowless VMR9.
int32_t PreviewRenderer(int32_t choice)
{
    switch (choice) {
    case 1:
    case 3:
        return RendererVmr7Windowless;
    default:
        return RendererVmr9Windowless;
    }
}

} // namespace

CDVCaptureSession::CDVCaptureSession() = default;

CDVCaptureSession::~CDVCaptureSession()
{
    Destroy();
    m_log.Close();
    m_previewWindow = nullptr;
}

// Both graphs hold the queue as a plain pointer, so the queue must go last.
void CDVCaptureSession::Destroy()
{
    m_source.reset();
    m_graph.reset();
    m_queue.reset();
    m_started = false;
}

void CDVCaptureSession::SetPreview(HWND window, int32_t rendererChoice)
{
    m_previewWindow = window;
    m_rendererChoice = rendererChoice;
}

void CDVCaptureSession::SetStatusControls(HWND fileNumber, HWND filePath, HWND logFile, HWND lastError)
{
    m_fileNumberControl = fileNumber;
    m_filePathControl = filePath;
    m_logFileControl = logFile;
    m_lastErrorControl = lastError;
}

void CDVCaptureSession::SetStatus(HWND control, const std::string& text)
{
    if (control)
        SetWindowText(control, text.c_str());
}

void CDVCaptureSession::SetOptions(int32_t nameFormat, int32_t trigger, int32_t threshold, int32_t preRollSeconds,
                                   int32_t outputDvType, bool splitEnabled, bool followCamera, bool clockStamping,
                                   int32_t yearPivot)
{
    m_nameFormat = nameFormat;
    m_trigger = trigger;
    m_threshold = threshold;
    m_preRoll = preRollSeconds;
    // The stored type is never 0, so OpenNextFile can pass it on unchecked.
    m_outputDvType = outputDvType == 0 ? 2 : outputDvType;
    m_splitEnabled = splitEnabled;
    m_followCamera = followCamera;
    m_clockStamping = clockStamping;
    m_yearPivot = yearPivot;
    // A graph that already exists gets the new values at once; without one they wait in the
    // members for Start. The session's SetDurationLimit only stores its value, so a new limit
    // reaches a living graph here or in StartCapture.
    if (m_graph) {
        m_graph->SetOptions(m_splitEnabled, m_followCamera, m_clockStamping);
        m_graph->SetTrigger(m_trigger, m_threshold, m_preRoll);
        m_graph->SetDurationLimit(m_durationLimit);
    }
}

HRESULT CDVCaptureSession::Start(DWORD idLow, DWORD idHigh)
{
    CAutoLock lock(&m_lock);
    m_queue.reset(new (std::nothrow) CDVFrameQueue);
    if (!m_queue) {
        SetErrorText("Failed to create mem buffer");
        return E_OUTOFMEMORY;
    }
    if (!m_queue->Init(kQueueSlots)) {
        m_queue.reset();
        SetErrorText("Failed to allocate mem buffer");
        return E_OUTOFMEMORY;
    }
    m_graph.reset(new (std::nothrow) CDVCaptureGraph);
    if (!m_graph) {
        m_queue.reset();
        SetErrorText("Failed to create splitter sink graph");
        return E_OUTOFMEMORY;
    }
    // The graph gets all its settings before Build. Preview window and renderer are handed over
    // only here, so a later SetPreview has no effect on a graph already built.
    m_graph->SetOwner(this);
    m_graph->SetPreview(m_previewWindow, PreviewRenderer(m_rendererChoice));
    m_graph->SetOptions(m_splitEnabled, m_followCamera, m_clockStamping);
    m_graph->SetTrigger(m_trigger, m_threshold, m_preRoll);
    m_graph->SetDurationLimit(m_durationLimit);
    m_graph->SetWindow(m_notifyWindow);
    HRESULT hr = m_graph->Build(idLow, idHigh, m_queue.get());
    if (SUCCEEDED(hr))
        hr = m_graph->Start();
    // On failure the queue and graph are dropped together, so later calls see no graph and return
    // E_FAIL instead of using a half-built one.
    if (FAILED(hr)) {
        Destroy();
        return hr;
    }
    m_started = true;
    return S_OK;
}

HRESULT CDVCaptureSession::StartCapture(const char* capturePath)
{
    CAutoLock lock(&m_lock);
    if (!m_graph)
        return E_FAIL;
    m_basePath = SplitBasePath(capturePath ? capturePath : "");
    m_log.Close();
    if (!m_log.Create(m_basePath)) {
        SetErrorText("Failed to create log file");
        return E_FAIL;
    }
    SetStatus(m_logFileControl, m_log.Path());
    SetStatus(m_lastErrorControl, "");
    // File numbers, name counter and the files-created mark start afresh with each capture, so the
    // first file is number 1 again and EndLog can tell whether this capture made one.
    m_fileNumber = 0;
    m_nameCounter = 0;
    m_filesCreated = false;
    m_graph->SetOptions(m_splitEnabled, m_followCamera, m_clockStamping);
    m_graph->SetTrigger(m_trigger, m_threshold, m_preRoll);
    m_graph->SetDurationLimit(m_durationLimit);
    m_log.Started();
    // Comes last because frames may be queued from here on, and the notices they cause need the
    // base path, log and counters to be ready.
    m_graph->StartCapturing();
    return S_OK;
}

HRESULT CDVCaptureSession::PauseCapture()
{
    if (!m_graph || !m_graph->IsCapturing())
        return E_FAIL;
    m_graph->SetCapturing(false);
    return S_OK;
}

HRESULT CDVCaptureSession::ResumeCapture()
{
    if (!m_graph || m_graph->IsCapturing())
        return E_FAIL;
    m_graph->SetCapturing(true);
    return S_OK;
}

// EndRun tells whether the run wrote frames. If it wrote none and no file is open, no later notice
// would end the log, so it is ended here.
HRESULT CDVCaptureSession::StopCapture()
{
    CAutoLock lock(&m_lock);
    if (!m_graph)
        return E_FAIL;
    const bool wrote = m_graph->EndRun();
    // Files still to come finish through OnGraphNotify, which ends the log.
    if (!m_source && !wrote && m_log.IsOpen())
        EndLog();
    return S_OK;
}

void CDVCaptureSession::EndLog()
{
    if (!m_filesCreated)
        m_log.NoFiles();
    m_log.Ended();
    m_log.Close();
}

// Looks at the head entry without taking it. A frame there means a scene with something to write,
// and it stays for the writer. A marker or end entry there means its scene has no frames left: its
// record is taken and logged as discarded, and the entry is removed, which keeps records and queue
// in step. The end entry is consumed too before its kind is returned.
int CDVCaptureSession::SkipEmptyScenes(DWORD* wait)
{
    for (;;) {
        int kind = -1;
        BYTE flag = 0;
        m_queue->ResetPop();
        const DWORD result = m_queue->PeekKind(&kind, &flag);
        if (result != 0 || kind < 0) {
            *wait = result;
            return -1;
        }
        if (kind == DVQueueFrame)
            return kind;
        SceneRecord record;
        if (m_graph->Scenes().Take(&record))
            m_log.DiscardedByPreroll(record.first.LogText(), record.last.LogText());
        // A marker with flag 1 also changes the reel, so the name must advance even though the
        // scene gave no file.
        if (kind == DVQueueNewFileMarker && flag == 1)
            m_reel.Advance();
        m_queue->ResetPop();
        m_queue->Skip();
        if (kind == DVQueueEnd)
            return kind;
    }
}

HRESULT CDVCaptureSession::StartNextFile()
{
    CAutoLock lock(&m_lock);
    if (!m_graph || !m_queue)
        return E_FAIL;
    // One file is written at a time. If two requests come while a file is open, m_pending becomes
    // 2; OnGraphNotify uses one when that file finishes and the other after the next.
    if (m_source) {
        ++m_pending;
        return S_OK;
    }
    DWORD wait = 0;
    const int kind = SkipEmptyScenes(&wait);
    if (kind < 0) {
        char text[64];
        std::snprintf(text, sizeof text, "Failed to get status of first frame (0x%x)", static_cast<unsigned>(wait));
        SetErrorText(text);
        return E_FAIL;
    }
    if (kind == DVQueueEnd) {
        if (m_log.IsOpen())
            EndLog();
        return S_OK;
    }
    return OpenNextFile();
}

HRESULT CDVCaptureSession::OpenNextFile()
{
    ++m_fileNumber;
    m_source.reset(new (std::nothrow) CSplitSourceGraph);
    if (!m_source) {
        SetErrorText("Failed to create splitter source graph");
        return E_OUTOFMEMORY;
    }
    m_source->SetOwner(this);
    // The first frame's time code, and its date or user bits if the name needs them, are read
    // while it is still at the head; once the writing graph runs, it takes the frames out.
    m_queue->ResetPop();
    BYTE flag = 0;
    m_queue->PeekTimecode(&m_firstTimecode.hours, &m_firstTimecode.minutes, &m_firstTimecode.seconds,
                          &m_firstTimecode.frames, &m_firstTimecode.drop, &flag);
    SplitNameValues values;
    values.number = ++m_nameCounter;
    values.tcHours = m_firstTimecode.hours;
    values.tcMinutes = m_firstTimecode.minutes;
    values.tcSeconds = m_firstTimecode.seconds;
    values.tcFrames = m_firstTimecode.frames;
    if (m_nameFormat == SplitNameDateTime)
        m_queue->PeekRecordingDateTime(&values.year, &values.month, &values.day, &values.hours, &values.minutes,
                                       &values.seconds);
    else if (m_nameFormat == SplitNameUserBits)
        values.userBitsFound = m_queue->PeekUserBits(values.userBits);
    m_currentPath = ComposeSplitPath(m_basePath, SplitNameSuffix(m_nameFormat, values, m_yearPivot), ".avi", true);

    m_log.FileCreated(m_fileNumber, m_currentPath,
                      LogTimecodeText(m_firstTimecode.hours, m_firstTimecode.minutes, m_firstTimecode.seconds,
                                      m_firstTimecode.frames, m_firstTimecode.drop));
    m_filesCreated = true;
    SetStatus(m_fileNumberControl, std::to_string(m_fileNumber));
    SetStatus(m_filePathControl, m_currentPath);

    // The writing graph posts the same message as the device graph; OnGraphNotify tells them apart
    // by its graph argument, 2 for this one.
    m_source->m_hNotifyWnd = m_notifyWindow;
    m_source->m_uNotifyMsg = WM_APP + CDVCaptureGraph::NoticeGraphEvent;
    HRESULT hr = m_source->Build(m_currentPath.c_str(), m_queue.get(), m_outputDvType);
    if (SUCCEEDED(hr))
        hr = m_source->Run();
    if (FAILED(hr)) {
        if (std::string(m_szError).empty())
            SetErrorText("Could not run source graph");
        // Without this reset the next StartNextFile would find a source and only count a request,
        // waiting for a file that never finishes.
        m_source.reset();
    }
    return hr;
}

void CDVCaptureSession::CloseFile(bool complete)
{
    BYTE dvInfo[32];
    // The DV info must be fetched before the graph is released, and the file is edited only after
    // the graph that wrote it is gone.
    const bool learned = m_source && m_source->GetDvInfo(dvInfo);
    m_source.reset();
    // If no file exists on disk, nothing is logged and no scene record is taken.
    if (GetFileAttributes(m_currentPath.c_str()) == INVALID_FILE_ATTRIBUTES)
        return;
    SceneRecord record;
    const bool scene = m_graph && m_graph->Scenes().Take(&record);
    // An incomplete file gets neither the info nor the file time, but its closing is still logged.
    if (complete) {
        WriteOutputFileInfo(m_currentPath.c_str(), learned ? dvInfo : nullptr,
                            TdatTimecodeText(m_firstTimecode.hours, m_firstTimecode.minutes, m_firstTimecode.seconds,
                                             m_firstTimecode.frames, m_firstTimecode.drop),
                            m_reel.Current());
        SetOutputFileTime(m_currentPath.c_str(), m_yearPivot);
    }
    m_log.FileClosed(scene ? record.last.LogText() : LogTimecodeText(-1, 0, 0, 0, false));
}

HRESULT CDVCaptureSession::OnGraphNotify(LPARAM graph, bool* removed, bool* finished)
{
    *removed = false;
    *finished = false;
    CAutoLock lock(&m_lock);
    if (graph == 1) {
        if (!m_graph)
            return S_OK;
        LONG code = 0;
        LONG_PTR p1 = 0, p2 = 0;
        while (m_graph->TakeEvent(&code, &p1, &p2)) {
            // Per DirectShow, a second parameter of 0 means the device went away, and the first
            // names the filter concerned, so the loss of another device is ignored.
            const bool lost = code == EC_DEVICE_LOST && p2 == 0 &&
                              p1 == reinterpret_cast<LONG_PTR>(static_cast<IBaseFilter*>(m_graph->Device()));
            // The low word of an HRESULT made from a Win32 error is the error itself: 0x80070651
            // gives 0x0651, which is 1617.
            if (lost || (code == EC_ERRORABORT && LOWORD(DWORD(p1)) == kDeviceRemoved)) {
                *removed = true;
                SetErrorText("Capture device removed");
                return S_OK;
            }
            if (code == EC_ERRORABORT) {
                SetErrorText("Failed while reading capture device");
                // An abort must reach the caller as a failure, so a code that does not count as
                // one becomes E_FAIL.
                return FAILED(HRESULT(p1)) ? HRESULT(p1) : E_FAIL;
            }
        }
        return S_OK;
    }
    if (graph != 2 || !m_source)
        return S_OK;
    LONG code = 0;
    LONG_PTR param = 0;
    if (!m_source->HasFinished(&code, &param))
        return S_OK;
    if (code == EC_ERRORABORT) {
        // Waiting requests are dropped, so no further file is opened for the failed run.
        m_pending = 0;
        // Kept: it may be the only copy of what the camera sent.
        CloseFile(false);
        SetErrorText("Failed while writing output file; incomplete file kept: " +
                     std::string(GetFileNamePart(m_currentPath.c_str())));
        m_log.Line("Incomplete file kept: " + m_currentPath);
        if (m_graph)
            m_graph->AbandonRun();
        return FAILED(HRESULT(param)) ? HRESULT(param) : E_FAIL;
    }
    CloseFile(true);
    if (m_queue->IsEndReached()) {
        m_log.Ended();
        m_log.Close();
        *finished = true;
        m_pending = 0;
        return S_OK;
    }
    m_queue->ResetPop();
    int lastKind = 0;
    BYTE lastFlag = 0;
    m_queue->GetLastPopped(&lastKind, &lastFlag);
    // The writer has already taken the marker that ended this file, so SkipEmptyScenes will not
    // see it and its reel change is made here. It follows CloseFile so that the finished file
    // keeps the old reel name.
    if (lastKind == DVQueueNewFileMarker && lastFlag == 1)
        m_reel.Advance();
    if (m_pending > 0) {
        --m_pending;
        DWORD wait = 0;
        const int kind = SkipEmptyScenes(&wait);
        if (kind == DVQueueFrame)
            return OpenNextFile();
        if (kind == DVQueueEnd) {
            EndLog();
            *finished = true;
            return S_OK;
        }
        char text[64];
        std::snprintf(text, sizeof text, "Failed to get status of first frame (0x%x)", static_cast<unsigned>(wait));
        SetErrorText(text);
        return E_FAIL;
    }
    return S_OK;
}

void CDVCaptureSession::FinishCurrentFile()
{
    CAutoLock lock(&m_lock);
    if (!m_source)
        return;
    BYTE pack[5];
    m_queue->GetLastTimecodePack(pack);
    // The pack holds BCD digits, and a low hour digit above 9, as in a blank 0xFF, rejects it. The
    // masks drop the flag bits above the tens: bytes 13 45 30 42 01 give 01:42:30 and frame 5, as
    // 0x45 keeps only its low digit.
    if (pack[0] == 0x13 && (pack[4] & 0x0F) <= 9 && m_graph) {
        SceneTimecode last;
        last.hours = ((pack[4] >> 4) & 0x03) * 10 + (pack[4] & 0x0F);
        last.minutes = ((pack[3] >> 4) & 0x07) * 10 + (pack[3] & 0x0F);
        last.seconds = ((pack[2] >> 4) & 0x07) * 10 + (pack[2] & 0x0F);
        last.frames = ((pack[1] >> 4) & 0x03) * 10 + (pack[1] & 0x0F);
        // Must come before CloseFile, which takes a scene record and logs its last time code.
        m_graph->Scenes().SetLastOfNewest(last);
    }
    // The writer waits for frames that will not come: its stream ends here.
    m_queue->AbortPop();
    CloseFile(true);
}

// Logs whatever error text was set last, so call it before another failure replaces the text.
void CDVCaptureSession::LogError(HRESULT hr)
{
    m_log.Error(m_szError, hr);
    SetStatus(m_lastErrorControl, m_szError);
}

// Unlike EndLog, this adds no line about missing files.
void CDVCaptureSession::LogCaptureEnd()
{
    m_log.Ended();
    m_log.Close();
}

HRESULT CDVCaptureSession::GetTimecode(TIMECODE_SAMPLE* sample)
{
    if (!m_graph)
        return E_FAIL;
    const HRESULT hr = m_graph->GetTimecode(sample);
    if (FAILED(hr))
        SetErrorText("Could not get timecode");
    return hr;
}
