// kobubi-32 keeping sound with picture: a recording whose picture flashes white and whose sound
// clicks at the same instants (1, 2 and 3 s) burned into every output type, each with its sound
// stored as it comes or as PCM where the type offers the choice. ffmpeg finds the flashes and the
// clicks of each output within a frame of each other, and ffprobe and mediainfo time an AVI's sound
// as long as its pictures.

#include "FamilyJobs.h"
#include "JobParent.h"

#include "core/testsupport/SoundTiming.h"

#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "fixtures/Tools.h"

using namespace burnintest;
namespace fs = std::filesystem;

namespace {

// A frame at 25 a second, and the rounding of the times the tools print.
constexpr double kFrame = 0.04 + 1e-6;

// A copy of the MP4 whose "esds" declares an average rate of its sound that the data does not
// have, as some cameras write it.
std::optional<fs::path> DeclaringSoundRate(const fs::path& clip, uint32_t bitsPerSecond, const fs::path& copy)
{
    std::string bytes = ReadAll(clip);
    size_t at = bytes.find("esds");
    // The ES descriptor (tag 3: its length, ES id and flags), then the decoder configuration
    // (tag 4: its length, object type, stream type, buffer size, highest rate, average rate).
    auto descriptor = [&](uint8_t tag) {
        if (at >= bytes.size() || uint8_t(bytes[at++]) != tag)
            return false;
        while (at < bytes.size() && (uint8_t(bytes[at++]) & 0x80)) {
        }
        return true;
    };
    if (at == std::string::npos)
        return std::nullopt;
    at += 8;
    if (!descriptor(3))
        return std::nullopt;
    at += 3;
    if (!descriptor(4) || at + 13 > bytes.size())
        return std::nullopt;
    at += 9;
    for (int i = 0; i < 4; ++i)
        bytes[at + size_t(i)] = char(bitsPerSecond >> (24 - 8 * i));
    std::ofstream(copy, std::ios::binary) << bytes;
    return copy;
}

void ExpectClicksWithFlashes(const fs::path& file, size_t events)
{
    const std::vector<double> flashes = testsupport::FlashOnsets(file);
    const std::vector<double> clicks = testsupport::ClickOnsets(file);
    ASSERT_EQ(flashes.size(), events) << "flashes";
    ASSERT_EQ(clicks.size(), events) << "clicks";
    for (size_t i = 0; i < events; ++i)
        EXPECT_NEAR(clicks[i], flashes[i], kFrame) << "event " << i << ": picture " << flashes[i] << " s, sound "
                                                   << clicks[i] << " s";
}

class SoundSyncIntegration : public RealBurnerJobs {};

TEST_F(SoundSyncIntegration, ClicksStayWithTheFlashesInEveryOutputType)
{
    const auto coded = testsupport::FlashClickClip({"-c:a", "aac"}, ".mp4");
    ASSERT_TRUE(coded);
    // Mostly silence, some 9 kbit/s, declared as 128.
    const auto aac = DeclaringSoundRate(*coded, 128000, m_dir / "aac.mp4");
    // Of variable rate, as a phone's MP3 may be.
    const auto mp3 = testsupport::FlashClickClip({"-c:a", "libmp3lame", "-q:a", "4"}, ".mp4");
    ASSERT_TRUE(aac && mp3);
    ExpectClicksWithFlashes(*aac, 3);
    ExpectClicksWithFlashes(*mp3, 3);
    const struct {
        const char* name;
        const fs::path& source;
        int32_t type;
        bool pcm;  // "Store audio in PCM format", where the type has it
        const char* sound;
    } rows[] = {
        {"avi-aac", *aac, BurnOutAvi, false, "aac"},
        {"avi-pcm", *aac, BurnOutAvi, true, "pcm_s16le"},
        {"avi-mp3", *mp3, BurnOutAvi, false, "mp3"},
        {"cfhd-avi-aac", *aac, BurnOutAviCineform, false, "aac"},
        {"cfhd-avi-pcm", *aac, BurnOutAviCineform, true, "pcm_s16le"},
        {"wmv", *aac, BurnOutWmv, true, "pcm_s16le"},
        {"mpg", *aac, BurnOutMpg, true, "mp2"},
        {"dvd", *aac, BurnOutMpgDvd, true, "ac3"},
        {"mp4-mpeg2", *aac, BurnOutMp4Mpeg2, false, "aac"},
        {"mp4-avc", *aac, BurnOutMp4H264, false, "aac"},
        {"mp4-cfhd", *aac, BurnOutMp4Cineform, false, "aac"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const JobOutcome o = RunJob(VideoFileMp4, row.source, m_dir / (std::string(row.name) + Extension(row.type)),
                                    row.type, [&](JobParent& p) {
                                        p.Job().BurnUAD = p.Job().BurnAviCfhdUAD = row.pcm ? 1 : 0;
                                        p.Job().BurnWmvUAD = 1;
                                    });
        ASSERT_EQ(o.exit, DWORD{kBurnInStateComplete}) << o.text;
        EXPECT_EQ(ProbeFile(o.output).audio["codec_name"], row.sound);
        ExpectClicksWithFlashes(o.output, 3);
        if (BurnInOutputTypeOf(row.type).container != BurnInContainer::Avi)
            continue;
        const double pictures = testsupport::StreamEnd(o.output, "v:0");
        EXPECT_NEAR(pictures, 3.2, kFrame / 2);
        EXPECT_NEAR(testsupport::StreamEnd(o.output, "a:0"), pictures, kFrame) << "ffprobe";
        const double seconds = testsupport::MediaInfoDuration(o.output, "Video");
        EXPECT_NEAR(testsupport::MediaInfoDuration(o.output, "Audio"), seconds, kFrame) << "mediainfo";
    }
}

} // namespace
