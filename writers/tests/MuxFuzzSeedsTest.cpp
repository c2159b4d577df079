// Writes the seed corpus of the multiplexer's fuzz target: the first samples of the kinds whose
// handlers parse or rewrite them, each behind the byte that picks its handler.

#include "ElementaryStreams.h"

#include "fixtures/Tools.h"

#include <gtest/gtest.h>

#include <fstream>

using namespace muxtest;

namespace {

using Args = std::vector<std::string>;

// Ten small frames, which leaves enough packets for the two seeds taken from each clip while
// keeping the seeds short.
const Args kVideo = {"-f", "lavfi", "-i", "testsrc=size=160x120:rate=25:duration=0.4"};
const Args kTone = {"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000:duration=0.4"};

// The codec options go behind the input because ffmpeg applies options to the next file on its
// command line, which must be the output.
Args With(const Args& input, std::initializer_list<std::string> codec)
{
    Args a = input;
    a.insert(a.end(), codec.begin(), codec.end());
    return a;
}

} // namespace

TEST(MuxFuzzSeeds, WriteSeedCorpus)
{
    const auto dir = fixtures::CacheDir() / "fuzz-corpus" / "mux_samples";
    std::filesystem::create_directories(dir);
    struct Seed {
        const char* name;
        // Becomes the first byte of each seed. The numbers must match the fuzz target's own choice
        // of handler, or a seed feeds its data to the wrong parser.
        BYTE handler;
        Args args;
        const char* extension;
        bool video;
    };
    const Seed seeds[] = {
        {"h264", 0, With(kVideo, {"-c:v", "libx264", "-pix_fmt", "yuv420p", "-bf", "2"}), "ts", true},
        {"jpeg", 1, With(kVideo, {"-c:v", "mjpeg"}), "avi", true},
        {"ac3", 2, With(kTone, {"-c:a", "ac3"}), "ac3", false},
        {"eac3", 3, With(kTone, {"-c:a", "eac3"}), "eac3", false},
        {"mpeg4", 4, With(kVideo, {"-c:v", "mpeg4"}), "avi", true},
        {"adts", 5, With(kTone, {"-c:a", "aac"}), "aac", false},
    };
    int written = 0;
    for (const Seed& s : seeds) {
        SCOPED_TRACE(s.name);
        std::string error;
        auto clip = fixtures::FfmpegClip(s.args, s.extension, &error);
        ASSERT_TRUE(clip) << error;
        auto stream = ReadPackets(*clip, s.video);
        ASSERT_TRUE(stream && !stream->packets.empty());
        for (size_t i = 0; i < std::min<size_t>(2, stream->packets.size()); ++i) {
            // The braces make a vector holding this one byte; parentheses would make one of that
            // many zeros.
            Bytes seed{s.handler};
            const Bytes& data = stream->packets[i].data;
            seed.insert(seed.end(), data.begin(), data.end());
            if (s.handler == 1) {
                // Two pictures in one sample, as two fields.
                seed.insert(seed.end(), data.begin(), data.end());
            }
            // The names are fixed, such as h264-0, so another run replaces the seeds instead of
            // adding to them.
            std::ofstream(dir / (std::string(s.name) + "-" + std::to_string(i)), std::ios::binary)
                .write(reinterpret_cast<const char*>(seed.data()), std::streamsize(seed.size()));
            ++written;
        }
    }
    // Six kinds with two packets each; a clip that yields a single packet fails here.
    EXPECT_EQ(written, 12);
}
