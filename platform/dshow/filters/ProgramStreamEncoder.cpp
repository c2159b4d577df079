/*
 * Encodes pictures and sound with libavcodec, interleaves them with libavformat and hands the
 * result to a callback in 2048-byte packs. Open builds the multiplexer, its custom output and the
 * codecs; EncodeVideo and EncodeAudio send frames, and Drain moves finished packets into the
 * multiplexer. Its output passes through WritePacket into m_pending, from which Flush sends whole
 * packs. Video and audio may come from different threads, so m_muxLock guards the shared
 * multiplexer. Finish must come after the last input and before Close, which discards whatever is
 * still pending.
 */
#include "dshow/filters/ProgramStreamEncoder.h"

#include "dshow/base/AvFormatLibrary.h"
#include "win32/ProcessorAffinity.h"

#include <algorithm>
#include <cmath>
#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
}

namespace {

constexpr size_t kPack = 2048;

// The multiplexer's library; Open fails when it could not be loaded, so nothing after it calls a
// null function.
const KobuAvFormatLibrary& AvFormat()
{
    return KobuAvFormatLibrary::Get();
}

// Both bounds are inclusive and count 100-nanosecond units per frame.
struct RateEntry {
    int64_t low, high;
    AVRational rate;
};

// Durations that are not whole numbers need a range because callers round differently: 30000/1001
// frames per second is 333666.67 units, so both 333666 and 333667 match.
const RateEntry kRates[] = {
    {417083, 417084, {24000, 1001}}, {416666, 416667, {24, 1}},       {400000, 400000, {25, 1}},
    {333666, 333667, {30000, 1001}}, {333333, 333334, {30, 1}},       {200000, 200000, {50, 1}},
    {166832, 166834, {60000, 1001}}, {166666, 166667, {60, 1}},
};

} // namespace

AVRational KobuMpeg2FrameRate(int64_t frameDuration)
{
    for (const RateEntry& e : kRates)
        if (frameDuration >= e.low && frameDuration <= e.high)
            return e.rate;
    // A numerator of zero means the rate is unsupported; callers test for that.
    return AVRational{0, 0};
}

KobuProgramStreamEncoder::~KobuProgramStreamEncoder()
{
    Close();
}

// The multiplexer's write callback. Its block sizes need not match the packs, so bytes are
// collected first. A failed delivery is returned as an I/O error, which makes the libavformat call
// fail in turn.
int KobuProgramStreamEncoder::WritePacket(void* opaque, uint8_t* buf, int size)
{
    auto* self = static_cast<KobuProgramStreamEncoder*>(opaque);
    self->m_pending.insert(self->m_pending.end(), buf, buf + size);
    const HRESULT hr = self->Flush(false);
    return SUCCEEDED(hr) ? size : AVERROR(EIO);
}

HRESULT KobuProgramStreamEncoder::Flush(bool all)
{
    // With 5000 bytes pending, a normal flush sends 4096 and keeps 904 for later; only Finish
    // sends an incomplete last pack.
    const size_t whole = all ? m_pending.size() : m_pending.size() / kPack * kPack;
    // The first output failure sticks until the next Open, so nothing more is delivered after it.
    if (whole == 0 || FAILED(m_outputResult))
        return m_outputResult;
    m_outputResult = m_output(m_pending.data(), whole);
    m_pending.erase(m_pending.begin(), m_pending.begin() + ptrdiff_t(whole));
    return m_outputResult;
}

HRESULT KobuProgramStreamEncoder::OpenVideo()
{
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_MPEG2VIDEO);
    if (!codec)
        return E_FAIL;
    m_pVideo = avcodec_alloc_context3(codec);
    if (!m_pVideo)
        return E_OUTOFMEMORY;
    const ProgramStreamSettings& s = m_settings;
    m_pVideo->width = s.width;
    m_pVideo->height = s.height;
    m_pVideo->pix_fmt = AV_PIX_FMT_YUV420P;
    m_pVideo->time_base = av_inv_q(s.frameRate);
    m_pVideo->framerate = s.frameRate;
    m_pVideo->sample_aspect_ratio = s.pixelAspect;
    m_pVideo->bit_rate = s.bitRate;
    // A variable rate needs room above the mean; without it the rate is constant.
    m_pVideo->rc_max_rate = std::max(s.bitRate, s.maxBitRate);
    // A variable rate with no headroom gets a peak of one and a half times the mean, within a cap.
    // At 9300000 that is 13950000, or 9800000 for DVD.
    if (s.variableRate && m_pVideo->rc_max_rate == s.bitRate)
        m_pVideo->rc_max_rate = std::min<int64_t>(s.bitRate * 3 / 2, s.dvd ? 9800000 : 80000000);
    // Minimum, mean and maximum are made equal for a constant rate. A DVD mean of 9800000 also
    // ends up here, since the cap leaves nothing above it.
    if (!s.variableRate || m_pVideo->rc_max_rate == s.bitRate)
        m_pVideo->rc_min_rate = m_pVideo->rc_max_rate = s.bitRate;
    // A decoder's buffer of the size the profile and level allow (DVD players have the smaller).
    m_pVideo->rc_buffer_size = s.dvd ? 1835008 : int(std::clamp<int64_t>(m_pVideo->rc_max_rate / 2, 1835008, 9781248));
    m_pVideo->gop_size = s.frameRate.num % 25 == 0 ? 12 : 15;
    m_pVideo->max_b_frames = 2;
    m_pVideo->thread_count = KobuAffinityProcessorCount();
    if (s.interlaced)
        m_pVideo->flags |= AV_CODEC_FLAG_INTERLACED_DCT | AV_CODEC_FLAG_INTERLACED_ME;
    // Reads the container's flags, so m_pFormat has to be allocated before this method runs.
    if (m_pFormat->oformat->flags & AVFMT_GLOBALHEADER)
        m_pVideo->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (avcodec_open2(m_pVideo, codec, nullptr) < 0)
        return E_FAIL;
    m_pVideoStream = AvFormat().avformat_new_stream(m_pFormat, nullptr);
    if (!m_pVideoStream || avcodec_parameters_from_context(m_pVideoStream->codecpar, m_pVideo) < 0)
        return E_FAIL;
    m_pVideoStream->time_base = m_pVideo->time_base;
    m_pVideoStream->sample_aspect_ratio = s.pixelAspect;
    // The multiplexer sizes its buffers from the encoder's decoder-buffer properties.
    for (int i = 0; i < m_pVideo->nb_coded_side_data; ++i) {
        const AVPacketSideData& side = m_pVideo->coded_side_data[i];
        uint8_t* copy = AvFormat().av_stream_new_side_data(m_pVideoStream, side.type, side.size);
        if (!copy)
            return E_OUTOFMEMORY;
        std::memcpy(copy, side.data, side.size);
    }
    m_pVideoFrame = av_frame_alloc();
    if (!m_pVideoFrame)
        return E_OUTOFMEMORY;
    m_pVideoFrame->format = AV_PIX_FMT_YUV420P;
    m_pVideoFrame->width = s.width;
    m_pVideoFrame->height = s.height;
    // The format and dimensions must be set before this call, which sizes the buffers from them.
    return av_frame_get_buffer(m_pVideoFrame, 0) < 0 ? E_OUTOFMEMORY : S_OK;
}

HRESULT KobuProgramStreamEncoder::OpenAudio()
{
    const AVCodec* codec = avcodec_find_encoder(m_settings.dvd ? AV_CODEC_ID_AC3 : AV_CODEC_ID_MP2);
    if (!codec)
        return E_FAIL;
    m_pAudio = avcodec_alloc_context3(codec);
    if (!m_pAudio)
        return E_OUTOFMEMORY;
    m_pAudio->sample_rate = 48000;
    // The AC-3 encoder takes planar floats and the MP2 encoder interleaved 16-bit samples;
    // EncodeAudioFrame fills the frame according to this choice.
    m_pAudio->sample_fmt = m_settings.dvd ? AV_SAMPLE_FMT_FLTP : AV_SAMPLE_FMT_S16;
    av_channel_layout_default(&m_pAudio->ch_layout, 2);
    m_pAudio->bit_rate = m_settings.audioBitRate;
    m_pAudio->time_base = AVRational{1, 48000};
    if (avcodec_open2(m_pAudio, codec, nullptr) < 0)
        return E_FAIL;
    m_pAudioStream = AvFormat().avformat_new_stream(m_pFormat, nullptr);
    if (!m_pAudioStream || avcodec_parameters_from_context(m_pAudioStream->codecpar, m_pAudio) < 0)
        return E_FAIL;
    m_pAudioStream->time_base = m_pAudio->time_base;
    m_pAudioFrame = av_frame_alloc();
    if (!m_pAudioFrame)
        return E_OUTOFMEMORY;
    m_pAudioFrame->format = m_pAudio->sample_fmt;
    // The codec decides its frame size when it is opened, 1152 samples for MP2 and 1536 for AC-3,
    // so this can only be read after avcodec_open2.
    m_pAudioFrame->nb_samples = m_pAudio->frame_size;
    av_channel_layout_copy(&m_pAudioFrame->ch_layout, &m_pAudio->ch_layout);
    m_pAudioFrame->sample_rate = 48000;
    return av_frame_get_buffer(m_pAudioFrame, 0) < 0 ? E_OUTOFMEMORY : S_OK;
}

HRESULT KobuProgramStreamEncoder::Open(const ProgramStreamSettings& settings, Output output)
{
    // Reopening starts from nothing: the previous stream's codecs, buffers and unsent bytes are
    // dropped.
    Close();
    if (settings.width <= 0 || settings.height <= 0 || (settings.width & 1) || (settings.height & 1) ||
        settings.frameRate.num <= 0)
        return E_INVALIDARG;
    m_settings = settings;
    m_output = std::move(output);
    m_outputResult = S_OK;
    if (FAILED(AvFormat().Status()))
        return AvFormat().Status();
    if (AvFormat().avformat_alloc_output_context2(&m_pFormat, nullptr, settings.dvd ? "dvd" : "vob", nullptr) < 0)
        return E_FAIL;
    auto* buffer = static_cast<uint8_t*>(av_malloc(65536));
    m_pIo = buffer ? AvFormat().avio_alloc_context(buffer, 65536, 1, this, nullptr, WritePacket, nullptr) : nullptr;
    if (!m_pIo) {
        // Without an I/O context nobody owns the buffer yet, so it is freed here. Freeing null is
        // harmless if the allocation itself failed.
        av_free(buffer);
        Close();
        return E_OUTOFMEMORY;
    }
    m_pFormat->pb = m_pIo;
    // Tells libavformat that the I/O context belongs to the caller, so Close has to free it
    // separately.
    m_pFormat->flags |= AVFMT_FLAG_CUSTOM_IO;
    HRESULT hr = OpenVideo();
    if (SUCCEEDED(hr) && settings.audio)
        hr = OpenAudio();
    // The header comes after both streams have been added, since the multiplexer lays itself out
    // from the complete set.
    if (SUCCEEDED(hr) && AvFormat().avformat_write_header(m_pFormat, nullptr) < 0)
        hr = E_FAIL;
    if (FAILED(hr)) {
        Close();
        return hr;
    }
    m_headerWritten = true;
    m_pictures = 0;
    m_audioSamples = 0;
    m_audioFifo.clear();
    return S_OK;
}

HRESULT KobuProgramStreamEncoder::Drain(AVCodecContext* codec, AVStream* stream)
{
    AVPacket* packet = av_packet_alloc();
    if (!packet)
        return E_OUTOFMEMORY;
    HRESULT hr = S_OK;
    for (;;) {
        const int ret = avcodec_receive_packet(codec, packet);
        // EAGAIN means the codec wants more input and EOF that it is fully drained; both end the
        // loop normally.
        if (ret == AVERROR(EAGAIN) || ret == AVERROR_EOF)
            break;
        if (ret < 0) {
            hr = E_FAIL;
            break;
        }
        // Writing the header may change a stream's time base. With the program stream's 90 kHz
        // clock, one picture at 25 frames per second becomes 3600 ticks.
        av_packet_rescale_ts(packet, codec->time_base, stream->time_base);
        packet->stream_index = stream->index;
        // Held only around the write, so encoding in the other thread is not blocked. The write
        // takes over the packet's data and leaves it blank for the next turn.
        std::lock_guard<std::mutex> guard(m_muxLock);
        if (AvFormat().av_interleaved_write_frame(m_pFormat, packet) < 0) {
            // The stored delivery error is preferred, as libavformat only passes on a generic I/O
            // error.
            hr = FAILED(m_outputResult) ? m_outputResult : E_FAIL;
            break;
        }
    }
    av_packet_free(&packet);
    return hr;
}

void KobuProgramStreamEncoder::StartVideoAt(int64_t time)
{
    if (m_pictures != 0 || time <= 0 || m_settings.frameRate.num <= 0 || m_settings.frameRate.den <= 0)
        return;
    // Turns a start time in 100-nanosecond units into a picture number, rounded to the nearest:
    // 10000000 at 30000/1001 is 29.97 and gives 30. Later pictures count on from there.
    m_pictures = std::llround(double(time) * m_settings.frameRate.num / (double(m_settings.frameRate.den) * 1e7));
}

void KobuProgramStreamEncoder::StartAudioAt(int64_t time)
{
    // m_audioSamples advances only when a frame is encoded, so the FIFO is checked too; samples
    // waiting there already belong to the earlier start.
    if (m_audioSamples != 0 || !m_audioFifo.empty() || time <= 0)
        return;
    // One second, 10000000 units, becomes sample 48000.
    m_audioSamples = time * 48000 / 10000000;
}

HRESULT KobuProgramStreamEncoder::EncodeVideo(const uint8_t* const planes[3], const int strides[3])
{
    if (!m_pVideo)
        return E_UNEXPECTED;
    // The encoder may still hold the previous picture, for instance while reordering B-frames.
    // Writing into a shared buffer would corrupt it, so a new one is made when needed.
    if (av_frame_make_writable(m_pVideoFrame) < 0)
        return E_OUTOFMEMORY;
    for (int p = 0; p < 3; ++p) {
        const int width = p ? m_settings.width / 2 : m_settings.width;
        const int rows = p ? m_settings.height / 2 : m_settings.height;
        for (int y = 0; y < rows; ++y)
            std::memcpy(m_pVideoFrame->data[p] + ptrdiff_t(y) * m_pVideoFrame->linesize[p],
                        planes[p] + ptrdiff_t(y) * strides[p], size_t(width));
    }
    m_pVideoFrame->pts = m_pictures++;
    m_pVideoFrame->interlaced_frame = m_settings.interlaced ? 1 : 0;
    m_pVideoFrame->top_field_first = m_settings.interlaced ? 1 : 0;
    if (avcodec_send_frame(m_pVideo, m_pVideoFrame) < 0)
        return E_FAIL;
    return Drain(m_pVideo, m_pVideoStream);
}

// Encodes the first frames of the FIFO as one codec frame and fills the rest with silence. The
// count must not exceed the frame size or what the FIFO holds: a last 500 frames of MP2 are
// followed by 652 silent ones.
HRESULT KobuProgramStreamEncoder::EncodeAudioFrame(int frames)
{
    if (av_frame_make_writable(m_pAudioFrame) < 0)
        return E_OUTOFMEMORY;
    const int size = m_pAudio->frame_size;
    if (m_pAudio->sample_fmt == AV_SAMPLE_FMT_S16) {
        std::memset(m_pAudioFrame->data[0], 0, size_t(size) * 4);
        std::memcpy(m_pAudioFrame->data[0], m_audioFifo.data(), size_t(frames) * 4);
    } else {
        auto* left = reinterpret_cast<float*>(m_pAudioFrame->data[0]);
        auto* right = reinterpret_cast<float*>(m_pAudioFrame->data[1]);
        for (int i = 0; i < size; ++i) {
            // The FIFO alternates left and right samples. Dividing by 32768 maps -32768 to -1.0
            // and keeps the largest positive value just below 1.0.
            left[i] = i < frames ? m_audioFifo[size_t(i) * 2] / 32768.0f : 0.0f;
            right[i] = i < frames ? m_audioFifo[size_t(i) * 2 + 1] / 32768.0f : 0.0f;
        }
    }
    // The FIFO counts single samples, so two are removed for each stereo frame.
    m_audioFifo.erase(m_audioFifo.begin(), m_audioFifo.begin() + ptrdiff_t(frames) * 2);
    m_pAudioFrame->nb_samples = size;
    // The timestamp is the position of the frame's first sample, in the codec's 1/48000 time base.
    m_pAudioFrame->pts = m_audioSamples;
    m_audioSamples += size;
    if (avcodec_send_frame(m_pAudio, m_pAudioFrame) < 0)
        return E_FAIL;
    return Drain(m_pAudio, m_pAudioStream);
}

HRESULT KobuProgramStreamEncoder::EncodeAudio(const int16_t* samples, size_t frames)
{
    if (!m_pAudio)
        return E_UNEXPECTED;
    m_audioFifo.insert(m_audioFifo.end(), samples, samples + frames * 2);
    const size_t size = size_t(m_pAudio->frame_size);
    // Samples that do not fill a codec frame stay in the FIFO for the next call or for Finish.
    while (m_audioFifo.size() / 2 >= size) {
        const HRESULT hr = EncodeAudioFrame(int(size));
        if (FAILED(hr))
            return hr;
    }
    return S_OK;
}

HRESULT KobuProgramStreamEncoder::Finish()
{
    if (!m_pFormat)
        return E_UNEXPECTED;
    HRESULT hr = S_OK;
    if (m_pAudio) {
        if (!m_audioFifo.empty())
            hr = EncodeAudioFrame(int(m_audioFifo.size() / 2));
        // A null frame tells the codec that no more input follows, so the next Drain also returns
        // the packets it was holding back.
        avcodec_send_frame(m_pAudio, nullptr);
        if (SUCCEEDED(hr))
            hr = Drain(m_pAudio, m_pAudioStream);
    }
    // Video is drained even when the audio failed; the first error is the one returned.
    avcodec_send_frame(m_pVideo, nullptr);
    const HRESULT video = Drain(m_pVideo, m_pVideoStream);
    if (SUCCEEDED(hr))
        hr = video;
    // Taken only now because Drain locks the same non-recursive mutex, and holding it earlier
    // would deadlock.
    std::lock_guard<std::mutex> guard(m_muxLock);
    if (m_headerWritten && AvFormat().av_write_trailer(m_pFormat) < 0 && SUCCEEDED(hr))
        hr = FAILED(m_outputResult) ? m_outputResult : E_FAIL;
    m_headerWritten = false;
    // Bytes may still sit in the I/O context's own buffer. They must reach m_pending through
    // WritePacket before the last Flush empties it.
    AvFormat().avio_flush(m_pIo);
    const HRESULT rest = Flush(true);
    return SUCCEEDED(hr) ? rest : hr;
}

// Releases everything without delivering anything. Pointers are cleared as they are freed, so
// repeated calls and calls after a partly failed Open both work.
void KobuProgramStreamEncoder::Close()
{
    if (m_pVideo)
        avcodec_free_context(&m_pVideo);
    if (m_pAudio)
        avcodec_free_context(&m_pAudio);
    if (m_pVideoFrame)
        av_frame_free(&m_pVideoFrame);
    if (m_pAudioFrame)
        av_frame_free(&m_pAudioFrame);
    if (m_pFormat) {
        AvFormat().avformat_free_context(m_pFormat);
        m_pFormat = nullptr;
    }
    if (m_pIo) {
        // The buffer is freed through the context, since libavformat may have replaced the one
        // Open allocated, and freeing the context does not free it.
        av_freep(&m_pIo->buffer);
        AvFormat().avio_context_free(&m_pIo);
    }
    m_pVideoStream = m_pAudioStream = nullptr;
    m_headerWritten = false;
    m_pending.clear();
    m_audioFifo.clear();
}
