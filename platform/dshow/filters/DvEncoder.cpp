/*
 * Turns uncompressed 720-wide pictures into dvsd frames on several worker threads and keeps them
 * in order. Receive puts each picture and a fresh output sample into a job, a worker's Encode
 * fills and encodes it, and Deliver passes the result on, repeating the previous frame where a
 * picture could not be encoded. The format is settled when streaming starts: IsPal takes it from
 * the IDVEnc choice or the input height, StartWorkers stores it in m_pal and opens the codecs for
 * it, so the choice can change only while the filter is stopped.
 */
#include "dshow/filters/DvEncoder.h"

#include "dshow/filters/CodecWorker.h"
#include "dshow/filters/DvDif.h"
#include "dshow/base/DvPlanarPicture.h"
#include "win32/ProcessorAffinity.h"

#include <algorithm>
#include <cstring>
#include <utility>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libavutil/pixfmt.h>
}

namespace {

// Frames in work for each worker, as in the decoder.
constexpr int kJobsPerWorker = 2;

bool IsInputSubtype(const GUID& subtype)
{
    return subtype == MEDIASUBTYPE_RGB24 || subtype == MEDIASUBTYPE_RGB32 || subtype == MEDIASUBTYPE_YUY2 ||
           subtype == MEDIASUBTYPE_UYVY || KobuIsDvPlanarSubtype(subtype);
}

// Width and height of an input picture, packed or planar.
bool InputSize(const AM_MEDIA_TYPE& mt, LONG* width, LONG* height)
{
    // The null data and zero length ask for the geometry alone, as there is no sample yet while
    // types are negotiated. A type that is not planar goes on to the packed layout below.
    KobuPlanarPicture planes;
    if (KobuDvPlanes(mt, nullptr, 0, &planes)) {
        *width = planes.width;
        *height = planes.height;
        return true;
    }
    KobuPictureLayout layout;
    if (!KobuGetPictureLayout(mt, &layout))
        return false;
    *width = layout.width;
    *height = layout.height;
    return true;
}

} // namespace

CDVVideoEncoder::CDVVideoEncoder(LPUNKNOWN pUnk, HRESULT* phr)
    : CKobuFrameWorkerFilter("DV Video Encoder", pUnk, CLSID_DVVideoEnc)
{
    (void)phr;
    std::memset(&m_dvInfo, 0xFF, sizeof(m_dvInfo));
    m_workerCount = std::clamp<int>(KobuAffinityProcessorCount(), 1, 8);
}

CDVVideoEncoder::~CDVVideoEncoder()
{
    // The worker threads call back into this object and use m_codecs, so they must have ended
    // before the members are destroyed.
    StopFrameWorkers();
}

CUnknown* CDVVideoEncoder::CreateInstance(LPUNKNOWN pUnk, HRESULT* phr)
{
    return KobuNewUnknown<CDVVideoEncoder>(phr, pUnk, phr);
}

HRESULT CDVVideoEncoder::NonDelegatingQueryInterface(REFIID riid, void** ppv)
{
    if (riid == IID_IDVEnc)
        return GetInterface(static_cast<IDVEnc*>(this), ppv);
    if (riid == IID_IKobuDvSegments)
        return GetInterface(static_cast<IKobuDvSegments*>(this), ppv);
    return CKobuFrameWorkerFilter::NonDelegatingQueryInterface(riid, ppv);
}

HRESULT CDVVideoEncoder::LimitToSegments(const dvdif::SegmentSet* segments)
{
    // Receive picks the limit up on the streaming thread under the same lock. A second call before
    // the next picture replaces the first, and null withdraws it: the old set stays stored but has
    // no effect while m_limitNext is false.
    std::lock_guard<std::mutex> guard(m_segmentLock);
    m_limitNext = segments != nullptr;
    if (segments)
        m_nextSegments = *segments;
    return S_OK;
}

HRESULT CDVVideoEncoder::get_IFormatResolution(int* VideoFormat, int* DVFormat, int* Resolution, BYTE fDVInfo,
                                               DVINFO* sDVInfo)
{
    CheckPointer(VideoFormat, E_POINTER);
    CheckPointer(DVFormat, E_POINTER);
    CheckPointer(Resolution, E_POINTER);
    if (fDVInfo && !sDVInfo)
        return E_POINTER;
    // Without a choice the caller gets the format that would be used now, so the answer can change
    // when the input connects.
    CAutoLock lock(&m_csFilter);
    *VideoFormat = m_videoFormat ? m_videoFormat : (IsPal() ? DVENCODERVIDEOFORMAT_PAL : DVENCODERVIDEOFORMAT_NTSC);
    *DVFormat = m_dvFormat;
    *Resolution = m_resolution;
    if (fDVInfo)
        *sDVInfo = m_dvInfo;
    return S_OK;
}

HRESULT CDVVideoEncoder::put_IFormatResolution(int VideoFormat, int DVFormat, int Resolution, BYTE fDVInfo,
                                               DVINFO* sDVInfo)
{
    if (VideoFormat != DVENCODERVIDEOFORMAT_NTSC && VideoFormat != DVENCODERVIDEOFORMAT_PAL)
        return E_INVALIDARG;
    if (DVFormat != DVENCODERFORMAT_DVSD)
        return E_INVALIDARG;
    // Callers name full resolution with either value.
    if (Resolution != DVENCODERRESOLUTION_720x480 && Resolution != DVRESOLUTION_FULL)
        return E_INVALIDARG;
    if (fDVInfo && !sDVInfo)
        return E_POINTER;
    bool changed = false;
    {
        CAutoLock lock(&m_csFilter);
        // The codecs and m_pal are set up for one format when streaming starts, so a change while
        // frames are in work would no longer match them.
        if (m_State != State_Stopped)
            return VFW_E_NOT_STOPPED;
        // Compared with the stored choice, not with the format in effect: going from 0 to PAL
        // counts as a change even if a 576-line input already gave PAL.
        changed = m_videoFormat != VideoFormat;
        m_videoFormat = VideoFormat;
        m_dvFormat = DVFormat;
        m_resolution = Resolution;
        m_haveDvInfo = fDVInfo != 0;
        if (fDVInfo)
            m_dvInfo = *sDVInfo;
    }
    // GetMediaType builds the output type from IsPal, so a connection made for the other format
    // has to be negotiated again. This runs after the scope above has given up the filter lock.
    if (changed && m_pOutput && m_pOutput->IsConnected())
        return ReconnectPin(m_pOutput, nullptr);
    return S_OK;
}

// An explicit choice wins over the input. Otherwise a height of 480 means NTSC, and anything else,
// including an input that is not connected, means PAL.
bool CDVVideoEncoder::IsPal() const
{
    if (m_videoFormat)
        return m_videoFormat == DVENCODERVIDEOFORMAT_PAL;
    LONG width = 0, height = 0;
    if (m_pInput && m_pInput->IsConnected() && InputSize(m_pInput->CurrentMediaType(), &width, &height))
        return height != 480;
    return true;
}

HRESULT CDVVideoEncoder::CheckInputType(const CMediaType* mtIn)
{
    CheckPointer(mtIn, E_POINTER);
    if (*mtIn->Type() != MEDIATYPE_Video || !IsInputSubtype(*mtIn->Subtype()))
        return VFW_E_TYPE_NOT_ACCEPTED;
    LONG width = 0, height = 0;
    if (!InputSize(*mtIn, &width, &height))
        return VFW_E_TYPE_NOT_ACCEPTED;
    if (width != 720 || (height != 576 && height != 480))
        return VFW_E_TYPE_NOT_ACCEPTED;
    // Once a format is chosen the height must agree with it: with NTSC chosen, 576 lines give true
    // != false and are refused. With no choice both heights pass.
    if (m_videoFormat && (height == 576) != (m_videoFormat == DVENCODERVIDEOFORMAT_PAL))
        return VFW_E_TYPE_NOT_ACCEPTED;
    return S_OK;
}

HRESULT CDVVideoEncoder::CheckTransform(const CMediaType* mtIn, const CMediaType* mtOut)
{
    HRESULT hr = CheckInputType(mtIn);
    if (FAILED(hr))
        return hr;
    if (*mtOut->Type() != MEDIATYPE_Video || *mtOut->Subtype() != MEDIASUBTYPE_dvsd)
        return VFW_E_TYPE_NOT_ACCEPTED;
    return S_OK;
}

HRESULT CDVVideoEncoder::GetMediaType(int iPosition, CMediaType* pMediaType)
{
    CheckPointer(pMediaType, E_POINTER);
    if (!m_pInput->IsConnected())
        return VFW_E_NOT_CONNECTED;
    if (iPosition < 0)
        return E_INVALIDARG;
    if (iPosition > 0)
        return VFW_S_NO_MORE_ITEMS;
    KobuFillDvVideoType(pMediaType, IsPal());
    return S_OK;
}

HRESULT CDVVideoEncoder::DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pProp)
{
    // A buffer for each frame in work, the last frame kept, and what downstream holds.
    ALLOCATOR_PROPERTIES actual{};
    // With 8 workers this asks for 2 × 8 + 3 = 19 buffers. Each has the size of the larger PAL
    // frame, so the buffers serve both formats.
    HRESULT hr = KobuRequestBuffers(pAlloc, *pProp, kJobsPerWorker * m_workerCount + 3, dvdif::kFrameSize625, &actual);
    if (FAILED(hr))
        return hr;
    // The allocator may grant fewer buffers, and workers beyond them would only wait. With 11
    // granted, (11 - 3) / 2 = 4 workers remain; the lower bound keeps one worker however few there
    // are.
    m_workerCount = std::clamp<int>((actual.cBuffers - 3) / kJobsPerWorker, 1, m_workerCount);
    return S_OK;
}

// What one worker needs for itself: a codec, a packet and one picture frame that is filled anew
// for each job. Since no two workers share these, encoding needs no lock.
struct CDVVideoEncoder::Worker : KobuCodecWorker {
    bool Open(bool pal)
    {
        const AVCodec* c = avcodec_find_encoder(AV_CODEC_ID_DVVIDEO);
        if (!Allocate(c))
            return false;
        codec->width = 720;
        codec->height = pal ? 576 : 480;
        codec->pix_fmt = pal ? AV_PIX_FMT_YUV420P : AV_PIX_FMT_YUV411P;
        codec->time_base = pal ? AVRational{1, 25} : AVRational{1001, 30000};
        codec->framerate = pal ? AVRational{25, 1} : AVRational{30000, 1001};
        // The parallel work comes from running several workers, so each codec stays on its
        // worker's own thread.
        codec->thread_count = 1;
        if (avcodec_open2(codec, c, nullptr) < 0)
            return false;
        // av_frame_get_buffer sizes the planes from these three fields, so they must be set before
        // it is called.
        frame->format = codec->pix_fmt;
        frame->width = codec->width;
        frame->height = codec->height;
        return av_frame_get_buffer(frame, 0) >= 0;
    }
    // The job's picture into the codec's frame: the codec's own planes are copied (here, so that
    // the codec finds them in this processor's cache), anything else converted.
    bool TakePicture(const Job& job)
    {
        if (job.planar) {
            const KobuPlanarPicture& p = job.planes;
            // A plain copy needs the same pixel format and size. The size can differ when a sample
            // brings a new type, such as 480 lines to a codec opened for 576; the converter is
            // then given both sizes.
            if (p.pixelFormat == frame->format && p.width == frame->width && p.height == frame->height) {
                const KobuPlanarPicture to{{frame->data[0], frame->data[1], frame->data[2]},
                                           {frame->linesize[0], frame->linesize[1], frame->linesize[2]},
                                           frame->format,
                                           frame->width,
                                           frame->height};
                KobuCopyDvPlanes(p.planes, p.strides, to);
                return true;
            }
            const uint8_t* src[4] = {p.planes[0], p.planes[1], p.planes[2], nullptr};
            const int srcStride[4] = {p.strides[0], p.strides[1], p.strides[2], 0};
            return converter.Convert(src, srcStride, p.pixelFormat, p.width, p.height, frame->data, frame->linesize,
                                     frame->format, frame->width, frame->height);
        }
        BYTE* pSrc = nullptr;
        job.input->GetPointer(&pSrc);
        uint8_t* first = nullptr;
        int step = 0;
        KobuPictureRows(pSrc, job.layout, &first, &step);
        const uint8_t* src[4] = {first, nullptr, nullptr, nullptr};
        const int srcStride[4] = {step, 0, 0, 0};
        return converter.Convert(src, srcStride, job.layout.pixelFormat, job.layout.width, job.layout.height,
                                 frame->data, frame->linesize, frame->format, frame->width, frame->height);
    }
};

CDVVideoEncoder::Job::~Job()
{
    // Covers a job that is dropped before a worker took its picture. Encode clears the pointer
    // after its own Release, so the reference is given back once.
    if (input)
        input->Release();
}

bool CDVVideoEncoder::StartWorkers()
{
    // Set before the codecs open and kept for the whole run, because Open, Encode and Deliver must
    // agree on the frame size.
    m_pal = IsPal();
    return m_frameWorkers.StartEach(
        m_codecs, m_workerCount, kJobsPerWorker, [this](Worker& worker) { return worker.Open(m_pal); },
        [this](Worker& worker, KobuFrameWorkers::Job& job) { return Encode(worker, static_cast<Job&>(job)); },
        [this](KobuFrameWorkers::Job& job, bool flushing) { return Deliver(static_cast<Job&>(job), flushing); });
}

bool CDVVideoEncoder::Encode(Worker& worker, Job& job)
{
    // The codec may still hold a reference to the planes of the previous picture; making the frame
    // writable gives it new ones in that case, so that the codec's copy is not overwritten.
    const bool taken = av_frame_make_writable(worker.frame) >= 0 && worker.TakePicture(job);
    // The picture is the worker's own now.
    job.input->Release();
    // Cleared so that the job's destructor does not release the sample a second time. The early
    // release lets the source reuse its buffer while the encoding still runs.
    job.input = nullptr;
    if (!taken)
        return false;
    const LONG frameSize = dvdif::FrameSize(m_pal);
    bool encoded = false;
    worker.frame->pts = job.number;
    worker.LimitToSegments(job.limited ? &job.segments : nullptr, dvdif::SegmentCount(m_pal));
    // DV codes each picture by itself, so one picture sent gives one packet back at once and
    // nothing has to be drained at the end.
    if (avcodec_send_frame(worker.codec, worker.frame) >= 0 && avcodec_receive_packet(worker.codec, worker.packet) >= 0) {
        BYTE* pDst = nullptr;
        // A DV frame has a fixed size, here 144000 or 120000 bytes. A packet of another size, or
        // an output buffer too small for it, counts as not encoded.
        if (worker.packet->size == frameSize && job.output->GetSize() >= frameSize &&
            SUCCEEDED(job.output->GetPointer(&pDst))) {
            std::memcpy(pDst, worker.packet->data, size_t(frameSize));
            encoded = true;
        }
        av_packet_unref(worker.packet);
    }
    return encoded;
}

HRESULT CDVVideoEncoder::Deliver(Job& job, bool flushing)
{
    const LONG frameSize = dvdif::FrameSize(m_pal);
    IMediaSample* pOut = job.output;
    if (!job.ok) {
        // Every picture gives a frame, so that frame counts downstream stay true.
        BYTE* pDst = nullptr;
        BYTE* pLast = nullptr;
        // Repeating needs an earlier frame, so a failure on the very first picture is reported as
        // E_FAIL instead.
        if (!m_pLast || FAILED(m_pLast->GetPointer(&pLast)) || pOut->GetSize() < frameSize ||
            FAILED(pOut->GetPointer(&pDst)))
            return E_FAIL;
        std::memcpy(pDst, pLast, size_t(frameSize));
    }
    // The frame sent is also kept as m_pLast, which is where the next failed job finds its
    // replacement.
    return DeliverAndKeep(job, frameSize, flushing);
}

HRESULT CDVVideoEncoder::StartStreaming() { return StartWorkers() ? S_OK : E_FAIL; }

HRESULT CDVVideoEncoder::StopStreaming()
{
    // The threads must be gone before the codecs they work with are freed.
    StopFrameWorkers();
    m_codecs.clear();
    return S_OK;
}

HRESULT CDVVideoEncoder::Receive(IMediaSample* pIn)
{
    AM_MEDIA_TYPE* pmt = nullptr;
    // A sample can carry a new type. It is checked like a connection's and set on the pin first,
    // because the plane and layout lookups further down read the pin's current type.
    if (pIn->GetMediaType(&pmt) == S_OK && pmt) {
        CMediaType mt(*pmt);
        DeleteMediaType(pmt);
        if (CheckInputType(&mt) != S_OK)
            return VFW_E_INVALIDMEDIATYPE;
        m_pInput->SetMediaType(&mt);
    }
    // Holds the source back while enough jobs are in work, before an output buffer is taken for
    // this one.
    HRESULT hr = m_frameWorkers.WaitForRoom();
    if (FAILED(hr))
        return hr;
    auto job = std::make_shared<Job>();
    job->number = m_frames++;
    {
        std::lock_guard<std::mutex> guard(m_segmentLock);
        // Reading and clearing in one step makes the limit count for this picture alone; the next
        // one is encoded whole unless LimitToSegments is called again.
        job->limited = std::exchange(m_limitNext, false);
        job->segments = m_nextSegments;
    }
    BYTE* pSrc = nullptr;
    pIn->GetPointer(&pSrc);
    const CMediaType& mt = m_pInput->CurrentMediaType();
    job->planar = KobuDvPlanes(mt, pSrc, pIn->GetActualDataLength(), &job->planes);
    // A packed picture must be there in full: with a stride of 2160 bytes and 576 rows the sample
    // needs 1244160 bytes. A shorter one is not read at all.
    const bool picture = pSrc && (job->planar || (KobuGetPictureLayout(mt, &job->layout) &&
                                                  pIn->GetActualDataLength() >= job->layout.stride * job->layout.height));
    IMediaSample* pOut = nullptr;
    hr = InitializeOutputSample(pIn, &pOut);
    if (FAILED(hr))
        return hr;
    job->output = pOut;
    if (picture) {
        // The worker reads the sample after Receive has returned, so the job needs a reference of
        // its own.
        pIn->AddRef();
        job->input = pIn;
    } else {
        // Encode uses job.input without a check, so a job without a picture is marked as finished
        // before it is queued. It still keeps its place in the order and goes through Deliver.
        job->started = job->done = true;
    }
    m_frameWorkers.Add(std::move(job));
    return S_OK;
}
