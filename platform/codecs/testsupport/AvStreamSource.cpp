/*
 * Feeds one stream of a media file into a DirectShow graph and takes samples out at the other end.
 * The source pin opens the file once when built, to derive its media type, and closes it; the
 * worker thread opens it again, so playing starts at the beginning. From then on each buffer is
 * filled either with one packet or with a fixed-size piece cut from the joined packets. The type
 * comes from the codec parameters and the form of the extradata, by the same helper that answers
 * StreamMediaType. The renderer accepts types by GUID, counts its samples and passes each to a
 * callback.
 */
#include "codecs/testsupport/AvStreamSource.h"

#include <algorithm>
#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/log.h>
}

namespace codectest {

namespace {

// Builds an MPEG2VIDEOINFO with the sequence bytes stored from dwSequenceHeader on. The flags give
// the size of the length field before each NAL unit, or 0 for streams that have none.
void SetSequence(CMediaType* pmt, const GUID& subtype, const AVStream* st, const std::vector<uint8_t>& sequence,
                 DWORD flags)
{
    const AVCodecParameters* par = st->codecpar;
    pmt->SetType(&MEDIATYPE_Video);
    pmt->SetSubtype(&subtype);
    pmt->SetFormatType(&FORMAT_MPEG2Video);
    pmt->SetTemporalCompression(TRUE);
    pmt->SetVariableSize();
    // The structure already contains the first bytes of the sequence header, so the size counts
    // from that member's offset. With a short or empty sequence this is less than the structure,
    // hence the maximum with its full size below.
    const ULONG size = ULONG(offsetof(MPEG2VIDEOINFO, dwSequenceHeader) + sequence.size());
    BYTE* format = pmt->AllocFormatBuffer(std::max<ULONG>(size, sizeof(MPEG2VIDEOINFO)));
    std::memset(format, 0, std::max<ULONG>(size, sizeof(MPEG2VIDEOINFO)));
    auto* info = reinterpret_cast<MPEG2VIDEOINFO*>(format);
    info->hdr.rcSource = info->hdr.rcTarget = RECT{0, 0, par->width, par->height};
    // Frame time in units of 100 ns: 25 frames a second give 400000. With an unknown rate the
    // field stays 0 from the memset.
    if (st->avg_frame_rate.num > 0)
        info->hdr.AvgTimePerFrame = av_rescale(10000000, st->avg_frame_rate.den, st->avg_frame_rate.num);
    if (par->field_order != AV_FIELD_PROGRESSIVE && par->field_order != AV_FIELD_UNKNOWN)
        info->hdr.dwInterlaceFlags = AMINTERLACE_IsInterlaced;
    AVRational sar = par->sample_aspect_ratio.num > 0 ? par->sample_aspect_ratio : AVRational{1, 1};
    AVRational dar{};
    // The picture's shape is its size times the shape of a sample, reduced: 1440x1080 with samples
    // of 4:3 is 5760:3240, so 16:9. An unset sample shape counts as square.
    av_reduce(&dar.num, &dar.den, int64_t(par->width) * sar.num, int64_t(par->height) * sar.den, 1 << 20);
    info->hdr.dwPictAspectRatioX = DWORD(dar.num);
    info->hdr.dwPictAspectRatioY = DWORD(dar.den);
    info->hdr.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info->hdr.bmiHeader.biWidth = par->width;
    info->hdr.bmiHeader.biHeight = par->height;
    info->hdr.bmiHeader.biCompression = subtype.Data1;
    info->cbSequenceHeader = DWORD(sequence.size());
    info->dwFlags = flags;
    if (!sequence.empty())
        std::memcpy(format + offsetof(MPEG2VIDEOINFO, dwSequenceHeader), sequence.data(), sequence.size());
    pmt->cbFormat = std::max<ULONG>(size, sizeof(MPEG2VIDEOINFO));
}

// 'avcC' parameter sets behind 2-byte lengths, as the MP4 demultiplexer gives them.
std::vector<uint8_t> AvcSequence(const uint8_t* p, int n)
{
    std::vector<uint8_t> out;
    // Five bytes of version, profile, level and length size come before the count of sequence
    // parameter sets. Input of five bytes or fewer gives an empty result.
    int i = 5;
    for (int list = 0; list < 2 && i < n; ++list) {
        // The first count shares its byte with reserved bits, so only the low five are used: 0xE1
        // means one set. The count of picture parameter sets has a whole byte.
        const int units = list == 0 ? (p[i] & 0x1F) : p[i];
        ++i;
        for (int u = 0; u < units && i + 2 <= n; ++u) {
            const int len = (p[i] << 8) | p[i + 1];
            // The copy starts at the length, so the two length bytes stay in front of each unit. A
            // length that runs past the end is cut at n, and the step after it then ends both
            // loops.
            out.insert(out.end(), p + i, p + std::min(n, i + 2 + len));
            i += 2 + len;
        }
    }
    return out;
}

// Builds a WAVEFORMATEX followed by the extra bytes. Zero bits marks a compressed stream, which
// gets a block size of 1 and its byte rate from the bit rate; otherwise both follow from the
// sample size, so 16-bit stereo at 48000 Hz gives 4 and 192000.
void SetWave(CMediaType* pmt, const GUID& subtype, const AVCodecParameters* par, WORD tag, WORD bits,
             const std::vector<uint8_t>& extra)
{
    pmt->SetType(&MEDIATYPE_Audio);
    pmt->SetSubtype(&subtype);
    pmt->SetFormatType(&FORMAT_WaveFormatEx);
    const ULONG size = ULONG(sizeof(WAVEFORMATEX) + extra.size());
    BYTE* format = pmt->AllocFormatBuffer(size);
    std::memset(format, 0, size);
    auto* wfx = reinterpret_cast<WAVEFORMATEX*>(format);
    wfx->wFormatTag = tag;
    wfx->nChannels = WORD(par->ch_layout.nb_channels);
    wfx->nSamplesPerSec = DWORD(par->sample_rate);
    wfx->wBitsPerSample = bits;
    wfx->nBlockAlign = bits ? WORD(wfx->nChannels * bits / 8) : 1;
    wfx->nAvgBytesPerSec = bits ? wfx->nBlockAlign * wfx->nSamplesPerSec : DWORD(par->bit_rate / 8);
    // cbSize counts only the bytes after the structure, not the structure itself.
    wfx->cbSize = WORD(extra.size());
    if (!extra.empty())
        std::memcpy(format + sizeof(WAVEFORMATEX), extra.data(), extra.size());
}

// Fills the type from the codec, or returns false and leaves it untouched for a codec not listed.
bool MakeType(const AVStream* st, CMediaType* pmt)
{
    const AVCodecParameters* par = st->codecpar;
    const std::vector<uint8_t> extra(par->extradata, par->extradata + par->extradata_size);
    // The configuration records of MP4 files begin with version 1, while parameter sets in a byte
    // stream begin with the zeros of a start code. This first byte decides between length-prefixed
    // and start-code subtypes.
    const bool boxed = !extra.empty() && extra[0] == 1;
    switch (par->codec_id) {
    case AV_CODEC_ID_H264:
        // The low two bits of byte 4 hold the NAL length size less one, so 0xFF gives 4. A record
        // too short to have that byte also counts as 4.
        if (boxed)
            SetSequence(pmt, MEDIASUBTYPE_AVC1, st, AvcSequence(extra.data(), int(extra.size())),
                        DWORD((extra.size() > 4 ? (extra[4] & 3) : 3) + 1));
        else
            SetSequence(pmt, MEDIASUBTYPE_H264, st, extra, 0);
        return true;
    case AV_CODEC_ID_HEVC:
        // Unlike H.264, the whole configuration record is passed on as the sequence header. Its
        // length size is in the low two bits of byte 21.
        if (boxed)
            SetSequence(pmt, KobuFourccGuid(0x31435648), st, extra, DWORD((extra.size() > 21 ? (extra[21] & 3) : 3) + 1));
        else
            SetSequence(pmt, MEDIASUBTYPE_HEVC, st, extra, 0);
        return true;
    case AV_CODEC_ID_MPEG2VIDEO:
        SetSequence(pmt, MEDIASUBTYPE_MPEG2_VIDEO, st, extra, 0);
        return true;
    case AV_CODEC_ID_MPEG4: {
        pmt->SetType(&MEDIATYPE_Video);
        pmt->SetSubtype(&MEDIASUBTYPE_MP4V);
        pmt->SetFormatType(&FORMAT_VideoInfo);
        const ULONG size = ULONG(sizeof(VIDEOINFOHEADER) + extra.size());
        BYTE* format = pmt->AllocFormatBuffer(size);
        std::memset(format, 0, size);
        auto* vih = reinterpret_cast<VIDEOINFOHEADER*>(format);
        if (st->avg_frame_rate.num > 0)
            vih->AvgTimePerFrame = av_rescale(10000000, st->avg_frame_rate.den, st->avg_frame_rate.num);
        vih->bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
        vih->bmiHeader.biWidth = par->width;
        vih->bmiHeader.biHeight = par->height;
        vih->bmiHeader.biCompression = MEDIASUBTYPE_MP4V.Data1;
        if (!extra.empty())
            std::memcpy(format + sizeof(VIDEOINFOHEADER), extra.data(), extra.size());
        return true;
    }
    case AV_CODEC_ID_AAC:
        // Extradata here is the decoder configuration that raw AAC frames need, so it travels with
        // the type. Without it the frames are taken as ADTS, whose headers carry the same facts.
        if (!extra.empty())
            SetWave(pmt, MEDIASUBTYPE_RAW_AAC1, par, WAVE_FORMAT_RAW_AAC1, 16, extra);
        else
            SetWave(pmt, MEDIASUBTYPE_MPEG_ADTS_AAC, par, WAVE_FORMAT_MPEG_ADTS_AAC, 16, {});
        return true;
    case AV_CODEC_ID_AC3:
        SetWave(pmt, MEDIASUBTYPE_DOLBY_AC3, par, 0x2000, 0, {});
        return true;
    case AV_CODEC_ID_MP2:
        SetWave(pmt, MEDIASUBTYPE_MPEG2_AUDIO, par, WAVE_FORMAT_MPEG, 0, {});
        return true;
    case AV_CODEC_ID_MP3:
        SetWave(pmt, MEDIASUBTYPE_MP3, par, WAVE_FORMAT_MPEGLAYER3, 0, {});
        return true;
    case AV_CODEC_ID_PCM_S16BE:
        SetWave(pmt, MEDIASUBTYPE_DVD_LPCM_AUDIO, par, 0, 16, {});
        return true;
    case AV_CODEC_ID_PCM_S24BE:
        SetWave(pmt, MEDIASUBTYPE_DVD_LPCM_AUDIO, par, 0, 24, {});
        return true;
    default:
        return false;
    }
}

} // namespace

// Declared outside the unnamed namespace because the header already names this class in codectest.
class CAvStreamPin : public CSourceStream {
public:
    CAvStreamPin(CSource* pFilter, const std::string& path, const StreamOptions& options, HRESULT* phr)
        : CSourceStream("AV stream pin", phr, pFilter, "Out"), m_path(path), m_options(options)
    {
        // The type is settled here so that the pin can offer it before any thread runs. A file
        // that cannot be opened, or a codec without a type, is reported through phr.
        if (!Open() || !MakeType(m_pContext->streams[m_stream], &m_mt)) {
            if (phr)
                *phr = VFW_E_UNSUPPORTED_STREAM;
        }
        Close();
    }
    ~CAvStreamPin() override { Close(); }

    const CMediaType& Type() const { return m_mt; }

    HRESULT GetMediaType(CMediaType* pmt) override
    {
        *pmt = m_mt;
        return S_OK;
    }
    HRESULT DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pProps) override
    {
        // The maximum keeps larger requests from the other side. In packet mode a buffer must hold
        // a whole packet, hence 4 MiB for video and 256 KiB for audio.
        pProps->cBuffers = std::max<LONG>(pProps->cBuffers, 4);
        pProps->cbBuffer = std::max<LONG>(pProps->cbBuffer, m_options.audio ? 1 << 18 : 4 << 20);
        pProps->cbAlign = std::max<LONG>(pProps->cbAlign, 1);
        ALLOCATOR_PROPERTIES actual{};
        return pAlloc->SetProperties(pProps, &actual);
    }
    // Opening anew puts each run of the worker thread at the start of the file, with no bytes
    // pending from the last run.
    HRESULT OnThreadCreate() override { return Open() ? S_OK : E_FAIL; }
    HRESULT OnThreadDestroy() override
    {
        Close();
        return S_OK;
    }
    // The segment starts at 0 because SetTime counts from the stream's own start time.
    HRESULT OnThreadStartPlay() override { return DeliverNewSegment(0, MAX_TIME, 1.0); }

    HRESULT FillBuffer(IMediaSample* pSample) override
    {
        BYTE* p = nullptr;
        pSample->GetPointer(&p);
        const LONG room = pSample->GetSize();
        if (m_options.pieceSize == 0) {
            // S_FALSE tells the base class that the stream has ended.
            if (!ReadPacket())
                return S_FALSE;
            // A packet is not split in this mode, so one larger than the buffer stops the stream.
            // Close frees the packet still held.
            if (m_pPacket->size > room)
                return E_FAIL;
            std::memcpy(p, m_pPacket->data, size_t(m_pPacket->size));
            pSample->SetActualDataLength(m_pPacket->size);
            SetTime(pSample, m_pPacket->pts);
            pSample->SetSyncPoint((m_pPacket->flags & AV_PKT_FLAG_KEY) ? TRUE : FALSE);
            av_packet_unref(m_pPacket);
            return S_OK;
        }
        // Pieces of the byte stream: fill up from packets, the time of the first packet begun here.
        const size_t want = std::min<size_t>(m_options.pieceSize, size_t(room));
        int64_t time = AV_NOPTS_VALUE;
        // Packets are read only while the piece is short, so each one read starts inside this
        // piece. With pieces of 1000 and packets of 1500 bytes, the first piece has the time of
        // packet 1, the second that of packet 2, and the third is all leftover and has none.
        while (m_pending.size() < want) {
            if (!ReadPacket())
                break;
            if (time == AV_NOPTS_VALUE)
                time = m_pPacket->pts;
            m_pending.insert(m_pending.end(), m_pPacket->data, m_pPacket->data + m_pPacket->size);
            av_packet_unref(m_pPacket);
        }
        // At the end of the file the remaining bytes go out as a shorter piece; only when none are
        // left does the stream end.
        if (m_pending.empty())
            return S_FALSE;
        const size_t n = std::min(want, m_pending.size());
        std::memcpy(p, m_pending.data(), n);
        m_pending.erase(m_pending.begin(), m_pending.begin() + ptrdiff_t(n));
        pSample->SetActualDataLength(LONG(n));
        SetTime(pSample, time);
        // A piece can begin in the middle of a picture, so it is not offered as a point to start
        // decoding.
        pSample->SetSyncPoint(FALSE);
        return S_OK;
    }

private:
    // A failure part way leaves what was opened in the members, for the next Close to release.
    bool Open()
    {
        Close();
        if (avformat_open_input(&m_pContext, m_path.c_str(), nullptr, nullptr) < 0)
            return false;
        if (avformat_find_stream_info(m_pContext, nullptr) < 0)
            return false;
        m_stream = av_find_best_stream(m_pContext, m_options.audio ? AVMEDIA_TYPE_AUDIO : AVMEDIA_TYPE_VIDEO, -1, -1,
                                       nullptr, 0);
        if (m_stream < 0)
            return false;
        const AVStream* st = m_pContext->streams[m_stream];
        // Transport streams often start at a large timestamp; subtracting it makes sample times
        // begin near 0.
        m_origin = st->start_time != AV_NOPTS_VALUE ? st->start_time : 0;
        m_pPacket = av_packet_alloc();
        m_pending.clear();
        return m_pPacket != nullptr;
    }
    // Both libavformat and libavcodec calls reset the pointer they are given, so a repeated Close
    // does nothing. The constructor, the thread's end, Open and the destructor rely on this.
    void Close()
    {
        if (m_pPacket)
            av_packet_free(&m_pPacket);
        if (m_pContext)
            avformat_close_input(&m_pContext);
    }
    // On true, m_pPacket holds data that the caller must unref before the next read; packets of
    // other streams are released here. False covers both the end of the file and a read error.
    bool ReadPacket()
    {
        while (av_read_frame(m_pContext, m_pPacket) >= 0) {
            if (m_pPacket->stream_index == m_stream)
                return true;
            av_packet_unref(m_pPacket);
        }
        return false;
    }
    void SetTime(IMediaSample* pSample, int64_t pts)
    {
        if (pts == AV_NOPTS_VALUE) {
            pSample->SetTime(nullptr, nullptr);
            return;
        }
        // Converts from the stream's time base to 100 ns: at 1/90000, a pts 3600 past the origin
        // becomes 400000, or 40 ms.
        REFERENCE_TIME start = av_rescale_q(pts - m_origin, m_pContext->streams[m_stream]->time_base,
                                            AVRational{1, 10000000});
        pSample->SetTime(&start, nullptr);
    }

    std::string m_path;
    StreamOptions m_options;
    CMediaType m_mt;
    AVFormatContext* m_pContext = nullptr;
    AVPacket* m_pPacket = nullptr;
    int m_stream = -1;
    // In the time base of the stream, not in 100 ns units.
    int64_t m_origin = 0;
    // Bytes read but not yet delivered; used only when pieceSize is not 0.
    std::vector<uint8_t> m_pending;
};

CAvStreamSource::CAvStreamSource(const std::string& path, const StreamOptions& options, HRESULT* phr)
    : CSource("AV stream source", nullptr, CLSID_AvStreamSource)
{
    // Guesses about stream lengths are no news in a test.
    av_log_set_level(AV_LOG_ERROR);
    // The pointer is not kept here: the pin joins the filter's list through its base class, and
    // Type() finds it there as the first stream.
    new CAvStreamPin(this, path, options, phr);
}

const CMediaType& CAvStreamSource::Type() const
{
    return static_cast<const CAvStreamPin*>(m_paStreams[0])->Type();
}

bool StreamMediaType(const std::string& path, bool audio, CMediaType* pmt)
{
    AVFormatContext* ctx = nullptr;
    bool ok = false;
    if (avformat_open_input(&ctx, path.c_str(), nullptr, nullptr) >= 0 && avformat_find_stream_info(ctx, nullptr) >= 0) {
        const int s = av_find_best_stream(ctx, audio ? AVMEDIA_TYPE_AUDIO : AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
        ok = s >= 0 && MakeType(ctx->streams[s], pmt);
    }
    // A failed open leaves ctx null, but a failure to find stream information leaves the file
    // open, so closing depends on the pointer and not on ok.
    if (ctx)
        avformat_close_input(&ctx);
    return ok;
}

CGrabRenderer::CGrabRenderer(const GUID& major, const GUID& subtype, Callback callback, HRESULT* phr)
    : CBaseRenderer(CLSID_GrabRenderer, "Grab renderer", nullptr, phr),
      m_major(major),
      m_subtype(subtype),
      m_callback(std::move(callback))
{
}

HRESULT CGrabRenderer::CheckMediaType(const CMediaType* pmt)
{
    if (*pmt->Type() != m_major)
        return VFW_E_TYPE_NOT_ACCEPTED;
    if (m_subtype != GUID_NULL && *pmt->Subtype() != m_subtype)
        return VFW_E_TYPE_NOT_ACCEPTED;
    return S_OK;
}

// Returns a copy of its own, so the caller may keep it after the pins disconnect. Without a
// connection the type is empty.
CMediaType CGrabRenderer::Connected()
{
    CMediaType mt;
    AM_MEDIA_TYPE amt{};
    if (m_pInputPin && m_pInputPin->ConnectionMediaType(&amt) == S_OK) {
        mt = amt;
        FreeMediaType(amt);
    }
    return mt;
}

HRESULT CGrabRenderer::DoRenderSample(IMediaSample* pSample)
{
    BYTE* p = nullptr;
    pSample->GetPointer(&p);
    GrabbedSample s{};
    // The data still belongs to the sample, so a callback that needs the bytes later must copy
    // them.
    s.data = p;
    s.length = pSample->GetActualDataLength();
    // GetTime also succeeds for a sample with only a start time, as the source above sends them,
    // so timed does not promise a real stop time.
    s.timed = SUCCEEDED(pSample->GetTime(&s.start, &s.stop));
    s.discontinuity = pSample->IsDiscontinuity() == S_OK;
    // Counted before the callback, so Rendered() called from inside it includes the current
    // sample.
    ++m_rendered;
    if (m_callback)
        m_callback(s, m_pInputPin->CurrentMediaType());
    return S_OK;
}

} // namespace codectest
