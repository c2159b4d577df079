/*
 * Builds the source side of a program-stream burn-in and works out which date the recording gets.
 * LoadSource opens the reader, takes the picture format and time stamps from it and settles the
 * date source; the sound, decoder, grabber and layer steps then rely on those values. The grabber
 * and the layer share m_psMap, one writing what the other reads. Progress and ranges are counted
 * in blocks of the reader's size, not in frames. After the run the dates and place come back from
 * the layer, the camera names from the reader.
 */
#include "burnin/PSBurner.h"

#include "burnin/BurnerLayerSetup.h"
#include "burnin/PSGrabberTrans.h"

#include "core/camera/AvcDateSource.h"
#include "core/camera/CompanionDates.h"
#include "core/graph/GraphPins.h"
#include "mpegps/PSDemultiplexor.h"
#include "mpegps/PSLayerTrans.h"
#include "mpegps/PsCompanionDates.h"

#include "com/ComPtr.h"
#include "com/ObjBase.h"
#include "dshow/base/Guids.h"

#include <algorithm>
#include <new>

// The audio road is not set here, because BuildPsAudio changes it for a single call when the
// recording's sound is MPEG audio.
BurnInFamilyTraits CPSBurner::OutputChainTraits()
{
    BurnInFamilyTraits t;
    t.mediaSeekingText = "Could not create the Media Seek object";
    t.readsUnresizedOverlayType = false;
    t.copyForDecoders = false;
    t.uncompressedWmvMuxName = "WMV Mux";
    t.converterToMpgMuxText = "Could not connect from color converter";
    t.fastAviInterleaving = false;
    t.lpcmByteSwap = true;
    t.metaBranch = {"grabber", "Could not connect grabber to renderer"};
    t.metaBranchPlace = BurnInMetaBranchPlace::AfterLayer;
    t.decoderName = "3rd party MPEG-2 Decoder";
    return t;
}

CPSBurner::CPSBurner() { m_traits = OutputChainTraits(); }

CPSBurner::~CPSBurner()
{
    // The layer reads this burner's store: the graph stops before the store goes.
    Stop();
    // The base's reference can keep the layer alive after m_psMap, a member of this class, is
    // destroyed, so its pointer to the map is cleared first.
    if (m_pPsLayer)
        m_pPsLayer->m_metaMap = nullptr;
    m_pPsLayer = nullptr;
    m_pDemux = nullptr;
}

int32_t CPSBurner::GetMetadataSource(std::string* sideFile)
{
    // The mode decides, not m_companion itself: a failed try in ResolveDateSource leaves the path
    // of an unusable companion there.
    if (sideFile)
        *sideFile = m_nDateSourceMode == DateSourceMoi || m_nDateSourceMode == DateSourceThm ? m_companion
                                                                                              : std::string();
    return m_nDateSourceMode;
}

// False, with *count untouched, until MakeLayer has made the layer.
bool CPSBurner::GetUnitsProcessed(int64_t* count) const
{
    if (!m_pPsLayer || !count)
        return false;
    *count = m_pPsLayer->CurrentPosition();
    return true;
}

// Replaces the wanted mode by the one that worked, or by DateSourceNone, and sets the date that
// belongs to stream time 0. It needs the loaded reader, m_llFirstPts and m_llStreamTicks.
void CPSBurner::ResolveDateSource()
{
    const char* input = m_request.inputPath.c_str();
    FILETIME date{};
    auto moi = [&] {
        m_companion = CompanionPath(input, ".MOI");
        if (!ReadMoiDate(input, &date))
            return false;
        m_llDateBase = FileTimeValue(date);
        return true;
    };
    auto thm = [&] {
        m_companion = CompanionPath(input, ".THM");
        if (!ReadThmDate(input, &date, &m_thm))
            return false;
        m_bThm = true;
        m_llDateBase = FileTimeValue(date);
        return true;
    };
    auto fileTime = [&](bool created) {
        if (!(created ? ReadFileCreationTime(input, &date) : ReadFileLastWriteTime(input, &date)))
            return false;
        m_llDateBase = FileTimeValue(date);
        // Ticks are 90 kHz and file times 100 ns, hence the factor 1000/9: a stream of 900000
        // ticks (10 s) moves the date back by 100000000.
        if (!created)
            m_llDateBase -= m_llStreamTicks * 1000 / 9;  // the last write marks the recording's end
        return true;
    };
    const bool embedded = m_pDemux->HasCameraRecords();
    switch (m_nDateSourceMode) {
    case DateSourceEmbedded: m_nDateSourceMode = embedded ? DateSourceEmbedded : DateSourceNone; break;
    case DateSourceMoi: m_nDateSourceMode = moi() ? DateSourceMoi : DateSourceNone; break;
    case DateSourceThm: m_nDateSourceMode = thm() ? DateSourceThm : DateSourceNone; break;
    case DateSourceCreation: m_nDateSourceMode = fileTime(true) ? DateSourceCreation : DateSourceNone; break;
    case DateSourceLastWrite: m_nDateSourceMode = fileTime(false) ? DateSourceLastWrite : DateSourceNone; break;
    // The first source that answers wins, and the later ones are then not read. File times are not
    // tried here, so they count only when asked for by their own mode.
    case DateSourceAutomatic:
        m_nDateSourceMode = embedded ? DateSourceEmbedded
                            : thm()  ? DateSourceThm
                            : moi()  ? DateSourceMoi
                                     : DateSourceNone;
        break;
    default: m_nDateSourceMode = DateSourceNone; break;
    }
    // A date set by the job replaces the one found but leaves the mode alone. It comes before the
    // shift below, so it too is taken as the first picture's date: with a first stamp of 90000 the
    // base lies 10000000 (1 s) earlier.
    if (m_bBaseSet)
        m_llDateBase = m_llBaseDateTime;
    // The base belongs to stream time 0, the first picture's.
    m_llDateBase = int64_t(uint64_t(m_llDateBase) - uint64_t(m_llFirstPts) * 1000 / 9);
}

// Chooses between passing the sound on as it is and building a decoding branch, by the sound's
// kind and the output container.
HRESULT CPSBurner::BuildPsAudio(IPin* audio, const BurnInDecoderChoice& ac3Decoder)
{
    const int32_t kind = m_pDemux->AudioKind();
    const BurnInContainer container = OutputTypeRow().container;
    const bool mp4 = container == BurnInContainer::Mp4;
    const bool mpg = container == BurnInContainer::ProgramStream;
    const bool decodesAc3 = mpg || (mp4 ? m_request.encodeAac : m_request.decodeAudio);
    // AC-3 is decoded for a program-stream output in any case, for MP4 only when AAC is to be
    // encoded, and otherwise when the job asks for decoded sound. Without a decoder the build
    // stops with detail code 6 and an empty text.
    if (kind == PsAudioAc3 && decodesAc3 && ac3Decoder.clsid == GUID_NULL) {
        m_nBuildFailureDetail = 6;
        return Fail("", E_FAIL);
    }
    if (mp4 && !m_request.encodeAac && kind != PsAudioLpcm) {
        // MP4 keeps the sound as the recording has it.
        m_pAudioOut = audio;
        // m_pAudioOut holds a reference of its own, while the caller keeps the one it passed in.
        m_pAudioOut->AddRef();
        return S_OK;
    }
    if (kind != PsAudioMpeg)
        return BuildAudioBranch(audio, ac3Decoder);
    // MPEG audio is decoded first, as the HDV burner's always is.
    const BurnInAudioRoad road = m_traits.audioRoad;
    m_traits.audioRoad = BurnInAudioRoad::MpegAudioDecoder;
    const HRESULT hr = BuildAudioBranch(audio, ac3Decoder);
    // The road is put back on failure as well, since m_traits outlives this call.
    m_traits.audioRoad = road;
    return hr;
}

CLayerOverlayTrans* CPSBurner::MakeLayer()
{
    // The layer gets the same map that AddMetadataGrabber gives the grabber.
    m_pPsLayer = NewLayer<CPSLayerTrans>(&m_psMap);
    return m_pPsLayer;
}

void CPSBurner::SetUpLayerTexts()
{
    // The THM values go along only if ReadThmDate succeeded; a null tells the layer there are
    // none.
    m_pPsLayer->SetDateSource(m_nDateSourceMode, m_llDateBase, m_bBaseSet, m_bThm ? &m_thm : nullptr);
}

// Only the video decoder is checked here. Whether AC-3 needs one depends on the sound, which is
// known once the reader has loaded, so BuildPsAudio checks that.
HRESULT CPSBurner::CheckDecoderChoices(const BurnInBuildRequest& request)
{
    if (request.decoders.empty() || request.decoders[0].clsid == GUID_NULL) {
        m_nBuildFailureDetail = 4;
        return Fail("", E_FAIL);
    }
    return S_OK;
}

HRESULT CPSBurner::LoadSource(const BurnInBuildRequest& request)
{
    auto* demux = new (std::nothrow) PSDemultiplexor();
    if (!demux)
        return Fail("Could not create the PS reader", E_FAIL);
    m_pDemux = demux;
    m_pReader = demux;
    m_pReader->AddRef();
    int32_t reason = 0;
    demux->Load(request.inputPath.c_str(), &reason);
    // The outcome is read from reason, not from what Load returns.
    if (reason != PsLoaded)
        return Fail(PsLoadFailureText(reason).c_str(), E_FAIL);
    const PsVideoParams& video = demux->VideoParams();
    // A stream that names no frame rate cannot be timed: refused rather than divided by.
    if (video.rateNumerator <= 0 || video.rateDenominator <= 0)
        return Fail("Could not load PS file (no frame rate)", E_FAIL);
    m_make = demux->GetFirstCameraText();
    m_model = demux->GetSecondCameraText();
    m_llFirstPts = demux->FirstVideoPts();
    // Held at 0 or more, so that a last stamp below the first cannot move a last-write date
    // forward.
    m_llStreamTicks = std::max<int64_t>(demux->LastGopLargestPts() - m_llFirstPts, 0);
    ResolveDateSource();

    // One progress unit is one block, so the duration is 1 and the total is the file size in whole
    // blocks; ApplyRange replaces total and first unit for a partial run.
    m_llProgressFrameDuration = 1;
    m_llFirstFrame = 0;
    m_llFrameTotal = demux->FileSize() / demux->BlockSize();
    m_nVideoCodecFamily = 4;
    m_nSourceWidth = video.width;
    // MPEG-2 codes the height in multiples of 16, so 1080 lines arrive as 1088, of which the last
    // 8 are padding.
    m_nSourceHeight = video.height == 1088 ? 1080 : video.height;
    // A missing or zero aspect becomes 1, so neither term can be 0 in a later division.
    m_nPixelAspectX = video.aspectX > 0 ? video.aspectX : 1;
    m_nPixelAspectY = video.aspectY > 0 ? video.aspectY : 1;
    m_nRateNumerator = video.rateNumerator;
    m_nRateDenominator = video.rateDenominator;
    m_nInterlace = 0;
    SetDisplayAspectFromPixels();
    // In 100 ns, rounded down: 30000/1001 gives 333666. The rate check above keeps the divisor
    // from being 0.
    m_llFrameDuration = 10000000LL * m_nRateDenominator / m_nRateNumerator;
    return S_OK;
}

HRESULT CPSBurner::BuildSourceAudio(IPin* audio)
{
    // A recording without sound is no failure: the build goes on without an audio branch.
    if (!audio)
        return S_OK;
    m_nSourceAudioType = m_pDemux->AudioKind();
    return BuildPsAudio(audio, m_request.decoders.size() > 1 ? m_request.decoders[1] : BurnInDecoderChoice{});
}

const CMpeg2SourceBurner::VideoPathTexts& CPSBurner::VideoTexts() const
{
    // Static, because the caller keeps a reference to it. The input text is not null, so
    // AddVideoDecoder also looks for the decoder's input pin.
    static const VideoPathTexts kTexts{
        "Could not add 3rd party Decoder filter",
        "Could not find an input pin for 3rd party MPEG Decoder filter:\r\n\r\nName:\t%s\r\nGUID:\t%s",
        "Could not find an output pin for 3rd party MPEG-2 Decoder filter:\r\n\r\nName:\t%s\r\nGUID:\t%s",
        {"Your selected 3rd party MPEG-2 Decoder filter does not seem to provide the features necessary for "
         "burning-in:\r\n\r\nName:\t%s\r\nGUID:\t%s\r\n\r\nPlease select another \"MPEG-2 Video Decoder\" in the "
         "Tools>Options menu.",
         "Could not connect 3rd party MPEG-2 decoder to meta layer",
         "Could not connect 3rd party MPEG decoder to meta layer 1"}};
    return kTexts;
}

HRESULT CPSBurner::AddMetadataGrabber()
{
    return AddGrabber<CPSGrabberTrans>("PS grab", "Could not create the PS layer", "Could not add PS grabber",
                                       [this](CPSGrabberTrans& grab) { grab.m_pMetaMap = &m_psMap; });
}

// Needs the loaded reader; the layer is told of the end only if it exists already.
HRESULT CPSBurner::ApplyRange(BurnInRangePoint start, BurnInRangePoint stop)
{
    const int64_t unit = m_pDemux->BlockSize();
    m_pDemux->SetStartPosition(start.position, start.index);
    m_pDemux->SetStopPosition(stop.position, stop.index);
    if (m_pPsLayer) {
        // When both points share one byte offset, the end is passed as the distance between their
        // indexes: start index 3 and stop index 10 give 7. Otherwise the stop's own index counts.
        if (stop.position >= 0 && start.position == stop.position)
            m_pPsLayer->SetRangeEnd(stop.position, int64_t(stop.index) - start.index, true);
        else
            m_pPsLayer->SetRangeEnd(stop.position, stop.index, false);
    }
    const int64_t first = std::clamp<int64_t>(start.position, 0, m_pDemux->FileSize());
    const int64_t end = stop.position < 0 ? m_pDemux->FileSize() : std::min(stop.position, m_pDemux->FileSize());
    // The + 1 counts the block the stop lies in and keeps the total at 1 or more, even for an
    // empty range. With 98304-byte blocks, a start of 196608 and a stop of 491520 give 294912 /
    // 98304 + 1 = 4 blocks, the first being number 2.
    m_llFrameTotal = (end > first ? end - first : 0) / unit + 1;
    m_llFirstFrame = first / unit;
    return S_OK;
}

// Without a layer there is nothing to report, and *report stays as it was. The layer writes the
// place straight into the report, while times, zone and source pass through locals.
bool CPSBurner::GetEndOfRunReport(BurnInEndOfRunReport* report)
{
    if (!m_pPsLayer)
        return false;
    int64_t creation = 0, modification = 0, gpsTime = 0;
    int32_t zone = 0, source = 0;
    m_pPsLayer->GetRunReport(&creation, &modification, &zone, &gpsTime, &report->latitude, &report->longitude,
                             &report->altitude, &source);
    report->creationTime = uint64_t(creation);
    report->modificationTime = uint64_t(modification);
    report->timeZoneMinutes = zone;
    report->sourceTime = uint64_t(gpsTime);
    report->dateSource = source;
    report->make = m_make;
    report->model = m_model;
    return true;
}
