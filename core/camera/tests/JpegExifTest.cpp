/*
 * Checks the EXIF reader on pictures whose contents are known, some built byte by byte in memory
 * and some tagged by exiftool. The helpers make a picture and read it back, and the tests compare
 * the values that come out. ReadPicture takes a buffer through a fresh reader and copies out what
 * the tests need before the sections are freed. In these tests a result of 1 goes with a picture
 * whose date was read and 0 with one that gave none, and a failed read leaves year and hour at -1.
 */
#include "core/camera/JpegExif.h"

#include "core/testsupport/MetaTestSupport.h"
#include "fixtures/JpegExifWriter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

using fixtures::Bytes;
using namespace fixtures;

namespace {

// Small pictures from ffmpeg with EXIF tags written by exiftool, one run for all.
std::vector<std::filesystem::path> ExifToolPictures(const std::vector<std::vector<std::string>>& tagSets)
{
    // Copies one blue picture per tag set and tags the copies in a single exiftool batch, so path
    // i belongs to tag set i. An empty list means that ffmpeg or exiftool failed; the caller has
    // to compare sizes before it indexes the result.
    std::string error;
    auto jpeg = FfmpegClip({"-f", "lavfi", "-i", "color=c=blue:s=32x24", "-frames:v", "1"}, "jpg", &error);
    if (!jpeg)
        return {};
    const auto dir = ScratchDir("exif-pictures");
    std::vector<std::filesystem::path> paths;
    std::vector<std::vector<std::string>> commands;
    for (size_t i = 0; i < tagSets.size(); ++i) {
        paths.push_back(dir / ("picture" + std::to_string(i) + ".jpg"));
        std::filesystem::copy_file(*jpeg, paths.back());
        std::vector<std::string> c{"-overwrite_original", "-q"};
        c.insert(c.end(), tagSets[i].begin(), tagSets[i].end());
        c.push_back(paths.back().string());
        commands.push_back(c);
    }
    if (!metatest::ExifToolBatch(commands))
        return {};
    return paths;
}

// Outcome of one buffer read. Make and model are strings of their own because the reader that
// filled them is gone by the time a test looks at them.
struct Read {
    int32_t result = 0;
    JpegExifValues v;
    std::string make, model;
};

Read ReadPicture(const Bytes& bytes)
{
    CJpegExifReader reader;
    Read r;
    r.result = reader.ReadBuffer(bytes.data(), int32_t(bytes.size()), &r.v);
    r.make = reader.ImageInfo().make;
    r.model = reader.ImageInfo().model;
    reader.FreeSections();
    return r;
}

// Builds a JPEG with one EXIF segment. The exif tags go into a directory of their own, reached
// through the 0x8769 entry appended to ifd0; when exif is empty that entry is left out. Both lists
// are taken by value, so the added entry does not reach the caller's list.
Bytes Picture(std::vector<TiffTag> ifd0, std::vector<TiffTag> exif, bool bigEndian = false)
{
    if (!exif.empty())
        ifd0.push_back(TiffDirectory(0x8769, std::move(exif)));
    return MinimalJpeg({ExifApp1(TiffBlock(ifd0, bigEndian))});
}

} // namespace

TEST(JpegExifTest, DateTexts)
{
    struct Case {
        const char* text;
        bool ok;
        int y, mo, d, h, mi, s;
    };
    // Missing seconds count as 0, but a text without a time is refused. A four-digit first number
    // is read as the year and a two-digit one as the day, so 07.04.2012 is 7 April. Days are
    // checked against the month and leap year: 29 February passes in 2012 and fails in 2011. Hour
    // 24 is refused.
    const Case cases[] = {
        {"2013:07:01 09:59:58", true, 2013, 7, 1, 9, 59, 58},
        {"2012:04:07 18:30", true, 2012, 4, 7, 18, 30, 0},
        {"2012/04/07 18:30:05", true, 2012, 4, 7, 18, 30, 5},
        // Day, month and year with dots, whatever the first number.
        {"07.04.2012 18:30:00", true, 2012, 4, 7, 18, 30, 0},
        {"13.04.2012 18:30:00", true, 2012, 4, 13, 18, 30, 0},
        {"2012.04.07 18:30:00", true, 2012, 4, 7, 18, 30, 0},
        {"2012:04", false, -1, 0, 0, -1, 0, 0},
        {"0000:00:00 00:00:00", false, -1, 0, 0, -1, 0, 0},
        {"2012:13:01 00:00:00", false, -1, 0, 0, -1, 0, 0},
        {"2011:02:29 00:00:00", false, -1, 0, 0, -1, 0, 0},
        {"2012:02:29 24:00:00", false, -1, 0, 0, -1, 0, 0},
        {"2012:02:29 23:59:59", true, 2012, 2, 29, 23, 59, 59},
        {"32.01.2012 10:00:00", false, -1, 0, 0, -1, 0, 0},
        {"", false, -1, 0, 0, -1, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Left without values, so the parser itself has to put -1 into year and hour when it
        // refuses a text. The other four are compared only on success.
        int32_t y, mo, d, h, mi, s;
        EXPECT_EQ(ParseExifDateText(c.text, &y, &mo, &d, &h, &mi, &s), c.ok);
        EXPECT_EQ(y, c.y);
        EXPECT_EQ(h, c.h);
        if (c.ok) {
            EXPECT_EQ(mo, c.mo);
            EXPECT_EQ(d, c.d);
            EXPECT_EQ(mi, c.mi);
            EXPECT_EQ(s, c.s);
        }
        // A picture carrying the text reads the same.
        const Read r = ReadPicture(Picture({}, {TiffAscii(0x9003, c.text)}));
        // The date is the one tag in this picture, so the result of the whole read follows from
        // whether the text could be parsed.
        EXPECT_EQ(r.result, c.ok ? 1 : 0);
        EXPECT_EQ(r.v.year, c.y);
        EXPECT_EQ(r.v.hour, c.h);
    }
}

TEST(JpegExifTest, ValuesAgreeWithExifTool)
{
    if (!metatest::HaveExifTool())
        GTEST_SKIP() << "exiftool missing";
    struct Case {
        const char* name;
        std::vector<std::string> tags;
        // Expected offset in minutes: -5 hours gives -300 and 9 hours give 540. OffsetTimeOriginal
        // wins over TimeZoneOffset, so +05:30 gives 330 and not the 180 of the 3 hours beside it.
        // 1500 is what a picture without a zone tag reports.
        int32_t zone;
    };
    // The # after a tag name makes exiftool store the number as given instead of looking it up as
    // a printed name.
    const std::vector<std::string> common{"-Make=Canon", "-Model=Canon EOS 5D", "-DateTimeOriginal=2013:07:01 09:59:58",
                                          "-ModifyDate=2013:07:01 10:00:00", "-ExposureProgram#=3",
                                          "-ExposureMode#=1", "-GainControl#=2", "-SubjectDistance=3.5",
                                          "-WhiteBalance#=1", "-LightSource#=10"};
    auto with = [&](std::vector<std::string> extra) {
        std::vector<std::string> t = common;
        t.insert(t.end(), extra.begin(), extra.end());
        return t;
    };
    // The last case has neither ExposureTime nor FNumber, so the reader must work from the APEX
    // tags. 1/128 s is stored as 7, since 2^-7 = 1/128, and f/4 as 4, since 2^(4/2) = 4.
    const std::vector<Case> cases = {
        {"little-endian", with({"-ExifByteOrder=II", "-ExposureTime=1/125", "-FNumber=5.6", "-TimeZoneOffset=-5"}),
         -300},
        {"big-endian", with({"-ExifByteOrder=MM", "-ExposureTime=1/60", "-FNumber=2.8", "-TimeZoneOffset=9"}), 540},
        {"offset time", with({"-ExposureTime=0.5", "-FNumber=11", "-OffsetTimeOriginal=+05:30", "-TimeZoneOffset=3"}),
         330},
        {"apex values", with({"-ShutterSpeedValue=1/128", "-ApertureValue=4"}), 1500},
    };
    std::vector<std::vector<std::string>> tagSets;
    for (const Case& c : cases)
        tagSets.push_back(c.tags);
    const auto paths = ExifToolPictures(tagSets);
    // Stops here when a tool failed and the list came back empty; the loop below indexes paths by
    // case number.
    ASSERT_EQ(paths.size(), cases.size());
    const auto tools = metatest::ExifToolMany(paths, {"DateTimeOriginal", "ExposureTime", "FNumber", "ExposureProgram",
                                                      "ExposureMode", "GainControl", "SubjectDistance", "WhiteBalance",
                                                      "LightSource", "Make", "Model", "ShutterSpeedValue",
                                                      "ApertureValue"});
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.name);
        const auto& path = paths[i];
        auto tool = tools[i];
        CJpegExifReader reader;
        JpegExifValues v;
        ASSERT_EQ(reader.ReadFile(path.c_str(), &v), 1);
        char date[32];
        std::snprintf(date, sizeof date, "%04d:%02d:%02d %02d:%02d:%02d", v.year, v.month, v.day, v.hour, v.minute,
                      v.second);
        EXPECT_EQ(tool["DateTimeOriginal"], date);
        EXPECT_EQ(v.timeZone, c.zone);
        // exiftool gives the APEX values converted to seconds and an f-number.
        const double exposure = std::stod(tool.count("ExposureTime") ? tool["ExposureTime"] : tool["ShutterSpeedValue"]);
        const double fNumber = std::stod(tool.count("FNumber") ? tool["FNumber"] : tool["ApertureValue"]);
        EXPECT_NEAR(v.exposureTime, exposure, 1e-6);
        EXPECT_NEAR(v.fNumber, fNumber, 1e-5);
        EXPECT_EQ(v.exposureProgram, std::stoi(tool["ExposureProgram"]));
        EXPECT_EQ(v.exposureMode, std::stoi(tool["ExposureMode"]));
        EXPECT_EQ(v.gainControl, std::stoi(tool["GainControl"]));
        EXPECT_NEAR(v.subjectDistance, std::stod(tool["SubjectDistance"]), 1e-6);
        EXPECT_EQ(v.whiteBalance, std::stoi(tool["WhiteBalance"]));
        EXPECT_EQ(v.lightSource, std::stoi(tool["LightSource"]));
        EXPECT_STREQ(reader.ImageInfo().make, tool["Make"].c_str());
        EXPECT_STREQ(reader.ImageInfo().model, tool["Model"].c_str());
        reader.FreeSections();

        // The buffer form reads the same.
        const Read r = ReadPicture(ReadBytes(path));
        EXPECT_EQ(r.result, 1);
        EXPECT_EQ(r.v.second, v.second);
        EXPECT_EQ(r.v.timeZone, v.timeZone);
        EXPECT_EQ(r.make, "Canon");
    }
    CJpegExifReader reader;
    JpegExifValues v;
    EXPECT_EQ(reader.ReadFile("/nonexistent/picture.jpg", &v), 0);
}

TEST(JpegExifTest, CanonMakerNote)
{
    // Builds a Canon maker note with two records: tag 4 carries white balance at index 7 and
    // distance at index 19, and tag 0x35 carries the zone in minutes at index 1.
    auto notes = [](int whiteBalance, int distance, int zone) {
        // Canon's records begin with their own size in bytes.
        std::vector<int64_t> shot(22, 0);
        // 22 shorts of 2 bytes each make 44. The zone record follows the same rule: four longs of
        // 4 bytes make 16.
        shot[0] = 44;
        shot[7] = whiteBalance;
        shot[19] = distance;
        return TiffMakerNote({TiffShort(4, shot), TiffLong(0x35, {16, zone, 0, 0})});
    };
    struct Case {
        int whiteBalance, distance, zone;
        int32_t lightSource;
        float subjectDistance;
    };
    // White balance codes are mapped to EXIF light sources, here 2 to 10, 8 to 11 and 6 to 4.
    // Distance is in centimetres, so 350 becomes 3.5 m, while 0xFFFF gives -1 and not 655.35. The
    // zone of -300 must survive as a signed number.
    const Case cases[] = {{2, 350, 540, 10, 3.5f}, {8, 0xFFFF, -300, 11, -1.0f}, {6, 100, 60, 4, 1.0f}};
    for (const Case& c : cases) {
        for (bool big : {false, true}) {
            // The trace number is the white balance times ten plus the byte order, so 21 means
            // white balance 2 in a big-endian picture.
            SCOPED_TRACE(c.whiteBalance * 10 + big);
            // The ordinary light source tag 0x9208 says 4, so a result of 10 or 11 shows that the
            // maker note takes precedence.
            const Bytes jpeg = Picture({TiffAscii(0x010F, "Canon"), TiffAscii(0x0110, "Canon EOS R")},
                                       {TiffAscii(0x9003, "2021:01:02 03:04:05"), TiffShort(0x9208, {4}),
                                        notes(c.whiteBalance, c.distance, c.zone)},
                                       big);
            const Read r = ReadPicture(jpeg);
            ASSERT_EQ(r.result, 1);
            EXPECT_EQ(r.v.lightSource, c.lightSource);
            EXPECT_FLOAT_EQ(r.v.subjectDistance, c.subjectDistance);
            EXPECT_EQ(r.v.timeZone, c.zone);
        }
    }
    // Maker notes of other makes are not read as Canon's.
    const Read nikon = ReadPicture(Picture({TiffAscii(0x010F, "NIKON")},
                                           {TiffAscii(0x9003, "2021:01:02 03:04:05"), notes(2, 350, 540)}));
    // This picture has no 0x9208 tag either, so 0 and 1500 are the values left when nothing
    // supplies a light source or a zone.
    EXPECT_EQ(nikon.v.lightSource, 0);
    EXPECT_EQ(nikon.v.timeZone, 1500);

    // exiftool reads the note as written.
    if (metatest::HaveExifTool()) {
        const Bytes jpeg = Picture({TiffAscii(0x010F, "Canon"), TiffAscii(0x0110, "Canon EOS R")},
                                   {TiffAscii(0x9003, "2021:01:02 03:04:05"), notes(2, 350, 540)});
        const auto path = metatest::WriteBytes("exif-canon", "canon.jpg", jpeg);
        auto tool = metatest::ExifTool(path, {"Canon:WhiteBalance", "Canon:TimeZone"});
        // exiftool gives the raw code 2 here, which the reader turns into light source 10 in the
        // first case above.
        EXPECT_EQ(tool["WhiteBalance"], "2");
        EXPECT_EQ(tool["TimeZone"], "540");
    }
}

TEST(JpegExifTest, DamagedPictures)
{
    const Bytes good = Picture({}, {TiffAscii(0x9003, "2013:07:01 09:59:58")});
    EXPECT_EQ(ReadPicture(good).result, 1);
    struct Case {
        const char* what;
        Bytes bytes;
        int32_t result;
    };
    std::vector<Case> cases;
    // Skips the first two bytes, the start marker FF D8.
    cases.push_back({"no start of image", Bytes(good.begin() + 2, good.end()), 0});
    cases.push_back({"cut inside the segment", Bytes(good.begin(), good.begin() + 30), 0});
    cases.push_back({"end of image first", MinimalJpeg({Bytes{0xFF, 0xD9, 0x00, 0x02}}), 0});
    // A segment length counts its own two bytes, so 2 is the smallest valid value. The APP0
    // segment in the next case has length 4 for two bytes of data.
    cases.push_back({"segment length below 2", MinimalJpeg({Bytes{0xFF, 0xE1, 0x00, 0x01}}), 0});
    cases.push_back({"no EXIF at all", MinimalJpeg({Bytes{0xFF, 0xE0, 0x00, 0x04, 1, 2}}), 0});
    {
        // A directory that claims more entries than the block holds is ignored.
        Bytes b = good;
        // Looks for the "II" byte order mark, which is there because good is little-endian. The
        // TIFF header takes 8 bytes and the first directory follows it, so bytes 8 and 9 after the
        // mark are its entry count, raised here to 65535.
        for (size_t i = 0; i + 1 < b.size(); ++i)
            if (b[i] == 'I' && b[i + 1] == 'I') {
                b[i + 8] = 0xFF;
                b[i + 9] = 0xFF;
                break;
            }
        cases.push_back({"entry count too large", b, 0});
    }
    {
        // Directories that point to themselves end at the depth limit.
        std::vector<TiffTag> exif{TiffAscii(0x9003, "2013:07:01 09:59:58"), TiffLong(0xA005, {8})};
        // Offset 8 is the first directory itself. It gets one 0x8769 entry that leads back to it
        // and a second, added by Picture, that leads to the real EXIF directory, whose 0xA005
        // entry also goes back to 8. The date must still be found.
        cases.push_back({"directory loop", Picture({TiffLong(0x8769, {8})}, exif), 1});
    }
    {
        // A value offset beyond the block skips the entry but not the others.
        std::vector<TiffTag> exif{TiffLong(0x829A, {1, 2, 3}), TiffAscii(0x9003, "2013:07:01 09:59:58")};
        Bytes b = Picture({}, exif);
        // Little-endian start of the entry: tag 0x829A, type 4 (long), count 3. Three longs take
        // 12 bytes and do not fit the 4-byte value field, so that field holds an offset.
        const BYTE entry[] = {0x9A, 0x82, 0x04, 0x00, 0x03, 0x00, 0x00, 0x00};
        for (size_t i = 0; i + 12 <= b.size(); ++i)
            if (std::memcmp(&b[i], entry, sizeof entry) == 0) {
                // The upper two bytes of the offset become 0x7FFF, which puts it near 2 GB, far
                // past the end of the block.
                b[i + 10] = 0xFF;
                b[i + 11] = 0x7F;
                break;
            }
        cases.push_back({"value offset beyond the block", b, 1});
    }
    {
        // Values beyond every range are clamped.
        std::vector<TiffTag> exif{TiffAscii(0x9003, "2013:07:01 09:59:58"), TiffRational(0xA403, 4000000000, 1),
                                  TiffSRational(0x882A, -2000000000, 1), TiffSRational(0x9201, -2000, 1)};
        const Read r = ReadPicture(Picture({}, exif));
        EXPECT_EQ(r.result, 1);
        // 4000000000 is above the largest int32_t and stops at that limit.
        EXPECT_EQ(r.v.whiteBalance, 2147483647);
        // -2000000000 hours would be -120000000000 minutes, so the result stops at the smallest
        // int32_t. It is written as a subtraction because 2147483648 does not fit an int literal.
        EXPECT_EQ(r.v.timeZone, -2147483647 - 1);
        // An APEX shutter value of -2000 would mean 2^2000 seconds, more than a float can hold,
        // and comes out as 0.
        EXPECT_EQ(r.v.exposureTime, 0.0f);
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Read r = ReadPicture(c.bytes);
        EXPECT_EQ(r.result, c.result);
        if (!c.result) {
            EXPECT_EQ(r.v.year, -1);
            EXPECT_EQ(r.v.hour, -1);
        }
    }
    // The comment segment, other segments and several pictures in a row through one reader.
    CJpegExifReader reader;
    JpegExifValues v;
    for (int i = 0; i < 3; ++i) {
        // Segment lengths include their own two bytes: 4 for "hi" and 3 for "x". The byte order
        // goes little, big, little over the three rounds, so nothing from the previous picture may
        // linger in the reader.
        const Bytes jpeg = MinimalJpeg({Bytes{0xFF, 0xFE, 0x00, 0x04, 'h', 'i'}, Bytes{0xFF, 0xFE, 0x00, 0x03, 'x'},
                                        ExifApp1(TiffBlock({TiffAscii(0x9003, "2013:07:01 09:59:58")}, i % 2)),
                                        Bytes{0xFF, 0xDB, 0x00, 0x03, 0x00}});
        EXPECT_EQ(reader.ReadBuffer(jpeg.data(), int32_t(jpeg.size()), &v), 1);
        reader.FreeSections();
    }
}
