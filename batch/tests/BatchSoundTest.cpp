// The sound of HDV, AVCHD, program-stream and MP4/MOV recordings extracted by a batch, read back by ffprobe.

#include "BatchWindowFixture.h"

#include "fixtures/AvchdClipWriter.h"
#include "fixtures/HdvClipWriter.h"
#include "fixtures/PsWriter.h"

using namespace batchtest;

// Runs "Extract Audio" over recordings of several families and checks with ffprobe which coding
// each sound file holds. The tests make their clips, copy them into the input folder under names
// of their own, and hand them to ExtractSound, which drives the window through one whole run and
// returns its log. The outputs are then looked up by the input's name with a new extension, so
// ps-ac3.mpg is expected as ps-ac3.ac3. The ffmpeg tool is needed for the clips, and the tests are
// skipped without it.
class BatchSoundGraph : public BatchWindowFixture {
protected:
    // The log of a batch's sound extraction of the files, each of which it must take.
    std::string ExtractSound(const std::vector<fs::path>& files)
    {
        Open();
        std::vector<std::string> paths;
        for (const fs::path& f : files)
            paths.push_back(f.string());
        Drop(paths);
        // EXPECT and not ASSERT, because gtest's ASSERT macros need a function that returns void.
        EXPECT_EQ(dlg->m_lstFiles.GetItemCount(), int(files.size())) << "every file is recognised";
        SetFolder(out);
        SelectOperation("Extract Audio");
        Start();
        // Real extractions run here, so the wait gets a limit of its own.
        EXPECT_TRUE(WaitIdle(120));
        return ReadLog(out / "Batch-log.txt");
    }
};

namespace {

std::string AudioCodec(const fs::path& file)
{
    // "a:0" picks the first audio stream and "csv=p=0" leaves out the section name, so the output
    // is the bare codec name.
    const auto probe = fixtures::RunProgram(
        {"ffprobe", "-v", "error", "-select_streams", "a:0", "-show_entries", "stream=codec_name", "-of", "csv=p=0",
         file.string()});
    // Keeps the first line only. Without a line break find gives npos and the whole output is
    // returned; a file that ffprobe cannot read gives an empty or foreign text and fails the
    // caller's comparison.
    return probe.out.substr(0, probe.out.find('\n'));
}

} // namespace

TEST_F(BatchSoundGraph, EachFamilyGivesItsSoundFile)
{
    if (!fixtures::HaveProgram("ffmpeg"))
        GTEST_SKIP() << "ffmpeg absent";
    fixtures::PsClipPlan ac3;
    ac3.seconds = 1;
    // Copied after the length is set, so both clips last one second and differ only in their
    // sound.
    fixtures::PsClipPlan mp2 = ac3;
    mp2.audio = "mp2";
    const auto psAc3 = fixtures::PsClip(ac3);
    const auto psMp2 = fixtures::PsClip(mp2);
    // Both results are dereferenced below, so a clip that could not be made has to end the test
    // here.
    ASSERT_TRUE(psAc3 && psMp2);
    fs::copy_file(*psAc3, dir / "ps-ac3.mpg");
    fs::copy_file(*psMp2, dir / "ps-mp2.mpg");
    fixtures::AvchdClipPlan avchd;
    avchd.mdpm = fixtures::DefaultCameraTable();
    ASSERT_TRUE(fixtures::WriteAvchdClip(avchd, dir / "clip.mts"));
    fixtures::HdvClipPlan hdv;
    // The camera table is made from the clip's own frame rate, so it has to follow any change of
    // the rate.
    hdv.camera = fixtures::DefaultHdvCameraTable(hdv.rateNum, hdv.rateDen);
    ASSERT_TRUE(fixtures::WriteHdvClip(hdv, dir / "tape.m2t"));

    const std::string log =
        ExtractSound({dir / "ps-ac3.mpg", dir / "ps-mp2.mpg", dir / "clip.mts", dir / "tape.m2t"});
    EXPECT_NE(log.find("4 files successfully processed, 0 failed"), std::string::npos) << log;
    // AC-3 is kept as it is in an .ac3 file, while the MP2 sound of the second clip arrives as
    // 16-bit PCM in a .wav file.
    EXPECT_EQ(AudioCodec(out / "ps-ac3.ac3"), "ac3");
    EXPECT_EQ(AudioCodec(out / "ps-mp2.wav"), "pcm_s16le");
    EXPECT_EQ(AudioCodec(out / "clip.ac3"), "ac3");
    const std::string tape = AudioCodec(out / "tape.wav");
    // For HDV either coding inside the .wav file is accepted.
    EXPECT_TRUE(tape == "pcm_s16le" || tape == "mp2") << tape;
}

TEST_F(BatchSoundGraph, AnMp4GivesItsAacOrPcmAndAClipWithoutSoundIsSkipped)
{
    if (!fixtures::HaveProgram("ffmpeg"))
        GTEST_SKIP() << "ffmpeg absent";
    const std::vector<std::string> video{"-f", "lavfi", "-i", "testsrc=size=160x120:rate=25:duration=1"};
    // Each call starts from a fresh copy of the video arguments, so the three clips share the
    // picture and differ in what is added.
    auto with = [&](std::vector<std::string> audio) {
        std::vector<std::string> args = video;
        args.insert(args.end(), audio.begin(), audio.end());
        return args;
    };
    const auto aac = fixtures::FfmpegClip(
        with({"-f", "lavfi", "-i", "sine=frequency=440:duration=1", "-c:v", "libx264", "-c:a", "aac", "-shortest"}),
        "mp4");
    const auto pcm = fixtures::FfmpegClip(
        with({"-f", "lavfi", "-i", "sine=frequency=440:duration=1", "-c:v", "libx264", "-c:a", "pcm_s16be",
              "-shortest"}),
        "mov");
    // No sound input is added, so this clip has a picture only.
    const auto silent = fixtures::FfmpegClip(with({"-c:v", "libx264"}), "mp4");
    ASSERT_TRUE(aac && pcm && silent);
    fs::copy_file(*aac, dir / "phone.mp4");
    fs::copy_file(*pcm, dir / "camera.mov");
    fs::copy_file(*silent, dir / "silent.mp4");

    const std::string log = ExtractSound({dir / "phone.mp4", dir / "camera.mov", dir / "silent.mp4"});
    // The clip without sound is skipped, and a skipped file counts as failed.
    EXPECT_NE(log.find("2 files successfully processed, 1 failed"), std::string::npos) << log;
    EXPECT_NE(log.find("File skipped - file does not have an audio track"), std::string::npos) << log;
    EXPECT_EQ(AudioCodec(out / "phone.aac"), "aac");
    // The clip holds big-endian PCM; a WAV file stores its samples little-endian, so the codec
    // name changes from s16be to s16le.
    EXPECT_EQ(AudioCodec(out / "camera.wav"), "pcm_s16le");
    // A skipped file must not leave an empty sound file behind.
    EXPECT_FALSE(fs::exists(out / "silent.wav"));
}

// MP3 in a ".mp3" sample description, which the reader leaves out: the log says the sound is of an
// unknown type, and why, where a file without sound is skipped.
TEST_F(BatchSoundGraph, AnMp4WhoseSoundCannotBeReadIsToldUnknown)
{
    if (!fixtures::HaveProgram("ffmpeg"))
        GTEST_SKIP() << "ffmpeg absent";
    const auto mp3 = fixtures::FfmpegClip({"-f", "lavfi", "-i", "testsrc=size=160x120:rate=25:duration=1", "-f",
                                           "lavfi", "-i", "sine=frequency=440:duration=1", "-c:v", "libx264", "-c:a",
                                           "libmp3lame", "-shortest"},
                                          "mov");
    ASSERT_TRUE(mp3);
    // Makes sure that the clip really holds MP3, so that the error below comes from the program's
    // reader and not from a clip without sound.
    EXPECT_EQ(AudioCodec(*mp3), "mp3") << "the fixture";
    fs::copy_file(*mp3, dir / "phone.mov");

    const std::string log = ExtractSound({dir / "phone.mov"});
    EXPECT_NE(log.find("ERROR: Unknown audio type - The sound of the input file (MPEG audio, sample description "
                       "\".mp3\") is in a coding that this program cannot read.\r\n"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("0 files successfully processed, 1 failed"), std::string::npos) << log;
    // Only the log may be in the folder, so a started but useless output would fail here under
    // whatever name it has.
    for (const auto& entry : fs::directory_iterator(out))
        EXPECT_EQ(entry.path().filename(), "Batch-log.txt") << "nothing else is written";
}
