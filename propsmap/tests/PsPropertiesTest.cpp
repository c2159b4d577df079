// The program-stream page and its Geotagging page: ffmpeg's streams with AC-3, LPCM and MPEG audio
// against ffprobe; camera name, time zone and GPS against the camera records the fixture put in.

#include "PropsTestSupport.h"
#include "fixtures/FileContents.h"
#include "propsmap/FilePropPS.h"
#include "propsmap/FilePropPSGPS.h"
#include "propsmap/PropertyTexts.h"
#include "propsmap/PsStreamProbe.h"

#include "fixtures/PsWriter.h"
#include "fixtures/Tools.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>

using namespace fixtures;
using propstest::Row;

namespace {

// The tests build MPEG program streams on disk, run the property code over them and compare its
// rows with ffprobe, MediaInfo or the values put in. Each stream starts with a camera-name pack
// and has camera records inserted into it, except for one that is deliberately shifted. The bytes
// go through a scratch file because the property code reads from an open file handle. Rows are
// looked up by their label text, so a changed label breaks these tests as surely as a changed
// value.
std::filesystem::path WriteStream(const std::string& name, const PsBytes& bytes)
{
    const auto path = ScratchDir("props-ps") / (name + ".mpg");
    // The temporary stream is destroyed at the end of this statement, so the file is flushed and
    // closed before its path is handed to a reader. Binary mode keeps 0x0A bytes from being
    // expanded on Windows.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return path;
}

PsBytes ReadStream(const std::filesystem::path& path)
{
    return fixtures::FileContents<PsBytes>(path);
}

// Builds one numerator and denominator pair; the denominator defaults to 1, so R(35) is 35 and
// R(3125, 100) is 31.25.
AriRationalValue R(uint16_t num, uint16_t den = 1) { return {num, den, false}; }

// Fills one record whose values the tests below expect back as text, so a change here needs the
// matching expectation changed too. The zone of 540 minutes, for instance, is expected as
// "+09:00".
AriRecordValues GpsRecord()
{
    AriRecordValues v;
    v.timeZoneMinutes = 540;
    v.gps = true;
    v.latitudeRef = 'N';
    // The seconds are 6000/100, a full 60.00, which is the edge case: the page is expected to show
    // 59.9 and not 60.0.
    v.latitude[0] = R(35), v.latitude[1] = R(39), v.latitude[2] = R(6000, 100);
    v.longitudeRef = 'E';
    v.longitude[0] = R(139), v.longitude[1] = R(44), v.longitude[2] = R(3125, 100);
    v.altitude = R(405, 10);
    v.gpsTime[0] = R(13), v.gpsTime[1] = R(5), v.gpsTime[2] = R(75, 10);
    v.speedRef = 'K';
    v.speed = R(36);
    v.directionRef = 'T';
    v.direction = R(2755, 10);
    v.gpsDate = "2014:07:21";
    return v;
}

// ffmpeg's stream with a camera-name pack in front and a camera record before every GOP.
std::filesystem::path CameraStream(const std::string& name, const PsClipPlan& plan, const AriRecordValues& record,
                                   std::string* error)
{
    // A failed clip gives an empty path, with the reason left in error; callers test the path
    // before opening it.
    const auto clip = PsClip(plan, error);
    if (!clip)
        return {};
    // The callback ignores its index and returns the same record every time, so it makes no
    // difference to the result which of them is read.
    const PsBytes stream = InsertCameraRecords(ReadStream(*clip), [&](int) { return std::optional(record); });
    // The name pack has to be built first and the stream appended to it, as the pack belongs in
    // front of everything else.
    PsBytes out = BuildMviNamePack("Panasonic", "HDC-SD9", 0);
    out.insert(out.end(), stream.begin(), stream.end());
    return WriteStream(name, out);
}

} // namespace

// Runs one clip per audio format through the page. The sizeLabel column picks the row that
// describes the audio's size, since LPCM is checked by bits per sample and the other two by bit
// rate.
TEST(PsProperties, PageAgreesWithFfprobeAndTheCameraRecord)
{
    propstest::UserLocale locale;
    struct Case {
        const char* name;
        const char* audio;
        const char* format;
        const char* sizeLabel;
    };
    const Case cases[] = {
        {"ac3", "ac3", "AC-3", "Audio bit rate:"},
        {"lpcm", "pcm_dvd", "LPCM", "Bits per sample:"},
        {"mp2", "mp2", "MPEG-1 Layer 2", "Audio bit rate:"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PsClipPlan plan;
        plan.audio = c.audio;
        plan.aspect = "16:9";
        std::string error;
        const auto path = CameraStream(c.name, plan, GpsRecord(), &error);
        // This assertion leaves the whole test, so the remaining formats do not run once a clip
        // cannot be made.
        ASSERT_FALSE(path.empty()) << error;
        propstest::ReadHandle handle(path);
        const PropertyRows rows = PsPropertyRows(handle.Get());
        const auto probe = propstest::FfprobeFile(path);

        EXPECT_EQ(Row(rows, "Type:"), "MPEG-2 program stream");
        EXPECT_EQ(Row(rows, "Subtype:"), "2048 byte packets");
        EXPECT_EQ(Row(rows, "Profile/Level:"), "Main@Main");
        EXPECT_EQ(Row(rows, "Size:"), SizeText(std::filesystem::file_size(path)));
        // A difference of up to one second is accepted between the duration text and ffprobe's
        // fractional duration.
        EXPECT_LE(std::fabs(double(propstest::DurationSeconds(Row(rows, "Duration:"))) - probe.Duration()), 1.0);
        // atof reads the leading number of the row and ignores any text after it; ffprobe gives
        // the rate as a ratio, so 30000/1001 is compared as about 29.970.
        EXPECT_NEAR(std::atof(Row(rows, "Frame rate:").c_str()), propstest::Ratio(probe.Video("r_frame_rate")), 0.001);
        // Whatever ffprobe reports other than "progressive" is expected as Interlaced.
        EXPECT_EQ(Row(rows, "Frame type:"), probe.Video("field_order") == "progressive" ? "Progressive" : "Interlaced");
        EXPECT_EQ(Row(rows, "Video size:"), probe.Video("width") + " x " + probe.Video("height"));
        EXPECT_EQ(Row(rows, "Display aspect ratio:"), "16 x 9");
        EXPECT_EQ(Row(rows, "Audio format:"), c.format);
        EXPECT_EQ(Row(rows, "Audio sampling:"), SamplingText(std::stoi(probe.Audio("sample_rate"))));
        // MediaInfo supplies the LPCM sample depth. For the other formats the integer division
        // turns 448000 bits per second, for example, into "448 kbps".
        if (std::string(c.sizeLabel) == "Bits per sample:")
            EXPECT_EQ(Row(rows, c.sizeLabel), propstest::MediaInfo(path, "Audio", "BitDepth"));
        else
            EXPECT_EQ(Row(rows, c.sizeLabel), std::to_string(std::stoi(probe.Audio("bit_rate")) / 1000) + " kbps");
        // Compares the first character only, which leaves the page free to add text after a
        // single-digit count.
        EXPECT_EQ(Row(rows, "Channels:").substr(0, 1), probe.Audio("channels"));
        EXPECT_EQ(Row(rows, "Time zone:"), "+09:00");
        EXPECT_EQ(Row(rows, "Camera:"), "Panasonic HDC-SD9");
    }
}

// Covers zones that are negative, positive, out of range and absent, then a stream the page cannot
// recognise. The synthetic stream is built once, and each case inserts its own record into a copy.
TEST(PsProperties, ZonesCamerasAndStreamsTheProbeRefuses)
{
    propstest::UserLocale locale;
    struct Case {
        const char* name;
        bool zone;
        int minutes;
        const char* text;
    };
    // 0x87C is 2172 minutes, or 36 hours 12 minutes, so it must give an empty row. The "none" case
    // also carries 0 minutes, but with the zone flag off it must stay blank and not read as
    // "+00:00".
    const Case cases[] = {{"west", true, -60, "-01:00"}, {"east", true, 540, "+09:00"},
                          {"beyond a day", true, 0x87C, ""}, {"none", false, 0, ""}};
    PsSyntheticPlan plan;
    plan.audioKind = 6;   // MPEG-2 audio: no audio values
    plan.pictures = IbbpGop(12, 90000, 3600, false);
    const PsBytes stream = BuildSyntheticPs(plan);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AriRecordValues v;
        v.hasTimeZone = c.zone;
        v.timeZoneMinutes = c.minutes;
        PsBytes out = BuildPrivateStream2NamePack("HDR-SR12 ROM", 0);
        const PsBytes withRecord = InsertCameraRecords(stream, [&](int) { return std::optional(v); });
        out.insert(out.end(), withRecord.begin(), withRecord.end());
        const auto path = WriteStream(std::string("zone-") + c.name, out);
        propstest::ReadHandle handle(path);
        const PropertyRows rows = PsPropertyRows(handle.Get());
        EXPECT_EQ(Row(rows, "Time zone:"), c.text);
        // The pack was given "HDR-SR12 ROM"; the trailing " ROM" must not reach the page.
        EXPECT_EQ(Row(rows, "Camera:"), "HDR-SR12");
        EXPECT_EQ(Row(rows, "Audio format:"), "");
        EXPECT_EQ(Row(rows, "Channels:"), "");
    }

    // A stream that does not start with a pack header: labels 0 to 10.
    PsBytes shifted(100, 0);
    // The 100 zero bytes push the valid stream away from the start of the file, so its content is
    // intact but its first bytes are not.
    shifted.insert(shifted.end(), stream.begin(), stream.end());
    const auto path = WriteStream("shifted", shifted);
    propstest::ReadHandle handle(path);
    const PropertyRows rows = PsPropertyRows(handle.Get());
    // The rows themselves must still be there, all eleven of them, with labels but empty values.
    EXPECT_EQ(rows.size(), 11u);
    for (const PropertyRow& row : rows)
        EXPECT_EQ(row.value, "") << row.label;
}

// Checks the text of each GPS value, then that a record lacking the block is refused. The handle
// is declared before the page, so it is destroyed after it.
TEST(PsProperties, GeotaggingPageShowsTheFirstRecordsBlock)
{
    propstest::UserLocale locale;
    PsClipPlan plan;
    plan.audio = "";
    plan.seconds = 1;
    std::string error;
    const auto path = CameraStream("gps", plan, GpsRecord(), &error);
    ASSERT_FALSE(path.empty()) << error;
    propstest::ReadHandle handle(path);
    CFilePropPSGPS page;
    page.m_hFile = handle.Get();
    // These two settings decide the last rows: format 1 turns 2014:07:21 into 21/07/2014, and the
    // twelve-hour flag turns 13:05:07.5 into 01:05:07.500 PM.
    page.m_dateFormat = 1;
    page.m_twelveHour = true;
    // ReadGps has to succeed before the rows are asked for, and it needs the handle set above.
    ASSERT_TRUE(page.ReadGps());
    const PropertyRows rows = page.ProbeRows();
    EXPECT_EQ(Row(rows, "Latitude:"), "35\xC2\xB0 39' 59.9\" N");
    EXPECT_EQ(Row(rows, "Longitude:"), "139\xC2\xB0 44' 31.2\" E");
    EXPECT_EQ(Row(rows, "Altitude:"), "40.5 m");
    EXPECT_EQ(Row(rows, "Speed:"), "36.0 km/h");
    EXPECT_EQ(Row(rows, "Track:"), "275.5\xC2\xB0 true");
    // The record's direction of 2755/10 belongs to the Track row, so this row has to stay empty.
    EXPECT_EQ(Row(rows, "Image Direction:"), "");
    EXPECT_EQ(Row(rows, "GPS Time:"), "01:05:07.500 PM UTC");
    EXPECT_EQ(Row(rows, "GPS Date:"), "21/07/2014");

    // A record without its GPS block: no page.
    AriRecordValues plain = GpsRecord();
    // Only the flag is cleared; the coordinates stay in the structure, so the refusal depends on
    // the flag alone.
    plain.gps = false;
    const auto without = CameraStream("nogps", plan, plain, &error);
    propstest::ReadHandle other(without);
    CFilePropPSGPS none;
    none.m_hFile = other.Get();
    EXPECT_FALSE(none.ReadGps());
}
