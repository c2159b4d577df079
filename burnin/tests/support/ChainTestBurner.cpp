#include "ChainTestBurner.h"

#include "codecs/testsupport/AvStreamSource.h"
#include "core/graph/GraphPins.h"

#include "com/ComPtr.h"
#include "dshow/base/Streams.h"
#include "dshow/base/VideoFormats.h"
#include "win32/Kernel.h"
#include "writers/YUY2toRGB.h"

#include <atomic>
#include <cmath>
#include <cstring>
#include <new>
#include <numeric>

namespace chaintest {

namespace {

KOBU_DEFINE_GUID(CLSID_ChainReader, 0x7A1B0C01, 0x1111, 0x4222, 0x83, 0x33, 0x44, 0x44, 0x55, 0x55, 0x6C, 0x01);
KOBU_DEFINE_GUID(CLSID_ChainDecoder, 0x7A1B0C02, 0x1111, 0x4222, 0x83, 0x33, 0x44, 0x44, 0x55, 0x55, 0x6C, 0x02);
KOBU_DEFINE_GUID(CLSID_ChainOverlay, 0x7A1B0C03, 0x1111, 0x4222, 0x83, 0x33, 0x44, 0x44, 0x55, 0x55, 0x6C, 0x03);

// The limits apply to the int before it is narrowed, so a value over 255 ends at the high limit
// and can't wrap round to a dark one.
uint8_t Clamp(int v, int low, int high) { return uint8_t(v < low ? low : v > high ? high : v); }

// Audio of the recording: a tone per channel, 48 kHz, 16 bits.
class CPcmPin : public CSourceStream {
public:
    // The length follows the pictures, rounded to the nearest sample: 25 frames of 400000 units
    // last 1 s and give 48000 samples per channel. Any audio setting but SixChannels is made as
    // stereo.
    CPcmPin(CSource* filter, HRESULT* phr, const Recording& recording)
        : CSourceStream("Chain audio pin", phr, filter, "Audio"),
          m_channels(recording.audio == Audio::SixChannels ? 6 : 2),
          m_total(int64_t(Seconds(recording) * 48000.0 + 0.5))
    {
    }
    HRESULT GetMediaType(CMediaType* pmt) override
    {
        pmt->InitMediaType();
        pmt->SetType(&MEDIATYPE_Audio);
        pmt->SetSubtype(&MEDIASUBTYPE_PCM);
        pmt->SetFormatType(&FORMAT_WaveFormatEx);
        WAVEFORMATEX wave{};
        wave.wFormatTag = WAVE_FORMAT_PCM;
        wave.nChannels = WORD(m_channels);
        wave.nSamplesPerSec = 48000;
        wave.wBitsPerSample = 16;
        // One block holds a 16-bit sample for each channel: 4 bytes in stereo, 12 with six
        // channels, which makes 192000 or 576000 bytes a second.
        wave.nBlockAlign = WORD(m_channels * 2);
        wave.nAvgBytesPerSec = 48000u * wave.nBlockAlign;
        pmt->SetFormat(reinterpret_cast<const BYTE*>(&wave), sizeof wave);
        pmt->SetSampleSize(wave.nBlockAlign);
        return S_OK;
    }
    HRESULT DecideBufferSize(IMemAllocator* alloc, ALLOCATOR_PROPERTIES* props) override
    {
        props->cBuffers = 4;
        // Room for one full chunk, the most FillBuffer writes: 7680 bytes in stereo, 23040 with
        // six channels.
        props->cbBuffer = kChunk * m_channels * 2;
        props->cbAlign = 1;
        ALLOCATOR_PROPERTIES actual{};
        return alloc->SetProperties(props, &actual);
    }
    HRESULT OnThreadStartPlay() override
    {
        // The base class calls this as streaming starts, so a second run begins at the first
        // sample again.
        m_next = 0;
        return DeliverNewSegment(0, MAX_TIME, 1.0);
    }
    HRESULT FillBuffer(IMediaSample* sample) override
    {
        // S_FALSE makes the base class end the stream. The chunk before it may be shorter than
        // kChunk.
        if (m_next >= m_total)
            return S_FALSE;
        const int64_t count = std::min<int64_t>(kChunk, m_total - m_next);
        BYTE* data = nullptr;
        sample->GetPointer(&data);
        auto* out = reinterpret_cast<int16_t*>(data);
        // The phase comes from the sample's place in the whole recording, so the tone runs on
        // without a jump between buffers. Channel 0 sounds at 330 Hz and each further one 110 Hz
        // higher, up to 880 Hz for the sixth, so the channels can be told apart.
        for (int64_t i = 0; i < count; ++i)
            for (int c = 0; c < m_channels; ++c)
                out[i * m_channels + c] =
                    int16_t(6000.0 * std::sin(double(m_next + i) * 2.0 * M_PI * (330.0 + 110.0 * c) / 48000.0));
        // Both times are worked out from sample counts instead of being added up, so rounding
        // doesn't accumulate and each stop equals the next start: the second chunk runs from
        // 400000 to 800000.
        REFERENCE_TIME start = m_next * UNITS / 48000, stop = (m_next + count) * UNITS / 48000;
        sample->SetTime(&start, &stop);
        sample->SetActualDataLength(LONG(count * m_channels * 2));
        sample->SetSyncPoint(TRUE);
        m_next += count;
        return S_OK;
    }

private:
    // At 48 kHz this is 40 ms, the length of one picture at 25 frames a second.
    static constexpr int64_t kChunk = 1920;
    int m_channels;
    int64_t m_total;
    int64_t m_next = 0;
};

// Video of the recording, one computed picture to a sample. The delay is held as a pointer to the
// burner's field, so a value set after the graph is built still applies from the next picture on;
// the burner's field has to outlive the streaming.
class CYuy2Pin : public CSourceStream {
public:
    CYuy2Pin(CSource* filter, HRESULT* phr, const Recording& recording, const int* delay)
        : CSourceStream("Chain video pin", phr, filter, "Video"), m_recording(recording), m_delay(delay)
    {
    }
    HRESULT GetMediaType(CMediaType* pmt) override
    {
        KobuFillVideoType(pmt, MEDIASUBTYPE_YUY2, m_recording.width, m_recording.height, m_recording.frameDuration);
        return S_OK;
    }
    HRESULT DecideBufferSize(IMemAllocator* alloc, ALLOCATOR_PROPERTIES* props) override
    {
        props->cBuffers = 3;
        props->cbBuffer = m_recording.width * m_recording.height * 2;
        props->cbAlign = 1;
        ALLOCATOR_PROPERTIES actual{};
        return alloc->SetProperties(props, &actual);
    }
    HRESULT OnThreadStartPlay() override
    {
        m_next = 0;
        return DeliverNewSegment(0, MAX_TIME, 1.0);
    }
    HRESULT FillBuffer(IMediaSample* sample) override
    {
        if (m_next >= m_recording.frames)
            return S_FALSE;
        if (*m_delay > 0)
            Sleep(DWORD(*m_delay));
        const std::vector<uint8_t> picture = SourcePicture(m_recording, m_next);
        BYTE* data = nullptr;
        sample->GetPointer(&data);
        // The copy relies on SourcePicture returning width * height * 2 bytes, the size asked for
        // in DecideBufferSize: 829440 for 720x576.
        std::memcpy(data, picture.data(), picture.size());
        REFERENCE_TIME start = m_next * m_recording.frameDuration, stop = start + m_recording.frameDuration;
        sample->SetTime(&start, &stop);
        sample->SetActualDataLength(LONG(picture.size()));
        sample->SetSyncPoint(TRUE);
        ++m_next;
        return S_OK;
    }

private:
    Recording m_recording;
    const int* m_delay;
    int m_next = 0;
};

// Source filter with a video pin and, for PCM recordings, an audio pin. The base class registers
// each pin as it is constructed and deletes it with the filter, so no pointer is kept here, and
// the order of creation decides the index Video and Audio use.
class CChainReader : public CSource {
public:
    CChainReader(HRESULT* phr, const Recording& recording, const int* delay)
        : CSource("Chain reader", nullptr, CLSID_ChainReader)
    {
        new CYuy2Pin(this, phr, recording, delay);
        if (recording.audio == Audio::Stereo || recording.audio == Audio::SixChannels)
            new CPcmPin(this, phr, recording);
    }
    IPin* Video() { return m_paStreams[0]; }
    // Null when the recording has no PCM: with Audio::None or Audio::Ac3 the video pin is the only
    // one.
    IPin* Audio() { return m_iPins > 1 ? m_paStreams[1] : nullptr; }
};

// Passes YUY2 pictures on, under the class id of the decoder it plays.
class CPassDecoder : public CTransInPlaceFilter {
public:
    // The final false tells the base class that samples are passed on unaltered; COverlay passes
    // true.
    CPassDecoder(HRESULT* phr, const GUID& clsid, int32_t failsAt)
        : CTransInPlaceFilter("Chain decoder", nullptr, CLSID_ChainDecoder, phr, false), m_clsid(clsid),
          m_failsAt(failsAt)
    {
    }
    // Whoever asks the filter for its class id gets the one set in the recording; an id left at
    // GUID_NULL gives the filter's own.
    HRESULT GetClassID(CLSID* clsid) override
    {
        *clsid = m_clsid == GUID_NULL ? CLSID_ChainDecoder : m_clsid;
        return S_OK;
    }
    HRESULT CheckInputType(const CMediaType* mt) override
    {
        return *mt->Subtype() == MEDIASUBTYPE_YUY2 ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
    }
    HRESULT Transform(IMediaSample*) override
    {
        // Pictures count from 0, so a value of 3 lets three through and fails the fourth, while -1
        // never matches.
        if (m_pictures++ != m_failsAt)
            return S_OK;
        // A decoder that fails tells the graph, as the system's decoders do.
        NotifyEvent(EC_ERRORABORT, E_FAIL, 0);
        return E_FAIL;
    }

private:
    GUID m_clsid;
    int32_t m_failsAt;
    int32_t m_pictures = 0;
};

// Fills the band with white, in the RGB type the output chain asks of an overlay filter.
class COverlay : public CTransInPlaceFilter {
public:
    COverlay(HRESULT* phr, const CBurner& burner)
        : CTransInPlaceFilter("Chain overlay", nullptr, CLSID_ChainOverlay, phr, true), m_burner(burner)
    {
    }
    // Takes just the one RGB subtype the burner wants at that moment, so the converter has to
    // offer it or the connection fails. The header test matters as well, since Transform uses the
    // header without checking it.
    HRESULT CheckInputType(const CMediaType* mt) override
    {
        const GUID& wanted = m_burner.OverlayTakesRgb32() ? MEDIASUBTYPE_RGB32 : MEDIASUBTYPE_RGB24;
        const bool format = *mt->FormatType() == FORMAT_VideoInfo ||
                            (*mt->FormatType() == FORMAT_VideoInfo2 && !m_burner.OverlayTakesVideoInfoOnly());
        return *mt->Type() == MEDIATYPE_Video && *mt->Subtype() == wanted && format && KobuVideoBitmapHeader(*mt)
                   ? S_OK
                   : VFW_E_TYPE_NOT_ACCEPTED;
    }
    HRESULT Transform(IMediaSample* sample) override
    {
        const BITMAPINFOHEADER* h = KobuVideoBitmapHeader(m_pInput->CurrentMediaType());
        // biHeight is negative for pictures stored top row first, so only its magnitude is used.
        const int width = h->biWidth, height = std::abs(h->biHeight), bytes = h->biBitCount / 8;
        // Rows of a bitmap are padded to whole 4-byte units: 718 pixels of RGB24 take 2154 bytes
        // but lie 2156 apart.
        const long stride = (long(width) * h->biBitCount + 31) / 32 * 4;
        BYTE* data = nullptr;
        sample->GetPointer(&data);
        // A sample too short for a full picture goes on unpainted and uncounted, so count holds
        // only pictures that got the band.
        if (sample->GetActualDataLength() < stride * height)
            return S_OK;
        const Band band = OverlayBand(width, height);
        // The band lies as far from the top as from the bottom: rows in either order fill it.
        for (int y = band.top; y < band.bottom; ++y)
            std::memset(data + y * stride + band.left * bytes, 235, size_t(band.right - band.left) * size_t(bytes));
        count.fetch_add(1);
        return S_OK;
    }
    // Raised while streaming and read through GetUnitsProcessed, which may be called from another
    // thread during the run, hence atomic.
    std::atomic<int64_t> count{0};

private:
    const CBurner& m_burner;
};

} // namespace

std::vector<uint8_t> SourcePicture(const Recording& r, int frame)
{
    // Colours made in RGB and taken to studio-range YUV by the matrix of the picture's size, so
    // that every one of them survives the way back to RGB.
    const bool hd = r.height > 576;
    // kg takes what the other two leave, so the weights add up to 1 and any grey gets a chroma of
    // 128. The bar's 220 gives a luma of 16 + 219 * 220 / 255, stored as 205.
    const double kr = hd ? 0.2126 : 0.299, kb = hd ? 0.0722 : 0.114, kg = 1.0 - kr - kb;
    std::vector<uint8_t> picture(size_t(r.width) * size_t(r.height) * 2);
    // Seeding from the frame number alone makes the grain repeatable: the same frame asked for
    // again has the same bytes.
    uint32_t seed = 0x9E3779B9u * uint32_t(frame + 1);
    auto random = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return double(seed >> 24);
    };
    // The bar moves 8 pixels a frame and starts again at the left when it reaches the width, at
    // frame 90 for 720 pixels. Near the right edge it is cut off, not wrapped.
    const int barLeft = (frame * 8) % r.width;
    for (int y = 0; y < r.height; ++y) {
        uint8_t* row = &picture[size_t(y) * size_t(r.width) * 2];
        // YUY2 packs two pixels into four bytes, Y U Y V, so pixels are made in pairs and the
        // width has to be even.
        for (int x = 0; x < r.width; x += 2) {
            double luma[2], u = 0, v = 0;
            for (int i = 0; i < 2; ++i) {
                double red, green, blue;
                if (x + i >= barLeft && x + i < barLeft + 16) {
                    red = green = blue = 220;
                } else {
                    // Green grows downwards, red and blue across in opposite senses: a turned or
                    // colour-swapped picture differs everywhere.
                    red = 40 + 170.0 * (x + i) / r.width;
                    green = 40 + 170.0 * y / r.height;
                    blue = 210 - 170.0 * (x + i) / r.width;
                }
                // The grain added to a channel lies between -32 and 31.75. With gradients from 40
                // to 210 and the bar at 220, every channel still stays within 0 to 255.
                if (r.noise) {
                    // Grain as a camera's sensor gives it, new in every picture.
                    red += random() / 4 - 32;
                    green += random() / 4 - 32;
                    blue += random() / 4 - 32;
                }
                const double e = (kr * red + kg * green + kb * blue) / 255.0;
                luma[i] = 16 + 219 * e;
                // Each pixel adds half of its own chroma, so the pair shares the mean of the two.
                u += 0.5 * (128 + 224 * 0.5 * (blue / 255.0 - e) / (1 - kb));
                v += 0.5 * (128 + 224 * 0.5 * (red / 255.0 - e) / (1 - kr));
            }
            row[2 * x] = Clamp(int(std::lround(luma[0])), 16, 235);
            row[2 * x + 1] = Clamp(int(std::lround(u)), 16, 240);
            row[2 * x + 2] = Clamp(int(std::lround(luma[1])), 16, 235);
            row[2 * x + 3] = Clamp(int(std::lround(v)), 16, 240);
        }
    }
    return picture;
}

// The bottom is the height less the top margin, not height * 5 / 8, which keeps both margins equal
// when the height doesn't divide by 8: 486 rows give 182 to 304, where 5 / 8 would give 303.
// COverlay needs this symmetry to ignore the row order.
Band OverlayBand(int width, int height) { return Band{width / 8, height * 3 / 8, width * 7 / 8, height - height * 3 / 8}; }

double Seconds(const Recording& r) { return double(r.frames) * double(r.frameDuration) / 1e7; }

CChainTestBurner::CChainTestBurner(Recording recording) : m_recording(std::move(recording)) {}

CChainTestBurner::~CChainTestBurner()
{
    ReleaseInterface(m_pDecoder);
    ReleaseInterface(m_pAudioReader);
}

void CChainTestBurner::SetEndOfRunReport(const BurnInEndOfRunReport& report)
{
    m_report = report;
    m_hasReport = true;
}

bool CChainTestBurner::GetEndOfRunReport(BurnInEndOfRunReport* report)
{
    // With no report set, the caller's struct is left as it was.
    if (m_hasReport)
        *report = m_report;
    return m_hasReport;
}

bool CChainTestBurner::GetUnitsProcessed(int64_t* count) const
{
    // False until BuildGraph has made the overlay. The cast is valid because BuildGraph stores a
    // COverlay here.
    if (!m_pOverlay)
        return false;
    *count = static_cast<COverlay*>(m_pOverlay)->count.load();
    return true;
}

// Makes the reader and the decoder and fills in the source properties the later steps of
// BuildGraph work from. Only the reader joins the graph here; BuildGraph adds the decoder after
// the audio branch. Both results are borrowed pointers, so the caller must not release them.
HRESULT CChainTestBurner::BuildSourceSide(IPin** readerVideo, IBaseFilter** decoder)
{
    HRESULT hr = S_OK;
    auto* reader = new (std::nothrow) CChainReader(&hr, m_recording, &m_pictureDelay);
    if (!reader)
        return Fail("Could not create the reader", E_OUTOFMEMORY);
    m_pReader = reader;
    // Filters of these base classes start with a count of zero, so this first AddRef is what makes
    // the field an owner.
    m_pReader->AddRef();
    if (FAILED(hr = m_pGraph->AddFilter(m_pReader, "Reader")))
        return Fail("Could not add the reader", hr);
    *readerVideo = reader->Video();
    m_nSourceWidth = m_recording.width;
    // Pictures of 1088 rows are described as 1080, while the reader goes on delivering all 1088.
    m_nSourceHeight = m_recording.height == 1088 ? 1080 : m_recording.height;
    m_nRateNumerator = m_recording.rateNumerator;
    m_nRateDenominator = m_recording.rateDenominator;
    m_llFrameDuration = m_recording.frameDuration;
    m_nPixelAspectX = m_recording.pixelAspectX;
    m_nPixelAspectY = m_recording.pixelAspectY;
    m_nInterlace = m_recording.interlace >= 2 ? 0 : m_recording.interlace;
    // The display aspect is the size times the pixel aspect, reduced: 720 * 64 to 576 * 45 is
    // 46080 to 25920, and the divisor 2880 makes it 16:9.
    const int64_t x = int64_t(m_nSourceWidth) * m_nPixelAspectX, y = int64_t(m_nSourceHeight) * m_nPixelAspectY;
    const int64_t divisor = std::gcd(x, y);
    m_nAspectX = int32_t(x / divisor);
    m_nAspectY = int32_t(y / divisor);
    m_nVideoCodecFamily = 1;
    m_videoDecoderClsid = m_recording.decoderClsid;

    auto* pass = new (std::nothrow) CPassDecoder(&hr, m_recording.decoderClsid, m_recording.decoderFailsAt);
    if (!pass)
        return Fail("Could not create the decoder", E_OUTOFMEMORY);
    m_pDecoder = pass;
    m_pDecoder->AddRef();
    *decoder = m_pDecoder;
    return S_OK;
}

// Interleaves source side and output chain: encoder choice and empty graph, reader, audio branch,
// video path, then multiplexer, encoder, sound and writer. An early return leaves the graph partly
// built with m_bBuilt not set here, so the order and the checks between the steps belong together.
HRESULT CChainTestBurner::BuildGraph(const BurnInBuildRequest& request)
{
    HRESULT hr = ChooseVideoEncoder(request);
    if (FAILED(hr) || FAILED(hr = OpenChainGraph(request)))
        return hr;
    IPin* readerVideo = nullptr;
    IBaseFilter* decoder = nullptr;
    if (FAILED(hr = BuildSourceSide(&readerVideo, &decoder)))
        return hr;
    if (FAILED(hr = CheckFrameRate()))
        return hr;

    CComPtr<IPin> readerAudio;
    if (m_recording.audio == Audio::Ac3) {
        codectest::StreamOptions options;
        options.audio = true;
        auto* ac3 = new (std::nothrow) codectest::CAvStreamSource(m_recording.ac3Clip.string(), options, &hr);
        if (!ac3)
            return Fail("Could not create the audio reader", E_OUTOFMEMORY);
        m_pAudioReader = ac3;
        m_pAudioReader->AddRef();
        if (FAILED(hr) || FAILED(hr = m_pGraph->AddFilter(m_pAudioReader, "Audio Reader")))
            return Fail("Could not add the audio reader", FAILED(hr) ? hr : E_FAIL);
        readerAudio = ac3->Output();
        m_nSourceAudioType = 3;
    } else if (m_recording.audio != Audio::None) {
        readerAudio = static_cast<CChainReader*>(m_pReader)->Audio();
        m_nSourceAudioType = 5;
    }
    if (readerAudio) {
        // The request lists the video decoder first and the AC-3 decoder second; a shorter list
        // falls back to a default choice.
        const BurnInDecoderChoice ac3Decoder = request.decoders.size() > 1 ? request.decoders[1] : BurnInDecoderChoice{};
        if (FAILED(hr = BuildAudioBranch(readerAudio, ac3Decoder)))
            return hr;
    }
    if (FAILED(hr = CheckMpegFrameSize()))
        return hr;

    // The source family's video: decoder, converter, overlay.
    if (FAILED(hr = m_pGraph->AddFilter(decoder, "Video Decoder")))
        return Fail("Could not add video decoder", hr);
    // With decoderLeftOut the decoder is in the graph but unconnected, and the reader is joined
    // straight to the converter below. CheckDecoderConnected then gets to see that idle decoder.
    if (!m_recording.decoderLeftOut && FAILED(hr = ConnectPinToFilterDirect(m_pGraph, readerVideo, decoder)))
        return Fail("Could not connect to video decoder", hr);
    bool mmx = false;
    GetCpuFeatures(&mmx, nullptr);
    if (!mmx)
        return Fail("Color Space Conversion failed - MMX support required", E_FAIL);
    HRESULT made = S_OK;
    auto* csc = new (std::nothrow) CYUY2toRGB(&made);
    if (!csc)
        return Fail("Could not create CSC", E_OUTOFMEMORY);
    // Holds the converter for the length of this function; once added, the graph keeps its own
    // reference.
    CComPtr<IBaseFilter> cscRef(csc);
    csc->SetSourceSubtype(m_recording.decoderClsid);
    csc->m_bSourceOrder = OutputTypeRow().sourceRowOrder;
    if (FAILED(hr = m_pGraph->AddFilter(cscRef, "CSC")))
        return Fail("Could not add CSC", hr);
    hr = m_recording.decoderLeftOut ? ConnectPinToFilterDirect(m_pGraph, readerVideo, cscRef)
                                    : ConnectFiltersDirect(m_pGraph, decoder, cscRef);
    if (FAILED(hr))
        return Fail("Could not connect decoder to CSC", hr);
    auto* overlay = new (std::nothrow) COverlay(&made, *this);
    if (!overlay)
        return Fail("Could not create the overlay", E_OUTOFMEMORY);
    m_pOverlay = overlay;
    m_pOverlay->AddRef();
    if (FAILED(hr = m_pGraph->AddFilter(m_pOverlay, "Overlay")))
        return Fail("Could not add the overlay", hr);
    if (FAILED(hr = ConnectFiltersDirect(m_pGraph, cscRef, m_pOverlay)))
        return Fail("Could not connect CSC to the overlay", hr);
    if (FAILED(hr = InsertOutputResizer()))
        return hr;

    // The || chain stops at the first failure, and hr keeps that step's code.
    if (FAILED(hr = AddMultiplexer()) || FAILED(hr = ConnectVideoEncoder()) ||
        FAILED(hr = ConnectAudioToMultiplexer()) || FAILED(hr = AddFileWriter()))
        return hr;
    const BurnInDecoderChoice videoDecoder = request.decoders.empty() ? BurnInDecoderChoice{} : request.decoders[0];
    if (FAILED(hr = CheckDecoderConnected(readerVideo, decoder, videoDecoder)) || FAILED(hr = FinishChain()))
        return hr;
    m_llFrameTotal = m_recording.frames;
    m_llProgressFrameDuration = m_recording.frameDuration;
    m_bBuilt = true;
    return S_OK;
}

std::vector<std::string> CChainTestBurner::FilterNames() const
{
    std::vector<std::string> names;
    CComPtr<IEnumFilters> filters;
    if (!m_pGraph || FAILED(m_pGraph->EnumFilters(&filters)))
        return names;
    CComPtr<IBaseFilter> filter;
    while (filters->Next(1, &filter, nullptr) == S_OK) {
        FILTER_INFO info{};
        if (SUCCEEDED(filter->QueryFilterInfo(&info))) {
            names.emplace_back(info.achName);
            // QueryFilterInfo hands out a counted reference to the graph, which has to be given
            // back for each filter.
            if (info.pGraph)
                info.pGraph->Release();
        }
        // Emptied before the next round, because Next writes a new reference into the same
        // pointer.
        filter.Release();
    }
    return names;
}

bool CChainTestBurner::InputType(const char* name, CMediaType* type) const
{
    IBaseFilter* filter = FindChainFilter(name);
    CComPtr<IPin> in;
    AM_MEDIA_TYPE connected{};
    if (!filter || FAILED(GetConnectedInputPin(filter, &in)) || FAILED(in->ConnectionMediaType(&connected)))
        return false;
    *type = connected;
    // ConnectionMediaType allocates the format block for the caller. The assignment above makes
    // its own copy, so this one is freed; on a false return the caller's type isn't touched.
    FreeMediaType(connected);
    return true;
}

} // namespace chaintest
