/*
 * Runs the part of a burn-in that does not depend on the recording's family: it stores the job's
 * settings, drives a DirectShow graph, waits for its end and releases it. The setters round and
 * clamp values before the graph is built, and CreateGraphInterfaces fetches the control and event
 * interfaces that running, stopping and waiting need. WaitForCompletion sleeps on the graph's
 * event while polling m_bAbort, which the progress thread sets. The flags m_bOutputWritten,
 * m_bOutputOpened and m_bRunCompleted follow the output file, so the destructor can tell an
 * unfinished one. Failing steps leave their text through Fail for GetErrorText.
 */
#include "burnin/Burner.h"

#include "core/base/BurnInBlocks.h"
#include "core/codecs/MakerCodecs.h"
#include "core/graph/LayerOverlayTrans.h"
#include "core/picture/StillImage.h"

#include "com/ComPtr.h"
#include "win32/Kernel.h"

#include <algorithm>
#include <filesystem>
#include <utility>

namespace {

enum class Rounding { Down4, Up4, Down16 };

// Integer division drops the remainder: 1078 gives 1076 with Down4, 1080 with Up4 and 1072 with
// Down16. StoreSize passes at least 32, so no side becomes 0.
int32_t Rounded(int32_t v, Rounding r)
{
    switch (r) {
    case Rounding::Down4: return v / 4 * 4;
    case Rounding::Up4: return (v + 3) / 4 * 4;
    case Rounding::Down16: return v / 16 * 16;
    }
    return v;
}

// Stores a size as the encoder needs it; false, with the size switched off, when either side is
// below 32.
bool StoreSize(BurnInOutputSize& size, bool enable, int32_t width, int32_t height, Rounding widthRounding,
               Rounding heightRounding)
{
    if (width < 32 || height < 32) {
        // The former width and height stay in place, so a reader must test enable before using
        // them.
        size.enable = false;
        return false;
    }
    size.enable = enable;
    size.width = Rounded(width, widthRounding);
    size.height = Rounded(height, heightRounding);
    return true;
}

// Turns units of 100 kbit/s into bits per second. The product is 64-bit so that a huge rate
// reaches the upper limit instead of wrapping. For the DVD limits, 93 gives 9300000, 5 is raised
// to 1000000 and 100 is cut to 9350000.
uint32_t ScaledRate(uint32_t rate, uint32_t low, uint32_t high)
{
    const uint64_t bits = uint64_t{rate} * 100000u;
    return static_cast<uint32_t>(std::clamp<uint64_t>(bits, low, high));
}

} // namespace

CBurner::CBurner() = default;

CBurner::~CBurner()
{
    // The graph must stand still before its filters and interfaces are let go.
    StopGraph();
    delete m_pLogo;
    m_pLogo = nullptr;
    if (m_pDecodedAudioType)
        DeleteMediaType(m_pDecodedAudioType);
    if (m_pOverlayInputType)
        DeleteMediaType(m_pOverlayInputType);
    ReleaseInterface(m_pAudioOut);
    ReleaseInterface(m_pAudioDecoder);
    ReleaseInterface(m_pVideoEncoder);
    ReleaseInterface(m_pSeeking);
    ReleaseInterface(m_pEncoderControl2);
    ReleaseInterface(m_pEncoderControl);
    // The layer is the same object as m_pOverlay and holds no reference of its own, so it is
    // cleared here and released once, through the overlay.
    m_pLayer = nullptr;
    ReleaseInterface(m_pOverlay);
    ReleaseInterface(m_pReader);
    ReleaseInterface(m_pWriter);
    ReleaseInterface(m_pEventSink);
    ReleaseInterface(m_pEvent);
    ReleaseInterface(m_pControl);
    ReleaseInterface(m_pGraph);
    // Releasing a maker codec runs code inside these libraries, so unloading them any earlier
    // could crash the releases above.
    for (HMODULE library : m_makerLibraries)
        FreeLibrary(library);
    // A run that did not complete (cancelled, failed) leaves no half file behind; only a file of
    // the run's own, never a device it wrote to.
    std::error_code error;
    // The error_code overload answers false for a path it cannot examine instead of throwing out
    // of the destructor.
    if (m_bOutputOpened && !m_bRunCompleted && !m_request.outputPath.empty() &&
        std::filesystem::is_regular_file(m_request.outputPath, error))
        DeleteFile(m_request.outputPath.c_str());
}

// ---------------------------------------------------------------------------------------------
// Settings

void CBurner::SetWmvOutputSize(bool enable, int32_t width, int32_t height)
{
    // Keep-aspect follows an accepted size even when enable is false, and a later refused size
    // does not clear it.
    if (StoreSize(m_wmvSize, enable, width, height, Rounding::Down4, Rounding::Down4))
        m_bWmvKeepAspect = true;
}

void CBurner::SetAviOutputSize(bool enable, int32_t width, int32_t height)
{
    StoreSize(m_aviSize, enable, width, height, Rounding::Down4, Rounding::Down4);
}

void CBurner::SetMp4AvcOutputSize(bool enable, int32_t width, int32_t height)
{
    StoreSize(m_mp4AvcSize, enable, width, height, Rounding::Up4, Rounding::Up4);
}

void CBurner::SetMp4Mpeg2OutputSize(bool enable, int32_t width, int32_t height)
{
    StoreSize(m_mp4Mpeg2Size, enable, width, height, Rounding::Up4, Rounding::Up4);
}

void CBurner::SetMp4CineformOutputSize(bool enable, int32_t width, int32_t height)
{
    // A width of 1366 becomes 1360 (85 times 16), while a height of 766 becomes 764.
    StoreSize(m_mp4CineformSize, enable, width, height, Rounding::Down16, Rounding::Down4);
}

void CBurner::SetAviCineformOutputSize(bool enable, int32_t width, int32_t height)
{
    StoreSize(m_aviCineformSize, enable, width, height, Rounding::Down16, Rounding::Down4);
}

void CBurner::SetMpgOutputSize(bool enable, int32_t width, int32_t height)
{
    StoreSize(m_mpgSize, enable, width, height, Rounding::Down4, Rounding::Down4);
}

void CBurner::SetMp4AvcBitrate(uint32_t rate)
{
    const uint64_t bits = uint64_t{rate} * 100000u;
    // Rates come in steps of 100000, so 239 passes as 23900000 and 240, the first above the limit,
    // becomes 23990000. A rate of 9 is raised to 1000000.
    m_nMp4AvcBitrate = bits < 1000000u ? 1000000u : bits > 23999999u ? 23990000u : static_cast<uint32_t>(bits);
}

void CBurner::SetMp4Mpeg2Bitrate(uint32_t rate) { m_nMp4Mpeg2Bitrate = ScaledRate(rate, 1000000u, 40000000u); }
void CBurner::SetMpgBitrate(uint32_t rate) { m_nMpgBitrate = ScaledRate(rate, 1000000u, 40000000u); }
void CBurner::SetDvdBitrate(uint32_t rate) { m_nDvdBitrate = ScaledRate(rate, 1000000u, 9350000u); }

// The row of the output type names a member of the job block, and the table maps it to this
// burner's rounded copy. m_nOutputType must therefore be set first. The pointer leads into the
// burner itself, so writing through it changes the setting.
BurnInOutputSize* CBurner::OutputSize()
{
    using J = BurnInJobBlock;
    // Each size word of the job and the setting its setter fills.
    static constexpr std::pair<BurnInSizeWords J::*, BurnInOutputSize CBurner::*> kSizes[] = {
        {&J::wmvSize, &CBurner::m_wmvSize},          {&J::aviSize, &CBurner::m_aviSize},
        {&J::mpgSize, &CBurner::m_mpgSize},          {&J::mp4AvcSize, &CBurner::m_mp4AvcSize},
        {&J::mp4Mpeg2Size, &CBurner::m_mp4Mpeg2Size}, {&J::mp4CfhdSize, &CBurner::m_mp4CineformSize},
        {&J::aviCfhdSize, &CBurner::m_aviCineformSize}};
    const auto word = OutputTypeRow().size;
    for (const auto& [size, setting] : kSizes)
        if (word && size == word)
            return &(this->*setting);
    return nullptr;
}

// Works like OutputSize, but gives the value after the setter's scaling and clamping, in bits per
// second.
uint32_t CBurner::OutputRate() const
{
    using J = BurnInJobBlock;
    // Each rate word of the job and the setting its setter fills.
    static constexpr std::pair<int32_t J::*, uint32_t CBurner::*> kRates[] = {
        {&J::BurnMpgRate, &CBurner::m_nMpgBitrate},
        {&J::BurnMpgDvdRate, &CBurner::m_nDvdBitrate},
        {&J::BurnMp4H264Rate, &CBurner::m_nMp4AvcBitrate},
        {&J::BurnMp4Mpeg2Rate, &CBurner::m_nMp4Mpeg2Bitrate}};
    const auto word = OutputTypeRow().rate;
    for (const auto& [rate, setting] : kRates)
        if (word && rate == word)
            return this->*setting;
    return 0;
}

void CBurner::SetCustomText(bool enable, int32_t position, const std::string& text)
{
    m_bCustomText = enable;
    m_nCustomTextPosition = position;
    m_customText = text;
}

void CBurner::SetFont(const std::string& face, int32_t height, int32_t style)
{
    m_fontFace = face;
    m_nFontHeight = height;
    m_nFontStyle = style;
}

void CBurner::SetBaseDateTime(int64_t base)
{
    if (base <= 0) {
        // The old base stays in m_llBaseDateTime, so m_bBaseSet decides whether it counts.
        m_bBaseSet = false;
        return;
    }
    m_llBaseDateTime = base;
    m_bBaseSet = true;
}

// An empty format counts as set too, since the flag is raised whatever the text.
void CBurner::SetDateFormat(const std::string& format)
{
    m_customDateFormat = format;
    m_bCustomDateFormat = true;
}

void CBurner::SetTimeFormat(const std::string& format)
{
    m_customTimeFormat = format;
    m_bCustomTimeFormat = true;
}

DWORD CBurner::SetLogoImage(const char* path, bool enable, int32_t position, int32_t size, int32_t transparency)
{
    delete m_pLogo;
    m_pLogo = nullptr;
    // Having no logo to load is a success; the former logo is already gone by now.
    if (!enable || !path || !*path)
        return 0;
    m_pLogo = LoadImageFile(path);
    // The error must be read straight after the load, before another call can replace it.
    if (!m_pLogo)
        return GetLastError();
    m_nLogoPosition = position;
    m_nLogoSize = size;
    m_nLogoTransparency = transparency;
    return 0;
}

// The points are stored as given, with no check of their order or sign.
void CBurner::SetRange(BurnInRangePoint start, BurnInRangePoint stop)
{
    m_rangeStart = start;
    m_rangeStop = stop;
    m_bRangeSet = true;
}

// ---------------------------------------------------------------------------------------------
// Results

int32_t CBurner::GetMetadataSource(std::string* sideFile)
{
    // Cleared so that an old name in the caller's string cannot pass for an answer.
    if (sideFile)
        sideFile->clear();
    return m_nDateSourceMode;
}

HRESULT CBurner::GetTotalLength(int64_t* length)
{
    if (!length)
        return E_POINTER;
    if (!m_pReader)
        return E_NOTIMPL;
    *length = m_llFrameTotal;
    return S_OK;
}

// The first control interface is preferred to the second. S_FALSE from the encoder is passed on as
// the return value as well as in the flag, so callers should test with SUCCEEDED rather than
// compare with S_OK.
HRESULT CBurner::GetEncoderInfo(int32_t* value, bool* flag)
{
    if (!value || !flag)
        return E_POINTER;
    *value = 0;
    *flag = false;
    LONG answer = 0;
    HRESULT hr = S_OK;
    if (m_pEncoderControl)
        hr = m_pEncoderControl->GetInfoValue(&answer);
    else if (m_pEncoderControl2)
        hr = m_pEncoderControl2->GetInfoValue(&answer);
    else
        return S_OK;
    if (FAILED(hr))
        return hr;
    *value = answer;
    *flag = hr == S_FALSE;
    return hr;
}

// With first frame 100 and a layer counter of 49 the count is 150; the progress thread takes the
// 100 off again and reports 50.
bool CBurner::GetUnitsProcessed(int64_t* count) const
{
    if (!m_pLayer || !count)
        return false;
    *count = m_llFirstFrame + m_pLayer->FrameCounter() + 1;
    return true;
}

int64_t CBurner::GetFramesLost() const { return m_pLayer ? m_pLayer->OutOfOrderCount() : 0; }

// On failure the caller's position is left untouched.
bool CBurner::GetGraphPosition(int64_t* position) const
{
    if (!m_pGraph || !position)
        return false;
    CComPtr<IMediaSeeking> seeking;
    if (FAILED(m_pGraph->QueryInterface(IID_PPV_ARGS(&seeking))))
        return false;
    LONGLONG current = 0;
    if (FAILED(seeking->GetCurrentPosition(&current)))
        return false;
    *position = current;
    return true;
}

// ---------------------------------------------------------------------------------------------
// Running

HRESULT CBurner::Run()
{
    if (!m_pControl)
        return Fail("Could not run filter graph", E_UNEXPECTED);
    const HRESULT hr = m_pControl->Run();
    // The writers have opened (and emptied) the output file.
    m_bOutputOpened = m_bOutputOpened || m_bOutputWritten;
    // The opened flag is set before this test because a graph that fails to start may already have
    // emptied the file, which the destructor then removes.
    if (FAILED(hr))
        return Fail("Could not run filter graph", hr);
    return hr;
}

HRESULT CBurner::StopGraph()
{
    if (!m_pControl)
        return S_OK;
    HRESULT hr = m_pControl->Stop();
    if (FAILED(hr))
        return hr;
    // Stopping may finish later than the call returns. Each GetState waits up to five seconds and
    // is repeated while the graph is still changing state, with no limit on the total.
    OAFilterState state = State_Running;
    do {
        hr = m_pControl->GetState(5000, &state);
    } while (hr == VFW_S_STATE_INTERMEDIATE);
    return FAILED(hr) ? hr : S_OK;
}

HRESULT CBurner::Stop()
{
    const HRESULT hr = StopGraph();
    if (FAILED(hr)) {
        // A writer that could not finish its file leaves no file that looks complete.
        m_bRunCompleted = false;
        return Fail("Could not stop graph", hr);
    }
    return hr;
}

// S_OK means that the run ended, not that it succeeded: the code tells completion, failure and
// abort apart. The abort path stops the graph itself; after an ending event or the parent's end,
// stopping is left to the caller or the destructor.
HRESULT CBurner::WaitForCompletion(HANDLE parentProcess, long* code, LONG_PTR* param)
{
    if (!code || !param)
        return E_POINTER;
    if (!m_pEvent)
        return E_UNEXPECTED;
    OAEVENT eventHandle = 0;
    HRESULT hr = m_pEvent->GetEventHandle(&eventHandle);
    if (FAILED(hr))
        return Fail("Could not get event handle", hr);

    HANDLE handles[2] = {reinterpret_cast<HANDLE>(eventHandle), parentProcess};
    DWORD count = 1;
    if (parentProcess) {
        // A timeout shows that the parent still runs, so its handle joins the wait. Any other
        // answer, such as a failed wait on a bad handle, leaves it out, because it would make the
        // joint wait fail too.
        const DWORD test = WaitForSingleObject(parentProcess, 1);
        if (test == WAIT_OBJECT_0)
            return E_FAIL;
        if (test == WAIT_TIMEOUT)
            count = 2;
    }
    auto aborted = [&] {
        Stop();
        *code = kBurnInAborted;
        *param = 0;
        return S_OK;
    };
    if (m_bAbort.load())
        return aborted();
    for (;;) {
        // The abort flag has no handle to wait on, so the 250 ms limit bounds how long it goes
        // unseen. If both handles are signalled, the graph's event comes first because it has the
        // lower index.
        const DWORD result = WaitForMultipleObjects(count, handles, FALSE, 250);
        if (result == WAIT_OBJECT_0) {
            if (ProcessGraphEvents(code, param))
                return S_OK;
            // Frequent events could keep the timeout from coming, so the flag is tested here too.
            if (m_bAbort.load())
                return aborted();
        } else if (result == WAIT_TIMEOUT) {
            if (m_bAbort.load())
                return aborted();
        } else if (result == WAIT_FAILED) {
            return Fail("Wait for completion failed", HRESULT_FROM_WIN32(GetLastError()));
        } else {
            return E_FAIL;  // the parent ended
        }
    }
}

bool CBurner::ProcessGraphEvents(long* code, LONG_PTR* param)
{
    if (!m_pEvent)
        return false;
    LONG event = 0;
    LONG_PTR p1 = 0, p2 = 0;
    // A timeout of 0 makes GetEvent fail as soon as the queue is empty, which ends the loop.
    // Events queued behind an ending one stay there.
    while (SUCCEEDED(m_pEvent->GetEvent(&event, &p1, &p2, 0))) {
        // This frees what an event carries, such as a string, yet p1 is still handed out below. A
        // case added there must not pass on a parameter that points to freed memory.
        m_pEvent->FreeEventParams(event, p1, p2);
        switch (event) {
        case EC_USERABORT:
        case EC_ERRORABORT:
        case kBurnInOverlayFailed:
            *code = event;
            *param = p1;
            return true;
        case EC_COMPLETE:
            // Runs while the graph has not been stopped yet; its result does not change the code
            // reported.
            OnRunComplete();
            *code = event;
            *param = p1;
            return true;
        default:
            break;
        }
    }
    return false;
}

// Works on a copy of m_errorText, so repeated calls do not append the encoder's text twice.
std::string CBurner::GetErrorText()
{
    std::string text = m_errorText;
    if (m_pEncoderControl) {
        WCHAR info[1024] = {};
        if (SUCCEEDED(m_pEncoderControl->GetInfoText(info, 1024)) && info[0]) {
            // Guarantees an end to the text even if the encoder filled the whole buffer.
            info[1023] = 0;
            text += "\r\nEncoder info: ";
            text += KobuUtf16ToUtf8(info);
        }
    }
    return text;
}

// ---------------------------------------------------------------------------------------------
// Helpers of the family burners

HRESULT CBurner::Fail(const char* text, HRESULT hr)
{
    // The last failure wins, so a failing Stop replaces the text of the step that failed before
    // it.
    m_errorText = text;
    return hr;
}

// Call this once per burner, since a second call would overwrite the pointers without releasing
// them. After a failure, the interfaces already taken stay in their members for the destructor.
HRESULT CBurner::CreateGraphInterfaces()
{
    HRESULT hr = CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&m_pGraph));
    if (FAILED(hr))
        return Fail("Could not create the Filter Graph Manager", hr);
    hr = m_pGraph->QueryInterface(IID_PPV_ARGS(&m_pControl));
    if (FAILED(hr))
        return Fail("Could not create the Media Control object", hr);
    hr = m_pGraph->QueryInterface(IID_PPV_ARGS(&m_pEvent));
    if (FAILED(hr))
        return Fail("Could not create the Media Event object", hr);
    hr = m_pGraph->QueryInterface(IID_PPV_ARGS(&m_pEventSink));
    if (FAILED(hr))
        return Fail("Could not create the Event Sink object", hr);
    return S_OK;
}

HRESULT CBurner::DetachGraphClock()
{
    if (!m_pEvent || !m_pGraph)
        return E_UNEXPECTED;
    HRESULT hr = m_pEvent->SetNotifyWindow(0, 0, 0);
    if (FAILED(hr))
        return Fail("Could not set notify hwnd", hr);
    CComPtr<IMediaFilter> filter;
    hr = m_pGraph->QueryInterface(IID_PPV_ARGS(&filter));
    if (SUCCEEDED(hr))
        hr = filter->SetSyncSource(nullptr);
    // Catches both a graph without IMediaFilter and a refusal to drop the clock.
    if (FAILED(hr))
        return Fail("Could not set sync source", hr);
    return S_OK;
}

HRESULT CBurner::CreateMakerFilter(REFCLSID clsid, IBaseFilter** filter)
{
    HMODULE library = nullptr;
    const HRESULT hr = CreateMakerCodec(clsid, filter, &library);
    // Kept whatever hr says, so that a library loaded for a failed creation is freed as well.
    if (library)
        m_makerLibraries.push_back(library);
    return hr;
}

void CBurner::TakeEncoderControls(IBaseFilter* encoder)
{
    ReleaseInterface(m_pEncoderControl);
    ReleaseInterface(m_pEncoderControl2);
    if (!encoder)
        return;
    // Either query may fail, which leaves its pointer null; the readers of the encoder's
    // information test for that.
    encoder->QueryInterface(IID_PPV_ARGS(&m_pEncoderControl));
    encoder->QueryInterface(IID_PPV_ARGS(&m_pEncoderControl2));
}
