#include "mpegps/PSAviBurnGraph.h"

#include "com/ComPtr.h"
#include "core/camera/CompanionDates.h"
#include "core/codecs/MFTAudioDecoderFilter.h"
#include "core/graph/AudioSizerTrans.h"
#include "core/graph/GraphPins.h"
#include "core/graph/OverlayAviSteps.h"
#include "core/text/Printf.h"
#include "core/text/StatusText.h"
#include "dshow/base/Guids.h"
#include "mpegps/PSAlphaTrans.h"
#include "mpegps/PSDemultiplexor.h"
#include "mpegps/PsCompanionDates.h"
#include "mpegps/PsItemTexts.h"

#include <algorithm>
#include <numeric>

// The system's text buffer of this graph holds 311 characters and the terminator.
CPSAviBurnGraph::CPSAviBurnGraph() : CFileJobGraph(312) {}

CPSAviBurnGraph::~CPSAviBurnGraph()
{
    if (m_pEvents)
        m_pEvents->SetNotifyWindow(0, 0, 0);
    CFileJobGraph::Stop();
    ReleaseInterface(m_pMux);
    if (m_pAlpha) {
        m_pAlpha->Release();
        m_pAlpha = nullptr;
    }
    if (m_pReader) {
        m_pReader->NonDelegatingRelease();
        m_pReader = nullptr;
    }
    // m_file takes away an AVI whose run did not complete.
}

bool CPSAviBurnGraph::UseMoiDate(const char* source)
{
    FILETIME date;
    if (!ReadMoiDate(source, &date))
        return false;
    m_dateBase = FileTimeValue(date);
    const std::string path = source;
    const size_t dot = path.rfind('.');
    m_companion = (dot == std::string::npos || path.find('/', dot) != std::string::npos ? path : path.substr(0, dot)) +
                  ".MOI";
    return true;
}

bool CPSAviBurnGraph::UseThmDate(const char* source)
{
    FILETIME date;
    JpegExifValues values;
    if (!ReadThmDate(source, &date, &values))
        return false;
    m_dateBase = FileTimeValue(date);
    m_thm = values;
    const std::string path = source;
    const size_t dot = path.rfind('.');
    m_companion = (dot == std::string::npos || path.find('/', dot) != std::string::npos ? path : path.substr(0, dot)) +
                  ".THM";
    return true;
}

bool CPSAviBurnGraph::UseFileCreationTime(const char* source)
{
    FILETIME date;
    if (!ReadFileCreationTime(source, &date))
        return false;
    m_dateBase = FileTimeValue(date);
    return true;
}

bool CPSAviBurnGraph::UseFileWriteTime(const char* source)
{
    FILETIME date;
    if (!ReadFileLastWriteTime(source, &date))
        return false;
    // The last write ends the recording.
    m_dateBase = int64_t(uint64_t(FileTimeValue(date)) - (m_subtractDuration ? uint64_t(m_span) * 1000 / 9 : 0));
    return true;
}

void CPSAviBurnGraph::ResolveDateSource()
{
    const int32_t asked = m_dateSource;
    const char* path = m_source.c_str();
    const bool records = m_pReader->HasCameraRecords();
    m_companion.clear();
    m_dateBase = 0;
    int32_t mode = PsDateNone;
    switch (asked) {
    case PsDateCamera: mode = records ? PsDateCamera : PsDateNone; break;
    case PsDateMoi: mode = UseMoiDate(path) ? PsDateMoi : PsDateNone; break;
    case PsDateThm: mode = UseThmDate(path) ? PsDateThm : PsDateNone; break;
    case PsDateCreation: mode = UseFileCreationTime(path) ? PsDateCreation : PsDateNone; break;
    case PsDateLastWrite: mode = UseFileWriteTime(path) ? PsDateLastWrite : PsDateNone; break;
    case PsDateAutomatic:
        mode = records ? PsDateCamera : UseThmDate(path) ? PsDateThm : UseMoiDate(path) ? PsDateMoi : PsDateNone;
        break;
    default: break;
    }
    m_dateSource = mode;
    if (mode != PsDateMoi && mode != PsDateThm)
        m_companion.clear();
    if (m_startTimeSet)
        m_dateBase = m_startTime;
    // The base belongs to stream time 0, so that the first picture gets the source's time.
    m_dateBase = int64_t(uint64_t(m_dateBase) - uint64_t(m_firstPts) * 1000 / 9);
}

HRESULT CPSAviBurnGraph::Build(const char* source, const char* output, const CLSID& ac3Decoder,
                               const char* ac3DecoderName, const char* compressor, bool includeAudio, bool decodeAc3,
                               bool crop)
{
    m_source = source ? source : "";
    m_output = output ? output : "";
    // Writing over the recording while reading it would destroy it.
    if (IsSameFile(m_source, m_output))
        return Fail(E_INVALIDARG, "The output file is the source clip itself. Please choose another output file.");
    HRESULT hr = CreateGraph();
    if (FAILED(hr))
        return hr;
    CComPtr<IMediaSeeking> seeking;
    if (FAILED(hr = m_pGraph->QueryInterface(IID_PPV_ARGS(&seeking.p))))
        return Fail(hr, "Could not create the Media Seek object");
    CComPtr<IMediaEventSink> sink;
    if (FAILED(hr = m_pGraph->QueryInterface(IID_PPV_ARGS(&sink.p))))
        return Fail(hr, "Could not create the Event Sink object");

    m_pReader = new (std::nothrow) PSDemultiplexor();
    if (!m_pReader)
        return Fail(E_FAIL, "Could not create the PS reader");
    m_pReader->NonDelegatingAddRef();
    int32_t reason = PsLoadCannotOpen;
    m_pReader->Load(m_source.c_str(), &reason);
    if (reason != PsLoaded)
        return Fail(E_FAIL, Printf("Could not load PS file (reason %d)", reason));
    // Wider LPCM would go into the AVI as noise.
    if (includeAudio && m_pReader->AudioKind() == PsAudioLpcm && m_pReader->AudioParams().bitsPerSample != 16)
        return Fail(E_FAIL, Printf("Audio is %d bit PCM. Only 16 bit PCM is currently supported.",
                                   m_pReader->AudioParams().bitsPerSample));

    m_firstPts = m_pReader->FirstVideoPts();
    m_span = m_pReader->LastGopLargestPts() - m_firstPts;
    ResolveDateSource();
    m_blocks = std::max<int64_t>(m_pReader->FileSize() / m_pReader->BlockSize(), 1);
    m_firstBlock = 0;

    int32_t width = 0, height = 0, rateNum = 25, rateDen = 1, progressive = 0;
    m_pReader->GetStreamInfo(&width, &height, &m_aspectX, &m_aspectY, &rateNum, &rateDen, &progressive);
    if (height == 1088)
        height = 1080;
    const int64_t px = int64_t(width) * std::max(m_aspectX, 1), py = int64_t(height) * std::max(m_aspectY, 1);
    const int64_t g = std::gcd(px, py);
    if (g > 0) {
        m_pictureX = int32_t(px / g);
        m_pictureY = int32_t(py / g);
    }

    if (FAILED(hr = m_pGraph->AddFilter(m_pReader, "PS reader")))
        return Fail(hr, "Could not add PS reader");
    CComPtr<IPin> meta;
    if (FAILED(hr = GetOutputPinByMajorType(m_pReader, MEDIATYPE_Stream, &meta.p)))
        return Fail(hr, "Could not get meta pin");
    const int32_t outWidth = m_resize ? m_outputWidth : width, outHeight = m_resize ? m_outputHeight : height;
    if (FAILED(hr = ConfigureAlpha(outWidth, outHeight, width, height, rateNum, rateDen, crop)))
        return hr;
    if (FAILED(hr = m_pGraph->AddFilter(m_pAlpha, "PS Alpha")))
        return Fail(hr, "Could not add PS alpha");
    if (FAILED(hr = ConnectPinToFilterDirect(m_pGraph, meta, m_pAlpha)))
        return Fail(hr, "Could not connect to alpha");

    if (FAILED(hr = CoCreateInstance(CLSID_AviDest, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&m_pMux))))
        return Fail(hr, "Could not create AVI Mux");
    if (FAILED(hr = m_pGraph->AddFilter(m_pMux, "AVI Mux")))
        return Fail(hr, "Could not add AVI Mux");
    std::string failure;
    if (FAILED(hr = ConnectOverlayCompressor(m_pGraph, m_pAlpha, m_pMux, compressor ? compressor : "", &failure)))
        return Fail(hr, failure);
    const int32_t kind = m_pReader->AudioKind();
    const bool audio = includeAudio && (kind == PsAudioAc3 || kind == PsAudioMpeg || kind == PsAudioLpcm);
    if (audio && FAILED(hr = AddAudio(ac3Decoder, ac3DecoderName, decodeAc3)))
        return hr;
    if (FAILED(hr = AddFileWriter()))
        return hr;
    if (audio)
        InterleaveOverlayAvi(m_pMux, 10000000);
    if (FAILED(hr = SetNotifyAndNoClock(m_hNotifyWnd, m_uNotifyMsg)))
        return hr;
    if (FAILED(hr = WriteKobuInfoPlaceholder(m_pMux, &failure)))
        return Fail(hr, failure);
    m_built = true;
    return S_OK;
}

HRESULT CPSAviBurnGraph::AddFileWriter()
{
    HRESULT hr;
    CComPtr<IBaseFilter> writer;
    if (FAILED(hr = CoCreateInstance(CLSID_FileWriter, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&writer.p))))
        return Fail(hr, "Could not create the file writer");
    if (FAILED(hr = m_pGraph->AddFilter(writer, m_output.c_str())))
        return Fail(hr, "Could not add the file writer");
    // The AVI grows beside the output and takes its place only when complete.
    DWORD error = 0;
    if (!m_file.Create(m_output.c_str(), &error))
        return Fail(HRESULT_FROM_WIN32(error), "Could not set the output file name");
    CComPtr<IFileSinkFilter2> sink;
    if (FAILED(hr = writer->QueryInterface(IID_PPV_ARGS(&sink.p))) ||
        FAILED(hr = sink->SetFileName(m_file.Path().c_str(), nullptr)))
        return Fail(hr, "Could not set the output file name");
    if (FAILED(hr = sink->SetMode(AM_FILE_OVERWRITE)))
        return Fail(hr, "Could not configure file writer");
    if (FAILED(hr = ConnectFiltersDirect(m_pGraph, m_pMux, writer)))
        return Fail(hr, "Could not connect avi mux to file writer");
    return S_OK;
}

HRESULT CPSAviBurnGraph::ConfigureAlpha(int32_t width, int32_t height, int32_t sourceWidth, int32_t sourceHeight,
                                        int32_t rateNum, int32_t rateDen, bool crop)
{
    m_pAlpha = new (std::nothrow) CPSAlphaTrans();
    if (!m_pAlpha)
        return Fail(E_FAIL, "Could not create the PS layer");
    m_pAlpha->AddRef();
    CPSAlphaTrans& a = *m_pAlpha;
    a.SetDisplayDuration(m_displayOn != 0, int32_t(m_displayCount), m_displayInFrames != 0);
    a.SetOverlaySize(width, height);
    const OverlaySettings& o = m_overlay;
    a.SetTextLevels(o.textLevel, o.outlineLevel, o.transparency, o.box);
    a.SetTextLayout(m_positionType, m_positionTable, m_fourThree);
    a.SetItems(m_itemMask, m_frameProgress);
    a.SetCustomText(m_source.c_str(), o.customOn, o.customPosition, o.customText.c_str());
    a.SetFont(o.fontFace.c_str(), o.fontSize, o.fontStyle);
    a.SetFrameRate(rateNum, rateDen);
    a.SetPixelAspect(m_aspectX, m_aspectY);
    a.SetSourceSize(sourceWidth, sourceHeight);
    PsTextSettings& s = a.TextSettings();
    s.dateOrder = m_dateFormat;
    s.twelveHour = m_timeFormat == 2;
    a.Texts().dropNotation = m_dropNotation;
    if (m_localeSet)
        a.SetLocale(m_locale);
    if (o.dateFormatSet)
        a.SetDateFormat(o.dateFormat.c_str());
    if (o.timeFormatSet)
        a.SetTimeFormat(o.timeFormat.c_str());
    s.decimalDegrees = m_decimalDegrees;
    s.imperialUnits = m_imperialUnits;
    if (crop)
        a.MeasureOutputSize();
    a.SetDateSource(m_dateSource, m_dateBase, m_startTimeSet, &m_thm);
    a.SetTimeOffset(m_adjust, m_adjustment);
    return S_OK;
}

HRESULT CPSAviBurnGraph::AddAudio(const CLSID& ac3Decoder, const char* ac3DecoderName, bool decodeAc3)
{
    CComPtr<IPin> audio;
    HRESULT hr = GetOutputPinByMajorType(m_pReader, MEDIATYPE_Audio, &audio.p);
    if (FAILED(hr))
        return Fail(hr, "Could not get audio pin");
    const int32_t kind = m_pReader->AudioKind();
    if (kind == PsAudioAc3 && decodeAc3) {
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
        if (FAILED(hr = ConnectFiltersDirect(m_pGraph, decoder, m_pMux)))
            return Fail(hr, "Could not connect audio decoder to AVI mux");
        return S_OK;
    }
    if (kind == PsAudioMpeg) {
        CComPtr<IBaseFilter> decoder;
        if (FAILED(hr = CoCreateInstance(CLSID_CMpegAudioCodec, nullptr, CLSCTX_ALL, IID_PPV_ARGS(&decoder.p))))
            return Fail(hr, "Could not create MPEG Audio decoder");
        if (FAILED(hr = m_pGraph->AddFilter(decoder, nullptr)))
            return Fail(hr, "Could not add MPEG Audio decoder");
        if (FAILED(hr = ConnectPinToFilterDirect(m_pGraph, audio, decoder)))
            return Fail(hr, "Could not connect to MPEG audio decoder");
        if (FAILED(hr = ConnectFiltersDirect(m_pGraph, decoder, m_pMux)))
            return Fail(hr, "Could not connect MPEG audio to AVI mux");
        return S_OK;
    }
    // AC-3 as stored, or LPCM turned little-endian.
    HRESULT made = S_OK;
    auto* sizerFilter = new (std::nothrow) CAudioSizerTrans(nullptr, &made);
    CComPtr<IBaseFilter> sizer(sizerFilter);
    if (!sizer || FAILED(made))
        return E_FAIL;
    sizerFilter->m_bByteSwap = kind == PsAudioLpcm ? 1 : 0;
    if (FAILED(hr = m_pGraph->AddFilter(sizer, "Audio Sizer")))
        return Fail(hr, "Could not add audio sizer");
    if (FAILED(hr = ConnectPinToFilterDirect(m_pGraph, audio, sizer)))
        return Fail(hr, "Could not connect audio to sizer");
    if (FAILED(hr = ConnectFiltersDirect(m_pGraph, sizer, m_pMux)))
        return Fail(hr, "Could not connect audio sizer to AVI mux");
    return S_OK;
}

HRESULT CPSAviBurnGraph::SetRange(int64_t startPosition, int32_t startFrame, int64_t stopPosition, int32_t stopFrame)
{
    if (!m_pReader)
        return E_UNEXPECTED;
    m_pReader->SetStartPosition(startPosition, startFrame);
    m_pReader->SetStopPosition(stopPosition, stopFrame);
    if (m_pAlpha) {
        if (stopPosition >= 0 && startPosition == stopPosition)
            m_pAlpha->SetRangeEnd(stopPosition, int64_t(stopFrame) - startFrame, true);
        else
            m_pAlpha->SetRangeEnd(stopPosition, stopFrame, false);
    }
    const int64_t block = m_pReader->BlockSize();
    const int64_t stop = stopPosition < 0 ? m_pReader->FileSize() : stopPosition;
    m_blocks = std::max<int64_t>(int64_t(uint64_t(stop - startPosition) / uint64_t(block)), 1);
    m_firstBlock = int64_t(uint64_t(startPosition) / uint64_t(block));
    return S_OK;
}

HRESULT CPSAviBurnGraph::GetDuration(int64_t* blocks) const
{
    if (!m_pReader)
        return E_NOTIMPL;
    if (blocks)
        *blocks = m_blocks;
    return S_OK;
}

HRESULT CPSAviBurnGraph::GetProgress(int64_t* blocks) const
{
    if (!m_pAlpha)
        return E_FAIL;
    if (blocks)
        *blocks = std::max<int64_t>(m_pAlpha->HighestProgress() - m_firstBlock, 0);
    return S_OK;
}

int64_t CPSAviBurnGraph::GetLostFrames() const { return m_pAlpha ? m_pAlpha->OutOfOrderCount() : 0; }

void CPSAviBurnGraph::GetDateSource(int32_t* mode, std::string* file) const
{
    if (mode)
        *mode = m_dateSource;
    if (file)
        *file = m_dateSource == PsDateMoi || m_dateSource == PsDateThm ? m_companion : std::string();
}

HRESULT CPSAviBurnGraph::Run()
{
    if (!m_built)
        return E_UNEXPECTED;
    m_completed = false;
    return CFileJobGraph::Run();
}

HRESULT CPSAviBurnGraph::Stop()
{
    const HRESULT hr = CFileJobGraph::Stop();
    if (m_completed && SUCCEEDED(hr)) {
        DWORD error = 0;
        if (!m_file.Commit(&error))
            return Fail(HRESULT_FROM_WIN32(error), "Could not write the output file");
        m_completed = false;
    }
    return hr;
}

bool CPSAviBurnGraph::GetEvent(LONG* code, LONG_PTR* param)
{
    if (!TakeEndEvent(code, param))
        return false;
    if (code && *code == EC_COMPLETE)
        m_completed = true;
    return true;
}
