/*
 * Builds and runs the graph that turns a program stream's meta samples into an overlay AVI, with
 * the recording's sound on request. The Build calls store the choices and hand over to
 * BuildOverlayAvi. AddSource loads the reader and works out the picture size, the clip's span and
 * the date source, which ConfigureOverlay and AddSound then rely on. The AVI reaches the output
 * path in two steps: GetEvent notes the completion, and the Stop after it commits the file.
 */
#include "mpegps/PSAviBurnGraph.h"

#include "core/camera/CompanionDates.h"
#include "mpegps/PSDemultiplexor.h"
#include "mpegps/PsCompanionDates.h"
#include "mpegps/PsItemTexts.h"

#include <algorithm>
#include <numeric>

namespace {

const OverlayAviNames kPsOverlayAviNames{
    "PS", "The output file is the source clip itself. Please choose another output file.",
    "Could not get meta pin"};

} // namespace

// The system's text buffer of this graph holds 311 characters and the terminator.
CPSAviBurnGraph::CPSAviBurnGraph() : COverlayAviGraph(312, kPsOverlayAviNames) {}

CPSAviBurnGraph::~CPSAviBurnGraph()
{
    // Stopped before m_file goes, which takes away an AVI whose run did not complete.
    SilenceAndStop();
    if (m_pReader) {
        // Gives back the reference taken in AddSource, after the graph has been stopped.
        m_pReader->NonDelegatingRelease();
        m_pReader = nullptr;
    }
}

// On failure the base and the companion name stay untouched, so ResolveDateSource can go on to
// another source.
bool CPSAviBurnGraph::UseMoiDate(const char* source)
{
    FILETIME date;
    if (!ReadMoiDate(source, &date))
        return false;
    m_dateBase = FileTimeValue(date);
    const std::string path = source;
    // A dot counts only when no slash follows it: "/clips/A1.MOD" gives "/clips/A1.MOI", but
    // "/clips.1/A1" has its dot in the folder and becomes "/clips.1/A1.MOI". The name is what
    // GetDateSource reports.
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
    // The picture's EXIF values are kept as well; ConfigureOverlay hands them to the overlay
    // filter along with the date.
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

// The span counts 90 kHz ticks and FILETIME counts 100 ns units, hence the factor 1000/9: a clip
// of 10 seconds spans 900,000 ticks, so 100,000,000 units are taken off. Without
// m_subtractDuration the write time itself is the base.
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
    // m_dateSource holds the request on entry and the source really in use on return, so a second
    // call would start from the first one's answer.
    const int32_t asked = m_dateSource;
    const char* path = m_source.c_str();
    const bool records = m_pReader->HasCameraRecords();
    m_companion.clear();
    m_dateBase = 0;
    int32_t mode = PsDateNone;
    // A source asked for by name is never replaced by another: if it cannot be read, the mode is
    // none.
    switch (asked) {
    case PsDateCamera: mode = records ? PsDateCamera : PsDateNone; break;
    case PsDateMoi: mode = UseMoiDate(path) ? PsDateMoi : PsDateNone; break;
    case PsDateThm: mode = UseThmDate(path) ? PsDateThm : PsDateNone; break;
    case PsDateCreation: mode = UseFileCreationTime(path) ? PsDateCreation : PsDateNone; break;
    case PsDateLastWrite: mode = UseFileWriteTime(path) ? PsDateLastWrite : PsDateNone; break;
    case PsDateAutomatic:
        // Automatic prefers the camera's records, then the THM, then the MOI. The file's own times
        // are not tried; they have to be asked for.
        mode = records ? PsDateCamera : UseThmDate(path) ? PsDateThm : UseMoiDate(path) ? PsDateMoi : PsDateNone;
        break;
    default: break;
    }
    m_dateSource = mode;
    if (mode != PsDateMoi && mode != PsDateThm)
        m_companion.clear();
    // A start time that was set replaces the base whatever source was found, and leaves the mode
    // as it is. The shift below applies to it too: a first picture at tick 45,000 moves the base
    // back by 5,000,000 units, half a second.
    if (m_startTimeSet)
        m_dateBase = m_startTime;
    // The base belongs to stream time 0, so that the first picture gets the source's time.
    m_dateBase = int64_t(uint64_t(m_dateBase) - uint64_t(m_firstPts) * 1000 / 9);
}

HRESULT CPSAviBurnGraph::Build(const char* source, const char* output, const CLSID& ac3Decoder,
                               const char* ac3DecoderName, const char* compressor, bool includeAudio, bool decodeAc3,
                               bool crop)
{
    // Stored before the build begins, because its steps read these members.
    m_ac3Decoder = ac3Decoder;
    m_ac3DecoderName = ac3DecoderName ? ac3DecoderName : "";
    m_includeAudio = includeAudio;
    m_decodeAc3 = decodeAc3;
    m_crop = crop;
    return BuildOverlayAvi(source, output, compressor);
}

HRESULT CPSAviBurnGraph::Build(const char* source, const char* output, const OverlayAviBuildSettings& settings,
                               int32_t* missing)
{
    // Cleared for the caller; nothing here sets it to another value.
    if (missing)
        *missing = 0;
    return Build(source, output, settings.ac3Decoder, settings.ac3DecoderName, settings.compressor,
                 settings.withAudio, settings.decodeAudio, settings.crop);
}

HRESULT CPSAviBurnGraph::AddSource()
{
    HRESULT hr;
    // Both interfaces are requested only to fail early when the graph lacks them; the pointers are
    // dropped on return.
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
    // Preset to a failure, since only this value tells whether the load succeeded.
    int32_t reason = PsLoadCannotOpen;
    m_pReader->Load(m_source.c_str(), &reason);
    if (reason != PsLoaded)
        return Fail(E_FAIL, PsLoadFailureText(reason));
    // Wider LPCM would go into the AVI as noise.
    if (m_includeAudio && m_pReader->AudioKind() == PsAudioLpcm && m_pReader->AudioParams().bitsPerSample != 16)
        return Fail(E_FAIL, Printf("Audio is %d bit PCM. Only 16 bit PCM is currently supported.",
                                   m_pReader->AudioParams().bitsPerSample));

    // The first time stamp and the span must be known before ResolveDateSource, which computes the
    // date base from them.
    m_firstPts = m_pReader->FirstVideoPts();
    m_span = m_pReader->LastGopLargestPts() - m_firstPts;
    ResolveDateSource();
    // At least 1, so that a file smaller than one block still has a length to measure progress
    // against.
    m_blocks = std::max<int64_t>(m_pReader->FileSize() / m_pReader->BlockSize(), 1);
    m_firstBlock = 0;

    int32_t progressive = 0;
    m_pReader->GetStreamInfo(&m_width, &m_height, &m_aspectX, &m_aspectY, &m_rateNum, &m_rateDen, &progressive);
    // MPEG-2 codes whole macroblocks of 16 lines, so 1080 lines are stored as 1088 (68 x 16); the
    // last 8 are not picture.
    if (m_height == 1088)
        m_height = 1080;
    // Size times pixel aspect, reduced to the display shape: 720x576 with 64:45 pixels gives
    // 46080:25920, and dividing by 2880 leaves 16:9. An aspect of 0 counts as 1. The test on g
    // avoids a division by zero when both products are 0.
    const int64_t px = int64_t(m_width) * std::max(m_aspectX, 1), py = int64_t(m_height) * std::max(m_aspectY, 1);
    const int64_t g = std::gcd(px, py);
    if (g > 0) {
        m_pictureX = int32_t(px / g);
        m_pictureY = int32_t(py / g);
    }
    if (FAILED(hr = m_pGraph->AddFilter(m_pReader, "PS reader")))
        return Fail(hr, "Could not add PS reader");
    return S_OK;
}

IBaseFilter* CPSAviBurnGraph::SourceFilter() const { return m_pReader; }

HRESULT CPSAviBurnGraph::AddOutputWriter()
{
    HRESULT hr;
    CComPtr<IBaseFilter> writer;
    if (FAILED(hr = CoCreateInstance(CLSID_FileWriter, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&writer.p))))
        return Fail(hr, "Could not create the file writer");
    // The path serves here only as the filter's name in the graph; the file to write is set on the
    // sink below.
    if (FAILED(hr = m_pGraph->AddFilter(writer, m_output.c_str())))
        return Fail(hr, "Could not add the file writer");
    // The AVI grows beside the output and takes its place only when complete.
    DWORD error = 0;
    if (!m_file.Create(m_output.c_str(), &error))
        return Fail(HRESULT_FROM_WIN32(error), "Could not set the output file name");
    // The sink gets the path of m_file, not the output path, so whatever is at the output stays
    // until Stop commits.
    CComPtr<IFileSinkFilter2> sink;
    if (FAILED(hr = writer->QueryInterface(IID_PPV_ARGS(&sink.p))) ||
        FAILED(hr = sink->SetFileName(m_file.Path().c_str(), nullptr)))
        return Fail(hr, "Could not set the output file name");
    // Makes the writer begin the file anew instead of writing into one that already exists at the
    // path.
    if (FAILED(hr = sink->SetMode(AM_FILE_OVERWRITE)))
        return Fail(hr, "Could not configure file writer");
    if (FAILED(hr = ConnectFiltersDirect(m_pGraph, m_pMux, writer)))
        return Fail(hr, "Could not connect avi mux to file writer");
    return S_OK;
}

HRESULT CPSAviBurnGraph::ConfigureOverlay(CPSAlphaTrans& a)
{
    a.SetDisplayDuration(m_displayOn != 0, int32_t(m_displayCount), m_displayInFrames != 0);
    // Without resizing, the overlay takes the picture's size, with 1088 lines already corrected to
    // 1080 by AddSource.
    a.SetOverlaySize(m_resize ? m_outputWidth : m_width, m_resize ? m_outputHeight : m_height);
    const OverlaySettings& o = m_overlay;
    a.SetTextLevels(o.textLevel, o.outlineLevel, o.transparency, o.box);
    a.SetTextLayout(m_positionType, m_positionTable, m_fourThree);
    a.SetItems(m_itemMask, m_frameProgress);
    a.SetCustomText(m_source.c_str(), o.customOn, o.customPosition, o.customText.c_str());
    a.SetFont(o.fontFace.c_str(), o.fontSize, o.fontStyle);
    a.SetFrameRate(m_rateNum, m_rateDen);
    a.SetPixelAspect(m_aspectX, m_aspectY);
    a.SetSourceSize(m_width, m_height);
    PsTextSettings& s = a.TextSettings();
    s.dateOrder = m_dateFormat;
    // Only the value 2 selects the twelve-hour clock; any other gives 24 hours.
    s.twelveHour = m_timeFormat == 2;
    a.Texts().dropNotation = m_dropNotation;
    if (m_localeSet)
        a.SetLocale(m_locale);
    // The flag decides, not the text, so a format that was set but is empty is passed on too.
    if (o.dateFormatSet)
        a.SetDateFormat(o.dateFormat.c_str());
    if (o.timeFormatSet)
        a.SetTimeFormat(o.timeFormat.c_str());
    s.decimalDegrees = m_decimalDegrees;
    s.imperialUnits = m_imperialUnits;
    // Measured only after size, font, items, custom text, formats and units are set, because the
    // box depends on them. A new setting that changes the text's extent belongs above this call.
    if (m_crop)
        a.MeasureOutputSize();
    // Mode and base are the ones AddSource resolved, not the ones asked for.
    a.SetDateSource(m_dateSource, m_dateBase, m_startTimeSet, &m_thm);
    a.SetTimeOffset(m_adjust, m_adjustment);
    return S_OK;
}

// A build without sound is a success: *added is then left as the caller set it, so the caller must
// give it a value first.
HRESULT CPSAviBurnGraph::AddSound(IBaseFilter* mux, bool* added)
{
    const int32_t kind = m_pReader->AudioKind();
    if (!m_includeAudio || (kind != PsAudioAc3 && kind != PsAudioMpeg && kind != PsAudioLpcm))
        return S_OK;
    *added = true;
    CComPtr<IPin> audio;
    HRESULT hr = GetOutputPinByMajorType(m_pReader, MEDIATYPE_Audio, &audio.p);
    if (FAILED(hr))
        return Fail(hr, "Could not get audio pin");
    // Decoded AC-3 goes straight from the chosen decoder to the mux. Without m_decodeAc3 it falls
    // through to the sizer at the end.
    if (kind == PsAudioAc3 && m_decodeAc3) {
        CComPtr<IBaseFilter> decoder;
        if (FAILED(hr = AddAudioDecoder(audio, m_ac3Decoder, m_ac3DecoderName.c_str(), &decoder.p)))
            return hr;
        if (FAILED(hr = ConnectFiltersDirect(m_pGraph, decoder, mux)))
            return Fail(hr, "Could not connect audio decoder to AVI mux");
        return S_OK;
    }
    // MPEG audio is decoded in every case; m_decodeAc3 has no say here.
    if (kind == PsAudioMpeg) {
        CComPtr<IBaseFilter> decoder;
        if (FAILED(hr = CoCreateInstance(CLSID_CMpegAudioCodec, nullptr, CLSCTX_ALL, IID_PPV_ARGS(&decoder.p))))
            return Fail(hr, "Could not create MPEG Audio decoder");
        if (FAILED(hr = m_pGraph->AddFilter(decoder, nullptr)))
            return Fail(hr, "Could not add MPEG Audio decoder");
        if (FAILED(hr = ConnectPinToFilterDirect(m_pGraph, audio, decoder)))
            return Fail(hr, "Could not connect to MPEG audio decoder");
        if (FAILED(hr = ConnectFiltersDirect(m_pGraph, decoder, mux)))
            return Fail(hr, "Could not connect MPEG audio to AVI mux");
        return S_OK;
    }
    // AC-3 as stored, or LPCM turned little-endian.
    return AddAudioSizer(audio, kind == PsAudioLpcm);
}

void CPSAviBurnGraph::InterleaveSound(IBaseFilter* mux) { InterleaveOverlayAvi(mux, 10000000); }

HRESULT CPSAviBurnGraph::FinishBuild()
{
    // Run refuses until this is set.
    m_built = true;
    return S_OK;
}

// Works only once AddSource has made the reader. Reader and overlay get the same range, and the
// two block values are recomputed so that progress counts from the range's start.
HRESULT CPSAviBurnGraph::SetRange(int64_t startPosition, int32_t startFrame, int64_t stopPosition, int32_t stopFrame)
{
    if (!m_pReader)
        return E_UNEXPECTED;
    m_pReader->SetStartPosition(startPosition, startFrame);
    m_pReader->SetStopPosition(stopPosition, stopFrame);
    SetOverlayRangeEnd(startPosition, startFrame, stopPosition, stopFrame);
    const int64_t block = m_pReader->BlockSize();
    // A negative stop position means the end of the file.
    const int64_t stop = stopPosition < 0 ? m_pReader->FileSize() : stopPosition;
    // With blocks of 98,304 bytes, a range from 983,040 to 2,949,120 gives 20 blocks, the first
    // being block 10. A range shorter than one block counts as 1.
    m_blocks = std::max<int64_t>(int64_t(uint64_t(stop - startPosition) / uint64_t(block)), 1);
    m_firstBlock = int64_t(uint64_t(startPosition) / uint64_t(block));
    return S_OK;
}

// The length in the reader's blocks, the unit GetProgress uses as well. A null pointer is accepted
// and only the result code is given.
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
    // The filter's progress counts from the start of the file, so the range's first block is taken
    // off: block 25 in a range from block 10 is 15. Before the range is reached the answer is 0.
    if (blocks)
        *blocks = std::max<int64_t>(m_pAlpha->HighestProgress() - m_firstBlock, 0);
    return S_OK;
}

// Reports the source in use after AddSource, which may be none although one was asked for. The
// file name is emptied unless the date came from a MOI or THM file.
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
    // Forgets an earlier run's completion, so that stopping this run early does not commit an
    // unfinished AVI.
    m_completed = false;
    return CFileJobGraph::Run();
}

HRESULT CPSAviBurnGraph::Stop()
{
    // The graph is stopped first, because the file writer holds the file while it runs.
    const HRESULT hr = CFileJobGraph::Stop();
    // A run that was broken off, or a stop that failed, leaves the output path as it was.
    if (m_completed && SUCCEEDED(hr)) {
        DWORD error = 0;
        if (!m_file.Commit(&error))
            return Fail(HRESULT_FROM_WIN32(error), "Could not write the output file");
        // Cleared only after a successful commit: a further Stop then does nothing more, while
        // after a failed commit it tries again.
        m_completed = false;
    }
    return hr;
}

// Looks at the source alone, so a start time that was set does not change the answer.
bool CPSAviBurnGraph::LacksDate() const { return m_dateSource == PsDateNone; }

// The owner has to fetch the end event here before it calls Stop, and with a code pointer:
// otherwise the completion is not noted and the AVI is not committed.
int CPSAviBurnGraph::GetEvent(LONG* code, LONG_PTR* param)
{
    if (!TakeEndEvent(code, param))
        return 0;
    if (code && *code == EC_COMPLETE)
        m_completed = true;
    return 1;
}
