/*
 * Splits one DV input into a file per scene by way of a CDVFrameQueue. CSplitSinkGraph reads the
 * input and fills the queue; a new CSplitSourceGraph for each output file empties it up to the
 * next marker. Split starts the reading and builds the first file, Run starts its writing, and
 * from then on OnGraphNotify closes a finished file and starts the next until the end entry is
 * met. These three share m_lock, and m_bRunning decides whether graph notifications still count.
 */
#include "capture/split/DVSplitter.h"

#include "capture/split/DVFrameQueue.h"
#include "capture/split/SplitFileFinish.h"
#include "capture/split/SplitNaming.h"
#include "capture/split/SplitSinkGraph.h"
#include "capture/split/SplitSourceGraph.h"
#include "core/base/FileHelpers.h"
#include "core/window/ProgressWnd.h"

#include <algorithm>
#include <cstdio>

namespace {

// Must stay at 4 or more, the fewest buffers CDVFrameQueue::Init accepts.
constexpr int kQueueSlots = 8;
// How long the window goes without its input while the splitter waits for a frame.
constexpr DWORD kHeadWaitStep = 50;

} // namespace

CDVSplitter::CDVSplitter() = default;

CDVSplitter::~CDVSplitter()
{
    const bool unfinished = m_bFileOpen;
    // The graphs were given the queue's raw pointer, so they go before it. The source graph also
    // has to let go of its file before that can be deleted.
    m_pSource.reset();
    m_pSink.reset();
    m_pQueue.reset();
    if (unfinished) {
        // Stopped before the scene ended: the file is not one of the input's scenes.
        DeleteFile(m_currentPath.c_str());
        m_log.Line("Incomplete file removed: " + m_currentPath);
        m_log.Ended();
    }
    m_log.Close();
    // A run that failed or was stopped before any file was whole leaves nothing, not even its log.
    if (m_bLogMade && !m_bLogTold && m_outputFiles.empty())
        DeleteFile(m_log.Path().c_str());
}

void CDVSplitter::SetOptions(int32_t nameFormat, int32_t trigger, int32_t threshold, int32_t preRollSeconds,
                             int32_t yearPivot)
{
    m_nameFormat = nameFormat;
    m_trigger = trigger;
    m_threshold = threshold;
    m_preRoll = preRollSeconds;
    m_yearPivot = yearPivot;
    m_outputDvType = 0;
}

void CDVSplitter::SetReelName(const std::string& reelName) { m_reel.Set(reelName); }

void CDVSplitter::Fail(const char* text, bool failed)
{
    SetErrorText(text);
    if (failed)
        m_bFailed = true;
}

void CDVSplitter::CleanUp()
{
    m_log.Close();
    m_pSource.reset();
    m_pSink.reset();
    m_pQueue.reset();
}

// On success the first file's graph is built but not running; Run starts it. The queue comes first
// because the sink graph is built on it, and the log is created after that build, so an input that
// fails there leaves no log.
HRESULT CDVSplitter::Split(const char* inputPath, const char* outputPath)
{
    m_basePath = SplitBasePath(outputPath ? outputPath : "");

    m_pQueue.reset(new (std::nothrow) CDVFrameQueue);
    if (!m_pQueue) {
        Fail("Failed to create mem buffer", false);
        return E_OUTOFMEMORY;
    }
    if (!m_pQueue->Init(kQueueSlots)) {
        m_pQueue.reset();
        Fail("Failed to allocate mem buffer", false);
        return E_OUTOFMEMORY;
    }

    m_pSink.reset(new (std::nothrow) CSplitSinkGraph);
    if (!m_pSink) {
        m_pQueue.reset();
        Fail("Failed to create splitter sink graph", false);
        return E_OUTOFMEMORY;
    }
    m_pSink->SetOwner(this);
    m_pSink->SetTrigger(m_trigger, m_threshold, m_preRoll);
    m_pSink->m_hNotifyWnd = m_hNotifyWnd;
    m_pSink->m_uNotifyMsg = m_uNotifyMsg;
    HRESULT hr = m_pSink->Build(inputPath, m_pQueue.get());
    if (FAILED(hr)) {
        m_pSink.reset();
        m_pQueue.reset();
        return hr;
    }
    if (m_outputDvType == 0)
        m_outputDvType = m_pSink->GetInputDvType();

    if (!m_log.Create(m_basePath)) {
        m_pSink.reset();
        m_pQueue.reset();
        Fail("Failed to create log file", false);
        return E_FAIL;
    }
    m_bLogMade = true;
    m_log.Started();
    // With 1000 frames in the header and 900 in the index, the log reports 100 left out.
    if (m_pSink->GetHeaderFrames() > m_pSink->GetTotalFrames()) {
        // A file cut short keeps the count of frames it no longer holds.
        char text[160];
        std::snprintf(text, sizeof text, "The file's header counts %lld frames, its index %lld: %lld left out",
                      static_cast<long long>(m_pSink->GetHeaderFrames()),
                      static_cast<long long>(m_pSink->GetTotalFrames()),
                      static_cast<long long>(m_pSink->GetHeaderFrames() - m_pSink->GetTotalFrames()));
        m_log.Line(text);
    }

    // OnGraphNotify takes the same lock, so a notification on another thread waits until the first
    // file is set up or the run has failed. One on this thread finds m_bRunning false and is
    // ignored.
    CAutoLock lock(&m_lock);
    if (FAILED(hr = m_pSink->Run())) {
        m_log.Error(m_szError, hr);
        CleanUp();
        return hr;
    }

    DWORD wait = 0;
    int kind = -1;
    const HeadWait head = SkipMarkers(&kind, &wait);
    if (head != HeadWait::Came) {
        hr = FailHead(head, wait, true);
        CleanUp();
        return hr;
    }
    // An end at the head means there is no frame to write. Setting m_bLogTold makes the destructor
    // keep the log, which it would otherwise delete because no file was finished.
    if (kind == DVQueueEnd) {
        m_pQueue->ResetPop();
        m_pQueue->Skip();
        std::string text = m_preRoll > 0 ? "No frames were found in the input file after applying pre-roll delay."
                                         : "No frames were found in the input file.";
        const std::string lost = CDVConvertGraphBase::ReadLossText(m_pSink->GetReadLosses(), GetTotalFrames());
        if (!lost.empty())
            text += "\n" + lost;
        Fail(text.c_str(), true);
        m_log.NoFiles();
        m_log.Ended();
        m_bLogTold = true;
        CleanUp();
        return E_FAIL;
    }
    if (FAILED(hr = StartFile())) {
        m_log.Error(m_szError, hr);
        CleanUp();
        return hr;
    }
    m_bRunning = true;
    m_bStarted = true;
    return hr;
}

// Stops with a frame or an end at the head, not taken. A marker met here closes a scene without
// frames; it still advances the reel if its flag is 1, so later files get the right reel name.
CDVSplitter::HeadWait CDVSplitter::SkipMarkers(int* kind, DWORD* wait)
{
    for (;;) {
        BYTE flag = 0;
        const HeadWait head = WaitForHead(kind, &flag, wait);
        if (head != HeadWait::Came || *kind != DVQueueNewFileMarker)
            return head;
        if (flag == 1)
            m_reel.Advance();
        m_pQueue->ResetPop();
        m_pQueue->Skip();
        // The scene before the marker lost every frame to pre-roll.
        LogEmptyScene();
    }
}

// Polls in steps of at most 50 ms up to the queue's peek time-out, so that a reading failure, the
// end of the reading or a cancel is noticed between steps. The wait code is written only for
// NotCame.
CDVSplitter::HeadWait CDVSplitter::WaitForHead(int* kind, BYTE* flag, DWORD* wait)
{
    const DWORD limit = m_pQueue->PeekTimeout();
    const DWORD step = std::min<DWORD>(limit, kHeadWaitStep);
    const DWORD started = GetTickCount();
    for (;;) {
        *kind = -1;
        m_pQueue->ResetPop();
        const DWORD result = m_pQueue->PeekKind(kind, flag, step);
        // PeekKind also returns 0 when popping was aborted, but then kind is still -1; that case
        // goes on to NotCame with a wait code of 0.
        if (result == 0 && *kind >= 0)
            return HeadWait::Came;
        if (result != WAIT_TIMEOUT) {
            *wait = result;
            return HeadWait::NotCame;
        }
        if (!TakeReadingEnd())
            return HeadWait::ReadingFailed;
        if (m_pProgress) {
            m_pProgress->PumpMessages();
            if (m_pProgress->m_bCancelled)
                return HeadWait::Cancelled;
        }
        // Unsigned subtraction holds across the wrap of the tick count: from 0xFFFFFFF0 to 0x10 it
        // gives 32 ms.
        if (GetTickCount() - started >= limit) {
            *wait = WAIT_TIMEOUT;
            return HeadWait::NotCame;
        }
    }
}

// Returns false only when the reading graph ended in an error, which is kept in m_readFailure.
// WaitForHead and OnGraphNotify may both find the same end, so the losses are logged once and the
// end is not pushed twice.
bool CDVSplitter::TakeReadingEnd()
{
    LONG code = 0;
    LONG_PTR param = 0;
    if (!m_pSink || !m_pSink->HasFinished(&code, &param))
        return true;
    if (code == EC_ERRORABORT) {
        m_readFailure = static_cast<HRESULT>(param);
        return false;
    }
    LogReadLosses();
    // Without an end entry a consumer would wait for ever once the last frame was taken.
    if (!m_pSink->IsEndPushed())
        m_pSink->PushEnd();
    m_pSink->Stop();
    return true;
}

void CDVSplitter::LogReadLosses()
{
    // Once: the reading graph's end and the last file's end may each come first.
    if (m_readLossesLogged || !m_pSink)
        return;
    m_readLossesLogged = true;
    const AviReadLosses lost = m_pSink->GetReadLosses();
    char text[200];
    if (lost.videoChunksLost == 1) {
        std::snprintf(text, sizeof text, "Frame %lld left out: it could not be read (the file is damaged there)",
                      static_cast<long long>(lost.firstVideoChunkLost));
        m_log.Line(text);
    } else if (lost.videoChunksLost > 1) {
        std::snprintf(text, sizeof text,
                      "%lld frames left out, the first of them frame %lld: they could not be read (the file is "
                      "damaged there)",
                      static_cast<long long>(lost.videoChunksLost), static_cast<long long>(lost.firstVideoChunkLost));
        m_log.Line(text);
    }
    if (lost.audioChunksLost > 0)
        m_log.Line("Part of the sound left out: it could not be read (the file is damaged there)");
    // Adds to what OnFrameRefused counted: 2 lost chunks and 1 refused frame make 3 in
    // LeftOutText.
    m_framesLeftOut += lost.videoChunksLost;
}

// Turns a failed wait for the head into an error text and a result. Before the first file Split
// closes the log through CleanUp; later, when no head came, it is closed here, since OnGraphNotify
// returns at once. A cancel writes no error line.
HRESULT CDVSplitter::FailHead(HeadWait how, DWORD wait, bool beforeFirstFile)
{
    if (how == HeadWait::ReadingFailed)
        return FailReading(m_readFailure);
    m_bRunning = false;
    if (how == HeadWait::Cancelled) {
        // The window tells the cancel; the files finished before it stay.
        SetErrorText("Operation Cancelled");
        return E_ABORT;
    }
    char text[64];
    std::snprintf(text, sizeof text, "Failed to get status of first frame (0x%x)", static_cast<unsigned>(wait));
    const char* reason = wait == WAIT_TIMEOUT ? "No frame came from the input file in time."
                                              : "The reading of the input file was stopped.";
    Fail((std::string(text) + "\n" + reason).c_str(), beforeFirstFile);
    m_log.Error(text, E_FAIL);
    if (!beforeFirstFile) {
        m_log.Ended();
        m_log.Close();
    }
    return E_FAIL;
}

std::string CDVSplitter::LeftOutText() const
{
    const long long frames = static_cast<long long>(m_framesLeftOut.load());
    if (frames <= 0)
        return {};
    char text[120];
    if (frames == 1)
        std::snprintf(text, sizeof text, "1 damaged frame of the input was left out; the log says which.");
    else
        std::snprintf(text, sizeof text, "%lld damaged frames of the input were left out; the log says which.", frames);
    return text;
}

// Takes one scene record for the skipped marker, as FinishFile does for a closed file, so records
// and scenes stay in step.
void CDVSplitter::LogEmptyScene()
{
    SceneRecord record;
    if (m_pSink && m_pSink->Scenes().Take(&record))
        m_log.DiscardedByPreroll(record.first.LogText(), record.last.LogText());
}

int64_t CDVSplitter::GetTotalFrames() const { return m_pSink ? m_pSink->GetTotalFrames() : 0; }

// The caller has made sure that a frame is at the head, as the peeks here wait without limit. They
// leave it queued, so the frame that names the file is also the first one available to its graph.
HRESULT CDVSplitter::StartFile()
{
    ++m_fileNumber;
    m_pSource.reset(new (std::nothrow) CSplitSourceGraph);
    if (!m_pSource) {
        Fail("Failed to create splitter source graph", false);
        return E_OUTOFMEMORY;
    }
    m_pSource->SetOwner(this);
    m_pQueue->ResetPop();
    BYTE flag = 0;
    m_pQueue->PeekTimecode(&m_firstTimecode.hours, &m_firstTimecode.minutes, &m_firstTimecode.seconds,
                           &m_firstTimecode.frames, &m_firstTimecode.drop, &flag);

    SplitNameValues values;
    values.number = m_fileNumber;
    values.tcHours = m_firstTimecode.hours;
    values.tcMinutes = m_firstTimecode.minutes;
    values.tcSeconds = m_firstTimecode.seconds;
    values.tcFrames = m_firstTimecode.frames;
    if (m_nameFormat == SplitNameDateTime)
        m_pQueue->PeekRecordingDateTime(&values.year, &values.month, &values.day, &values.hours, &values.minutes,
                                        &values.seconds);
    else if (m_nameFormat == SplitNameUserBits)
        values.userBitsFound = m_pQueue->PeekUserBits(values.userBits);
    m_currentPath =
        ComposeSplitPath(m_basePath, SplitNameSuffix(m_nameFormat, values, m_yearPivot), ".avi", true);

    if (m_pProgress) {
        const char* name = GetFileNamePart(m_currentPath.c_str());
        if (m_reel.IsSet())
            m_pProgress->SetText("Splitting to output file #%d ...\n%s (%s)", m_fileNumber, name,
                                 m_reel.Current().c_str());
        else
            m_pProgress->SetText("Splitting to output file #%d ...\n%s", m_fileNumber, name);
    }

    m_pSource->m_hNotifyWnd = m_hNotifyWnd;
    m_pSource->m_uNotifyMsg = m_uNotifyMsg;
    HRESULT hr = m_pSource->Build(m_currentPath.c_str(), m_pQueue.get(), m_outputDvType);
    if (FAILED(hr)) {
        // The writer may have made the file before a later step failed.
        m_pSource.reset();
        DeleteFile(m_currentPath.c_str());
        return hr;
    }
    // While this is set, the destructor and FailReading treat the file as incomplete and delete
    // it.
    m_bFileOpen = true;
    m_log.FileCreated(m_fileNumber, m_currentPath,
                      LogTimecodeText(m_firstTimecode.hours, m_firstTimecode.minutes, m_firstTimecode.seconds,
                                      m_firstTimecode.frames, m_firstTimecode.drop));
    return hr;
}

HRESULT CDVSplitter::Run()
{
    CAutoLock lock(&m_lock);
    if (!m_pSource) {
        Fail("Failed to run graph", false);
        return E_FAIL;
    }
    HRESULT hr = m_pSource->Run();
    if (FAILED(hr))
        m_log.Error(m_szError, hr);
    return hr;
}

// The order matters: the DV info is read while the source graph exists, the graph is released
// before the file is edited, and the file time is set after that edit, because writing would
// change it. A path in m_outputFiles also makes the destructor keep the log.
void CDVSplitter::FinishFile()
{
    BYTE dvInfo[32];
    const bool learned = m_pSource->GetDvInfo(dvInfo);
    m_pSource.reset();
    m_bFileOpen = false;
    WriteOutputFileInfo(m_currentPath.c_str(), learned ? dvInfo : nullptr,
                        TdatTimecodeText(m_firstTimecode.hours, m_firstTimecode.minutes, m_firstTimecode.seconds,
                                         m_firstTimecode.frames, m_firstTimecode.drop),
                        m_reel.Current());
    SetOutputFileTime(m_currentPath.c_str(), m_yearPivot);
    SceneRecord record;
    const bool scene = m_pSink && m_pSink->Scenes().Take(&record);
    m_log.FileClosed(scene ? record.last.LogText() : LogTimecodeText(-1, 0, 0, 0, false));
    m_outputFiles.push_back(m_currentPath);
}

// Files finished earlier stay. The result is forced to a failure code, so a parameter of S_OK
// comes back as E_FAIL.
HRESULT CDVSplitter::FailWriting(HRESULT hr)
{
    m_pSource.reset();
    m_bFileOpen = false;
    DeleteFile(m_currentPath.c_str());
    SetErrorText(std::string("Failed while writing output file; incomplete file removed: ") +
                 GetFileNamePart(m_currentPath.c_str()));
    m_log.Error("Failed while writing output file", hr);
    m_log.Line("Incomplete file removed: " + m_currentPath);
    m_log.Ended();
    m_log.Close();
    m_bRunning = false;
    return FAILED(hr) ? hr : E_FAIL;
}

HRESULT CDVSplitter::FailReading(HRESULT hr)
{
    const bool unfinished = m_bFileOpen;
    m_pSource.reset();
    m_bFileOpen = false;
    SetErrorText("Failed while reading input file");
    m_log.Error("Failed while reading input file", hr);
    // With no file open, m_currentPath may still name the last finished file; deleting without
    // this test would destroy it.
    if (unfinished) {
        DeleteFile(m_currentPath.c_str());
        m_log.Line("Incomplete file removed: " + m_currentPath);
    }
    m_log.Ended();
    m_log.Close();
    m_bRunning = false;
    return FAILED(hr) ? hr : E_FAIL;
}

// Id 1 is the reading graph and id 2 the writing one. finished turns true only when the input has
// been split to its end; an error returns a failure code and leaves it false.
HRESULT CDVSplitter::OnGraphNotify(LPARAM graphId, bool* finished)
{
    *finished = false;
    CAutoLock lock(&m_lock);
    if (!m_bRunning)
        return S_OK;
    if (graphId == 1)
        return TakeReadingEnd() ? S_OK : FailReading(m_readFailure);
    // m_pSource is null once FinishFile has run, so a late notice from the closed file's graph is
    // dropped.
    if (graphId != 2 || !m_pSource)
        return S_OK;
    LONG code = 0;
    LONG_PTR param = 0;
    if (!m_pSource->HasFinished(&code, &param))
        return S_OK;
    if (code == EC_ERRORABORT)
        return FailWriting(static_cast<HRESULT>(param));

    FinishFile();
    auto end = [&] {
        *finished = true;
        m_bRunning = false;
        m_bLogTold = true;
        // The reader has passed every chunk by now, whether or not its own end was taken.
        LogReadLosses();
        m_log.Ended();
        m_log.Close();
        return S_OK;
    };
    if (m_pQueue->IsEndReached())
        return end();
    m_pQueue->ResetPop();
    int lastKind = 0;
    BYTE lastFlag = 0;
    // Read before SkipMarkers, whose Skip overwrites the last kind and flag. The reel advances
    // after FinishFile, so the closed file keeps the old reel name.
    m_pQueue->GetLastPopped(&lastKind, &lastFlag);
    if (lastKind == DVQueueNewFileMarker && lastFlag == 1)
        m_reel.Advance();

    DWORD wait = 0;
    int kind = -1;
    const HeadWait head = SkipMarkers(&kind, &wait);
    if (head != HeadWait::Came)
        return FailHead(head, wait, false);
    // A marker directly before the end opens no empty file.
    if (kind == DVQueueEnd) {
        m_pQueue->ResetPop();
        m_pQueue->Skip();
        return end();
    }
    HRESULT hr = StartFile();
    if (SUCCEEDED(hr))
        hr = m_pSource->Run();
    // If the graph was built but would not run, m_bFileOpen stays set and the destructor removes
    // the file.
    if (FAILED(hr)) {
        m_log.Error(m_szError, hr);
        m_bRunning = false;
    }
    return hr;
}

HRESULT CDVSplitter::GetCurrentPosition(LONGLONG* position)
{
    CheckPointer(position, E_POINTER);
    if (!m_pSink)
        return E_FAIL;
    // In frames, as the total is: the reading graph's time would count in 100 ns units.
    *position = m_pSink->GetFramesRead();
    return S_OK;
}

// Takes no m_lock: Split and OnGraphNotify hold it while they wait for a head entry, and a reading
// thread blocked on it could not deliver that entry.
void CDVSplitter::OnFrameRefused(int64_t frame, long size, long frameSize)
{
    char text[160];
    std::snprintf(text, sizeof text, "Frame %lld left out: %ld bytes, not a whole frame of %ld bytes",
                  static_cast<long long>(frame), size, frameSize);
    m_log.Line(text);
    ++m_framesLeftOut;
}
