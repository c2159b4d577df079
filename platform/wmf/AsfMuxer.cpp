/*
 * Builds an ASF stream from samples with libavformat and hands the bytes to an Output. Streams are
 * added first, then Begin writes the header, Write takes samples and Finish writes the trailer.
 * libavformat calls back into WritePacket and Seek, which go by m_phase and m_position to gather
 * bytes in a vector or send them straight on. A failure of the output is kept in m_error, and
 * Write and Finish then return it.
 */
#include "wmf/AsfMuxer.h"

#include "dshow/base/AvFormatLibrary.h"

#include <algorithm>
#include <climits>
#include <cstring>

extern "C" {
#include <libavutil/channel_layout.h>
}

namespace {

constexpr int kIoBufferSize = 65536;
constexpr AVRational kUnits{1, 10000000};

// The muxer's library; Open fails when it could not be loaded, so nothing after it calls a null
// function.
const KobuAvFormatLibrary& AvFormat()
{
    return KobuAvFormatLibrary::Get();
}

// The Data Object's GUID as it lies in the file.
constexpr BYTE kDataObject[16] = {0x36, 0x26, 0xB2, 0x75, 0x8E, 0x66, 0xCF, 0x11,
                                  0xA6, 0xD9, 0x00, 0xAA, 0x00, 0x62, 0xCE, 0x6C};

uint64_t Le64(const BYTE* p)
{
    // Starts at the highest byte, so the first byte in the file ends up lowest: 01 02 followed by
    // zeros gives 0x0201.
    uint64_t v = 0;
    for (int i = 7; i >= 0; --i)
        v = (v << 8) | p[i];
    return v;
}

// Where the data ends, from a header (the Header Object, then the Data Object's own header); -1
// when the header does not say.
int64_t DataEnd(const std::vector<BYTE>& header)
{
    // An object starts with a 16-byte GUID and an 8-byte size; the Header Object's size is
    // therefore also the offset of the Data Object behind it.
    if (header.size() < 24)
        return -1;
    const uint64_t dataObject = Le64(header.data() + 16);
    if (dataObject + 24 > header.size() || std::memcmp(header.data() + dataObject, kDataObject, 16) != 0)
        return -1;
    const uint64_t size = Le64(header.data() + dataObject + 16);
    if (size > uint64_t(INT64_MAX) - dataObject)
        return -1;
    // The size counts the object's own header: a Data Object at 500 with size 3050 ends at 3550.
    return int64_t(dataObject + size);
}

AVCodecID PcmCodec(WORD tag, WORD bits)
{
    // PCM and float tags do not tell the sample width, so the bits choose the codec; other tags
    // are looked up in libavformat's RIFF table. AV_CODEC_ID_NONE makes AddAudioStream refuse the
    // format.
    if (tag == WAVE_FORMAT_PCM)
        switch (bits) {
        case 8: return AV_CODEC_ID_PCM_U8;
        case 16: return AV_CODEC_ID_PCM_S16LE;
        case 24: return AV_CODEC_ID_PCM_S24LE;
        case 32: return AV_CODEC_ID_PCM_S32LE;
        default: return AV_CODEC_ID_NONE;
        }
    if (tag == WAVE_FORMAT_IEEE_FLOAT)
        return bits == 64 ? AV_CODEC_ID_PCM_F64LE : bits == 32 ? AV_CODEC_ID_PCM_F32LE : AV_CODEC_ID_NONE;
    // The list of tables must end with a null pointer.
    const AVCodecTag* const tables[] = {AvFormat().avformat_get_riff_audio_tags(), nullptr};
    return AvFormat().av_codec_get_id(tables, tag);
}

} // namespace

KobuAsfMuxer::~KobuAsfMuxer()
{
    av_packet_free(&m_packet);
    if (m_io) {
        // Freed through the context because libavformat may have replaced the buffer Begin
        // allocated; avio_context_free leaves the buffer alone.
        av_freep(&m_io->buffer);
        AvFormat().avio_context_free(&m_io);
    }
    if (m_context)
        AvFormat().avformat_free_context(m_context);
}

HRESULT KobuAsfMuxer::Failure(int error) const
{
    // The output's own error comes first: libavformat only knows the EIO that WritePacket returned
    // for it.
    if (FAILED(m_error))
        return m_error;
    if (error == AVERROR(ENOMEM))
        return E_OUTOFMEMORY;
    return error == AVERROR(EINVAL) ? E_INVALIDARG : E_FAIL;
}

HRESULT KobuAsfMuxer::Open()
{
    // Both Add methods come through here; the first makes the context and later ones share it.
    if (m_context)
        return S_OK;
    if (FAILED(AvFormat().Status()))
        return AvFormat().Status();
    return AvFormat().avformat_alloc_output_context2(&m_context, nullptr, "asf", nullptr) < 0 ? E_OUTOFMEMORY : S_OK;
}

HRESULT KobuAsfMuxer::AddVideoStream(const AVCodecParameters* parameters, int aspectX, int aspectY)
{
    HRESULT hr = Open();
    if (FAILED(hr))
        return hr;
    AVStream* st = AvFormat().avformat_new_stream(m_context, nullptr);
    if (!st || avcodec_parameters_copy(st->codecpar, parameters) < 0)
        return E_OUTOFMEMORY;
    // Set after the copy, which would otherwise put the source's tag back.
    st->codecpar->codec_tag = MKTAG('W', 'M', 'V', '2');
    st->time_base = AVRational{1, 1000};
    // Only a ratio that is not square is stored, on the stream and its parameters alike, so the
    // two agree; otherwise 0:1 stands for unknown.
    if (aspectX > 0 && aspectY > 0 && aspectX != aspectY) {
        st->sample_aspect_ratio = AVRational{aspectX, aspectY};
        st->codecpar->sample_aspect_ratio = st->sample_aspect_ratio;
    } else {
        st->codecpar->sample_aspect_ratio = AVRational{0, 1};
    }
    return S_OK;
}

HRESULT KobuAsfMuxer::AddAudioStream(const WAVEFORMATEX* format, size_t formatSize)
{
    // The fixed part must be there before cbSize may be read; then the extra bytes it counts must
    // fit too.
    if (!format || formatSize < sizeof(WAVEFORMATEX) || formatSize < sizeof(WAVEFORMATEX) + format->cbSize)
        return NS_E_INVALID_STREAM;
    // The library first: the tags of the formats it knows are its own.
    HRESULT hr = Open();
    if (FAILED(hr))
        return hr;
    WORD tag = format->wFormatTag;
    // An extensible block keeps the real tag at the start of SubFormat, 1 for PCM. It only chooses
    // the codec; codec_tag below stays as the block has it.
    if (tag == WAVE_FORMAT_EXTENSIBLE && formatSize >= sizeof(WAVEFORMATEXTENSIBLE))
        tag = WORD(reinterpret_cast<const WAVEFORMATEXTENSIBLE*>(format)->SubFormat.Data1);
    const AVCodecID codec = PcmCodec(tag, format->wBitsPerSample);
    if (codec == AV_CODEC_ID_NONE || format->nChannels == 0 || format->nSamplesPerSec == 0)
        return NS_E_INVALID_STREAM;
    AVStream* st = AvFormat().avformat_new_stream(m_context, nullptr);
    if (!st)
        return E_OUTOFMEMORY;
    AVCodecParameters* par = st->codecpar;
    par->codec_type = AVMEDIA_TYPE_AUDIO;
    par->codec_id = codec;
    par->codec_tag = format->wFormatTag;
    av_channel_layout_default(&par->ch_layout, format->nChannels);
    par->sample_rate = int(std::min<DWORD>(format->nSamplesPerSec, INT_MAX));
    // Bytes to bits per second: 176400 becomes 1411200.
    par->bit_rate = int64_t(format->nAvgBytesPerSec) * 8;
    par->block_align = format->nBlockAlign;
    par->bits_per_coded_sample = format->wBitsPerSample;
    // With a tag taken from SubFormat, the extra bytes are the rest of the extensible block and
    // not codec data, so they are left out. libavcodec wants zeroed padding after extradata.
    if (format->cbSize && tag == format->wFormatTag) {
        par->extradata = static_cast<uint8_t*>(av_mallocz(size_t(format->cbSize) + AV_INPUT_BUFFER_PADDING_SIZE));
        if (!par->extradata)
            return E_OUTOFMEMORY;
        std::memcpy(par->extradata, reinterpret_cast<const BYTE*>(format) + sizeof(WAVEFORMATEX), format->cbSize);
        par->extradata_size = format->cbSize;
    }
    st->time_base = AVRational{1, 1000};
    return S_OK;
}

HRESULT KobuAsfMuxer::Begin()
{
    if (!m_context || m_context->nb_streams == 0)
        return NS_E_NOT_CONFIGURED;
    // m_io stays set after a successful allocation, so a second Begin is refused.
    if (m_io)
        return NS_E_INVALID_REQUEST;
    auto* buffer = static_cast<unsigned char*>(av_malloc(kIoBufferSize));
    // Write-only, with this object as the callbacks' opaque pointer; it must stay at its address,
    // which the deleted copying helps to keep.
    m_io = buffer ? AvFormat().avio_alloc_context(buffer, kIoBufferSize, 1, this, nullptr, WritePacket, Seek) : nullptr;
    if (!m_io) {
        av_free(buffer);
        return E_OUTOFMEMORY;
    }
    // Written as for a broadcast; the final header replaces it where the sink can seek.
    m_io->seekable = 0;
    m_context->pb = m_io;
    for (const auto& [key, value] : m_tags)
        av_dict_set(&m_context->metadata, key.c_str(), value.c_str(), 0);
    // Comes after the tags, so it replaces a creation_time among them.
    av_dict_set(&m_context->metadata, "creation_time", "now", 0);
    m_phase = Phase::Header;
    m_position = 0;
    int ret = AvFormat().avformat_write_header(m_context, nullptr);
    if (ret >= 0) {
        // Pushes out what the AVIOContext still buffers while the phase is Header; later, those
        // bytes would be taken for data and m_header would be short.
        AvFormat().avio_flush(m_io);
        ret = m_io->error;
    }
    if (ret < 0)
        return Failure(ret);
    m_phase = Phase::Data;
    // Data starts where the header ends: after 600 header bytes the first data write must be at
    // 600.
    m_dataEnd = m_position = int64_t(m_header.size());
    // Lower than any real time, so each stream's first packet keeps its own.
    m_lastTimes.assign(m_context->nb_streams, INT64_MIN);
    HRESULT hr = m_output->OnHeader(m_header);
    if (FAILED(hr))
        m_error = hr;
    return hr;
}

HRESULT KobuAsfMuxer::Write(int stream, const BYTE* data, size_t size, LONGLONG start, LONGLONG duration, bool key)
{
    // AVPacket holds its size as an int.
    if (size > INT_MAX)
        return NS_E_INVALID_REQUEST;
    if (!m_packet && !(m_packet = av_packet_alloc()))
        return E_OUTOFMEMORY;
    // The packet only borrows the caller's bytes and holds no reference, so libavformat copies
    // what it needs to queue; the data need not outlive the call.
    m_packet->data = const_cast<BYTE*>(data);
    m_packet->size = int(size);
    return Write(stream, m_packet, start, duration, key);
}

HRESULT KobuAsfMuxer::Write(int stream, AVPacket* packet, LONGLONG start, LONGLONG duration, bool key)
{
    // The packet is emptied on the refusing paths as well, since the caller has given its content
    // away.
    if (FAILED(m_error)) {
        av_packet_unref(packet);
        return m_error;
    }
    if (m_phase != Phase::Data || stream < 0 || unsigned(stream) >= m_context->nb_streams) {
        av_packet_unref(packet);
        return NS_E_INVALID_REQUEST;
    }
    AVStream* st = m_context->streams[stream];
    packet->stream_index = stream;
    // From 100 ns units to the stream's time base, to the nearest: 333667 becomes 33 ms. Negative
    // starts count as 0.
    packet->pts = av_rescale_q_rnd(std::max<LONGLONG>(start, 0), kUnits, st->time_base, AV_ROUND_NEAR_INF);
    // The file's times are milliseconds: two samples less than one apart keep their order.
    int64_t& last = m_lastTimes[size_t(stream)];
    // Starts of 100000 and 104000 both round to 10 ms; the second is moved to 11.
    if (packet->pts <= last)
        packet->pts = last + 1;
    last = packet->pts;
    packet->dts = packet->pts;
    packet->duration = av_rescale_q_rnd(std::max<LONGLONG>(duration, 0), kUnits, st->time_base, AV_ROUND_NEAR_INF);
    packet->flags = key ? AV_PKT_FLAG_KEY : 0;
    packet->pos = -1;
    // The muxer's packets must come in time order across the streams: libavformat orders them
    // (and copies a packet only when it does not hold its data by reference).
    const int ret = AvFormat().av_interleaved_write_frame(m_context, packet);
    av_packet_unref(packet);
    // Asked before ret, because a failed write may stay in the AVIOContext without showing in this
    // call's result.
    if (FAILED(m_error))
        return m_error;
    return ret < 0 ? Failure(ret) : S_OK;
}

HRESULT KobuAsfMuxer::Finish()
{
    if (FAILED(m_error))
        return m_error;
    if (m_phase != Phase::Data)
        return NS_E_INVALID_REQUEST;
    // The file offset of m_trailer's first byte, needed below to split it.
    const int64_t trailerStart = m_dataEnd;
    // Now the muxer may go back and rewrite the header; Seek notices the jump and changes the
    // phase to FinalHeader.
    m_io->seekable = AVIO_SEEKABLE_NORMAL;
    m_phase = Phase::Trailer;
    int ret = AvFormat().av_write_trailer(m_context);
    if (ret >= 0) {
        AvFormat().avio_flush(m_io);
        ret = m_io->error;
    }
    if (ret < 0)
        return Failure(ret);
    // The data already lies behind the first header, so its replacement must have exactly the same
    // length.
    if (m_finalHeader.size() != m_header.size())
        return E_UNEXPECTED;
    // The trailer's bytes before the header rewrite: the data's last packet, then the index.
    const int64_t dataEnd = DataEnd(m_finalHeader);
    // With the trailer starting at 10000, the data ending at 13000 and 3400 bytes gathered, 3000
    // are data and 400 index. If the header gives no usable end, all of it counts as data.
    size_t split = m_trailer.size();
    if (dataEnd >= trailerStart)
        split = size_t(std::min<int64_t>(dataEnd - trailerStart, int64_t(m_trailer.size())));
    HRESULT hr = split ? m_output->OnData(m_trailer.data(), split) : S_OK;
    if (SUCCEEDED(hr))
        hr = m_output->OnFinalHeader(m_finalHeader, std::vector<BYTE>(m_trailer.begin() + ptrdiff_t(split), m_trailer.end()));
    if (FAILED(hr))
        m_error = hr;
    return hr;
}

int KobuAsfMuxer::WritePacket(void* opaque, uint8_t* buf, int size)
{
    auto* self = static_cast<KobuAsfMuxer*>(opaque);
    if (size < 0)
        return AVERROR(EINVAL);
    auto at = [&](std::vector<BYTE>& bytes) {
        // Grows only when the write passes the end, so bytes written again after a seek replace
        // the old ones.
        if (bytes.size() < size_t(self->m_position) + size_t(size))
            bytes.resize(size_t(self->m_position) + size_t(size));
        std::memcpy(bytes.data() + self->m_position, buf, size_t(size));
    };
    switch (self->m_phase) {
    case Phase::Header:
        at(self->m_header);
        break;
    case Phase::Data: {
        // Data leaves at once and cannot be changed later, so each write must follow the last.
        if (self->m_position != self->m_dataEnd)
            return AVERROR(EINVAL);
        const HRESULT hr = self->m_output->OnData(buf, size_t(size));
        if (FAILED(hr)) {
            // libavformat can carry only an errno; the exact HRESULT waits in m_error for Write or
            // Finish.
            self->m_error = hr;
            return AVERROR(EIO);
        }
        self->m_dataEnd += size;
        break;
    }
    case Phase::Trailer:
        if (self->m_position != self->m_dataEnd + int64_t(self->m_trailer.size()))
            return AVERROR(EINVAL);
        self->m_trailer.insert(self->m_trailer.end(), buf, buf + size);
        break;
    case Phase::FinalHeader:
        // A rewritten header may not run into the data behind it.
        if (self->m_position + size > int64_t(self->m_header.size()))
            return AVERROR(EINVAL);
        at(self->m_finalHeader);
        break;
    }
    self->m_position += size;
    return size;
}

int64_t KobuAsfMuxer::Seek(void* opaque, int64_t offset, int whence)
{
    auto* self = static_cast<KobuAsfMuxer*>(opaque);
    // libavformat asks for the total size this way; none is offered.
    if (whence & AVSEEK_SIZE)
        return AVERROR(ENOSYS);
    whence &= ~AVSEEK_FORCE;
    int64_t target = 0;
    if (whence == SEEK_SET)
        target = offset;
    else if (whence == SEEK_CUR)
        target = self->m_position + offset;
    else
        return AVERROR(ENOSYS);
    if (target < 0)
        return AVERROR(EINVAL);
    switch (self->m_phase) {
    case Phase::Header:
    case Phase::FinalHeader:
        break;
    case Phase::Data:
        // Asking for the current position is harmless; a real move would break the unbroken run of
        // data.
        if (target != self->m_position)
            return AVERROR(ESPIPE);
        break;
    case Phase::Trailer:
        // A jump into the header marks the start of its rewrite. From here on WritePacket fills
        // m_finalHeader, and m_trailer is complete.
        if (target < int64_t(self->m_header.size()))
            self->m_phase = Phase::FinalHeader;
        else if (target != self->m_position)
            return AVERROR(ESPIPE);
        break;
    }
    self->m_position = target;
    return target;
}
