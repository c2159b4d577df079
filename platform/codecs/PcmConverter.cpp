/*
 * Converts decoded audio frames to a packed sample format and channel count, keeping the sample
 * rate, and appends the bytes to the caller's vector. Convert keeps its libswresample context
 * between frames and rebuilds it when the key made from formats, layout, rate and channel counts
 * changes; Reset discards both.
 */
#include "codecs/PcmConverter.h"

#include <algorithm>
#include <cstring>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/frame.h>
#include <libavutil/samplefmt.h>
#include <libswresample/swresample.h>
}

// The mask has one bit per channel: 0x13F has seven bits set for 7 channels. Counts outside 1 to 8
// give 0.
DWORD KobuChannelMask(int channels)
{
    switch (channels) {
    case 1: return 0x4;
    case 2: return 0x3;
    case 3: return 0x7;
    case 4: return 0x33;
    case 5: return 0x37;
    case 6: return 0x3F;
    case 7: return 0x13F;
    case 8: return 0x63F;
    default: return 0;
    }
}

KobuPcmConverter::~KobuPcmConverter()
{
    if (m_pContext)
        swr_free(&m_pContext);
}

void KobuPcmConverter::Reset()
{
    if (m_pContext)
        swr_free(&m_pContext);
    std::fill(std::begin(m_key), std::end(m_key), -1);
}

int KobuPcmConverter::Convert(const AVFrame* frame, int channels, int sampleFormat, std::vector<uint8_t>* out)
{
    if (!frame || frame->nb_samples <= 0 || frame->sample_rate <= 0 || channels <= 0)
        return 0;
    AVChannelLayout inLayout{};
    if (frame->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC || frame->ch_layout.nb_channels <= 0)
        av_channel_layout_default(&inLayout, std::max(frame->ch_layout.nb_channels, 1));
    else
        av_channel_layout_copy(&inLayout, &frame->ch_layout);
    // The sample format sits in the low 8 bits, under the rate: 48000 with format 1 gives
    // 12288001.
    const int64_t key[5] = {frame->format, int64_t(inLayout.u.mask), inLayout.nb_channels,
                            int64_t(frame->sample_rate) << 8 | sampleFormat, channels};
    if (!m_pContext || std::memcmp(key, m_key, sizeof(key)) != 0) {
        if (m_pContext)
            swr_free(&m_pContext);
        AVChannelLayout outLayout{};
        // Equal counts keep the frame's layout, so channels aren't remixed; otherwise
        // libswresample mixes to the default layout, for example from 6 channels to 2.
        if (inLayout.nb_channels == channels)
            av_channel_layout_copy(&outLayout, &inLayout);
        else
            av_channel_layout_default(&outLayout, channels);
        const int ret = swr_alloc_set_opts2(&m_pContext, &outLayout, AVSampleFormat(sampleFormat), frame->sample_rate,
                                            &inLayout, AVSampleFormat(frame->format), frame->sample_rate, 0, nullptr);
        av_channel_layout_uninit(&outLayout);
        // A failed setup leaves the context null, so the next frame tries again whatever the key
        // holds.
        if (ret < 0 || swr_init(m_pContext) < 0) {
            av_channel_layout_uninit(&inLayout);
            if (m_pContext)
                swr_free(&m_pContext);
            return 0;
        }
        std::memcpy(m_key, key, sizeof(key));
    }
    av_channel_layout_uninit(&inLayout);
    const int maxOut = swr_get_out_samples(m_pContext, frame->nb_samples);
    const size_t block = size_t(channels) * size_t(av_get_bytes_per_sample(AVSampleFormat(sampleFormat)));
    const size_t at = out->size();
    // Room is made for the upper bound, then cut to what was written: 1024 stereo 16-bit samples
    // add 4096 bytes. dst is taken after this resize because growth may move the data.
    out->resize(at + size_t(std::max(maxOut, 1)) * block);
    uint8_t* dst[1] = {out->data() + at};
    const int got = swr_convert(m_pContext, dst, maxOut, const_cast<const uint8_t**>(frame->extended_data),
                                frame->nb_samples);
    out->resize(at + size_t(std::max(got, 0)) * block);
    return std::max(got, 0);
}
