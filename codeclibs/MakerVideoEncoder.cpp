#include "MakerVideoEncoder.h"

#include "QuickSyncDecoder.h"
#include "codecs/RGBtoNV12Kernel.h"
#include "codecs/Yuv420ToNv12Kernel.h"
#include "codecs/Yuy2ToNv12Kernel.h"
#include "core/text/StatusText.h"
#include "dshow/base/DeferredRgbRows.h"
#include "dshow/base/SampleAttachment.h"
#include "dshow/base/VideoFormats.h"
#include "win32/ProcessorAffinity.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <numeric>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

namespace {

KOBU_FOURCC_GUID(MEDIASUBTYPE_CFHD, 0x44484643);  // 'CFHD'

const MakerEncoderSetup kMpeg2 = {"Intel QuickSync MPEG-2 Video Encoder", &CLSID_MakerMpeg2EncoderOld, 1, false,
                                  kFacilityQsvVideoEncoder};
const MakerEncoderSetup kAvc = {"Intel QuickSync AVC/H.264 Video Encoder", &CLSID_MakerAvcEncoderOld, 0, false,
                                kFacilityQsvVideoEncoder};
const MakerEncoderSetup kIntel = {"Intel Video Encoder", &CLSID_MakerVideoEncoder, 0, false,
                                  kFacilityIntelVideoEncoder};
const MakerEncoderSetup kCineform = {"Cineform Video Encoder", &CLSID_CineformEncoder, 3, true,
                                     kFacilityCineformEncoder};

// The pictures an encoder takes: those the decoders give, and the overlay's 24-bit RGB.
bool InputLayout(const AM_MEDIA_TYPE& mt, KobuVideoOutputLayout* layout)
{
    if (mt.subtype != MEDIASUBTYPE_RGB24)
        return KobuGetVideoOutputLayout(mt, layout) && mt.subtype != MEDIASUBTYPE_YV12;
    const BITMAPINFOHEADER* h = KobuVideoBitmapHeader(mt);
    if (mt.majortype != MEDIATYPE_Video || !h || h->biWidth <= 0 || h->biHeight == 0 || h->biBitCount != 24)
        return false;
    *layout = KobuVideoOutputLayout{};
    layout->subtype = mt.subtype;
    layout->width = h->biWidth;
    layout->height = std::abs(h->biHeight);
    layout->rows = layout->height;
    layout->stride = (h->biWidth * 3 + 3) & ~3;
    layout->bottomUp = h->biHeight > 0;
    layout->pixelFormat = AV_PIX_FMT_BGR24;
    layout->size = int64_t(layout->stride) * layout->rows;
    return true;
}

// The picture's display aspect, reduced: a VIDEOINFOHEADER2's, else square pixels at the input size.
// A resize keeps it, so that an anamorphic source (HDV's 1440 x 1080 at 16:9) is not shown squeezed.
AVRational DisplayAspect(const AM_MEDIA_TYPE& mt, int width, int height)
{
    int64_t x = width, y = height;
    if (mt.formattype == FORMAT_VideoInfo2 && mt.pbFormat && mt.cbFormat >= sizeof(VIDEOINFOHEADER2)) {
        const auto* vih = reinterpret_cast<const VIDEOINFOHEADER2*>(mt.pbFormat);
        if (vih->dwPictAspectRatioX > 0 && vih->dwPictAspectRatioY > 0) {
            x = vih->dwPictAspectRatioX;
            y = vih->dwPictAspectRatioY;
        }
    }
    if (x <= 0 || y <= 0)
        return AVRational{1, 1};
    const int64_t g = std::gcd(x, y);
    return AVRational{int(x / g), int(y / g)};
}

} // namespace

CMakerVideoEncoder::CMakerVideoEncoder(const MakerEncoderSetup& setup, LPUNKNOWN pUnk, HRESULT* phr)
    : CTransformFilter(setup.name, pUnk, *setup.clsid), m_setup(setup), m_mode(setup.mode)
{
    (void)phr;
}

CMakerVideoEncoder::~CMakerVideoEncoder() { CloseEncoder(); }

CUnknown* CMakerVideoEncoder::CreateMpeg2(LPUNKNOWN pUnk, HRESULT* phr)
{
    return KobuNewUnknown<CMakerVideoEncoder>(phr, kMpeg2, pUnk, phr);
}
CUnknown* CMakerVideoEncoder::CreateAvc(LPUNKNOWN pUnk, HRESULT* phr)
{
    return KobuNewUnknown<CMakerVideoEncoder>(phr, kAvc, pUnk, phr);
}
CUnknown* CMakerVideoEncoder::CreateIntel(LPUNKNOWN pUnk, HRESULT* phr)
{
    return KobuNewUnknown<CMakerVideoEncoder>(phr, kIntel, pUnk, phr);
}
CUnknown* CMakerVideoEncoder::CreateCineform(LPUNKNOWN pUnk, HRESULT* phr)
{
    return KobuNewUnknown<CMakerVideoEncoder>(phr, kCineform, pUnk, phr);
}

HRESULT CMakerVideoEncoder::NonDelegatingQueryInterface(REFIID riid, void** ppv)
{
    if (riid == IID_IMakerEncoderControl)
        return GetInterface(static_cast<IMakerEncoderControl*>(this), ppv);
    // The Cineform encoder has only the first control interface.
    if (riid == IID_IMakerEncoderControl2 && !m_setup.cineform)
        return GetInterface(static_cast<IMakerEncoderControl2*>(this), ppv);
    return CTransformFilter::NonDelegatingQueryInterface(riid, ppv);
}

HRESULT CMakerVideoEncoder::SetCodec(LONG codec)
{
    CAutoLock lock(&m_csFilter);
    if (!m_setup.cineform && codec != 0 && codec != 1)
        return E_INVALIDARG;
    m_mode = int(codec);
    return S_OK;
}

HRESULT CMakerVideoEncoder::SetEncodedSize(LONG width, LONG height)
{
    if (width < 0 || height < 0 || width > 8192 || height > 8192 || (width & 1) || (height & 1))
        return E_INVALIDARG;
    CAutoLock lock(&m_csFilter);
    m_width = int(width);
    m_height = int(height);
    return S_OK;
}

HRESULT CMakerVideoEncoder::SetEncodedSize(WORD width, WORD height)
{
    return SetEncodedSize(LONG(width), LONG(height));
}

HRESULT CMakerVideoEncoder::SetBitrate(WORD kbitPerSecond) { return SetBitrate(LONG(kbitPerSecond)); }

HRESULT CMakerVideoEncoder::SetBitrate(LONG kbitPerSecond)
{
    if (kbitPerSecond < 0)
        return E_INVALIDARG;
    CAutoLock lock(&m_csFilter);
    m_kbps = DWORD(kbitPerSecond);
    return S_OK;
}

DWORD CMakerVideoEncoder::HardwareImplementation()
{
    DWORD implementation = 0;
    QuickSyncImplementation(&implementation, nullptr);
    // 1 is the Media SDK's own software implementation.
    return implementation > 1 ? implementation : 0;
}

HRESULT CMakerVideoEncoder::GetInfoValue(LONG* value)
{
    CheckPointer(value, E_POINTER);
    if (m_setup.cineform) {
        *value = 0;
        return S_OK;
    }
    // What opened last; until one has, what it will try: the hardware where the probe finds some.
    const DWORD hardware = m_encoderName.empty() || m_hardware ? HardwareImplementation() : 0;
    *value = hardware ? LONG(hardware) : 1;
    return hardware ? S_OK : S_FALSE;
}

HRESULT CMakerVideoEncoder::GetInfoText(LPWSTR text, DWORD size)
{
    CheckPointer(text, E_POINTER);
    if (size == 0)
        return E_INVALIDARG;
    std::string name = m_encoderName;
    bool hardware = m_hardware;
    if (name.empty()) {
        hardware = !m_setup.cineform && HardwareImplementation() != 0;
        name = m_setup.cineform ? "cfhd" : hardware ? (m_mode == 1 ? "mpeg2_qsv" : "h264_qsv")
                                                    : (m_mode == 1 ? "mpeg2video" : "libx264");
    }
    char info[160];
    std::snprintf(info, sizeof info, "%s encoder %s, %llu frames",
                  m_setup.cineform ? "CineForm" : hardware ? "QuickSync hardware" : "software", name.c_str(),
                  static_cast<unsigned long long>(m_frames.load()));
    // The text is plain ASCII; cut to the buffer with its terminator.
    DWORD i = 0;
    for (; info[i] && i + 1 < size; ++i)
        text[i] = char16_t(info[i]);
    text[i] = 0;
    return S_OK;
}

void CMakerVideoEncoder::EncodedSize(int* width, int* height) const
{
    *width = m_width;
    *height = m_height;
    if (*width > 0 && *height > 0)
        return;
    KobuVideoOutputLayout layout;
    if (m_pInput && m_pInput->IsConnected() && InputLayout(m_pInput->CurrentMediaType(), &layout)) {
        *width = layout.width & ~1;
        *height = layout.height & ~1;
    }
}

GUID CMakerVideoEncoder::OutputSubtype() const
{
    if (m_setup.cineform)
        return MEDIASUBTYPE_CFHD;
    return m_mode == 1 ? MEDIASUBTYPE_MPEG2_VIDEO : MEDIASUBTYPE_H264;
}

int CMakerVideoEncoder::CodecId() const
{
    if (m_setup.cineform)
        return AV_CODEC_ID_CFHD;
    return m_mode == 1 ? AV_CODEC_ID_MPEG2VIDEO : AV_CODEC_ID_H264;
}

HRESULT CMakerVideoEncoder::CheckInputType(const CMediaType* mtIn)
{
    CheckPointer(mtIn, E_POINTER);
    KobuVideoOutputLayout layout;
    if (!InputLayout(*mtIn, &layout))
        return VFW_E_TYPE_NOT_ACCEPTED;
    return S_OK;
}

HRESULT CMakerVideoEncoder::CheckTransform(const CMediaType* mtIn, const CMediaType* mtOut)
{
    HRESULT hr = CheckInputType(mtIn);
    if (FAILED(hr))
        return hr;
    return *mtOut->Type() == MEDIATYPE_Video && *mtOut->Subtype() == OutputSubtype() ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT CMakerVideoEncoder::GetMediaType(int iPosition, CMediaType* pMediaType)
{
    CheckPointer(pMediaType, E_POINTER);
    if (!m_pInput->IsConnected())
        return VFW_E_NOT_CONNECTED;
    if (iPosition < 0)
        return E_INVALIDARG;
    if (iPosition > 0)
        return VFW_S_NO_MORE_ITEMS;
    int width = 0, height = 0;
    EncodedSize(&width, &height);
    const REFERENCE_TIME frameTime = KobuAvgTimePerFrame(m_pInput->CurrentMediaType());
    const GUID subtype = OutputSubtype();
    *pMediaType = CMediaType();
    pMediaType->SetType(&MEDIATYPE_Video);
    pMediaType->SetSubtype(&subtype);
    pMediaType->SetTemporalCompression(!m_setup.cineform);
    pMediaType->SetVariableSize();
    const AVRational aspect = DisplayAspect(m_pInput->CurrentMediaType(), width, height);
    if (m_setup.cineform) {
        // Cineform frames say nothing of their shape: the multiplexer takes it from this type.
        pMediaType->SetFormatType(&FORMAT_VideoInfo2);
        auto* vih = reinterpret_cast<VIDEOINFOHEADER2*>(pMediaType->AllocFormatBuffer(sizeof(VIDEOINFOHEADER2)));
        std::memset(vih, 0, sizeof(*vih));
        vih->rcSource = vih->rcTarget = RECT{0, 0, width, height};
        vih->AvgTimePerFrame = frameTime;
        vih->dwPictAspectRatioX = DWORD(aspect.num);
        vih->dwPictAspectRatioY = DWORD(aspect.den);
        vih->bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
        vih->bmiHeader.biWidth = width;
        vih->bmiHeader.biHeight = height;
        vih->bmiHeader.biPlanes = 1;
        vih->bmiHeader.biBitCount = 24;
        vih->bmiHeader.biCompression = subtype.Data1;
        vih->bmiHeader.biSizeImage = DWORD(width * height * 4);
        return S_OK;
    }
    // Start-code streams: the parameter sets travel in the stream.
    pMediaType->SetFormatType(&FORMAT_MPEG2Video);
    auto* info = reinterpret_cast<MPEG2VIDEOINFO*>(pMediaType->AllocFormatBuffer(sizeof(MPEG2VIDEOINFO)));
    std::memset(info, 0, sizeof(*info));
    info->hdr.rcSource = info->hdr.rcTarget = RECT{0, 0, width, height};
    info->hdr.AvgTimePerFrame = frameTime;
    info->hdr.dwBitRate = m_kbps * 1000;
    info->hdr.dwPictAspectRatioX = DWORD(aspect.num);
    info->hdr.dwPictAspectRatioY = DWORD(aspect.den);
    info->hdr.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info->hdr.bmiHeader.biWidth = width;
    info->hdr.bmiHeader.biHeight = height;
    info->hdr.bmiHeader.biCompression = subtype.Data1;
    if (m_mode == 1) {
        // Main profile, at the level of the picture size.
        info->dwProfile = 2;
        info->dwLevel = width <= 720 && height <= 576 ? 2 : width <= 1440 ? 3 : 4;
    }
    return S_OK;
}

HRESULT CMakerVideoEncoder::DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pProp)
{
    int width = 0, height = 0;
    EncodedSize(&width, &height);
    // A compressed picture is well below an uncompressed one of four bytes a pixel.
    return KobuRequestBuffers(pAlloc, *pProp, 4, std::max(width * height * 4, 1 << 16));
}

HRESULT CMakerVideoEncoder::OpenCodec(const char* name, bool hardware)
{
    CloseEncoder();
    const AVCodec* codec = avcodec_find_encoder_by_name(name);
    if (!codec)
        return m_setup.cineform ? MakeCustomStatusCode(m_setup.facility, -3) : REGDB_E_CLASSNOTREG;
    int width = 0, height = 0;
    EncodedSize(&width, &height);
    m_pCodec = avcodec_alloc_context3(codec);
    m_pFrame = av_frame_alloc();
    m_pPacket = av_packet_alloc();
    if (!m_pCodec || !m_pFrame || !m_pPacket)
        return E_OUTOFMEMORY;
    m_pCodec->width = width;
    m_pCodec->height = height;
    const AVRational aspect = DisplayAspect(m_pInput->CurrentMediaType(), width, height);
    av_reduce(&m_pCodec->sample_aspect_ratio.num, &m_pCodec->sample_aspect_ratio.den, int64_t(aspect.num) * height,
              int64_t(aspect.den) * width, 1 << 16);
    // Time in frames: MPEG-2 knows only its own frame rates.
    av_reduce(&m_pCodec->time_base.num, &m_pCodec->time_base.den, m_frameTime, 10000000, 1 << 30);
    if (codec->supported_framerates) {
        // 333666 units a frame is 29.97 frames a second as MPEG-2 writes it.
        const AVRational rate = av_inv_q(m_pCodec->time_base);
        m_pCodec->time_base = av_inv_q(codec->supported_framerates[av_find_nearest_q_idx(rate, codec->supported_framerates)]);
    }
    m_pCodec->framerate = AVRational{m_pCodec->time_base.den, m_pCodec->time_base.num};
    // x264 counts the processors it may run on and takes half as many again, as it does under
    // ffmpeg; a fixed count would leave it a thread short of that.
    m_pCodec->thread_count = hardware ? 1 : (CodecId() == AV_CODEC_ID_H264 ? 0 : KobuAffinityProcessorCount());
    // Pictures leave in the order they came: the time stamps stay those of the input.
    m_pCodec->max_b_frames = 0;
    // The chain's pictures are studio-range BT.601 up to 576 lines and BT.709 above.
    const bool hd = height > 576;
    m_pCodec->colorspace = hd ? AVCOL_SPC_BT709 : AVCOL_SPC_SMPTE170M;
    m_pCodec->color_primaries = hd ? AVCOL_PRI_BT709 : AVCOL_PRI_SMPTE170M;
    m_pCodec->color_trc = hd ? AVCOL_TRC_BT709 : AVCOL_TRC_SMPTE170M;
    m_pCodec->color_range = AVCOL_RANGE_MPEG;
    if (m_setup.cineform) {
        m_pCodec->pix_fmt = AV_PIX_FMT_YUV422P10;
        av_opt_set_int(m_pCodec->priv_data, "quality", std::clamp(m_mode, 0, 12), 0);
    } else {
        // x264 works in NV12 itself: handing it NV12 spares it a copy and us a slow conversion.
        m_pCodec->pix_fmt = hardware || CodecId() == AV_CODEC_ID_H264 ? AV_PIX_FMT_NV12 : AV_PIX_FMT_YUV420P;
        m_pCodec->gop_size = 25;
        if (m_kbps) {
            // The rate asked for is the average, also over a short recording: AVC is held to it
            // within half a second; MPEG-2's rate control needs room above it.
            // With this cap x264's frame threads size each picture by how far the pictures still being
            // coded have got, so two runs of one job give slightly different streams (about 52 dB
            // apart) from the same pictures; without the cap, or on one thread, they are identical.
            const bool avc = CodecId() == AV_CODEC_ID_H264;
            m_pCodec->bit_rate = int64_t(m_kbps) * 1000;
            m_pCodec->rc_max_rate = avc ? m_pCodec->bit_rate : m_pCodec->bit_rate * 3 / 2;
            m_pCodec->rc_buffer_size = int(avc ? m_pCodec->bit_rate / 2 : m_pCodec->bit_rate);
            // At the low rates a small picture is given (40 kbit/s at 320 x 240), half a second holds
            // too few bits for a picture that changes whole and the one after it: x264 leaves such a
            // flash a flat grey. One bit a pixel is room enough (the rate is then held within that
            // buffer's time); higher rates already have it.
            if (avc)
                m_pCodec->rc_buffer_size = std::max(m_pCodec->rc_buffer_size, width * height);
        }
        if (CodecId() == AV_CODEC_ID_H264 && !hardware)
            av_opt_set(m_pCodec->priv_data, "preset", "veryfast", 0);
    }
    if (avcodec_open2(m_pCodec, codec, nullptr) < 0)
        return m_setup.cineform ? MakeCustomStatusCode(m_setup.facility, -1) : E_FAIL;
    m_timeBase = m_pCodec->time_base;
    m_encoderName = codec->name;
    m_hardware = hardware;
    m_pScaler = sws_getContext(m_inputLayout.width, m_inputLayout.height, AVPixelFormat(m_inputLayout.pixelFormat), width,
                               height, m_pCodec->pix_fmt, SWS_BICUBIC, nullptr, nullptr, nullptr);
    if (!m_pScaler)
        return E_FAIL;
    const int* matrix = sws_getCoefficients(hd ? SWS_CS_ITU709 : SWS_CS_ITU601);
    sws_setColorspaceDetails(m_pScaler, matrix, 0, matrix, 0, 0, 1 << 16, 1 << 16);
    m_pFrame->format = m_pCodec->pix_fmt;
    m_pFrame->width = width;
    m_pFrame->height = height;
    if (av_frame_get_buffer(m_pFrame, 0) < 0)
        return E_OUTOFMEMORY;
    return S_OK;
}

HRESULT CMakerVideoEncoder::OpenEncoder()
{
    CloseEncoder();
    if (!InputLayout(m_pInput->CurrentMediaType(), &m_inputLayout))
        return VFW_E_TYPE_NOT_ACCEPTED;
    m_frameTime = KobuAvgTimePerFrame(m_pInput->CurrentMediaType());
    if (m_frameTime <= 0)
        m_frameTime = 400000;
    if (m_setup.cineform)
        return OpenCodec("cfhd", false);
    if (HardwareImplementation() && SUCCEEDED(OpenCodec(m_mode == 1 ? "mpeg2_qsv" : "h264_qsv", true)))
        return S_OK;
    return OpenCodec(m_mode == 1 ? "mpeg2video" : "libx264", false);
}

void CMakerVideoEncoder::CloseEncoder()
{
    if (m_pCodec)
        avcodec_free_context(&m_pCodec);
    if (m_pFrame)
        av_frame_free(&m_pFrame);
    if (m_pPacket)
        av_packet_free(&m_pPacket);
    if (m_pScaler)
        sws_freeContext(m_pScaler);
    m_pScaler = nullptr;
}

namespace {

// A picture waiting for the encoder thread; it holds the sample until it is encoded.
struct EncoderJob : KobuFrameWorkers::Job {
    explicit EncoderJob(IMediaSample* sample) : input(sample) { input->AddRef(); }
    ~EncoderJob() override { input->Release(); }
    IMediaSample* input;
    HRESULT hr = S_OK;
};

// Pictures given to the encoder ahead of the one it works on: enough for the chain to go on while
// x264 takes a picture, few enough that the upstream buffers do not run out.
constexpr int kPicturesAhead = 2;

} // namespace

bool CMakerVideoEncoder::StartEncoderThread()
{
    return m_encoderThread.Start(
        1, kPicturesAhead, [](int, KobuFrameWorkers::Job&) { return true; },
        [this](KobuFrameWorkers::Job& job, bool flushing) {
            // One worker: pictures reach the encoder in the order they came.
            return flushing ? S_OK : EncodeSample(static_cast<EncoderJob&>(job).input);
        });
}

HRESULT CMakerVideoEncoder::StartStreaming()
{
    m_frames = 0;
    const HRESULT hr = OpenEncoder();
    if (FAILED(hr))
        return hr;
    return StartEncoderThread() ? S_OK : E_OUTOFMEMORY;
}

HRESULT CMakerVideoEncoder::Stop()
{
    // Pictures still waiting go nowhere: a stop before the end of the stream abandons the run, and
    // a streaming thread waiting for room is let go.
    m_encoderThread.SetFlushing(true);
    const HRESULT hr = CTransformFilter::Stop();
    m_encoderThread.SetFlushing(false);
    return hr;
}

HRESULT CMakerVideoEncoder::StopStreaming()
{
    m_encoderThread.Stop();
    CloseEncoder();
    return S_OK;
}

HRESULT CMakerVideoEncoder::DeliverPackets()
{
    for (;;) {
        const int ret = avcodec_receive_packet(m_pCodec, m_pPacket);
        if (ret < 0)
            return S_OK;
        IMediaSample* pOut = nullptr;
        HRESULT hr = m_pOutput->GetDeliveryBuffer(&pOut, nullptr, nullptr, 0);
        if (FAILED(hr)) {
            av_packet_unref(m_pPacket);
            return hr;
        }
        BYTE* p = nullptr;
        pOut->GetPointer(&p);
        if (m_pPacket->size > pOut->GetSize()) {
            pOut->Release();
            av_packet_unref(m_pPacket);
            return E_UNEXPECTED;
        }
        std::memcpy(p, m_pPacket->data, size_t(m_pPacket->size));
        pOut->SetActualDataLength(m_pPacket->size);
        if (m_pPacket->pts != AV_NOPTS_VALUE) {
            const AVRational units{1, 10000000};
            REFERENCE_TIME start = av_rescale_q(m_pPacket->pts, m_timeBase, units);
            REFERENCE_TIME stop = start + (m_pPacket->duration > 0 ? av_rescale_q(m_pPacket->duration, m_timeBase, units)
                                                                   : m_frameTime);
            pOut->SetTime(&start, &stop);
        }
        pOut->SetSyncPoint((m_pPacket->flags & AV_PKT_FLAG_KEY) ? TRUE : FALSE);
        av_packet_unref(m_pPacket);
        hr = m_pOutput->Deliver(pOut);
        pOut->Release();
        if (hr != S_OK)
            return hr;
    }
}

bool CMakerVideoEncoder::ConvertsDirectly() const
{
    return m_pFrame->format == AV_PIX_FMT_NV12 &&
           (m_inputLayout.pixelFormat == AV_PIX_FMT_BGRA || m_inputLayout.pixelFormat == AV_PIX_FMT_NV12) &&
           m_inputLayout.width == m_pFrame->width && m_inputLayout.height == m_pFrame->height;
}

void CMakerVideoEncoder::ConvertToFrame(const BYTE* data, IDeferredRgbRows* deferred)
{
    if (m_inputLayout.pixelFormat == AV_PIX_FMT_NV12) {
        const int64_t in = m_inputLayout.stride;
        const BYTE* chroma = data + in * m_inputLayout.rows;
        for (int r = 0; r < m_pFrame->height; ++r)
            std::memcpy(m_pFrame->data[0] + int64_t(r) * m_pFrame->linesize[0], data + r * in, size_t(m_pFrame->width));
        for (int r = 0; r < m_pFrame->height / 2; ++r)
            std::memcpy(m_pFrame->data[1] + int64_t(r) * m_pFrame->linesize[1], chroma + r * in,
                        size_t(m_pFrame->width));
        return;
    }
    // The same studio-range matrices as the scaler is given, chroma from 2 x 2 blocks.
    const RgbNv12Matrix& m = m_pFrame->height > 576 ? kRgbNv12Bt709 : kRgbNv12Bt601;
    const int64_t in = m_inputLayout.stride;
    uint8_t* luma = m_pFrame->data[0];
    uint8_t* chroma = m_pFrame->data[1];
    const int lumaStride = m_pFrame->linesize[0], chromaStride = m_pFrame->linesize[1];
    // An unmade picture: the rows drawn on come from RGB, the others straight from its YUY2, or from
    // the decoder's 4:2:0 planes where the YUY2 is unmade too.
    const BYTE* yuy2 = nullptr;
    LONG yuy2Stride = 0, sourceRows = 0;
    const BYTE* planes[3] = {};
    LONG planeStrides[3] = {};
    bool planar = false;
    if (deferred) {
        planar = deferred->GetSourcePlanes(planes, planeStrides, &sourceRows) == S_OK;
        if (!planar && FAILED(deferred->GetSource(&yuy2, &yuy2Stride, &sourceRows)))
            sourceRows = 0;
        if (sourceRows < m_pFrame->height) {
            deferred->FillRows(0, kAllDeferredRows);
            deferred = nullptr;
        }
    }
    for (int r = 0; r + 1 < m_pFrame->height; r += 2) {
        uint8_t* y0 = luma + int64_t(r) * lumaStride;
        uint8_t* y1 = y0 + lumaStride;
        uint8_t* uv = chroma + int64_t(r / 2) * chromaStride;
        const bool fromSource = deferred && !deferred->RowsMade(r, 2);
        if (fromSource && planar)
            ConvertYuv420RowPair(planes[0] + int64_t(r) * planeStrides[0], planes[0] + int64_t(r + 1) * planeStrides[0],
                                 planes[1] + int64_t(r / 2) * planeStrides[1],
                                 planes[2] + int64_t(r / 2) * planeStrides[2], y0, y1, uv, m_pFrame->width);
        else if (fromSource)
            ConvertYuy2RowPair(yuy2 + int64_t(r) * yuy2Stride, yuy2 + int64_t(r + 1) * yuy2Stride, y0, y1, uv,
                               m_pFrame->width);
        else
            ConvertRgbRowPair(data + r * in, data + (r + 1) * in, y0, y1, uv, m_pFrame->width, m);
    }
}

HRESULT CMakerVideoEncoder::Receive(IMediaSample* pSample)
{
    if (!m_pCodec)
        return VFW_E_WRONG_STATE;
    // A failed delivery of an earlier picture ends the stream here, as it would have then.
    const HRESULT hr = m_encoderThread.WaitForRoom();
    if (hr != S_OK)
        return hr;
    m_encoderThread.Add(std::make_shared<EncoderJob>(pSample));
    return S_OK;
}

HRESULT CMakerVideoEncoder::EncodeSample(IMediaSample* pSample)
{
    AM_MEDIA_TYPE* pmt = nullptr;
    if (pSample->GetMediaType(&pmt) == S_OK && pmt) {
        InputLayout(*pmt, &m_inputLayout);
        DeleteMediaType(pmt);
    }
    BYTE* data = nullptr;
    if (FAILED(pSample->GetPointer(&data)) || pSample->GetActualDataLength() < m_inputLayout.size)
        return S_OK;
    const uint8_t* src[4] = {};
    int stride[4] = {};
    if (m_inputLayout.pixelFormat == AV_PIX_FMT_NV12) {
        src[0] = data;
        src[1] = data + int64_t(m_inputLayout.stride) * m_inputLayout.rows;
        stride[0] = stride[1] = m_inputLayout.stride;
    } else if (m_inputLayout.bottomUp && m_setup.cineform) {
        src[0] = data + int64_t(m_inputLayout.stride) * (m_inputLayout.rows - 1);
        stride[0] = -m_inputLayout.stride;
    } else {
        // The Intel encoders take the chain's RGB rows as they lie: it writes them top row first.
        src[0] = data;
        stride[0] = m_inputLayout.stride;
    }
    if (av_frame_make_writable(m_pFrame) < 0)
        return E_OUTOFMEMORY;
    CComPtr<IDeferredRgbRows> deferred = KobuSampleAttachment<IDeferredRgbRows>(pSample);
    if (ConvertsDirectly()) {
        ConvertToFrame(data, deferred);
    } else {
        if (deferred)
            deferred->FillRows(0, kAllDeferredRows);
        sws_scale(m_pScaler, src, stride, 0, m_inputLayout.height, m_pFrame->data, m_pFrame->linesize);
    }
    deferred.Release();
    REFERENCE_TIME start = 0, stop = 0;
    const REFERENCE_TIME time =
        SUCCEEDED(pSample->GetTime(&start, &stop)) ? start : int64_t(m_frames.load()) * m_frameTime;
    m_pFrame->pts = av_rescale_q(time, AVRational{1, 10000000}, m_timeBase);
    ++m_frames;
    if (avcodec_send_frame(m_pCodec, m_pFrame) < 0)
        return S_OK;
    return DeliverPackets();
}

HRESULT CMakerVideoEncoder::EndOfStream()
{
    m_encoderThread.WaitDelivered();
    if (m_pCodec) {
        avcodec_send_frame(m_pCodec, nullptr);
        DeliverPackets();
        // The encoder is spent; a new run opens it again.
        OpenEncoder();
    }
    return CTransformFilter::EndOfStream();
}

HRESULT CMakerVideoEncoder::BeginFlush()
{
    m_encoderThread.SetFlushing(true);
    return CTransformFilter::BeginFlush();
}

HRESULT CMakerVideoEncoder::EndFlush()
{
    {
        CAutoLock lock(&m_csReceive);
        // What was waiting is dropped, and a delivery failure of before the flush forgotten.
        m_encoderThread.Stop();
        m_encoderThread.SetFlushing(false);
        if (m_pCodec && SUCCEEDED(OpenEncoder()))
            StartEncoderThread();
    }
    return CTransformFilter::EndFlush();
}
