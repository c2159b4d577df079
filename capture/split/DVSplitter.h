#pragma once
// CDVSplitter: cuts one DV AVI file (type 1 or 2) into DV AVI files of the same type, one per scene,
// with the split rules, pre-roll, names and reel names of capture, and a ".log" beside them. It
// reads through one CSplitSinkGraph and writes each file through its own CSplitSourceGraph, the two
// joined by a frame queue of 8 slots. It runs from its caller's message loop: the caller starts it
// (Split, Run) and answers every notify message with OnGraphNotify until it says finished.
//
// A file whose writing fails is removed (the source is intact), and so is the file being written
// when the splitter is destroyed before it finished; files finished before stay complete.

#include "capture/split/ReelName.h"
#include "capture/split/SplitLog.h"
#include "capture/split/SplitOwner.h"
#include "dshow/base/WxUtil.h"
#include "win32/Windows.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CDVFrameQueue;
class CProgressWnd;
class CSplitSinkGraph;
class CSplitSourceGraph;

class CDVSplitter : public CSplitOwner {
public:
    CDVSplitter();
    ~CDVSplitter() override;

    // The threshold is frames for trigger 1, seconds for trigger 2.
    void SetOptions(int32_t nameFormat, int32_t trigger, int32_t threshold, int32_t preRollSeconds,
                    int32_t yearPivot);
    void SetReelName(const std::string& reelName);

    HWND m_hNotifyWnd = nullptr;
    UINT m_uNotifyMsg = 0;
    CProgressWnd* m_pProgress = nullptr;

    // Starts reading and builds the first file's graph (not run).
    HRESULT Split(const char* inputPath, const char* outputPath);
    int64_t GetTotalFrames() const;
    HRESULT Run();
    // graphId is the notify message's lParam: 1 reading, 2 writing.
    HRESULT OnGraphNotify(LPARAM graphId, bool* finished);
    // The frames of the input read so far, the unit of GetTotalFrames.
    HRESULT GetCurrentPosition(LONGLONG* position);

    bool m_bRunning = false;
    bool m_bStarted = false;
    // No file came out of the input; the caller reports "No split files created".
    bool m_bFailed = false;

    // The files finished so far, and the log.
    const std::vector<std::string>& GetOutputFiles() const { return m_outputFiles; }
    const std::string& GetLogPath() const { return m_log.Path(); }
    const std::string& GetReelName() const { return m_reel.Current(); }

    void OnFrameRefused(int64_t frame, long size, long frameSize) override;
    // Frames of the input left out as damaged (not whole, or not readable), so far.
    int64_t GetFramesLeftOut() const { return m_framesLeftOut.load(); }
    // The words that tell a finished split's frames left out; empty when none was.
    std::string LeftOutText() const;

private:
    // How a wait for the queue's head ended.
    enum class HeadWait { Came, NotCame, Cancelled, ReadingFailed };

    void CleanUp();
    // Passes the markers at the head, advancing the reel for each new tape. The head's kind comes
    // in *kind; when it did not come, the wait's code is in *wait.
    HeadWait SkipMarkers(int* kind, DWORD* wait);
    // Waits for the head in short steps, never freezing the window: between them the progress
    // window takes its input (Cancel), and the end of the reading puts the end of the input into
    // the queue. At most the queue's peek time-out while the reading goes on without a frame.
    HeadWait WaitForHead(int* kind, BYTE* flag, DWORD* wait);
    // Takes the reading graph's end when it came: false when the reading failed (its code in
    // m_readFailure); otherwise the end of the input is queued and what it left out logged.
    bool TakeReadingEnd();
    // Logs and counts the input's frames and sound the reader could not read, once.
    void LogReadLosses();
    // The failure of a head that did not come, in words after the text the log has for it.
    HRESULT FailHead(HeadWait how, DWORD wait, bool beforeFirstFile);
    HRESULT StartFile();
    void FinishFile();
    HRESULT FailWriting(HRESULT hr);
    HRESULT FailReading(HRESULT hr);
    void LogEmptyScene();
    void Fail(const char* text, bool failed);

    int32_t m_nameFormat = 2;
    int32_t m_trigger = 1;
    int32_t m_threshold = 0;
    int32_t m_preRoll = 0;
    int32_t m_outputDvType = 0;
    int32_t m_yearPivot = 90;
    std::unique_ptr<CSplitSinkGraph> m_pSink;
    std::unique_ptr<CSplitSourceGraph> m_pSource;
    std::unique_ptr<CDVFrameQueue> m_pQueue;
    std::string m_basePath;
    CSplitLog m_log{"Split"};
    std::string m_currentPath;
    bool m_bFileOpen = false;
    bool m_bLogMade = false;   // this run created the log
    bool m_bLogTold = false;   // the run ended as it should (every scene written, or none found)
    CCritSec m_lock;
    int32_t m_fileNumber = 0;
    CReelName m_reel;
    struct {
        int32_t hours = -1, minutes = -1, seconds = -1, frames = -1;
        bool drop = false;
    } m_firstTimecode;
    std::vector<std::string> m_outputFiles;
    std::atomic<int64_t> m_framesLeftOut{0};
    bool m_readLossesLogged = false;
    HRESULT m_readFailure = S_OK;
};
