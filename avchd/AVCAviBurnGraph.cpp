#include "avchd/AVCAviBurnGraph.h"

#include "avchd/AVCAlphaTrans.h"
#include "avchd/AvcDemultiplexor.h"
#include "com/ComPtr.h"
#include "core/camera/AvcDateSource.h"
#include "core/codecs/MFTAudioDecoderFilter.h"
#include "core/graph/AudioSizerTrans.h"
#include "core/graph/GraphPins.h"
#include "core/graph/OverlayAviSteps.h"
#include "core/text/StatusText.h"
#include "dshow/base/Guids.h"

#include <algorithm>
#include <numeric>

// The system's text buffer of this graph holds 311 characters and the terminator.
CAVCAviBurnGraph::CAVCAviBurnGraph() : CAvcFileGraph(312) {}

CAVCAviBurnGraph::~CAVCAviBurnGraph()
{
    if (m_pEvents)
        m_pEvents->SetNotifyWindow(0, 0, 0);
    Stop();
    ReleaseInterface(m_pMux);
    if (m_pAlpha) {
        m_pAlpha->Release();
        m_pAlpha = nullptr;
    }
    ReleaseInterface(m_pSink);
    ReleaseInterface(m_pSeeking);
}

bool CAVCAviBurnGraph::UseFileCreationTime(const char* path)
{
    int64_t date = 0;
    if (!ReadClipCreationTime(path, &date))
        return false;
    m_dateBase = date;
    return true;
}

bool CAVCAviBurnGraph::UseFileWriteTime(const char* path)
{
    int64_t date = 0;
    if (!ReadClipLastWriteTime(path, &date))
        return false;
    m_dateBase = m_subtractClipLength ? int64_t(uint64_t(date) - uint64_t(m_clipTicks) * 1000 / 9) : date;
    return true;
}

void CAVCAviBurnGraph::ResolveDateSource()
{
    const int32_t asked = m_dateSource;
    m_playlist.clear();
    m_dateSource = DateSourceNone;
    const bool embedded = m_pDemux->HasCameraMetadata();
    int64_t date = 0;
    std::string playlist;
    if ((asked == DateSourceEmbedded || asked == DateSourceAutomatic) && embedded) {
        m_dateSource = DateSourceEmbedded;
    } else if ((asked == DateSourcePlaylist || asked == DateSourceAutomatic) &&
               FindPlaylistDate(m_input.c_str(), &date, &playlist)) {
        m_dateSource = DateSourcePlaylist;
        m_dateBase = date;
        m_playlist = playlist;
    } else if (asked == DateSourceCreation && UseFileCreationTime(m_input.c_str())) {
        m_dateSource = DateSourceCreation;
    } else if (asked == DateSourceLastWrite && UseFileWriteTime(m_input.c_str())) {
        m_dateSource = DateSourceLastWrite;
    }
    if (m_baseGiven)
        m_dateBase = m_baseTime;
    // The base belongs to stream time 0: the first picture's.
    m_dateBase = int64_t(uint64_t(m_dateBase) - uint64_t(m_firstPts) * 1000 / 9);
}

HRESULT CAVCAviBurnGraph::Build(const char* input, const char* output, const CLSID& ac3Decoder,
                                const char* ac3DecoderName, const char* compressor, bool includeAudio,
                                bool audioAsPcm, bool crop)
{
    m_input = input ? input : "";
    m_output = output ? output : "";
    // Writing over the clip would destroy what the overlay is made from.
    if (IsSameFile(m_input, m_output))
        return Fail(E_INVALIDARG, "The output file is the source clip itself. Please choose another output file.");
    HRESULT hr = CreateGraph();
    if (FAILED(hr))
        return hr;
    if (FAILED(hr = m_pGraph->QueryInterface(IID_PPV_ARGS(&m_pSeeking))))
        return Fail(hr, "Could not create the Media Seek object");
    if (FAILED(hr = m_pGraph->QueryInterface(IID_PPV_ARGS(&m_pSink))))
        return Fail(hr, "Could not create the Event Sink object");
    if (FAILED(hr = LoadReader(m_input.c_str())))
        return hr;
    std::string failure;

    m_firstPts = m_pDemux->FirstVideoPts();
    m_clipTicks = m_pDemux->LastPts() - m_pDemux->ClipFirstPts();
    m_chunkSize = m_pDemux->Layout().ChunkSize();
    ResolveDateSource();
    m_rangeChunks = m_chunkSize > 0 ? m_pDemux->ClipLength() / m_chunkSize : 0;
    m_firstChunk = 0;

    int32_t width = 0, height = 0, rateNum = 30000, rateDen = 1001, interlace = 0;
    m_pDemux->GetStreamInfo(&width, &height, &m_aspectX, &m_aspectY, &rateNum, &rateDen, &interlace);
    if (height == 1088)
        height = 1080;

    if (FAILED(hr = m_pGraph->AddFilter(m_pDemux, "AVC reader")))
        return Fail(hr, "Could not add AVC reader");
    CComPtr<IBaseFilter> null;
    if (FAILED(hr = CoCreateInstance(CLSID_NullRenderer, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&null.p))))
        return Fail(hr, "Could not create null");
    if (FAILED(hr = m_pGraph->AddFilter(null, "Null Renderer")))
        return Fail(hr, "Could not add null");
    if (FAILED(hr = ConnectFiltersDirect(m_pGraph, m_pDemux, null)))
        return Fail(hr, "Could not connect to null");

    const int32_t outWidth = m_resize ? m_outputWidth : width, outHeight = m_resize ? m_outputHeight : height;
    if (FAILED(hr = ConfigureAlpha(outWidth, outHeight, width, height, rateNum, rateDen, crop)))
        return hr;
    if (FAILED(hr = m_pGraph->AddFilter(m_pAlpha, "AVC Alpha")))
        return Fail(hr, "Could not add AVC alpha");
    CComPtr<IPin> meta;
    if (FAILED(hr = GetOutputPinByMajorType(m_pDemux, MEDIATYPE_Stream, &meta.p)))
        return Fail(hr, "Could not get meta pin");
    if (FAILED(hr = ConnectPinToFilterDirect(m_pGraph, meta, m_pAlpha)))
        return Fail(hr, "Could not connect to alpha");

    if (FAILED(hr = CoCreateInstance(CLSID_AviDest, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&m_pMux))))
        return Fail(hr, "Could not create AVI Mux");
    if (FAILED(hr = m_pGraph->AddFilter(m_pMux, "AVI Mux")))
        return Fail(hr, "Could not add AVI Mux");
    if (FAILED(hr = ConnectOverlayCompressor(m_pGraph, m_pAlpha, m_pMux, compressor ? compressor : "", &failure)))
        return Fail(hr, failure);
    if (includeAudio && FAILED(hr = AddAudio(ac3Decoder, ac3DecoderName, audioAsPcm)))
        return hr;

    CComPtr<IBaseFilter> writer;
    if (FAILED(hr = CoCreateInstance(CLSID_FileWriter, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&writer.p))))
        return Fail(hr, "Could not create the file writer");
    if (FAILED(hr = m_pGraph->AddFilter(writer, m_output.c_str())))
        return Fail(hr, "Could not add the file writer");
    CComPtr<IFileSinkFilter2> sink;
    if (FAILED(hr = writer->QueryInterface(IID_PPV_ARGS(&sink.p))) ||
        FAILED(hr = sink->SetFileName(m_output.c_str(), nullptr)))
        return Fail(hr, "Could not set the output file name");
    if (FAILED(hr = sink->SetMode(AM_FILE_OVERWRITE)))
        return Fail(hr, "Could not configure file writer");
    if (FAILED(hr = ConnectFiltersDirect(m_pGraph, m_pMux, writer)))
        return Fail(hr, "Could not connect avi mux to file writer");
    if (includeAudio)
        InterleaveOverlayAvi(m_pMux, int64_t(rateDen) * 10000000 / (rateNum ? rateNum : 1));

    if (FAILED(hr = SetNotifyAndNoClock(m_hNotifyWnd, m_uNotifyMsg)))
        return hr;
    if (FAILED(hr = WriteKobuInfoPlaceholder(m_pMux, &failure)))
        return Fail(hr, failure);
    m_placeholderWritten = true;
    return S_OK;
}

HRESULT CAVCAviBurnGraph::ConfigureAlpha(int32_t width, int32_t height, int32_t sourceWidth, int32_t sourceHeight,
                                         int32_t rateNum, int32_t rateDen, bool crop)
{
    m_pAlpha = new (std::nothrow) CAVCAlphaTrans();
    if (!m_pAlpha)
        return Fail(E_FAIL, "Could not create the AVC layer");
    m_pAlpha->AddRef();
    CAVCAlphaTrans& a = *m_pAlpha;
    a.SetDisplayDuration(m_displayOn != 0, int32_t(m_displayCount), m_displayInFrames != 0);
    a.SetFrameSize(width, height);
    a.SetVideoHeight(sourceHeight);
    const OverlaySettings& o = m_overlay;
    a.SetTextLevels(o.textLevel, o.outlineLevel, o.transparency, o.box);
    a.SetTextMode(m_positionType, m_positionTable, m_fourThree);
    a.SetDisplayItems(m_itemMask, m_frameProgress);
    a.ApplyOverlaySettings(o, m_input.c_str());
    a.SetFrameRate(rateNum, rateDen);
    a.SetSampleAspect(m_aspectX, m_aspectY);
    a.SetOutputSize(sourceWidth, sourceHeight);
    AvcTextSettings& s = a.TextSettings();
    s.dateOrder = m_dateFormat;
    s.twelveHour = m_timeFormat == 2;
    s.dropNotation = m_dropNotation;
    if (m_localeSet)
        a.SetLocale(m_locale);
    s.decimalDegrees = m_decimalDegrees;
    s.imperialUnits = m_imperialUnits;
    if (crop)
        a.InitLayout();
    a.SetDateSource(m_dateSource, m_baseGiven, m_dateBase);
    a.SetTimeOffset(m_adjust, m_adjustment);
    return S_OK;
}

HRESULT CAVCAviBurnGraph::AddAudio(const CLSID& ac3Decoder, const char* ac3DecoderName, bool audioAsPcm)
{
    CComPtr<IPin> audio;
    HRESULT hr = GetOutputPinByMajorType(m_pDemux, MEDIATYPE_Audio, &audio.p);
    if (FAILED(hr))
        return Fail(hr, "Could not get audio pin");
    if (m_pDemux->AudioType() == AvcAudioAc3 && audioAsPcm) {
        CComPtr<IBaseFilter> decoder;
        if (ac3Decoder == CLSID_MFTAudioDecoderFilter) {
            HRESULT made = S_OK;
            auto* mft = new (std::nothrow) CMFTAudioDecoderFilter(&made);
            if (mft)
                decoder = mft;
            if (!mft || FAILED(made))
                return Fail(mft && FAILED(made) ? made : E_FAIL,
                            "The Microsoft AC-3 audio decoder is not available on this computer");
        } else if (FAILED(hr = CoCreateInstance(ac3Decoder, nullptr, CLSCTX_ALL, IID_PPV_ARGS(&decoder.p)))) {
            return Fail(hr, FormatThirdPartyLoadError(ac3Decoder, ac3DecoderName, "audio decoder"));
        }
        if (FAILED(hr = m_pGraph->AddFilter(decoder, "Audio Decoder")))
            return Fail(hr, "Could not add audio decoder");
        if (FAILED(hr = ConnectPinToFilterDirect(m_pGraph, audio, decoder)))
            return Fail(hr, "Could not connect to audio decoder");
        CComPtr<IPin> decoded;
        if (FAILED(hr = FindFilterPin(decoder, PINDIR_OUTPUT, &decoded.p)))
            return Fail(hr, "Could not find audio decoder output pin");
        if (FAILED(hr = ConnectPinToFilterDirect(m_pGraph, decoded, m_pMux)))
            return Fail(hr, "Could not connect audio decoder to AVI mux");
        return S_OK;
    }
    HRESULT made = S_OK;
    CComPtr<IBaseFilter> sizer(new (std::nothrow) CAudioSizerTrans(nullptr, &made));
    if (!sizer || FAILED(made))
        return Fail(sizer ? made : E_OUTOFMEMORY, "Could not create audio sizer");
    if (FAILED(hr = m_pGraph->AddFilter(sizer, "Audio Sizer")))
        return Fail(hr, "Could not add audio sizer");
    if (FAILED(hr = ConnectPinToFilterDirect(m_pGraph, audio, sizer)))
        return Fail(hr, "Could not connect audio to sizer");
    if (FAILED(hr = ConnectFiltersDirect(m_pGraph, sizer, m_pMux)))
        return Fail(hr, "Could not connect audio sizer to AVI mux");
    return S_OK;
}

HRESULT CAVCAviBurnGraph::SetRange(int64_t startPosition, int32_t startFrame, int64_t endPosition, int32_t endFrame)
{
    if (!m_pDemux)
        return E_UNEXPECTED;
    m_pDemux->SetStartPosition(startPosition, startFrame);
    m_pDemux->SetStopPosition(endPosition, endFrame);
    if (m_pAlpha) {
        if (endPosition >= 0 && startPosition == endPosition)
            m_pAlpha->SetRangeEnd(endPosition, int64_t(endFrame) - startFrame, true);
        else
            m_pAlpha->SetRangeEnd(endPosition, endFrame, false);
    }
    const int64_t end = endPosition < 0 ? m_pDemux->ClipLength() : endPosition;
    if (m_chunkSize > 0) {
        m_rangeChunks = std::max<int64_t>((end - startPosition) / m_chunkSize, 1);
        m_firstChunk = startPosition / m_chunkSize;
    }
    return S_OK;
}

HRESULT CAVCAviBurnGraph::GetDuration(int64_t* chunks) const
{
    if (!m_pDemux)
        return E_NOTIMPL;
    if (chunks)
        *chunks = m_rangeChunks;
    return S_OK;
}

HRESULT CAVCAviBurnGraph::GetProgress(int64_t* chunks) const
{
    if (!m_pAlpha)
        return E_FAIL;
    if (chunks)
        *chunks = std::max<int64_t>(m_pAlpha->HighestProgress() - m_firstChunk, 0);
    return S_OK;
}

int64_t CAVCAviBurnGraph::GetLostFrames() const { return m_pAlpha ? m_pAlpha->OutOfOrderCount() : 0; }

void CAVCAviBurnGraph::GetDateSource(int32_t* mode, std::string* playlist) const
{
    if (mode)
        *mode = m_dateSource;
    if (playlist)
        *playlist = m_dateSource == DateSourcePlaylist ? m_playlist : std::string();
}

int CAVCAviBurnGraph::GetEvent(LONG* code, LONG_PTR* param) { return TakeEndEvent(code, param) ? 1 : 0; }
