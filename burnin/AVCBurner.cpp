/*
 * Builds the source side of an AVC burn-in for CBurner: it opens the clip, settles which date the
 * texts count from, and places a grabber between the reader and the chosen decoder. LoadSource
 * comes first, because the frame duration, time stamps and date mode it sets are used by the later
 * steps. The grabber and the layer share m_metaMap, through which camera data found before
 * decoding reaches the drawing after it. Job ranges arrive as byte positions and are turned into
 * frame numbers for the progress count.
 */
#include "burnin/AVCBurner.h"

#include "burnin/AVCGrabberTrans.h"
#include "burnin/BurnerLayerSetup.h"

#include "avchd/AVCLayerTrans.h"
#include "avchd/AvcDemultiplexor.h"
#include "core/camera/AvcDateSource.h"
#include "core/graph/GraphPins.h"
#include "core/text/Printf.h"
#include "core/text/StatusText.h"

#include "com/ComPtr.h"
#include "com/ObjBase.h"

#include <algorithm>
#include <new>

namespace {

constexpr char kDecoderMessageTail[] = ":\r\n\r\nName:\t%s\r\nGUID:\t%s";

// The head becomes part of the format string, so it must contain no percent sign; the decoder's
// name and GUID are passed as arguments and may contain one.
std::string DecoderText(const char* head, const BurnInDecoderChoice& d)
{
    return Printf((std::string(head) + kDecoderMessageTail).c_str(), d.name.c_str(), KobuGuidText(d.clsid).c_str());
}


} // namespace

CAVCBurner::CAVCBurner() = default;

CAVCBurner::~CAVCBurner()
{
    // The frame stops the graph; the pointers are views of references it releases.
    m_pDemux = nullptr;
    m_pAvcLayer = nullptr;
}

int32_t CAVCBurner::GetMetadataSource(std::string* sideFile)
{
    // The caller may pass null. Otherwise the string is always overwritten, and is empty unless a
    // playlist supplied the date. The mode returned is the one ResolveDateSource settled on, not
    // the one asked for.
    if (sideFile)
        *sideFile = m_nDateSourceMode == DateSourcePlaylist ? m_playlist : std::string();
    return m_nDateSourceMode;
}

HRESULT CAVCBurner::OpenReader(const std::string& path)
{
    auto* demux = new (std::nothrow) AVCDemultiplexor();
    if (!demux)
        return Fail("Could not create the AVC reader", E_FAIL);
    m_pDemux = demux;
    // The reference is taken before loading, so a reader whose Load fails is still owned through
    // m_pReader.
    m_pReader = demux;
    m_pReader->AddRef();
    demux->SetPcmOutput(true);
    const int32_t reason = demux->Load(path.c_str());
    if (reason != AvcLoaded)
        return Fail(AvcLoadFailureText(reason).c_str(), E_FAIL);
    return S_OK;
}

// Replaces the requested date source by the one that can be used. Automatic tries the camera data
// in the stream, then a playlist, and goes no further; file times are used only on explicit
// request. A requested source that yields nothing leaves DateSourceNone. It reads m_llFirstPts and
// m_llClipTicks, so LoadSource must have set them.
void CAVCBurner::ResolveDateSource()
{
    // Saved first, because the member is reset below and then holds the result.
    const int32_t asked = m_nDateSourceMode;
    const std::string& input = m_request.inputPath;
    const bool embedded = m_pDemux->HasCameraMetadata();
    int64_t date = 0;
    std::string playlist;
    m_nDateSourceMode = DateSourceNone;
    m_playlist.clear();
    if ((asked == DateSourceEmbedded || asked == DateSourceAutomatic) && embedded) {
        m_nDateSourceMode = DateSourceEmbedded;
    } else if ((asked == DateSourcePlaylist || asked == DateSourceAutomatic) &&
               FindPlaylistDate(input.c_str(), &date, &playlist)) {
        m_nDateSourceMode = DateSourcePlaylist;
        m_llDateBase = date;
        m_playlist = playlist;
    } else if (asked == DateSourceCreation && ReadClipCreationTime(input.c_str(), &date)) {
        m_nDateSourceMode = DateSourceCreation;
        m_llDateBase = date;
    } else if (asked == DateSourceLastWrite && ReadClipLastWriteTime(input.c_str(), &date)) {
        // The last write marks the recording's end.
        m_nDateSourceMode = DateSourceLastWrite;
        // Ticks of 90 kHz times 1000 / 9 give 100 ns units: a 60 s clip has 5,400,000 ticks, so
        // the base moves back by 600,000,000. The unsigned arithmetic wraps where signed
        // arithmetic would be undefined.
        m_llDateBase = int64_t(uint64_t(date) - uint64_t(m_llClipTicks) * 1000 / 9);
    }
    // A base that was set explicitly replaces any date found but leaves the mode alone. It is
    // applied before the shift below, so it too names the time of the first picture: with a first
    // time stamp of 126,000 ticks the stored base lies 1.4 s earlier.
    if (m_bBaseSet)
        m_llDateBase = m_llBaseDateTime;
    // The base belongs to stream time 0, the first picture's.
    m_llDateBase = int64_t(uint64_t(m_llDateBase) - uint64_t(m_llFirstPts) * 1000 / 9);
}

int64_t CAVCBurner::ClipEnd() const
{
    // The index answers the last frame of the clip for a position in the chunk past its end.
    return m_pDemux->ClipLength() + m_pDemux->Layout().ChunkSize();
}

// On failure *frame is left untouched, so callers have to test the result.
bool CAVCBurner::FrameAt(int64_t position, int64_t* frame)
{
    TsGopLocation where;
    if (!m_pDemux->LocateFrame(position, &where))
        return false;
    const int64_t num = m_pDemux->FrameTicksNum(), den = m_pDemux->FrameTicksDen();
    if (num <= 0 || den <= 0)
        return false;
    // Where the index has no time stamp for the frame itself, one is worked out from the start of
    // its GOP and the frame's place in it.
    const int64_t pts = where.framePts >= 0 ? where.framePts
                                            : where.gopFirstPts + int64_t(where.frameIndex) * num / den;
    // Pictures stamped before the clip's start count as frame 0. Rounding matters for fractional
    // durations: at 15015/4 ticks a frame, frame 3 falls at 11,261.25 and is stored as 11,261;
    // plain division would give 2, while adding half a frame gives 3.
    const int64_t ticks = std::max<int64_t>(0, pts - m_pDemux->ClipFirstPts());
    // Rounded to the nearest frame: the index's times are whole 90 kHz ticks.
    *frame = (ticks * den + num / 2) / num;
    return true;
}

HRESULT CAVCBurner::ApplyRange(BurnInRangePoint start, BurnInRangePoint stop)
{
    m_pDemux->SetStartPosition(start.position, start.index);
    m_pDemux->SetStopPosition(stop.position, stop.index);
    // The range may be applied before the layer exists; the reader and the frame counts are set
    // regardless.
    if (m_pAvcLayer) {
        // When both ends share a byte position, the end is passed as a distance from the start:
        // indexes 4 and 10 give 6. Otherwise the stop index is passed unchanged, and the flag
        // tells the layer which of the two it gets.
        if (stop.position >= 0 && start.position == stop.position)
            m_pAvcLayer->SetRangeEnd(stop.position, int64_t(stop.index) - start.index, true);
        else
            m_pAvcLayer->SetRangeEnd(stop.position, stop.index, false);
    }
    int64_t first = 0, last = 0;
    const int64_t end = stop.position < 0 ? ClipEnd() : stop.position;
    // Both ends must be found, or the earlier first frame and total stay in force.
    if (FrameAt(start.position, &first) && FrameAt(end, &last)) {
        m_llFirstFrame = first;
        // Both ends are included, so frames 100 to 199 make 100. The total never drops below 1.
        m_llFrameTotal = std::max<int64_t>(last - first + 1, 1);
    }
    return S_OK;
}

CLayerOverlayTrans* CAVCBurner::MakeLayer()
{
    // The layer gets the same store that AddVideoDecoder hands to the grabber.
    m_pAvcLayer = NewLayer<CAVCLayerTrans>(&m_metaMap);
    if (!m_pAvcLayer)
        return nullptr;
    // A DVD's resizer and halved rate come before the layer: the texts keep the clip's own timing.
    m_pAvcLayer->m_sourceHeight = m_nSourceHeight;
    m_pAvcLayer->m_sourceFrameDuration = m_llFrameDuration;
    return m_pAvcLayer;
}

void CAVCBurner::SetUpLayerTexts()
{
    // Needs the layer from MakeLayer and the date settled by ResolveDateSource; the pointer is not
    // tested here.
    m_pAvcLayer->SetDateSource(m_nDateSourceMode, m_bBaseSet, m_llDateBase);
}

HRESULT CAVCBurner::LoadSource(const BurnInBuildRequest& request)
{
    HRESULT hr = OpenReader(request.inputPath);
    if (FAILED(hr))
        return hr;
    int32_t width = 0, height = 0, aspectX = 1, aspectY = 1, rateNum = 0, rateDen = 1, interlace = 0;
    m_pDemux->GetStreamInfo(&width, &height, &aspectX, &aspectY, &rateNum, &rateDen, &interlace);
    // A clip that names no frame rate cannot be timed: refused rather than divided by.
    if (rateNum <= 0 || rateDen <= 0 || m_pDemux->FrameTicksNum() <= 0 || m_pDemux->FrameTicksDen() <= 0)
        return Fail("Could not load AVC file (no frame rate)", E_FAIL);
    // Both time values must be in place before ResolveDateSource, which subtracts them from the
    // date.
    m_llFirstPts = m_pDemux->FirstVideoPts();
    m_llClipTicks = m_pDemux->LastPts() - m_pDemux->ClipFirstPts();
    m_nSourceWidth = width;
    // H.264 codes whole 16-line macroblock rows, so 1080 lines are stored as 1088; the 8 extra
    // lines are padding.
    m_nSourceHeight = height == 1088 ? 1080 : height;
    m_nRateNumerator = rateNum;
    m_nRateDenominator = rateDen;
    m_nInterlace = interlace >= 2 ? 0 : interlace;
    m_nPixelAspectX = aspectX > 0 ? aspectX : 1;
    m_nPixelAspectY = aspectY > 0 ? aspectY : 1;
    m_nSourceAudioType = m_pDemux->AudioType();
    m_nVideoCodecFamily = 1;
    ResolveDateSource();
    SetDisplayAspectFromPixels();
    // In 100 ns units, rounded down: 30000/1001 frames a second give 333,666.
    m_llFrameDuration = 10000000LL * rateDen / rateNum;
    m_llProgressFrameDuration = m_llFrameDuration;
    int64_t last = 0;
    m_llFirstFrame = 0;
    // Frame numbers start at 0, hence the + 1. If the end cannot be located, the total falls back
    // to 1.
    m_llFrameTotal = FrameAt(ClipEnd(), &last) ? last + 1 : 1;
    return S_OK;
}

HRESULT CAVCBurner::BuildSourceAudio(IPin* audio)
{
    // The second decoder entry is optional; without it an empty choice is passed on. A clip
    // without an audio pin succeeds with no audio branch.
    const BurnInDecoderChoice ac3 = m_request.decoders.size() > 1 ? m_request.decoders[1] : BurnInDecoderChoice{};
    return audio ? BuildAudioBranch(audio, ac3) : S_OK;
}

HRESULT CAVCBurner::AddVideoDecoder(IPin* video, BurnInVideoDecoder* out)
{
    const BurnInDecoderChoice avc = !m_request.decoders.empty() ? m_request.decoders[0] : BurnInDecoderChoice{};
    CComPtr<IBaseFilter> decoder;
    HRESULT hr = CreateVideoDecoder(avc, FormatThirdPartyLoadError(avc.clsid, avc.name.c_str(), "AVC video decoder"),
                                    "AVC Decoder Filter", "Could not add third-party Decoder filter", &decoder);
    if (FAILED(hr))
        return hr;
    CComPtr<IPin> decoderIn;
    // The pin itself is not used further: the lookup lets a filter without an input fail with its
    // own message before anything is connected.
    if (FAILED(hr = FindFilterPin(decoder, PINDIR_INPUT, &decoderIn)))
        return Fail(DecoderText("Could not find an input pin for third-party AVC Decoder filter", avc).c_str(), hr);

    // The grabber sits in the video path: it takes each access unit's camera data on its way.
    HRESULT made = S_OK;
    auto* grab = new (std::nothrow) CAVCGrabberTrans(&made);
    if (!grab)
        return Fail("Could not create the AVC layer", E_FAIL);
    // Takes ownership before the constructor's result is tested, so a grabber that failed to
    // initialise is released on return.
    CComPtr<IBaseFilter> grabber(grab);
    if (FAILED(made))
        return Fail("Could not create the AVC layer", made);
    // Set before the grabber joins the graph, because its Transform reads both for the samples
    // passing through.
    grab->m_llFrameDuration = m_llFrameDuration;
    grab->m_pMetaMap = &m_metaMap;
    if (FAILED(hr = m_pGraph->AddFilter(grabber, "AVC grab")))
        return Fail("Could not add AVC reader", hr);
    if (FAILED(hr = ConnectPinToFilterDirect(m_pGraph, video, grabber)))
        return Fail("Could not connect to grabber", hr);
    if (FAILED(hr = ConnectFiltersDirect(m_pGraph, grabber, decoder)))
        return Fail(DecoderText("Could not connect to third-party AVC Video Decoder filter", avc).c_str(), hr);
    CComPtr<IPin> decoderOut;
    if (FAILED(hr = FindFilterPin(decoder, PINDIR_OUTPUT, &decoderOut)))
        return Fail(DecoderText("Could not find an output pin for third-party AVC Decoder filter", avc).c_str(), hr);

    static const BurnInConverterTexts kTexts{
        "Your selected third-party AVC Video Decoder filter does not seem to provide the features necessary for "
        "burning-in:\r\n\r\nName:\t%s\r\nGUID:\t%s\r\n\r\nPlease select another \"AVC Video Decoder\" in the "
        "Tools>Options menu.",
        "Could not connect third-party AVC decoder to meta layer",
        "Could not connect third-party AVC decoder to meta layer 1"};
    // The decoder is returned with its output still unconnected, together with the texts for
    // failures in that later connection.
    out->filter = decoder;
    out->choice = avc;
    out->texts = kTexts;
    return S_OK;
}

bool CAVCBurner::GetEndOfRunReport(BurnInEndOfRunReport* report)
{
    if (!m_pAvcLayer)
        return false;
    int64_t creation = 0, modification = 0, sourceTime = 0;
    int32_t zone = 0, source = 0;
    m_pAvcLayer->GetRunReport(&creation, &modification, &zone, &sourceTime, &report->latitude, &report->longitude,
                              &report->altitude, &source, &report->make, &report->model);
    report->creationTime = uint64_t(creation);
    report->modificationTime = uint64_t(modification);
    report->timeZoneMinutes = zone;
    report->sourceTime = uint64_t(sourceTime);
    report->dateSource = source;
    return true;
}
