// Building the DV playback graph: the renderers, the source branch of each DV file type, the panel
// branch, the aspect modes and the event notification; and the date source of the panel.

#include "dv/DVPlayerGraph.h"

#include "com/ComPtr.h"
#include "core/graph/GraphPins.h"
#include "core/graph/PlayerRenderers.h"
#include "dshow/filters/DvInterfaces.h"
#include "dshow/base/Errors.h"
#include "dshow/base/Guids.h"
#include "dshow/base/VideoFormats.h"
#include "dv/AVIDemultiplexor.h"
#include "dv/DVRawSource.h"
#include "dv/DvMetaTrans.h"
#include "core/graph/DvMovReader.h"
#include "ui/WinUser.h"
#include "win32/Kernel.h"

#include <cstdio>

namespace {

// Takes the pin's reference over.
struct PinHold {
    // Stays null until a pin lookup fills it through its address, so the destructor has nothing to
    // release after a failed lookup.
    IPin* pin = nullptr;
    ~PinHold()
    {
        if (pin)
            pin->Release();
    }
};

} // namespace

namespace {

constexpr PlayGraphTraits kDvPlayerTraits{true, true, true, 100, 4};
// Of several errors the last is reported; a display change writes its code even when another
// renderer's.
constexpr PlayGraphEventRule kDvEventRule{true, true};

} // namespace

CDVPlayerGraph::CDVPlayerGraph() : CFramePlayGraph(kDvPlayerTraits, kDvEventRule) { m_normalise2176 = false; }

HRESULT CDVPlayerGraph::Fail(HRESULT hr, const char* text)
{
    // A null text becomes an empty one, since a std::string may not be built from a null pointer.
    std::string kept = text ? text : "";
    if (kept.size() > 127)
        kept.resize(127);
    return CPlayGraph::Fail(hr, kept);
}

// ---- Date source and adjustment

void CDVPlayerGraph::SetTimeSource(int32_t mode)
{
    // Before a renderer exists only the mode is kept, and Build resolves and pushes it later.
    // Afterwards the order matters: ResolveTimeSource sets the base time and the availability that
    // PushTimeSource then copies into the panel filter.
    m_dateSourceMode = mode;
    if (HasRenderer()) {
        ResolveTimeSource();
        PushTimeSource();
    }
}

// Each pointer may be null when the caller does not want that value.
void CDVPlayerGraph::GetTimeSource(int32_t* mode, bool* available, int64_t* baseTime) const
{
    if (mode)
        *mode = m_dateSourceMode;
    if (available)
        *available = m_dateSourceAvailable;
    // ResolveTimeSource leaves m_baseTime alone in mode 2, so it may still hold the time of an
    // earlier mode; 0 is reported instead.
    if (baseTime)
        *baseTime = m_dateSourceMode == 2 ? 0 : m_baseTime;
}

void CDVPlayerGraph::SetDateTimeAdjust(bool enable, int32_t years, int32_t months, int32_t days, int32_t hours,
                                       int32_t minutes, int32_t seconds)
{
    // The values are kept even while there is no panel filter, because Build hands them to the new
    // filter from these members.
    m_adjustEnabled = enable;
    const int32_t values[6] = {years, months, days, hours, minutes, seconds};
    for (int i = 0; i < 6; ++i)
        m_adjustment[i] = values[i];
    if (HasRenderer() && m_pMetaFilter)
        m_pMetaFilter->SetDateTimeAdjust(enable, years, months, days, hours, minutes, seconds);
}

// Copies the resolved date source into the panel filter. Without a filter it does nothing, and
// Build calls it again once it has made one.
void CDVPlayerGraph::PushTimeSource()
{
    if (!m_pMetaFilter)
        return;
    m_pMetaFilter->m_baseTime = m_baseTime;
    m_pMetaFilter->m_dateSourceAvailable = m_dateSourceAvailable;
    m_pMetaFilter->m_dateSourceMode = m_dateSourceMode;
}

// Works out m_baseTime and m_dateSourceAvailable for the current mode. When a source gives no
// time, only the flag is cleared and m_baseTime keeps its former value, so the flag must be
// checked before the time is used. Modes 7 and 8 need m_path, and mode 3 needs the demux that
// BuildMovBranch stores.
void CDVPlayerGraph::ResolveTimeSource()
{
    m_dateSourceAvailable = true;
    switch (m_dateSourceMode) {
    case 2:
        return;
    case 3: {
        const DvMovReaderServices* mov = GetDvMovReaderServices();
        // Missing reader services, a source that is not MOV and a MOV without a recording time all
        // end up as 0, which counts as not available.
        const int64_t time = m_pMovDemux && mov ? mov->recordingTime(m_pMovDemux) : 0;
        if (time == 0)
            m_dateSourceAvailable = false;
        else
            m_baseTime = time;
        return;
    }
    case 7:
    case 8: {
        // Only reading is shared, so the open fails while another program holds the file open for
        // writing; the date source is then marked unavailable.
        HANDLE file = CreateFile(m_path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
        if (file == INVALID_HANDLE_VALUE) {
            m_dateSourceAvailable = false;
            return;
        }
        FILETIME created{}, accessed{}, written{};
        const BOOL ok = GetFileTime(file, &created, &accessed, &written);
        CloseHandle(file);
        if (!ok) {
            m_dateSourceAvailable = false;
            return;
        }
        // Mode 7 takes the creation time, mode 8 the time of the last write.
        const FILETIME& t = m_dateSourceMode == 7 ? created : written;
        // The high half is widened to 64 bits before the shift, because shifting a 32-bit value by
        // 32 is undefined. A high part of 1 and a low part of 5 give 4294967301, counted in units
        // of 100 ns.
        m_baseTime = int64_t(uint64_t(t.dwHighDateTime) << 32 | t.dwLowDateTime);
        return;
    }
    default:
        m_dateSourceAvailable = false;
    }
}

// ---- Source branches

HRESULT CDVPlayerGraph::AddSplitter(IBaseFilter** splitter)
{
    // The caller owns the reference returned here, also when adding the filter to the graph fails
    // afterwards.
    HRESULT hr = CoCreateInstance(CLSID_DVSplitter, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(splitter));
    if (FAILED(hr))
        return Fail(hr, "Could not create DV splitter");
    if (FAILED(hr = m_pGraph->AddFilter(*splitter, "DV Splitter")))
        return Fail(hr, "Could not add DV splitter");
    return S_OK;
}

// Creates the decoder, adds it to the graph and sets its picture size. The source branches connect
// it only after this returns, so the size is already set when the decoder's output type is agreed
// with the renderer.
HRESULT CDVPlayerGraph::AddDvDecoder(IBaseFilter** decoder, int32_t resolution)
{
    HRESULT hr = CoCreateInstance(CLSID_DVVideoCodec, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(decoder));
    if (FAILED(hr))
        return Fail(hr, "Could not create DV decoder");
    if (FAILED(hr = m_pGraph->AddFilter(*decoder, "DV Decoder")))
        return Fail(hr, "Could not add DV decoder");
    CComQIPtr<IIPDVDec> dvdec(*decoder);
    if (!dvdec)
        return Fail(E_NOINTERFACE, "Could not query IIPDVDec");
    // Resolution 1 selects half size; every other value selects full size.
    if (FAILED(hr = dvdec->put_IPDisplay(resolution == 1 ? DVRESOLUTION_HALF : DVRESOLUTION_FULL)))
        return Fail(hr, "Could not set DV decoder res");
    return S_OK;
}

HRESULT CDVPlayerGraph::RenderFreeOutput(IBaseFilter* filter, const char* text)
{
    PinHold out;
    // Having no output left to render counts as success, so a recording without sound still plays.
    if (FAILED(FindFilterPin(filter, PINDIR_OUTPUT, &out.pin)))
        return S_OK;
    const HRESULT hr = m_pGraph->Render(out.pin);
    return FAILED(hr) ? Fail(hr, text) : S_OK;
}

// Builds reader, tee, splitter and decoder in stream order and renders the splitter's sound. The
// tee passes the same DV stream on a second time, and that output is returned in meta for the
// panel filter. The caller owns the references in meta and decoder, and must itself connect the
// decoder to the video renderer.
HRESULT CDVPlayerGraph::BuildTeeChain(IBaseFilter* reader, int32_t resolution, const char* fromText, IPin** meta,
                                      IBaseFilter** decoder)
{
    // The local pointers may let go on return, because the graph holds its own reference to each
    // filter added to it.
    CComPtr<IBaseFilter> tee;
    HRESULT hr = CoCreateInstance(CLSID_InfTee, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&tee));
    if (FAILED(hr))
        return Fail(hr, "Could not create Tee filter");
    if (FAILED(hr = m_pGraph->AddFilter(tee, "Infinite Pin Tee Filter")))
        return Fail(hr, "Could not add Tee filter");
    if (FAILED(hr = ConnectFiltersDirect(m_pGraph, reader, tee)))
        return Fail(hr, fromText);
    CComPtr<IBaseFilter> splitter;
    if (FAILED(hr = AddSplitter(&splitter)))
        return hr;
    if (FAILED(hr = ConnectFiltersDirect(m_pGraph, tee, splitter)))
        return Fail(hr, "Could not connect Tee to DV splitter");
    if (FAILED(hr = AddDvDecoder(decoder, resolution)))
        return hr;
    if (FAILED(hr = ConnectFiltersDirect(m_pGraph, splitter, *decoder)))
        return Fail(hr, "Could not connect DV splitter to DV decoder");
    // Comes after the decoder is connected, so that the splitter's picture output is already taken
    // and the sound output is the one left to render.
    if (FAILED(hr = RenderFreeOutput(splitter, "Could not render DV Splitter audio output")))
        return hr;
    // The tee offers a further output each time one is connected, so this lookup has to follow the
    // connection to the splitter.
    if (FAILED(hr = FindFilterPin(tee, PINDIR_OUTPUT, meta)))
        return Fail(hr, "Could not get meta output");
    return S_OK;
}

HRESULT CDVPlayerGraph::BuildRawBranch(int32_t resolution, IPin** meta)
{
    HRESULT hr = S_OK;
    auto* raw = new (std::nothrow) CDVRawSource(&hr);
    if (!raw)
        return Fail(E_FAIL, "Could not create the Raw DV reader");
    // Held before the load is tried, so that each failing return below releases the reader.
    CComPtr<IBaseFilter> reader(raw);
    if (FAILED(hr) || !raw->Pin()->Load(m_path.c_str()))
        return Fail(E_FAIL, "Could not load Raw DV file");
    // The duration is read only once the file is loaded. It is in units of 100 ns: at 25 frames a
    // second it is 400000, and the half used to aim at the middle of a frame is 200000.
    m_frameDuration = raw->Pin()->GetFrameDuration();
    m_halfFrameDuration = m_frameDuration / 2;
    if (FAILED(hr = m_pGraph->AddFilter(reader, "Raw DV Reader")))
        return Fail(hr, "Could not add Raw DV reader");
    CComPtr<IBaseFilter> decoder;
    if (FAILED(hr = BuildTeeChain(reader, resolution, "Could not connect from Raw DV reader", meta, &decoder)))
        return hr;
    PinHold out;
    // The result is not checked here, because a pin left null turns into E_FAIL in the next
    // statement.
    FindFilterPin(decoder, PINDIR_OUTPUT, &out.pin);
    if (FAILED(hr = out.pin ? ConnectPinToFilter(m_pGraph, out.pin, m_pVideoRenderer) : E_FAIL))
        return Fail(hr, "Could not connect DV Decoder to renderer");
    return S_OK;
}

// Builds the chain from the file reader through the MOV reader to the shared tee chain. Unlike the
// other branches it takes the frame duration from the decoder's connected output, and keeps the
// track's own sample duration and count beside it for the frame arithmetic.
HRESULT CDVPlayerGraph::BuildMovBranch(int32_t resolution, IPin** meta)
{
    CComPtr<IBaseFilter> source;
    HRESULT hr = CoCreateInstance(CLSID_AsyncReader, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&source));
    if (FAILED(hr))
        return Fail(hr, "Could not create the file reader");
    if (FAILED(hr = m_pGraph->AddFilter(source, m_path.c_str())))
        return Fail(hr, "Could not add the file reader");
    CComQIPtr<IFileSourceFilter> load(source);
    // A filter without the loading interface gives no error code of its own, so E_NOINTERFACE
    // stands in for it.
    if (!load || FAILED(hr = load->Load(m_path.c_str(), nullptr)))
        return Fail(load ? hr : E_NOINTERFACE, "Could not add source filter");
    const DvMovReaderServices* mov = GetDvMovReaderServices();
    CComPtr<IBaseFilter> demux;
    // Attach takes over the reference that create returns without adding another one.
    demux.Attach(mov && mov->create ? mov->create() : nullptr);
    if (!demux)
        return Fail(E_FAIL, "Could not create the MOV reader");
    if (FAILED(hr = m_pGraph->AddFilter(demux, "MOV Reader")))
        return Fail(hr, "Could not add MOV/MP4 reader");
    // A plain pointer that owns nothing; it is set only after the graph has taken its own
    // reference. ResolveTimeSource reads the recording time through it.
    m_pMovDemux = demux;
    if (FAILED(hr = ConnectFiltersDirect(m_pGraph, source, demux)))
        return Fail(hr, "Could not connect from file reader");
    // A count of 0 means that the track's length is unknown: the seek and step code then does not
    // limit frames by it, and GetFrameCount reports 0.
    if (!mov->videoTrack(demux, &m_movSampleDuration, &m_movSampleCount))
        m_movSampleDuration = m_movSampleCount = 0;
    CComPtr<IBaseFilter> decoder;
    if (FAILED(hr = BuildTeeChain(demux, resolution, "Could not connect from MOV/MP4 reader", meta, &decoder)))
        return hr;
    PinHold out;
    if (FAILED(hr = FindFilterPin(decoder, PINDIR_OUTPUT, &out.pin)))
        return Fail(hr, "Could not get DV decoder output");
    if (FAILED(hr = ConnectPinToFilter(m_pGraph, out.pin, m_pVideoRenderer)))
        return Fail(hr, "Could not connect DV Decoder to renderer");
    AM_MEDIA_TYPE mt{};
    // The type exists only once the decoder is connected to the renderer, so the frame duration
    // cannot be read any earlier.
    if (FAILED(hr = out.pin->ConnectionMediaType(&mt)))
        return Fail(hr, "Could not get decoder media type");
    const int64_t duration = KobuAvgTimePerFrame(mt);
    // Releases the format block that ConnectionMediaType allocated, before the check below can
    // return.
    FreeMediaType(mt);
    // A decoder that reports no frame time would leave nothing to count frames by.
    if (duration <= 0)
        return Fail(VFW_E_UNSUPPORTED_VIDEO, "Unsupported video format from DV decoder");
    m_frameDuration = duration;
    m_halfFrameDuration = duration / 2;
    return S_OK;
}

// Handles both layouts of DV AVI, told apart by the major type of the demux's first output: a
// separate video stream goes straight to the decoder, while an interleaved one passes through a
// splitter that parts picture and sound. There is no tee here, since the demux itself supplies a
// further output for the panel.
HRESULT CDVPlayerGraph::BuildAviBranch(int32_t resolution, IPin** meta)
{
    auto* avi = new (std::nothrow) AVIDemultiplexor;
    if (!avi)
        return Fail(E_FAIL, "Could not create the AVI reader");
    CComPtr<IBaseFilter> demux(avi);
    int32_t reason = 0;
    // Success is judged by the reason alone, where 0 means loaded; any other value selects the
    // error text.
    avi->Load(m_path.c_str(), &reason);
    if (reason != 0)
        return Fail(E_FAIL, AviLoadFailureText(reason).c_str());
    HRESULT hr = m_pGraph->AddFilter(demux, "AVI Demux");
    if (FAILED(hr))
        return Fail(hr, "Could not add AVI demux");
    PinHold video;
    if (FAILED(hr = FindFilterPin(demux, PINDIR_OUTPUT, &video.pin)))
        return Fail(hr, "Could not get output pin of AVI Demux");
    m_frameDuration = avi->GetFrameDuration();
    m_halfFrameDuration = m_frameDuration / 2;
    AM_MEDIA_TYPE* first = nullptr;
    if (FAILED(hr = GetPinFirstMediaType(video.pin, &first)))
        return Fail(hr, "Could not get output type from AVI Demux");
    // Copied out because the media type is freed on the next line.
    const GUID major = first->majortype;
    DeleteMediaType(first);
    CComPtr<IBaseFilter> decoder;
    if (FAILED(hr = AddDvDecoder(&decoder, resolution)))
        return hr;
    if (major == MEDIATYPE_Video) {
        if (FAILED(hr = ConnectPinToFilterDirect(m_pGraph, video.pin, decoder)))
            return Fail(hr, "Could not connect video to DV decoder");
        PinHold audio;
        // A file without a sound output is no error and plays as picture only.
        if (SUCCEEDED(GetOutputPinByMajorType(demux, MEDIATYPE_Audio, &audio.pin))) {
            CComPtr<IPin> peer;
            if (audio.pin->ConnectedTo(&peer) != S_OK && FAILED(hr = m_pGraph->Render(audio.pin))) {
                // CheckPcmAudioHeader releases the pin it is given and so does the holder, so a
                // second reference is needed here. The check only selects the error text; the
                // build fails either way.
                audio.pin->AddRef();
                if (!CheckPcmAudioHeader(audio.pin))
                    return Fail(E_FAIL, "The AVI file has incorrect/inconsistent values in its audio header");
                return Fail(hr, "Could not render Avi audio output");
            }
        }
    } else if (major == MEDIATYPE_Interleaved) {
        CComPtr<IBaseFilter> splitter;
        if (FAILED(hr = AddSplitter(&splitter)))
            return hr;
        if (FAILED(hr = ConnectPinToFilterDirect(m_pGraph, video.pin, splitter)))
            return Fail(hr, "Could not connect to DV splitter");
        if (FAILED(hr = ConnectFiltersDirect(m_pGraph, splitter, decoder)))
            return Fail(hr, "Could not connect DV splitter to DV decoder");
        if (FAILED(hr = RenderFreeOutput(splitter, "Could not render DV Splitter audio output")))
            return hr;
    } else {
        return Fail(E_FAIL, "Unrecognised major media type");
    }
    PinHold out;
    if (FAILED(hr = FindFilterPin(decoder, PINDIR_OUTPUT, &out.pin)))
        return Fail(hr, "Could not get DV Decoder output");
    if (FAILED(hr = ConnectPinToFilter(m_pGraph, out.pin, m_pVideoRenderer)))
        return Fail(hr, "Could not connect DV Decoder to renderer");
    // Comes last, when the picture and any sound outputs are already connected, so that the output
    // found is the one for the panel.
    if (FAILED(hr = FindFilterPin(demux, PINDIR_OUTPUT, meta)))
        return Fail(hr, "Could not get meta output");
    return S_OK;
}

bool CheckPcmAudioHeader(IPin* pin)
{
    if (!pin)
        return false;
    CComPtr<IPin> hold;
    // Takes the caller's reference without adding one, so the pin is released on every return from
    // here on.
    hold.Attach(pin);
    CComPtr<IEnumMediaTypes> types;
    if (FAILED(pin->EnumMediaTypes(&types)) || !types || FAILED(types->Reset()))
        return false;
    bool anyPcm = false, consistent = false;
    AM_MEDIA_TYPE* mt = nullptr;
    while (types->Next(1, &mt, nullptr) == S_OK) {
        // 16 bytes reach just to the end of wBitsPerSample, the last field read below, so a format
        // block without the later cbSize field is accepted too.
        if (mt->formattype == FORMAT_WaveFormatEx && mt->pbFormat && mt->cbFormat >= 16) {
            const auto* wfx = reinterpret_cast<const WAVEFORMATEX*>(mt->pbFormat);
            if (wfx->wFormatTag == 1) {
                anyPcm = true;
                // For 16-bit stereo the alignment is 2 * 2 = 4 bytes, and at 48000 samples a
                // second the byte rate has to be 48000 * 4 = 192000.
                const DWORD align = DWORD(wfx->nChannels) * (wfx->wBitsPerSample / 8);
                if (wfx->nBlockAlign == align && wfx->nAvgBytesPerSec == wfx->nSamplesPerSec * align)
                    consistent = true;
            }
        }
        DeleteMediaType(mt);
    }
    // One consistent PCM type is enough, even when others offered by the pin disagree with
    // themselves.
    return !anyPcm || consistent;
}

// ---- Build

HRESULT CDVPlayerGraph::Build(const char* path, int32_t sourceType, int32_t rendererKind, int32_t decoderResolution,
                              int32_t dateOrder, int32_t timeFormat, int32_t centuryPivot, int32_t dropSeparatorStyle,
                              bool frameNumberMode, int32_t panelWidth, int32_t panelHeight)
{
    // Kept first, because the source branches load the file from m_path and ResolveTimeSource
    // opens it again for the file times.
    m_path = path ? path : "";
    HRESULT hr;
    if (FAILED(hr = CreateGraph("Could not create the Media Event object")))
        return hr;
    // The renderer has to exist before the source branch, as each branch ends by connecting its
    // decoder to it.
    if (FAILED(hr = AddRenderer(&m_pVideoRenderer, rendererKind)))
        return Fail(hr, "Could not add renderer");
    m_rendererKind = rendererKind;
    if (FAILED(hr = ConfigureRenderer(m_rendererKind, m_pVideoRenderer, false)))
        return Fail(hr, "Could not initialise video renderer");
    FindFilterPin(m_pVideoRenderer, PINDIR_INPUT, &m_pRendererIn);

    PinHold meta;
    // Type 3 is raw DV and 9 is MOV; every other value is opened as AVI.
    if (sourceType == 3)
        hr = BuildRawBranch(decoderResolution, &meta.pin);
    else if (sourceType == 9)
        hr = BuildMovBranch(decoderResolution, &meta.pin);
    else
        hr = BuildAviBranch(decoderResolution, &meta.pin);
    if (FAILED(hr))
        return hr;

    if (TakesOwnWindow(m_rendererKind) && FAILED(hr = SetUpWindowed(m_pVideoRenderer, false)))
        return hr;

    auto* panel = new (std::nothrow) CDvMetaTrans;
    if (!panel)
        return Fail(E_FAIL, "Could not create the Meta Filter");
    // Keeps the panel filter alive until the graph holds it, and releases it on a failure before
    // that.
    CComPtr<IBaseFilter> panelHold(panel);
    panel->m_panelWidth = panelWidth;
    panel->m_panelHeight = panelHeight;
    panel->m_rowLength = panelWidth;
    panel->UpdateLayout();
    panel->m_vmr7Panel = rendererKind == RendererVmr7Windowless || rendererKind == RendererVmr7Windowed;
    panel->m_dateOrder = dateOrder;
    panel->m_centuryPivot = centuryPivot;
    panel->m_twelveHour = timeFormat == 2;
    panel->UpdateLayout();
    panel->m_dropSeparatorStyle = dropSeparatorStyle;
    panel->m_frameNumberMode = frameNumberMode;
    m_pMetaFilter = panel;
    // The source branch has run by now, so the MOV demux needed for mode 3 is known, and
    // m_pMetaFilter is set, without which PushTimeSource would do nothing.
    ResolveTimeSource();
    PushTimeSource();
    panel->SetDateTimeAdjust(m_adjustEnabled, m_adjustment[0], m_adjustment[1], m_adjustment[2], m_adjustment[3],
                             m_adjustment[4], m_adjustment[5]);
    if (FAILED(hr = m_pGraph->AddFilter(panel, "DV Metadata Filter"))) {
        // The graph did not take the filter, so it goes away with panelHold on return; the plain
        // pointer must not outlive it.
        m_pMetaFilter = nullptr;
        return Fail(hr, "Could not add Meta filter");
    }
    if (FAILED(hr = ConnectPinToFilterDirect(m_pGraph, meta.pin, panel)))
        return Fail(hr, "Could not connect to Meta filter");

    if (FAILED(hr = ConnectPanelRenderer(panel, "Could not add Meta renderer",
                                         "Could not connect Meta filter to renderer")) ||
        FAILED(hr = FinishBuild()))
        return hr;
    // Read once the graph is complete. The stop position kept here is the limit that Run and
    // SeekTime work against; the current position is not used.
    LONGLONG current = 0;
    if (FAILED(hr = m_pSeeking->GetPositions(&current, &m_stopPosition)))
        return Fail(hr, "Could not get positions");
    m_sourceType = sourceType;
    return hr;
}
