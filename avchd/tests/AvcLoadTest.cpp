// Loading: the facts learnt from ffmpeg-made clips, and why other files are refused.

#include "AvchdTestSupport.h"

#include "core/camera/H264Parser.h"
#include "core/camera/StreamProbe.h"
#include "core/testsupport/UserMessageCheck.h"
#include "core/ts/TsPacket.h"
#include "fixtures/AvchdCardWriter.h"
#include "fixtures/FileContents.h"
#include "fixtures/Tools.h"

#include <gtest/gtest.h>

#include <map>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

using namespace avchdtest;
using fixtures::AvchdClipPlan;
using fixtures::AvchdVideo;
namespace fs = std::filesystem;

namespace {

fixtures::Bytes ReadAll(const fs::path& path)
{
    return fixtures::FileContents<fixtures::Bytes>(path);
}

// The stream is closed when the function returns, so a test can load the file straight afterwards.
// An existing file of that name is replaced, not appended to.
void WriteAll(const fs::path& path, const fixtures::Bytes& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

} // namespace

// Loads each shared clip and holds what the demultiplexor learnt against the fixture's own list of
// access units, so positions and time stamps need no constants here. The case table carries only
// what differs from clip to clip. Checks that guard a later dereference or array read are ASSERTs,
// the rest are EXPECTs, so that one wrong fact does not hide the others.
TEST(AvcLoadTest, FactsOfFfmpegClips)
{
    if (!HaveFfmpeg())
        GTEST_SKIP() << "ffmpeg missing";
    // What each of the shared clips holds.
    struct Case {
        const ClipCase& clip;
        int32_t width;
        int32_t interlace;
        DWORD interlaceFlags;
        // The shape of a pixel, not of the picture. 1440 samples at 4:3 cover the width of 1920
        // square ones, and 1920 by 1080 is 16:9, which is why the media type's picture aspect
        // further down is 16:9 in every case.
        int32_t aspectX, aspectY;
    };
    const Case cases[] = {
        {kFfmpegClips[0], 1920, 1, 0x85, 1, 1},
        // Field-coded headers with frame pictures: the picture timing says progressive.
        {kFfmpegClips[1], 1920, 0, 0, 1, 1},
        {kFfmpegClips[2], 1920, 0, 0, 1, 1},
        {kFfmpegClips[3], 1440, 1, 0x85, 4, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.clip.name);
        const auto& clip = Clip(c.clip);
        // The GOP length of a default plan. The shared clips are expected to keep it, so a change
        // of that default reaches this test too.
        const int gop = AvchdClipPlan{}.gop;
        AVCDemultiplexor demux;
        ASSERT_EQ(demux.Load(clip.path.c_str()), AvcLoaded);
        EXPECT_EQ(demux.Layout().packetSize, c.clip.packetSize);
        EXPECT_EQ(demux.Layout().leadingOffset, int64_t(c.clip.junk));
        EXPECT_EQ(demux.ClipLength(), clip.streamBytes);
        // Duration is counted in stream bytes, like the positions of access units, and not in
        // units of time. It therefore equals the clip length.
        EXPECT_EQ(demux.Duration(), clip.streamBytes);
        EXPECT_EQ(demux.FirstAccessUnitPosition(), clip.units[0].position);
        EXPECT_EQ(demux.FirstVideoPts(), clip.units[0].pts);
        EXPECT_EQ(demux.ClipFirstPts(), clip.units[0].pts);
        EXPECT_EQ(demux.FirstGop().frameCount, gop);
        const auto second = std::find_if(clip.units.begin() + 1, clip.units.end(),
                                         [](const fixtures::AvchdAccessUnit& u) { return u.pictureType == 0; });
        ASSERT_NE(second, clip.units.end());
        EXPECT_EQ(demux.FirstGop().nextGop, second->position);
        EXPECT_TRUE(demux.HasCameraMetadata());
        EXPECT_EQ(demux.GetPinCount(), 3);

        // The last GOP: its I picture, and the frames it shows but the last.
        const auto last = std::find_if(clip.units.rbegin(), clip.units.rend(),
                                       [](const fixtures::AvchdAccessUnit& u) { return u.pictureType == 0; });
        EXPECT_EQ(demux.LastGopPosition(), last->position);
        // With B pictures the last unit decoded need not be the last one shown, so the highest PTS
        // is sought over all units instead of being taken from the final one.
        int64_t lastPts = 0;
        for (const auto& u : clip.units)
            lastPts = std::max(lastPts, u.pts);
        EXPECT_EQ(demux.LastPts(), lastPts);
        // Leading pictures of an open GOP show before its I picture and are not its frames.
        const auto shown = std::count_if(clip.units.begin() + last->decodeIndex, clip.units.end(),
                                         [&](const fixtures::AvchdAccessUnit& u) { return u.pts >= last->pts; });
        EXPECT_EQ(demux.LastGopFrameCount(), int32_t(shown) - 1);

        int32_t w, h, ax, ay, num, den, mode;
        demux.GetStreamInfo(&w, &h, &ax, &ay, &num, &den, &mode);
        EXPECT_EQ(w, c.width);
        EXPECT_EQ(h, 1080);
        EXPECT_EQ(ax, c.aspectX);
        EXPECT_EQ(ay, c.aspectY);
        // time_scale / (2 x num_units_in_tick), as the SPS gives it.
        EXPECT_EQ(int64_t(num) * 1001, int64_t(den) * 30000);
        EXPECT_EQ(mode, c.interlace);
        // One frame in ticks of the 90 kHz clock that PTS values use: 90000 x 1001 / 30000 = 3003.
        EXPECT_EQ(demux.FrameTicksNum() / demux.FrameTicksDen(), 3003);

        const CMediaType& video = demux.OutputPin(TsDemultiplexor::VideoPin)->OutputType();
        EXPECT_EQ(video.majortype, MEDIATYPE_Video);
        EXPECT_EQ(video.subtype, MEDIASUBTYPE_H264);
        EXPECT_EQ(video.formattype, FORMAT_MPEG2Video);
        EXPECT_FALSE(video.bFixedSizeSamples);
        EXPECT_TRUE(video.bTemporalCompression);
        const auto* info = reinterpret_cast<const MPEG2VIDEOINFO*>(video.pbFormat);
        // The sequence header is an array of variable length at the end of MPEG2VIDEOINFO, so
        // sizes are reckoned with offsetof. sizeof would count the array's declared element as
        // well. The fixed part must be there before cbSequenceHeader can be read from it.
        ASSERT_GE(video.cbFormat, ULONG(offsetof(MPEG2VIDEOINFO, dwSequenceHeader)));
        EXPECT_EQ(video.cbFormat, offsetof(MPEG2VIDEOINFO, dwSequenceHeader) + info->cbSequenceHeader);
        EXPECT_EQ(info->hdr.rcSource.right, c.width);
        EXPECT_EQ(info->hdr.rcTarget.bottom, 1080);
        // In units of 100 ns: 10,000,000 x 1001 / 30000 = 333,666.67, with the fraction cut off.
        EXPECT_EQ(info->hdr.AvgTimePerFrame, 333666);
        EXPECT_EQ(info->hdr.dwInterlaceFlags, c.interlaceFlags);
        EXPECT_EQ(info->hdr.dwPictAspectRatioX, 16u);
        EXPECT_EQ(info->hdr.dwPictAspectRatioY, 9u);
        EXPECT_EQ(info->hdr.bmiHeader.biCompression, MAKEFOURCC('h', '2', '6', '4'));
        EXPECT_EQ(info->dwProfile, DWORD(demux.Profile()));
        // The header runs from the SPS start code to the end of the PPS.
        const BYTE* seq = reinterpret_cast<const BYTE*>(info->dwSequenceHeader);
        // Must hold before the lines below read the first bytes of the header by index.
        ASSERT_GT(info->cbSequenceHeader, 8u);
        EXPECT_EQ(seq[0], 0);
        // A start code is 00 00 01 or 00 00 00 01. If the third byte is 1 the NAL header is at
        // index 3, otherwise at index 4. Its low five bits are the NAL type, and 7 is a sequence
        // parameter set: a header byte of 0x67 gives 0x67 & 0x1F = 7.
        EXPECT_EQ(seq[info->cbSequenceHeader > 0 ? (seq[2] == 1 ? 3 : 4) : 0] & 0x1F, 7);

        const CMediaType& audio = demux.OutputPin(TsDemultiplexor::AudioPin)->OutputType();
        EXPECT_EQ(audio.subtype, MEDIASUBTYPE_DOLBY_AC3);
        const auto* wave = reinterpret_cast<const WAVEFORMATEX*>(audio.pbFormat);
        // Stops the test here if the audio type has no format block, since the checks below read
        // through this pointer.
        ASSERT_NE(wave, nullptr);
        EXPECT_EQ(wave->wFormatTag, 0x2000);
        EXPECT_EQ(wave->nChannels, 2);
        EXPECT_EQ(wave->nSamplesPerSec, 48000u);
        // 256 kbit/s is 32000 bytes a second. An AC-3 frame holds 1536 samples, 32 ms at 48 kHz,
        // so it takes 32000 x 0.032 = 1024 bytes, the block alignment expected next.
        EXPECT_EQ(wave->nAvgBytesPerSec, 32000u);
        EXPECT_EQ(wave->nBlockAlign, 1024);
        EXPECT_EQ(audio.lSampleSize, 1u);
        const CMediaType& meta = demux.OutputPin(TsDemultiplexor::MetaPin)->OutputType();
        EXPECT_EQ(meta.majortype, MEDIATYPE_Stream);
        EXPECT_EQ(meta.subtype, MEDIASUBTYPE_None);
    }
}

// Each refused file is made to fail at one particular check: it has to get past the earlier ones,
// above all the one on size, or it would be refused for another reason than the one in the table.
TEST(AvcLoadTest, ReasonsAFileIsRefused)
{
    const fs::path dir = fixtures::ScratchDir("AvcLoadRefused");
    SyntheticPlan good;
    WriteSynthetic(good, dir / "good.mts");
    const fixtures::Bytes goodBytes = ReadAll(dir / "good.mts");
    // The cuts below take up to 49152 bytes from this buffer, so it has to be longer than that.
    ASSERT_GT(goodBytes.size(), 60000u);
    // The shortest length accepted is 49152 bytes, which is 256 packets of 192 bytes. This file is
    // one byte below it and the next one exactly on it.
    WriteAll(dir / "short.mts", fixtures::Bytes(goodBytes.begin(), goodBytes.begin() + 49151));
    WriteAll(dir / "smallest.mts", fixtures::Bytes(goodBytes.begin(), goodBytes.begin() + 49152));
    // Just long enough to pass the size check, but without a single 0x47 sync byte, so no packet
    // layout can be found.
    WriteAll(dir / "zeros.mts", fixtures::Bytes(49152, 0));
    SyntheticPlan noDelimiters;
    noDelimiters.delimiters = false;
    WriteSynthetic(noDelimiters, dir / "nodelimiters.mts");
    SyntheticPlan late;
    late.sequenceAfterSlice = true;
    WriteSynthetic(late, dir / "late.mts");
    SyntheticPlan single;
    single.gops = 1;
    single.gopFrames = 1;
    // One access unit alone would make a very small file. This size lifts it over the 49152-byte
    // minimum, so that the missing last GOP is what stops the load.
    single.unitBytes = 60000;
    WriteSynthetic(single, dir / "single.mts");

    struct Case {
        const char* what;
        fs::path file;
        int32_t reason;
    };
    const Case cases[] = {
        {"missing", dir / "missing.mts", AvcCannotOpen},
        {"one byte short", dir / "short.mts", AvcTooShort},
        {"zeros", dir / "zeros.mts", AvcNoPacketLayout},
        {"no delimiters", dir / "nodelimiters.mts", AvcNoGopStart},
        {"parameter sets behind the slice", dir / "late.mts", AvcNoSequenceHeader},
        {"a single access unit", dir / "single.mts", AvcNoLastGop},
        {"loads", dir / "good.mts", AvcLoaded},
    };
    // What the graphs say of a refused clip: the reason, and in words what stopped it (what a clip that
    // lacks a part lacks).
    const std::map<int32_t, std::string> lacks{{AvcNoGopStart, "no H.264 picture that starts a group of pictures"},
                                               {AvcNoSequenceHeader, "no sequence and picture parameter sets"},
                                               {AvcNoLastGop, "No whole group of pictures"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        AVCDemultiplexor demux;
        EXPECT_EQ(demux.Load(c.file.c_str()), c.reason);
        const std::string text = AvcLoadFailureText(c.reason);
        // Searching backwards from position 0 can match at the very start only, so a result of 0
        // means that the text begins with this phrase. The number in it must be the reason just
        // returned, and AvcLoaded gets the same opening.
        EXPECT_EQ(text.rfind("Could not load AVC file (reason " + std::to_string(c.reason) + ")", 0), 0u) << text;
        if (c.reason != AvcLoaded) {
            EXPECT_NE(text.find("\r\n\r\n"), std::string::npos) << text;
            EXPECT_EQ(testsupport::UserMessageFault(text), "") << text;
        }
        // Only the three reasons about a missing part have a phrase of their own. For the others
        // the lookup finds nothing and the check is passed over.
        if (const auto lack = lacks.find(c.reason); lack != lacks.end()) {
            EXPECT_NE(text.find(lack->second), std::string::npos) << text;
        }
        // Pins exist from the first load on, whatever it gave.
        EXPECT_EQ(demux.GetPinCount(), 3);
    }
    AVCDemultiplexor smallest;
    // Only the size check is of interest here: a clip cut at the limit may still be refused, but
    // not as too short.
    EXPECT_NE(smallest.Load((dir / "smallest.mts").c_str()), AvcTooShort);
}

// Audio that cannot be used does not refuse the clip. The load succeeds, and the audio pin keeps
// the major type of audio but offers a subtype and format of None.
TEST(AvcLoadTest, ClipsWithoutUsableAudioLoadWithAudioOfTypeOther)
{
    const fs::path dir = fixtures::ScratchDir("AvcLoadAudio");
    struct Case {
        const char* what;
        SyntheticAudio audio;
        int32_t type;
    };
    const Case cases[] = {
        {"AC-3", SyntheticAudio::Ac3, AvcAudioAc3},
        {"5.1 LPCM in 2880-byte frames", SyntheticAudio::Lpcm6Channels, AvcAudioOther},
        {"AC-3 only before the first picture", SyntheticAudio::Ac3BeforeVideoOnly, AvcAudioOther},
        {"no audio", SyntheticAudio::None, AvcAudioOther},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SyntheticPlan plan;
        plan.audio = c.audio;
        // All rounds write the same file. The demultiplexor is local to the loop body, so the one
        // that loaded the previous clip is gone before the file is written anew.
        WriteSynthetic(plan, dir / "clip.mts");
        AVCDemultiplexor demux;
        ASSERT_EQ(demux.Load((dir / "clip.mts").c_str()), AvcLoaded);
        EXPECT_EQ(demux.AudioType(), c.type);
        const CMediaType& audio = demux.OutputPin(TsDemultiplexor::AudioPin)->OutputType();
        EXPECT_EQ(audio.majortype, MEDIATYPE_Audio);
        if (c.type == AvcAudioOther) {
            EXPECT_EQ(audio.subtype, MEDIASUBTYPE_None);
            EXPECT_EQ(audio.formattype, FORMAT_None);
        } else {
            EXPECT_EQ(audio.subtype, MEDIASUBTYPE_DOLBY_AC3);
        }
    }
}

TEST(AvcLoadTest, TheRealClipIsAFragmentTooShortToPlay)
{
    const fs::path sample = fixtures::SamplePath("exiftool-M2TS.mts");
    if (sample.empty() || !fs::exists(sample))
        GTEST_SKIP() << "samples missing";
    AVCDemultiplexor demux;
    EXPECT_EQ(demux.Load(sample.c_str()), AvcTooShort);
    // Made long enough with null packets, it still holds one cut access unit and no whole GOP.
    fixtures::Bytes bytes = ReadAll(sample);
    // A transport stream null packet behind a four-byte prefix: sync byte 0x47, then 0x1F 0xFF for
    // PID 0x1FFF, then 0x10 for payload only. The rest stays 0xFF.
    fixtures::Bytes null(192, 0xFF);
    null[0] = null[1] = null[2] = null[3] = 0;
    null[4] = 0x47, null[5] = 0x1F, null[6] = 0xFF, null[7] = 0x10;
    // Whole packets are appended to keep the 192-byte spacing, so the result may end up to 191
    // bytes above the minimum.
    while (bytes.size() < 49152)
        bytes.insert(bytes.end(), null.begin(), null.end());
    const fs::path padded = fixtures::ScratchDir("AvcLoadSample") / "padded.mts";
    WriteAll(padded, bytes);
    // The same object has just refused the unpadded sample, so this also shows that a second load
    // gives its own reason and not the earlier one.
    EXPECT_EQ(demux.Load(padded.c_str()), AvcNoLastGop);

    // What it does hold reads as the established tools read it: the PTS of its video and audio
    // PES (ffprobe's packets), the AC-3 header, and the camera's recording time (exiftool).
    TsPacketLayout layout;
    ASSERT_TRUE(ProbeTsPacketLayout(bytes.data(), bytes.size(), &layout));
    EXPECT_EQ(layout.packetSize, 192);
    int64_t videoPts = -1, audioPts = -1;
    AvcAudioFormat format;
    bool dated = false;
    // Steps from packet to packet, and p skips the four-byte prefix to stand on the sync byte. The
    // null packets added above have no payload unit start, so the first test in the loop drops
    // them.
    for (size_t at = size_t(layout.leadingOffset); at + 192 <= bytes.size(); at += 192) {
        const BYTE* p = bytes.data() + at + 4;
        TsPesHeader pes;
        if (!TsPayloadUnitStart(p) || !ParseTsPesHeader(p, TsPayloadOffset(p), &pes))
            continue;
        if (TsPid(p) == kAvcVideoPid) {
            videoPts = pes.pts;
            EXPECT_TRUE(AVCDemultiplexor::IsGopStartPacket(p));
            // Looks for a start code followed by a NAL of type 6, which is SEI. The bound keeps
            // the reads of q[0] to q[3] inside the 188-byte packet. Only the first SEI is tried,
            // as the break leaves the scan whether or not it holds camera data.
            for (const BYTE* q = p + pes.esOffset; q + 5 < p + 188; ++q) {
                if (q[0] || q[1] || q[2] != 1 || (q[3] & 0x1F) != 6)
                    continue;
                const BYTE* walk = q;
                BYTE* copy = nullptr;
                int32_t offset = 0, length = 0;
                // On success the payload arrives as a separate heap copy that belongs to the
                // caller, hence the free once the date has been decoded. The search is given only
                // the bytes left in this packet.
                if (FindMdpmSeiPayload(&walk, int32_t(p + 188 - q), &copy, &offset, &length)) {
                    int y, mo, d, h, mi, sec, zone;
                    DecodeMdpmDateTime(copy + offset, length, &y, &mo, &d, &h, &mi, &sec, &zone);
                    dated = y == 2008 && mo == 12 && d == 31 && h == 23 && mi == 16 && sec == 24 && zone == 60;
                    std::free(copy);
                }
                break;
            }
        } else if (TsPid(p) == kAvcAudioPid) {
            audioPts = pes.pts;
            ParseAc3Header(p + pes.esOffset, size_t(188 - pes.esOffset), &format);
        }
    }
    EXPECT_EQ(videoPts, 54242);
    // The audio starts 7200 ticks before the video, which is 80 ms at 90 kHz.
    EXPECT_EQ(audioPts, 47042);
    EXPECT_EQ(format.channels, 2);
    EXPECT_EQ(format.sampleRate, 48000);
    EXPECT_EQ(format.bitRate, 256);
    EXPECT_TRUE(dated);
    // ffprobe decodes no whole picture from it either.
    if (fixtures::HaveProgram("ffprobe")) {
        EXPECT_TRUE(FfprobeFramePts(sample).empty());
    }
}

TEST(AvcLoadTest, ClipsOfACardLoadAndItsPlaylistDatesThem)
{
    if (!HaveFfmpeg())
        GTEST_SKIP() << "ffmpeg missing";
    fixtures::AvchdCardClip first, second;
    // Both clips come from one plan, so it is the playlist date that tells them apart. The dates
    // sit at edges of the calendar: the last seconds of a year, and a leap day.
    first.plan = second.plan = SmallPlan(192);
    first.date = {0xFFFF, 0x5A, 2023, 12, 31, 23, 59, 50};
    second.date = {0xFFFF, 0x5A, 2024, 2, 29, 6, 0, 0};
    const auto card = fixtures::WriteAvchdCard(fixtures::ScratchDir("AvcCard"), {first, second});
    ASSERT_TRUE(card);
    // In the order in which the clips were handed to the card writer, since index i has to pair a
    // clip with its own mark. The array has two entries, so the card may list no more clips than
    // that.
    const fixtures::PlaylistMark* marks[] = {&first.date, &second.date};
    for (size_t i = 0; i < card->clips.size(); ++i) {
        SCOPED_TRACE(i);
        AVCDemultiplexor demux;
        EXPECT_EQ(demux.Load(card->clips[i].path.c_str()), AvcLoaded);
        BYTE flag = 0;
        ProbeDateTime date;
        ASSERT_TRUE(ReadPlaylistClipDate(card->clips[i].path.c_str(), card->playlist.c_str(), &flag, &date));
        EXPECT_EQ(flag, 0x5A);
        EXPECT_EQ(date.year, marks[i]->year);
        EXPECT_EQ(date.month, marks[i]->month);
        EXPECT_EQ(date.day, marks[i]->day);
        EXPECT_EQ(date.hour, marks[i]->hour);
        EXPECT_EQ(date.minute, marks[i]->minute);
        EXPECT_EQ(date.second, marks[i]->second);
    }
}
