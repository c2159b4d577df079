/*
 * Supplies the HDV side of a burn-in run: it opens the tape's transport stream, describes its
 * video and makes the layer and metadata grabber. LoadSource has to come first, because the rate,
 * first time stamp and date source it sets are used by everything after it. Layer and grabber
 * share the burner's m_hdvMap. A chosen range goes to the demultiplexer and, once it exists, to
 * the layer, which at the end also supplies the recording times for the report.
 */
#include "burnin/M2TBurner.h"

#include "burnin/BurnerLayerSetup.h"
#include "burnin/M2TGrabberTrans.h"

#include "core/camera/AvcDateSource.h"
#include "core/graph/GraphPins.h"
#include "hdv/M2TDemultiplexor.h"
#include "hdv/M2TDemultiplexor720.h"
#include "hdv/M2TLayerTrans.h"

#include "com/ComPtr.h"
#include "com/ObjBase.h"

#include <algorithm>
#include <new>

namespace {

struct Rate {
    int32_t num, den;
    int64_t duration;  // 100 ns
};

// The sequence header's frame_rate_code; 29.97 for any other.
Rate RateOfCode(int32_t code)
{
    // Durations are cut to whole units: 1001/30000 of a second is 333666.67 and is stored as
    // 333666. FrameAt therefore counts with the fraction, where the loss cannot add up over a long
    // tape.
    switch (code) {
    case 1: return {24000, 1001, 417083};
    case 2: return {24, 1, 416666};
    case 3: return {25, 1, 400000};
    case 5: return {30, 1, 333333};
    case 6: return {50, 1, 200000};
    case 7: return {60000, 1001, 166833};
    case 8: return {60, 1, 166666};
    default: return {30000, 1001, 333666};
    }
}

} // namespace

BurnInFamilyTraits CM2TBurner::OutputChainTraits()
{
    BurnInFamilyTraits t;
    t.mediaSeekingText = "Could not create the Media Seek object";
    t.rateCheck = BurnInRateCheck::DvdSizeOnly;
    t.plainResizer = true;
    t.readsUnresizedOverlayType = true;
    t.copyForDecoders = false;
    t.uncompressedAviMuxName = "AVI Mux";
    t.uncompressedWmvMuxName = "WMV Mux";
    t.compressorToAviMuxText = "Could not connect compressor to AVI Mux";
    t.colourFallbackForMp4 = false;
    t.rotationToMp4Mux = false;
    t.converterToMpgMuxText = "Could not connect from color converter";
    t.audioRoad = BurnInAudioRoad::MpegAudioDecoder;
    t.mpegAudioTexts = {"Audio", "Could not connect to audio decoder", "Could not find audio decoder output pin"};
    t.resamplesAudio = false;
    t.aacEncoderName = "AAC";
    t.aacToMp4MuxText = "Could not connect from AAC encoder";
    t.fastAviInterleaving = false;
    t.wmvAudioTypeAtSetUp = false;
    t.metaBranch = {"Meta Reader", "Could not connect Meta Reader to renderer"};
    // The sound (MPEG audio, decoded) once the video reaches the encoder; the frame size is the
    // tape's, not checked.
    t.audioAfterVideo = true;
    t.frameSizeCheck = BurnInFrameSizeCheck::None;
    t.metaBranchPlace = BurnInMetaBranchPlace::AfterDecoderCheck;
    t.noVideoPinText = "Could not get M2T reader pin";
    t.decoderName = "Third-party MPEG-2 Decoder";
    return t;
}

CM2TBurner::CM2TBurner()
{
    m_traits = OutputChainTraits();
    m_hdvMap.SetEnabled(true);
}

CM2TBurner::~CM2TBurner()
{
    // The layer and the grabber use this burner's store: the graph stops before the store goes.
    Stop();
    // The layer may outlive this burner through another reference, so its pointer to the store is
    // cleared.
    if (m_pM2TLayer)
        m_pM2TLayer->m_metaMap = nullptr;
    m_pM2TLayer = nullptr;
    m_pDemux = nullptr;
}

// A non-zero time stamp correction counts as corrupt data, but only for 1080 streams; a 720 stream
// does not report it.
bool CM2TBurner::HasCorruptData() const { return m_pDemux && !m_b720 && m_pDemux->GetTimestampCorrection() != 0; }

HRESULT CM2TBurner::OpenReader(const std::string& path, bool is720)
{
    HdvDemultiplexor* demux = nullptr;
    if (is720)
        demux = new (std::nothrow) M2TDemultiplexor720();
    else
        demux = new (std::nothrow) M2TDemultiplexor();
    if (!demux)
        return Fail("Could not create the M2T reader", E_FAIL);
    // Both members point at the same object. The reference taken by hand goes with m_pReader.
    m_pDemux = demux;
    m_pReader = demux;
    m_pReader->AddRef();
    // Starts as a failure, so a Load that leaves it untouched is not taken for success. The
    // verdict comes from this value alone.
    int32_t reason = HdvCannotOpen;
    demux->Load(path.c_str(), &reason);
    if (reason != HdvLoaded)
        return Fail(HdvLoadFailureText("M2T", reason).c_str(), E_FAIL);
    return S_OK;
}

// Needs the first time stamp and the stream's length, so LoadSource sets both beforehand.
// Multiplying by 1000 / 9 turns 90 kHz ticks into 100 ns units: 90000 ticks become 10000000, one
// second.
void CM2TBurner::ResolveDateSource()
{
    // A tape has no side file: the camera's dates, the file's times, or none.
    const char* input = m_request.inputPath.c_str();
    int64_t date = 0;
    if (m_nDateSourceMode == DateSourceCreation && ReadClipCreationTime(input, &date)) {
        m_llDateBase = date;
    } else if (m_nDateSourceMode == DateSourceLastWrite && ReadClipLastWriteTime(input, &date)) {
        // The last write marks the recording's end.
        m_llDateBase = int64_t(uint64_t(date) - uint64_t(m_llStreamTicks) * 1000 / 9);
    } else if (m_nDateSourceMode != DateSourceEmbedded) {
        // Also reached when the file's time was asked for but could not be read, so a failed
        // lookup means no date at all.
        m_nDateSourceMode = DateSourceNone;
    }
    // A base set explicitly replaces the date found above, whatever the mode, and is still shifted
    // to stream time 0 below.
    if (m_bBaseSet)
        m_llDateBase = m_llBaseDateTime;
    // The base belongs to stream time 0, the first picture's.
    m_llDateBase = int64_t(uint64_t(m_llDateBase) - uint64_t(m_llFirstPts) * 1000 / 9);
}

// Gives the zero-based frame number, counted from the clip's first time stamp, of the picture at a
// stream position. It fails only if the demultiplexer cannot locate the position.
bool CM2TBurner::FrameAt(int64_t position, int64_t* frame)
{
    TsGopLocation where;
    if (!m_pDemux->LocateFrame(position, &where))
        return false;
    // The GOP's first time stamp and the frame's place in it: the end scan keeps no picture's own.
    const int64_t num = m_nRateNumerator, den = m_nRateDenominator;
    // Multiplied before dividing to keep precision. At 24000/1001, frame 1 lies at 3753.75 ticks,
    // cut to 3753; the rounding below still gives 1, where plain division would give 0.
    const int64_t pts = where.gopFirstPts + int64_t(where.frameIndex) * 90000 * den / num;
    // A picture stamped before the clip's start counts as frame 0.
    const int64_t ticks = std::max<int64_t>(0, pts - m_pDemux->ClipFirstPts());
    // Rounded to the nearest frame: the index's times are whole 90 kHz ticks.
    *frame = (ticks * num + 45000 * den) / (90000 * den);
    return true;
}

HRESULT CM2TBurner::ApplyRange(BurnInRangePoint start, BurnInRangePoint stop)
{
    m_pDemux->SetStartPosition(start.position, start.index);
    m_pDemux->SetStopPosition(stop.position, stop.index);
    // The layer exists only after MakeLayer has run; before that only the demultiplexer learns of
    // the range.
    if (m_pM2TLayer) {
        // When both points share one position, the layer is given the distance between their
        // indexes instead of the stop index itself.
        if (stop.position >= 0 && start.position == stop.position)
            m_pM2TLayer->SetStop(stop.position, int64_t(stop.index) - start.index, true);
        else
            m_pM2TLayer->SetStop(stop.position, stop.index, false);
    }
    int64_t first = 0, last = 0;
    // A negative stop position means up to the end of the clip.
    const int64_t end = stop.position < 0 ? m_pDemux->ClipLength() : stop.position;
    // Both ends are included, so frames 10 to 19 make 10, and the total is at least 1. If either
    // end cannot be located, the earlier totals stay.
    if (FrameAt(start.position, &first) && FrameAt(end, &last)) {
        m_llFirstFrame = first;
        m_llFrameTotal = std::max<int64_t>(last - first + 1, 1);
    }
    return S_OK;
}

// Called by ConfigureLayer. The date source mode must be settled by then, because the shared store
// gets it here.
CLayerOverlayTrans* CM2TBurner::MakeLayer()
{
    m_hdvMap.SetDateSourceMode(m_nDateSourceMode);
    m_pM2TLayer = NewLayer<CM2TLayerTrans>(&m_hdvMap);
    if (!m_pM2TLayer)
        return nullptr;
    // The exact duration of the stream's rate code (59.94 is not a whole number of 100 ns).
    m_pM2TLayer->SetFrameDuration(m_llFrameDuration);
    return m_pM2TLayer;
}

void CM2TBurner::SetUpLayerTexts()
{
    // ConfigureLayer calls this after MakeLayer has succeeded, so the layer pointer is set.
    m_pM2TLayer->SetDateSource(m_nDateSourceMode, m_bBaseSet, m_llDateBase);
}

HRESULT CM2TBurner::LoadSource(const BurnInBuildRequest& request)
{
    m_b720 = request.hdv720;
    HRESULT hr = OpenReader(request.inputPath, m_b720);
    if (FAILED(hr))
        return hr;
    // Yields a positive numerator and denominator for any code, so the divisions in FrameAt are
    // defined.
    const Rate rate = RateOfCode(m_pDemux->FrameRateCode());
    // A stream that names no frame duration cannot be timed: refused rather than divided by.
    if (m_pDemux->FrameDuration() <= 0)
        return Fail("Could not load M2T file (no frame rate)", E_FAIL);
    m_llFirstPts = m_pDemux->FirstGop().firstPts;
    m_llStreamTicks = std::max<int64_t>(m_pDemux->PtsSpan(), 0);
    // 1440 columns with 4:3 pixels display as 1920, so both sizes come out at 16:9.
    m_nSourceWidth = m_b720 ? 1280 : 1440;
    m_nSourceHeight = m_b720 ? 720 : 1080;
    m_nPixelAspectX = m_b720 ? 1 : 4;
    m_nPixelAspectY = m_b720 ? 1 : 3;
    m_nAspectX = 16;
    m_nAspectY = 9;
    m_nRateNumerator = rate.num;
    m_nRateDenominator = rate.den;
    m_llFrameDuration = rate.duration;
    m_llProgressFrameDuration = rate.duration;
    // Anything but scan type 2 becomes 1, the value InsertOutputResizer passes on as interlaced.
    m_nInterlace = m_pDemux->ScanType() == 2 ? 2 : 1;
    m_nVideoCodecFamily = 4;
    m_nSourceAudioType = 2;
    ResolveDateSource();
    int64_t last = 0;
    m_llFirstFrame = 0;
    // The last frame's number is zero-based, hence the + 1. If the end cannot be located, the
    // total falls back to 1.
    m_llFrameTotal = FrameAt(m_pDemux->ClipLength(), &last) ? last + 1 : 1;
    return S_OK;
}

const CMpeg2SourceBurner::VideoPathTexts& CM2TBurner::VideoTexts() const
{
    static const VideoPathTexts kTexts{
        "Could not add third-party Decoder filter", nullptr,
        "Could not find an output pin for third-party MPEG-2 Decoder filter:\r\n\r\nName:\t%s\r\nGUID:\t%s",
        {"Your selected third-party MPEG-2 Decoder filter does not seem to provide\r\nthe features necessary for "
         "burning-in:\r\n\r\nName:\t%s\r\nGUID:\t%s\r\n\r\nPlease select another \"MPEG-2 Video Decoder\" in the "
         "Tools>Options menu.",
         "Could not connect third-party MPEG-2 decoder to meta layer",
         "Could not connect third-party MPEG-2 decoder to meta layer 1"}};
    return kTexts;
}

HRESULT CM2TBurner::AddMetadataGrabber()
{
    // The grabber gets a bare pointer to the store, which is why the destructor stops the graph
    // first.
    const auto setUp = [this](CM2TGrabberTrans& grab) {
        grab.m_pMetaMap = &m_hdvMap;
        grab.m_b720 = m_b720;
    };
    return AddGrabber<CM2TGrabberTrans>("M2T grab", "Could not create the M2T layer", "Could not add M2T reader", setUp);
}

bool CM2TBurner::GetEndOfRunReport(BurnInEndOfRunReport* report)
{
    // Without a layer there are no times to give, and the report is left unchanged.
    if (!m_pM2TLayer)
        return false;
    int64_t start = 0, end = 0;
    int32_t zone = 0, source = 0;
    m_pM2TLayer->GetRecordingTimes(&start, &end, &zone, &source);
    report->creationTime = uint64_t(start);
    report->modificationTime = uint64_t(end);
    report->timeZoneMinutes = zone;
    report->dateSource = source;
    return true;
}
