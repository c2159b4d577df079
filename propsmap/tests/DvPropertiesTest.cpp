// The DV pages: DV AVI type 1 and 2 and raw DV through CVideoFile, DV in MOV through the box reader.

#include "PropsTestSupport.h"
#include "propsmap/FilePropAvi.h"
#include "propsmap/FilePropDV25MP4.h"
#include "propsmap/PropertyTexts.h"

#include "core/videofile/VideoFile.h"
#include "fixtures/DvFileWriter.h"
#include "fixtures/DvFrameWriter.h"
#include "fixtures/Tools.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace fixtures;
using propstest::Row;

namespace {

// One file to write and the page it must give: the fields down to tdat steer the fixture, those
// from type on are compared as literal text. The rows of the table are filled by position, so a
// field inserted or moved here shifts the values after it in each row.
struct DvCase {
    const char* name;
    DvContainer container;
    DvSystem system;
    int frames;
    // Zero-based numbers of the frames that become dropped entries. They still count as frames of
    // the file: 12 frames with {3, 7} dropped must read "12 (inc 2 dropped)".
    std::set<int64_t> dropped;
    bool timecode;
    // Goes into the frame's time code, so it has no effect when timecode is false. The raw NTSC
    // row shows this: drop is false there, yet the page must say "drop frame", which is what NTSC
    // without a time code gets.
    bool drop;
    bool wide;
    // Raw zone byte for the recording date pack. The table pairs 0x09 with "+9:00", 0x23 with
    // "-1:00" and 0xFF with no zone text.
    uint8_t zone;
    // Codes for the audio source pack, not rates or bits. By the table, sampling 0, 1 and 2 read
    // 48, 44.1 and 32 KHz, and quantisation 0 and 1 read 16 and 12 bit.
    int sampling, quantisation;
    bool locked;
    bool tdat;
    // What the page shows.
    const char* type;
    // The last field counts frames, and a semicolon before it marks drop frame. With 30 frames to
    // the NTSC second, 40 frames give "00:00:01;10" and 31 non-drop frames "00:00:01:01".
    const char* duration;
    const char* count;
    const char* systemText;
    const char* rate;
    const char* size;
    const char* aspect;
    const char* audio;
    // Compared exactly, with the line feed that ends a zone text; empty when the recording has no
    // zone.
    const char* zoneText;
};

// Opens the file through the model and builds its page rows while the model object is still alive.
PropertyRows RowsOf(const std::filesystem::path& path)
{
    CVideoFile file;
    int32_t status = 0;
    // EXPECT and not ASSERT, because a fatal assertion returns without a value and does not
    // compile in a function that returns rows. After a failed open the rows are still built, so
    // the callers' comparisons report too.
    EXPECT_NE(file.Open(path.c_str(), false, &status), nullptr) << status;
    return DvFilePropertyRows(&file);
}

} // namespace

TEST(DvProperties, PagesOfDvFilesShowTheirTables)
{
    propstest::UserLocale locale;
    // Type 2 appears twice, once with the Premiere chunk and once without, so that both filled and
    // empty "Prem" rows are checked.
    const DvCase cases[] = {
        {"AVI 2 PAL with dropped entries", DvContainer::Avi2, DvSystem::Pal, 12, {3, 7}, true, false, false, 0x09, 0,
         0, true, true, "DV AVI Type 2", "00:00:00:12", "12 (inc 2 dropped)", "625 (PAL)", "25.0000", "720 x 576",
         "4 x 3", "48 KHz, 16 bit, locked", "+9:00\n"},
        {"AVI 1 NTSC drop frame", DvContainer::Avi1, DvSystem::Ntsc, 40, {}, true, true, true, 0x23, 1, 0, false,
         true, "DV AVI Type 1", "00:00:01;10", "40", "525 (NTSC, drop frame)", "29.9700", "720 x 480", "16 x 9",
         "44.1 KHz, 16 bit, unlocked", "-1:00\n"},
        {"AVI 2 NTSC non-drop", DvContainer::Avi2, DvSystem::Ntsc, 31, {}, true, false, false, 0xFF, 2, 1, true,
         false, "DV AVI Type 2", "00:00:01:01", "31", "525 (NTSC, non-drop frame)", "29.9700", "720 x 480", "4 x 3",
         "32 KHz, 12 bit, locked", ""},
        {"raw NTSC without time code", DvContainer::Raw, DvSystem::Ntsc, 30, {}, false, false, false, 0x05, 0, 0,
         true, false, "Raw DV", "00:00:01;00", "30", "525 (NTSC, drop frame)", "29.9700", "720 x 480", "4 x 3",
         "48 KHz, 16 bit, locked", "+5:00\n"},
    };
    for (const DvCase& c : cases) {
        SCOPED_TRACE(c.name);
        DvFileOptions options;
        options.container = c.container;
        options.droppedFrames = c.dropped;
        // The chunk carries two time codes and two tape names. The page must show the second of
        // each, "10:20:30:11" and "TAPE-A", so mixing them up fails the checks below.
        if (c.tdat)
            options.chunksAtEnd.push_back(TdatListChunk("01:02:03:04", "10:20:30:11", "TAPE-O", "TAPE-A"));
        // The case name becomes the file name, so names in the table must differ and hold only
        // characters a file name allows.
        const auto path = ScratchDir("props-dv") / (std::string(c.name) + (c.container == DvContainer::Raw ? ".dv" : ".avi"));
        std::string error;
        // The writer asks the lambda for the picture of frame n. Failure is fatal here because the
        // rows below need the finished file.
        ASSERT_TRUE(WriteDvFile(path, c.system, c.frames,
                                [&](int64_t n, std::vector<uint8_t>& frame) {
                                    // A new description for each frame, so nothing set for one
                                    // frame carries over to the next.
                                    DvFrameDesc d;
                                    d.system = c.system;
                                    d.wide = c.wide;
                                    // Without this the description keeps its default time code
                                    // state, which is how the raw case gets a stream without one.
                                    if (c.timecode)
                                        d.timecode = DvTimecode{0, 0, 0, int(n), c.drop};
                                    d.recDate = RecDatePack(2021, 5, 6, c.zone);
                                    d.recTime = RecTimePack(7, 8, 9);
                                    d.aauxSource = AauxSourcePack(c.system, c.sampling, c.quantisation, c.locked);
                                    frame = MakeDvFrame(d);
                                },
                                options, &error))
            << error;
        const PropertyRows rows = RowsOf(path);
        EXPECT_EQ(Row(rows, "Type:"), c.type);
        EXPECT_EQ(Row(rows, "Subtype:"), "dvsd");
        // The expected text comes from the size on disk, so it follows the container's overhead
        // and the appended chunk without a number to maintain.
        EXPECT_EQ(Row(rows, "Size:"), SizeText(std::filesystem::file_size(path)));
        EXPECT_EQ(Row(rows, "Duration:"), c.duration);
        EXPECT_EQ(Row(rows, "Number of frames:"), c.count);
        EXPECT_EQ(Row(rows, "System:"), c.systemText);
        EXPECT_EQ(Row(rows, "Frame rate:"), c.rate);
        EXPECT_EQ(Row(rows, "Video size:"), c.size);
        EXPECT_EQ(Row(rows, "Display aspect ratio:"), c.aspect);
        EXPECT_EQ(Row(rows, "Audio sampling:"), c.audio);
        EXPECT_EQ(Row(rows, "Time zone:"), c.zoneText);
        // A raw stream gets no "Prem" rows at all. Row answers "(no row)" for a missing label,
        // which differs from the empty text of a row without a value.
        if (c.container == DvContainer::Raw) {
            EXPECT_EQ(rows.size(), 15u);
            EXPECT_EQ(Row(rows, "Prem Reel:"), "(no row)");
        } else {
            // In an AVI both rows are there even without the chunk, and then empty.
            EXPECT_EQ(Row(rows, "Prem Start timecode:"), c.tdat ? "10:20:30:11" : "");
            EXPECT_EQ(Row(rows, "Prem Reel:"), c.tdat ? "TAPE-A" : "");
        }
    }
}

// Here the expected values come from ffprobe and MediaInfo on files written by FFmpeg, so a
// mistake shared by our own fixture writer and the reader cannot hide.
TEST(DvProperties, FfmpegDvAgreesWithFfprobeAndMediainfo)
{
    propstest::UserLocale locale;
    std::string error;
    for (DvSystem system : {DvSystem::Pal, DvSystem::Ntsc}) {
        SCOPED_TRACE(system == DvSystem::Pal ? "PAL" : "NTSC");
        const auto raw = FfmpegDvClip(system, 2, "2021-05-06T07:08:09Z", "01:02:03:04", true, &error);
        ASSERT_TRUE(raw) << error;
        // The AVI is made from the raw clip, and both files then go through the same checks.
        const auto avi = FfmpegDvAvi(*raw, &error);
        ASSERT_TRUE(avi) << error;
        for (const auto& path : {*raw, *avi}) {
            SCOPED_TRACE(path.filename().string());
            const PropertyRows rows = RowsOf(path);
            const auto probe = propstest::FfprobeFile(path);
            // ffprobe gives a fraction and the page four decimals: 30000/1001 is 29.97003 against
            // "29.9700", hence a tolerance instead of equality.
            EXPECT_LE(std::fabs(propstest::Ratio(probe.Video("r_frame_rate")) -
                                std::atof(Row(rows, "Frame rate:").c_str())),
                      0.001);
            EXPECT_EQ(Row(rows, "Video size:"), probe.Video("width") + " x " + probe.Video("height"));
            const std::string dar = probe.Video("display_aspect_ratio");
            // Any ratio other than 16:9, an absent one included, is expected as 4 x 3.
            EXPECT_EQ(Row(rows, "Display aspect ratio:"), dar == "16:9" ? "16 x 9" : "4 x 3");
            // Two digits are what the two notations share: "48000" and "48 KHz, ..." both begin
            // with "48".
            EXPECT_EQ(Row(rows, "Audio sampling:").substr(0, 2), probe.Audio("sample_rate").substr(0, 2));
            EXPECT_EQ(Row(rows, "Size:"), SizeText(std::stoull(probe.format.at("size"))));
            EXPECT_EQ(Row(rows, "Number of frames:"),
                      propstest::MediaInfo(path, "Video", "FrameCount"));
        }
    }
}

TEST(DvProperties, DvInMovShowsTheFirstSamplesValues)
{
    propstest::UserLocale locale;
    std::string error;
    // The picture is asked for as 16:9, so the aspect check at the end cannot pass on a 4 x 3
    // value.
    const auto mov = FfmpegClip({"-f", "lavfi", "-i", "testsrc=size=720x576:rate=25:duration=1.2", "-f", "lavfi", "-i",
                                 "sine=frequency=440:sample_rate=48000:duration=1.2", "-c:v", "dvvideo", "-pix_fmt",
                                 "yuv420p", "-aspect", "16:9", "-c:a", "pcm_s16le", "-shortest"},
                                "mov", &error);
    ASSERT_TRUE(mov) << error;
    // The MOV page reads from an open file handle and not from a CVideoFile, so the handle has to
    // stay open while the rows are built.
    propstest::ReadHandle handle(*mov);
    const PropertyRows rows = DvMovPropertyRows(handle.Get());
    const auto probe = propstest::FfprobeFile(*mov);
    EXPECT_EQ(Row(rows, "Type:"), "MOV");
    EXPECT_EQ(Row(rows, "Subtype:"), probe.Video("codec_tag_string"));
    EXPECT_EQ(Row(rows, "Size:"), SizeText(std::filesystem::file_size(*mov)));
    EXPECT_EQ(Row(rows, "Number of frames:"), probe.Video("nb_frames"));
    // 1.2 seconds at 25 frames are 30 frames: one second and 5 frames.
    EXPECT_EQ(Row(rows, "Duration:"), "00:00:01:05");
    EXPECT_EQ(Row(rows, "System:"), "625 (PAL)");
    EXPECT_EQ(Row(rows, "Frame rate:"), "25.0000");
    EXPECT_EQ(Row(rows, "Video size:"), "720 x 576");
    EXPECT_EQ(Row(rows, "Display aspect ratio:"), "16 x 9");

    // A MOV whose video is not DV keeps its labels only.
    const auto h264 = FfmpegClip({"-f", "lavfi", "-i", "testsrc=size=64x48:rate=25:duration=0.2", "-c:v", "libx264"},
                                 "mov", &error);
    ASSERT_TRUE(h264) << error;
    propstest::ReadHandle other(*h264);
    // The file is a valid MOV, so what empties the values is the codec. The label is printed to
    // tell which row was filled.
    for (const PropertyRow& row : DvMovPropertyRows(other.Get()))
        EXPECT_EQ(row.value, "") << row.label;
}

TEST(DvProperties, RealRecordings)
{
    propstest::UserLocale locale;
    const auto mov = SamplePath("dv-ntsc-in-mov-15frames.mov");
    const auto dv = SamplePath("exiftool-DV.dv");
    // Both recordings are used below, so one missing file skips the whole test instead of failing
    // it.
    if (mov.empty() || dv.empty())
        GTEST_SKIP() << "the shared samples folder is absent";
    propstest::ReadHandle handle(mov);
    const PropertyRows rows = DvMovPropertyRows(handle.Get());
    // Compares the line count alone and leaves open whether the recording is drop frame.
    EXPECT_EQ(Row(rows, "System:").substr(0, 3), "525");
    EXPECT_EQ(Row(rows, "Video size:"), "720 x 480");
    EXPECT_EQ(Row(rows, "Display aspect ratio:"), "4 x 3");
    EXPECT_EQ(Row(rows, "Audio sampling:").substr(0, 6), "48 KHz");
    // Empty means that the row exists without a value; a missing row would give "(no row)".
    EXPECT_EQ(Row(rows, "Time zone:"), "");

    // A fragment of a frame is no file the model opens: the page keeps its labels.
    CVideoFile fragment;
    // The object whose open failed is handed to the page on purpose: it must still yield the 15
    // labels, with empty values.
    EXPECT_EQ(fragment.Open(dv.c_str(), false), nullptr);
    const PropertyRows labels = DvFilePropertyRows(&fragment);
    EXPECT_EQ(labels.size(), 15u);
    for (const PropertyRow& row : labels)
        EXPECT_EQ(row.value, "") << row.label;
    // A null model is accepted as well and gives the same number of rows.
    EXPECT_EQ(DvFilePropertyRows(nullptr).size(), 15u);
}
