// The first build of every track of a long MP4 (an hour of 30000/1001 video with AAC audio: 108,000
// video and 168,750 audio samples, 276,750 in all) in a fresh process, and a walk over every
// sample as a demultiplexer makes it. bench/run pairs it with `ffprobe -show_entries
// format=duration` on the same file, both whole processes.
//
//   bench_mp4_tracks [FILE]
//
// Without FILE it writes the file into the test cache (once), prints "input: PATH" and builds that.

#include "core/mp4/Mp4Track.h"
#include "core/testsupport/Mp4TestReaders.h"
#include "fixtures/Mp4BoxWriter.h"
#include "fixtures/Tools.h"

#include <chrono>
#include <cstdio>

namespace {

constexpr int kVideoSamples = 108000;  // one hour at 30000/1001
constexpr int kAudioSamples = 168750;  // one hour of 1024-sample AAC frames at 48 kHz

std::filesystem::path LongMovie()
{
    const auto path = fixtures::CacheDir() / "bench" / "mp4-tracks-long.mp4";
    if (std::filesystem::exists(path))
        return path;
    std::filesystem::create_directories(path.parent_path());
    uint32_t seed = 12345;
    auto next = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return seed >> 8;
    };

    fixtures::Mp4MovieSpec plan;
    plan.timeScale = 1000;
    fixtures::Mp4TrackSpec video;
    video.handler = "vide";
    video.timeScale = 30000;
    video.width = 1920;
    video.height = 1080;
    video.sampleEntry = fixtures::VisualSampleEntry("avc1", 1920, 1080);
    video.sampleEntry.Add(fixtures::AvcC({{0x67, 0x64, 0x00, 0x28, 0xAC, 0xD9, 0x40}}, {{0x68, 0xEB, 0xE3, 0xCB}}));
    video.samplesPerChunk = {30};
    for (int i = 0; i < kVideoSamples; ++i) {
        fixtures::Mp4Sample s;
        s.data.assign(60 + next() % 200, uint8_t(i));
        s.duration = 1001;
        s.sync = i % 30 == 0;
        // An IPBB pattern of composition offsets.
        static const int32_t offsets[3] = {2002, 0, 1001};
        s.compositionOffset = offsets[i % 3];
        video.samples.push_back(std::move(s));
    }
    fixtures::Mp4TrackSpec audio;
    audio.handler = "soun";
    audio.timeScale = 48000;
    audio.sampleEntry = fixtures::SoundSampleEntry("mp4a", 2, 16, 48000);
    audio.sampleEntry.Add(fixtures::Esds(0x40, 5, {0x11, 0x90}));
    audio.samplesPerChunk = {47, 47, 46};
    for (int i = 0; i < kAudioSamples; ++i) {
        fixtures::Mp4Sample s;
        s.data.assign(20 + next() % 40, uint8_t(i));
        s.duration = 1024;
        audio.samples.push_back(std::move(s));
    }
    plan.tracks = {std::move(video), std::move(audio)};
    plan.moovFirst = true;
    fixtures::WriteMovie(path, plan);
    return path;
}

struct Built {
    std::unique_ptr<mp4test::FileAtomReader> reader;
    std::shared_ptr<Mpeg4DemuxNamespace::Atom> root;
    std::vector<std::unique_ptr<Mp4Track>> tracks;
};

Built BuildAll(const std::filesystem::path& path)
{
    Built b;
    b.reader = std::make_unique<mp4test::FileAtomReader>(path);
    b.root = mp4test::MakeRoot(*b.reader);
    Mpeg4DemuxNamespace::Atom* moov = b.root->FindChild(Mp4FourCC("moov"));
    Mpeg4DemuxNamespace::AtomPayloadHold movie(moov);  // parse the movie box from memory
    Mpeg4DemuxNamespace::AtomPayloadHold mvhd(moov->FindChild(Mp4FourCC("mvhd")));
    const int32_t scale = int32_t(mvhd.Payload().BE32(12));
    int32_t ordinal = 0;
    for (int32_t i = 0; i < moov->ChildCount(); ++i)
        if (moov->Child(i)->Type() == Mp4FourCC("trak"))
            b.tracks.push_back(std::make_unique<Mp4Track>(moov->Child(i), nullptr, b.root, scale, ordinal++));
    return b;
}

} // namespace

int main(int argc, char** argv)
{
    std::filesystem::path path;
    if (argc > 2 || (argc == 2 && argv[1][0] == '-')) {
        std::fprintf(stderr, "usage: bench_mp4_tracks [FILE]\n");
        return 2;
    }
    if (argc == 2) {
        path = argv[1];
    } else {
        path = LongMovie();
        std::printf("input: %s\n", path.c_str());
        std::fflush(stdout);
    }
    const auto start = std::chrono::steady_clock::now();
    Built b = BuildAll(path);
    int64_t samples = 0, sum = 0;
    for (auto& t : b.tracks) {
        if (!t->TrackBox()) {
            std::fprintf(stderr, "bench_mp4_tracks: a track of %s was not built\n", path.c_str());
            return 1;
        }
        const auto& index = *t->Index();
        samples += index.sampleCount;
    }
    const auto built = std::chrono::steady_clock::now();
    // Every sample's offset, size, time and sync flag, in order, as a demultiplexer walks them.
    for (auto& t : b.tracks) {
        const auto& index = *t->Index();
        for (int32_t n = 0; n < index.sampleCount; ++n)
            sum += index.GetSampleOffset(n) + index.SampleSize(n) + t->TimeTable()->TimeOfSample(n) +
                   t->SyncTable()->IsSyncSample(n);
    }
    const auto walked = std::chrono::steady_clock::now();
    std::fprintf(stderr, "%lld samples: first build %.2f ms, walk %.2f ms (%lld)\n", static_cast<long long>(samples),
                 std::chrono::duration<double, std::milli>(built - start).count(),
                 std::chrono::duration<double, std::milli>(walked - built).count(), static_cast<long long>(sum & 0xFF));
    return samples > 0 ? 0 : 1;
}
