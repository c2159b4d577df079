/*
 * Makes the clips the demultiplexer tests play and turns recorded samples back into readable
 * camera records. Clips with real pictures are written once under a name and then served from a
 * cache, while synthetic streams are assembled unit by unit from headers and filler bytes. For
 * those, the display order is worked out over the whole stream first, because a reference
 * picture's timestamp depends on the pictures decoded after it. The returned units tell a test
 * where each picture was written and when it is shown.
 */
#include "AvchdTestSupport.h"

#include "core/testsupport/H264TestStreams.h"
#include "fixtures/H264Nal.h"
#include "fixtures/Tools.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <map>
#include <sstream>
#include <thread>

namespace avchdtest {

int32_t DemuxGraph::Load(const std::filesystem::path& path, bool pcmOutput)
{
    demux->SetPcmOutput(pcmOutput);
    const int32_t reason = demux->Load(path.c_str());
    // The recorders are connected just after a successful load; for another reason the graph stays
    // unconnected and the caller gets that reason.
    if (reason == AvcLoaded)
        Connect("AVC Demultiplexor");
    return reason;
}

bool HaveFfmpeg() { return fixtures::HaveProgram("ffmpeg") && fixtures::HaveProgram("ffprobe"); }

const fixtures::AvchdClip& Clip(const std::string& name, const fixtures::AvchdClipPlan& plan)
{
    // The references handed out stay valid because a std::map does not move its entries when
    // others are added. The lock is held while writing, so two threads cannot write the same clip
    // at once.
    static std::map<std::string, fixtures::AvchdClip> clips;
    static std::mutex lock;
    std::lock_guard<std::mutex> guard(lock);
    auto it = clips.find(name);
    if (it != clips.end())
        return it->second;
    static const std::filesystem::path dir = fixtures::ScratchDir("avchd");
    std::string error;
    auto clip = fixtures::WriteAvchdClip(plan, dir / (name + ".mts"), &error);
    if (!clip) {
        // The failure is recorded here and an empty clip is cached, so later calls with this name
        // get the empty clip without a second message.
        ADD_FAILURE() << "clip " << name << ": " << error;
        clip = fixtures::AvchdClip{};
    }
    return clips.emplace(name, std::move(*clip)).first->second;
}

const fixtures::AvchdClip& Clip(const ClipCase& c)
{
    fixtures::AvchdClipPlan plan;
    plan.video = c.video;
    plan.packetSize = c.packetSize;
    plan.junkPrefix = c.junk;
    plan.bFrames = c.bFrames;
    plan.openGop = c.openGop;
    plan.mdpm = fixtures::DefaultCameraTable();
    return Clip(c.name, plan);
}

std::vector<MetaRecord> MetaRecords(const std::vector<Captured>& samples)
{
    std::vector<MetaRecord> records;
    for (const Captured& c : samples) {
        // The record starts as zeros and the copy is bounded by both sizes, so a short sample
        // leaves zeros in its missing fields.
        AvcMetaSample s{};
        std::memcpy(&s, c.data.data(), std::min(c.data.size(), sizeof s));
        MetaRecord r;
        r.time = c.start;
        r.rawPts = s.rawPts;
        r.position = s.position;
        r.pictureType = s.pictureType;
        r.picturesSinceI = s.picturesSinceI;
        r.pastStop = s.pastStop;
        const int count = s.listLength > 0 ? s.list[0] : 0;
        // The list is a count byte followed by 5-byte entries. A count that exceeds the length is
        // cut off: with length 11 and count 3, two entries end at byte 11 and the third, needing
        // 16, is left out.
        for (int i = 0; i < count && 1 + 5 * (i + 1) <= s.listLength; ++i) {
            fixtures::MdpmEntry e;
            std::memcpy(e.data(), s.list + 1 + 5 * i, 5);
            r.entries.push_back(e);
        }
        records.push_back(std::move(r));
    }
    return records;
}

int64_t FirstShownPts(const std::vector<MetaRecord>& records)
{
    for (const MetaRecord& r : records)
        if (r.time >= 0)
            return r.rawPts;
    return -1;
}

fixtures::AvchdClipPlan SmallPlan(int packetSize)
{
    fixtures::AvchdClipPlan plan;
    plan.video = fixtures::AvchdVideo::Small;
    plan.packetSize = packetSize;
    plan.frames = 36;
    plan.mdpm = fixtures::DefaultCameraTable();
    return plan;
}

std::vector<SyntheticUnit> WriteSynthetic(const SyntheticPlan& plan, const std::filesystem::path& path)
{
    using fixtures::Bytes;
    fixtures::TsWriter::Options options;
    options.packetSize = plan.packetSize;
    fixtures::TsWriter ts(options);
    ts.AddStream(0x1011, fixtures::TsH264Video);
    ts.AddStream(0x1100, fixtures::TsAc3Audio);
    ts.WritePsi();
    h264test::SpsSpec sps;
    // 60000 / 1001 counts fields, so a frame lasts 1001 / 30000 s, which is the 3003 ticks used
    // for the timestamps below.
    sps.timeScale = 60000;
    sps.unitsInTick = 1001;
    sps.frameMbsOnly = false;
    sps.mbAdaptive = true;
    const Bytes spsNal = h264test::WithStartCode(h264test::MakeSps(sps));
    const Bytes ppsNal{0, 0, 0, 1, 0x68, 0xCE, 0x38, 0x80};
    Bytes ac3(1024, 0);
    const BYTE header[] = {0x0B, 0x77, 0x12, 0x34, 0x18, 0x40, 0x43, 0xE0};
    std::copy(std::begin(header), std::end(header), ac3.begin());
    const Bytes lpcm6 = fixtures::HdmvLpcmFrame(6, 0);

    // Decoding order of one GOP: I, then each reference followed by its B pictures.
    std::vector<int> types;
    // The index advances inside the body, and the last group may be cut short: 7 frames with 2 B
    // pictures give 0 2 2 1 2 2 1.
    for (int i = 0; i < plan.gopFrames;) {
        types.push_back(i == 0 ? 0 : 1);
        ++i;
        for (int b = 0; b < plan.bFrames && i < plan.gopFrames; ++b, ++i)
            types.push_back(2);
    }
    std::vector<SyntheticUnit> units;
    int display = 0;
    int pendingRef = -1;
    int audioCount = 0;
    const int total = plan.gops * plan.gopFrames;
    std::vector<int> displayOf(size_t(total), 0);
    // A reference gets its display number when the next one arrives, after the B pictures between
    // them. The decoding order 0 2 2 1 2 2 is therefore numbered 2 0 1 5 3 4.
    for (int n = 0; n < total; ++n) {
        const int type = types[size_t(n % plan.gopFrames)];
        if (type == 2) {
            displayOf[size_t(n)] = display++;
        } else {
            if (pendingRef >= 0)
                displayOf[size_t(pendingRef)] = display++;
            pendingRef = n;
        }
    }
    // The last reference has no successor to release it, so it takes the final number here.
    if (pendingRef >= 0)
        displayOf[size_t(pendingRef)] = display++;
    for (int n = 0; n < total; ++n) {
        const int type = types[size_t(n % plan.gopFrames)];
        Bytes es;
        // The picture type fills the top three bits and 0x10 is the stop bit: types 0, 1 and 2
        // give 0x10, 0x30 and 0x50.
        if (plan.delimiters)
            es = {0, 0, 0, 1, 0x09, BYTE(type << 5 | 0x10)};
        const Bytes slice{0, 0, 1, BYTE(type == 0 ? 0x65 : 0x41)};
        if (type == 0 && plan.sequenceHeader && !plan.sequenceAfterSlice) {
            es.insert(es.end(), spsNal.begin(), spsNal.end());
            es.insert(es.end(), ppsNal.begin(), ppsNal.end());
        }
        if (plan.mdpm) {
            const Bytes sei = fixtures::MdpmSeiNal(plan.mdpm(n));
            es.insert(es.end(), sei.begin(), sei.end());
        }
        es.insert(es.end(), slice.begin(), slice.end());
        if (type == 0 && plan.sequenceHeader && plan.sequenceAfterSlice) {
            es.insert(es.end(), spsNal.begin(), spsNal.end());
            es.insert(es.end(), ppsNal.begin(), ppsNal.end());
        }
        const int bytes = plan.bytesOf ? plan.bytesOf(n) : plan.unitBytes;
        // Filler is added up to the requested size, but a unit already longer is not cut. The
        // value 0xAA cannot form a start code.
        if (int(es.size()) < bytes)
            es.resize(size_t(bytes), 0xAA);
        SyntheticUnit u;
        u.type = type;
        u.display = displayOf[size_t(n)];
        u.pts = plan.firstPts + int64_t(u.display) * 3003;
        auto writeAudio = [&] {
            fixtures::TsWriter::PesOptions a;
            a.streamId = 0xBD;
            a.pts = plan.firstPts + int64_t(audioCount++) * 2880;
            // Both kinds of sound use the same stream, declared as AC-3 above; just the payload
            // differs.
            ts.WritePes(0x1100, plan.audio == SyntheticAudio::Lpcm6Channels ? lpcm6 : ac3, a);
        };
        if (plan.audio == SyntheticAudio::Ac3BeforeVideoOnly && n == 0)
            writeAudio();
        fixtures::TsWriter::PesOptions o;
        o.pts = u.pts;
        // A PES length field has 16 bits, so leaving it open lets a video unit exceed 65535 bytes.
        o.unboundedLength = true;
        u.position = ts.WritePes(0x1011, es, o);
        units.push_back(u);
        // Sound is written after every third unit, yet its time moves on by 2880 ticks (32 ms)
        // while the video's moves by 9009, so it falls behind on purpose of neither stream's
        // length.
        if ((plan.audio == SyntheticAudio::Ac3 || plan.audio == SyntheticAudio::Lpcm6Channels) && n % 3 == 0)
            writeAudio();
    }
    ts.Save(path);
    return units;
}

} // namespace avchdtest
