/*
 * Burns an overlay into DV video by running the source through a DirectShow chain of decoder,
 * overlay grabber, encoder and null renderer, while the output file is written here rather than by
 * a filter. OnMeta queues one entry for each frame of the range, OnLayer takes it to draw, and
 * OnOut takes the matching frame number to patch the stored frame. The build steps run in sequence
 * before Run, since each uses what the one before set up. Output grows front to back behind
 * m_copyPosition, and m_writeLock guards it between the streaming callbacks, cancelling and the
 * completion check.
 */
#include "dv/DvBurnEngine.h"

#include "core/base/BurnInSettings.h"
#include "core/base/FileHelpers.h"
#include "core/graph/GraphPins.h"
#include "core/text/StatusText.h"
#include "core/videofile/VideoFile.h"
#include "dv/DvPackRewrite.h"
#include "dv/SampleGrabber.h"
#include "dshow/filters/DvInterfaces.h"
#include "dshow/base/DvPlanarPicture.h"
#include "dshow/base/MediaTypes.h"
#include "win32/Kernel.h"

#include <algorithm>
#include <cstring>
#include <optional>

namespace {

// Each run starts 1280 bytes after the one before: 15 video blocks (1200 bytes) and one 80-byte
// audio block. The first follows 480 bytes of header, subcode and VAUX blocks plus an audio block,
// and the last ends at 10800 + 1200 = 12000.
constexpr size_t kVideoRunOffsets[9] = {560, 1840, 3120, 4400, 5680, 6960, 8240, 9520, 10800};
constexpr size_t kVideoRunBytes = 15 * 80;
// A video segment is five consecutive DIF blocks, so each run holds three of them.
constexpr size_t kSegmentBytes = 5 * 80;

// The nine runs of video DIF blocks of every sequence come from the re-encoded frame; the header,
// subcode, VAUX and audio blocks stay.
void CopyDVVideoBlocks(BYTE* stored, const BYTE* encoded, size_t frameSize)
{
    // A sequence that does not fit whole into frameSize is left as stored, so neither buffer is
    // passed at its end.
    for (size_t seq = 0; seq + kDifSequenceBytes <= frameSize; seq += kDifSequenceBytes)
        for (size_t run : kVideoRunOffsets)
            std::memcpy(stored + seq + run, encoded + seq + run, kVideoRunBytes);
}

// Only the given video segments come from the re-encoded frame.
void CopyDVSegments(BYTE* stored, const BYTE* encoded, size_t frameSize, const dvdif::SegmentSet& segments)
{
    // The loop covers the largest possible segment count; the size test drops segments that lie
    // beyond a smaller frame.
    for (int s = 0; s < dvdif::kMaxSegments; ++s) {
        const size_t at = size_t(dvdif::SegmentOffset(s));
        if (segments.test(size_t(s)) && at + kSegmentBytes <= frameSize)
            std::memcpy(stored + at, encoded + at, kSegmentBytes);
    }
}

CMediaType AcceptType(const GUID& major, const GUID& sub)
{
    // Only major type and subtype are set. The format block stays empty, as the picture size is
    // not known before the pins connect.
    CMediaType type;
    type.SetType(&major);
    type.SetSubtype(&sub);
    return type;
}

// Width and height of a connected video type; false for other formats.
bool VideoSize(const AM_MEDIA_TYPE& mt, LONG& width, LONG& height)
{
    // Both format blocks embed a BITMAPINFOHEADER, but at different offsets, so the format type
    // picks the cast and cbFormat must cover the whole structure first.
    const BITMAPINFOHEADER* bih = nullptr;
    if (mt.formattype == FORMAT_VideoInfo && mt.cbFormat >= sizeof(VIDEOINFOHEADER))
        bih = &reinterpret_cast<const VIDEOINFOHEADER*>(mt.pbFormat)->bmiHeader;
    else if (mt.formattype == FORMAT_VideoInfo2 && mt.cbFormat >= sizeof(VIDEOINFOHEADER2))
        bih = &reinterpret_cast<const VIDEOINFOHEADER2*>(mt.pbFormat)->bmiHeader;
    if (!bih)
        return false;
    // The height keeps its sign, which is negative for a top-down picture: BuildDecodeChain drops
    // the sign, while OnLayer refuses to draw RGB when it is not positive.
    width = bih->biWidth;
    height = bih->biHeight;
    return true;
}

// The decoder's own planar picture type when its free output offers one, else GUID_NULL.
GUID PlanarSubtypeOf(IBaseFilter* decoder)
{
    // Call this before the decoder's output is connected, as it looks for a free pin. Any failure
    // gives GUID_NULL, which BuildDecodeChain turns into RGB24.
    CComPtr<IPin> out;
    CComPtr<IEnumMediaTypes> types;
    GUID found = GUID_NULL;
    if (FAILED(FindFilterPin(decoder, PINDIR_OUTPUT, &out)) || FAILED(out->EnumMediaTypes(&types)))
        return found;
    // Each enumerated type belongs to the caller, so it is freed on every pass, also on the one
    // that matches and ends the loop.
    AM_MEDIA_TYPE* mt = nullptr;
    while (found == GUID_NULL && types->Next(1, &mt, nullptr) == S_OK) {
        if (KobuIsDvPlanarSubtype(mt->subtype))
            found = mt->subtype;
        DeleteMediaType(mt);
    }
    return found;
}

} // namespace

CDvBurnEngine::CDvBurnEngine(const ChainTexts& texts) : m_texts(texts)
{
    InitializeCriticalSection(&m_engineLock);
    SetControlTexts({"Could not run filter graph", "Could not stop graph", true});
}

CDvBurnEngine::~CDvBurnEngine()
{
    // The callbacks use the buffers, handles and lock released below, so the graph has to be
    // stopped and the grabbers detached first. In place, m_output came from m_replacement and is
    // left to it; only a handle from CreateWriteFile is closed here.
    Shutdown();
    m_metaBuffer.Flush();
    if (m_output && !m_inPlace)
        CloseHandle(m_output);
    m_replacement.Abandon();
    if (m_pSink)
        m_pSink->Release();
    m_metaGrabber.Release();
    m_layerGrabber.Release();
    m_outGrabber.Release();
    if (m_ownVideo)
        m_ownVideo->Close();
    DeleteCriticalSection(&m_engineLock);
}

void CDvBurnEngine::Shutdown()
{
    // Runs once: the destructor of the derived job calls it while its own members still exist, and
    // the destructor here calls it again.
    if (m_shutDown)
        return;
    m_shutDown = true;
    if (m_pEvents)
        m_pEvents->SetNotifyWindow(0, 0, 0);
    if (m_pControl)
        CDVConvertGraphBase::Stop();
    // The callbacks hold a raw pointer to this object, so they are cleared before it goes.
    for (IKobuGrabberSample* grabber : {m_metaGrabber.p, m_layerGrabber.p, m_outGrabber.p})
        if (grabber)
            grabber->SetContextCallback(nullptr, nullptr);
}

void CDvBurnEngine::SetDisplayDuration(int enable, int count, int countIsFrames)
{
    m_window.Set(enable != 0, count, countIsFrames != 0);
}

void CDvBurnEngine::TakeSettings(const BurnInSettings& s)
{
    // displayMode serves as the switch: 0 turns the display window off, any other value turns it
    // on.
    SetDisplayDuration(s.displayMode, s.displayCount, s.displayInFrames);
    m_overlay.TakeSettings(s);
}

HRESULT CDvBurnEngine::BeginBuild(const char* sourcePath, const char* outputPath, CVideoFile* videoFile)
{
    // Null paths count as empty, and an empty output path is what selects the in-place mode.
    m_sourcePath = sourcePath ? sourcePath : "";
    m_overlay.SetSourcePath(m_sourcePath.c_str());
    m_outputPath = outputPath ? outputPath : "";
    m_inPlace = m_outputPath.empty();
    m_pVideo = videoFile;
    // A file model passed in is used only if it already has an open handle. Otherwise the engine
    // opens its own from the source path, and m_ownVideo keeps it until the destructor.
    if (!m_pVideo || !m_pVideo->GetFileHandle()) {
        m_ownVideo = std::make_unique<CVideoFile>();
        if (!m_ownVideo->Open(m_sourcePath.c_str(), false)) {
            // Read at once, before further calls can replace the thread's last error.
            const DWORD error = GetLastError();
            // The file model's reason when it has one; a file of no known type has only "no error".
            const std::string reason =
                m_ownVideo->GetLastError() ? m_ownVideo->GetFailureText() : FailureReasonText(error);
            return Fail(E_FAIL, "Could not read file - " + reason);
        }
        m_pVideo = m_ownVideo.get();
    }
    // The handle is borrowed from the file model and not closed here, so a model passed in by the
    // caller must outlive the burn-in.
    m_input = m_pVideo->GetFileHandle();
    return CreateGraph(&m_pSink);
}

HRESULT CDvBurnEngine::BuildDecodeChain(CComPtr<IBaseFilter>& source)
{
    HRESULT hr = S_OK;
    // Creates a grabber, restricts the type it takes, hooks up its callback with this object as
    // context and adds it to the graph. The constructor reports failure through created, while a
    // failed allocation shows as a null filter; both end in createText.
    auto makeGrabber = [&](const char* name, const char* createText, const char* addText, const CMediaType& accept,
                           GrabberContextCallback callback, CComPtr<IBaseFilter>& filter,
                           CComPtr<IKobuGrabberSample>& control) -> HRESULT {
        HRESULT created = S_OK;
        filter = new (std::nothrow) CSampleGrabber(nullptr, &created);
        if (!filter || FAILED(created))
            return Fail(filter ? created : E_OUTOFMEMORY, createText);
        filter->QueryInterface(IID_PPV_ARGS(&control));
        control->SetAcceptedMediaType(&accept);
        control->SetContextCallback(callback, this);
        return AddFilter(filter, name, addText);
    };

    CComPtr<IBaseFilter> meta, splitter, decoder, layer, encoder, out, renderer;
    if (FAILED(hr = makeGrabber("DV Meta Grabber", "Could not create Meta filter", "Could not add Meta grabber",
                                AcceptType(MEDIATYPE_Interleaved, MEDIASUBTYPE_dvsd), MetaCallback, meta,
                                m_metaGrabber)))
        return hr;
    // An interleaved stream goes through the splitter; a video-only one reaches the grabber directly.
    const bool interleaved = SUCCEEDED(ConnectFilters(m_pGraph, source, meta));
    if (interleaved) {
        if (FAILED(hr = AddSystemFilter(CLSID_DVSplitter, "DV Splitter", "Could not create DV splitter",
                                        "Could not add DV splitter", &splitter)))
            return hr;
        if (FAILED(hr = ConnectFilters(m_pGraph, meta, splitter)))
            return Fail(hr, "Could not connect DV grabber to DV splitter");
    } else {
        // The first attempt accepted interleaved DV only, so the accepted type has to change
        // before the source is tried again. A failure now is final.
        const CMediaType video = AcceptType(MEDIATYPE_Video, MEDIASUBTYPE_dvsd);
        m_metaGrabber->SetAcceptedMediaType(&video);
        if (FAILED(hr = ConnectFilters(m_pGraph, source, meta)))
            return Fail(hr, m_inPlace ? m_texts.connectMetaInPlace : m_texts.connectMetaCopy);
    }
    if (FAILED(hr = AddSystemFilter(CLSID_DVVideoCodec, "DV Decoder", "Could not create DV decoder",
                                    "Could not add DV decoder", &decoder)))
        return hr;
    if (FAILED(hr = ConnectFilters(m_pGraph, interleaved ? splitter : meta, decoder)))
        return Fail(hr, interleaved ? "Could not connect DV splitter to DV decoder"
                                    : "Could not connect DV grabber to DV decoder");
    CComPtr<IIPDVDec> ipdv;
    if (FAILED(hr = decoder->QueryInterface(IID_PPV_ARGS(&ipdv))))
        return Fail(hr, "Could not query IIPDVDec");
    // The overlay and the encoder work on full-size frames, whereas the decoder can also deliver
    // reduced ones.
    if (FAILED(hr = ipdv->put_IPDisplay(DVRESOLUTION_FULL)))
        return Fail(hr, "Could not set DV decoder res");
    // Optional, so the result is not checked: without this interface the pointer stays null and
    // whole frames are decoded. The encoder is queried the same way below.
    decoder->QueryInterface(IID_PPV_ARGS(&m_decoderSegments));

    // The overlay draws on the decoder's own planes where it offers them, so that what it does not
    // draw on passes no colour conversion; RGB24 otherwise.
    const GUID planar = PlanarSubtypeOf(decoder);
    if (FAILED(hr = makeGrabber("DV Meta Layer", "Could not create Meta filter", "Could not add Meta Layer",
                                AcceptType(MEDIATYPE_Video, planar == GUID_NULL ? MEDIASUBTYPE_RGB24 : planar),
                                LayerCallback, layer, m_layerGrabber)))
        return hr;

    ResolveDateSource();

    if (FAILED(hr = ConnectFilters(m_pGraph, decoder, layer)))
        return Fail(hr, "Could not connect DV decoder to DV meta layer");
    AM_MEDIA_TYPE connected{};
    // The height of the connected type chooses the DV system: 576 means PAL, any other value NTSC.
    // 480 is assumed when the type cannot be read.
    LONG width = 0, height = 480;
    if (SUCCEEDED(m_layerGrabber->GetConnectedMediaType(&connected))) {
        if (!VideoSize(connected, width, height))
            height = 480;
        FreeMediaType(connected);
    }
    m_frameHeight = static_cast<int>(std::abs(height));

    if (FAILED(hr = AddSystemFilter(CLSID_DVVideoEnc, "DV Encoder", "Could not create DV encoder",
                                    "Could not add DV encoder", &encoder)))
        return hr;
    CComPtr<IDVEnc> dvEnc;
    if (FAILED(hr = encoder->QueryInterface(IID_PPV_ARGS(&dvEnc))) ||
        FAILED(hr = dvEnc->put_IFormatResolution(m_frameHeight == 576 ? DVENCODERVIDEOFORMAT_PAL
                                                                       : DVENCODERVIDEOFORMAT_NTSC,
                                                 DVENCODERFORMAT_DVSD, 1000, FALSE, nullptr)))
        return Fail(hr, "Could not set DV encoder format");
    encoder->QueryInterface(IID_PPV_ARGS(&m_encoderSegments));
    if (FAILED(hr = ConnectFilters(m_pGraph, layer, encoder)))
        return Fail(hr, "Could not connect DV layer to DV encoder");

    if (FAILED(hr = makeGrabber(m_texts.outName, m_texts.createOut, m_texts.addOut,
                                AcceptType(MEDIATYPE_Video, MEDIASUBTYPE_dvsd), OutCallback, out, m_outGrabber)))
        return hr;
    if (FAILED(hr = ConnectFilters(m_pGraph, encoder, out)))
        return Fail(hr, m_texts.connectOut);
    if (FAILED(hr = AddSystemFilter(CLSID_NullRenderer, "Null Renderer", "Could not create null renderer",
                                    "Could not add null renderer", &renderer)))
        return hr;
    if (FAILED(hr = ConnectFilters(m_pGraph, out, renderer)))
        return Fail(hr, "Could not connect AVI out to null renderer");
    return S_OK;
}

void CDvBurnEngine::ResolveDateSource()
{
    // Modes 3, 7 and 8 are turned into a concrete time here, mode 2 stays as it is, and everything
    // else, including a time that could not be read, falls back to mode 1.
    const int mode = m_overlay.DateSourceMode();
    if (mode == 3) {
        const int64_t recorded = RecordingTime();
        if (recorded > 0)
            m_overlay.SetFileDateTime(recorded);
        else
            m_overlay.SetDateSourceMode(1);
    } else if (mode == 7 || mode == 8) {
        HANDLE file = CreateFile(m_sourcePath.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0,
                                 nullptr);
        FILETIME created{}, accessed{}, written{};
        if (file != INVALID_HANDLE_VALUE && GetFileTime(file, &created, &accessed, &written)) {
            const FILETIME& ft = mode == 7 ? created : written;
            // Joins the two halves into one 64-bit count of 100-ns units; a high part of 1 with a
            // low part of 0 gives 4294967296.
            m_overlay.SetFileDateTime(int64_t{ft.dwHighDateTime} << 32 | ft.dwLowDateTime);
        } else {
            m_overlay.SetDateSourceMode(1);
        }
        if (file != INVALID_HANDLE_VALUE)
            CloseHandle(file);
    } else if (mode != 2) {
        m_overlay.SetDateSourceMode(1);
    }
    // Comes last so that a base time replaces whatever file or recording time was set above.
    if (m_overlay.HasBaseTime())
        m_overlay.SetFileDateTime(m_overlay.BaseTime());
}

void CDvBurnEngine::SetFrames(int64_t count, int64_t frameDuration, size_t largestFrame)
{
    // For example, 250 frames of 400000 units last 100000000 units, or 10 seconds. A count of 0
    // leaves the last index at -1.
    m_frameDuration = frameDuration;
    m_lastFrameIndex = count - 1;
    m_totalDuration = count * frameDuration;
    // The buffer holds a frame in OnOut and also the pieces CopyInput moves, hence the lower limit
    // of 64 KB. With PAL frames of 144000 bytes it takes the frame size instead.
    m_frame.assign(std::max<size_t>(largestFrame, 64 * 1024), 0);
}

HRESULT CDvBurnEngine::CreateOutput()
{
    if (m_inPlace) {
        DWORD error = 0;
        m_output = m_replacement.Create(m_sourcePath.c_str(), &error);
        if (!m_output) {
            // Create hands its error back through a parameter; it is put back as the thread's last
            // error because the message text is built from there.
            SetLastError(error);
            return Fail(HRESULT_FROM_WIN32(error), "Could not create output file - " + GetLastErrorText());
        }
    } else {
        m_output = CreateWriteFile(m_outputPath.c_str());
        if (!m_output)
            return Fail(HRESULT_FROM_WIN32(GetLastError()), "Could not create output file - " + GetLastErrorText());
    }
    return S_OK;
}

HRESULT CDvBurnEngine::FinishBuild()
{
    HRESULT hr = SetNotifyAndNoClock();
    if (FAILED(hr))
        return hr;
    // The window counts by a nominal rate taken from m_frameHeight, so the decode chain must have
    // been built before.
    m_window.Start(m_frameHeight == 576 ? 25 : 30);
    // 0 stands for no further scene start. OnMeta treats the first frame of the range as a start
    // without it.
    m_nextSceneStart = 0;
    m_bBuilt = true;
    return S_OK;
}

int64_t CDvBurnEngine::SetFrameRange(int64_t first, int64_t last)
{
    // Needs the frame count from SetFrames, as the end is clamped to the last index. Frames 10 to
    // 10 give one frame, 400000 units at 25 fps; 20 to 10 gives -9, which is raised to 0.
    m_first = first < 0 ? 0 : first;
    m_last = last < 0 ? m_lastFrameIndex : std::min(last, m_lastFrameIndex);
    // Both ends are drawn: a one-frame range lasts one frame, not nothing.
    m_totalDuration = std::max<int64_t>(m_last - m_first + 1, 0) * m_frameDuration;
    return m_totalDuration;
}

HRESULT CDvBurnEngine::Run()
{
    // Still negative when SetFrameRange was not called: the whole file is then drawn.
    if (m_first < 0)
        m_first = 0;
    if (m_last < 0)
        m_last = m_lastFrameIndex;
    // Frames ahead of the range get no entry from OnMeta, so they are held back from the decoder
    // until OnMeta lifts the hold at m_first.
    if (m_first > 0 && m_metaGrabber)
        m_metaGrabber->SetHoldDelivery(TRUE);
    return CDVConvertGraphBase::Run();
}

HRESULT CDvBurnEngine::Stop() { return CDVConvertGraphBase::Stop(); }

bool CDvBurnEngine::StopBeforeCommit()
{
    if (m_inPlace) {
        // The lock makes the choice clear-cut: either Finish has completed and the cancel comes
        // too late, or the new version is given up before OnOut or CheckCompletion can go on.
        std::lock_guard<std::mutex> guard(m_writeLock);
        if (m_finished)
            return false;
        // Nothing is written any more, and the end of the stream commits nothing.
        m_failed = true;
        m_writeError = E_ABORT;
        m_replacement.Abandon();
        m_output = nullptr;
    }
    // Called after the write lock is released: stopping waits for the streaming thread, which may
    // itself be waiting in OnOut for that lock. When writing to a new file this is the only step,
    // and what was written so far remains.
    Stop();
    return true;
}

int CDvBurnEngine::CheckCompletion(LONG* pCode, LONG_PTR* pParam)
{
    LONG code = 0;
    LONG_PTR param = 0;
    const int done = CDVConvertGraphBase::CheckCompletion(&code, &param);
    // OnOut finishes the file when the last frame of the range comes out. If the stream ended
    // without it, EndBeforeRangeStop decides here between failing and copying the rest.
    if (done && code == EC_COMPLETE && !m_failed) {
        // The stream ended: whatever the range left unwritten is copied now.
        std::lock_guard<std::mutex> guard(m_writeLock);
        const HRESULT early = m_finished ? S_OK : EndBeforeRangeStop();
        if (FAILED(early)) {
            m_failed = true;
            m_writeError = early;
            if (m_inPlace) {
                m_replacement.Abandon();
                m_output = nullptr;
            }
        } else if (!m_finished && !Finish()) {
            code = EC_ERRORABORT;
            param = static_cast<LONG_PTR>(m_writeError);
        }
    }
    // A stream can end normally although writing failed or was cancelled, and the early end above
    // also leaves EC_COMPLETE in place. The caller gets an abort with the stored error instead.
    if (done && code == EC_COMPLETE && m_failed) {
        code = EC_ERRORABORT;
        param = static_cast<LONG_PTR>(m_writeError);
    }
    if (pCode)
        *pCode = code;
    if (pParam)
        *pParam = param;
    return done;
}

// The three static callbacks only turn the context back into the engine that was registered with
// the grabber.
HRESULT CDvBurnEngine::MetaCallback(void* context, IMediaSample* pSample, REFERENCE_TIME*, REFERENCE_TIME*, BOOL)
{
    return static_cast<CDvBurnEngine*>(context)->OnMeta(pSample);
}

HRESULT CDvBurnEngine::LayerCallback(void* context, IMediaSample* pSample, REFERENCE_TIME*, REFERENCE_TIME*, BOOL)
{
    return static_cast<CDvBurnEngine*>(context)->OnLayer(pSample);
}

HRESULT CDvBurnEngine::OutCallback(void* context, IMediaSample* pSample, REFERENCE_TIME*, REFERENCE_TIME*, BOOL)
{
    return static_cast<CDvBurnEngine*>(context)->OnOut(pSample);
}

HRESULT CDvBurnEngine::OnMeta(IMediaSample* pSample)
{
    REFERENCE_TIME start = 0, stop = 0;
    // The media time carries the frame number where the source sets one; otherwise the running
    // count of samples stands in, which is why frames outside the range are counted too.
    const int64_t n = SUCCEEDED(pSample->GetMediaTime(&start, &stop)) ? start : m_metaCount;
    ++m_metaCount;
    if (n == m_first) {
        // Without a finished scan, scene starts are found while the frames pass, so that detection
        // begins with empty maps at the first frame of the range.
        if (m_window.Enabled() && !m_pVideo->IsScanDone()) {
            EnterCriticalSection(&m_engineLock);
            m_pVideo->ClearMetadataMaps();
            LeaveCriticalSection(&m_engineLock);
        }
        m_metaGrabber->SetHoldDelivery(FALSE);
    } else if (n == m_last + 1) {
        // The first frame past the range stops delivery again, as no entry is queued from here on.
        m_metaGrabber->SetHoldDelivery(TRUE);
    }
    if (n < m_first || n > m_last)
        return S_OK;
    bool draw = true;
    if (m_window.Enabled()) {
        bool isStart = n == m_first;
        EnterCriticalSection(&m_engineLock);
        if (m_pVideo->IsScanDone()) {
            // With a finished scan the next start is looked up only when one is reached. If the
            // range begins at 100 and the next scene at 250, frame 100 stores 250 and frame 250
            // counts as a start and looks up the one after. A start on the very last frame is
            // ignored.
            if (isStart || n == m_nextSceneStart) {
                isStart = true;
                int64_t next = 0;
                m_nextSceneStart = m_pVideo->GetNextSceneStart(n, &next) && next != m_lastFrameIndex ? next : 0;
            }
        } else {
            // Without a scan, the file model examines each frame of the range as it passes and
            // flags a scene change.
            BYTE* data = nullptr;
            int sceneFlag = 0;
            if (SUCCEEDED(pSample->GetPointer(&data)) &&
                m_pVideo->ProcessFrameInMemory(n, data, static_cast<size_t>(pSample->GetActualDataLength()),
                                               &sceneFlag) &&
                sceneFlag)
                isStart = true;
        }
        LeaveCriticalSection(&m_engineLock);
        draw = m_window.Draw(n, isStart);
    }
    // A frame that is not drawn gets an entry as well, with flag 0, because OnLayer and OnOut each
    // take one per sample and would otherwise pair later frames wrongly.
    m_metaBuffer.Add(pSample, n, draw ? 1 : 0);
    return S_OK;
}

HRESULT CDvBurnEngine::OnLayer(IMediaSample* pSample)
{
    // The entry taken from the queue is owned here and freed on every return path.
    std::unique_ptr<metaBufferEntry> entry(m_metaBuffer.TakeEntry());
    if (!entry)
        return S_OK;
    if (!entry->flag) {
        // Its stored video blocks stay: nothing to encode.
        if (m_encoderSegments) {
            const dvdif::SegmentSet none;
            m_encoderSegments->LimitToSegments(&none);
        }
        return S_OK;
    }
    AM_MEDIA_TYPE mt{};
    if (FAILED(m_layerGrabber->GetConnectedMediaType(&mt)))
        return S_OK;
    LONG width = 0, height = 0;
    const bool video = VideoSize(mt, width, height);
    BYTE* data = nullptr;
    KobuPlanarPicture planes;
    const bool planar = SUCCEEDED(pSample->GetPointer(&data)) &&
                        KobuDvPlanes(mt, data, pSample->GetActualDataLength(), &planes);
    FreeMediaType(mt);
    if (planar) {
        // Drawing happens while the arguments are evaluated, so LimitSegments already sees the
        // pixels this frame changed.
        LimitSegments(entry->frameNumber, m_overlay.DrawPlanarFrame(*entry, planes), planes);
        return S_OK;
    }
    // The overlay draws bottom-up pictures, as the decoder gives RGB24.
    if (!video || height <= 0 || width <= 0 || FAILED(pSample->GetPointer(&data)) ||
        pSample->GetActualDataLength() < width * height * 3)
        return S_OK;
    // On this path no changed segments are recorded, so OnOut replaces all video blocks of the
    // frame. The buffer was checked to hold width * height * 3 bytes, 1244160 for 720 x 576.
    m_overlay.DrawFrame(*entry, data, static_cast<int>(width), static_cast<int>(height), 3);
    return S_OK;
}

void CDvBurnEngine::LimitSegments(int64_t n, bool drawn, const KobuPlanarPicture& picture)
{
    // Segment positions are defined for full DV frames only. For other sizes nothing is recorded,
    // which makes OnOut replace all video blocks.
    if (!m_encoderSegments || (picture.height != 576 && picture.height != 480) || picture.width != 720)
        return;
    const bool pal = picture.height == 576;
    // One changed macroblock is enough to mark its segment. If nothing was drawn the set stays
    // empty, and the empty set is still recorded: it tells OnOut to keep every stored segment.
    dvdif::SegmentSet changed;
    for (int s = 0; drawn && s < dvdif::SegmentCount(pal); ++s)
        for (const dvdif::MacroblockRect& mb : dvdif::SegmentMacroblocks(pal, s))
            if (m_overlay.PlanarChangeIn(mb.x, mb.y, mb.width, mb.height)) {
                changed.set(size_t(s));
                break;
            }
    {
        std::lock_guard<std::mutex> guard(m_segmentLock);
        m_changedSegments[n] = changed;
    }
    m_encoderSegments->LimitToSegments(&changed);

    // Whatever the drawing changes lies in the band, a segment the band does not reach needs no decode;
    // frames already in work were decoded whole.
    const DvOverlayBand band = m_overlay.Band();
    // The band is measured from the bottom, the planes from the top. With height 576, first row 40
    // and 60 rows, it spans rows 476 to 536, and the decoder is then limited to 474 to 538.
    const int top = picture.height - band.firstRowFromBottom - band.rows;
    const int bottom = picture.height - band.firstRowFromBottom;
    if (!drawn || !m_decoderSegments || (top >= m_decodedTop && bottom <= m_decodedBottom))
        return;
    // -1 means no limit was set yet. Once a limited decoder meets a band outside its rows, the
    // limit is lifted and the interface dropped, so later frames skip this part and are decoded
    // whole.
    if (m_decodedBottom >= 0) {
        // The band moved: whole frames again.
        m_decoderSegments->LimitToSegments(nullptr);
        m_decoderSegments.Release();
        return;
    }
    // Whole chroma rows around it.
    m_decodedTop = std::max(top - 2, 0);
    m_decodedBottom = std::min(bottom + 2, picture.height);
    const dvdif::SegmentSet reached = dvdif::SegmentsInRows(pal, m_decodedTop, m_decodedBottom);
    m_decoderSegments->LimitToSegments(&reached);
}

bool CDvBurnEngine::ReadInput(int64_t offset, BYTE* buffer, DWORD size)
{
    // The position travels with the call instead of relying on the file pointer. Offset 5000000000
    // splits into high 1 and low 705032704. The engine lock keeps the read apart from the file
    // model's work in OnMeta, and a short read counts as failure.
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(offset & 0xFFFFFFFF);
    at.OffsetHigh = static_cast<DWORD>(static_cast<uint64_t>(offset) >> 32);
    DWORD got = 0;
    EnterCriticalSection(&m_engineLock);
    const BOOL ok = ReadFile(m_input, buffer, size, &got, &at);
    LeaveCriticalSection(&m_engineLock);
    return ok && got == size;
}

bool CDvBurnEngine::WriteOutput(const BYTE* data, DWORD size)
{
    // Writes at the current end of the output, so callers must hand over data in file order. A
    // short write without an error code is reported as ERROR_WRITE_FAULT.
    DWORD written = 0;
    if (WriteFile(m_output, data, size, &written, nullptr) && written == size)
        return true;
    const DWORD error = GetLastError();
    RaiseWriteError(error ? error : ERROR_WRITE_FAULT);
    return false;
}

void CDvBurnEngine::RaiseWriteError(DWORD error)
{
    // Serves failed reads as well as writes, with m_writeLock held by the caller. In place,
    // m_output is null afterwards, so callers must return without writing more. The event tells
    // the application, as the callbacks themselves go on returning S_OK.
    m_failed = true;
    m_writeError = HRESULT_FROM_WIN32(error);
    // In place the original stays as it was.
    if (m_inPlace) {
        m_replacement.Abandon();
        m_output = nullptr;
    }
    if (m_pSink)
        m_pSink->Notify(EC_ERRORABORT, static_cast<LONG_PTR>(m_writeError), 0);
}

bool CDvBurnEngine::CopyInput(int64_t end)
{
    // m_copyPosition is both the next input byte to copy and the length of the output, which holds
    // because a replaced frame keeps its size. An end at or before it copies nothing.
    const int64_t fileSize = m_pVideo->GetFileSize();
    const int64_t until = end < 0 ? fileSize : std::min(end, fileSize);
    while (m_copyPosition < until) {
        // With a 144000-byte buffer, 300000 remaining bytes go in pieces of 144000, 144000 and
        // 12000. Each piece overwrites m_frame, so OnOut reads its frame only after this copy.
        const DWORD piece = static_cast<DWORD>(std::min<int64_t>(until - m_copyPosition, int64_t(m_frame.size())));
        if (!ReadInput(m_copyPosition, m_frame.data(), piece)) {
            RaiseWriteError(ERROR_READ_FAULT);
            return false;
        }
        if (!WriteOutput(m_frame.data(), piece))
            return false;
        m_copyPosition += piece;
    }
    return true;
}

bool CDvBurnEngine::Finish()
{
    // A repeated call does nothing and reports the earlier outcome.
    if (m_finished || m_failed)
        return !m_failed;
    if (!CopyInput(-1))
        return false;
    if (m_inPlace) {
        DWORD error = 0;
        // The handle belongs to m_replacement, so the engine lets go of it before the commit.
        m_output = nullptr;
        if (!m_replacement.Commit(&error)) {
            RaiseWriteError(error);
            return false;
        }
    } else if (!FlushFileBuffers(m_output)) {
        // Flushing brings out late write errors before the run counts as complete.
        RaiseWriteError(GetLastError());
        return false;
    }
    // Set only after the commit or flush succeeded, since StopBeforeCommit takes it as proof that
    // the result is in place.
    m_finished = true;
    return true;
}

HRESULT CDvBurnEngine::OnOut(IMediaSample* pSample)
{
    // Taken before any other test, so the queue stays in step even for samples that are then
    // ignored.
    std::unique_ptr<frameNumBufferEntry> entry(m_metaBuffer.TakeFrameNumber());
    if (!entry)
        return S_OK;
    const int64_t n = entry->frameNumber;
    std::lock_guard<std::mutex> guard(m_writeLock);
    if (m_failed || m_finished || n > m_last)
        return S_OK;
    int64_t offset = 0;
    uint32_t size = 0;
    const FrameSpot spot = LocateFrame(n, &offset, &size);
    if (spot == FrameSpot::ReadFailed) {
        RaiseWriteError(ERROR_READ_FAULT);
        return S_OK;
    }
    // A frame the container does not hold whole is left to the plain copy, untouched.
    if (spot == FrameSpot::Found && size > 0 && size <= m_frame.size()) {
        // First everything between the previous frame and this one is copied unchanged. With the
        // offset at 1000000 and a size of 144000, the copy stops at 1000000, the frame is written,
        // and the position becomes 1144000. Frames must therefore come in rising file order.
        if (!CopyInput(offset))
            return S_OK;
        // A frame that was not read whole is never written.
        if (!ReadInput(offset, m_frame.data(), size)) {
            RaiseWriteError(ERROR_HANDLE_EOF);
            return S_OK;
        }
        // No value means no segments were recorded and all video blocks are replaced; an empty set
        // means none are.
        std::optional<dvdif::SegmentSet> segments;
        {
            std::lock_guard<std::mutex> segmentGuard(m_segmentLock);
            // Older entries belong to frames that never came out.
            const auto found = m_changedSegments.find(n);
            if (found != m_changedSegments.end())
                segments = found->second;
            m_changedSegments.erase(m_changedSegments.begin(), m_changedSegments.upper_bound(n));
        }
        BYTE* encoded = nullptr;
        // If the frame was not to be drawn, or the encoder gave fewer bytes than the stored frame
        // has, the stored bytes are written back as read.
        if (entry->flag && SUCCEEDED(pSample->GetPointer(&encoded)) &&
            static_cast<uint32_t>(pSample->GetActualDataLength()) >= size) {
            if (segments)
                CopyDVSegments(m_frame.data(), encoded, size, *segments);
            else
                CopyDVVideoBlocks(m_frame.data(), encoded, size);
        }
        if (!WriteOutput(m_frame.data(), size))
            return S_OK;
        m_copyPosition = offset + size;
    }
    // Counts frames left to the plain copy too, so it shows progress through the range rather than
    // frames changed.
    ++m_framesWritten;
    // The rest of the file is copied and committed right here, on the streaming thread and under
    // the write lock.
    if (n == m_last && !m_failed)
        Finish();
    return S_OK;
}
