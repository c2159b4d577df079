/*
 * Builds the graph that reads a clip and writes its overlay, with or without sound, to an AVI
 * file. Build stores the choices in members and starts the shared AVI build; AddSource opens the
 * clip, settles the date source and prepares the sound pin, ConfigureOverlay copies the settings
 * to the overlay transform, and FinishBuild marks the graph ready. SetRange works only after that.
 * From Run onwards three flags, m_ran, m_aborted and m_completed, decide whether Stop keeps the
 * output or deletes it.
 */
#include "mp4/MP4AviBurnGraph.h"

#include "core/camera/CompanionDates.h"
#include "core/graph/AcceptingTrans.h"
#include "core/mp4/Mp4RawReader.h"
#include "dshow/filters/AviMux.h"
#include "mp4/Mpeg4Demultiplexor.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <memory>
#include <numeric>

using Mpeg4DemuxNamespace::CMP4RawReader;
using Mpeg4DemuxNamespace::Mpeg4Demultiplexor;

namespace {

// Texts handed to the base class for this kind of clip, among them the message for an output that
// is the source itself.
const OverlayAviNames kMp4OverlayAviNames{
    "MP4", "The output file is the source clip itself. Please choose another output file.",
    "Could not get meta output pin"};

} // namespace

// The system's text buffer of this graph holds 311 characters and the terminator.
CMP4AviBurnGraph::CMP4AviBurnGraph() : COverlayAviGraph(312, kMp4OverlayAviNames) {}

// Events are silenced first, then the graph is stopped, which also deletes an unfinished output.
// This has to happen here: once this destructor has ended, virtual calls no longer reach this
// class's Stop. The two interfaces released last are plain pointers with references held by this
// object.
CMP4AviBurnGraph::~CMP4AviBurnGraph()
{
    if (m_pEvents)
        m_pEvents->SetNotifyWindow(0, 0, 0);
    Stop();
    ReleaseInterface(m_pSeeking);
    ReleaseInterface(m_pDemuxFilter);
}

// On failure m_date is left alone and false is returned, which makes ResolveDateSource fall back
// to mode 1. UseFileWriteTime works the same way.
bool CMP4AviBurnGraph::UseFileCreationTime(const char* path)
{
    FILETIME t{};
    if (!ReadFileCreationTime(path, &t))
        return false;
    m_date = FileTimeValue(t);
    return true;
}

bool CMP4AviBurnGraph::UseFileWriteTime(const char* path)
{
    FILETIME t{};
    if (!ReadFileLastWriteTime(path, &t))
        return false;
    m_date = FileTimeValue(t);
    return true;
}

// Takes date and exposure together from the companion file. Nothing is changed unless the read
// succeeds, so mode 9 can go on to try the movie itself.
bool CMP4AviBurnGraph::ReadThm()
{
    FILETIME date{};
    JpegExifValues v;
    if (!ReadThmDate(m_source.c_str(), &date, &v))
        return false;
    m_exposurePresent = true;
    m_exposure = {v.exposureTime, v.fNumber,         v.exposureMode, v.exposureProgram,
                  v.gainControl,  v.subjectDistance, v.whiteBalance, v.lightSource};
    m_date = FileTimeValue(date);
    return true;
}

// Turns the requested date mode into the one that really applies and leaves it in m_dateSource,
// with 1 when the source yields no date. It needs the demultiplexer connected, because the movie's
// own date, frame rate and exposure come from there.
void CMP4AviBurnGraph::ResolveDateSource()
{
    auto fromMovie = [&] {
        uint32_t values[8] = {};
        m_exposurePresent = m_pDemux->GetEmbeddedExif(values);
        if (m_exposurePresent) {
            float f[8];
            // The eight values arrive as raw 32-bit words: 0, 1 and 5 hold float bit patterns and
            // the others integers. Copying the bytes reads the floats without converting them as
            // numbers.
            std::memcpy(f, values, sizeof f);
            m_exposure = {f[0], f[1], int32_t(values[2]), int32_t(values[3]), int32_t(values[4]), f[5],
                          int32_t(values[6]), int32_t(values[7])};
        }
        int32_t from = 0;
        m_date = m_pDemux->GetRecordingTime(&from);
        m_rateKnown = m_pDemux->GetFrameRate(&m_rate);
        // A recording time of 0 means the movie has none. Exposure and rate found on the way are
        // kept even then.
        return m_date != 0;
    };
    switch (m_dateSource) {
    case 3: m_dateSource = fromMovie() ? 3 : 1; break;
    case 6: m_dateSource = ReadThm() ? 6 : 1; break;
    case 7: m_dateSource = UseFileCreationTime(m_source.c_str()) ? 7 : 1; break;
    case 8: m_dateSource = UseFileWriteTime(m_source.c_str()) ? 8 : 1; break;
    // Mode 9 tries the companion file first, then the movie, and is stored as 6 or 3, so later
    // code does not meet 9.
    case 9: m_dateSource = ReadThm() ? 6 : fromMovie() ? 3 : 1; break;
    default: m_dateSource = 1; break;
    }
    // A fixed date replaces only the date. The mode is still resolved above, so exposure values
    // found there remain available.
    if (m_fixedDate)
        m_date = m_fixedTime;
}

HRESULT CMP4AviBurnGraph::Build(const char* source, const char* output, const CLSID& aacDecoder,
                                const char* aacDecoderName, const CLSID& ac3Decoder, const char* ac3DecoderName,
                                const char* compressor, bool withAudio, bool decodeAudio, bool crop,
                                int32_t* errorCode)
{
    // Kept in members because AddSource, InterleaveSound and ConfigureOverlay read them during the
    // build. Null decoder names become empty strings.
    m_decoders = {aacDecoder, ac3Decoder, aacDecoderName ? aacDecoderName : "", ac3DecoderName ? ac3DecoderName : ""};
    m_withAudio = withAudio;
    m_decodeAudio = decodeAudio;
    m_crop = crop;
    // Cleared for each build. AddSource sets 5 when an AAC decoder is needed but not given, and 6
    // for AC-3; the value is handed out below whether or not the build succeeded.
    m_errorCode = 0;
    const HRESULT hr = BuildOverlayAvi(source, output, compressor);
    if (errorCode)
        *errorCode = m_errorCode;
    return hr;
}

HRESULT CMP4AviBurnGraph::Build(const char* source, const char* output, const OverlayAviBuildSettings& settings,
                                int32_t* missing)
{
    return Build(source, output, settings.aacDecoder, settings.aacDecoderName, settings.ac3Decoder,
                 settings.ac3DecoderName, settings.compressor, settings.withAudio, settings.decodeAudio, settings.crop,
                 missing);
}

// The length is that of the current range, not always of the whole movie. Until the build has
// finished it gives 0 and E_FAIL.
HRESULT CMP4AviBurnGraph::GetDuration(int64_t* duration) const
{
    *duration = m_built ? m_rangeLength : 0;
    return m_built ? S_OK : E_FAIL;
}

// Reports the resolved mode: a request for 9 reads back as 6, 3 or 1. The companion path is filled
// in only for mode 6.
void CMP4AviBurnGraph::GetDateSource(int32_t* mode, std::string* companion) const
{
    if (mode)
        *mode = m_dateSource;
    if (companion)
        *companion = m_dateSource == 6 ? CompanionPath(m_source.c_str(), ".THM") : std::string();
}

// Adds the clip to the graph and gathers what the later steps need: sizes, frame rate, durations,
// date source and the pin that supplies the sound. The order matters, since the demultiplexer can
// be asked about the movie only once the file reader feeds it.
HRESULT CMP4AviBurnGraph::AddSource()
{
    HRESULT hr;
    if (FAILED(hr = m_pGraph->QueryInterface(IID_PPV_ARGS(&m_pSeeking))))
        return Fail(hr, "Could not create the Media Seek object");

    CComPtr<IBaseFilter> reader;
    if (FAILED(hr = CoCreateInstance(CLSID_AsyncReader, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&reader.p))))
        return Fail(hr, "Could not create the file reader");
    if (FAILED(hr = m_pGraph->AddFilter(reader, m_source.c_str())))
        return Fail(hr, "Could not add the file reader");
    CComQIPtr<IFileSourceFilter> load(reader);
    // A missing interface leaves hr at success, so the null test is needed beside the result
    // check.
    if (!load || FAILED(hr = load->Load(m_source.c_str(), nullptr)))
        return Fail(hr, "Could not add source filter");
    CComPtr<IPin> readerOut;
    if (FAILED(hr = FindFilterPin(reader, PINDIR_OUTPUT, &readerOut.p)))
        return Fail(hr, "Could not get file out pin");

    m_pDemux = new (std::nothrow) Mpeg4Demultiplexor();
    if (!m_pDemux)
        return Fail(E_FAIL, "Could not create the MP4 Demux");
    m_pDemuxFilter = m_pDemux;
    // m_pDemuxFilter is a plain pointer here, so the reference is taken by hand; the destructor
    // gives it back.
    m_pDemuxFilter->AddRef();
    if (FAILED(hr = m_pGraph->AddFilter(m_pDemuxFilter, "MP4 Demux")))
        return Fail(hr, "Could not add MP4 Demux");
    if (FAILED(hr = ConnectPinToFilterDirect(m_pGraph, readerOut, m_pDemuxFilter)))
        return Fail(hr, "Could not connect from file reader");
    m_firstFrameTime = m_pDemux->GetFirstFrameTime();
    m_pDemux->ThrottleMeta = true;
    std::error_code sized;
    // Remembered so that GetEvent can tell whether the clip shrank while it was being read. A size
    // that cannot be read is stored as -1, which no later size falls below.
    m_sourceSize = static_cast<int64_t>(std::filesystem::file_size(m_source, sized));

    ResolveDateSource();

    Mp4VideoCodecInfo info;
    {
        // The raw reader lives only in this block, so its hold on the file ends before the
        // decoders are set up.
        auto raw = std::make_unique<CMP4RawReader>();
        if (FAILED(hr = raw->OpenFile(m_source.c_str())))
            return Fail(hr, "Failed to open MP4 reader");
        if (!raw->VideoTrack())
            return Fail(E_FAIL, "No video track");
        if (FAILED(hr = raw->GetVideoCodecInfo(&info)) || info.frameRateNum == 0)
            return Fail(FAILED(hr) ? hr : E_FAIL, kMp4InfoFailureText);
        raw->GetDuration(&m_movieDuration);
        m_audioType = raw->GetAudioType();
    }
    // The picture as shown: an H.264 or HEVC picture is coded in whole blocks and cropped.
    m_width = info.shownWidth > 0 ? info.shownWidth : info.width;
    m_height = info.shownHeight > 0 ? info.shownHeight : info.height;
    // Coded heights are whole blocks: 1080 lines need 67.5 blocks of 16, coded as 68, or 1088;
    // 2160 lines need 33.75 blocks of 64, coded as 34, or 2176. These two are set back to the
    // picture's real height.
    if (m_height == 1088)
        m_height = 1080;
    else if (m_height == 2176)
        m_height = 2160;
    m_aspectX = info.sarWidth > 0 ? info.sarWidth : 1;
    m_aspectY = info.sarHeight > 0 ? info.sarHeight : 1;
    m_rateNum = info.frameRateNum;
    m_rateDen = info.frameRateDen;
    const uint64_t rn = info.frameRateNum, rd = info.frameRateDen ? info.frameRateDen : 1;
    // Rounded to the nearest 100 ns: 25/1 gives 400000, 24000/1001 gives 417083. A zero numerator
    // was refused above and a zero denominator counts as 1.
    m_frameDuration = int64_t((rd * 10000000ull + rn / 2) / rn);
    m_rangeStart = 0;
    // At least 1, so the length is positive even when no duration was found.
    m_rangeLength = std::max<int64_t>(m_movieDuration, 1);

    const bool decoding = m_withAudio && m_decodeAudio;
    if (decoding) {
        // The missing decoder is reported by number with an empty text, so the caller can name it
        // to the user.
        if (m_audioType == Mp4AudioAac && m_decoders.aac == GUID_NULL) {
            m_errorCode = 5;
            return Fail(E_FAIL, "");
        }
        if (m_audioType == Mp4AudioAc3 && m_decoders.ac3 == GUID_NULL) {
            m_errorCode = 6;
            return Fail(E_FAIL, "");
        }
        // The format matters only when sound is to be decoded; otherwise it is passed on as
        // stored.
        if (m_audioType != Mp4AudioAac && m_audioType != Mp4AudioAc3 && m_audioType != Mp4AudioPcmLittleEndian &&
            m_audioType != Mp4AudioPcmBigEndian)
            return Fail(E_FAIL, "Unrecognised audio type. Must be AAC, AC-3 or LPCM");
    }

    CComPtr<IPin> audio;
    GUID videoType = GUID_NULL, audioType = GUID_NULL;
    // Only the video pin is required here. A clip without sound goes on and leaves m_muxAudio
    // empty.
    if (FAILED(hr = GetPinByMediaType(m_pDemuxFilter, &m_video.p, &audio.p, &videoType, &audioType)) && !m_video)
        return Fail(hr, "Failed to get source outputs");
    if (!m_video)
        return Fail(E_FAIL, "No video track");

    // The decoders run once before the multiplexer is there (see ProbeThroughNullRenderer).
    if (m_withAudio && audio) {
        // PCM needs no decoder, so even when decoding is asked for, its pin goes straight to the
        // multiplexer.
        if (decoding && (m_audioType == Mp4AudioAac || m_audioType == Mp4AudioAc3)) {
            const bool aac = m_audioType == Mp4AudioAac;
            return DecodeAudio(audio, aac ? m_decoders.aac : m_decoders.ac3,
                               aac ? m_decoders.aacName.c_str() : m_decoders.ac3Name.c_str(), aac, &m_muxAudio.p);
        }
        m_muxAudio = audio;
    }
    return S_OK;
}

// No reference is added for the caller.
IBaseFilter* CMP4AviBurnGraph::SourceFilter() const { return m_pDemuxFilter; }

HRESULT CMP4AviBurnGraph::AddSound(IBaseFilter* mux, bool* added)
{
    // No sound is not an error: the call succeeds and leaves *added as the caller set it.
    if (!m_muxAudio)
        return S_OK;
    *added = true;
    const HRESULT hr = ConnectPinToFilterDirect(m_pGraph, m_muxAudio, mux);
    return FAILED(hr) ? Fail(hr, "Could not connect to mux") : S_OK;
}

void CMP4AviBurnGraph::InterleaveSound(IBaseFilter* mux)
{
    CComPtr<IConfigInterleaving> interleaving;
    // A multiplexer without this interface keeps its own interleaving.
    if (FAILED(mux->QueryInterface(IID_PPV_ARGS(&interleaving.p))))
        return;
    // Stored AAC frames are kept as they come rather than held for a full interleave.
    const bool storedAac = m_audioType == Mp4AudioAac && !(m_withAudio && m_decodeAudio);
    interleaving->put_Mode(storedAac ? INTERLEAVE_CAPTURE : INTERLEAVE_FULL);
    // In 100 ns units: sound and picture alternate every 0.1 s, with no preroll.
    const REFERENCE_TIME turn = 1000000, preroll = 0;
    interleaving->put_Interleaving(&turn, &preroll);
}

// The clip's picture is not written, yet its pin still needs somewhere to deliver, so it ends in a
// null renderer. m_built is set last, because SetRange and GetDuration refuse to work without it.
HRESULT CMP4AviBurnGraph::FinishBuild()
{
    HRESULT hr;
    CComPtr<IBaseFilter> null;
    if (FAILED(hr = CoCreateInstance(CLSID_NullRenderer, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&null.p))))
        return Fail(hr, "Could not create video sink");
    if (FAILED(hr = m_pGraph->AddFilter(null, "Null Renderer")))
        return Fail(hr, "Could not add video sink");
    if (FAILED(hr = ConnectPinToFilterDirect(m_pGraph, m_video, null)))
        return Fail(hr, "Could not connect to video sink");
    m_built = true;
    return S_OK;
}

// Adds the decoder and returns in decoded the pin the multiplexer will be connected to. For AC-3
// that is the decoder's own output; for AAC it is the output of an accepting filter placed behind
// the decoder, and the chain is run once before use.
HRESULT CMP4AviBurnGraph::DecodeAudio(IPin* audio, const CLSID& decoderId, const char* decoderName, bool aac,
                                      IPin** decoded)
{
    CComPtr<IBaseFilter> decoder;
    HRESULT hr = AddAudioDecoder(audio, decoderId, decoderName, &decoder.p);
    if (FAILED(hr))
        return hr;
    if (!aac) {
        if (FAILED(hr = FindFilterPin(decoder, PINDIR_OUTPUT, decoded)))
            return Fail(hr, "Could not find audio decoder output pin");
        return ProbeThroughNullRenderer(*decoded, false);
    }
    HRESULT made = S_OK;
    CComPtr<IBaseFilter> accept(new (std::nothrow) CAcceptingTrans(nullptr, &made));
    if (!accept || FAILED(made))
        return Fail(E_FAIL, "Could not create the PCM trans");
    if (FAILED(hr = m_pGraph->AddFilter(accept, "Accept Audio")))
        return Fail(hr, "Could not add accept filter");
    if (FAILED(hr = ConnectFiltersDirect(m_pGraph, decoder, accept)))
        return Fail(hr, "Could not connect to audio decoder pcm");
    if (FAILED(hr = FindFilterPin(accept, PINDIR_OUTPUT, decoded)))
        return Fail(hr, "Could not find audio decoder output pin pcm");
    return ProbeThroughNullRenderer(*decoded, true);
}

// Connects the pin to a temporary null renderer to prove that it can deliver a media type, then
// takes the renderer away so that AddSound finds the pin free.
HRESULT CMP4AviBurnGraph::ProbeThroughNullRenderer(IPin* decoded, bool warmUp)
{
    HRESULT hr;
    CComPtr<IBaseFilter> null;
    if (FAILED(hr = CoCreateInstance(CLSID_NullRenderer, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&null.p))))
        return Fail(hr, "Could not create null renderer");
    if (FAILED(hr = m_pGraph->AddFilter(null, "Null Renderer")))
        return Fail(hr, "Could not add null renderer");
    if (FAILED(hr = ConnectPinToFilterDirect(m_pGraph, decoded, null)))
        return Fail(hr, "Could not connect to null");
    if (warmUp) {
        // An AAC decoder settles its output (channels, rate) only once it has decoded: it runs
        // once before the multiplexer sees its type.
        m_pControl->Pause();
        OAFilterState state;
        // Waits until the pause is complete, which for a renderer means that a first sample has
        // arrived and the decoder has produced output.
        while (m_pControl->GetState(5000, &state) == VFW_S_STATE_INTERMEDIATE) {
        }
        Sleep(20);
        m_pControl->Stop();
        // The stop must have settled as well, because pins can be disconnected only while their
        // filters are stopped.
        while (m_pControl->GetState(5000, &state) == VFW_S_STATE_INTERMEDIATE) {
        }
    }
    AM_MEDIA_TYPE mt{};
    // Only the success of the call matters; the type is freed at once so that its format block
    // does not leak.
    if (FAILED(hr = decoded->ConnectionMediaType(&mt)))
        return Fail(hr, "Could not get audio media type");
    FreeMediaType(mt);
    CComPtr<IPin> peer;
    // The other pin is looked up before disconnecting, because afterwards the link to it is gone.
    if (FAILED(hr = decoded->ConnectedTo(&peer.p)))
        return Fail(hr, "Could not get mux connected pin");
    // Disconnect releases only the pin it is given, so both ends are done separately.
    m_pGraph->Disconnect(decoded);
    m_pGraph->Disconnect(peer);
    m_pGraph->RemoveFilter(null);
    // Stopping the graph clears it.
    m_pDemux->ThrottleMeta = true;
    return S_OK;
}

HRESULT CMP4AviBurnGraph::ConfigureOverlay(CMP4AlphaTrans& a)
{
    a.SetDisplayDuration(m_displayOn != 0, int32_t(m_displayCount), m_displayInFrames != 0);
    // The overlay takes the output size when resizing, while SetSourceSize below still gets the
    // clip's own size, so the aspect can be worked out between the two.
    a.SetFrameSize(m_resize ? m_outputWidth : m_width, m_resize ? m_outputHeight : m_height);
    const OverlaySettings& o = m_overlay;
    a.SetTextLevels(o.textLevel, o.outlineLevel, o.transparency, o.box);
    a.SetTextLayout(m_positionType, m_positionTable, m_fourThree);
    a.SetItems(m_itemMask, m_frameProgress);
    a.SetCustomText(m_source.c_str(), o.customOn, o.customPosition, o.customText.c_str());
    a.SetFont(o.fontFace.c_str(), o.fontSize, o.fontStyle);
    a.SetFrameRate(int32_t(m_rateNum), int32_t(m_rateDen));
    a.SetSampleAspect(m_aspectX, m_aspectY);
    a.SetSourceSize(m_width, m_height);
    // A reference to the transform's live settings, so values written through it, including the
    // units further down, take effect directly.
    Mp4TextSettings& s = a.TextSettings();
    s.dateOrder = m_dateFormat;
    s.twelveHour = m_timeFormat == 2;
    s.dropNotation = m_dropNotation;
    a.SetDateSource(m_dateSource, m_date, m_fixedDate, m_rateKnown, m_rate, m_exposurePresent, m_exposure);
    a.SetTimeOffset(m_adjust, m_adjustment);
    // Locale, date format and time format are passed on only when set; otherwise the transform
    // keeps its defaults.
    if (m_localeSet)
        a.SetLocale(m_locale);
    if (o.dateFormatSet)
        a.SetDateFormat(o.dateFormat.c_str());
    if (o.timeFormatSet)
        a.SetTimeFormat(o.timeFormat.c_str());
    a.SetDecimalDegrees(m_decimalDegrees);
    s.imperialUnits = m_imperialUnits;
    // Comes last because measuring lays out the items with every setting above. A setting changed
    // afterwards would not be in the measured box.
    if (m_crop)
        a.MeasureOutputSize();
    return S_OK;
}

HRESULT CMP4AviBurnGraph::SetRange(int64_t startFrame, int64_t endFrame)
{
    if (!m_pSeeking || !m_built)
        return E_UNEXPECTED;
    const int64_t D = m_frameDuration, F = m_firstFrameTime, L = m_movieDuration;
    // Starts 50 microseconds early so that rounding does not lose the first frame. With D = 400000
    // and F = 0, frame 5 starts at 1999500.
    int64_t start = std::max<int64_t>(startFrame, 0) * D - 500;
    // A start in or past the last frame moves to just before it: with D = 400000 and L = 4000000,
    // frame 12 becomes 3599000.
    if (start >= L - D)
        start = L - D - 1000;
    // Frame numbers count from the first picture, which need not lie at time 0, so its time is
    // added after the limit has been applied.
    start += F;
    if (start < 0)
        start = 0;
    m_rangeStart = start;
    HRESULT hr;
    if (endFrame >= 0) {
        // The end frame is included. With D = 400000 and F = 0, frames 5 to 7 stop at 3199500, a
        // length of 1200000 or three frames.
        int64_t stop = (endFrame + 1) * D + F - 500;
        hr = m_pSeeking->SetPositions(&start, AM_SEEKING_AbsolutePositioning, &stop, AM_SEEKING_AbsolutePositioning);
        m_rangeLength = std::max<int64_t>(stop - start, 1);
        // The sample times count from the range's start.
        if (m_pAlpha)
            m_pAlpha->SetStopTime(stop - start);
    } else {
        hr = m_pSeeking->SetPositions(&start, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning);
        m_rangeLength = std::max<int64_t>(L - start, 1);
    }
    return hr;
}

HRESULT CMP4AviBurnGraph::Run()
{
    const HRESULT hr = CFileJobGraph::Run();
    // Only a graph that really started can leave an unfinished file, so the flag waits for
    // success.
    if (SUCCEEDED(hr))
        m_ran = true;
    return hr;
}

HRESULT CMP4AviBurnGraph::Stop()
{
    // The graph is stopped before the file is removed, so that the writer is done with it.
    const HRESULT hr = CFileJobGraph::Stop();
    RemoveUnfinishedOutput();
    return hr;
}

void CMP4AviBurnGraph::RemoveUnfinishedOutput()
{
    // A job that never started has nothing to delete, and a completed one is kept.
    if (!m_ran || m_completed)
        return;
    LONG code = 0;
    LONG_PTR param = 0;
    // A completion may still be queued that nobody has collected. Taking it here lets GetEvent set
    // m_completed, so a finished file is not deleted.
    GetEvent(&code, &param);
    if (m_completed)
        return;
    // Cleared so that a second Stop, such as the one in the destructor, does not delete again. A
    // failed removal is ignored.
    m_ran = false;
    std::error_code ec;
    std::filesystem::remove(m_output, ec);
}

HRESULT CMP4AviBurnGraph::GetProgress(int64_t* position) const
{
    if (!m_pSeeking)
        return E_FAIL;
    int64_t current = 0;
    const HRESULT hr = m_pSeeking->GetCurrentPosition(&current);
    // Made relative to the range's start; null is allowed when only the result code is wanted.
    if (position)
        *position = current - m_rangeStart;
    return hr;
}

// Takes the next end event and updates the flags that RemoveUnfinishedOutput relies on. Returns 1
// when there was an event and 0 otherwise.
int CMP4AviBurnGraph::GetEvent(LONG* code, LONG_PTR* param)
{
    if (!TakeEndEvent(code, param))
        return 0;
    // A clip cut while it was read gives fewer frames than Build found: that is no whole overlay.
    std::error_code sized;
    // A completion is turned into an error abort if the source is now smaller than when it was
    // opened. A file whose size can no longer be read gives -1 and so counts as cut too.
    if (*code == EC_COMPLETE && !m_aborted &&
        static_cast<int64_t>(std::filesystem::file_size(m_source, sized)) < m_sourceSize) {
        *code = EC_ERRORABORT;
        *param = static_cast<LONG_PTR>(HRESULT_FROM_WIN32(ERROR_HANDLE_EOF));
        Fail(HRESULT_FROM_WIN32(ERROR_HANDLE_EOF), "The source file ended before its last frame was read");
    }
    // The streams still end after an abort: the completion that may follow does not make the file whole.
    if (*code != EC_COMPLETE)
        m_aborted = true;
    else if (!m_aborted)
        m_completed = true;
    return 1;
}
