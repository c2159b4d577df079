/*
 * Loads one stream of a media file into memory through libavformat and turns its packets into
 * samples for a scripted source. Times are converted from the stream's time base to 100 ns units
 * while reading, so the script builder only copies them. A separate helper unpacks the parameter
 * sets of an avcC record, the form in which H.264 extradata from MP4 files arrives.
 */
#include "ElementaryStreams.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

namespace muxtest {

std::optional<StreamPackets> ReadPackets(const std::filesystem::path& file, bool video)
{
    AVFormatContext* ctx = nullptr;
    // A failed open frees the context itself; the later exits have to close it.
    if (avformat_open_input(&ctx, file.string().c_str(), nullptr, nullptr) < 0)
        return std::nullopt;
    if (avformat_find_stream_info(ctx, nullptr) < 0) {
        avformat_close_input(&ctx);
        return std::nullopt;
    }
    const int index = av_find_best_stream(ctx, video ? AVMEDIA_TYPE_VIDEO : AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    if (index < 0) {
        avformat_close_input(&ctx);
        return std::nullopt;
    }
    AVStream* st = ctx->streams[index];
    const AVCodecParameters* par = st->codecpar;
    StreamPackets out;
    out.codec = avcodec_get_name(par->codec_id);
    out.video = video;
    if (par->extradata_size > 0)
        out.extradata.assign(par->extradata, par->extradata + par->extradata_size);
    out.width = par->width;
    out.height = par->height;
    out.sarNum = par->sample_aspect_ratio.num;
    out.sarDen = par->sample_aspect_ratio.den;
    // An unknown rate has a zero numerator and cannot be inverted, so the duration stays 0. 25/1
    // gives 400000.
    if (st->avg_frame_rate.num > 0)
        out.frameDuration = av_rescale_q(1, av_inv_q(st->avg_frame_rate), AVRational{1, 10000000});
    out.sampleRate = par->sample_rate;
    out.channels = par->ch_layout.nb_channels;
    out.bitsPerSample = par->bits_per_coded_sample;
    out.blockAlign = par->block_align;
    const AVRational units{1, 10000000};
    AVPacket* pkt = av_packet_alloc();
    while (av_read_frame(ctx, pkt) >= 0) {
        if (pkt->stream_index == index) {
            Packet p;
            // The bytes are copied because the packet's buffer is given up by the unref below.
            p.data.assign(pkt->data, pkt->data + pkt->size);
            // A missing pts or dts is replaced by the other. With a time base of 1/12800, a pts of
            // 1024 becomes 800000.
            const int64_t pts = pkt->pts != AV_NOPTS_VALUE ? pkt->pts : pkt->dts;
            p.start = av_rescale_q(pts, st->time_base, units);
            p.decode = av_rescale_q(pkt->dts != AV_NOPTS_VALUE ? pkt->dts : pts, st->time_base, units);
            p.stop = p.start + av_rescale_q(pkt->duration, st->time_base, units);
            p.sync = (pkt->flags & AV_PKT_FLAG_KEY) != 0;
            out.packets.push_back(std::move(p));
        }
        // Packets of other streams are released here too, before the next read reuses pkt.
        av_packet_unref(pkt);
    }
    av_packet_free(&pkt);
    avformat_close_input(&ctx);
    return out;
}

// Times leaves out stop times, or both times, to imitate sources that do not stamp them; decode
// times are not passed on.
std::vector<scripted::Sample> Script(const StreamPackets& s, Times times)
{
    std::vector<scripted::Sample> script;
    for (const Packet& p : s.packets) {
        scripted::Sample sample;
        sample.data = p.data;
        if (times != Times::None)
            sample.start = p.start;
        if (times == Times::Both)
            sample.stop = p.stop;
        sample.syncPoint = p.sync;
        script.push_back(std::move(sample));
    }
    return script;
}

// A record under 7 bytes gives an empty result, and one cut off inside a set gives the sets before
// it.
Bytes SequenceHeaderFromAvcC(const Bytes& avcC)
{
    Bytes out;
    if (avcC.size() < 7)
        return out;
    size_t p = 5;
    for (int list = 0; list < 2 && p < avcC.size(); ++list) {
        // Byte 5 holds the SPS count in its low five bits (0xE1 means one); the PPS count after
        // the SPS list is a whole byte.
        const int count = list == 0 ? (avcC[p] & 0x1F) : avcC[p];
        ++p;
        for (int i = 0; i < count && p + 2 <= avcC.size(); ++i) {
            const size_t n = (size_t(avcC[p]) << 8) | avcC[p + 1];
            if (p + 2 + n > avcC.size())
                return out;
            // The copy starts at the length field, so 00 03 and its three bytes go out as five.
            out.insert(out.end(), avcC.begin() + long(p), avcC.begin() + long(p + 2 + n));
            p += 2 + n;
        }
    }
    return out;
}

} // namespace muxtest
