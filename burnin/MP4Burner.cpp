/*
 * Builds the source side of an MP4 burn-in graph and answers for its range, position and final
 * report. LoadSource comes first: it opens the demultiplexer, settles where the recording date
 * comes from, reads the clip's facts through a second reader and normalises the frame timing. The
 * decoder, audio, layer and grabber steps then work from the members it filled. The grabber and
 * the layer share m_metaMap, and the layer pointer kept by MakeLayer later serves the position and
 * the report.
 */
#include "burnin/MP4Burner.h"

#include "burnin/BurnerLayerSetup.h"
#include "burnin/MP4GrabberTrans.h"

#include "core/camera/AvcDateSource.h"
#include "core/camera/CompanionDates.h"
#include "core/graph/AcceptingTrans.h"
#include "core/graph/GraphPins.h"
#include "core/mp4/Mp4Movie.h"
#include "core/mp4/Mp4RawReader.h"
#include "core/mp4/Mp4SampleDescription.h"
#include "core/text/Printf.h"
#include "core/text/StatusText.h"
#include "mp4/MP4LayerTrans.h"
#include "mp4/Mpeg4Demultiplexor.h"

#include "com/ComPtr.h"
#include "com/ObjBase.h"
#include "dshow/base/Guids.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

using Mpeg4DemuxNamespace::CMP4RawReader;
using Mpeg4DemuxNamespace::Mpeg4Demultiplexor;

namespace {

// The codec of the first video track: its family, the decoder's place among the job's decoders,
// its missing-decoder code and the word the messages use.
struct VideoCodec {
    int32_t family;
    size_t decoder;
    int32_t missing;
    const char* word;
    const char* option;
};

// The family and the decoder's index are separate numberings: MPEG-2 is family 4 but takes decoder
// 0. Indexes 4 and 5 of the same list are the AAC and AC-3 decoders used by BuildMp4Audio. An
// unlisted kind returns false and leaves *codec alone.
bool CodecOfTrack(int32_t kind, VideoCodec* codec)
{
    switch (kind) {
    case Mp4KindH264: *codec = {1, 1, kMissingAvcDecoder, "AVC", "AVC/H.264 Video Decoder"}; return true;
    case Mp4KindHevc: *codec = {2, 2, kMissingHevcDecoder, "HEVC", "HEVC/H.265 Video Decoder"}; return true;
    case Mp4KindMpeg4Video: *codec = {3, 3, kMissingMpeg4Decoder, "MPEG-4", "MPEG-4 Video Decoder"}; return true;
    case Mp4KindMpeg2Video: *codec = {4, 0, kMissingMpeg2Decoder, "MPEG-2", "MPEG-2 Video Decoder"}; return true;
    default: return false;
    }
}

// Family 3 has no case of its own and takes the default.
const char* CodecWord(int32_t family)
{
    switch (family) {
    case 1: return "AVC";
    case 2: return "HEVC";
    case 4: return "MPEG-2";
    default: return "MPEG-4";
    }
}

// Absent and all-blank texts both give an empty string, so callers need not tell them apart.
std::string Trimmed(const std::optional<std::string>& text)
{
    if (!text)
        return std::string();
    const size_t first = text->find_first_not_of(" \t\r\n");
    if (first == std::string::npos)
        return std::string();
    return text->substr(first, text->find_last_not_of(" \t\r\n") - first + 1);
}

// Both bounds belong to the range.
bool In(int64_t v, int64_t low, int64_t high) { return v >= low && v <= high; }

} // namespace

// Works in units of 100 ns and in a fixed order: pull near rates to a standard one, absorb
// rounding in the duration, then set the flags, whose exact comparisons rely on the first two
// steps. An output without MPEG-2 rules gets only the rounding step and no flag.
Mp4FrameTiming NormaliseMp4FrameTiming(Mp4FrameTiming t, int32_t outputType)
{
    const BurnInMpeg2Rules rules = BurnInOutputTypeOf(outputType).mpeg2;
    // A reference into the by-value copy, so changes to d are returned with t.
    int64_t& d = t.duration;
    auto rate = [&t](int32_t n, int32_t m) {
        t.numerator = n;
        t.denominator = m;
    };
    if (rules == BurnInMpeg2Rules::Mpg) {
        // Durations that are already standard keep their own fraction. The others split at 333499:
        // 333600 becomes 333666 at 30000/1001, while 333400 becomes 333333 at 30/1.
        if (d != 333666 && d != 333667 && d != 333333 && d != 400000) {
            if (In(d, 333499, 340339)) {
                d = 333666;
                rate(30000, 1001);
            } else if (In(d, 326666, 333498)) {
                d = 333333;
                rate(30, 1);
            }
        }
    } else if (rules == BurnInMpeg2Rules::Dvd) {
        // The DVD rules have no 30 fps, so 333333 falls in this range too and becomes 333666 at
        // 30000/1001.
        if (d != 333666 && d != 333667 && d != 400000 && In(d, 326992, 340339)) {
            d = 333666;
            rate(30000, 1001);
        }
    }
    // Two percent either side of 25 fps counts as 25 fps: 395000 becomes 400000 with the fraction
    // 25/1.
    if (rules != BurnInMpeg2Rules::None && In(d, 392000, 408000)) {
        d = 400000;
        rate(25, 1);
    }
    // Each row is low, high and the value to use. Rounding can put one rate a unit or so apart:
    // 30000/1001 arrives as 333667 and leaves as 333666. Only the duration changes here; the
    // fraction stays.
    static constexpr int64_t kRows[][3] = {{417082, 417084, 417083}, {416665, 416667, 416666}, {399999, 400001, 400000},
                                           {333665, 333668, 333666}, {333332, 333334, 333333}, {199999, 200001, 200000},
                                           {166832, 166835, 166833}, {166665, 166667, 166666}};
    for (const auto& row : kRows)
        if (In(d, row[0], row[1])) {
            d = row[2];
            break;
        }
    // For DVD, 59.94 and 50 fps are marked for decimation, and whatever is not 29.97 or 25 fps
    // needs a rate change. 60 fps, 166666 after the table, is therefore a rate change and not a
    // decimation.
    if (rules == BurnInMpeg2Rules::Dvd) {
        if (d == 166833 || d == 200000)
            t.decimate = true;
        else if (d != 333666 && d != 333667 && d != 400000)
            t.rateChange = true;
    } else if (rules == BurnInMpeg2Rules::Mpg) {
        static constexpr int64_t kStandard[] = {417083, 417084, 416666, 416667, 400000, 333666, 333667, 333333,
                                                333334, 200000, 166832, 166833, 166834, 166666, 166667};
        // The search is exact, so a duration that no step above moved onto a listed value, such as
        // 500000 (20 fps), is flagged.
        t.rateChange = std::find(std::begin(kStandard), std::end(kStandard), d) == std::end(kStandard);
    }
    return t;
}

CMP4Burner::CMP4Burner()
{
    m_traits.mediaSeekingText = "Could not create the Media Seek object";
    m_traits.mpgAtMost1080 = true;
    m_traits.xvidTakesRgb32 = true;
    m_traits.uhdPaddedHeight = true;
    m_traits.fastAviInterleaving = false;
    m_traits.wmvAudioTypeAtSetUp = false;
    // The frame size is known before the demultiplexer is asked for its pins; the grabber comes
    // once the audio reaches the multiplexer.
    m_traits.frameSizeCheck = BurnInFrameSizeCheck::BeforeReader;
    m_traits.metaBranchPlace = BurnInMetaBranchPlace::AfterAudio;
    m_traits.noVideoPinText = "No video track";
}

// The layer pointer is only cleared, as MakeLayer took no reference for it; the demultiplexer
// pointer gives back the one OpenDemux took.
CMP4Burner::~CMP4Burner()
{
    m_pMp4Layer = nullptr;
    ReleaseInterface(m_pDemuxFilter);
}

// After LoadSource this is the mode that really supplied the date, not the one requested. The side
// file's path is given only in the THM mode and is otherwise empty, even if a THM file was tried.
int32_t CMP4Burner::GetMetadataSource(std::string* sideFile)
{
    if (sideFile)
        *sideFile = m_nDateSourceMode == DateSourceThm ? m_thmPath : std::string();
    return m_nDateSourceMode;
}

// The whole movie's duration until ApplyRange replaces it with the length of the range.
HRESULT CMP4Burner::GetTotalLength(int64_t* length)
{
    if (!length)
        return E_POINTER;
    *length = m_llTotalLength;
    return S_OK;
}

// Sets m_thmPath whether or not a date is found; the exposure values and the recording start
// change only on success.
bool CMP4Burner::ReadThm()
{
    FILETIME date{};
    JpegExifValues v;
    const std::string& input = m_request.inputPath;
    const size_t dot = input.find_last_of('.');
    const size_t slash = input.find_last_of("/\\");
    // A dot counts as an extension only after the last slash: "C:\a.b\clip" becomes
    // "C:\a.b\clip.THM", and "C:\a\clip.mp4" becomes "C:\a\clip.THM".
    m_thmPath = (dot == std::string::npos || (slash != std::string::npos && dot < slash) ? input
                                                                                          : input.substr(0, dot)) +
                ".THM";
    if (!ReadThmDate(input.c_str(), &date, &v))
        return false;
    m_bExposure = true;
    m_exposure = {v.exposureTime, v.fNumber,         v.exposureMode, v.exposureProgram,
                  v.gainControl,  v.subjectDistance, v.whiteBalance, v.lightSource};
    m_llRecordingStart = FileTimeValue(date);
    return true;
}

// Turns the requested mode into the one that worked, with 1 as the result whenever a source yields
// nothing. Needs the demultiplexer connected by OpenDemux, since the movie's own date is asked
// from it.
void CMP4Burner::ResolveDateSource()
{
    auto* demux = static_cast<Mpeg4Demultiplexor*>(m_pDemuxFilter);
    auto fromMovie = [&] {
        // The eight words mix types: 0, 1 and 5 hold the bits of floats, the rest integers. The
        // copy reinterprets the bits, where a cast would convert the numbers.
        uint32_t values[8] = {};
        if (demux->GetEmbeddedExif(values)) {
            m_bExposure = true;
            float f[8];
            std::memcpy(f, values, sizeof f);
            m_exposure = {f[0], f[1], int32_t(values[2]), int32_t(values[3]), int32_t(values[4]), f[5],
                          int32_t(values[6]), int32_t(values[7])};
        }
        int32_t from = 0;
        m_llRecordingStart = demux->GetRecordingTime(&from);
        // The rate and the exposure are kept even if the movie has no date and the lambda returns
        // false. They are read only in the modes that reach this lambda.
        m_bRateKnown = demux->GetFrameRate(&m_dRate);
        return m_llRecordingStart != 0;
    };
    auto fileTime = [&](bool created) {
        FILETIME t{};
        if (!(created ? ReadFileCreationTime(m_request.inputPath.c_str(), &t)
                      : ReadFileLastWriteTime(m_request.inputPath.c_str(), &t)))
            return false;
        m_llRecordingStart = FileTimeValue(t);
        return true;
    };
    switch (m_nDateSourceMode) {
    case 3: m_nDateSourceMode = fromMovie() ? 3 : 1; break;
    case 6: m_nDateSourceMode = ReadThm() ? 6 : 1; break;
    case 7: m_nDateSourceMode = fileTime(true) ? 7 : 1; break;
    case 8: m_nDateSourceMode = fileTime(false) ? 8 : 1; break;
    // Mode 9 is a search: the THM file first, then the movie. It is stored as 6 or 3, so later
    // users see the actual source.
    case 9: m_nDateSourceMode = ReadThm() ? 6 : fromMovie() ? 3 : 1; break;
    default: m_nDateSourceMode = 1; break;
    }
    // Comes last because a base date set by the user overrides any date found above. The mode
    // keeps naming the source that was resolved.
    if (m_bBaseSet)
        m_llRecordingStart = m_llBaseDateTime;
}

// Puts the file reader and the demultiplexer into the graph and joins them. The file is loaded
// before the connection, as the reader needs a file to offer a typed output pin.
HRESULT CMP4Burner::OpenDemux()
{
    const std::string& input = m_request.inputPath;
    CComPtr<IBaseFilter> file;
    HRESULT hr = CoCreateInstance(CLSID_AsyncReader, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&file));
    if (FAILED(hr))
        return Fail("Could not create the file reader", hr);
    if (FAILED(hr = m_pGraph->AddFilter(file, input.c_str())))
        return Fail("Could not add the file reader", hr);
    CComQIPtr<IFileSourceFilter> load(file);
    // Without the interface hr still holds the success of AddFilter, so E_NOINTERFACE stands in
    // for it.
    if (!load || FAILED(hr = load->Load(input.c_str(), nullptr)))
        return Fail("Could not add source filter", FAILED(hr) ? hr : E_NOINTERFACE);
    auto* demux = new (std::nothrow) Mpeg4Demultiplexor();
    if (!demux)
        return Fail("Could not create the MP4 Demux", E_FAIL);
    // Two members point at the same object and each takes its own reference, because they are
    // released separately. Both are set before the remaining steps, so a failure below leaves the
    // object owned.
    m_pDemuxFilter = demux;
    m_pDemuxFilter->AddRef();
    m_pReader = demux;
    m_pReader->AddRef();
    demux->VideoHoldBack = 3;
    if (FAILED(hr = m_pGraph->AddFilter(m_pDemuxFilter, "MP4 Demux")))
        return Fail("Could not add MP4 Demux", hr);
    if (FAILED(hr = ConnectFiltersDirect(m_pGraph, file, m_pDemuxFilter)))
        return Fail("Could not connect from file reader", hr);
    return S_OK;
}

// Reads the clip with a raw reader of its own, independent of the graph, and picks the job's
// decoder for the first video track. Durations and rates stored here are the source's; LoadSource
// normalises them afterwards.
HRESULT CMP4Burner::ReadSourceFacts(const BurnInBuildRequest& request, BurnInDecoderChoice* decoder)
{
    auto reader = std::make_unique<CMP4RawReader>();
    if (!reader)
        return Fail("Failed to create MP4 reader", E_FAIL);
    HRESULT hr = reader->OpenFile(request.inputPath.c_str());
    if (FAILED(hr))
        return Fail("Failed to open MP4 reader", hr);
    VideoCodec codec{};
    if (!reader->VideoTrack() || !CodecOfTrack(reader->VideoTrack()->GetKind(), &codec))
        return Fail("Unsupported video type", E_FAIL);
    m_nVideoCodecFamily = codec.family;
    *decoder = codec.decoder < request.decoders.size() ? request.decoders[codec.decoder] : BurnInDecoderChoice{};
    // The cause travels as a code in m_nBuildFailureDetail, with an empty message. A decoder list
    // too short for the codec ends here as well, through the empty choice.
    if (decoder->clsid == GUID_NULL) {
        m_nBuildFailureDetail = codec.missing;
        return Fail("", E_FAIL);
    }
    if (const auto& movie = reader->Movie()) {
        m_make = Trimmed(movie->make);
        m_model = Trimmed(movie->model);
        m_nZoneMinutes = movie->timeZone;
    }
    Mp4VideoCodecInfo info;
    // A clip whose rate is not known cannot be timed: refused rather than divided by.
    if (FAILED(hr = reader->GetVideoCodecInfo(&info)) || info.frameRateNum == 0 || info.frameRateDen == 0)
        return Fail(kMp4InfoFailureText, FAILED(hr) ? hr : E_FAIL);
    const int64_t n = info.frameRateNum, m = info.frameRateDen;
    // Rounds to the nearest 100 ns by adding half the divisor: 30000/1001 gives (10010000000 +
    // 15000) / 30000 = 333667. The check above keeps n from being zero.
    m_llFrameDuration = (m * 10000000 + n / 2) / n;
    reader->GetDuration(&m_llMovieDuration);
    m_llTotalLength = m_llMovieDuration;
    m_nSourceAudioType = reader->GetAudioType();
    m_nRateNumerator = int32_t(n);
    m_nRateDenominator = int32_t(m);
    // The picture as shown: H.264 and HEVC pictures are coded in whole blocks and cropped.
    m_nSourceWidth = info.shownWidth > 0 ? info.shownWidth : info.width;
    const int32_t height = info.shownHeight > 0 ? info.shownHeight : info.height;
    // 1088 and 2176 are 1080 and 2160 padded to whole blocks, so they are cut back even where no
    // cropped size was given.
    m_nSourceHeight = height == 1088 ? 1080 : height == 2176 ? 2160 : height;
    m_nPixelAspectX = info.sarWidth > 0 ? info.sarWidth : 1;
    m_nPixelAspectY = info.sarHeight > 0 ? info.sarHeight : 1;
    m_nInterlace = info.interlace == 1 ? 1 : 0;
    // Settings 1 to 4 force a rotation in steps of 90 degrees; any other value takes the one
    // stored in the file.
    switch (m_nRotation) {
    case 1: m_nRotationDegrees = 0; break;
    case 2: m_nRotationDegrees = 90; break;
    case 3: m_nRotationDegrees = 180; break;
    case 4: m_nRotationDegrees = 270; break;
    default: m_nRotationDegrees = info.rotation; break;
    }
    return S_OK;
}

// Refuses impossible combinations first, then either passes the source pin on or builds a decoding
// branch. On success m_pAudioOut is the pin that the output side takes, and it stays unset when
// there is no audio pin.
HRESULT CMP4Burner::BuildMp4Audio(IPin* audio, const BurnInBuildRequest& request)
{
    const BurnInContainer container = OutputTypeRow().container;
    const bool mp4 = container == BurnInContainer::Mp4;
    const int32_t type = m_nSourceAudioType;
    const bool aac = type == Mp4AudioAac, ac3 = type == Mp4AudioAc3;
    const bool pcm = type == Mp4AudioPcmLittleEndian || type == Mp4AudioPcmBigEndian;
    const BurnInDecoderChoice aacDecoder = request.decoders.size() > 4 ? request.decoders[4] : BurnInDecoderChoice{};
    const BurnInDecoderChoice ac3Decoder = request.decoders.size() > 5 ? request.decoders[5] : BurnInDecoderChoice{};
    if (!m_request.decodeAudio) {
        if (aac && container == BurnInContainer::Asf)
            return Fail("The input file contains audio in the AAC format.\r\n\r\nLimitations in the WMV file format "
                        "mean that AAC audio can not be stored directly in a WMV file.\r\n\r\nIf you need to include "
                        "audio in the burned-in WMV file, check the \"Store audio in PCM format\" box in "
                        "Tools>Options>Burn-In>Output>WMV Settings which will store the audio in PCM format instead "
                        "of AAC. The PCM format is also better supported by other applications.",
                        E_FAIL);
    } else if (aac && aacDecoder.clsid == GUID_NULL) {
        m_nBuildFailureDetail = kMissingAacDecoder;
        return Fail("", E_FAIL);
    } else if (ac3 && ac3Decoder.clsid == GUID_NULL) {
        m_nBuildFailureDetail = kMissingAc3Decoder;
        return Fail("", E_FAIL);
    } else if (!aac && !ac3 && !pcm) {
        return Fail("Unrecognised audio type. Must be AAC, AC-3 or LPCM", E_FAIL);
    }
    if (!audio)
        return S_OK;

    // What the output keeps as it comes.
    if ((mp4 && (!m_request.encodeAac || aac)) || (!mp4 && (!m_request.decodeAudio || pcm))) {
        // No decoder is inserted: the demultiplexer's pin itself becomes the output, with a
        // reference of its own. For an MP4 output, AAC always ends here; AC-3 does so only when
        // encoding to AAC is off.
        m_pAudioOut = audio;
        m_pAudioOut->AddRef();
        return S_OK;
    }
    if (!aac)
        return BuildAudioBranch(audio, ac3Decoder);

    // AAC decoded for the AVI, MPG and WMV outputs, its type learnt through a null renderer.
    CComPtr<IBaseFilter> decoder;
    HRESULT hr = CoCreateInstance(aacDecoder.clsid, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&decoder));
    if (FAILED(hr))
        return Fail(FormatThirdPartyLoadError(aacDecoder.clsid, aacDecoder.name.c_str(), "audio decoder").c_str(), hr);
    if (container == BurnInContainer::ProgramStream)
        ConfigureAudioDecoder(decoder);
    if (FAILED(hr = m_pGraph->AddFilter(decoder, "Audio Decoder")))
        return Fail("Could not add audio decoder", hr);
    if (FAILED(hr = ConnectPinToFilterDirect(m_pGraph, audio, decoder)))
        return Fail("Could not connect to audio decoder", hr);
    HRESULT made = S_OK;
    auto* pass = new (std::nothrow) CAcceptingTrans(nullptr, &made);
    if (!pass)
        return Fail("Could not create the PCM trans", E_FAIL);
    // The smart pointer takes the filter over before the result is checked, so each later return
    // releases it.
    CComPtr<IBaseFilter> accept(pass);
    if (FAILED(made))
        return Fail("Could not create the PCM trans", E_FAIL);
    if (FAILED(hr = m_pGraph->AddFilter(accept, "Accept Audio")))
        return Fail("Could not add accept filter", hr);
    if (FAILED(hr = ConnectFiltersDirect(m_pGraph, decoder, accept)))
        return Fail("Could not connect to audio decoder pcm", hr);
    CComPtr<IPin> decoded;
    if (FAILED(hr = FindFilterPin(accept, PINDIR_OUTPUT, &decoded)))
        return Fail("Could not find audio decoder output pin pcm", hr);
    if (FAILED(hr = ProbeDecodedAudio(decoded, false)))
        return hr;
    // The members change only after the whole chain is connected and probed. Detach hands the
    // local references to them, so no further AddRef is needed.
    ReleaseInterface(m_pAudioDecoder);
    m_pAudioDecoder = decoder.Detach();
    m_pAudioOut = decoded.Detach();
    return S_OK;
}

CLayerOverlayTrans* CMP4Burner::MakeLayer()
{
    // The layer reads the same map that AddMetadataGrabber gives to the grabber. The pointer is
    // kept to reach the MP4-specific calls later.
    m_pMp4Layer = NewLayer<CMP4LayerTrans>(&m_metaMap);
    return m_pMp4Layer;
}

// Needs the layer from MakeLayer, and LoadSource before it: the frame duration must already be
// normalised and the date source resolved.
void CMP4Burner::SetUpLayerTexts()
{
    CMP4LayerTrans& l = *m_pMp4Layer;
    l.m_frameDuration = m_llFrameDuration;
    l.SetDateSource(m_nDateSourceMode, m_bBaseSet, m_bRateKnown, m_dRate, m_bExposure, m_exposure);
    l.SetBaseDate(m_llRecordingStart);
}

HRESULT CMP4Burner::LoadSource(const BurnInBuildRequest& request)
{
    // Set on m_request, not on the parameter, because BuildSourceAudio later passes m_request to
    // BuildMp4Audio.
    if (OutputTypeRow().decodeAlways)
        m_request.decodeAudio = true;
    HRESULT hr = OpenDemux();
    if (FAILED(hr))
        return hr;
    ResolveDateSource();
    if (FAILED(hr = ReadSourceFacts(request, &m_decoderChoice)))
        return hr;
    // The normalised duration replaces the measured one, so the layer, the progress and the
    // frame-to-time sums in ApplyRange all use the same value.
    const Mp4FrameTiming timing =
        NormaliseMp4FrameTiming({m_llFrameDuration, m_nRateNumerator, m_nRateDenominator}, m_nOutputType);
    m_llFrameDuration = timing.duration;
    m_nRateNumerator = timing.numerator;
    m_nRateDenominator = timing.denominator;
    m_bRateChange = timing.rateChange;
    m_llProgressFrameDuration = m_llFrameDuration;
    SetDisplayAspectFromPixels();
    return S_OK;
}

HRESULT CMP4Burner::BuildSourceAudio(IPin* audio) { return BuildMp4Audio(audio, m_request); }

// Creates the decoder chosen in ReadSourceFacts, connects it to the demultiplexer and returns it
// with the texts for later failures. The caller must still connect its output, whose presence is
// checked here.
HRESULT CMP4Burner::AddVideoDecoder(IPin* video, BurnInVideoDecoder* out)
{
    const BurnInDecoderChoice& choice = m_decoderChoice;
    const char* word = CodecWord(m_nVideoCodecFamily);
    CComPtr<IBaseFilter> decoder;
    const std::string loadText =
        Printf("Could not create third-party %s video decoder filter:\r\n\r\nName: %s\r\nGUID: %s\r\n", word,
               choice.name.c_str(), KobuGuidText(choice.clsid).c_str()) +
        "\r\nThe video decoder's registration with Windows seems to be damaged. If this problem persists, please try "
        "uninstalling and then reinstalling the decoder. If that does not work then you may have to reinstall Windows "
        "to fix its registration mechanism.";
    HRESULT hr = CreateVideoDecoder(choice, loadText, "Video Decoder",
                                    Printf("Could not add third-party %s video decoder", word).c_str(), &decoder);
    if (FAILED(hr))
        return hr;
    if (FAILED(hr = ConnectPinToFilterDirect(m_pGraph, video, decoder)))
        return Fail("Could not connect MP4 Demux to video decoder", hr);
    CComPtr<IPin> decoderOut;
    if (FAILED(hr = FindFilterPin(decoder, PINDIR_OUTPUT, &decoderOut)))
        return Fail(Printf("Could not find an output pin for third-party %s video decoder filter:\r\n\r\nName:\t%s\r\n"
                           "GUID:\t%s",
                           word, choice.name.c_str(), KobuGuidText(choice.clsid).c_str())
                        .c_str(),
                    hr);

    // The family's wording names the codec.
    m_unsuitableDecoderText =
        Printf("Your selected third-party %s Video Decoder filter does not seem to provide the features necessary "
               "for burning-in:\r\n\r\nName:\t%%s\r\nGUID:\t%%s\r\n\r\nPlease select another \"%s\" in the "
               "Tools>Options menu.",
               word, m_nVideoCodecFamily == 1   ? "AVC/H.264 Video Decoder"
                     : m_nVideoCodecFamily == 2 ? "HEVC/H.265 Video Decoder"
                     : m_nVideoCodecFamily == 4 ? "MPEG-2 Video Decoder"
                                                : "MPEG-4 Video Decoder");
    m_decoderToConverterText = Printf("Could not connect third-party %s decoder to meta layer", word);
    m_decoderName = Printf("Third-party %s Video Decoder", word);
    // The traits and out->texts hold bare pointers into these member strings. Local strings would
    // leave them dangling, and so may assigning the members again.
    m_traits.decoderName = m_decoderName.c_str();
    out->filter = decoder;
    out->choice = choice;
    out->texts = {m_unsuitableDecoderText.c_str(), m_decoderToConverterText.c_str(),
                  "Could not connect third-party video decoder to meta layer 1"};
    return S_OK;
}

HRESULT CMP4Burner::AddMetadataGrabber()
{
    CComPtr<IPin> meta;
    HRESULT hr = FindStreamOutputPin(m_pDemuxFilter, &meta);
    if (FAILED(hr))
        return Fail("Could not get meta output pin", hr);
    HRESULT made = S_OK;
    auto* grab = new (std::nothrow) CMP4GrabberTrans(&made);
    if (!grab)
        return Fail("Could not create the MP4 layer", E_FAIL);
    CComPtr<IBaseFilter> grabber(grab);
    if (FAILED(made))
        return Fail("Could not create the MP4 layer", E_FAIL);
    // The grabber holds a plain pointer to a member of the burner, so the burner must outlive the
    // running graph. It is set before the branch is connected, so the first sample already finds
    // the map.
    grab->m_pMetaMap = &m_metaMap;
    return AddMetadataBranch(meta, grabber, "MP4 grab", "Could not add MP4 grab");
}

// Turns a range of frames, both ends included, into times for the seek. With d = 333666 and a
// first frame time of 0, frames 10 to 19 give 3336160 to 6672820, a length of 3336660 or ten
// frames. A negative last frame runs to the end.
HRESULT CMP4Burner::ApplyRange(int64_t firstFrame, int64_t lastFrame)
{
    if (!m_pSeeking)
        return E_UNEXPECTED;
    const int64_t d = m_llFrameDuration, total = m_llMovieDuration;
    const int64_t first = static_cast<Mpeg4Demultiplexor*>(m_pDemuxFilter)->GetFirstFrameTime();
    // Starting 500 units (50 microseconds) early keeps a rounded time stamp from dropping the
    // first wanted frame. The stop is early by the same amount, which keeps the following frame
    // out.
    int64_t start = std::max<int64_t>(firstFrame, 0) * d - 500;
    // A start at or past the last frame is moved back to just before it, so that something remains
    // to play.
    if (start >= total - d)
        start = total - d - 1000;
    // Frame 0 would otherwise start at -500 in a clip whose first frame is at 0.
    start = std::max<int64_t>(start + first, 0);
    m_llStartTime = start;
    HRESULT hr;
    if (lastFrame >= 0) {
        int64_t stop = (lastFrame + 1) * d + first - 500;
        hr = m_pSeeking->SetPositions(&start, AM_SEEKING_AbsolutePositioning, &stop, AM_SEEKING_AbsolutePositioning);
        // At least 1, so a stop before the start cannot make the total length zero or negative.
        m_llTotalLength = std::max<int64_t>(stop - start, 1);
    } else {
        hr = m_pSeeking->SetPositions(&start, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning);
        m_llTotalLength = std::max<int64_t>(total - start, 1);
    }
    return hr;
}

// Returns false until the layer has a stop time, leaving *position unchanged.
bool CMP4Burner::GetGraphPosition(int64_t* position) const
{
    if (!m_pMp4Layer || !position)
        return false;
    const REFERENCE_TIME stop = m_pMp4Layer->LastStopTime();
    if (stop == CLayerOverlayTrans::kNoTime)
        return false;
    // The layer's times count from the range's start.
    *position = m_llStartTime + stop;
    return true;
}

// Combines what the layer gathered while frames passed with the facts LoadSource read, so it is
// meaningful only after the run. Without a layer it returns false and leaves the report untouched.
bool CMP4Burner::GetEndOfRunReport(BurnInEndOfRunReport* report)
{
    if (!m_pMp4Layer)
        return false;
    int64_t firstDate = 0, lastDate = 0, gpsTime = 0;
    m_pMp4Layer->GetJobMetadata(&firstDate, &lastDate, &report->latitude, &report->longitude, &report->altitude,
                                &gpsTime);
    report->creationTime = uint64_t(firstDate);
    report->modificationTime = uint64_t(lastDate);
    report->timeZoneMinutes = m_nZoneMinutes;
    report->sourceTime = uint64_t(gpsTime);
    report->dateSource = m_nDateSourceMode;
    // Zero stands for a rate that the movie did not give or that was not asked for.
    report->timeLapse = m_bRateKnown ? m_dRate : 0.0;
    report->make = m_make;
    report->model = m_model;
    return true;
}
