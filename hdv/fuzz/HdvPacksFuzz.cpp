// Fuzz target: the camera-pack parsers of both HDV variants and the item texts drawn from them. The
// first byte chooses the variant, the rest is a pack payload: for 1080 the records of a pack PES
// (walked for record 0x44, paired without a picture and released, gathered for each place of its
// triple), for 720p the bytes of a pack packet (the working sample, its time code from the GOP
// header's bits, gathered); every item of both flavours is formatted from what was gathered.

#include "hdv/HdvItemTexts.h"
#include "hdv/M2TDemultiplexor.h"
#include "hdv/M2TDemultiplexor720.h"

#include <cstdint>
#include <cstring>

namespace {

constexpr HdvItem kItems[] = {HdvItemTimecode, HdvItemUserBits, HdvItemFileProgress, HdvItemFrameType,
                              HdvItemRecTime, HdvItemRecDate, HdvItemShutter, HdvItemIris, HdvItemStabiliser,
                              HdvItemGain, HdvItemExposure, HdvItemWhiteBalance, HdvItemFocusMode,
                              HdvItemFocusDistance, HdvItemStreamTime};

void FormatAll(const HdvPackSet& set, int32_t mode)
{
    for (const HdvTextFlavour flavour : {HdvTextFlavour::Panel, HdvTextFlavour::BurnIn}) {
        CHdvItemTexts texts(flavour);
        texts.SetDateSource(mode, true, 0x01D0000000000000);
        texts.SetDateTimeFormat(1 + mode % 3, 90, mode & 1);
        texts.SetAdjustment(true, 1, -13, 40, 25, -61, 3600);
        texts.UpdateDateTime(set);
        for (const HdvItem item : kItems)
            texts.FormatItem(item, set, int64_t(mode) * 123457);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > 1 + size_t(kM2TMetaPayloadMax))
        return 0;
    const bool hd720 = data[0] & 1;
    const int32_t mode = (data[0] >> 1) % 9;
    const BYTE* payload = data + 1;
    const int32_t length = int32_t(size - 1);
    M2TMetaHeader header{};
    header.streamTime = int64_t(data[0]) * 90000;
    header.rateCode = data[0] >> 4;
    header.pictureType = data[0] & 7;
    header.payloadLength = length;
    if (!hd720) {
        for (const BYTE tag : {BYTE(0x44), BYTE(0x48), BYTE(0x4A), BYTE(0x13)})
            FindHdvRecord(payload, length, tag, tag == 0x44 ? HdvRecord44::DemuxBytes : 1);
        auto* demux = new M2TDemultiplexor();
        demux->AddRef();
        M2TMetaSample sample;
        sample.header = header;
        std::memcpy(sample.payload, payload, size_t(length));
        demux->PairMetaSample(sample);
        demux->ReleasePendingMeta();
        demux->Release();
        for (int32_t place = 0; place < 4; ++place) {
            HdvPackSet set;
            header.place = place;
            CollectPacks1080(set, header, payload, length, place);
            FormatAll(set, mode);
        }
    } else {
        auto* demux = new M2TDemultiplexor720();
        demux->AddRef();
        uint32_t g = 0;
        std::memcpy(&g, data, size < 4 ? size : 4);
        demux->SetGopTimeCode(g, 376);
        demux->PrepareMetaSample(payload, length);
        const M2TMetaSample working = demux->WorkingSample();
        demux->SendMetaTriple(90000, 90000, true);
        M2TDemultiplexor720::ReadGopTimeCode(payload, length, &g);
        demux->Release();
        HdvPackSet set;
        set.rateType = 0;
        CollectPacks720(set, working.header, working.payload, working.header.payloadLength);
        FormatAll(set, mode);
    }
    return 0;
}
