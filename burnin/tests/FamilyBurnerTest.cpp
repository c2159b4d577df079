// kobubi-32 burning real recordings of the AVCHD and MP4/MOV families, as the main program starts
// it: every output type, the status block, date sources, ranges, a cancel and damaged sources,
// each output judged by ffprobe, mediainfo and exiftool, and one frame of each family looked at.

#include "BurnedTextReader.h"
#include "FamilyJobs.h"
#include "JobParent.h"

#include "burnin/BurnInProgram.h"
#include "burnin/MP4Burner.h"

#include "codecs/CodecIds.h"
#include "core/testsupport/PlayerTestSupport.h"
#include "core/codecs/MFTAudioDecoderFilter.h"
#include "core/codecs/MakerCodecInterfaces.h"
#include "win32/Kernel.h"

#include <gtest/gtest.h>

#include <QImage>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <sched.h>

#include "fixtures/AvchdCardWriter.h"
#include "fixtures/AvchdClipWriter.h"
#include "fixtures/HdvClipWriter.h"
#include "fixtures/JpegExifWriter.h"
#include "fixtures/PsWriter.h"
#include "fixtures/Tools.h"

using namespace burnintest;
namespace fs = std::filesystem;

namespace {

// An AVCHD clip of 320x240 at 29.97 with the camera's data in every unit and AC-3 sound.
std::optional<fixtures::AvchdClip> AvchdClip(const fs::path& path, int frames = 24, int repeat = 1)
{
    // The frame count is that of one pass: 24 frames with a repeat of 50 make a clip of 1200.
    fixtures::AvchdClipPlan plan;
    plan.video = fixtures::AvchdVideo::Small;
    plan.frames = frames;
    plan.repeat = repeat;
    plan.gop = 12;
    plan.mdpm = fixtures::DefaultCameraTable();
    plan.audio = fixtures::AvchdAudio::Ac3;
    std::string error;
    auto clip = fixtures::WriteAvchdClip(plan, path, &error);
    // A failed write is recorded here with its reason, and the empty result is still returned, so
    // callers must assert on it before they use the clip.
    EXPECT_TRUE(clip) << error;
    return clip;
}

// A phone's MP4 of 320x240 at 25, turned 90 degrees, with its date, place and camera names, and
// AAC (or PCM in a MOV) sound.
std::optional<fs::path> PhoneClip(bool pcm = false, double seconds = 1.0)
{
    // Made in two passes, an encode and then a stream copy that adds the turn and the tags. The
    // default second at 25 pictures a second gives the 25 frames the tests count on.
    std::string error;
    const auto encoded = fixtures::FfmpegClip(
        {"-f", "lavfi", "-i", "testsrc2=size=320x240:rate=25", "-f", "lavfi", "-i",
         "sine=frequency=440:sample_rate=48000", "-t", std::to_string(seconds), "-ac", "2", "-c:v", "libx264",
         "-preset", "ultrafast", "-g", "12", "-pix_fmt", "yuv420p", "-c:a", pcm ? "pcm_s16le" : "aac"},
        pcm ? ".mov" : ".mp4", &error);
    EXPECT_TRUE(encoded) << error;
    if (!encoded)
        return std::nullopt;
    // ffmpeg writes the turn only when it copies the stream, and as the turn back: 270 is shown as 90.
    const auto clip = fixtures::FfmpegClip(
        {"-i", encoded->string(), "-c", "copy", "-metadata:s:v:0", "rotate=270", "-metadata",
         "creation_time=2021-06-05T14:03:07Z", "-metadata",
         "com.apple.quicktime.location.ISO6709=+48.8584+002.2945/", "-movflags",
         "use_metadata_tags", "-metadata", "com.apple.quicktime.make=KobuPhone", "-metadata",
         "com.apple.quicktime.model=Model 7"},
        pcm ? ".mov" : ".mp4", &error);
    EXPECT_TRUE(clip) << error;
    return clip;
}

// A tapeless camcorder's .MOD of 720x576 at 25 with a camera record before every GOP, the camera's
// names, AC-3 (or LPCM) sound and, when asked, its .MOI dated 2011-03-04 10:20:30. With cutClosed,
// a recording cut inside its second GOP (fixtures::PsStreamCutInGop), that GOP closed or open.
std::optional<fs::path> ModClip(const fs::path& dir, bool lpcm = false, bool moi = true, int repeat = 1,
                                std::vector<int64_t>* gopPositions = nullptr,
                                std::optional<bool> cutClosed = std::nullopt)
{
    // The stream is put together in order: a name pack, then the program stream with a camera
    // record before each GOP. With 25 pictures and a GOP of 12 there is a second GOP for the range
    // tests to start from.
    fixtures::PsClipPlan plan;
    plan.audio = lpcm ? "pcm_dvd" : "ac3";
    plan.seconds = 1;
    plan.gop = 12;
    std::string error;
    std::optional<fixtures::PsBytes> bytes;
    if (cutClosed) {
        bytes = fixtures::PsStreamCutInGop(plan, *cutClosed, dir, &error);
    } else if (const auto clip = fixtures::PsClip(plan, &error)) {
        bytes = fixtures::LoadBytes(*clip);
    }
    EXPECT_TRUE(bytes) << error;
    if (!bytes)
        return std::nullopt;
    fixtures::PsBytes stream = fixtures::BuildMviNamePack("CANON", "FS100", 0);
    std::vector<fixtures::PsRecordPlacement> placed;
    const fixtures::PsBytes recorded = fixtures::InsertCameraRecords(
        *bytes,
        [](int gop) {
            fixtures::AriRecordValues v;
            // Gives each GOP its own time, 0, 2 and 4 seconds for the first three, so that records
            // can be told apart.
            v.second = 2 * gop;
            return std::optional<fixtures::AriRecordValues>(v);
        },
        &placed);
    // The placements count from the start of the recorded part. At this point the stream holds
    // only the name pack, so its size is the offset to add; after the insert below the sum would
    // be wrong.
    if (gopPositions)
        for (const auto& p : placed)
            gopPositions->push_back(int64_t(stream.size()) + p.position);
    stream.insert(stream.end(), recorded.begin(), recorded.end());
    const fs::path path = dir / (lpcm ? "MOV002.MOD" : "MOV001.MOD");
    // The repeated file is asked for by size: a whole number of copies of the stream, name pack
    // included.
    const bool written = repeat > 1 ? fixtures::WriteRepeatedPs(stream, int64_t(stream.size()) * repeat, path)
                                    : fixtures::SaveBytes(path, stream);
    EXPECT_TRUE(written);
    // Has the recording's name with another extension and lies beside it, which is how the status
    // block later names it as the date's source.
    if (moi)
        fixtures::SaveBytes(fs::path(path).replace_extension(".MOI"), fixtures::BuildMoiFile(2011, 3, 4, 10, 20, 30000));
    return path;
}

// Adds nothing to the shared fixture; it gives these tests a suite name of their own.
class FamilyBurnerIntegration : public RealBurnerJobs {};

TEST_F(FamilyBurnerIntegration, AnAvchdClipBurnsIntoEveryOutputType)
{
    const auto clip = AvchdClip(m_dir / "00001.MTS");
    ASSERT_TRUE(clip);
    // The expected outputs are derived from the source's size and aspect. The items read back from
    // the source are passed along, so that what is burned can be compared with what the recording
    // says.
    ExpectEveryOutputType(VideoFileAvchd, clip->path, 24, EveryOutputTypeOf(320, 240, 480, "4:3"),
                          m_dir, ItemsReadBack(VideoFileAvchd, clip->path, m_dir));
}

TEST_F(FamilyBurnerIntegration, AnMp4RecordingBurnsIntoEveryOutputType)
{
    const auto clip = PhoneClip();
    ASSERT_TRUE(clip);
    // One second at 25 pictures a second, hence 25 frames. The third size is 576 here and 480 for
    // the 29.97 clip.
    ExpectEveryOutputType(VideoFileMp4, *clip, 25, EveryOutputTypeOf(320, 240, 576, "4:3"),
                          m_dir, ItemsReadBack(VideoFileMp4, *clip, m_dir));
}

TEST_F(FamilyBurnerIntegration, AProgramStreamBurnsIntoEveryOutputType)
{
    const auto clip = ModClip(m_dir);
    ASSERT_TRUE(clip);
    // This source is already 720 by 576, so it covers a size that the two 320 by 240 clips do not.
    ExpectEveryOutputType(VideoFileMpeg2Ps, *clip, 25, EveryOutputTypeOf(720, 576, 576, "4:3"),
                          m_dir, ItemsReadBack(VideoFileMpeg2Ps, *clip, m_dir));
}

// The loudness of a file's sound (dB of full scale).
double SoundLevel(const fs::path& file)
{
    // The filter writes its result to the log on the error stream, and only at the info level; a
    // quieter level would leave nothing to find.
    const auto r = fixtures::RunProgram({"ffmpeg", "-v", "info", "-nostats", "-i", file.string(), "-vn", "-af",
                                         "astats=measure_perchannel=none", "-f", "null", "-"});
    const size_t at = r.err.find("RMS level dB:");
    // 13 is the length of the label searched for. A missing figure becomes 0 dB, which is full
    // scale and so cannot be taken for the level of a quiet source.
    return at == std::string::npos ? 0.0 : std::atof(r.err.c_str() + at + 13);
}

TEST_F(FamilyBurnerIntegration, AProgramStreamsLpcmReachesMp4AsItsOwnSound)
{
    const auto clip = ModClip(m_dir, true);
    ASSERT_TRUE(clip);
    const double source = SoundLevel(*clip);
    // Also catches a failed measurement, which SoundLevel returns as 0. Without this check, two
    // failed measurements would agree with each other below.
    ASSERT_LT(source, -10.0) << "the source's sine";
    for (const bool aac : {true, false}) {
        const JobOutcome o = RunJob(VideoFileMpeg2Ps, *clip, m_dir / (aac ? "lpcm-aac.mp4" : "lpcm-pcm.mp4"),
                                    BurnOutMp4H264, [&](JobParent& p) { p.Job().BurnMp4H264UAA = aac ? 1 : 0; });
        ASSERT_EQ(o.exit, DWORD{kBurnInStateComplete}) << o.text;
        // Tells the kind of sound in the source, not in the output, so it is 5 for both passes of
        // the loop.
        EXPECT_EQ(o.status.audioType, 5);
        EXPECT_EQ(ProbeFile(o.output).audio["codec_name"], aac ? "aac" : "pcm_s16le");
        // Bytes in the wrong order sound as loud noise.
        EXPECT_NEAR(SoundLevel(o.output), source, 3.0) << (aac ? "AAC" : "PCM");
    }
}

TEST_F(FamilyBurnerIntegration, HevcInMp4IsRefusedWithItsText)
{
    const auto avchd = AvchdClip(m_dir / "00002.MTS");
    const auto phone = PhoneClip();
    ASSERT_TRUE(avchd && phone);
    for (const auto& [kind, source] : {std::pair{VideoFileAvchd, avchd->path}, std::pair{VideoFileMp4, *phone}}) {
        const JobOutcome o = RunJob(kind, source, m_dir / "hevc.mp4", BurnOutMp4Hevc);
        // The exit code names the state the job had reached. It was refused while building, which
        // is why no output file may exist either.
        EXPECT_EQ(o.exit, DWORD{kBurnInStateBuilding});
        EXPECT_EQ(o.status.hresult, E_FAIL);
        EXPECT_EQ(o.text, "MP4 compressor not supported");
        EXPECT_FALSE(fs::exists(m_dir / "hevc.mp4"));
    }
}

TEST_F(FamilyBurnerIntegration, AnMp4OutputKeepsTheRecordingsDatePlaceNamesAndRotation)
{
    const auto clip = PhoneClip();
    ASSERT_TRUE(clip);
    // Asks for the recording's own date. The job keeps the picture as stored, so the turn has to
    // reach the output as metadata.
    const JobOutcome kept = RunJob(VideoFileMp4, *clip, m_dir / "kept.mp4", BurnOutMp4H264,
                                   [](JobParent& p) { p.Job().MsMP4 = 3; });
    ASSERT_EQ(kept.exit, DWORD{kBurnInStateComplete}) << kept.text;
    EXPECT_EQ(kept.status.outputRotation, 90);
    EXPECT_EQ(kept.status.metadataSource, 3);
    EXPECT_EQ(Exif(kept.output, "Rotation"), "90");
    // The first 19 characters are the date and time to the second; anything printed after them,
    // such as a zone, is left out of the comparison.
    EXPECT_EQ(Exif(kept.output, "CreateDate").substr(0, 19), "2021:06:05 14:03:07");
    EXPECT_EQ(Exif(kept.output, "Make"), "KobuPhone");
    EXPECT_EQ(Exif(kept.output, "Model"), "Model 7");
    const std::string place = Exif(kept.output, "GPSCoordinates");
    double latitude = 0, longitude = 0;
    // Both numbers must be read, or the comparisons below would run on the zeros they start with.
    ASSERT_EQ(std::sscanf(place.c_str(), "%lf %lf", &latitude, &longitude), 2) << place;
    EXPECT_NEAR(latitude, 48.8584, 1e-3);
    EXPECT_NEAR(longitude, 2.2945, 1e-3);

    // With this set the pictures themselves are turned upright, so the output must say 0: a
    // remaining 90 would make a player turn them a second time.
    const JobOutcome upright = RunJob(VideoFileMp4, *clip, m_dir / "upright.mp4", BurnOutMp4H264,
                                      [](JobParent& p) { p.Job().BurnRotT = 1; });
    ASSERT_EQ(upright.exit, DWORD{kBurnInStateComplete}) << upright.text;
    EXPECT_EQ(upright.status.outputRotation, 0);
    EXPECT_EQ(Exif(upright.output, "Rotation"), "0");
}

TEST_F(FamilyBurnerIntegration, TheAndroidRecordingKeepsItsDateAndPlace)
{
    const fs::path source = fixtures::SamplePath("android-with-gps.mp4");
    if (source.empty())
        GTEST_SKIP() << "the shared samples folder is absent";
    // Kept in memory and compared after the burn. The sample is shared, and burning must not
    // change its source.
    const std::string before = ReadAll(source);
    const JobOutcome o = RunJob(VideoFileMp4, source, m_dir / "android.mp4", BurnOutMp4H264,
                                [](JobParent& p) { p.Job().MsMP4 = 3; });
    ASSERT_EQ(o.exit, DWORD{kBurnInStateComplete}) << o.text;
    EXPECT_EQ(Exif(o.output, "CreateDate"), "2017:02:22 08:20:28");
    const std::string place = Exif(o.output, "GPSCoordinates");
    double latitude = 0, longitude = 0;
    ASSERT_EQ(std::sscanf(place.c_str(), "%lf %lf", &latitude, &longitude), 2) << place;
    EXPECT_NEAR(latitude, 51.4169, 1e-4);
    EXPECT_NEAR(longitude, -0.0806, 1e-4);
    EXPECT_EQ(ProbeFile(o.output).frames, ProbeFile(source).frames);
    EXPECT_EQ(ReadAll(source), before);
}

TEST_F(FamilyBurnerIntegration, TheStatusBlockTellsEachFamilysSourceAndResult)
{
    const auto avchd = AvchdClip(m_dir / "00003.MTS");
    const auto phone = PhoneClip(true);
    ASSERT_TRUE(avchd && phone);
    // 9 is a request to choose, not a source: for a clip outside a card it resolves to 2, the
    // camera data in the stream.
    const JobOutcome a = RunJob(VideoFileAvchd, avchd->path, m_dir / "a.mp4", BurnOutMp4H264,
                                [](JobParent& p) { p.Job().MsMTS = 9; });
    ASSERT_EQ(a.exit, DWORD{kBurnInStateComplete}) << a.text;
    EXPECT_EQ(a.status.metadataSource, 2);
    EXPECT_EQ(a.status.videoCodecFamily, 1);
    EXPECT_EQ(a.status.audioType, 3);
    // For AVCHD the total and the position count frames, so a complete run of this clip ends at 24
    // of 24.
    EXPECT_EQ(a.status.totalLength, 24);
    EXPECT_EQ(a.status.position, 24);
    // One frame at 30000/1001 a second lasts 333666.67 units of 100 ns, and the fraction is
    // dropped.
    EXPECT_EQ(a.status.frameDuration, 333666);
    EXPECT_EQ(a.status.completionEvent, kBurnInCompleted);
    EXPECT_EQ(a.status.aspectX, 4);
    EXPECT_EQ(a.status.aspectY, 3);
    EXPECT_EQ(a.status.encoderInfo, 1);
    EXPECT_EQ(a.status.encoderInfoFlag, 1);
    EXPECT_NE(a.text.find("Encoder info: "), std::string::npos) << a.text;

    const JobOutcome m = RunJob(VideoFileMp4, *phone, m_dir / "m.mp4", BurnOutMp4H264,
                                [](JobParent& p) { p.Job().MsMP4 = 3; });
    ASSERT_EQ(m.exit, DWORD{kBurnInStateComplete}) << m.text;
    EXPECT_EQ(m.status.metadataSource, 3);
    EXPECT_EQ(m.status.videoCodecFamily, 1);
    EXPECT_EQ(m.status.audioType, 5);
    EXPECT_EQ(m.status.frameDuration, 400000);
    // For MP4 the unit is 100 ns, so one second is 10000000. The tolerance of 100000 is 10 ms.
    EXPECT_NEAR(double(m.status.totalLength), 1e7, 1e5);
    EXPECT_EQ(m.status.position, m.status.totalLength);
    EXPECT_EQ(m.status.outputRotation, 90);
    EXPECT_EQ(ProbeFile(m.output).audio["codec_name"], "aac") << "PCM encoded as AAC";

    const auto mod = ModClip(m_dir);
    ASSERT_TRUE(mod);
    const JobOutcome p = RunJob(VideoFileMpeg2Ps, *mod, m_dir / "p.mp4", BurnOutMp4H264,
                                [](JobParent& j) { j.Job().MsM2PS = 4; });
    ASSERT_EQ(p.exit, DWORD{kBurnInStateComplete}) << p.text;
    EXPECT_EQ(p.status.metadataSource, 4);
    // The status must name the very file the date came from, which here is the .MOI beside the
    // recording.
    EXPECT_EQ(KobuUtf16ToUtf8(SharedText(p.status.metadataSourceFile)), fs::path(*mod).replace_extension(".MOI").string());
    EXPECT_EQ(p.status.videoCodecFamily, 4);
    EXPECT_EQ(p.status.audioType, 3);
    // For a program stream progress counts whole blocks of 98304 source bytes; the division drops
    // a last partial block.
    EXPECT_EQ(p.status.totalLength, int64_t(fs::file_size(*mod) / 98304));
    EXPECT_EQ(p.status.position, p.status.totalLength);
    EXPECT_EQ(p.status.frameDuration, 400000);
    EXPECT_EQ(p.status.completionEvent, kBurnInCompleted);
    EXPECT_EQ(p.status.aspectX, 4);
    EXPECT_EQ(p.status.aspectY, 3);
    EXPECT_EQ(Exif(p.output, "CreateDate"), "2011:03:04 10:20:30");
}

TEST_F(FamilyBurnerIntegration, DateSourcesResolveAsEachFamilyFindsThem)
{
    const auto avchd = AvchdClip(m_dir / "00004.MTS");
    ASSERT_TRUE(avchd);
    fixtures::AvchdCardClip cardClip;
    cardClip.plan.video = fixtures::AvchdVideo::Small;
    cardClip.plan.frames = 24;
    cardClip.plan.gop = 12;
    std::string error;
    const auto card = fixtures::WriteAvchdCard(m_dir / "card", {cardClip}, &error);
    ASSERT_TRUE(card) << error;
    // The copy has a fixed name in the test's folder, so that a .THM with the same stem can be put
    // beside it or taken away.
    const fs::path phoneCopy = m_dir / "MVI_0001.MP4";
    const auto phone = PhoneClip();
    ASSERT_TRUE(phone);
    fs::copy_file(*phone, phoneCopy);
    const auto mod = ModClip(m_dir);
    ASSERT_TRUE(mod);
    // What is asked is compared with what the job settles on. A source that cannot be found
    // resolves to 1, as 4 does for AVCHD, and 9 picks one that exists: the playlist on a card,
    // otherwise the stream. The side file is named only when the date comes from one.
    const struct {
        int32_t kind;
        int32_t asked;
        bool thm;
        int32_t resolved;
        std::string sideFile;
        bool onCard = false;
    } cases[] = {
        {VideoFileAvchd, 5, false, 5, card->playlist.string(), true},
        {VideoFileAvchd, 9, false, 5, card->playlist.string(), true},
        {VideoFileAvchd, 2, false, 2, ""},
        {VideoFileAvchd, 9, false, 2, ""},
        {VideoFileAvchd, 5, false, 1, ""},
        {VideoFileAvchd, 7, false, 7, ""},
        {VideoFileAvchd, 8, false, 8, ""},
        {VideoFileAvchd, 4, false, 1, ""},
        {VideoFileMp4, 3, false, 3, ""},
        {VideoFileMp4, 6, false, 1, ""},
        {VideoFileMp4, 9, false, 3, ""},
        {VideoFileMp4, 7, false, 7, ""},
        {VideoFileMp4, 6, true, 6, (m_dir / "MVI_0001.THM").string()},
        {VideoFileMp4, 9, true, 6, (m_dir / "MVI_0001.THM").string()},
        {VideoFileMp4, 2, false, 1, ""},
        {VideoFileMpeg2Ps, 2, false, 2, ""},
        {VideoFileMpeg2Ps, 9, false, 2, ""},
        {VideoFileMpeg2Ps, 4, false, 4, (m_dir / "MOV001.MOI").string()},
        {VideoFileMpeg2Ps, 7, false, 7, ""},
        {VideoFileMpeg2Ps, 6, false, 1, ""},
    };
    for (const auto& c : cases) {
        if (c.thm) {
            using namespace fixtures;
            // The smallest picture that can give a date: an Exif directory, pointed to by tag
            // 0x8769, that holds nothing but the original date, tag 0x9003.
            const Bytes thm = MinimalJpeg(
                {ExifApp1(TiffBlock({TiffDirectory(0x8769, {TiffAscii(0x9003, "2009:08:01 10:20:30")})}, false))});
            std::ofstream(m_dir / "MVI_0001.THM", std::ios::binary) << std::string(thm.begin(), thm.end());
        } else {
            // Has to go in the cases without it, or a file left by an earlier case would turn the
            // 3 expected for an automatic choice into 6. Removing a file that is not there is no
            // error.
            fs::remove(m_dir / "MVI_0001.THM");
        }
        const fs::path source = c.onCard                            ? card->clips[0].path
                                : c.kind == VideoFileAvchd         ? avchd->path
                                : c.kind == VideoFileMpeg2Ps ? *mod
                                                                    : phoneCopy;
        JobParent parent(c.kind, source.string(), (m_dir / "dates.avi").string());
        UseOurDecoders(parent);
        parent.Job().BurnFType = BurnOutAvi;
        parent.SetString(kJobStringCompressor, "Uncompressed");
        (c.kind == VideoFileAvchd ? parent.Job().MsMTS : c.kind == VideoFileMp4 ? parent.Job().MsMP4 : parent.Job().MsM2PS) =
            c.asked;
        // Building is enough, as the date source is settled by then. The status is read between
        // the built event and Go, while the job stands still.
        ASSERT_TRUE(parent.Start());
        ASSERT_TRUE(parent.WaitFor(parent.built(), 60000)) << parent.ErrorText();
        EXPECT_EQ(parent.Status().metadataSource, c.resolved) << c.kind << " asked " << c.asked;
        EXPECT_EQ(KobuUtf16ToUtf8(SharedText(parent.Status().metadataSourceFile)), c.sideFile)
            << c.kind << " asked " << c.asked;
        // Cancelled before it is let go, so that the job finds the request waiting and ends
        // without burning the clip.
        parent.Cancel();
        parent.Go();
        // What matters is that the job ends in one of its own states, up to complete; a crash or a
        // job still active gives a larger code.
        EXPECT_LE(parent.WaitExit(60000), DWORD{kBurnInStateComplete});
    }
}

TEST_F(FamilyBurnerIntegration, AMissingDecoderChoiceIsReportedByItsCode)
{
    const auto phone = PhoneClip();
    ASSERT_TRUE(phone);
    // The AAC decoder is cleared for two output types, so the check is not tied to one way of
    // building the sound.
    const struct {
        BurnInDecoder cleared;
        int32_t type;
        int32_t code;
    } cases[] = {
        {kDecoderAvcVideo, BurnOutMp4H264, kMissingAvcDecoder},
        {kDecoderAacAudio, BurnOutAvi, kMissingAacDecoder},
        {kDecoderAacAudio, BurnOutMpg, kMissingAacDecoder},
    };
    for (const auto& c : cases) {
        const JobOutcome o = RunJob(VideoFileMp4, *phone, m_dir / "missing.avi", c.type,
                                    [&](JobParent& p) { p.Job().decoderClsid[c.cleared] = GUID_NULL; });
        EXPECT_EQ(o.exit, DWORD{kBurnInStateBuilding});
        // The missing decoder is told by this code alone. The text stays empty, so a parent has to
        // look here for the reason.
        EXPECT_EQ(o.status.buildFailureDetail, c.code);
        EXPECT_EQ(o.status.hresult, E_FAIL);
        EXPECT_EQ(o.text, "");
    }
}

TEST_F(FamilyBurnerIntegration, AQuickSyncDecoderChoiceDecodesInSoftware)
{
    const auto clip = AvchdClip(m_dir / "00005.MTS");
    ASSERT_TRUE(clip);
    const JobOutcome o = RunJob(VideoFileAvchd, clip->path, m_dir / "qsv.mp4", BurnOutMp4H264,
                                [](JobParent& p) { p.Job().decoderClsid[kDecoderAvcVideo] = CLSID_QsvAvcDecoder; });
    ASSERT_EQ(o.exit, DWORD{kBurnInStateComplete}) << o.text;
    // The full count shows that the choice neither failed the build nor lost pictures at the start
    // or end.
    EXPECT_EQ(ProbeFile(o.output).frames, 24);
}

TEST_F(FamilyBurnerIntegration, ARangeBurnsFromItsStartFrameToItsEnd)
{
    // 36 frames in GOPs of 12 give three GOPs, so a start at the second leaves more than one to
    // burn.
    const auto clip = AvchdClip(m_dir / "00006.MTS", 36);
    ASSERT_TRUE(clip);
    // From the second GOP's key picture to the end.
    const auto frames = clip->Frames();
    // The first intra picture that is not the first unit in decoding order. Its file position is
    // the mark, and its display index says how many pictures come before it.
    const fixtures::AvchdAccessUnit* second = nullptr;
    for (const auto& u : clip->units)
        if (u.decodeIndex > 0 && u.pictureType == 0 && !second)
            second = &u;
    ASSERT_NE(second, nullptr);
    // Only a start is set, as a byte position in the file. The end stays as the job block has it.
    const JobOutcome a = RunJob(VideoFileAvchd, clip->path, m_dir / "range.mp4", BurnOutMp4H264, [&](JobParent& p) {
        p.Job().rangeSet = 1;
        p.Job().rangeStartPosition = second->position;
        p.Job().rangeStartIndex = 0;
    });
    ASSERT_EQ(a.exit, DWORD{kBurnInStateComplete}) << a.text;
    // The count goes by display order: a key picture shown as number 12 would leave 24 of the 36.
    EXPECT_EQ(a.status.totalLength, 36 - second->displayIndex);
    EXPECT_EQ(ProbeFile(a.output).frames, a.status.totalLength);

    const auto phone = PhoneClip();
    ASSERT_TRUE(phone);
    // For MP4 the marks are frame numbers and both ends are included: 5 to 14 is 10 frames. The
    // total is still told in time, 10 * 400000.
    const JobOutcome m = RunJob(VideoFileMp4, *phone, m_dir / "range-mp4.mp4", BurnOutMp4H264, [](JobParent& p) {
        p.Job().rangeSet = 1;
        p.Job().rangeStartPosition = 5;
        p.Job().rangeEndPosition = 14;
    });
    ASSERT_EQ(m.exit, DWORD{kBurnInStateComplete}) << m.text;
    EXPECT_EQ(m.status.totalLength, 10 * 400000);
    EXPECT_EQ(ProbeFile(m.output).frames, 10);

    // A program stream from its second GOP's pack to the end: blocks of the source, frames from
    // the GOP on.
    std::vector<int64_t> gops;
    const auto mod = ModClip(m_dir, false, true, 1, &gops);
    ASSERT_TRUE(mod);
    ASSERT_GE(gops.size(), 2u);
    const JobOutcome p = RunJob(VideoFileMpeg2Ps, *mod, m_dir / "range-ps.mp4", BurnOutMp4H264, [&](JobParent& j) {
        j.Job().rangeSet = 1;
        j.Job().rangeStartPosition = gops[1] + int64_t(fixtures::kPsPack);  // the GOP's first pack, after its record
        j.Job().rangeStartIndex = 0;
    });
    ASSERT_EQ(p.exit, DWORD{kBurnInStateComplete}) << p.text;
    // Counts the blocks of 98304 bytes from the mark to the end of the file; the 1 added takes in
    // the last partial block.
    EXPECT_EQ(p.status.totalLength, (int64_t(fs::file_size(*mod)) - gops[1] - int64_t(fixtures::kPsPack)) / 98304 + 1);
    // The first GOP's 12 pictures lie before the mark, which leaves 13 of 25.
    EXPECT_EQ(ProbeFile(p.output).frames, 25 - 12);
}

namespace {

// Starts the job with our decoders and its sound, and returns once it has made progress; false
// when it could not be built or run.
bool RunUntilFirstProgress(JobParent& parent)
{
    // Follows the handshake with the job: start, wait until it is built, let it go, wait until it
    // runs. Each wait has a limit, so a job that hangs fails the test instead of blocking it.
    UseOurDecoders(parent);
    WithAudio(parent);
    if (!parent.Start() || !parent.WaitFor(parent.built(), 60000)) {
        ADD_FAILURE() << parent.ErrorText();
        return false;
    }
    parent.Go();
    if (!parent.WaitFor(parent.running(), 60000)) {
        ADD_FAILURE() << "the job never ran";
        return false;
    }
    // The position is written by the other process, hence the shared load. Waiting 20 ms for the
    // exit paces the loop and also ends it if the job stops before it makes progress.
    while (LoadShared(parent.Status().position) == 0 && parent.WaitExit(20) == STILL_ACTIVE) {
    }
    return true;
}

// The scheduling policy of each thread of a process: field 41 of every task's stat (proc(5)).
std::vector<int> ThreadPolicies(DWORD pid)
{
    std::vector<int> policies;
    // With an error code, a process that is already gone gives an empty list instead of an
    // exception.
    std::error_code error;
    for (const auto& task : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task", error)) {
        std::ifstream in(task.path() / "stat");
        const std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // The name, in parentheses, may hold spaces: fields are counted from the last one.
        const size_t end = stat.rfind(')');
        // A thread can end between the listing and the read. Its stat then has no closing
        // parenthesis, and it is skipped.
        if (end == std::string::npos)
            continue;
        std::istringstream fields(stat.substr(end + 1));
        std::string field;
        // The name is field 2, so the first word after it is field 3, and the loop counts from
        // there up to 41. A line that ends early adds nothing.
        for (int i = 3; i <= 41 && fields >> field; ++i)
            if (i == 41)
                policies.push_back(std::stoi(field));
    }
    return policies;
}

} // namespace

TEST_F(FamilyBurnerIntegration, ACancelMidRunEndsTheJobWithinASecond)
{
    // Long enough that the job cannot end by itself between its first progress and the cancel.
    const auto phone = PhoneClip(false, 120.0);
    ASSERT_TRUE(phone);
    const fs::path output = m_dir / "cancelled.mp4";
    JobParent parent(VideoFileMp4, phone->string(), output.string());
    ASSERT_TRUE(RunUntilFirstProgress(parent));
    parent.Cancel();
    // Read right after the cancel, so the building and the first progress are not counted. The
    // unsigned difference stays right if the tick count wraps.
    const DWORD start = GetTickCount();
    // A cancelled job ends in the same state as a finished one and with no error; only the
    // completion event tells the two apart.
    EXPECT_EQ(parent.WaitExit(20000), DWORD{kBurnInStateComplete});
    EXPECT_LT(GetTickCount() - start, 1500u);
    EXPECT_EQ(parent.Status().completionEvent, kBurnInAborted);
    EXPECT_EQ(parent.Status().hresult, S_OK);
}

TEST_F(FamilyBurnerIntegration, EveryThreadOfARunningJobIsABatchThread)
{
    const auto phone = PhoneClip(false, 120.0);
    ASSERT_TRUE(phone);
    JobParent parent(VideoFileMp4, phone->string(), (m_dir / "batch.mp4").string());
    ASSERT_TRUE(RunUntilFirstProgress(parent));
    // Read while the job is at work. After the cancel its threads end and their entries disappear.
    const std::vector<int> policies = ThreadPolicies(parent.processId());
    parent.Cancel();
    EXPECT_EQ(parent.WaitExit(20000), DWORD{kBurnInStateComplete});
    // The graph's, the decoders' and the encoder's threads among them, all started by the job.
    EXPECT_GT(policies.size(), 4u);
    for (const int policy : policies)
        EXPECT_EQ(policy, SCHED_BATCH);
}

TEST_F(FamilyBurnerIntegration, ProgressRisesInEachFamilysUnit)
{
    // Long sources, so that positions can be sampled while the job is still running: 1200 frames,
    // 120 seconds, and 150 copies of the program stream.
    const auto avchd = AvchdClip(m_dir / "00009.MTS", 24, 50);
    const auto phone = PhoneClip(false, 120.0);
    const auto mod = ModClip(m_dir, false, true, 150);
    ASSERT_TRUE(avchd && phone && mod);
    for (const auto& [kind, source] : {std::pair{VideoFileAvchd, avchd->path}, std::pair{VideoFileMp4, *phone},
                                       std::pair{VideoFileMpeg2Ps, *mod}}) {
        JobParent parent(kind, source.string(), (m_dir / "progress.mp4").string());
        UseOurDecoders(parent);
        WithAudio(parent);
        ASSERT_TRUE(parent.Start());
        ASSERT_TRUE(parent.WaitFor(parent.built(), 60000)) << parent.ErrorText();
        const int64_t total = parent.Status().totalLength;
        // The totals show the three units side by side: 1200 frames, 1200000000 units of 100 ns,
        // and whole blocks of 98304 bytes.
        EXPECT_EQ(total, kind == VideoFileAvchd ? 24 * 50
                         : kind == VideoFileMp4 ? 120 * 10000000LL
                                                 : int64_t(fs::file_size(*mod) / 98304))
            << kind;
        parent.Go();
        ASSERT_TRUE(parent.WaitFor(parent.running(), 60000));
        const std::vector<int64_t> seen = PositionsWhileRunning(parent);
        // The samples are all that is needed, so the job is cut short instead of burning two
        // minutes of pictures.
        parent.Cancel();
        EXPECT_EQ(parent.WaitExit(20000), DWORD{kBurnInStateComplete});
        ExpectRisingPositions(seen, total, "job kind " + std::to_string(kind));
        if (kind == VideoFileMp4 && !seen.empty()) {
            // One frame at 25 a second is 400000 units, less 0.1 ms for rounding. A position that
            // counted frames would be far below this.
            EXPECT_GE(seen[0], 400000 - 1000) << "100-ns units: a frame or more";
        }
    }
}

TEST_F(FamilyBurnerIntegration, DamagedSourcesEndWithTheirTextOrTheFramesTheyHold)
{
    const auto avchd = AvchdClip(m_dir / "00007.MTS");
    const auto phone = PhoneClip();
    const auto mod = ModClip(m_dir);
    ASSERT_TRUE(avchd && phone && mod);
    for (const auto& [kind, source] : {std::pair{VideoFileAvchd, avchd->path}, std::pair{VideoFileMp4, *phone},
                                       std::pair{VideoFileMpeg2Ps, *mod}}) {
        // Read once and kept as the base of each damaged copy. The damage goes into new files, so
        // one kind does not build on another.
        const std::string whole = ReadAll(source);
        const std::string name = kind == VideoFileAvchd ? "avchd" : kind == VideoFileMp4 ? "mp4" : "ps";
        const std::string ext = kind == VideoFileAvchd ? ".MTS" : kind == VideoFileMp4 ? ".mp4" : ".MOD";

        // A garbled head: the family's load text.
        std::string garbled = whole;
        // A fixed pattern over the first 4096 bytes, so that a failure can be repeated with the
        // same file. The size test covers a source shorter than that.
        for (size_t i = 0; i < 4096 && i < garbled.size(); ++i)
            garbled[i] = char(0xA5 ^ i);
        const fs::path head = m_dir / (name + "-head" + ext);
        std::ofstream(head, std::ios::binary) << garbled;
        const JobOutcome h = RunJob(kind, head, m_dir / (name + "-head.mp4"), BurnOutMp4H264);
        // These are only beginnings: for AVCHD and program streams a reason follows, so the text
        // is compared as a prefix.
        const char* loadText = kind == VideoFileAvchd ? "Could not load AVC file (reason "
                               : kind == VideoFileMp4 ? "Could not connect from file reader"
                                                       : "Could not load PS file (reason ";
        if (kind == VideoFileMpeg2Ps && h.exit == DWORD{kBurnInStateComplete}) {
            // The program-stream reader finds its packs again past the damage.
            EXPECT_GT(ProbeFile(h.output).frames, 0) << name;
        } else {
            EXPECT_EQ(h.exit, DWORD{kBurnInStateBuilding}) << name << ": " << h.text;
            // Searching backwards from position 0 can match only at the start, which makes this a
            // prefix test.
            EXPECT_EQ(h.text.rfind(loadText, 0), 0u) << name << ": " << h.text;
        }
        // The burner must leave a source it cannot read as it found it.
        EXPECT_EQ(ReadAll(head), garbled);

        // Cut in the middle: the frames it holds.
        const fs::path cut = m_dir / (name + "-cut" + ext);
        std::ofstream(cut, std::ios::binary) << whole.substr(0, whole.size() / 2);
        const JobOutcome c = RunJob(kind, cut, m_dir / (name + "-cut.mp4"), BurnOutMp4H264);
        // Both endings are allowed. A transport or program stream can be read up to the cut, while
        // an MP4 with its index at the end loses the index with the second half and cannot be
        // opened.
        if (c.exit == DWORD{kBurnInStateComplete}) {
            const int frames = ProbeFile(c.output).frames;
            EXPECT_GT(frames, 0) << name;
            EXPECT_LT(frames, 25) << name;
        } else {
            // A source that cannot be used must be refused while building, and with a text that
            // tells why.
            EXPECT_EQ(c.exit, DWORD{kBurnInStateBuilding}) << name << ": " << c.text;
            EXPECT_FALSE(c.text.empty()) << name;
        }

        // Works from the undamaged bytes, so the flipped ones are the only fault in those files.
        ExpectFlippedBytesNeverCrash(kind, whole, m_dir, name, ext);
    }
}

TEST_F(FamilyBurnerIntegration, EachFamilyDrawsItsItemsTextAndLogoAndLeavesTheRestAlone)
{
    const fs::path logo = m_dir / "logo.png";
    ASSERT_TRUE(WriteRoundLogo(logo, 48));
    const auto avchd = AvchdClip(m_dir / "00008.MTS");
    const auto phone = PhoneClip();
    const auto mod = ModClip(m_dir);
    ASSERT_TRUE(avchd && phone && mod);
    // The burned frames go to a folder beside the program's, outside the test's own, so that they
    // can be looked at afterwards. The source frames are only needed for the comparison and stay
    // in the test's folder.
    const fs::path shots = fs::path(burnintest::ProgramFolder()).parent_path() / "screenshots";
    fs::create_directories(shots);
    for (const auto& [kind, source] : {std::pair{VideoFileAvchd, avchd->path}, std::pair{VideoFileMp4, *phone},
                                       std::pair{VideoFileMpeg2Ps, *mod}}) {
        const std::string family = kind == VideoFileAvchd ? "avchd" : kind == VideoFileMp4 ? "mp4" : "ps";
        const JobOutcome o = RunJob(kind, source, m_dir / (family + ".avi"), BurnOutAvi, [&](JobParent& p) {
            DrawItemsTextAndLogo(p, logo, true);
            BurnInJobBlock& j = p.Job();
            // One setup serves the three families, so the date source of each is set here; a job
            // uses the field of its own kind.
            j.MsMTS = 2;
            j.MsMP4 = 3;
            j.MsM2PS = 2;
            // The phone's clip is stored turned. Burned upright, its frame has the shape of the
            // source as shown, and the two can be compared pixel by pixel.
            j.BurnRotT = 1;
        });
        ASSERT_EQ(o.exit, DWORD{kBurnInStateComplete}) << family << ": " << o.text;
        const fs::path shot = shots / ("burnin-" + family + "-frame.png");
        // The same picture number is taken from both files, so the drawing should be the only
        // large difference between them.
        const QImage burned = DecodedFrame(o.output, 12, shot);
        const QImage original = DecodedFrame(source, 12, m_dir / (family + "-source.png"));
        ASSERT_FALSE(burned.isNull() || original.isNull()) << family;
        const DrawnComparison c = CompareOutsideDrawing(burned, original);
        // The lower bound shows that something was drawn, and the upper one that at least half of
        // the picture was left alone. The similarity then has to hold in the part without drawing.
        EXPECT_GT(c.drawnShare, 0.01) << family << ": the items, text and logo are drawn";
        EXPECT_LT(c.drawnShare, 0.5) << family;
        EXPECT_GE(c.psnr, 35.0) << family;
        // The logo's red where the job puts it: right, near the bottom.
        EXPECT_GT(LogoRedPixels(burned), 50) << family;
    }
}

TEST_F(FamilyBurnerIntegration, AnAvchdAvcOutputIsTheDrawnPictureOfTheAvi)
{
    // The encoder takes the rows the layer did not draw on from the decoder's 4:2:0 frame and the
    // rest from the drawn RGB. 1080 lines, so that the encoder's rate leaves little compression.
    const fs::path logo = m_dir / "logo.png";
    ASSERT_TRUE(WriteRoundLogo(logo, 48));
    // 14 frames are enough for the comparison, which looks at picture 12.
    fixtures::AvchdClipPlan plan;
    plan.video = fixtures::AvchdVideo::Mbaff1080i;
    plan.frames = 14;
    plan.mdpm = fixtures::DefaultCameraTable();
    std::string error;
    const auto clip = fixtures::WriteAvchdClip(plan, m_dir / "00009.MTS", &error);
    ASSERT_TRUE(clip) << error;
    // Both outputs use this one setup, so the same items, text and logo are drawn at the same
    // places in each.
    const auto job = [&](JobParent& p) {
        DrawItemsTextAndLogo(p, logo, false);
        p.Job().MsMTS = 2;
    };
    // The AVI is the reference: it carries the whole picture as drawn, with no rows taken from the
    // decoder's frame.
    const JobOutcome avi = RunJob(VideoFileAvchd, clip->path, m_dir / "1080.avi", BurnOutAvi, job);
    ASSERT_EQ(avi.exit, DWORD{kBurnInStateComplete}) << avi.text;
    const JobOutcome avc = RunJob(VideoFileAvchd, clip->path, m_dir / "1080.mp4", BurnOutMp4H264, job);
    ASSERT_EQ(avc.exit, DWORD{kBurnInStateComplete}) << avc.text;
    const fs::path shots = fs::path(burnintest::ProgramFolder()).parent_path() / "screenshots";
    fs::create_directories(shots);
    const QImage burned = DecodedFrame(avi.output, 12, m_dir / "1080-avi.png");
    const QImage encoded = DecodedFrame(avc.output, 12, shots / "burnin-avchd-1080-avc-frame.png");
    ASSERT_FALSE(burned.isNull() || encoded.isNull());
    // A row taken from the wrong place, or a drawn row replaced by the decoder's, would pull the
    // figure down; the encoder's own loss has to fit within the margin.
    EXPECT_GE(testsupport::Psnr(encoded, burned), 25.0);
}

namespace {

struct Flash {
    double time = -1;      // by the file's own time stamps, seconds; -1: none found
    double contrast = 0;   // how far above the other pictures' median it lies, in parts of that median
};

// The white picture: the brightest picture, well above the others (a starved encoder greys it).
Flash FindFlash(const fs::path& file, const fs::path& log)
{
    // The filter measures the mean brightness of each picture and prints it to the log. With
    // copyts the printed times are those of the file, not shifted to begin at zero.
    fixtures::RunProgram({"ffmpeg", "-v", "error", "-copyts", "-i", file.string(), "-map", "0:v:0", "-vf",
                          "signalstats,metadata=print:key=lavfi.signalstats.YAVG:file=" + log.string(), "-f", "null",
                          "-"});
    std::vector<std::pair<double, double>> pictures;  // brightness, time
    double time = 0;
    // The time of a picture is printed on a line before its brightness, so it is remembered until
    // the value arrives and the two are stored as a pair.
    for (const std::string& line : fixtures::OutputLines(ReadAll(log))) {
        const size_t at = line.find("pts_time:");
        if (at != std::string::npos)
            time = std::atof(line.c_str() + at + 9);
        const size_t y = line.find("YAVG=");
        if (y != std::string::npos)
            pictures.emplace_back(std::atof(line.c_str() + y + 5), time);
    }
    // With fewer than three pictures the median says nothing about the ordinary ones, so the empty
    // result stands.
    if (pictures.size() < 3)
        return {};
    // Sorted by brightness first: the brightest picture comes last, with its time, and the median
    // lies in the middle.
    std::sort(pictures.begin(), pictures.end());
    const double median = pictures[pictures.size() / 2].first;
    Flash f;
    // With a median of 100, a picture at 220 gives 1.2. The contrast is told even when the picture
    // is not bright enough to count as a flash and the time stays at -1.
    f.contrast = (pictures.back().first - median) / median;
    if (pictures.back().first > median + 4)
        f.time = pictures.back().second;
    return f;
}

// When the beep after the silence starts, by the file's own time stamps (seconds; -1: none).
double BeepTime(const fs::path& file)
{
    // Sound under -40 dB for at least 0.1 s counts as silence. Where it ends is printed to the log
    // at the info level, and that is the start of the beep.
    const auto r = fixtures::RunProgram({"ffmpeg", "-v", "info", "-nostats", "-copyts", "-i", file.string(), "-map", "0:a:0",
                                         "-af", "silencedetect=n=-40dB:d=0.1", "-f", "null", "-"});
    const size_t at = r.err.find("silence_end: ");
    // 13 is the length of the label with its space. The first match is used, so a later pause in
    // the sound does not matter.
    return at == std::string::npos ? -1 : std::atof(r.err.c_str() + at + 13);
}

} // namespace

// A camera's clip starts in an open GOP: its first two pictures are B pictures whose reference
// lies before the cut, which the decoder cannot show. Every output keeps the white picture and the
// beep that starts with it within a frame of each other.
TEST_F(FamilyBurnerIntegration, AnOpenGopClipKeepsSoundWithPictureInEveryOutputType)
{
    // Picture 9 is the white one, past the two that cannot be decoded. The sound is LPCM, so the
    // beep in the source is not blurred by a lossy codec.
    fixtures::AvchdClipPlan plan;
    plan.video = fixtures::AvchdVideo::Small;
    plan.frames = 36;
    plan.gop = 12;
    plan.openGop = true;
    plan.startInOpenGop = true;
    plan.flashFrame = 9;
    plan.mdpm = fixtures::DefaultCameraTable();
    plan.audio = fixtures::AvchdAudio::Lpcm;
    std::string error;
    const auto clip = fixtures::WriteAvchdClip(plan, m_dir / "00010.MTS", &error);
    ASSERT_TRUE(clip) << error;
    // Makes sure the clip has the difficult start; without it the outputs could pass and show
    // nothing about open GOPs.
    ASSERT_EQ(clip->Frames().front()->pictureType, 2) << "the clip starts with a B picture";
    // About 33.4 ms, the length of one picture at 29.97 a second.
    const double frame = 1001.0 / 30000.0;
    const Flash sourceFlash = FindFlash(clip->path, m_dir / "source.log");
    const double sourceBeep = BeepTime(clip->path);
    ASSERT_GE(sourceFlash.time, 0);
    // The source's own flash and beep must agree within half a frame, about 17 ms. A larger gap in
    // an output then comes from the burn.
    ASSERT_NEAR(sourceFlash.time, sourceBeep, frame / 2) << "the source's event";
    for (int32_t type : {BurnOutAvi, BurnOutAviCineform, BurnOutMpg, BurnOutMpgDvd, BurnOutMp4Mpeg2, BurnOutMp4H264,
                         BurnOutMp4Cineform, BurnOutWmv}) {
        SCOPED_TRACE("type " + std::to_string(type));
        const JobOutcome o = RunJob(VideoFileAvchd, clip->path, m_dir / ("sync" + std::to_string(type) + Extension(type)),
                                    type);
        ASSERT_EQ(o.exit, DWORD{kBurnInStateComplete}) << o.text;
        const Flash flash = FindFlash(o.output, m_dir / ("sync" + std::to_string(type) + ".log"));
        const double beep = BeepTime(o.output);
        // Both are checked first: if neither were found, two times of -1 would agree perfectly
        // below.
        ASSERT_GE(flash.time, 0);
        ASSERT_GE(beep, 0);
        EXPECT_NEAR(flash.time, beep, frame) << "picture " << flash.time << " s, sound " << beep << " s";
        // White as in the source, whatever the output's bit depth, not greyed by the encoder's rate.
        EXPECT_GT(flash.contrast, sourceFlash.contrast * 0.8) << "source " << sourceFlash.contrast;
    }
}

namespace {

// Every picture of a file in presentation order, greyed and shrunk to 64x48, as ffmpeg decodes it.
std::vector<std::vector<uint8_t>> SmallPictures(const fs::path& file)
{
    // Passthrough keeps ffmpeg from repeating or dropping pictures to even out the rate, which
    // would hide the very faults the caller looks for.
    const auto r = fixtures::RunProgram({"ffmpeg", "-v", "error", "-i", file.string(), "-map", "0:v:0", "-fps_mode",
                                         "passthrough", "-vf", "scale=64:48,format=gray", "-f", "rawvideo", "-"});
    std::vector<std::vector<uint8_t>> pictures;
    // A picture is 64 * 48 = 3072 bytes, one for each pixel. An incomplete one at the end of the
    // output is left out.
    for (size_t at = 0; at + 64 * 48 <= r.out.size(); at += 64 * 48)
        pictures.emplace_back(r.out.begin() + std::ptrdiff_t(at), r.out.begin() + std::ptrdiff_t(at + 64 * 48));
    return pictures;
}

double MeanDifference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b)
{
    double sum = 0;
    // The top two thirds, where the pictures carry their numbers, apart from the burned-in items.
    const size_t rows = a.size() * 2 / 3;
    // The limit counts bytes, not lines: two thirds of 3072 is 2048, the upper 32 of 48 lines.
    // Both pictures must have the same size, as those from SmallPictures do.
    for (size_t i = 0; i < rows; ++i)
        sum += std::abs(int(a[i]) - int(b[i]));
    return sum / double(rows);
}

} // namespace

// A recording whose first I picture is followed by two B pictures that show before it: AVCHD after
// an IDR picture, MPEG-2 (a program stream, an HDV 1080 tape) in a closed GOP, where they decode;
// or a recording cut in an open GOP, where they refer to a picture the file lacks. The file, and
// where the main window's In mark on its first frame lies.
struct LeadingClip {
    fs::path path;
    // A position in the file, in the form the job block takes as the start of a range.
    int64_t firstGop = 0;
};

std::optional<LeadingClip> MakeLeadingClip(int32_t kind, bool decodable, const fs::path& dir)
{
    // The tape, the program stream and the AVCHD clip each come from their own writer, but all are
    // reduced to a path and the position where the first picture begins. An empty result means
    // that the writer failed.
    if (kind == VideoFileHdv1080) {
        fixtures::HdvClipPlan plan;
        plan.gop = 12;
        plan.cutInGop = true;
        // A closed GOP tells the decoder that the leading pictures need nothing from before it, so
        // they can be shown; an open one leaves them without their reference.
        plan.cutGopClosed = decodable;
        plan.camera = fixtures::DefaultHdvCameraTable(plan.rateNum, plan.rateDen);
        std::string error;
        const auto tape = fixtures::WriteHdvClip(plan, dir / "tape.m2t", &error);
        EXPECT_TRUE(tape) << error;
        if (!tape)
            return std::nullopt;
        return LeadingClip{tape->path, tape->pictures[0].position};
    }
    if (kind == VideoFileMpeg2Ps) {
        std::vector<int64_t> gops;
        const auto path = ModClip(dir, false, true, 1, &gops, decodable);
        if (!path || gops.empty())
            return std::nullopt;
        // The noted position is that of the camera record, which takes one pack. The GOP itself
        // starts in the pack after it, and that is where the mark belongs.
        return LeadingClip{*path, gops[0] + int64_t(fixtures::kPsPack)};
    }
    std::string error;
    // The two variants get different names, so they could lie in one folder.
    const auto clip = fixtures::WriteAvchdClip(fixtures::LeadingPicturesPlan(decodable),
                                               dir / (decodable ? "00011.MTS" : "00012.MTS"), &error);
    EXPECT_TRUE(clip) << error;
    if (!clip)
        return std::nullopt;
    return LeadingClip{clip->path, clip->units[0].position};
}

// Burned whole or from an In mark on its first frame, every output type carries each picture
// ffmpeg decodes of the source once, at its place, and no other.
TEST_F(FamilyBurnerIntegration, EveryOutputHasEachPictureOfTheSourceThatDecodes)
{
    const std::vector<int32_t> every = {BurnOutAvi,      BurnOutAviCineform, BurnOutMpg,         BurnOutMpgDvd,
                                        BurnOutMp4Mpeg2, BurnOutMp4H264,     BurnOutMp4Cineform, BurnOutWmv};
    // AVCHD with a mark goes through every output type. The other rows use a few types each,
    // chosen so that each family is burned both with leading pictures that decode and with ones
    // that do not.
    const struct {
        int32_t kind;
        bool decodable, marked;
        std::vector<int32_t> types;
    } cases[] = {
        {VideoFileAvchd, true, true, every},
        {VideoFileAvchd, true, false, {BurnOutMp4H264}},
        {VideoFileAvchd, false, false, {BurnOutAvi, BurnOutMp4H264}},
        {VideoFileMpeg2Ps, true, false, {BurnOutAvi, BurnOutMp4H264}},
        {VideoFileMpeg2Ps, true, true, {BurnOutMpgDvd}},
        {VideoFileMpeg2Ps, false, false, {BurnOutAvi}},
        {VideoFileHdv1080, true, true, {BurnOutMp4H264}},
        {VideoFileHdv1080, false, false, {BurnOutMpg}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.kind == VideoFileAvchd ? "AVCHD" : c.kind == VideoFileHdv1080 ? "HDV" : "program stream") +
                     (c.decodable ? ", leading pictures that decode" : ", cut in an open GOP") +
                     (c.marked ? ", marked" : ""));
        // Each case has its own folder, since the clips and outputs have fixed names and would
        // otherwise overwrite those of another case.
        const fs::path dir = m_dir / (std::to_string(c.kind) + (c.decodable ? "d" : "o") + (c.marked ? "m" : ""));
        fs::create_directories(dir);
        const auto clip = MakeLeadingClip(c.kind, c.decodable, dir);
        ASSERT_TRUE(clip);
        const auto source = SmallPictures(clip->path);
        // The two leading pictures make the difference: 26 when they decode, 24 when their
        // reference is missing. This also proves the source before any burn is judged by it.
        ASSERT_EQ(source.size(), c.decodable ? 26u : 24u);
        for (int32_t type : c.types) {
            SCOPED_TRACE("type " + std::to_string(type));
            const JobOutcome o = RunJob(c.kind, clip->path, dir / (std::string("leading") + Extension(type)), type,
                                        [&](JobParent& p) {
                                            // The pictures change whole from one to the next: at
                                            // the rate a 320x240 picture gets by default, x264 runs
                                            // out of bits for the last ones.
                                            p.Job().BurnMp4H264Rate = 240;
                                            if (!c.marked)
                                                return;
                                            // The mark lies on the very first picture, so a marked
                                            // run must give the same pictures as an unmarked one.
                                            // The end is set to -1 for both position and index,
                                            // which leaves the range open to the end of the file.
                                            p.Job().rangeSet = 1;
                                            p.Job().rangeStartPosition = clip->firstGop;
                                            p.Job().rangeStartIndex = 0;
                                            p.Job().rangeEndPosition = -1;
                                            p.Job().rangeEndIndex = -1;
                                        });
            ASSERT_EQ(o.exit, DWORD{kBurnInStateComplete}) << o.text;
            // The count alone would miss one picture lost and another repeated, so the contents
            // are matched below as well.
            EXPECT_EQ(ProbeFile(o.output).frames, int(source.size()));
            const auto burned = SmallPictures(o.output);
            ASSERT_EQ(burned.size(), source.size());
            // Looks for the source picture nearest to each burned one, which must have the same
            // number. If picture 5 were shown twice, number 6 would find 5 as its best match.
            // Comparing for the nearest, not for equality, allows for the encoder's loss.
            for (size_t i = 0; i < burned.size(); ++i) {
                size_t best = 0;
                for (size_t j = 1; j < source.size(); ++j)
                    if (MeanDifference(burned[i], source[j]) < MeanDifference(burned[i], source[best]))
                        best = j;
                EXPECT_EQ(best, i) << "picture " << i << " is the source's picture " << best;
            }
        }
    }
}

TEST(Mp4FrameTiming, RatesAreMadeStandardForEachOutputType)
{
    // A duration near a standard rate is moved to it, and the fraction is given when it had to be
    // corrected: 335000 becomes 333666 with 30000/1001. The type matters too: 330000 goes to 30/1
    // for MPG but to 30000/1001 for DVD. DVD halves 50 and 59.94 pictures a second by decimating,
    // and needs a rate change for 416667. The last row would become zero if the duration were cut
    // to 32 bits.
    const struct {
        int64_t duration;
        int32_t type;
        int64_t normalised;
        int32_t numerator, denominator;
        bool decimate, rateChange;
    } cases[] = {
        {333667, BurnOutMp4H264, 333666, 0, 0, false, false},
        {333667, BurnOutMpg, 333666, 0, 0, false, false},
        {333667, BurnOutMpgDvd, 333666, 0, 0, false, false},
        {166833, BurnOutMpgDvd, 166833, 0, 0, true, false},
        {200000, BurnOutMpgDvd, 200000, 0, 0, true, false},
        {416667, BurnOutMpgDvd, 416666, 0, 0, false, true},
        {416667, BurnOutMpg, 416666, 0, 0, false, false},
        {800000, BurnOutMpg, 800000, 0, 0, false, true},
        {666667, BurnOutMpg, 666667, 0, 0, false, true},
        {335000, BurnOutMpg, 333666, 30000, 1001, false, false},
        {330000, BurnOutMpg, 333333, 30, 1, false, false},
        {401000, BurnOutMpgDvd, 400000, 25, 1, false, false},
        {330000, BurnOutMpgDvd, 333666, 30000, 1001, false, false},
        {int64_t(1) << 32, BurnOutMpg, int64_t(1) << 32, 0, 0, false, true},
    };
    for (const auto& c : cases) {
        // The fraction is passed in as 0/0, so any numerator or denominator in the result was put
        // there by the normalising.
        const Mp4FrameTiming t = NormaliseMp4FrameTiming({c.duration, 0, 0}, c.type);
        EXPECT_EQ(t.duration, c.normalised) << c.duration << " for type " << c.type;
        EXPECT_EQ(t.numerator, c.numerator) << c.duration << " for type " << c.type;
        EXPECT_EQ(t.denominator, c.denominator) << c.duration << " for type " << c.type;
        EXPECT_EQ(t.decimate, c.decimate) << c.duration << " for type " << c.type;
        EXPECT_EQ(t.rateChange, c.rateChange) << c.duration << " for type " << c.type;
    }
}

} // namespace
