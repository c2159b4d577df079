#include "dshow/filters/DvDecoder.h"

#include "dshow/filters/CodecWorker.h"
#include "dshow/filters/DvDif.h"
#include "dshow/base/DvPlanarPicture.h"
#include "dshow/filters/YuvPacking.h"
#include "win32/ProcessorAffinity.h"

#include <algorithm>
#include <cstring>
#include <thread>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libavutil/pixfmt.h>
}

namespace {

// Frames in work for each worker: a worker finds the next frame waiting while the one before goes
// downstream, so that as many workers as processors keep them busy.
constexpr int kJobsPerWorker = 2;

const GUID* const kOutputSubtypes[] = {&MEDIASUBTYPE_RGB32, &MEDIASUBTYPE_RGB24, &MEDIASUBTYPE_YUY2,
                                       &MEDIASUBTYPE_UYVY};

bool IsOutputSubtype(const GUID& subtype)
{
    for (const GUID* p : kOutputSubtypes)
        if (*p == subtype)
            return true;
    return subtype == MEDIASUBTYPE_RGB565 || subtype == MEDIASUBTYPE_RGB555;
}

// The picture of an output type: a packed layout, or the planes of the codec's own format.
bool OutputLayout(const AM_MEDIA_TYPE& mt, KobuPictureLayout* layout, bool* planar, LONG* size)
{
    *planar = KobuIsDvPlanarSubtype(mt.subtype);
    if (*planar) {
        if (!KobuDvPlanarLayout(mt, layout))
            return false;
        *size = layout->width * layout->height * 3 / 2;
        return true;
    }
    if (!KobuGetPictureLayout(mt, layout))
        return false;
    *size = layout->stride * layout->height;
    return true;
}

} // namespace

CDVVideoDecoder::CDVVideoDecoder(LPUNKNOWN pUnk, HRESULT* phr)
    : CKobuFrameWorkerFilter("DV Video Decoder", pUnk, CLSID_DVVideoCodec)
{
    (void)phr;
    m_workerCount = std::clamp<int>(KobuAffinityProcessorCount(), 1, 8);
}

CDVVideoDecoder::~CDVVideoDecoder()
{
    StopFrameWorkers();
    // Buffers still out keep the pool until they come back.
    av_buffer_pool_uninit(&m_inputPool);
}

CUnknown* CDVVideoDecoder::CreateInstance(LPUNKNOWN pUnk, HRESULT* phr)
{
    return KobuNewUnknown<CDVVideoDecoder>(phr, pUnk, phr);
}

HRESULT CDVVideoDecoder::NonDelegatingQueryInterface(REFIID riid, void** ppv)
{
    if (riid == IID_IIPDVDec)
        return GetInterface(static_cast<IIPDVDec*>(this), ppv);
    if (riid == IID_IKobuDvSegments)
        return GetInterface(static_cast<IKobuDvSegments*>(this), ppv);
    return CKobuFrameWorkerFilter::NonDelegatingQueryInterface(riid, ppv);
}

HRESULT CDVVideoDecoder::LimitToSegments(const dvdif::SegmentSet* segments)
{
    std::shared_ptr<SegmentLimit> limit;
    if (segments) {
        limit = std::make_shared<SegmentLimit>();
        limit->set = *segments;
        limit->count = dvdif::SegmentCount(InputIsPal());
    }
    std::lock_guard<std::mutex> guard(m_segmentLock);
    m_segments = std::move(limit);
    return S_OK;
}

HRESULT CDVVideoDecoder::get_IPDisplay(int* displayPix)
{
    CheckPointer(displayPix, E_POINTER);
    CAutoLock lock(&m_csFilter);
    *displayPix = m_resolution;
    return S_OK;
}

HRESULT CDVVideoDecoder::put_IPDisplay(int displayPix)
{
    if (displayPix < DVRESOLUTION_FULL || displayPix > DVRESOLUTION_DC)
        return E_INVALIDARG;
    {
        CAutoLock lock(&m_csFilter);
        if (displayPix == m_resolution)
            return S_OK;
        if (m_State != State_Stopped)
            return VFW_E_NOT_STOPPED;
        m_resolution = displayPix;
    }
    // A connected output takes the new picture size.
    if (m_pOutput && m_pOutput->IsConnected())
        return ReconnectPin(m_pOutput, nullptr);
    return S_OK;
}

bool CDVVideoDecoder::InputIsPal() const
{
    if (!m_pInput || !m_pInput->IsConnected())
        return true;
    const BITMAPINFOHEADER* bih = KobuVideoBitmapHeader(m_pInput->CurrentMediaType());
    if (bih)
        return std::labs(bih->biHeight) != 480 && std::labs(bih->biHeight) != 240;
    return true;
}

REFERENCE_TIME CDVVideoDecoder::InputFrameTime() const
{
    REFERENCE_TIME t = m_pInput && m_pInput->IsConnected() ? KobuAvgTimePerFrame(m_pInput->CurrentMediaType()) : 0;
    if (t > 0)
        return t;
    return InputIsPal() ? dvdif::kFrameTime625 : dvdif::kFrameTime525;
}

void CDVVideoDecoder::OutputSize(bool pal, LONG* width, LONG* height) const
{
    const int lowres = m_resolution - DVRESOLUTION_FULL;
    *width = 720 >> lowres;
    *height = (pal ? 576 : 480) >> lowres;
}

HRESULT CDVVideoDecoder::CheckInputType(const CMediaType* mtIn)
{
    CheckPointer(mtIn, E_POINTER);
    if (*mtIn->Type() != MEDIATYPE_Video)
        return VFW_E_TYPE_NOT_ACCEPTED;
    if (*mtIn->Subtype() != MEDIASUBTYPE_dvsd && *mtIn->Subtype() != MEDIASUBTYPE_dv25)
        return VFW_E_TYPE_NOT_ACCEPTED;
    if (*mtIn->FormatType() != FORMAT_VideoInfo && *mtIn->FormatType() != FORMAT_VideoInfo2)
        return VFW_E_TYPE_NOT_ACCEPTED;
    if (!KobuVideoBitmapHeader(*mtIn))
        return VFW_E_TYPE_NOT_ACCEPTED;
    return S_OK;
}

HRESULT CDVVideoDecoder::CheckTransform(const CMediaType* mtIn, const CMediaType* mtOut)
{
    HRESULT hr = CheckInputType(mtIn);
    if (FAILED(hr))
        return hr;
    const BITMAPINFOHEADER* bih = KobuVideoBitmapHeader(*mtIn);
    const bool pal = !(bih && (std::labs(bih->biHeight) == 480));
    // The codec's own planes only as it decodes them: whole pictures of the input's system.
    const bool planar = *mtOut->Subtype() == KobuDvPlanarSubtype(pal) && m_resolution == DVRESOLUTION_FULL;
    if (*mtOut->Type() != MEDIATYPE_Video || !(IsOutputSubtype(*mtOut->Subtype()) || planar))
        return VFW_E_TYPE_NOT_ACCEPTED;
    KobuPictureLayout layout;
    bool isPlanar = false;
    LONG size = 0;
    if (!OutputLayout(*mtOut, &layout, &isPlanar, &size))
        return VFW_E_TYPE_NOT_ACCEPTED;
    LONG width = 0, height = 0;
    OutputSize(pal, &width, &height);
    if (layout.width != width || layout.height != height)
        return VFW_E_TYPE_NOT_ACCEPTED;
    return S_OK;
}

HRESULT CDVVideoDecoder::GetMediaType(int iPosition, CMediaType* pMediaType)
{
    CheckPointer(pMediaType, E_POINTER);
    if (!m_pInput->IsConnected())
        return VFW_E_NOT_CONNECTED;
    if (iPosition < 0)
        return E_INVALIDARG;
    // The codec's own planes first: they cost a copy where every other type costs a conversion.
    // Before them the first picture type once more with its aspect, for the renderers; the filters
    // that take only a VIDEOINFOHEADER find the same pictures after it.
    const int planar = m_resolution == DVRESOLUTION_FULL ? 1 : 0;
    if (iPosition > static_cast<int>(std::size(kOutputSubtypes)) + planar)
        return VFW_S_NO_MORE_ITEMS;
    const int kind = iPosition == 0 ? 0 : iPosition - 1;
    LONG width = 0, height = 0;
    OutputSize(InputIsPal(), &width, &height);
    if (kind < planar)
        KobuFillDvPlanarType(pMediaType, KobuDvPlanarSubtype(InputIsPal()), width, height, InputFrameTime());
    else
        KobuFillVideoType(pMediaType, *kOutputSubtypes[kind - planar], width, height, InputFrameTime());
    if (iPosition == 0 && !KobuToVideoInfo2(pMediaType, m_wide ? 16 : 4, m_wide ? 9 : 3))
        return E_OUTOFMEMORY;
    return S_OK;
}

HRESULT CDVVideoDecoder::DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pProp)
{
    const CMediaType& mt = m_pOutput->CurrentMediaType();
    KobuPictureLayout layout;
    bool planar = false;
    LONG size = 0;
    if (!OutputLayout(mt, &layout, &planar, &size))
        return E_UNEXPECTED;
    // A buffer for each frame in work, the last picture kept, and what the renderer holds.
    ALLOCATOR_PROPERTIES actual{};
    HRESULT hr = KobuRequestBuffers(pAlloc, *pProp, kJobsPerWorker * m_workerCount + 3, size, &actual);
    if (FAILED(hr))
        return hr;
    m_workerCount = std::clamp<int>((actual.cBuffers - 3) / kJobsPerWorker, 1, m_workerCount);
    return S_OK;
}

HRESULT CDVVideoDecoder::SetMediaType(PIN_DIRECTION direction, const CMediaType* pmt)
{
    // Until a frame tells, the aspect is the one a type upstream gives, else 4:3.
    DWORD x = 0, y = 0;
    if (direction == PINDIR_INPUT)
        m_wide = pmt && KobuPictureAspect(*pmt, &x, &y) && uint64_t(x) * 3 > uint64_t(y) * 4;
    return S_OK;
}

void CDVVideoDecoder::FollowAspect(IMediaSample* pOut, bool wide)
{
    if (m_wide.exchange(wide) == wide)
        return;
    DWORD x = 0, y = 0;
    if (!KobuPictureAspect(m_pOutput->CurrentMediaType(), &x, &y))
        return;
    CMediaType mt(m_pOutput->CurrentMediaType());
    auto* vih = reinterpret_cast<VIDEOINFOHEADER2*>(mt.Format());
    vih->dwPictAspectRatioX = wide ? 16 : 4;
    vih->dwPictAspectRatioY = wide ? 9 : 3;
    if (SUCCEEDED(pOut->SetMediaType(&mt)))
        m_pOutput->SetMediaType(&mt);
}

struct CDVVideoDecoder::Worker : KobuCodecWorker {
    bool Open(int lowres)
    {
        const AVCodec* c = avcodec_find_decoder(AV_CODEC_ID_DVVIDEO);
        if (!Allocate(c))
            return false;
        codec->lowres = lowres;
        codec->thread_count = 1;
        return avcodec_open2(codec, c, nullptr) >= 0;
    }
    // The decoded frame as the codec's own planes, copied as they are; a frame of the other line
    // system does not fit them.
    bool Planes(const KobuPlanarPicture& picture)
    {
        if (frame->width != picture.width || frame->height != picture.height || frame->format != picture.pixelFormat)
            return false;
        KobuCopyDvPlanes(frame->data, frame->linesize, picture);
        return true;
    }
    // The decoded frame into the connected layout: packed 4:2:2 straight from the planes (at full
    // size; a reduced picture's chroma sits elsewhere), anything else through libswscale, whose
    // filtered 4:1:1 chroma keeps an RGB round trip (the burn-in re-encode) within its loss.
    bool Picture(const KobuPictureLayout& layout, uint8_t* first, int step)
    {
        const bool sameSize = frame->width == layout.width && frame->height == layout.height;

        const bool yuy2 = layout.pixelFormat == AV_PIX_FMT_YUYV422;
        if (sameSize && codec->lowres == 0 && (yuy2 || layout.pixelFormat == AV_PIX_FMT_UYVY422) &&
            KobuPackPlanarYuv(frame->data, frame->linesize, frame->format, frame->width, frame->height, first, step,
                              !yuy2))
            return true;
        uint8_t* const dst[4] = {first, nullptr, nullptr, nullptr};
        const int dstStride[4] = {step, 0, 0, 0};
        // A frame of the other line system is scaled to the connected size.
        return converter.Convert(frame->data, frame->linesize, frame->format, frame->width, frame->height, dst,
                                 dstStride, layout.pixelFormat, layout.width, layout.height);
    }
};

bool CDVVideoDecoder::StartWorkers()
{
    return m_frameWorkers.StartEach(
        m_codecs, m_workerCount, kJobsPerWorker,
        [this](Worker& worker) { return worker.Open(m_resolution - DVRESOLUTION_FULL); },
        [this](Worker& worker, KobuFrameWorkers::Job& job) { return Decode(worker, static_cast<Job&>(job)); },
        [this](KobuFrameWorkers::Job& job, bool flushing) { return Deliver(static_cast<Job&>(job), flushing); });
}

CDVVideoDecoder::Job::~Job() { av_buffer_unref(&input); }

bool CDVVideoDecoder::Decode(Worker& worker, Job& job)
{
    bool decoded = false;
    // A counted buffer, which the codec takes without a copy of its own.
    worker.packet->buf = av_buffer_ref(job.input);
    worker.packet->data = job.input->data;
    worker.packet->size = job.length;
    worker.LimitToSegments(job.segments ? &job.segments->set : nullptr, job.segments ? job.segments->count : 0);
    if (avcodec_send_packet(worker.codec, worker.packet) >= 0 && avcodec_receive_frame(worker.codec, worker.frame) >= 0) {
        if (job.planar) {
            decoded = worker.Planes(job.planes);
        } else {
            BYTE* pDst = nullptr;
            job.output->GetPointer(&pDst);
            uint8_t* first = nullptr;
            int step = 0;
            KobuPictureRows(pDst, job.layout, &first, &step);
            decoded = worker.Picture(job.layout, first, step);
        }
        av_frame_unref(worker.frame);
    }
    av_packet_unref(worker.packet);
    return decoded;
}

HRESULT CDVVideoDecoder::StartStreaming() { return StartWorkers() ? S_OK : E_FAIL; }

HRESULT CDVVideoDecoder::StopStreaming()
{
    StopFrameWorkers();
    m_codecs.clear();
    return S_OK;
}

void CDVVideoDecoder::FillBlack(const Job& job, BYTE* pOut, bool yuy2, bool uyvy)
{
    if (job.planar) {
        KobuFillDvPlanesBlack(job.planes);
        return;
    }
    const size_t size = size_t(job.size);
    if (yuy2 || uyvy) {
        for (size_t i = 0; i < size; ++i)
            pOut[i] = ((i & 1) == 0) == yuy2 ? 0x10 : 0x80;
    } else {
        std::memset(pOut, 0, size);
    }
}

HRESULT CDVVideoDecoder::Receive(IMediaSample* pSample)
{
    AM_SAMPLE2_PROPERTIES* const pProps = m_pInput->SampleProps();
    if (pProps->dwStreamId != AM_STREAM_MEDIA)
        return m_pOutput->Deliver(pSample);
    AM_MEDIA_TYPE* pmt = nullptr;
    if (pSample->GetMediaType(&pmt) == S_OK && pmt) {
        CMediaType mt(*pmt);
        DeleteMediaType(pmt);
        m_pInput->SetMediaType(&mt);
    }
    // A few frames in work for each worker.
    HRESULT hr = m_frameWorkers.WaitForRoom();
    if (FAILED(hr))
        return hr;
    IMediaSample* pOut = nullptr;
    hr = InitializeOutputSample(pSample, &pOut);
    if (FAILED(hr))
        return hr;
    // The renderer may ask for another layout (a new stride) on the buffer it hands out.
    pmt = nullptr;
    if (pOut->GetMediaType(&pmt) == S_OK && pmt) {
        CMediaType mt(*pmt);
        DeleteMediaType(pmt);
        m_pOutput->SetMediaType(&mt);
    }
    auto job = std::make_shared<Job>();
    job->output = pOut;
    BYTE* pDst = nullptr;
    pOut->GetPointer(&pDst);
    const CMediaType& outType = m_pOutput->CurrentMediaType();
    if (!OutputLayout(outType, &job->layout, &job->planar, &job->size) || pOut->GetSize() < job->size ||
        (job->planar && !KobuDvPlanes(outType, pDst, pOut->GetSize(), &job->planes)))
        return E_UNEXPECTED;
    BYTE* pSrc = nullptr;
    pSample->GetPointer(&pSrc);
    const LONG length = pSample->GetActualDataLength();
    // What is not a DV frame is not decoded: the decoder would make a picture of anything.
    if (pSrc && dvdif::LooksLikeFrame(pSrc, length)) {
        // Pooled: a frame's worth of memory taken and given back for every frame would be mapped and
        // unmapped each time.
        const size_t bytes = size_t(length) + AV_INPUT_BUFFER_PADDING_SIZE;
        if (!m_inputPool || bytes > m_inputPoolSize) {
            av_buffer_pool_uninit(&m_inputPool);
            m_inputPoolSize = std::max<size_t>(bytes, dvdif::kFrameSize625 + AV_INPUT_BUFFER_PADDING_SIZE);
            m_inputPool = av_buffer_pool_init(m_inputPoolSize, nullptr);
        }
        job->input = m_inputPool ? av_buffer_pool_get(m_inputPool) : nullptr;
        if (!job->input)
            return E_OUTOFMEMORY;
        std::memcpy(job->input->data, pSrc, size_t(length));
        std::memset(job->input->data + length, 0, AV_INPUT_BUFFER_PADDING_SIZE);
        job->length = length;
        {
            std::lock_guard<std::mutex> guard(m_segmentLock);
            job->segments = m_segments;
        }
        DVINFO info;
        dvdif::ReadDvInfo(pSrc, length, &info);
        FollowAspect(pOut, dvdif::IsWidePicture(info.dwDVVAuxCtl));
    } else {
        job->started = job->done = true;
    }
    m_frameWorkers.Add(std::move(job));
    return S_OK;
}

HRESULT CDVVideoDecoder::Deliver(Job& job, bool flushing)
{
    IMediaSample* pOut = job.output;
    if (!job.ok) {
        // Every frame gives a picture: the last one stands in for a frame that does not decode.
        BYTE* pDst = nullptr;
        pOut->GetPointer(&pDst);
        BYTE* pLast = nullptr;
        const size_t size = size_t(job.size);
        if (m_pLast && SUCCEEDED(m_pLast->GetPointer(&pLast)) && size_t(m_pLast->GetActualDataLength()) == size)
            std::memcpy(pDst, pLast, size);
        else
            FillBlack(job, pDst, *m_pOutput->CurrentMediaType().Subtype() == MEDIASUBTYPE_YUY2,
                      *m_pOutput->CurrentMediaType().Subtype() == MEDIASUBTYPE_UYVY);
    }
    return DeliverAndKeep(job, job.size, flushing);
}
