/*
 * Runs the tape reader into two sinks and writes CSV rows or subtitle cues from its metadata
 * samples. Open builds the graph and settles the date source. Export runs the graph and polls for
 * its end, while TakeSamples collects the samples, sorts them by time and passes each to
 * WriteFrame, which gathers the packs and calls WriteRow or WriteCue. Those compare the frame with
 * the one before to decide whether anything is written. The streaming side and the polling loop
 * share the locked sample queue and the atomic latest picture time.
 */
#include "hdv/M2TMetaExport.h"

#include "com/ComPtr.h"
#include "core/base/DateAdjust.h"
#include "core/camera/AvcDateSource.h"
#include "core/export/ExportTexts.h"
#include "core/export/MetaCsvLayout.h"
#include "core/export/SubtitleCueLayout.h"
#include "core/graph/GraphPins.h"
#include "core/text/TimeCode.h"
#include "dshow/base/Streams.h"
#include "hdv/HdvDemultiplexor.h"
#include "hdv/M2TFileGraph.h"
#include "win32/Kernel.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <mutex>
#include <new>

namespace {

// Frames held back to be put in the order they are shown: more than a GOP's B pictures.
constexpr size_t kReorderFrames = 8;
// Pause between two polls of the graph, and so roughly the delay before a cancel is noticed.
constexpr DWORD kPollMs = 10;

} // namespace

// A renderer on one of the reader's pins. On the "Meta" pin it keeps a copy of every sample for the
// worker; on the "Video" pin it only notes how far the pictures go.
class CM2TMetaExport::Sink : public CBaseFilter {
public:
    Sink(bool keep, HRESULT* phr)
        : CBaseFilter("M2T export sink", nullptr, &m_lock, GUID_NULL, phr), m_pin(this, &m_lock, phr), m_keep(keep)
    {
    }
    int GetPinCount() override { return 1; }
    CBasePin* GetPin(int n) override { return n == 0 ? &m_pin : nullptr; }

    // Moves the samples received so far to the end of out.
    void Take(std::deque<Received>& out)
    {
        // This lock guards the queue alone and is separate from the filter's m_lock, so collecting
        // samples does not wait for a state change of the filter.
        std::lock_guard<std::mutex> guard(m_dataLock);
        for (auto& s : m_samples)
            out.push_back(s);
        m_samples.clear();
    }
    // The latest start time of a sample received (100 ns), or -1.
    REFERENCE_TIME Latest() const { return m_latest.load(); }

private:
    class Pin : public CRenderedInputPin {
    public:
        Pin(Sink* sink, CCritSec* lock, HRESULT* phr)
            : CRenderedInputPin("M2T export sink pin", sink, lock, phr, "In"), m_sink(sink)
        {
        }
        // Any type is accepted, since Build connects each sink directly to the pin it is meant
        // for.
        HRESULT CheckMediaType(const CMediaType*) override { return S_OK; }
        HRESULT Receive(IMediaSample* sample) override
        {
            // The base class checks the state first; a result other than S_OK, such as S_FALSE
            // during a flush, goes back to the sending pin and the sample is not kept.
            const HRESULT hr = CBaseInputPin::Receive(sample);
            if (hr != S_OK)
                return hr;
            // The frames before the first one shown (an open GOP's leading pictures) are not exported.
            REFERENCE_TIME start = 0, stop = 0;
            if (sample->IsPreroll() == S_OK || FAILED(sample->GetTime(&start, &stop)) || start < 0)
                return S_OK;
            // Only ever raised, because samples come in decoding order and a B picture can carry
            // an earlier time than the one before it.
            if (start > m_sink->m_latest.load())
                m_sink->m_latest.store(start);
            BYTE* data = nullptr;
            if (!m_sink->m_keep || FAILED(sample->GetPointer(&data)) || !data)
                return S_OK;
            // Limits the copy to the buffer size, and a negative length counts as 0.
            const int32_t length = std::clamp<int32_t>(sample->GetActualDataLength(), 0, kM2TMetaBufferBytes);
            Received copy;
            copy.time = start;
            std::memcpy(&copy.sample, data, size_t(length));
            // The header's own length is cut to the bytes that really came: a sample with 10 bytes
            // after the header that claims 200 is kept with 10.
            copy.sample.header.payloadLength =
                std::clamp(copy.sample.header.payloadLength, 0, std::max(0, length - kM2TMetaHeaderBytes));
            // Taken only for the push; the copying above is done without holding up the worker.
            std::lock_guard<std::mutex> guard(m_sink->m_dataLock);
            m_sink->m_samples.push_back(copy);
            return S_OK;
        }

    private:
        Sink* m_sink;
    };

    CCritSec m_lock;
    Pin m_pin;
    const bool m_keep;
    std::atomic<REFERENCE_TIME> m_latest{-1};
    std::mutex m_dataLock;
    std::deque<Received> m_samples;
};

// The tape's reader with the sink on its "Meta" pin, run without a clock.
class CM2TMetaExport::Graph : public CM2TFileGraph {
public:
    Graph() : CM2TFileGraph(256) {}

    HRESULT Build(const char* path, bool is720, IBaseFilter* meta, IBaseFilter* video)
    {
        HRESULT hr;
        // LoadReader has already set its error text, so the result is returned without another
        // Fail.
        if (FAILED(hr = CreateGraph()) || FAILED(hr = LoadReader(path, is720)))
            return hr;
        // All three filters have to be in the graph before their pins can be connected.
        if (FAILED(hr = m_pGraph->AddFilter(m_pReader, "M2T reader")))
            return Fail(hr, "Could not add M2T reader");
        if (FAILED(hr = m_pGraph->AddFilter(meta, "M2T meta sink")) ||
            FAILED(hr = m_pGraph->AddFilter(video, "M2T video sink")))
            return Fail(hr, "Could not add the sinks");
        if (FAILED(hr = ConnectPinToFilterDirect(m_pGraph, m_pReader->GetPin(HdvDemultiplexor::MetaPin), meta)) ||
            FAILED(hr = ConnectPinToFilterDirect(m_pGraph, m_pReader->GetPin(HdvDemultiplexor::VideoPin), video)))
            return Fail(hr, "Could not connect the sinks");
        // With no clock set, samples flow as fast as the sinks accept them instead of at playing
        // speed.
        return SetNotifyAndNoClock(nullptr, 0);
    }
    bool TakeEnd(LONG* code, LONG_PTR* param) { return TakeEndEvent(code, param); }
    int64_t Position() const
    {
        int64_t position = 0;
        return m_pReader && SUCCEEDED(m_pReader->GetCurrentPosition(&position)) ? position : 0;
    }
};

CM2TMetaExport::CM2TMetaExport() : CM2TMetaExport(false) {}

CM2TMetaExport::CM2TMetaExport(bool is720) : m_is720(is720) {}

CM2TMetaExport::~CM2TMetaExport()
{
    // The worker uses the graph and the sinks, so it has to end before the graph is freed.
    StopWorker();
    m_graph.reset();
}

bool CM2TMetaExport::IsOpen() const { return m_graph != nullptr; }

// Counts in units of 256 bytes and is capped at the file size: a file of 1,048,576 bytes ends at
// 4096.
int64_t CM2TMetaExport::GetProgress() const { return std::min(GetBytesProcessed(), m_fileSize) / 256; }

bool CM2TMetaExport::Open(const char* path)
{
    ClearError();
    m_graph.reset();
    // These plain pointers refer to filters that the graph keeps alive, so they are cleared
    // together with it.
    m_meta = m_video = nullptr;
    // Modes outside the CSV and subtitle range are refused before the file is touched.
    if (mode < ExportCsvEveryFrame || mode >= ExportGpsTrack)
        return Fail(ExportErrorFormat, 0, HRESULT_FROM_WIN32(ERROR_NOT_SUPPORTED));
    HANDLE file = nullptr;
    if (!OpenInput(path, &file, &m_fileSize))
        return false;
    // The file was opened only to check it and learn its size; the reader opens it again by path.
    CloseHandle(file);

    std::unique_ptr<Graph> graph(new (std::nothrow) Graph);
    HRESULT made = S_OK;
    Sink* meta = new (std::nothrow) Sink(true, &made);
    // Holds the sink until the graph has its own reference from AddFilter; if Open fails earlier,
    // this releases it.
    CComPtr<IBaseFilter> heldMeta(meta);
    Sink* video = new (std::nothrow) Sink(false, &made);
    CComPtr<IBaseFilter> heldVideo(video);
    if (!graph || !meta || !video)
        return Fail(ExportErrorMemory);
    // Both sinks report a constructor failure through the same variable, so one test covers them.
    if (FAILED(made) || FAILED(graph->Build(path, m_is720, meta, video)))
        return Fail(ExportErrorFormat);
    HdvDemultiplexor* reader = graph->Reader();
    m_firstPts = reader->FirstGop().firstPts;
    // At least 1, as a frame duration in 90 kHz ticks; 3003 ticks are 33.37 ms, which is 29.97
    // frames a second.
    m_frameTicks = std::max(reader->FrameDuration(), 1);
    m_rateType = FrameRateTypeOfDuration(FrameDuration100ns(90000, m_frameTicks), 0);

    const ClipDateSource source = LookUpDateSource(path, dateSource, true, reader->PtsSpan(), subtractDuration);
    // The requested source is replaced by the one actually in effect, and all later tests of
    // dateSource go by that.
    dateSource = EffectiveDateSourceMode(source);
    m_dateBase = source.date;
    // The texts object is asked only for the time code here; the dates of rows and cues come from
    // FrameDate, so its own source stays fixed.
    m_texts.SetDateSource(DateSourceEmbedded, true, 0);
    m_texts.SetDropFrameNotation(dropFrameSemicolons ? 1 : 0);

    // The members are set only after every step has succeeded, so a failed Open leaves IsOpen
    // false.
    m_graph = std::move(graph);
    m_meta = meta;
    m_video = video;
    return true;
}

bool CM2TMetaExport::Export()
{
    if (mode != ExportSubtitles && writeHeader && !Write(kMetaCsvHeader))
        return false;
    HRESULT hr = m_graph->Run();
    if (FAILED(hr))
        return Fail(ExportErrorRead, ERROR_READ_FAULT, hr);
    LONG code = 0;
    LONG_PTR param = 0;
    bool ended = false;
    while (!ended) {
        // The end is asked for before the samples are taken, and the pass that sees it still
        // collects once more without sleeping.
        ended = m_graph->TakeEnd(&code, &param);
        TakeSamples(false);
        m_bytesDone.store(m_graph->Position(), std::memory_order_relaxed);
        if (Cancelled() || WriteFailed()) {
            m_graph->Stop();
            return false;
        }
        if (!ended)
            Sleep(kPollMs);
    }
    // Stopped before the last collection, so no sample can arrive after the flush.
    m_graph->Stop();
    TakeSamples(true);
    // Frames received before an abort are already written at this point. For an error abort the
    // event's first parameter is the HRESULT.
    if (code != EC_COMPLETE)
        return Fail(ExportErrorRead, ERROR_READ_FAULT, HRESULT(param));
    m_bytesDone.store(m_fileSize, std::memory_order_relaxed);
    // Ticks of 90 kHz divided by 90 are milliseconds: 300 frames of 3003 ticks close the last cue
    // at 10010 ms.
    if (mode == ExportSubtitles)
        Write(m_cues.Close(m_framesWritten * m_frameTicks / 90));
    return !WriteFailed();
}

void CM2TMetaExport::TakeSamples(bool flush)
{
    // A frame goes once the pictures have reached it: the reader may describe more frames of a GOP
    // than the file holds, and those never get one.
    std::deque<Received> received;
    m_meta->Take(received);
    for (const Received& r : received)
        m_order.emplace(r.time, r.sample);
    const REFERENCE_TIME pictures = m_video->Latest();
    // With nine frames waiting the earliest is written and eight stay, so a frame that arrives
    // late can still take its place. A flush empties the rest, but neither case goes past the
    // latest picture.
    while (!m_order.empty() && (m_order.size() > kReorderFrames || flush) && m_order.begin()->first <= pictures) {
        WriteFrame(m_order.begin()->second);
        m_order.erase(m_order.begin());
    }
    if (flush)
        m_order.clear();
}

void CM2TMetaExport::WriteFrame(const M2TMetaSample& sample)
{
    if (WriteFailed())
        return;
    // Bounds the length to the payload array before the pack collectors read it.
    const int32_t length = std::clamp(sample.header.payloadLength, 0, kM2TMetaPayloadMax);
    if (m_is720) {
        CollectPacks720(m_packs, sample.header, sample.payload, length);
    } else {
        CollectPacks1080(m_packs, sample.header, sample.payload, length, sample.header.place);
    }
    // A frame without camera data still has its time.
    if (m_packs.streamTime < 0)
        m_packs.streamTime = sample.header.streamTime;
    m_texts.UpdateDateTime(m_packs);
    if (mode == ExportSubtitles)
        WriteCue(m_packs);
    else
        WriteRow(m_packs);
    // Counts every frame handled, including those that give no row or cue, so the progress and the
    // cue times follow the film and not the output.
    ++m_framesWritten;
}

// Returns whether the date is valid and reports the time separately: a camera pack may give one
// without the other, while a derived date gives both or neither.
bool CM2TMetaExport::FrameDate(const HdvPackSet& set, SYSTEMTIME* date, bool* timeValid) const
{
    *date = SYSTEMTIME{};
    *timeValid = false;
    if (dateSource == DateSourceEmbedded) {
        const DvPackTable packs = set.Effective();
        const BYTE* d = packs.Find(DvPackRecDate);
        const BYTE* t = packs.Find(DvPackRecTime);
        // A units digit above 9, as in a blank 0xFF byte, means that the pack holds no date; the
        // time is tested the same way.
        const bool dateValid = d && (d[4] & 0x0F) <= 9;
        *timeValid = t && (t[4] & 0x0F) <= 9;
        if (dateValid) {
            const int32_t yy = DvBcd(d[4], 0xF);
            // Two-digit years split at 90: 08 becomes 2008, 89 becomes 2089 and 95 becomes 1995.
            date->wYear = WORD(yy + (yy < 90 ? 2000 : 1900));
            date->wMonth = WORD(DvBcd(d[3], 1));
            date->wDay = WORD(DvBcd(d[2], 3));
        }
        if (*timeValid) {
            date->wHour = WORD(DvBcd(t[4], 3));
            date->wMinute = WORD(DvBcd(t[3], 7));
            date->wSecond = WORD(DvBcd(t[2], 7));
        }
        // The adjustment needs both parts, because a shift in hours may carry into the day.
        if (dateValid && *timeValid && adjust.Active())
            AdjustSystemTime(*date, adjust.years, adjust.months, adjust.days, adjust.hours, adjust.minutes,
                             adjust.seconds);
        return dateValid;
    }
    // Converts 90 kHz ticks since the first picture to 100 ns units: 90000 * 1000 / 9 =
    // 10,000,000, one second. A time before the first picture counts as 0.
    const int64_t elapsed = std::max<int64_t>(0, (set.streamTime - m_firstPts) * 1000 / 9);
    *timeValid = DerivedFrameDate(dateSource, m_dateBase, elapsed, adjust, date);
    return *timeValid;
}

// Gives the time code as a frame number so that WriteRow can test for consecutive frames; -1 means
// there is none.
int64_t CM2TMetaExport::TimecodeFrame(const HdvPackSet& set) const
{
    // For 720p the pack set already holds the frame number.
    if (set.hd720)
        return set.timecodeFrame;
    const DvPackTable packs = set.Effective();
    const BYTE* tc = packs.Find(DvPackTimecode);
    if (!tc || (tc[1] == 0xFF && tc[2] == 0xFF))
        return -1;
    // The pack runs from frames in byte 1 to hours in byte 4, so it is read backwards here.
    return TimecodeToFrames(DvBcd(tc[4], 3), DvBcd(tc[3], 7), DvBcd(tc[2], 7), DvBcd(tc[1], 3), set.rateType);
}

std::string CM2TMetaExport::Progress() const
{
    return ProgressText(m_framesWritten, progressAsFrameCount, m_rateType, dropFrameSemicolons, 90000, m_frameTicks);
}

// Writes the frame's row if the mode asks for it. With the camera's date it compares the frame
// with the one before and remembers it; with another source the row holds only the date columns
// and no change is looked for.
void CM2TMetaExport::WriteRow(const HdvPackSet& set)
{
    SYSTEMTIME date;
    bool timeValid = false;
    const bool dateValid = FrameDate(set, &date, &timeValid);
    const bool first = m_framesWritten == 0;
    MetaCsvRow row;
    row.progress = Progress();
    if (dateValid)
        row.date = ExportDateText(dateFormat, date.wYear, date.wMonth, date.wDay);
    if (timeValid)
        row.time = ExportTimeText(date.wHour, date.wMinute, date.wSecond, twelveHour);
    if (dateSource != DateSourceEmbedded) {
        // The date of a source outside the stream: every frame, or the first alone.
        if (mode == ExportCsvEveryFrame || first)
            Write(row.Line(MetaCsvRow::kDateOnlyColumns));
        return;
    }

    const DvPackTable packs = set.Effective();
    const DvCameraCodes codes = DvCameraCodesOf(packs);
    const std::string userBits = DvUserBitsCell(packs.Find(DvPackBinaryGroup));
    const int64_t timecode = TimecodeFrame(set);
    const int64_t seconds = dateValid && timeValid ? UnixSecondsOf(date) : 0;
    // A jump is a date appearing or vanishing, or a second that neither repeats nor follows the
    // last: after 100, both 100 and 101 are continuous, while 99 and 102 are jumps.
    const bool dateJumped = (dateValid && timeValid) != m_previousDate ||
                            (m_previousDate && seconds != m_previousSeconds && seconds != m_previousSeconds + 1);
    // A break is a time code appearing or vanishing, or a number that is not the last plus one;
    // going from the day's last frame to 0 is continuous, and so are two frames without any.
    const bool timecodeBroke =
        (timecode < 0) != (m_previousTimecode < 0) ||
        (timecode >= 0 && timecode != m_previousTimecode + 1 &&
         !(timecode == 0 && m_previousTimecode == FramesPerDay(set.rateType) - 1));
    // A reference to the stored codes, so it must be used before m_previousCodes is overwritten
    // below.
    const DvCameraCodes& was = m_previousCodes;
    bool write = mode == ExportCsvEveryFrame || first;
    if (!write && mode == ExportCsvAnyChange) {
        write = dateJumped || timecodeBroke || !(codes == was) || userBits != m_previousUserBits;
    } else if (!write) {
        // In the remaining mode only changes of the kinds chosen in the mask give a row.
        const int32_t k = sceneMask;
        write = ((k & ExportChange::DateTime) && dateJumped) || ((k & ExportChange::TimeCode) && timecodeBroke) ||
                ((k & ExportChange::Shutter) && codes.shutter != was.shutter) ||
                ((k & ExportChange::Iris) && codes.iris != was.iris) ||
                ((k & ExportChange::Gain) && codes.gain != was.gain) ||
                ((k & ExportChange::Exposure) && codes.exposure != was.exposure) ||
                ((k & ExportChange::Stabiliser) && codes.stabiliser != was.stabiliser) ||
                ((k & ExportChange::WhiteBalance) && codes.whiteBalance != was.whiteBalance) ||
                ((k & ExportChange::Focus) && codes.focus != was.focus) ||
                ((k & ExportChange::UserBits) && userBits != m_previousUserBits);
    }
    // Updated for frames without a row too, so the comparison is with the preceding frame and not
    // with the last one written.
    m_previousDate = dateValid && timeValid;
    m_previousSeconds = seconds;
    m_previousTimecode = timecode;
    m_previousCodes = codes;
    m_previousUserBits = userBits;
    if (!write)
        return;
    const DvCameraCells c = DvCameraCellTexts(codes, set.rateType, set.linePeriod);
    row.timeCode = m_texts.FormatItem(HdvItemTimecode, set);
    row.userBits = userBits;
    row.shutter = c.shutter;
    row.iris = c.iris;
    row.stabiliser = c.stabiliser;
    row.gain = c.gain;
    row.exposure = c.exposure;
    row.whiteBalance = c.whiteBalance;
    row.focus = c.focus;
    row.focusMode = c.focusMode;
    Write(row.Line());
}

// Opens a new cue when the recorded second changes and leaves the current one running otherwise.
void CM2TMetaExport::WriteCue(const HdvPackSet& set)
{
    SYSTEMTIME date;
    bool timeValid = false;
    const bool dateValid = FrameDate(set, &date, &timeValid);
    const bool dated = dateValid && timeValid;
    // Undated frames all count as second 0, so a run of them shares one cue.
    const int64_t seconds = dated ? UnixSecondsOf(date) : 0;
    // A cue a recorded second; none but the first without a date from outside the stream.
    const bool open = m_framesWritten == 0 ||
                      (dateSource == DateSourceEmbedded ? dated != m_previousDate || seconds != m_previousSeconds
                                                        : dateSource != DateSourceNone && seconds != m_previousSeconds);
    // Kept before the early return, so that the next frame is compared with this one.
    m_previousDate = dated;
    m_previousSeconds = seconds;
    if (!open)
        return;
    CueTexts t;
    t.progress = Progress();
    if (dateValid)
        t.date = ExportDateText(dateFormat, date.wYear, date.wMonth, date.wDay);
    if (timeValid)
        t.time = ExportTimeText(date.wHour, date.wMinute, date.wSecond, twelveHour);
    const bool camera = dateSource == DateSourceEmbedded;
    if (camera) {
        const DvPackTable packs = set.Effective();
        const DvCameraCodes codes = DvCameraCodesOf(packs);
        const DvCameraCells c = DvCameraCellTexts(codes, set.rateType, set.linePeriod);
        t.timeCode = m_texts.FormatItem(HdvItemTimecode, set);
        t.userBits = DvUserBitsCell(packs.Find(DvPackBinaryGroup));
        t.shutter = c.shutter;
        // The sign or unit is added only to a value that exists; an empty cell stays empty.
        t.iris = c.iris.empty() ? c.iris : "f" + c.iris;
        t.stabiliser = c.stabiliser.empty() ? c.stabiliser : "~" + c.stabiliser;
        t.gain = c.gain.empty() ? c.gain : c.gain + "dB";
        t.exposure = c.exposure;
        t.whiteBalance = c.whiteBalance;
        t.focus = c.focus;
        t.focusMode = c.focusMode;
    }
    // The start is worked out from the frame count each time, so rounding does not add up: frame 1
    // at 3003 ticks starts at 33 ms and frame 30 at 1001 ms.
    Write(m_cues.Open(m_framesWritten * m_frameTicks / 90,
                      SubtitleCueLines(subtitleLayout, camera ? CueFlavour::Camera : CueFlavour::DateOnly, t,
                                       decimalDegrees)));
}
