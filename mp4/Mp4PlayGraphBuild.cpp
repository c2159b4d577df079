// Building the MP4/MOV playback graph.

#include "mp4/MP4PlayGraph.h"

#include "com/ComPtr.h"
#include "com/ObjBase.h"
#include "core/graph/CreateAudioDecoder.h"
#include "core/codecs/MakerCodecs.h"
#include "core/graph/GraphPins.h"
#include "core/graph/PlayerRenderers.h"
#include "core/text/StatusText.h"
#include "dshow/base/DmoWrapper.h"
#include "dshow/base/Errors.h"
#include "dshow/base/Guids.h"
#include "dshow/base/VideoFormats.h"
#include "mp4/Mpeg4Demultiplexor.h"
#include "win32/MessageBox.h"

#include <algorithm>
#include <cstdio>

namespace {

// Compared with the chosen AVC decoder in Build to decide whether the warning box appears.
KOBU_DEFINE_GUID(CLSID_DtvDvdDecoder, 0x212690FB, 0x83E5, 0x4526, 0x8F, 0xD7, 0x74, 0x47, 0x8B, 0x79, 0x39, 0xCD);
// Lets Build give this decoder its own explanation when it refuses a stream.
KOBU_DEFINE_GUID(CLSID_Mpeg4sDecoderDmo, 0x2A11BAE2, 0xFE6E, 0x4249, 0x86, 0x4B, 0x9E, 0x9E, 0xD6, 0xE8, 0xDB, 0xC2);

// The video kinds of the player by the demultiplexer's subtype, with their texts.
struct VideoKind {
    int32_t kind;      // MissingDecoderKind
    const char* label;     // "AVC/H.264"
    const char* decoder;   // "AVC video decoder"
    const char* shortName; // "AVC"
};

// KindOf returns entries by fixed index, so the order here and the indices there must change
// together.
constexpr VideoKind kKinds[] = {
    {MissingAvc, "AVC/H.264", "AVC video decoder", "AVC"},
    {MissingHevc, "HEVC/H.265", "HEVC video decoder", "HEVC"},
    {MissingMpeg4, "MPEG-4 Part 2", "MPEG-4 video decoder", "MPEG-4"},
    {MissingMpeg2, "MPEG-2", "MPEG-2 video decoder", "MPEG-2"},
};

// Maps the demultiplexer's subtype to a table entry, or null for a type the player does not
// handle. Several codes can mean one kind, such as AVC1 and H264; MPEG-2 is matched by its own
// GUID.
const VideoKind* KindOf(const GUID& subtype)
{
    auto is = [&](const char (&fourcc)[5]) {
        return subtype == KobuFourccGuid(MAKEFOURCC(fourcc[0], fourcc[1], fourcc[2], fourcc[3]));
    };
    if (is("AVC1") || is("H264"))
        return &kKinds[0];
    if (is("HVC1") || is("H265"))
        return &kKinds[1];
    if (is("MP4V") || is("DIVX") || is("XVID"))
        return &kKinds[2];
    if (subtype == MEDIASUBTYPE_MPEG2_VIDEO)
        return &kKinds[3];
    return nullptr;
}

std::string GuidText(const CLSID& clsid)
{
    // A GUID in braces takes 38 characters and a terminator, so 40 bytes are enough.
    char guid[40] = {};
    StringFromGUID2(clsid, guid, int(sizeof guid));
    return guid;
}

// A decoder text with the kind's short name, the decoder's name and its class id.
std::string DecoderText(const char* format, const char* kind, const Mp4DecoderChoice& choice)
{
    char text[1024];
    // The format must take exactly three strings, in the order kind, name, class id. A result
    // longer than the buffer is cut.
    std::snprintf(text, sizeof text, format, kind, choice.name.c_str(), GuidText(choice.clsid).c_str());
    return text;
}

// A null class id stands for no decoder chosen.
bool HasClsid(const Mp4DecoderChoice& c) { return c.clsid != GUID_NULL; }

constexpr PlayGraphTraits kMp4PlayerTraits{true, false, false, 250, 1};
// The first error of a drain is reported; a display change of another renderer leaves nothing.
constexpr PlayGraphEventRule kMp4EventRule{false, false};

} // namespace

CMP4PlayGraph::CMP4PlayGraph() : CFramePlayGraph(kMp4PlayerTraits, kMp4EventRule) {}

// Turns a frame time in 100 ns units into a rate code, with tolerance for rounded durations:
// 400000 (25 frames a second) gives 2. Neighbouring ranges share a border value, so the order of
// the tests decides: 333500 gives 4, not 3, and 166750 gives 8, not 7. A time outside the ranges
// gives 0.
int32_t CMP4PlayGraph::FrameRateCodeOf(int64_t t)
{
    if (t >= (int64_t(1) << 32))
        return 0;
    if ((t >= 412912 && t <= 421253) || (t >= 412500 && t <= 420833))
        return 1;
    if (t >= 396000 && t <= 404000)
        return 2;
    if (t >= 333500 && t <= 337003)
        return 4;
    // 333333, which is 30 frames a second, lands here; 333667, which is 29.97, was taken by the
    // test before.
    if (t >= 329999 && t <= 333500)
        return 3;
    if (t >= 206249 && t <= 210416)
        return 5;
    if (t >= 198000 && t <= 202000)
        return 6;
    if (t >= 166750 && t <= 168501)
        return 8;
    if (t >= 165000 && t <= 166750)
        return 7;
    return 0;
}

// Keeps the panel between 640 and 800 wide: 1920 gives 800, 768 stays 768 and 352 gives 640.
// Exactly 720 depends on the renderer, so the renderer kind must be known before this is called.
int32_t CMP4PlayGraph::PanelWidthFor(int32_t w, int32_t rendererKind)
{
    if (w >= 800)
        return 800;
    if (w > 720)
        return w;
    if (w == 720)
        return IsVmr7Renderer(rendererKind) ? 640 : 720;
    return 640;
}

HRESULT CMP4PlayGraph::CreateRenderer(int32_t kind, bool tryMadVr, IBaseFilter** renderer, int32_t* created)
{
    // A madVR that cannot be created is no error; the renderer asked for is made instead, and
    // created tells the caller which one it got.
    if (tryMadVr && SUCCEEDED(CreateVideoRenderer(renderer, RendererMadVr))) {
        *created = RendererMadVr;
        return S_OK;
    }
    // An option outside the known kinds makes a VMR-9.
    const HRESULT hr = CreateVideoRenderer(renderer, kind);
    *created = kind >= RendererVmr7Windowless && kind <= RendererMadVr ? kind : RendererVmr9Windowless;
    // The kind is stored even when creation failed, so callers have to look at the result first.
    return hr;
}

// Prepares the renderer before anything is connected to it. It reads m_rotation, so Build has to
// take the rotation from the demultiplexer first.
HRESULT CMP4PlayGraph::SetUpVideoRenderer(int32_t kind, IBaseFilter* renderer)
{
    if (kind == RendererEvr && m_rotation != 0) {
        // The maker's presenter shows a rotated picture upright.
        IMFVideoPresenter* presenter = nullptr;
        HRESULT hr = CreateMakerPlugin(&presenter);
        if (FAILED(hr) || !presenter)
            return Fail(FAILED(hr) ? hr : E_FAIL, "Could not create EVR presenter");
        // Attach takes over the reference that creation returned without adding another, so the
        // presenter must not be released separately.
        m_presenter.Attach(presenter);
        CComQIPtr<IMFVideoRenderer> evr(renderer);
        if (!evr)
            return Fail(E_NOINTERFACE, "Could not query EVR presenter");
        // The null mixer keeps the EVR's default one, and only the presenter is replaced.
        if (FAILED(hr = evr->InitializeRenderer(nullptr, presenter)))
            return Fail(hr, "Could not initialize EVR presenter");
        // Set only once the presenter is in place, so the flag does not claim one after a failure.
        m_customPresenter = true;
    }
    const HRESULT hr = ConfigureRenderer(kind, renderer, false);
    return FAILED(hr) ? Fail(hr, "Could not initialise video renderer") : hr;
}

// Creates the chosen decoder in m_decoder, by one of three ways: the maker's codec for the two
// Quick Sync ids, COM for a normal filter, or a wrapper around a DMO. The id and name are stored
// first, so they are known even when loading fails.
HRESULT CMP4PlayGraph::CreateVideoDecoder(const Mp4DecoderChoice& choice, const char* label)
{
    m_decoderClsid = choice.clsid;
    m_decoderName = choice.name;
    if (choice.clsid == CLSID_QsvAvcDecoder || choice.clsid == CLSID_QsvMpeg2Decoder) {
        m_quickSync = true;
        const HRESULT hr = CreateMakerCodec(choice.clsid, &m_decoder);
        return FAILED(hr) ? Fail(hr, "Failed to load Intel QuickSync video decoder. Try reinstalling KOBU Pro.") : hr;
    }
    m_quickSync = false;
    HRESULT hr = CoCreateInstance(choice.clsid, nullptr, CLSCTX_ALL, IID_PPV_ARGS(&m_decoder));
    if (hr == REGDB_E_CLASSNOTREG)
        hr = CoCreateInstance(choice.clsid, nullptr, CLSCTX_ALL, IID_PPV_ARGS(&m_decoder));
    // The class exists but is no filter, which is how a DMO answers, so the system's DMO wrapper
    // is asked to host it. If the wrapper fails too, hr keeps E_NOINTERFACE and the load error
    // below is reported.
    if (hr == E_NOINTERFACE) {
        CComPtr<IBaseFilter> wrapper;
        if (SUCCEEDED(CoCreateInstance(CLSID_DMOWrapperFilter, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&wrapper)))) {
            CComQIPtr<IDMOWrapperFilter> init(wrapper);
            if (init && SUCCEEDED(init->Init(choice.clsid, DMOCATEGORY_VIDEO_DECODER))) {
                // The wrapper becomes the decoder only after Init succeeds, as before that it has
                // no codec inside.
                m_decoder = wrapper;
                hr = S_OK;
            }
        }
    }
    // The message is stored directly, and Build returns this result without adding a text of its
    // own.
    if (FAILED(hr))
        m_lastError = FormatThirdPartyLoadError(choice.clsid, choice.name.c_str(), label);
    return hr;
}

// Builds the graph from the file outwards: reader, demultiplexer, video renderer, audio renderer,
// video decoder, then the sound and panel branches. Each stage uses what earlier ones stored, such
// as the rotation, the renderer kind and the frame time, so the order matters. The first failure
// ends the build and returns its code. When no decoder is chosen for a needed format, the function
// returns E_FAIL with the kind in missing and sets no error text, which lets the caller tell that
// case apart.
HRESULT CMP4PlayGraph::Build(const char* path, int32_t renderer, bool rotationRenderer, const Mp4DecoderChoice& mpeg2,
                             const Mp4DecoderChoice& avc, const Mp4DecoderChoice& hevc, const Mp4DecoderChoice& mpeg4,
                             const Mp4DecoderChoice& aac, const Mp4DecoderChoice& ac3, int32_t, int32_t panelHeight,
                             int32_t* missing)
{
    if (missing)
        *missing = MissingNone;
    m_path = path ? path : "";
    m_rotationRenderer = rotationRenderer;
    HRESULT hr;
    if (FAILED(hr = CreateGraph("Could not create the Media Event object")))
        return hr;

    CComPtr<IBaseFilter> source;
    if (FAILED(hr = CoCreateInstance(CLSID_AsyncReader, nullptr, CLSCTX_ALL, IID_PPV_ARGS(&source))))
        return Fail(hr, "Could not create the file reader");
    if (FAILED(hr = m_pGraph->AddFilter(source, m_path.c_str())))
        return Fail(hr, "Could not add the file reader");
    CComQIPtr<IFileSourceFilter> load(source);
    // When the interface is missing, hr still holds the success of the step before, so a failure
    // code is put in its place.
    if (!load || FAILED(hr = load->Load(m_path.c_str(), nullptr)))
        return Fail(load ? hr : E_NOINTERFACE, "Could not add source filter");

    m_demux = new (std::nothrow) Mpeg4Demultiplexor();
    if (!m_demux)
        return Fail(E_FAIL, "Could not create the MP4 Demux");
    // Holds a reference for the rest of Build, alongside the one the graph takes.
    CComPtr<IBaseFilter> demux(m_demux);
    if (FAILED(hr = m_pGraph->AddFilter(demux, "MP4 Demux")))
        return Fail(hr, "Could not add MP4 Demux");
    // The demultiplexer needs its input before it is asked for pins, first frame time or rotation,
    // so this connection comes ahead of all of those.
    if (FAILED(hr = ConnectFiltersDirect(m_pGraph, source, demux)))
        return Fail(hr, "Could not connect from file reader");

    ResolveDateSource();

    CComPtr<IPin> videoPin, audioPin;
    GUID videoSubtype = GUID_NULL, audioSubtype = GUID_NULL;
    if (FAILED(hr = GetPinByMediaType(demux, &videoPin, &audioPin, &videoSubtype, &audioSubtype)))
        return Fail(hr, "Failed to get source outputs");
    // Sound is optional, but a file without video cannot be played here.
    if (!videoPin || videoSubtype == GUID_NULL)
        return Fail(E_FAIL, "No video track");
    const VideoKind* kind = KindOf(videoSubtype);
    if (!kind)
        return Fail(E_FAIL, "Unsupported video type. Must be H.264, H.265 or MPEG-4");
    // The last branch covers MPEG-2, the one kind left after the three tests.
    const Mp4DecoderChoice& choice = kind->kind == MissingAvc    ? avc
                                     : kind->kind == MissingHevc ? hevc
                                     : kind->kind == MissingMpeg4 ? mpeg4
                                                                  : mpeg2;
    // Tested before a renderer or decoder is created, so a missing choice costs little and shows
    // no warning box.
    if (!HasClsid(choice)) {
        if (missing)
            *missing = kind->kind;
        return E_FAIL;
    }
    // The box only warns; once it is closed, the build goes on with the same decoder.
    if (kind->kind == MissingAvc && choice.clsid == CLSID_DtvDvdDecoder)
        MessageBox(nullptr,
                   "There is a known problem with the Microsoft video decoder when playing MOV and MP4 files that "
                   "contain video in AVC/H.264 format. It may cause erratic seeking and frame-stepping.\r\n\r\nIf you "
                   "encounter any unusual behaviour, we recommend that you select an alternative AVC/H.264 video "
                   "decoder in Tools>Options>Video\xC2\xA0"
                   "Decoders>AVC/H.264\xC2\xA0Video\xC2\xA0"
                   "Decoder",
                   "Microsoft decoder warning", MB_OK | MB_ICONEXCLAMATION);

    m_demux->LateFrameMode = 1;
    m_firstFrameTime = m_demux->GetFirstFrameTime();
    // Stored here because both the choice of renderer and its set-up below depend on it.
    m_rotation = m_demux->GetRotation();

    // The video renderer; madVR first for rotated video when the option asks for it.
    if (FAILED(hr = CreateRenderer(renderer, m_rotation != 0 && rotationRenderer, &m_pVideoRenderer, &m_rendererKind)))
        return Fail(hr, "Could not add renderer");
    if (FAILED(hr = SetUpVideoRenderer(m_rendererKind, m_pVideoRenderer)))
        return hr;

    // The audio renderer only for a file with sound: a silent one would never end its stream.
    CComPtr<IBaseFilter> audioRenderer;
    // The result is not tested: without an audio renderer the pointer stays null, the sound branch
    // is left out and the video still plays.
    if (audioPin)
        CreateAudioRenderer(&audioRenderer);
    if (audioRenderer) {
        if (FAILED(hr = m_pGraph->AddFilter(audioRenderer, nullptr)))
            return Fail(hr, "Could not add Audio renderer");
        // The renderer has to be in the graph before its clock is used, so this follows AddFilter.
        if (FAILED(hr = UseAudioClock(audioRenderer)))
            return hr;
    }

    if (FAILED(hr = CreateVideoDecoder(choice, kind->decoder)))
        return hr;
    if (FAILED(hr = m_pGraph->AddFilter(m_decoder, "Video Decoder")))
        return Fail(hr, std::string("Could not add third-party ") + kind->decoder);
    // A direct connection brings in no helper filters, so the chosen decoder must accept the
    // demultiplexer's format itself.
    hr = ConnectPinToFilterDirect(m_pGraph, videoPin, m_decoder);
    // This code means that the two sides share no media type, so the user is told that the decoder
    // cannot handle the stream; other errors get the general text further down.
    if (hr == VFW_E_NO_ACCEPTABLE_TYPES) {
        if (choice.clsid == CLSID_Mpeg4sDecoderDmo)
            return Fail(E_FAIL,
                        "The Microsoft MPEG-4 Part 2 video decoder \"Mpeg4s Decoder DMO\" which is currently selected is "
                        "not able to decode the video stream in this particular file. It has some limitations such as "
                        "being unable to play video resolutions greater than 1280x720. We recommend that you "
                        "install/select an alternative third-party MPEG-4 Part 2 video decoder which is able to decode a "
                        "greater range of files.\r\n\r\nPlease see the Decoders help topic for suggestions of "
                        "alternative third-party MPEG-4 Part 2 video decoders.");
        char text[2048];
        // snprintf cuts a very long decoder name at the buffer's end.
        std::snprintf(text, sizeof text,
                      "The third-party %s video decoder which is currently selected is not able to decode the video "
                      "stream in this particular file:\r\n\r\nName: %s\r\nGUID: %s\r\n\r\nThis decoder may have some "
                      "limitations such as being unable to play high resolution video. We recommend that you "
                      "install/select an alternative third-party %s video decoder which is able to decode a greater "
                      "range of files.\r\n\r\nPlease see the Decoders help topic for suggestions of alternative "
                      "third-party %s video decoders.",
                      kind->label, choice.name.c_str(), GuidText(choice.clsid).c_str(), kind->label, kind->label);
        return Fail(E_FAIL, text);
    }
    if (FAILED(hr))
        return Fail(hr, "Could not connect MP4 Demux to video decoder");
    // The output pin is kept in a member, because both the link to the renderer and the format
    // query below go through it.
    if (FAILED(hr = FindFilterPin(m_decoder, PINDIR_OUTPUT, &m_decoderOut)))
        return Fail(hr, DecoderText("Could not find an output pin for third-party %s video decoder filter:\r\n\r\n"
                                    "Name:\t%s\r\nGUID:\t%s",
                                    kind->shortName, choice));
    if (FAILED(hr = ConnectDecoderToRenderer(m_decoderOut)))
        return hr;
    {
        CComPtr<IPin> a, b;
        // Asks both pins again after the last connection, since linking the output can make a
        // decoder renegotiate or drop its input. An unconnected pin is reported as E_FAIL with the
        // decoder's name.
        HRESULT check = videoPin->ConnectedTo(&a);
        if (SUCCEEDED(check))
            check = m_decoderOut->ConnectedTo(&b);
        if (FAILED(check))
            return Fail(check == VFW_E_NOT_CONNECTED ? E_FAIL : check,
                        DecoderText("Third-party %s video decoder filter is not compatible with KOBU Pro player:\r\n\r\n"
                                    "Name:\t%s\r\nGUID:\t%s",
                                    kind->shortName, choice));
    }
    if (TakesOwnWindow(m_rendererKind) && FAILED(hr = SetUpWindowed(m_pVideoRenderer, false)))
        return hr;

    // Formats: the decoded width sizes the panel; the demultiplexer's frame time counts frames.
    AM_MEDIA_TYPE decoded{}, demuxed{};
    LONG decodedWidth = 0;
    // The type agreed with the renderer gives the width really delivered. Each cast is preceded by
    // a size test, so a short format block is not read past its end and leaves the width at 0,
    // which fails below.
    if (SUCCEEDED(m_decoderOut->ConnectionMediaType(&decoded))) {
        if (decoded.formattype == FORMAT_VideoInfo2 && decoded.cbFormat >= sizeof(VIDEOINFOHEADER2))
            decodedWidth = reinterpret_cast<VIDEOINFOHEADER2*>(decoded.pbFormat)->bmiHeader.biWidth;
        else if (decoded.formattype == FORMAT_VideoInfo && decoded.cbFormat >= sizeof(VIDEOINFOHEADER))
            decodedWidth = reinterpret_cast<VIDEOINFOHEADER*>(decoded.pbFormat)->bmiHeader.biWidth;
        // Frees the format block, so the width had to be copied out before this.
        FreeMediaType(decoded);
    }
    if (decodedWidth == 0)
        return Fail(HRESULT(0x8004025D), "Unsupported video format from video decoder");
    if (FAILED(videoPin->ConnectionMediaType(&demuxed)))
        return Fail(HRESULT(0x8004025D), "Unsupported video format from demux");
    // Every accepted format type must at least hold a VIDEOINFOHEADER; anything else gives a frame
    // time of 0 and is refused after the type is freed.
    const bool known = (demuxed.formattype == FORMAT_VideoInfo2 || demuxed.formattype == FORMAT_VideoInfo ||
                        demuxed.formattype == FORMAT_MPEG2Video) &&
                       demuxed.cbFormat >= sizeof(VIDEOINFOHEADER);
    // The MPEG-2 structure begins with a VIDEOINFOHEADER2, so that size is enough to reach its
    // frame time. It has to be read before FreeMediaType.
    m_frameDuration = !known ? 0
                      : demuxed.formattype == FORMAT_MPEG2Video && demuxed.cbFormat >= sizeof(VIDEOINFOHEADER2)
                          ? reinterpret_cast<const MPEG2VIDEOINFO*>(demuxed.pbFormat)->hdr.AvgTimePerFrame
                          : KobuAvgTimePerFrame(demuxed);
    FreeMediaType(demuxed);
    // Stands after FreeMediaType so that the refusal does not leak the format block.
    if (!known)
        return Fail(HRESULT(0x8004025D), "Unsupported video format from demux");
    // The half frame, the rate code and the shortened duration all derive from this value, so zero
    // or less cannot be accepted.
    if (m_frameDuration <= 0)
        return Fail(E_FAIL, "Failed to get time per frame");
    // These three are set before BuildPanel, which hands the width and rate code to the panel. A
    // frame time of 333667 gives a half of 166833 and code 4.
    m_panelWidth = PanelWidthFor(decodedWidth, m_rendererKind);
    m_halfFrameDuration = m_frameDuration / 2;
    m_frameRateCode = FrameRateCodeOf(m_frameDuration);

    // A file with sound but no audio renderer skips this; once both exist, a failure in the sound
    // branch fails the whole build.
    if (audioPin && audioRenderer && FAILED(hr = BuildAudio(audioPin, audioSubtype, audioRenderer, aac, ac3, missing)))
        return hr;
    if (FAILED(hr = BuildPanel(panelHeight)))
        return hr;
    // Taken from the track first and then possibly shortened: with 600 of 1000 samples in the file
    // at 400000 each, the result is 240000000, or 24 seconds. The product is made in 64 bits,
    // since 10000 frames of 333667 already exceed 32 signed bits.
    m_duration = m_demux->GetVideoDuration();
    // A file cut short lists samples past its end: the slider and the frame count stop where it does.
    if (const int32_t inFile = m_demux->VideoSamplesInFile(); m_demux->VideoTrack() &&
        inFile < m_demux->VideoTrack()->Index()->sampleCount)
        m_duration = std::min(m_duration, int64_t(inFile) * m_frameDuration);
    return FinishBuild();
}

// Connects the sound pin to the renderer, either directly or through an AAC or AC-3 decoder. As
// with video, a format without a chosen decoder returns E_FAIL with its kind in missing and no
// error text.
HRESULT CMP4PlayGraph::BuildAudio(IPin* audioPin, const GUID& subtype, IBaseFilter* renderer,
                                  const Mp4DecoderChoice& aac, const Mp4DecoderChoice& ac3, int32_t* missing)
{
    HRESULT hr;
    // Two different format tags both count as AAC and share one decoder choice.
    const bool isAac = subtype == KobuFourccGuid(0x000000FF) || subtype == KobuFourccGuid(0x00001600);
    const bool isAc3 = subtype == MEDIASUBTYPE_DOLBY_AC3;
    // This format goes to the renderer as it is, so it needs no decoder choice and is handled
    // before one is looked up.
    if (subtype == KobuFourccGuid(0x00000001)) {
        if (FAILED(hr = ConnectPinToFilterDirect(m_pGraph, audioPin, renderer)))
            return Fail(hr, "Could not render audio output");
        return S_OK;
    }
    // An unknown sound format stops the build instead of playing the video silently.
    if (!isAac && !isAc3)
        return Fail(E_FAIL, "Unrecognised audio type");
    const Mp4DecoderChoice& choice = isAac ? aac : ac3;
    if (!HasClsid(choice)) {
        if (missing)
            *missing = isAac ? MissingAac : MissingAc3;
        return E_FAIL;
    }
    CComPtr<IBaseFilter> decoder;
    std::string failure;
    // The text comes from CreateAudioDecoder, which knows why it failed.
    if (FAILED(hr = CreateAudioDecoder(choice.clsid, choice.name.c_str(), &decoder, &failure)))
        return Fail(hr, failure);
    // The decoder must be in the graph before its pins can be connected.
    if (FAILED(hr = m_pGraph->AddFilter(decoder, "Audio Decoder")))
        return Fail(hr, "Could not add Audio decoder");
    if (FAILED(hr = ConnectPinToFilterDirect(m_pGraph, audioPin, decoder)))
        return Fail(hr, "Could not connect to audio decoder");
    CComPtr<IPin> decoderOut;
    if (FAILED(hr = FindFilterPin(decoder, PINDIR_OUTPUT, &decoderOut)))
        return Fail(hr, "Could not get audio decoder output pin");
    if (FAILED(hr = ConnectPinToFilterDirect(m_pGraph, decoderOut, renderer)))
        return Fail(hr, "Could not render audio output");
    CComPtr<IPin> a, b;
    // Checks that both links still stand after the output was connected, as Build does for the
    // video decoder.
    HRESULT check = audioPin->ConnectedTo(&a);
    if (SUCCEEDED(check))
        check = decoderOut->ConnectedTo(&b);
    if (FAILED(check))
        return Fail(check == VFW_E_NOT_CONNECTED ? E_FAIL : check,
                    DecoderText("Third-party audio decoder filter is not compatible with KOBU Pro player:%s\r\n\r\n"
                                "Name:\t%s\r\nGUID:\t%s",
                                "", choice));
    return S_OK;
}

// Adds the panel branch: the demultiplexer's stream pin, the panel filter, then a renderer of its
// own. It needs the frame rate, the frame time and the panel width that Build has just worked out.
HRESULT CMP4PlayGraph::BuildPanel(int32_t panelHeight)
{
    HRESULT hr;
    CComPtr<IPin> meta;
    // The metadata pin is found by its major type, which keeps it apart from the video and audio
    // pins.
    if (FAILED(hr = GetOutputPinByMajorType(m_demux, MEDIATYPE_Stream, &meta)))
        return Fail(hr, "Could not get meta output");
    m_panel = new (std::nothrow) CMP4VideoMetaTrans();
    if (!m_panel)
        return Fail(E_FAIL, "Could not create the Meta Filter");
    m_panelFilter = m_panel;
    // Rate, size and settings are given before the filter is added and connected, so it is fully
    // set up when its links are made.
    m_panel->SetFrameRate(m_frameRateCode, m_frameDuration);
    m_panel->SetPanelSize(m_panelWidth, panelHeight);
    PushSettings();
    if (FAILED(hr = m_pGraph->AddFilter(m_panel, "MP4 Metadata")))
        return Fail(hr, "Could not add Meta filter");
    if (FAILED(hr = ConnectPinToFilterDirect(m_pGraph, meta, m_panel)))
        return Fail(hr, "Could not connect to Meta filter");
    return ConnectPanelRenderer("Could not add Meta renderer", "Could not connect Meta filter to VMR");
}

// Chooses the panel's renderer kind, lets the base class create and connect it, then keeps its
// input pin.
HRESULT CMP4PlayGraph::ConnectPanelRenderer(const char* addText, const char* connectText)
{
    // madVR serves only the main picture; the panel then uses an EVR, and in other cases the same
    // kind as the video. The kind is set before the base class is called.
    m_panelKind = m_rendererKind == RendererMadVr ? RendererEvr : m_rendererKind;
    HRESULT hr = CPlayGraph::ConnectPanelRenderer(m_panel, addText, connectText);
    if (FAILED(hr))
        return hr;
    // The search is for a connected pin, so it can succeed only after the base class has made the
    // link.
    if (FAILED(hr = GetConnectedInputPin(m_pPanelRenderer, &m_panelIn)))
        return Fail(hr, "Could not get meta VMR input");
    return S_OK;
}
