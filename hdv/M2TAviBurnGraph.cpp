/*
 * Supplies the HDV tape's part of the overlay AVI graph: the source, the settings of the overlay
 * filter, the sound and the progress. Build stores its choices and hands over to BuildOverlayAvi.
 * AddSource must come before ConfigureOverlay and AddSound, which use its reader; it also leaves
 * the frame rate and the date base for the overlay. Clip times are 90 kHz ticks, while dates count
 * 100 ns units, so ticks are multiplied by 1000 / 9 on the way.
 */
#include "hdv/M2TAviBurnGraph.h"

#include "core/camera/AvcDateSource.h"
#include "hdv/HdvDemultiplexor.h"
#include "hdv/M2TDemultiplexor720.h"

#include <algorithm>

namespace {

// Frames per second as a fraction, so that 29.97 is kept exactly as 30000 / 1001.
struct FrameRate {
    int32_t num, den;
};

// The frame rate of the sequence header's frame_rate_code; 29.97 for any other.
FrameRate RateOfCode(int32_t code)
{
    // Code 4 has no case of its own because its rate is the default one.
    switch (code) {
    case 1: return {24000, 1001};
    case 2: return {24, 1};
    case 3: return {25, 1};
    case 5: return {30, 1};
    case 6: return {50, 1};
    case 7: return {60000, 1001};
    case 8: return {60, 1};
    default: return {30000, 1001};
    }
}

const OverlayAviNames kM2TOverlayAviNames{
    "M2T", "The output file is the source file itself. Please choose another output file.",
    "Could not get meta pin"};

} // namespace

// The system's text buffer of this graph holds 311 characters and the terminator.
CM2TAviBurnGraph::CM2TAviBurnGraph() : COverlayAviGraph(312, kM2TOverlayAviNames) {}

CM2TAviBurnGraph::~CM2TAviBurnGraph() = default;

void CM2TAviBurnGraph::SetTimeOffset(bool enable, int32_t years, int32_t months, int32_t days, int32_t hours,
                                     int32_t minutes, int32_t seconds)
{
    // The base call comes first because m_adjust is worked out from the stored offsets. One
    // nonzero value is enough, a negative one included.
    COverlayAviSettings::SetTimeOffset(enable, years, months, days, hours, minutes, seconds);
    // A tape's offset of nothing is no adjustment.
    m_adjust = enable && std::any_of(m_adjustment, m_adjustment + 6, [](int32_t v) { return v != 0; });
}

bool CM2TAviBurnGraph::UseFileCreationTime(const char* path)
{
    // Reading into a local leaves m_dateBase as it was when the file's time cannot be had.
    int64_t date = 0;
    if (!ReadClipCreationTime(path, &date))
        return false;
    m_dateBase = date;
    return true;
}

bool CM2TAviBurnGraph::UseFileWriteTime(const char* path)
{
    int64_t date = 0;
    if (!ReadClipLastWriteTime(path, &date))
        return false;
    // Takes the clip's length off the write time to get from its end to its start: 900000 ticks *
    // 1000 / 9 is 100000000 units, so the base moves back 10 seconds. Multiplying before dividing
    // keeps the fraction, and unsigned arithmetic wraps where signed would be undefined.
    m_dateBase = m_subtractClipLength ? int64_t(uint64_t(date) - uint64_t(m_clipTicks) * 1000 / 9) : date;
    return true;
}

void CM2TAviBurnGraph::ResolveDateSource()
{
    // A tape has no playlist: the camera's dates, the file's times, or none.
    const int32_t asked = m_dateSource;
    // The conditions also do the work: each helper sets m_dateBase when it succeeds. A file time
    // that cannot be read falls through to the last branch and ends as DateSourceNone, as does a
    // source a tape does not know.
    if (asked == DateSourceCreation && UseFileCreationTime(m_source.c_str()))
        m_dateSource = DateSourceCreation;
    else if (asked == DateSourceLastWrite && UseFileWriteTime(m_source.c_str()))
        m_dateSource = DateSourceLastWrite;
    else if (asked != DateSourceEmbedded)
        m_dateSource = DateSourceNone;
    // A given base replaces the file's time but leaves the mode alone. It is then moved back by
    // the first picture's PTS: with 180000 ticks that is 20000000 units, or 2 seconds, so that
    // adding the first picture's stream time gives the base asked for.
    if (m_baseGiven)
        m_dateBase = m_baseTime;
    // The base belongs to stream time 0: the first picture's.
    m_dateBase = int64_t(uint64_t(m_dateBase) - uint64_t(m_firstPts) * 1000 / 9);
}

HRESULT CM2TAviBurnGraph::Build(const char* input, const char* output, const char* compressor, bool is720,
                                bool withAudio, bool crop)
{
    // These have to be stored before BuildOverlayAvi starts, since the build steps take them from
    // the members.
    m_720Asked = is720;
    m_withAudio = withAudio;
    m_crop = crop;
    return BuildOverlayAvi(input, output, compressor);
}

HRESULT CM2TAviBurnGraph::Build(const char* input, const char* output, const OverlayAviBuildSettings& settings,
                                int32_t* missing)
{
    if (missing)
        *missing = 0;
    return Build(input, output, settings.compressor, settings.is720, settings.withAudio, settings.crop);
}

void CM2TAviBurnGraph::GetDateSource(int32_t* mode, std::string* companion) const
{
    // Either pointer may be null. After AddSource the mode is the one settled on, which can differ
    // from the one asked for.
    if (mode)
        *mode = m_dateSource;
    if (companion)
        companion->clear();
}

HRESULT CM2TAviBurnGraph::AddSource()
{
    HRESULT hr = LoadReader(m_source.c_str(), m_720Asked, false);
    if (FAILED(hr))
        return hr;
    // ResolveDateSource below needs both values: the first PTS for the base and the span for a
    // write time less the clip's length.
    m_firstPts = m_pReader->FirstGop().firstPts;
    m_clipTicks = m_pReader->PtsSpan();
    const FrameRate rate = RateOfCode(m_pReader->FrameRateCode());
    m_rateNum = rate.num;
    m_rateDen = rate.den;
    ResolveDateSource();
    if (FAILED(hr = m_pGraph->AddFilter(m_pReader, "M2T reader")))
        return Fail(hr, "Could not add source");
    return S_OK;
}

IBaseFilter* CM2TAviBurnGraph::SourceFilter() const { return m_pReader; }

HRESULT CM2TAviBurnGraph::ConfigureOverlay(CM2TAlphaTrans& a)
{
    const int32_t nativeWidth = m_is720 ? 1280 : 1440, nativeHeight = m_is720 ? 720 : 1080;
    a.Set720(m_is720, m_pReader->ChunkSize());
    // The last GOP's frame count serves positioning: its last picture's PTS bounds the frames drawn.
    if (m_is720)
        a.SetClipEnd(m_pReader->LastGopPosition(), static_cast<M2TDemultiplexor720*>(m_pReader)->LastPicturePts());
    // With the native sizes this gives the pixel aspect: 16 * 1080 to 9 * 1440 reduces to 4:3, and
    // 16 * 720 to 9 * 1280 to 1:1.
    a.SetDisplayAspect(16, 9);
    a.SetFrameSize(m_resize ? m_outputWidth : nativeWidth, m_resize ? m_outputHeight : nativeHeight);
    a.SetDisplayDuration(m_displayOn != 0, int32_t(m_displayCount), m_displayInFrames != 0);
    const OverlaySettings& o = m_overlay;
    a.SetTextLevels(o.textLevel, o.outlineLevel, o.transparency, o.box);
    a.SetLayout(m_positionType, m_positionTable, m_fourThree);
    a.SetDisplayItems(m_itemMask, m_frameProgress);
    a.SetCustomText(m_source.c_str(), o.customOn, o.customPosition, o.customText.c_str());
    a.SetFont(o.fontFace.c_str(), o.fontSize, o.fontStyle);
    a.SetNativeSize(nativeWidth, nativeHeight);
    a.SetDateTimeFormat(m_dateFormat, m_centuryPivot, m_timeFormat == 2);
    a.SetDropFrameNotation(m_dropNotation);
    if (m_localeSet)
        a.SetLocale(m_locale);
    if (o.dateFormatSet)
        a.SetDateFormat(o.dateFormat.c_str());
    if (o.timeFormatSet)
        a.SetTimeFormat(o.timeFormat.c_str());
    a.SetFrameRate(m_rateNum, m_rateDen);
    // The text block is measured from the items, so the frame size, layout, font, locale and
    // formats must be set by now. It replaces the output size with the size of the box found.
    if (m_crop)
        a.PrepareTextBlock();
    a.SetDateSource(m_dateSource, m_baseGiven, m_dateBase);
    a.SetAdjustment(m_adjust, m_adjustment);
    return S_OK;
}

HRESULT CM2TAviBurnGraph::AddSound(IBaseFilter* mux, bool* added)
{
    // Without sound this succeeds and leaves *added untouched, so the caller must have set it
    // beforehand; it turns true only after the last connection holds.
    if (!m_withAudio)
        return S_OK;
    CComPtr<IPin> audio;
    HRESULT hr = GetOutputPinByMajorType(m_pReader, MEDIATYPE_Audio, &audio.p);
    if (FAILED(hr))
        return Fail(hr, "Could not get audio pin");
    CComPtr<IBaseFilter> decoder;
    if (FAILED(hr = CoCreateInstance(CLSID_CMpegAudioCodec, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&decoder.p))))
        return Fail(hr, "Could not create Audio decoder");
    if (FAILED(hr = m_pGraph->AddFilter(decoder, nullptr)))
        return Fail(hr, "Could not add Audio decoder");
    if (FAILED(hr = ConnectPinToFilterDirect(m_pGraph, audio, decoder)))
        return Fail(hr, "Could not connect to audio decoder");
    if (FAILED(hr = ConnectFiltersDirect(m_pGraph, decoder, mux)))
        return Fail(hr, "Could not connect audio to AVI mux");
    *added = true;
    return S_OK;
}

HRESULT CM2TAviBurnGraph::SetRange(int64_t startPosition, int32_t startFrame, int64_t endPosition, int32_t endFrame)
{
    if (!m_pReader)
        return E_UNEXPECTED;
    // Both readers stop at the Out mark, so that the sound ends there too.
    CM2TFileGraph::SetRange(startPosition, startFrame, endPosition, endFrame);
    // The overlay needs the frame numbers as well as the positions. When both marks share a
    // position, its SetStop counts from the start frame: frames 3 to 9 give an end of 6.
    if (m_pAlpha)
        m_pAlpha->SetStop(startPosition, startFrame, endPosition, endFrame);
    return S_OK;
}

HRESULT CM2TAviBurnGraph::GetProgress(int64_t* chunks) const
{
    // The overlay reports a chunk number, which times the chunk size gives the byte position that
    // ProgressAt takes. A null chunks only asks whether the graph has its reader and overlay.
    if (!m_pAlpha || !m_pReader)
        return E_FAIL;
    // The last frames lie a little before the range's end: a finished overlay is all done.
    if (chunks)
        *chunks = m_pAlpha->Finished() ? ProgressLength()
                                       : ProgressAt(m_pAlpha->GetProgressFrame() * int64_t(m_pReader->ChunkSize()));
    return S_OK;
}

bool CM2TAviBurnGraph::HadDiscontinuities() const
{
    // For 720p the answer is false whatever the tape holds; for 1080 it rests on the reader's
    // correction being nonzero.
    return m_pReader && !m_is720 && m_pReader->GetTimestampCorrection() != 0;
}

int CM2TAviBurnGraph::GetEvent(LONG* code, LONG_PTR* param) { return TakeEndEvent(code, param) ? 1 : 0; }
