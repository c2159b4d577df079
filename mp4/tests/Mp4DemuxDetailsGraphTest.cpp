// The demultiplexer's smaller promises: the rotation in its property bag, the recording time and
// the action camera's frame rate, the seeking calls, playback rate and audio pieces, and pins that
// come and go with the input connection.

#include "Mp4TestSupport.h"

#include "com/OleAuto.h"
#include "core/testsupport/Mp4TestFixtures.h"
#include "dshow/base/Errors.h"
#include "fixtures/Tools.h"

#include <gtest/gtest.h>

using namespace mp4play;
using namespace fixtures;

namespace {

// A box-writer movie: a 30-fps placeholder picture track and the given tracks.
std::filesystem::path Movie(const std::string& name, uint32_t creationTime, std::vector<Mp4TrackSpec> extra = {},
                            std::optional<int64_t> videoHeaderDuration = std::nullopt)
{
    // Callers work the time or the factor into the name, because it makes both the folder and the
    // file; two loop passes with one name would write over each other.
    Mp4MovieSpec plan;
    plan.creationTime = creationTime;
    Mp4TrackSpec video = PlaceholderVideoTrack(30, 30000, 1000);
    // Left empty except by the frame-rate test, which passes 1000 so that the picture's length can
    // be set against that of the metadata track.
    video.headerDuration = videoHeaderDuration;
    // The picture track goes in before the extra ones, so it comes first in the file whatever the
    // caller adds.
    plan.tracks.push_back(std::move(video));
    for (auto& t : extra)
        plan.tracks.push_back(std::move(t));
    const auto path = ScratchDir("mp4play-" + name) / (name + ".mov");
    // EXPECT rather than ASSERT, since gtest's fatal checks can only return from a void function.
    EXPECT_TRUE(WriteMovie(path, plan));
    return path;
}

// Asks the filter's property bag for one name and returns the string as plain chars, which is
// enough for digits. A failed read or a value that is not a BSTR gives an empty string, so callers
// judge by the HRESULT.
std::string ReadRotation(Mpeg4Demultiplexor* demux, const char* name, HRESULT* hr)
{
    // Zeroed means VT_EMPTY, so VariantClear has a valid variant to work on even when Read fails
    // and writes nothing.
    VARIANT v{};
    *hr = static_cast<IPropertyBag*>(demux)->Read(name, &v, nullptr);
    std::string text;
    if (SUCCEEDED(*hr) && v.vt == VT_BSTR)
        for (const char16_t* c = v.bstrVal; *c; ++c)
            text += char(*c);
    // Frees the BSTR, so it has to come after the characters are copied.
    VariantClear(&v);
    return text;
}

} // namespace

TEST(Mp4DemuxDetailsGraph, RotationIsReadFromThePropertyBag)
{
    auto turned = RotatedClip(180);
    auto upright = Clip("video-only");
    ASSERT_TRUE(turned && upright);
    DemuxGraph a(*turned), b(*upright);
    HRESULT hr;
    EXPECT_EQ(ReadRotation(a.demux, "rotation", &hr), "180");
    EXPECT_EQ(hr, S_OK);
    // Not found is expected both from the upright clip and from a different name on the turned
    // clip.
    ReadRotation(b.demux, "ROTATE", &hr);
    EXPECT_EQ(hr, VFW_E_NOT_FOUND);
    ReadRotation(a.demux, "Orientation", &hr);
    EXPECT_EQ(hr, VFW_E_NOT_FOUND);
    EXPECT_EQ(static_cast<IPropertyBag*>(a.demux)->Read(nullptr, nullptr, nullptr), E_INVALIDARG);
}

TEST(Mp4DemuxDetailsGraph, RecordingTimesBeforeAndAfterNineteenSeventy)
{
    // The wanted times count 100-nanosecond units from 1601. The file counts seconds from 1904:
    // 9561628800 seconds lead from 1601 to 1904 and 2082844800 more to 1970. So 3700000000 gets
    // the first number only and falls in 2021, while 1000000, too small for a date after 1970,
    // gets both.
    struct Case {
        uint32_t creation;
        int64_t want;
        int32_t source;
    };
    const Case cases[] = {
        {1000000, (1000000LL + 2082844800LL + 9561628800LL) * 10000000LL, 1},   // taken as seconds since 1970
        {2082844800u, 0, 0},                                                    // 1970-01-01: no date
        {0, 0, 0},
        {3700000000u, (3700000000LL + 9561628800LL) * 10000000LL, 1},
    };
    for (const auto& c : cases) {
        DemuxGraph g(Movie("created-" + std::to_string(c.creation), c.creation));
        ASSERT_EQ(g.built, S_OK);
        // A value that no row expects, so the check on the source fails if the call leaves it
        // unwritten.
        int32_t source = -1;
        EXPECT_EQ(g.demux->GetRecordingTime(&source), c.want) << c.creation;
        EXPECT_EQ(source, c.source) << c.creation;
    }
}

TEST(Mp4DemuxDetailsGraph, AnActionCamerasGpmfTrackGivesTheRecordedFrameRate)
{
    GpmfGps g;
    g.entries.assign(1, Gps5Entry(GpsPoint{}));
    // The movie time scale is 1000: the video lasts 1000 units.
    for (const auto& [factor, want] : {std::pair{30, 30.0}, std::pair{15, 15.0}}) {
        Mp4TrackSpec gpmf = MetadataTrack("meta", "gpmd", {GpmfSample(g)}, 1000, 1000);
        // Only this length differs between the two runs. 30000 units against the picture's 1000
        // must read as 30 frames a second, and 15000 as 15. The picture track itself runs at 30,
        // so the second case shows that the rate is not simply taken from it.
        gpmf.headerDuration = 1000 * factor;
        DemuxGraph d(Movie("gpmf-" + std::to_string(factor), 3700000000u, {gpmf}, 1000));
        ASSERT_EQ(d.built, S_OK);
        double rate = 0;
        EXPECT_TRUE(d.demux->GetFrameRate(&rate));
        EXPECT_DOUBLE_EQ(rate, want) << factor;
    }
}

TEST(Mp4DemuxDetailsGraph, SeekingCallsFollowThePinThatOwnsSeeking)
{
    auto path = Clip("h264-aac-2997");
    ASSERT_TRUE(path);
    DemuxGraph g(*path);
    ASSERT_EQ(g.built, S_OK);
    // Pin 0 is the input and pin 1 the video, which puts the first sound pin at 2.
    CComQIPtr<IMediaSeeking> video(g.demux->VideoPin()), audio(g.demux->GetPin(2));
    ASSERT_TRUE(video && audio);
    const GUID mediaTime = TIME_FORMAT_MEDIA_TIME;
    EXPECT_EQ(video->SetTimeFormat(&mediaTime), S_OK);
    EXPECT_EQ(audio->SetTimeFormat(&mediaTime), E_NOTIMPL);
    LONGLONG start = 10000000, stop = 50000000;
    EXPECT_EQ(audio->SetPositions(&start, AM_SEEKING_AbsolutePositioning, nullptr, 0), S_OK);   // no effect
    // Neither is a position that can come back, so the check for 0 proves that the call wrote it
    // and that the audio pin's request did not move the start.
    LONGLONG current = -1, end = -1;
    video->GetPositions(&current, &end);
    EXPECT_EQ(current, 0);
    // The stop is given as a distance from the new start: 10000000 + 50000000 = 60000000, or six
    // seconds in 100-nanosecond units.
    EXPECT_EQ(video->SetPositions(&start, AM_SEEKING_AbsolutePositioning, &stop, AM_SEEKING_IncrementalPositioning),
              S_OK);
    video->GetPositions(&current, &end);
    EXPECT_EQ(current, 10000000);
    EXPECT_EQ(end, 60000000);
    // With no positioning flags nothing is to be moved, and the call says so with S_FALSE instead
    // of an error.
    EXPECT_EQ(video->SetPositions(nullptr, 0, nullptr, 0), S_FALSE);
    DWORD caps = AM_SEEKING_CanPlayBackwards;
    // S_FALSE is a success code, so a caller who tests with FAILED would take playing backwards as
    // supported.
    EXPECT_EQ(video->CheckCapabilities(&caps), S_FALSE);
}

TEST(Mp4DemuxDetailsGraph, ARateDividesTheTimes)
{
    auto path = Clip("video-only");
    ASSERT_TRUE(path);
    DemuxGraph g(*path);
    ASSERT_EQ(g.built, S_OK);
    CComQIPtr<IMediaSeeking> video(g.demux->VideoPin());
    ASSERT_EQ(video->SetRate(2.0), S_OK);
    LONGLONG start = 0;
    ASSERT_EQ(video->SetPositions(&start, AM_SEEKING_AbsolutePositioning, nullptr, 0), S_OK);
    g.RunToEnd();
    const auto frames = g.video->Samples();
    ASSERT_FALSE(frames.empty());
    std::vector<int64_t> times = StartTimes(frames);
    // Samples may arrive in decoding order, where frames with later times come first. Only this
    // copy is sorted; the loop below still pairs each sample's own start and stop.
    std::sort(times.begin(), times.end());
    for (size_t i = 0; i < times.size(); ++i) {
        // The clip has a frame every 400000 units (40 ms), and double rate halves that: frame 3
        // stands at 600000 instead of 1200000.
        EXPECT_EQ(times[i], int64_t(i) * 400000 / 2);
        EXPECT_EQ(frames[i].stop, frames[i].start + 1);   // all but DV carry stop = start + 1
    }
}

TEST(Mp4DemuxDetailsGraph, AudioGoesOutInPiecesOfTheChunkSize)
{
    Mp4TrackSpec sound;
    sound.handler = "soun";
    sound.timeScale = 48000;
    sound.sampleEntry = SoundSampleEntry("sowt", 2, 16, 48000);
    // Each sample is 5000 stereo 16-bit frames of 4 bytes, which makes the 20000 bytes agree with
    // the duration of 5000 at 48000 a second.
    for (int i = 0; i < 3; ++i)
        sound.samples.push_back({Bytes(20000, uint8_t(i + 1)), 5000});
    DemuxGraph g(Movie("chunks", 3700000000u, {sound}));
    ASSERT_EQ(g.built, S_OK);
    ASSERT_EQ(g.audio.size(), 1u);
    // Set once the graph is built but before it runs, so every piece is cut to this size.
    g.demux->AudioChunkSize = 8192;
    g.RunToEnd();
    const auto pieces = g.audio[0]->Samples();
    // Each of the three samples is cut into 8192 + 8192 + 3616 = 20000 bytes. A piece never spans
    // two samples, or there would be eight.
    ASSERT_EQ(pieces.size(), 9u);
    // One sample lasts about 1041666.7 units, which is no whole number; hence the tolerance of 2
    // on the starts and stops below.
    const double d = 5000 * 1e7 / 48000;
    for (int s = 0; s < 3; ++s) {
        // The pieces split the sample's time in proportion to their bytes.
        const int64_t start = pieces[3 * s].start, stop = pieces[3 * s + 2].stop;
        EXPECT_NEAR(double(start), s * d, 2);
        EXPECT_NEAR(double(stop), (s + 1) * d, 2);
        EXPECT_EQ(pieces[3 * s].data.size(), 8192u);
        EXPECT_EQ(pieces[3 * s + 1].data.size(), 8192u);
        EXPECT_EQ(pieces[3 * s + 2].data.size(), 3616u);
        EXPECT_EQ(pieces[3 * s + 1].start, pieces[3 * s].stop);
        EXPECT_EQ(pieces[3 * s + 2].start, pieces[3 * s + 1].stop);
        // The second piece ends after 16384 of 20000 bytes, so at about 853333 of the sample's
        // 1041667 units.
        EXPECT_EQ(pieces[3 * s + 1].stop, start + int64_t(16384.0 * double(stop - start) / 20000));
    }
}

TEST(Mp4DemuxDetailsGraph, PinsGoWithTheInputAndComeBackWithIt)
{
    auto audioOnly = mp4test::FfmpegClipByName("pcm-s16le");
    ASSERT_TRUE(audioOnly);
    DemuxGraph g(*audioOnly);
    ASSERT_EQ(g.built, S_OK);
    EXPECT_EQ(g.demux->GetPinCount(), 3);   // input, the sound and "Meta"
    EXPECT_EQ(g.demux->MetaPin(), g.demux->GetPin(2));
    // Fetched while the connection stands, since a disconnected pin can no longer name its
    // partner, and the reconnection needs it.
    CComPtr<IPin> upstream;
    g.demux->GetPin(0)->ConnectedTo(&upstream);
    ASSERT_EQ(g.graph->Disconnect(upstream), S_OK);
    // The graph's Disconnect breaks one side only, so both pins have to be disconnected before
    // they can be joined again.
    ASSERT_EQ(g.graph->Disconnect(g.demux->GetPin(0)), S_OK);
    // Only the input is left: the output pins belong to the connected file, so pin pointers from
    // before must not be used after this.
    EXPECT_EQ(g.demux->GetPinCount(), 1);
    ASSERT_EQ(g.graph->ConnectDirect(upstream, g.demux->GetPin(0), nullptr), S_OK);
    EXPECT_EQ(g.demux->GetPinCount(), 3);
}
