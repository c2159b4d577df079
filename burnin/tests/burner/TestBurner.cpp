// The tests' own burner, loaded by kobubi-32 from the library that KOBU_BURNER_LIBRARY names. Its
// graph is a real one: a source of coloured frames, an overlay filter that draws text into every
// frame and counts them, and a sink that writes the last frame as a PNG to the output path.
//
// The input path is the script: "testburn:key=value;..." with
//   frames=N     frames of the source (30)            delay=MS   sleep per frame (0)
//   fail=build   BuildGraph fails (textlen=N: with a text of N characters)
//   fail=run     the overlay filter refuses to run     fail=overlay the overlay reports its failure
//   fail=stop    the sink cannot finish its file when the graph stops (disk full)
//                                                      event (0x8001, parameter 77) at frame at=N
//   crash=build  a fault inside BuildGraph            crash=stream a fault in the source at frame at=N
//   hold=PATH    BuildGraph makes PATH.waiting, then waits until PATH exists
//   sidelen=N    side-file name of N characters (code 5)
//   encoder=1    a maker encoder control answers the information queries
//   status=HEX   the overlay ends the run at frame at=N with that status, as a failing encoder does

#include "burnin/Burner.h"
#include "core/base/BurnInBlocks.h"
#include "core/codecs/MakerCodecs.h"
#include "FakeEncoderControl.h"

#include "core/graph/GraphPins.h"

#include "com/ComObject.h"
#include "dshow/base/Streams.h"
#include "win32/Kernel.h"

#include <QImage>
#include <QPainter>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <sys/stat.h>

namespace {

// Runs a burn-in job on a small real graph whose behaviour comes wholly from the job's input path.
// BuildGraph parses that path into a Script, turns it into a Plan and hands copies of the Plan to
// three filters connected in a row. Frames are then pushed on the source's streaming thread: the
// source paints a gradient, the overlay draws text on the same buffer and counts it, and the sink
// keeps a copy for the PNG. The overlay's counter is the one value shared with the outside,
// through GetUnitsProcessed.
KOBU_DEFINE_GUID(CLSID_TestBurnSource, 0x7A1B0A01, 0x1111, 0x4222, 0x83, 0x33, 0x44, 0x44, 0x55, 0x55, 0x6A, 0x01);
KOBU_DEFINE_GUID(CLSID_TestBurnOverlay, 0x7A1B0A02, 0x1111, 0x4222, 0x83, 0x33, 0x44, 0x44, 0x55, 0x55, 0x6A, 0x02);
KOBU_DEFINE_GUID(CLSID_TestBurnSink, 0x7A1B0A03, 0x1111, 0x4222, 0x83, 0x33, 0x44, 0x44, 0x55, 0x55, 0x6A, 0x03);
// In units of 100 ns, so 400000 is 40 ms, or 25 frames a second.
constexpr REFERENCE_TIME kFrameDuration = 400000;

// The settings as raw text. An input without the prefix leaves the map empty, and every lookup
// then gives its fallback.
struct Script {
    std::map<std::string, std::string> values;

    explicit Script(const std::string& input)
    {
        const std::string prefix = "testburn:";
        std::string rest = input.rfind(prefix, 0) == 0 ? input.substr(prefix.size()) : std::string();
        // Each round cuts one item off the front: "frames=10;fail=run" gives "frames=10", then
        // "fail=run". A value may hold further equal signs, since only the first one splits, but
        // no semicolon.
        while (!rest.empty()) {
            const size_t end = rest.find(';');
            const std::string item = rest.substr(0, end);
            const size_t eq = item.find('=');
            // An item without an equal sign is skipped, and a repeated key keeps its last value.
            if (eq != std::string::npos)
                values[item.substr(0, eq)] = item.substr(eq + 1);
            rest = end == std::string::npos ? std::string() : rest.substr(end + 1);
        }
    }
    // A missing key and an empty value look the same to the caller.
    std::string Text(const char* key) const
    {
        auto it = values.find(key);
        return it == values.end() ? std::string() : it->second;
    }
    // The fallback stands in for a missing key only; a value that is no number reads as 0.
    long Number(const char* key, long fallback) const
    {
        auto it = values.find(key);
        return it == values.end() ? fallback : std::strtol(it->second.c_str(), nullptr, 10);
    }
};

// What the filters need from the script, already converted. The frame numbers count from 0, so -1
// matches no frame and switches that event off. The picture size has no script key and stays 320 x
// 180.
struct Plan {
    long frames = 30;
    long delay = 0;
    long width = 320;
    long height = 180;
    long failAt = -1;
    long overlayFailAt = -1;
    long crashAt = -1;
    long statusAt = -1;
    HRESULT status = S_OK;
    bool failRun = false;
    bool failStop = false;
};

CMediaType FrameType(long width, long height)
{
    CMediaType mt;
    mt.SetType(&MEDIATYPE_Video);
    mt.SetSubtype(&MEDIASUBTYPE_RGB32);
    mt.SetFormatType(&FORMAT_VideoInfo);
    auto* vih = reinterpret_cast<VIDEOINFOHEADER*>(mt.AllocFormatBuffer(sizeof(VIDEOINFOHEADER)));
    std::memset(vih, 0, sizeof *vih);
    vih->AvgTimePerFrame = kFrameDuration;
    vih->bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    vih->bmiHeader.biWidth = width;
    vih->bmiHeader.biHeight = -height;  // top-down, as the painter draws
    vih->bmiHeader.biPlanes = 1;
    vih->bmiHeader.biBitCount = 32;
    vih->bmiHeader.biCompression = BI_RGB;
    // Four bytes a pixel leave no row padding: 320 x 180 x 4 = 230400 bytes.
    vih->bmiHeader.biSizeImage = static_cast<DWORD>(width * height * 4);
    mt.SetSampleSize(vih->bmiHeader.biSizeImage);
    return mt;
}

// Compares the kind of format but not the picture size; the filters agree on that because they are
// built from the same Plan.
bool IsFrameType(const CMediaType* mt)
{
    return mt && *mt->Type() == MEDIATYPE_Video && *mt->Subtype() == MEDIASUBTYPE_RGB32 &&
           *mt->FormatType() == FORMAT_VideoInfo;
}

class CTestBurnPin : public CSourceStream {
public:
    CTestBurnPin(CSource* filter, HRESULT* phr, const Plan& plan)
        : CSourceStream("Test burn pin", phr, filter, "Video"), m_plan(plan)
    {
    }
    HRESULT GetMediaType(CMediaType* pmt) override
    {
        *pmt = FrameType(m_plan.width, m_plan.height);
        return S_OK;
    }
    HRESULT DecideBufferSize(IMemAllocator* alloc, ALLOCATOR_PROPERTIES* props) override
    {
        props->cBuffers = 3;
        props->cbBuffer = static_cast<long>(m_plan.width * m_plan.height * 4);
        props->cbAlign = 1;
        ALLOCATOR_PROPERTIES actual{};
        return alloc->SetProperties(props, &actual);
    }
    // Restarts the numbering on the streaming thread before the first frame, so each start of play
    // begins at frame 0 and time 0.
    HRESULT OnThreadStartPlay() override
    {
        m_next = 0;
        return DeliverNewSegment(0, MAX_TIME, 1.0);
    }
    // Makes one frame per call. The end of the stream is tested first, so an event set at or past
    // the frame count does not happen.
    HRESULT FillBuffer(IMediaSample* sample) override
    {
        // S_FALSE is the base class's sign for a normal end: it sends end of stream downstream and
        // stops asking for frames.
        if (m_next >= m_plan.frames)
            return S_FALSE;
        if (m_next == m_plan.failAt)
            return E_FAIL;
        // A write through a null pointer, volatile so that the compiler keeps it. It faults on the
        // streaming thread, while the graph is running.
        if (m_next == m_plan.crashAt)
            *static_cast<volatile int*>(nullptr) = 1;
        if (m_plan.delay > 0)
            Sleep(static_cast<DWORD>(m_plan.delay));
        BYTE* data = nullptr;
        sample->GetPointer(&data);
        auto* pixel = reinterpret_cast<uint32_t*>(data);
        // Red grows to the right and green downwards over a fixed blue. At x = 160, y = 90 both
        // come to 127, which gives 0xFF7F7F60.
        for (long y = 0; y < m_plan.height; ++y)
            for (long x = 0; x < m_plan.width; ++x)
                pixel[y * m_plan.width + x] = 0xFF000000u | static_cast<uint32_t>((x * 255 / m_plan.width) << 16) |
                                               static_cast<uint32_t>((y * 255 / m_plan.height) << 8) | 0x60u;
        // Times follow from the frame number alone, so frame 2 runs from 800000 to 1200000
        // whatever the delay setting does.
        REFERENCE_TIME start = m_next * kFrameDuration, stop = start + kFrameDuration;
        sample->SetTime(&start, &stop);
        sample->SetActualDataLength(static_cast<long>(m_plan.width * m_plan.height * 4));
        sample->SetSyncPoint(TRUE);
        ++m_next;
        return S_OK;
    }

private:
    Plan m_plan;
    long m_next = 0;
};

class CTestBurnSource : public CSource {
public:
    CTestBurnSource(HRESULT* phr, const Plan& plan) : CSource("Test burn source", nullptr, CLSID_TestBurnSource)
    {
        // The pin adds itself to the source filter in its base constructor, and the filter deletes
        // it, so the pointer is not kept.
        new CTestBurnPin(this, phr, plan);
    }
};

// Draws the burner's texts into every frame, as an overlay filter does, and counts the frames.
class CTestBurnOverlay : public CTransInPlaceFilter {
public:
    // The final true tells the base class that Transform changes the data, which matters when it
    // picks an allocator for working in place.
    CTestBurnOverlay(HRESULT* phr, const CBurner& burner, const Plan& plan)
        : CTransInPlaceFilter("Test burn overlay", nullptr, CLSID_TestBurnOverlay, phr, true),
          m_burner(burner), m_plan(plan)
    {
    }
    HRESULT CheckInputType(const CMediaType* mt) override { return IsFrameType(mt) ? S_OK : VFW_E_TYPE_NOT_ACCEPTED; }
    HRESULT Run(REFERENCE_TIME start) override
    {
        return m_plan.failRun ? E_FAIL : CTransInPlaceFilter::Run(start);
    }
    HRESULT Transform(IMediaSample* sample) override
    {
        if (count.load() == m_plan.statusAt) {
            // The abort event carries the status; the failed delivery then stops the source.
            NotifyEvent(EC_ERRORABORT, m_plan.status, 0);
            // The return value must be a failure to stop the source, so a status that is a success
            // code is replaced by E_FAIL here, while the event still carries it as given.
            return FAILED(m_plan.status) ? m_plan.status : E_FAIL;
        }
        BYTE* data = nullptr;
        sample->GetPointer(&data);
        // This image wraps the sample's own memory without copying it, so the painting below lands
        // directly in the buffer that goes on to the sink.
        QImage frame(data, static_cast<int>(m_plan.width), static_cast<int>(m_plan.height),
                     static_cast<int>(m_plan.width * 4), QImage::Format_RGB32);
        QPainter painter(&frame);
        const int level = m_burner.m_nTextLevel;
        const QColor text(level, level, level);
        painter.fillRect(8, 8, static_cast<int>(m_plan.width) - 16, 54, QColor(0, 0, 0, 160));
        QFont font(QString::fromStdString(m_burner.m_fontFace.empty() ? "Arial" : m_burner.m_fontFace));
        font.setPixelSize(16);
        painter.setFont(font);
        painter.setPen(text);
        const long index = count.load();
        // Only an event is sent here: the frame is still drawn, counted and passed on, and the
        // stream continues.
        if (index == m_plan.overlayFailAt)
            NotifyEvent(kBurnInOverlayFailed, 77, 0);
        painter.drawText(16, 30, QString("Frame %1 of %2").arg(index + 1).arg(m_plan.frames));
        if (m_burner.m_bCustomText)
            painter.drawText(16, 52, QString::fromStdString(m_burner.m_customText));
        painter.end();
        // Counted last, so the total covers finished frames only, and during a call it equals the
        // index of the current frame.
        count.fetch_add(1);
        return S_OK;
    }
    // Atomic because the streaming thread raises it while GetUnitsProcessed may read it from
    // another thread.
    std::atomic<int64_t> count{0};

private:
    // A reference, not a copy: the text settings are read anew for each frame, and the burner must
    // outlive this filter.
    const CBurner& m_burner;
    Plan m_plan;
};

// Keeps the last frame and writes it as a PNG at the end of the stream.
class CTestBurnSink : public CBaseRenderer {
public:
    CTestBurnSink(HRESULT* phr, std::string path, const Plan& plan)
        : CBaseRenderer(CLSID_TestBurnSink, "Test burn sink", nullptr, phr), m_path(std::move(path)),
          m_last(static_cast<int>(plan.width), static_cast<int>(plan.height), QImage::Format_RGB32),
          m_failStop(plan.failStop)
    {
    }
    HRESULT Stop() override
    {
        // The base class stops first, so the filter really is stopped even when a full disk is
        // reported afterwards.
        const HRESULT hr = CBaseRenderer::Stop();
        return m_failStop ? HRESULT_FROM_WIN32(ERROR_DISK_FULL) : hr;
    }
    HRESULT CheckMediaType(const CMediaType* mt) override { return IsFrameType(mt) ? S_OK : VFW_E_TYPE_NOT_ACCEPTED; }
    HRESULT DoRenderSample(IMediaSample* sample) override
    {
        BYTE* data = nullptr;
        sample->GetPointer(&data);
        // The length is that of the image, 230400 bytes at 320 x 180, so each sample must hold at
        // least a whole frame of the planned size.
        std::memcpy(m_last.bits(), data, static_cast<size_t>(m_last.sizeInBytes()));
        return S_OK;
    }
    // Saves before calling the base class, which may signal completion; whoever sees the job
    // complete can then already open the PNG. An empty path writes nothing.
    HRESULT EndOfStream() override
    {
        if (!m_path.empty())
            m_last.save(QString::fromStdString(m_path), "PNG");
        return CBaseRenderer::EndOfStream();
    }

private:
    std::string m_path;
    QImage m_last;
    bool m_failStop;
};

class CTestBurner : public CBurner {
public:
    // Reads the whole script first, then acts on hold, crash and failure in that order, and only
    // then creates the graph. A build that is meant to fail therefore leaves no filters behind,
    // and a held one can still crash or fail once released.
    HRESULT BuildGraph(const BurnInBuildRequest& request) override
    {
        const Script script(request.inputPath);
        Plan plan;
        plan.frames = script.Number("frames", 30);
        plan.delay = script.Number("delay", 0);
        // The frame shared by all events tied to a frame; by default the middle one, index 15 of
        // 30, so that some frames have passed before it.
        const long at = script.Number("at", plan.frames / 2);
        if (script.Text("fail") == "stream")
            plan.failAt = at;
        if (script.Text("fail") == "overlay")
            plan.overlayFailAt = at;
        if (script.Text("crash") == "stream")
            plan.crashAt = at;
        if (const std::string status = script.Text("status"); !status.empty()) {
            // Parsed as hexadecimal without a sign, since failure codes have the top bit set:
            // 80070070 becomes a negative HRESULT.
            plan.status = static_cast<HRESULT>(std::strtoul(status.c_str(), nullptr, 16));
            plan.statusAt = at;
        }
        plan.failRun = script.Text("fail") == "run";
        plan.failStop = script.Text("fail") == "stop";
        m_sideFileLength = script.Number("sidelen", 0);

        if (const std::string gate = script.Text("hold"); !gate.empty()) {
            // The marker tells the test that the build has reached this point; the loop then looks
            // for the gate file every 5 ms, with no time limit.
            if (FILE* marker = std::fopen((gate + ".waiting").c_str(), "w"))
                std::fclose(marker);
            struct stat st {};
            while (::stat(gate.c_str(), &st) != 0)
                Sleep(5);
        }
        if (script.Text("crash") == "build")
            *static_cast<volatile int*>(nullptr) = 2;
        if (script.Text("fail") == "build") {
            const long length = script.Number("textlen", 0);
            std::string text = "Test burner: the graph could not be built";
            if (length > 0) {
                text.clear();
                // The letters repeat after z, so a text of 28 characters ends in "zab" and a cut
                // or lost part is easy to spot.
                for (long i = 0; i < length; ++i)
                    text += static_cast<char>('a' + i % 26);
            }
            return Fail(text.c_str(), E_FAIL);
        }
        if (script.Number("encoder", 0))
            m_pEncoderControl = new burnintest::CFakeEncoderControl(7, S_FALSE, u"test encoder");

        m_nOutputType = request.outputType;
        HRESULT hr = CreateGraphInterfaces();
        if (FAILED(hr))
            return hr;
        hr = S_OK;
        auto* source = new CTestBurnSource(&hr, plan);
        m_overlay = new CTestBurnOverlay(&hr, *this, plan);
        auto* sink = new CTestBurnSink(&hr, request.outputPath, plan);
        IBaseFilter* filters[3] = {source, m_overlay, sink};
        const char* names[3] = {"Test Source", "Test Overlay", "Test Sink"};
        for (int i = 0; i < 3; ++i) {
            // A reference besides the one the graph takes for itself, for the burner's own
            // pointers set below.
            filters[i]->AddRef();
            hr = m_pGraph->AddFilter(filters[i], names[i]);
            if (FAILED(hr))
                return Fail("Could not add test filter", hr);
        }
        m_pReader = source;
        m_pOverlay = m_overlay;
        m_pWriter = sink;
        // The order matters: the overlay's output pin offers the media types of its input side, so
        // the source has to be connected before the sink.
        if (FAILED(hr = ConnectFiltersDirect(m_pGraph, source, m_overlay)) ||
            FAILED(hr = ConnectFiltersDirect(m_pGraph, m_overlay, sink)))
            return Fail("Could not connect test filters", hr);
        // Without a clock the renderer takes samples as they arrive instead of waiting for their
        // times, so 30 frames need not last 1.2 seconds.
        hr = DetachGraphClock();
        if (FAILED(hr))
            return hr;
        // Facts about the source that are simply stated here, as there is no recording to read
        // them from. The aspect matches the 320 x 180 picture.
        m_llFrameDuration = kFrameDuration;
        m_llProgressFrameDuration = kFrameDuration;
        m_llFrameTotal = plan.frames;
        m_nAspectX = 16;
        m_nAspectY = 9;
        m_nVideoCodecFamily = 1;
        m_nSourceAudioType = 3;
        m_bBuilt = true;
        return S_OK;
    }

    // Without a positive sidelen the base class answers. Otherwise the name is made of repeating
    // capitals, so a length of 27 ends in "ZA".
    int32_t GetMetadataSource(std::string* sideFile) override
    {
        if (m_sideFileLength <= 0)
            return CBurner::GetMetadataSource(sideFile);
        sideFile->clear();
        for (long i = 0; i < m_sideFileLength; ++i)
            sideFile->push_back(static_cast<char>('A' + i % 26));
        return 5;
    }

    bool GetUnitsProcessed(int64_t* count) const override
    {
        // Before the overlay exists there is nothing to count; the caller's value is then left as
        // it was.
        if (!m_overlay)
            return false;
        *count = m_overlay->count.load();
        return true;
    }

private:
    CTestBurnOverlay* m_overlay = nullptr;
    long m_sideFileLength = 0;
};

} // namespace

// C linkage and default visibility keep the name plain and exported, so it can be looked up in the
// loaded library. Each call makes a new burner, which nothing here deletes, and the job kind makes
// no difference.
extern "C" __attribute__((visibility("default"))) CBurner* KobuCreateBurner(int32_t /*jobKind*/)
{
    return new CTestBurner;
}
