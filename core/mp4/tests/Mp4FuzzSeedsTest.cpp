// Writes the seed corpora of the MP4/MOV and H.264 fuzz targets from the fixtures into the build
// tree. The corpus runs of the fuzz targets depend on it.

#include "core/mp4/Mp4FormatHandler.h"
#include "core/testsupport/H264TestStreams.h"
#include "core/testsupport/Mp4TestFixtures.h"

#include "fixtures/Tools.h"

#include <gtest/gtest.h>


using fixtures::Bytes;
using fixtures::ReadBytes;
using fixtures::WriteSeed;
using namespace Mpeg4DemuxNamespace;

namespace {

// The file's "ftyp" and "moov" boxes alone: the sample data is what makes the fixtures large.
Bytes MovieBoxesOnly(const Bytes& file)
{
    mp4test::MemoryAtomReader src(file);
    auto root = mp4test::MakeRoot(src);
    Bytes out;
    for (int32_t i = 0; i < root->ChildCount(); ++i) {
        Atom* a = root->Child(i);
        if (a->Type() != Mp4FourCC("ftyp") && a->Type() != Mp4FourCC("moov"))
            continue;
        // The boxes keep their file order and their bytes are not rewritten, so the chunk offsets
        // inside "moov" still refer to positions in the whole file, not in this shorter copy.
        out.insert(out.end(), file.begin() + a->Position(), file.begin() + a->Position() + a->Length());
    }
    return out;
}

// The first samples of a video track in start-code form, as units with their start codes.
std::vector<Bytes> FirstUnits(Mp4Track& t, AtomReader* root)
{
    std::unique_ptr<FormatHandler> h(t.Format()->CreateHandler());
    const auto& index = *t.Index();
    // Sized for the largest sample of the track, so one buffer serves each sample in turn.
    std::vector<BYTE> buffer(size_t(h->MaxOutputSize(index.largestSampleSize)));
    std::vector<Bytes> units;
    h->StartStream();
    for (int32_t n = 0; n < std::min(index.sampleCount, 2); ++n) {
        const int32_t w = h->WriteData(buffer.data(), int32_t(buffer.size()), &root, index.GetSampleOffset(n),
                                       index.SampleSize(n));
        // A negative result from WriteData is clamped to 0, which gives an empty range and no
        // units for that sample instead of an end before the begin.
        for (auto& u : fixtures::SplitAnnexB(Bytes(buffer.begin(), buffer.begin() + std::max(w, 0)))) {
            // The cut comes before the start code is put in front, so a unit is at most 4 + 4096 =
            // 4100 bytes long.
            if (u.size() > 4096)
                u.resize(4096);
            u.insert(u.begin(), {0, 0, 0, 1});
            units.push_back(std::move(u));
        }
    }
    return units;
}

} // namespace

TEST(Mp4FuzzSeeds, WriteSeedCorpus)
{
    const auto base = fixtures::CacheDir() / "fuzz-corpus";
    const auto mp4Dir = base / "mp4_tracks", h264Dir = base / "h264";
    std::error_code ec;
    std::filesystem::create_directories(mp4Dir, ec);
    std::filesystem::create_directories(h264Dir, ec);
    // WriteSeed gets these counters with each seed, and the checks at the end rest on them.
    int mp4Seeds = 0, h264Seeds = 0;

    std::vector<std::string> names;
    for (const auto& c : mp4test::FfmpegClips())
        names.push_back(c.name);
    for (const auto& n : mp4test::WriterClipNames())
        names.push_back(n);
    for (const auto& name : names) {
        std::string error;
        auto path = mp4test::ClipByName(name, &error);
        ASSERT_TRUE(path) << name << ": " << error;
        const Bytes file = ReadBytes(*path);
        WriteSeed(mp4Dir, name + ".mp4", file, mp4Seeds);
        WriteSeed(mp4Dir, name + "-moov.mp4", MovieBoxesOnly(file), mp4Seeds);

        auto movie = mp4test::OpenMovie(*path);
        ASSERT_TRUE(movie);
        for (size_t i = 0; i < movie->tracks.size(); ++i) {
            Mp4Track& t = *movie->tracks[i];
            // Skipped before Format() is dereferenced below.
            if (!t.TrackBox())
                continue;
            const Mp4TrackFormat& f = *t.Format();
            const std::string prefix = name + "-" + std::to_string(i);
            if (f.kind == Mp4KindH264 || f.kind == Mp4KindHevc) {
                WriteSeed(h264Dir, prefix + "-record", Bytes(f.configuration.Data(), f.configuration.Data() + f.configurationLength),
                          h264Seeds);
                const auto units = FirstUnits(t, movie->root.get());
                // Each unit gives two seeds: the whole unit, and the unit from byte 5 on, which is
                // behind the 4-byte start code and the one-byte H.264 NAL header.
                for (size_t u = 0; u < units.size() && u < 6; ++u) {
                    WriteSeed(h264Dir, prefix + "-unit" + std::to_string(u), units[u], h264Seeds);
                    // The RBSP behind the header, as the SPS parsers take it.
                    WriteSeed(h264Dir, prefix + "-rbsp" + std::to_string(u), Bytes(units[u].begin() + 5, units[u].end()),
                              h264Seeds);
                }
            }
        }
    }

    // Camera metadata and a transport-stream segment that the probe repeats into a whole stream.
    h264test::SpsSpec plan;
    // H.264 counts two ticks per frame, so 60000 / (2 * 1001) gives 29.97 frames per second.
    plan.unitsInTick = 1001;
    plan.timeScale = 60000;
    // The HRD and pic_struct flags decide which fields a picture timing SEI message carries, so
    // the message built below has to be read with this SPS.
    plan.nalHrd = true;
    plan.picStruct = true;
    const Bytes sps = h264test::WithStartCode(h264test::MakeSps(plan));
    const std::vector<std::array<uint8_t, 5>> entries = {{0x18, 0x02, 0x20, 0x08, 0x12}, {0x19, 0x31, 0x23, 0x16, 0x24}};
    const Bytes mdpm = h264test::SeiNal({h264test::SeiMessage(5, h264test::MdpmPayload(entries))});
    const Bytes timing = h264test::SeiNal({h264test::SeiMessage(1, {0, 0, 0x03, 0xC0})});
    WriteSeed(h264Dir, "sps-hrd", sps, h264Seeds);
    WriteSeed(h264Dir, "sei-mdpm", mdpm, h264Seeds);
    // The stream is in decoding order: SPS, PPS (0x68), the two SEI units, then the start of an
    // IDR slice (0x65). The SPS leads because the timing message can't be parsed without it.
    Bytes es = sps;
    es.insert(es.end(), {0, 0, 0, 1, 0x68, 0xCE, 0x3C, 0x80});
    es.insert(es.end(), timing.begin(), timing.end());
    es.insert(es.end(), mdpm.begin(), mdpm.end());
    es.insert(es.end(), {0, 0, 0, 1, 0x65, 0x88, 0x84});
    Bytes ts;
    // A PCR packet, then the video PES in packets of PID 0x1011, each behind 4 bytes of time stamp.
    Bytes pcr{0, 0, 0, 0, 0x47, 0x10, 0x01, 0x20, 183, 0x10, 0, 0, 0x2B, 0xF2, 0x7E, 0};
    // 192 is the 4-byte time stamp plus a 188-byte packet. The adaptation field length of 183
    // covers the rest of the packet: 4 header bytes + 1 length byte + 183 = 188.
    pcr.resize(192, 0xFF);
    ts.insert(ts.end(), pcr.begin(), pcr.end());
    // A video PES header (stream 0xE0) with length 0, which transport streams allow for video of
    // open length, and 5 bytes of PTS that encode the time 0.
    Bytes pes{0, 0, 1, 0xE0, 0, 0, 0x80, 0x80, 5, 0x21, 0, 1, 0, 1};
    pes.insert(pes.end(), es.begin(), es.end());
    // A packet of 188 bytes less its 4-byte header leaves 184 bytes of payload.
    for (size_t at = 0; at < pes.size(); at += 184) {
        // 0x50 sets the payload start flag on the first packet, and 0x10 leaves it clear on the
        // others. The low bits of both, with the 0x11 that follows, give the PID 0x1011.
        Bytes p{0, 0, 0, 0, 0x47, uint8_t(at == 0 ? 0x50 : 0x10), 0x11, 0x10};
        p.insert(p.end(), pes.begin() + long(at), pes.begin() + long(std::min(pes.size(), at + 184)));
        p.resize(192, 0xFF);
        ts.insert(ts.end(), p.begin(), p.end());
    }
    WriteSeed(h264Dir, "ts-segment", ts, h264Seeds);
    const auto sample = fixtures::SamplePath("exiftool-M2TS.mts");
    // The recorded sample is optional: without it the corpus consists of the generated seeds, and
    // the test still passes.
    if (!sample.empty() && std::filesystem::exists(sample))
        WriteSeed(h264Dir, "exiftool-m2ts", ReadBytes(sample), h264Seeds);

    EXPECT_GE(mp4Seeds, int(names.size()));
    // A floor that the few synthetic seeds above can't reach alone, so it fails if the clips stop
    // yielding H.264 or HEVC tracks.
    EXPECT_GE(h264Seeds, 20);
}
