#pragma once
// CDVCaptureSession: the capture object of one selected DV device. It owns the frame queue (150
// slots), the capture-device graph (CDVCaptureGraph: preview as soon as it is started) and the
// graph that writes the current file (CSplitSourceGraph), names the files, keeps the ".log" and
// answers the graph messages its window passes on.
//
// A file whose writing fails is kept, named as incomplete in the error and the log: it may be the
// only copy of a live recording. Files finished before stay complete.

#include "capture/DVCaptureGraph.h"
#include "capture/split/ReelName.h"
#include "capture/split/SplitLog.h"
#include "capture/split/SplitOwner.h"

#include <cstdint>
#include <memory>
#include <string>

class CDVFrameQueue;
class CSplitSourceGraph;

class CDVCaptureSession : public CSplitOwner {
public:
    static constexpr int kQueueSlots = 150;

    CDVCaptureSession();
    ~CDVCaptureSession() override;

    // The window that hears the engine's notices (WM_APP + 1 … + 8).
    void SetNotify(HWND window) { m_notifyWindow = window; }
    // The preview area and the renderer option; without a window there is no preview.
    void SetPreview(HWND window, int32_t rendererChoice);
    // The four status texts the engine writes: file number, file path, log file, last error.
    void SetStatusControls(HWND fileNumber, HWND filePath, HWND logFile, HWND lastError);
    void SetReelName(const std::string& reelName) { m_reel.Set(reelName); }
    // threshold: frames for trigger 1, seconds for trigger 2; output DV type 0 becomes 2.
    void SetOptions(int32_t nameFormat, int32_t trigger, int32_t threshold, int32_t preRollSeconds,
                    int32_t outputDvType, bool splitEnabled, bool followCamera, bool clockStamping,
                    int32_t yearPivot);
    void SetDurationLimit(int64_t seconds) { m_durationLimit = seconds; }

    // Builds and runs the capture-device graph.
    HRESULT Start(DWORD idLow, DWORD idHigh);
    HRESULT StartCapture(const char* capturePath);
    HRESULT PauseCapture();
    HRESULT ResumeCapture();
    HRESULT StopCapture();
    // The answer to WM_APP + 2: the next file, or one more pending request while one is written.
    HRESULT StartNextFile();
    // The answer to WM_APP + 1 (graph 1: the device's, 2: the writing graph).
    HRESULT OnGraphNotify(LPARAM graph, bool* removed, bool* finished);
    // Closes and finishes the file being written (the window goes away).
    void FinishCurrentFile();
    void LogError(HRESULT hr);
    void LogCaptureEnd();
    HRESULT GetTimecode(TIMECODE_SAMPLE* sample);

    bool IsStarted() const { return m_started; }
    CDVCaptureGraph* Graph() const { return m_graph.get(); }
    CDVFrameQueue* Queue() const { return m_queue.get(); }
    const std::string& LogPath() const { return m_log.Path(); }
    const std::string& CurrentPath() const { return m_currentPath; }
    int FileNumber() const { return m_fileNumber; }
    const std::string& ReelName() const { return m_reel.Current(); }

private:
    void Destroy();
    void SetStatus(HWND control, const std::string& text);
    // Passes the entries at the head that belong to scenes pre-roll emptied; the head's kind, or -1
    // when nothing came (the wait's code in *wait).
    int SkipEmptyScenes(DWORD* wait);
    HRESULT OpenNextFile();
    // Closes the file of the writing graph; true when it is complete.
    void CloseFile(bool complete);
    void EndLog();

    CCritSec m_lock;
    HWND m_notifyWindow = nullptr;
    HWND m_previewWindow = nullptr;
    int32_t m_rendererChoice = 2;
    HWND m_fileNumberControl = nullptr;
    HWND m_filePathControl = nullptr;
    HWND m_logFileControl = nullptr;
    HWND m_lastErrorControl = nullptr;
    bool m_started = false;

    int32_t m_nameFormat = 2;
    int32_t m_trigger = 1;
    int32_t m_threshold = 1;
    int32_t m_preRoll = 0;
    int32_t m_outputDvType = 2;
    bool m_splitEnabled = true;
    bool m_followCamera = false;
    bool m_clockStamping = false;
    int32_t m_yearPivot = 90;
    int64_t m_durationLimit = 0;

    std::unique_ptr<CDVFrameQueue> m_queue;
    std::unique_ptr<CDVCaptureGraph> m_graph;
    std::unique_ptr<CSplitSourceGraph> m_source;
    std::string m_basePath;
    CSplitLog m_log{"Capture"};
    std::string m_currentPath;
    int32_t m_pending = 0;
    int32_t m_fileNumber = 0;
    int32_t m_nameCounter = 0;
    bool m_filesCreated = false;
    CReelName m_reel;
    struct {
        int32_t hours = -1, minutes = -1, seconds = -1, frames = -1;
        bool drop = false;
    } m_firstTimecode;
};
