/*
 * Supplies the steps from which the overlay AVI base builds its graph for an AVC clip, and
 * converts ranges and progress to chunks. Build stores its choices in members and hands over to
 * BuildOverlayAvi. AddSource loads the reader, copies the clip's facts and settles the date
 * source; ConfigureOverlay and AddSound work from those members. SetRange needs the loaded reader
 * and sets the first chunk that GetProgress subtracts. Dates are in 100 ns units and stream times
 * in 90 kHz ticks, so ticks are multiplied by 1000/9 wherever the two meet.
 */
#include "avchd/AVCAviBurnGraph.h"

#include "avchd/AvcDemultiplexor.h"
#include "core/camera/AvcDateSource.h"

#include <algorithm>

namespace {

const OverlayAviNames kAvcOverlayAviNames{
    "AVC", "The output file is the source clip itself. Please choose another output file.",
    "Could not get meta pin"};

} // namespace

// The system's text buffer of this graph holds 311 characters and the terminator.
CAVCAviBurnGraph::CAVCAviBurnGraph() : COverlayAviGraph(312, kAvcOverlayAviNames) {}

CAVCAviBurnGraph::~CAVCAviBurnGraph() = default;

// The date goes through a local, so a failed read leaves m_dateBase as it was.
bool CAVCAviBurnGraph::UseFileCreationTime(const char* path)
{
    int64_t date = 0;
    if (!ReadClipCreationTime(path, &date))
        return false;
    m_dateBase = date;
    return true;
}

// The last write comes when the recording ends, so the clip's length is taken off to reach its
// start. A clip of 60 s has 5400000 ticks, and 5400000 * 1000 / 9 gives 600000000 units of 100 ns.
// The subtraction is done unsigned because signed overflow would be undefined. m_clipTicks must be
// set before this is called.
bool CAVCAviBurnGraph::UseFileWriteTime(const char* path)
{
    int64_t date = 0;
    if (!ReadClipLastWriteTime(path, &date))
        return false;
    m_dateBase = m_subtractClipLength ? int64_t(uint64_t(date) - uint64_t(m_clipTicks) * 1000 / 9) : date;
    return true;
}

// Replaces the mode asked for with the one that could be met, or DateSourceNone. Automatic tries
// the camera's data, then a playlist, and does not fall back to the file times; those have to be
// asked for by name. The base is finally moved back by the first picture's time: with a first PTS
// of 126000 ticks it becomes 14000000 units, or 1.4 s, earlier.
void CAVCAviBurnGraph::ResolveDateSource()
{
    const int32_t asked = m_dateSource;
    m_playlist.clear();
    m_dateSource = DateSourceNone;
    const bool embedded = m_pReader->HasCameraMetadata();
    int64_t date = 0;
    std::string playlist;
    if ((asked == DateSourceEmbedded || asked == DateSourceAutomatic) && embedded) {
        m_dateSource = DateSourceEmbedded;
    } else if ((asked == DateSourcePlaylist || asked == DateSourceAutomatic) &&
               FindPlaylistDate(m_source.c_str(), &date, &playlist)) {
        m_dateSource = DateSourcePlaylist;
        m_dateBase = date;
        m_playlist = playlist;
    } else if (asked == DateSourceCreation && UseFileCreationTime(m_source.c_str())) {
        m_dateSource = DateSourceCreation;
    } else if (asked == DateSourceLastWrite && UseFileWriteTime(m_source.c_str())) {
        m_dateSource = DateSourceLastWrite;
    }
    // A given time replaces the date that was found, but the mode stays, so GetDateSource still
    // names the source found above.
    if (m_baseGiven)
        m_dateBase = m_baseTime;
    // The base belongs to stream time 0: the first picture's.
    m_dateBase = int64_t(uint64_t(m_dateBase) - uint64_t(m_firstPts) * 1000 / 9);
}

HRESULT CAVCAviBurnGraph::Build(const char* input, const char* output, const CLSID& ac3Decoder,
                                const char* ac3DecoderName, const char* compressor, bool includeAudio,
                                bool audioAsPcm, bool crop)
{
    // Stored before the base starts building, because AddSound and ConfigureOverlay take no such
    // arguments and read these members.
    m_ac3Decoder = ac3Decoder;
    m_ac3DecoderName = ac3DecoderName ? ac3DecoderName : "";
    m_includeAudio = includeAudio;
    m_audioAsPcm = audioAsPcm;
    m_crop = crop;
    return BuildOverlayAvi(input, output, compressor);
}

HRESULT CAVCAviBurnGraph::Build(const char* input, const char* output, const OverlayAviBuildSettings& settings,
                                int32_t* missing)
{
    // This graph reports nothing as missing, so the count is cleared even when the build fails
    // later.
    if (missing)
        *missing = 0;
    return Build(input, output, settings.ac3Decoder, settings.ac3DecoderName, settings.compressor,
                 settings.withAudio, settings.decodeAudio, settings.crop);
}

HRESULT CAVCAviBurnGraph::AddSource()
{
    HRESULT hr;
    if (FAILED(hr = m_pGraph->QueryInterface(IID_PPV_ARGS(&m_seeking.p))))
        return Fail(hr, "Could not create the Media Seek object");
    if (FAILED(hr = m_pGraph->QueryInterface(IID_PPV_ARGS(&m_sink.p))))
        return Fail(hr, "Could not create the Event Sink object");
    if (FAILED(hr = LoadReader(m_source.c_str())))
        return hr;

    // These facts come before ResolveDateSource, which needs m_firstPts to shift the base and
    // m_clipTicks to turn a last-write time into a start time.
    m_firstPts = m_pReader->FirstVideoPts();
    m_clipTicks = m_pReader->LastPts() - m_pReader->ClipFirstPts();
    m_chunkSize = m_pReader->Layout().ChunkSize();
    ResolveDateSource();
    // Until SetRange is called, the range is the whole clip. A chunk size of 0 gives 0 chunks
    // instead of a division by zero.
    m_rangeChunks = m_chunkSize > 0 ? m_pReader->ClipLength() / m_chunkSize : 0;
    m_firstChunk = 0;

    int32_t interlace = 0;
    m_pReader->GetStreamInfo(&m_width, &m_height, &m_aspectX, &m_aspectY, &m_rateNum, &m_rateDen, &interlace);
    // H.264 codes whole macroblocks of 16 lines, so a 1080-line picture is stored as 68 * 16 =
    // 1088 lines, of which the last 8 are padding.
    if (m_height == 1088)
        m_height = 1080;

    if (FAILED(hr = m_pGraph->AddFilter(m_pReader, "AVC reader")))
        return Fail(hr, "Could not add AVC reader");
    CComPtr<IBaseFilter> null;
    if (FAILED(hr = CoCreateInstance(CLSID_NullRenderer, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&null.p))))
        return Fail(hr, "Could not create null");
    if (FAILED(hr = m_pGraph->AddFilter(null, "Null Renderer")))
        return Fail(hr, "Could not add null");
    if (FAILED(hr = ConnectFiltersDirect(m_pGraph, m_pReader, null)))
        return Fail(hr, "Could not connect to null");
    return S_OK;
}

IBaseFilter* CAVCAviBurnGraph::SourceFilter() const { return m_pReader; }

HRESULT CAVCAviBurnGraph::ConfigureOverlay(CAVCAlphaTrans& a)
{
    a.SetDisplayDuration(m_displayOn != 0, int32_t(m_displayCount), m_displayInFrames != 0);
    // The frame size follows the resize setting, while the video height and the output size set
    // further down stay those of the clip.
    a.SetFrameSize(m_resize ? m_outputWidth : m_width, m_resize ? m_outputHeight : m_height);
    a.SetVideoHeight(m_height);
    const OverlaySettings& o = m_overlay;
    a.SetTextLevels(o.textLevel, o.outlineLevel, o.transparency, o.box);
    a.SetTextMode(m_positionType, m_positionTable, m_fourThree);
    a.SetDisplayItems(m_itemMask, m_frameProgress);
    a.ApplyOverlaySettings(o, m_source.c_str());
    a.SetFrameRate(m_rateNum, m_rateDen);
    a.SetSampleAspect(m_aspectX, m_aspectY);
    a.SetOutputSize(m_width, m_height);
    AvcTextSettings& s = a.TextSettings();
    s.dateOrder = m_dateFormat;
    // A time format of 2 selects the twelve-hour clock; other values leave it off.
    s.twelveHour = m_timeFormat == 2;
    s.dropNotation = m_dropNotation;
    // Without a chosen locale the filter keeps its own.
    if (m_localeSet)
        a.SetLocale(m_locale);
    s.decimalDegrees = m_decimalDegrees;
    s.imperialUnits = m_imperialUnits;
    if (m_crop)
        a.InitLayout();
    // The mode and base are those left by ResolveDateSource, so AddSource has to run before this
    // step.
    a.SetDateSource(m_dateSource, m_baseGiven, m_dateBase);
    a.SetTimeOffset(m_adjust, m_adjustment);
    return S_OK;
}

HRESULT CAVCAviBurnGraph::AddSound(IBaseFilter* mux, bool* added)
{
    // *added is left untouched here, so the caller must set it to false beforehand.
    if (!m_includeAudio)
        return S_OK;
    CComPtr<IPin> audio;
    HRESULT hr = GetOutputPinByMajorType(m_pReader, MEDIATYPE_Audio, &audio.p);
    if (FAILED(hr))
        return Fail(hr, "Could not get audio pin");
    *added = true;
    // The decoder is used for AC-3 that is wanted as PCM. LPCM, and AC-3 to be kept as it is, go
    // through the sizer.
    if (m_pReader->AudioType() != AvcAudioAc3 || !m_audioAsPcm)
        return AddAudioSizer(audio, false);
    CComPtr<IBaseFilter> decoder;
    if (FAILED(hr = AddAudioDecoder(audio, m_ac3Decoder, m_ac3DecoderName.c_str(), &decoder.p)))
        return hr;
    CComPtr<IPin> decoded;
    if (FAILED(hr = FindFilterPin(decoder, PINDIR_OUTPUT, &decoded.p)))
        return Fail(hr, "Could not find audio decoder output pin");
    if (FAILED(hr = ConnectPinToFilterDirect(m_pGraph, decoded, mux)))
        return Fail(hr, "Could not connect audio decoder to AVI mux");
    return S_OK;
}

void CAVCAviBurnGraph::InterleaveSound(IBaseFilter* mux)
{
    // The second argument is one frame's duration in 100 ns units: 1001 * 10000000 / 30000 gives
    // 333666, the fraction being cut off. A rate of 0 is replaced by 1 to avoid dividing by zero.
    InterleaveOverlayAvi(mux, int64_t(m_rateDen) * 10000000 / (m_rateNum ? m_rateNum : 1));
}

HRESULT CAVCAviBurnGraph::FinishBuild()
{
    m_placeholderWritten = true;
    return S_OK;
}

// Hands the marks to the reader and the overlay, then works out the range in chunks for
// GetDuration and GetProgress. It fails until the reader is loaded, so it belongs after Build.
HRESULT CAVCAviBurnGraph::SetRange(int64_t startPosition, int32_t startFrame, int64_t endPosition, int32_t endFrame)
{
    if (!m_pReader)
        return E_UNEXPECTED;
    m_pReader->SetStartPosition(startPosition, startFrame);
    m_pReader->SetStopPosition(endPosition, endFrame);
    SetOverlayRangeEnd(startPosition, startFrame, endPosition, endFrame);
    // A negative end means the end of the clip.
    const int64_t end = endPosition < 0 ? m_pReader->ClipLength() : endPosition;
    if (m_chunkSize > 0) {
        // A range shorter than a chunk still counts as one, so a caller can divide by the
        // duration. With chunks of 1000 bytes, a range from 5000 to 5400 gives 0, raised to 1, and
        // the first chunk is 5.
        m_rangeChunks = std::max<int64_t>((end - startPosition) / m_chunkSize, 1);
        m_firstChunk = startPosition / m_chunkSize;
    }
    return S_OK;
}

HRESULT CAVCAviBurnGraph::GetDuration(int64_t* chunks) const
{
    if (!m_pReader)
        return E_NOTIMPL;
    if (chunks)
        *chunks = m_rangeChunks;
    return S_OK;
}

HRESULT CAVCAviBurnGraph::GetProgress(int64_t* chunks) const
{
    if (!m_pAlpha)
        return E_FAIL;
    // The overlay counts chunks from the start of the clip, so the chunks before the range are
    // taken off: a highest count of 55 with a first chunk of 40 gives 15. The result is held at 0
    // while the overlay has not yet reached the range.
    if (chunks)
        *chunks = std::max<int64_t>(m_pAlpha->HighestProgress() - m_firstChunk, 0);
    return S_OK;
}

void CAVCAviBurnGraph::GetDateSource(int32_t* mode, std::string* playlist) const
{
    if (mode)
        *mode = m_dateSource;
    // The path is cleared for the other modes, so the caller cannot keep one from an earlier call.
    if (playlist)
        *playlist = m_dateSource == DateSourcePlaylist ? m_playlist : std::string();
}

int CAVCAviBurnGraph::GetEvent(LONG* code, LONG_PTR* param) { return TakeEndEvent(code, param) ? 1 : 0; }
