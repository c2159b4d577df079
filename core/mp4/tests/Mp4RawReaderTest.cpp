/*
 * Tests of CMP4RawReader, from opening a file to its answers about video, sound, camera, date and
 * position. A movie is described in an Mp4MovieSpec, written to disk through metatest, opened as a
 * reader and compared with expected values; one test reads a recorded sample, and the sound
 * codings come from clips that ffmpeg makes during the run. Dates, camera names and positions
 * travel in a "udta" box, which must be in extraMoovBoxes before the file is written. The failure
 * side is checked as well: the HRESULT, and what is left in the output variables.
 */
#include "core/mp4/Mp4RawReader.h"

#include "core/base/UtcFields.h"
#include "core/testsupport/MetaTestSupport.h"
#include "dshow/base/Errors.h"
#include "fixtures/GpsFixtures.h"
#include "fixtures/Tools.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>

using namespace Mpeg4DemuxNamespace;
using fixtures::Bytes;
using fixtures::Mp4Box;
using fixtures::Mp4MovieSpec;

namespace {

Mp4MovieSpec DvMovie(uint32_t frames = 3)
{
    Mp4MovieSpec plan;
    plan.quickTime = true;
    plan.timeScale = 600;
    plan.tracks.push_back(fixtures::PlaceholderVideoTrack(frames));
    return plan;
}

Mp4MovieSpec AudioOnlyMovie()
{
    // Each of the four samples holds 1024 ticks of two 16-bit channels, 1024 * 2 * 2 = 4096 bytes,
    // so sizes and durations agree with the "twos" entry. The "udta" box supplies a make without a
    // model, and a position.
    Mp4MovieSpec plan;
    fixtures::Mp4TrackSpec audio;
    audio.handler = "soun";
    audio.timeScale = 48000;
    audio.sampleEntry = fixtures::SoundSampleEntry("twos", 2, 16, 48000);
    for (int i = 0; i < 4; ++i)
        audio.samples.push_back({Bytes(4096, 1), 1024});
    plan.tracks.push_back(audio);
    plan.extraMoovBoxes.push_back(Mp4Box("udta")
                                      .Add(fixtures::QuickTimeTextItem("\xA9mak", "Zoom"))
                                      .Add(fixtures::QuickTimeTextItem("\xA9xyz", "+48.8577+002.2950/")));
    return plan;
}

// Seconds since 1601 of a file time in 100-ns units, as calendar fields.
void FileTimeFields(int64_t t, int* y, int* mo, int* d, int* h, int* mi, int* s)
{
    int32_t Y, M, D, H, MI, S;
    // Ten million units of 100 ns make a second, and 11644473600 seconds lie between 1601 and
    // 1970. A file time of 11644477200 * 10000000 therefore becomes 3600, which is 1970-01-01
    // 01:00:00.
    UnixSecondsToUtcFields(t / 10000000 - 11644473600LL, &Y, &M, &D, &H, &MI, &S);
    *y = Y, *mo = M, *d = D, *h = H, *mi = MI, *s = S;
}

} // namespace

TEST(Mp4RawReaderTest, AcceptsOnlyFilesThatBeginAsMovies)
{
    struct Case {
        const char* what;
        // The bytes are built when the loop reaches the case. Some lambdas hold a reference to the
        // local "good", so the table must not outlive this function.
        std::function<Bytes()> bytes;
        bool accepted;
    };
    const Bytes good = fixtures::BuildMovie(DvMovie());
    const Case cases[] = {
        {"ftyp first", [&] { return good; }, true},
        {"ftyp with the 64-bit size form",
         [&] {
             // Box sizes are big-endian, so the four bytes are put together by hand.
             const uint32_t size = uint32_t(good[0]) << 24 | good[1] << 16 | good[2] << 8 | good[3];
             Bytes b(good.size() + 8, 0);
             // A 32-bit size of 1 says that the true size follows the type as 64 bits. The header
             // grows from 8 to 16 bytes, hence size + 8. Just the lowest byte of the long size is
             // filled in, which holds as long as the enlarged "ftyp" stays below 256 bytes.
             const BYTE head[16] = {0, 0, 0, 1, 'f', 't', 'y', 'p', 0, 0, 0, 0, 0, 0, 0, uint8_t(size + 8)};
             std::memcpy(b.data(), head, sizeof head);
             // The source skips its old 8-byte header and the target its new 16-byte one, so the
             // copy ends exactly at the end of b. Offsets stored inside the movie are not
             // adjusted; the case is about opening alone.
             std::memcpy(b.data() + 16, good.data() + 8, good.size() - 8);
             return b;
         },
         true},
        {"ftyp of 64 KiB", [&] {
             Bytes b = good;
             // This byte of the size counts units of 65536, so the box now claims at least 64 KiB
             // although the bytes behind it are unchanged.
             b[1] = 1;
             return b;
         },
         false},
        {"classic QuickTime movie box first",
         [&] {
             Mp4MovieSpec plan = DvMovie();
             plan.moovFirst = true;
             Bytes b = fixtures::BuildMovie(plan);
             const uint32_t size = uint32_t(b[0]) << 24 | b[1] << 16 | b[2] << 8 | b[3];
             // Removing the leading box by its own size leaves the next box, the movie box, at
             // offset 0, so the file has no "ftyp" in front.
             b.erase(b.begin(), b.begin() + size);
             return b;
         },
         true},
        {"noise", [] { return Bytes(4096, 0x5A); }, false},
        {"too short", [] { return Bytes{0, 0, 0, 8, 'f', 't'}; }, false},
        {"no tracks",
         [] {
             Mp4MovieSpec plan;
             return fixtures::BuildMovie(plan);
         },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto path = metatest::WriteBytes("rawreader-open", "file.mov", c.bytes());
        HRESULT hr;
        auto reader = metatest::OpenReader(path, &hr);
        if (c.accepted) {
            EXPECT_EQ(hr, S_OK);
            EXPECT_NE(reader->VideoTrack(), nullptr);
        } else {
            // A refused file still yields a reader object, but one without a movie. The accepted
            // cases look at the video track instead, which shows that parsing went further than
            // the first box.
            EXPECT_EQ(hr, VFW_E_TYPE_NOT_ACCEPTED);
            EXPECT_EQ(reader->Movie(), nullptr);
        }
    }
    // Both usual forms of a bad handle, INVALID_HANDLE_VALUE and null, give the same error.
    CMP4RawReader reader;
    EXPECT_EQ(reader.Open(INVALID_HANDLE_VALUE, nullptr), E_HANDLE);
    EXPECT_EQ(reader.Open(nullptr, nullptr), E_HANDLE);
    EXPECT_TRUE(FAILED(reader.OpenFile("/nonexistent/folder/file.mp4")));
    // After the failed opens the same reader has no movie: questions with an HRESULT answer
    // E_UNEXPECTED, and the camera name is an empty string.
    int64_t d;
    EXPECT_EQ(reader.GetDuration(&d), E_UNEXPECTED);
    EXPECT_EQ(reader.GetCameraName(), "");
}

TEST(Mp4RawReaderTest, RecordingTimeFromTheHeaderWhenTheCameraGaveNone)
{
    struct Case {
        // The header counts seconds since 1904 and the reader answers in 100-ns units since 1601.
        // The two epochs are 9561628800 seconds apart.
        uint32_t creation;
        int64_t fileTime;
    };
    // 2082844800 is 1970 counted from 1904; a header with exactly that value gives no time, just
    // as 0 does. For 3570000000 the sum is 13131628800 seconds since 1601, which is 2017-02-15
    // 10:40:00. For 3600 the 1904-to-1970 distance is added as well, giving 1970-01-01 01:00:00.
    const Case cases[] = {{0, 0},
                          {2082844800u, 0},
                          // Below 1970 in 1904 seconds: taken as seconds since 1970.
                          {3600, (3600 + 2082844800LL + 9561628800LL) * 10000000},
                          {3570000000u, (3570000000LL + 9561628800LL) * 10000000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.creation);
        Mp4MovieSpec plan = DvMovie();
        plan.creationTime = c.creation;
        auto reader = metatest::OpenReader(metatest::WriteMovie("rawreader-dates", "a.mov", plan));
        ASSERT_NE(reader->Movie(), nullptr);
        EXPECT_EQ(reader->RecordingTime(), c.fileTime);
        // The source is 1 in each case, even where the resulting time is 0, so it does not tell
        // whether there is a date.
        EXPECT_EQ(reader->DateSource(), 1);
    }
    Mp4MovieSpec plan = DvMovie();
    plan.creationTime = 3600;
    auto reader = metatest::OpenReader(metatest::WriteMovie("rawreader-dates", "b.mov", plan));
    int y, mo, d, h, mi, s;
    FileTimeFields(reader->RecordingTime(), &y, &mo, &d, &h, &mi, &s);
    EXPECT_EQ(y, 1970);
    EXPECT_EQ(h, 1);

    // A camera date wins over the header.
    plan.extraMoovBoxes.push_back(
        Mp4Box("udta").Add(fixtures::QuickTimeTextItem("\xA9" "day", "2014-05-06T12:34:56+0200")));
    // The "\xA9" "day" literal is split because d and a are hex digits: written in one piece, the
    // escape would swallow them.
    reader = metatest::OpenReader(metatest::WriteMovie("rawreader-dates", "c.mov", plan));
    EXPECT_EQ(reader->DateSource(), 0);
    FileTimeFields(reader->RecordingTime(), &y, &mo, &d, &h, &mi, &s);
    EXPECT_EQ(y, 2014);
    EXPECT_EQ(mo, 5);
    EXPECT_EQ(d, 6);
    // The hour stays 12 and is not moved to 10, the UTC hour: the recording time keeps the
    // camera's wall clock, and the +0200 is held apart as 120 minutes.
    EXPECT_EQ(h, 12);
    EXPECT_EQ(mi, 34);
    EXPECT_EQ(s, 56);
    EXPECT_EQ(reader->Movie()->timeZone, 120);
}

TEST(Mp4RawReaderTest, CameraNameFromMakeModelAndSoftware)
{
    // The expected texts show the joining rules. A make is left out where the model already begins
    // with it, whatever the case of the letters; outer spaces are trimmed; a software text that
    // starts with the camera name loses that part and goes in brackets. With neither make nor
    // model the name is "Unknown".
    struct Case {
        const char* make;
        const char* model;
        const char* software;
        const char* text;
    };
    const Case cases[] = {
        {"Canon", "Canon EOS R5", "Canon EOS R5 Firmware 1.0", "Canon EOS R5 (Firmware 1.0)"},
        {nullptr, nullptr, "1.0", "Unknown (1.0)"},
        {"  Sony ", "ILCE-7M3", nullptr, "Sony ILCE-7M3"},
        {"Apple", "apple iPhone", nullptr, "apple iPhone"},
        {"GoPro", nullptr, nullptr, "GoPro"},
        {nullptr, "HERO9", nullptr, "HERO9"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        Mp4MovieSpec plan = DvMovie();
        Mp4Box udta("udta");
        // A null field writes no item at all, which is a different input from an item with empty
        // text.
        if (c.make)
            udta.Add(fixtures::QuickTimeTextItem("\xA9mak", c.make));
        if (c.model)
            udta.Add(fixtures::QuickTimeTextItem("\xA9mod", c.model));
        if (c.software)
            udta.Add(fixtures::QuickTimeTextItem("\xA9swr", c.software));
        plan.extraMoovBoxes.push_back(udta);
        auto reader = metatest::OpenReader(metatest::WriteMovie("rawreader-camera", "a.mov", plan));
        EXPECT_EQ(reader->GetCameraName(), c.text);
    }
}

TEST(Mp4RawReaderTest, AudioOnlyFilesAnswerAllButTheVideoQuestions)
{
    auto reader = metatest::OpenReader(metatest::WriteMovie("rawreader-audio", "a.mov", AudioOnlyMovie()));
    ASSERT_NE(reader->Movie(), nullptr);
    EXPECT_EQ(reader->VideoTrack(), nullptr);
    EXPECT_EQ(reader->GetCameraName(), "Zoom");
    double lat, lon, alt;
    EXPECT_EQ(reader->GetLocation(&lat, &lon, &alt), 2);
    // The position is given in seconds of arc: 48.8577 degrees * 3600 = 175887.72.
    EXPECT_NEAR(lat, 48.8577 * 3600, 1e-6);
    EXPECT_EQ(reader->GetAudioType(), Mp4AudioPcmBigEndian);
    Mp4AudioCodecInfo audio;
    EXPECT_EQ(reader->GetAudioCodecInfo(&audio), S_OK);
    EXPECT_EQ(audio.channels, 2);
    int32_t source;
    // There is no metadata track here, so the position in the user data is what counts as the GPS
    // source.
    EXPECT_TRUE(reader->GetGpsSource(&source));
    EXPECT_EQ(source, Mp4GpsLocation);

    // From here on the questions need a video track. Those with an HRESULT fail with E_UNEXPECTED,
    // while the sample size has no error code and answers 0.
    int64_t d;
    EXPECT_EQ(reader->GetDuration(&d), E_UNEXPECTED);
    GpsFixValues fix;
    EXPECT_EQ(reader->GetCammFix(&fix), E_UNEXPECTED);
    EXPECT_EQ(reader->GetGpmfFix(&fix), E_UNEXPECTED);
    int32_t sample, index;
    EXPECT_EQ(reader->GetMetaSampleAtTime(0, &sample, &index), E_UNEXPECTED);
    Mp4VideoCodecInfo video;
    EXPECT_EQ(reader->GetVideoCodecInfo(&video), E_UNEXPECTED);
    EXPECT_EQ(reader->GetVideoSampleSize(0), 0);
}

TEST(Mp4RawReaderTest, ShortReadsAreFailures)
{
    const auto path = metatest::WriteMovie("rawreader-short", "a.mov", DvMovie());
    auto reader = metatest::OpenReader(path);
    ASSERT_NE(reader->Movie(), nullptr);
    const int64_t length = reader->Length();
    BYTE buffer[64];
    std::memset(buffer, 0xEE, sizeof buffer);
    EXPECT_EQ(reader->Read(length - 8, 8, buffer), S_OK);
    // Eight of the sixteen bytes exist, yet the call fails: a partial read is not passed off as
    // success. Reading nothing at the very end, below, is still allowed.
    EXPECT_TRUE(FAILED(reader->Read(length - 8, 16, buffer)));
    EXPECT_TRUE(FAILED(reader->Read(length + 100, 4, buffer)));
    EXPECT_EQ(reader->Read(length, 0, buffer), S_OK);

    // A sample table that points past the end of the file: the sample is not read at all.
    Mp4MovieSpec plan = DvMovie(2);
    // The override lists two chunk offsets. 64 lies near the start of the file, while 0x7FFFFF00
    // is close to 2 GiB and far beyond this small file. Opening still succeeds, since the offset
    // matters when the sample is read.
    plan.tracks[0].stcoOverride = Mp4Box::Full("stco", 0, 0).U32(2).U32(64).U32(0x7FFFFF00);
    reader = metatest::OpenReader(metatest::WriteMovie("rawreader-short", "b.mov", plan));
    ASSERT_NE(reader->VideoTrack(), nullptr);
    BYTE sample[16];
    // Starting at -1 shows that ReadSample itself sets the count to 0 when it fails.
    int32_t got = -1;
    EXPECT_TRUE(FAILED(reader->VideoTrack()->ReadSample(1, sample, sizeof sample, &got)));
    EXPECT_EQ(got, 0);
}

TEST(Mp4RawReaderTest, GpsSourcesInTheirOrder)
{
    fixtures::GpsPoint p;
    p.latitude = 10;
    p.longitude = 20;
    struct Case {
        const char* what;
        fixtures::Mp4TrackSpec track;
        int32_t source;
    };
    const std::vector<Case> cases = {
        {"nmea", fixtures::MetadataTrack("text", "text", {fixtures::TextSample(fixtures::NmeaRmc(p))}), Mp4GpsNmea},
        {"rtmd", fixtures::MetadataTrack("meta", "rtmd", {fixtures::RtmdSample({})}), Mp4GpsRtmd},
        {"gpmf",
         fixtures::MetadataTrack("meta", "gpmd", {fixtures::GpmfSample({"200101000000.000", {10000000, 10000000, 1000, 1000, 100}, {fixtures::Gps5Entry(p)}})}),
         Mp4GpsGpmf},
        {"camm", fixtures::MetadataTrack("camm", "camm", {fixtures::CammGpsPacket(p, 1.6e9, 0, 0)}), Mp4GpsCamm},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Mp4MovieSpec plan = DvMovie();
        plan.tracks.push_back(c.track);
        // Each movie carries a position in its user data besides the metadata track, so the
        // expected source also proves that the track is preferred to that position.
        plan.extraMoovBoxes.push_back(Mp4Box("udta").Add(fixtures::QuickTimeTextItem("\xA9xyz", "+01.0+002.0/")));
        auto reader = metatest::OpenReader(metatest::WriteMovie("rawreader-gps", "a.mov", plan));
        ASSERT_NE(reader->MetaTrack(), nullptr);
        int32_t source = -1;
        EXPECT_TRUE(reader->GetGpsSource(&source));
        EXPECT_EQ(source, c.source);
    }
    Mp4MovieSpec none = DvMovie();
    auto reader = metatest::OpenReader(metatest::WriteMovie("rawreader-gps", "b.mov", none));
    int32_t source = -1;
    // Without any source the call returns false but still writes Mp4GpsNone over the -1.
    EXPECT_FALSE(reader->GetGpsSource(&source));
    EXPECT_EQ(source, Mp4GpsNone);
}

TEST(Mp4RawReaderTest, DvInMovSampleIsReadDespiteItsCut)
{
    const auto path = metatest::Sample("dv-ntsc-in-mov-15frames.mov");
    if (path.empty())
        GTEST_SKIP() << "samples folder absent";
    HRESULT hr;
    auto reader = metatest::OpenReader(path, &hr);
    ASSERT_EQ(hr, S_OK);
    EXPECT_TRUE(reader->IsDv25());
    EXPECT_EQ(reader->GetAudioType(), Mp4AudioPcmBigEndian);
    Mp4VideoCodecInfo video;
    EXPECT_EQ(reader->GetVideoCodecInfo(&video), S_OK);
    EXPECT_EQ(video.codecName, "DV25");
    EXPECT_EQ(video.width, 720);
    EXPECT_EQ(video.height, 480);
    EXPECT_EQ(video.frameRateNum, 30000u);
    EXPECT_EQ(video.frameRateDen, 1001u);
    EXPECT_EQ(video.interlace, 1);
    // The file holds fewer frames than this: the count comes from the table and not from the data
    // present.
    EXPECT_EQ(video.frameCount, 2400);  // as the sample table lists
    EXPECT_EQ(reader->dvTimeZone, 1500);  // date packs empty
    EXPECT_EQ(reader->dvDropFrame, 0);    // its time code counts every frame
    EXPECT_EQ(reader->dvAudioFrequency, 480);
    EXPECT_EQ(reader->dvAudioBits, 16);
    EXPECT_EQ(reader->dvWide, 0);

    // exiftool reads the same movie header date.
    if (metatest::HaveExifTool()) {
        auto tool = metatest::ExifTool(path, {"CreateDate"});
        int y, mo, d, h, mi, s;
        // Both sides come from the movie header, so the fields are printed in exiftool's own
        // "YYYY:MM:DD hh:mm:ss" form and compared as text.
        FileTimeFields(reader->RecordingTime(), &y, &mo, &d, &h, &mi, &s);
        char text[32];
        std::snprintf(text, sizeof text, "%04d:%02d:%02d %02d:%02d:%02d", y, mo, d, h, mi, s);
        EXPECT_EQ(tool["CreateDate"], text);
    }
}

namespace {

// A tiny recording of ffmpeg's with the sound coded as asked (no sound track without a coding).
struct SoundCase {
    const char* name;
    // Extra ffmpeg arguments: the sound inputs first, then their coding. An empty list makes a
    // clip without sound.
    std::vector<std::string> sound;
    const char* extension;
    const char* tags;         // ffprobe's codec tags of the sound streams
    int32_t audioType;
    const char* unreadText;   // empty where the sound is read, or there is none
};
// GoogleTest finds this overload by its argument type and prints the short name in failure
// messages.
void PrintTo(const SoundCase& c, std::ostream* os) { *os << c.name; }

class Mp4RawReaderSound : public testing::TestWithParam<SoundCase> {};

} // namespace

// Sound the reader cannot read leaves the file without an audio track, and the reader says why.
TEST_P(Mp4RawReaderSound, SoundItCannotReadIsToldInWords)
{
    const SoundCase& c = GetParam();
    std::vector<std::string> args{"-f", "lavfi", "-i", "testsrc=size=64x48:rate=25:duration=0.2"};
    // ffmpeg applies an option to the next file named after it, so the sound inputs must come
    // before the video coding options, which belong to the output.
    args.insert(args.end(), c.sound.begin(), c.sound.end());
    args.insert(args.end(), {"-c:v", "libx264", "-pix_fmt", "yuv420p"});
    std::string error;
    const auto clip = fixtures::FfmpegClip(args, c.extension, &error);
    ASSERT_TRUE(clip) << error;
    const auto probe = fixtures::RunProgram({"ffprobe", "-v", "error", "-select_streams", "a", "-show_entries",
                                             "stream=codec_tag_string", "-of", "csv=p=0", clip->string()});
    std::string tags = probe.out;
    // ffprobe prints one tag per line. Turning line ends into spaces leaves a space after each
    // tag, so two sound streams read ".mp3 mp4a ".
    std::replace(tags.begin(), tags.end(), '\n', ' ');
    // Checked ahead of the reader, so that a change in how ffmpeg labels the stream shows up as a
    // fault of the clip.
    EXPECT_EQ(tags, c.tags) << "the fixture";
    auto reader = std::make_unique<CMP4RawReader>();
    ASSERT_EQ(reader->OpenFile(clip->c_str()), S_OK);
    ASSERT_NE(reader->VideoTrack(), nullptr);
    EXPECT_EQ(reader->GetAudioType(), c.audioType);
    EXPECT_EQ(reader->UnreadSoundText(), c.unreadText);
}

namespace {

std::vector<std::string> Sine(int rate, std::vector<std::string> coding)
{
    std::vector<std::string> args{"-f", "lavfi", "-i", "sine=sample_rate=" + std::to_string(rate) + ":duration=0.2"};
    args.insert(args.end(), coding.begin(), coding.end());
    return args;
}

} // namespace

// The "mp4a" tag alone does not decide the outcome: the same encoder gives unread sound at 22050
// Hz and Mp4AudioOther at 48000 Hz. In AacBesideMp3 the unreadable stream comes first, yet the AAC
// stream is chosen and no text is given. Its explicit maps are needed because ffmpeg would
// otherwise keep a single sound stream.
INSTANTIATE_TEST_SUITE_P(
    Codings, Mp4RawReaderSound,
    testing::Values(
        SoundCase{"Mp3InMov", Sine(48000, {"-c:a", "libmp3lame"}), "mov", ".mp3 ", Mp4AudioNone,
                  "The sound of the input file (MPEG audio, sample description \".mp3\") is in a coding that this "
                  "program cannot read."},
        SoundCase{"Mpeg2AudioInMp4", Sine(22050, {"-c:a", "libmp3lame"}), "mp4", "mp4a ", Mp4AudioNone,
                  "The sound of the input file (MPEG audio, sample description \"mp4a\") is in a coding that this "
                  "program cannot read."},
        SoundCase{"OpusInMp4", Sine(48000, {"-c:a", "libopus"}), "mp4", "Opus ", Mp4AudioNone,
                  "The sound of the input file (sample description \"Opus\") is in a coding that this program "
                  "cannot read."},
        SoundCase{"Mpeg1AudioInMp4", Sine(48000, {"-c:a", "libmp3lame"}), "mp4", "mp4a ", Mp4AudioOther, ""},
        SoundCase{"Aac", Sine(48000, {"-c:a", "aac"}), "mp4", "mp4a ", Mp4AudioAac, ""},
        SoundCase{"AacBesideMp3", Sine(48000, {"-f", "lavfi", "-i", "sine=duration=0.2", "-map", "0", "-map", "1",
                                               "-map", "2", "-c:a:0", "libmp3lame", "-c:a:1", "aac"}),
                  "mov", ".mp3 mp4a ", Mp4AudioAac, ""},
        SoundCase{"NoSound", {}, "mp4", "", Mp4AudioNone, ""}),
    [](const auto& info) { return std::string(info.param.name); });
