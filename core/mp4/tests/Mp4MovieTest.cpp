/*
 * Checks what the movie parser gathers from the metadata of an MP4 or MOV file: date and zone,
 * place, camera names, EXIF values and track tables. Most tests build a small movie in memory, add
 * the boxes or tracks under test to a common base, parse it and compare the fields of the
 * resulting movie. Dates are compared in seconds since 1904 as the camera's wall clock, with the
 * zone held apart in minutes, and places in seconds of arc. Damaged boxes are mixed in to pin down
 * which values are left unset. The last test runs clips from ffmpeg through the same parser and
 * compares the result with exiftool's report.
 */
#include "core/mp4/Mp4Movie.h"

#include "core/base/UtcFields.h"
#include "core/testsupport/MetaTestSupport.h"
#include "core/testsupport/Mp4TestReaders.h"
#include "fixtures/GpsFixtures.h"
#include "fixtures/JpegExifWriter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>

using namespace Mpeg4DemuxNamespace;
using fixtures::Bytes;
using fixtures::Mp4Box;
using fixtures::Mp4MovieSpec;

namespace {

// Keeps the byte source alive for as long as the movie whose boxes are read from it. Members are
// destroyed in reverse order, so the movie must stay declared after the source. The source lives
// on the heap, so moving a Parsed doesn't change the address the root box was made with.
struct Parsed {
    std::unique_ptr<mp4test::MemoryAtomReader> source;
    std::unique_ptr<Mp4Movie> movie;
    Mp4Movie* operator->() const { return movie.get(); }
};

Parsed Parse(const Bytes& bytes)
{
    Parsed p;
    p.source = std::make_unique<mp4test::MemoryAtomReader>(bytes);
    p.movie = std::make_unique<Mp4Movie>(mp4test::MakeRoot(*p.source));
    return p;
}

// The plan the built movies start from. Its creation time, 3600000000 seconds after 1904, is
// 2018-01-28 16:00:00 UTC. It exceeds a signed 32-bit value, so it also shows that the header
// field is read as unsigned. It differs from the dates in the metadata tests, which tells the two
// sources apart.
Mp4MovieSpec Base()
{
    Mp4MovieSpec plan;
    plan.quickTime = true;
    plan.timeScale = 600;
    plan.creationTime = 3600000000u;
    plan.tracks.push_back(fixtures::PlaceholderVideoTrack(2));
    return plan;
}

// Puts the boxes into "moov" in the order given, which the tests of precedence between sources
// depend on. Extra tracks go behind the placeholder video track, which stays track 0.
Parsed ParseWith(std::vector<Mp4Box> moovBoxes, std::vector<fixtures::Mp4TrackSpec> tracks = {})
{
    Mp4MovieSpec plan = Base();
    plan.extraMoovBoxes = std::move(moovBoxes);
    for (auto& t : tracks)
        plan.tracks.push_back(std::move(t));
    return Parse(fixtures::BuildMovie(plan));
}

// Turns a calendar date into the unit of the movie's date fields, seconds since 1904. No zone is
// applied, so the fields are the camera's wall clock.
int64_t Date1904(int y, int mo, int d, int h, int mi, int s)
{
    return UtcFieldsToUnixSeconds(y, mo, d, h, mi, s) + kMp4EpochTo1970;
}

// A small picture with a camera's EXIF block.
Bytes ThumbnailWithExif(const std::string& make, const std::string& date, int zoneHours)
{
    using namespace fixtures;
    // The EXIF tags are the original date, an exposure of 1/250 s, an f-number of 28/10 = 2.8 and
    // the zone in whole hours. They go into the EXIF directory, which the main directory with make
    // and model refers to through tag 0x8769.
    std::vector<TiffTag> exif{TiffAscii(0x9003, date), TiffRational(0x829A, 1, 250), TiffRational(0x829D, 28, 10),
                              TiffSShort(0x882A, {zoneHours})};
    const Bytes tiff = TiffBlock({TiffAscii(0x010F, make), TiffAscii(0x0110, make + " Cam"),
                                  TiffDirectory(0x8769, exif)},
                                 true);
    return MinimalJpeg({ExifApp1(tiff)});
}

} // namespace

TEST(Mp4MovieTest, IsoDatesAndTheirZones)
{
    struct Case {
        const char* text;
        int32_t zone;  // kMp4NoTimeZone: unchanged
        bool date;
    };
    // The date is the same wall clock in each row that has one, because the zone is stored beside
    // it and not subtracted. "-05:30" gives -(5 * 60 + 30) = -330, and "-00:30" shows that the
    // sign holds with an hour of zero. A zone in a form the parser doesn't take, such as "+2" or
    // "+02:00:00", leaves the zone alone but keeps the date. A date without a time is refused as a
    // whole.
    const Case cases[] = {
        {"2014-05-06T12:34:56+0200", 120, true},  {"2014-05-06T12:34:56Z", 0, true},
        {"2014-05-06T12:34:56-05:30", -330, true}, {"2014-05-06T12:34:56-00:30", -30, true},
        {"2014-05-06T12:34:56.123+02", 120, true}, {"2014-05-06T12:34:56", kMp4NoTimeZone, true},
        {"2014-05-06T12:34:56+2", kMp4NoTimeZone, true}, {"2014-05-06", kMp4NoTimeZone, false},
        {"2014-05-06T12:34:56.000000Z", 0, true}, {"2014-05-06T12:34:56+02:00:00", kMp4NoTimeZone, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // A fresh movie for each row, so that a zone or date set by one row can't pass for the
        // result of the next.
        Parsed p = ParseWith({});
        p->ParseIsoDate(c.text);
        EXPECT_EQ(p->metadataDate, c.date ? Date1904(2014, 5, 6, 12, 34, 56) : 0);
        EXPECT_EQ(p->timeZone, c.zone);
    }
    // Out-of-range fields carry over as the UTC conversion does.
    Parsed p = ParseWith({});
    // Second 60 of the last minute of 2014 becomes the first second of 2015.
    p->ParseIsoDate("2014-12-31T23:59:60Z");
    EXPECT_EQ(p->metadataDate, Date1904(2015, 1, 1, 0, 0, 0));
    // A date before 1904 has no value in the movie's unit.
    p->metadataDate = 0;
    // Such a date would be negative in seconds since 1904, and 0 stands for "no date", so the
    // field has to stay at 0.
    p->ParseIsoDate("1850-01-01T00:00:00Z");
    EXPECT_EQ(p->metadataDate, 0);
}

TEST(Mp4MovieTest, Iso6709Locations)
{
    struct Case {
        const char* text;
        int32_t count;
        double lat, lon, alt;
    };
    // The number of digits before the point selects the form: degrees, degrees and minutes, or
    // degrees, minutes and seconds. Results are in seconds of arc: 37.3318 * 3600 = 134394.48, and
    // "3720.000" is 37 * 3600 + 20 * 60 = 134400. The count is 2 without an altitude, 3 with one
    // and 0 for refused text. Refused are a text without the closing slash, a latitude alone, and
    // a longitude with two digits of degrees where three are due.
    const Case cases[] = {
        {"+37.3318-122.0312+010.000/", 3, 134394.48, -439312.32, 10},
        {"+3720.000-12201.500/", 2, 134400, -439290, 0},
        {"+372000.0-1220130.0/", 2, 134400, -439290, 0},
        {"+37.3318-122.0312+010.000", 0, 0, 0, 0},
        {"+37.3318/", 0, 0, 0, 0},
        {"+37.3318-22.0312/", 0, 0, 0, 0},
        {"-33.8688+151.2093/", 2, -121927.68, 544353.48, 0},
        {"+51.4169-000.0806/", 2, 185100.84, -290.16, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        double lat = 0, lon = 0, alt = 0;
        EXPECT_EQ(ParseIso6709(c.text, &lat, &lon, &alt), c.count);
        // For refused text the count is the whole result; the values are not compared.
        if (c.count) {
            EXPECT_NEAR(lat, c.lat, 1e-6);
            EXPECT_NEAR(lon, c.lon, 1e-6);
            EXPECT_NEAR(alt, c.alt, 1e-9);
        }
    }
}

TEST(Mp4MovieTest, UserDataItemsAndTheirLanguages)
{
    // The literal for "©day" is split because "d" and "a" are hex digits and would otherwise be
    // read as part of the \xA9 escape. "©mak" needs no split, as "m" is not one. The last argument
    // is the packed language code, five bits a letter: 0x15C7 holds 5, 14, 7, which is "eng".
    Parsed p = ParseWith({Mp4Box("udta")
                              .Add(fixtures::QuickTimeTextItem("\xA9" "day", "2014-05-06T12:34:56+0200", 0x15C7))
                              .Add(fixtures::QuickTimeTextItem("\xA9mak", "Canon"))
                              .Add(fixtures::QuickTimeTextItem("\xA9mod", "EOS R5"))
                              .Add(fixtures::QuickTimeTextItem("\xA9swr", "1.0.2"))
                              .Add(fixtures::QuickTimeTextItem("\xA9xyz", "+37.3318-122.0312+010.000/"))
                              .Add(fixtures::QuickTimeTextItem("TMLF", "29.97"))});
    EXPECT_EQ(p->metadataDate, Date1904(2014, 5, 6, 12, 34, 56));
    EXPECT_EQ(p->timeZone, 120);
    EXPECT_EQ(p->make, "Canon");
    EXPECT_EQ(p->model, "EOS R5");
    EXPECT_EQ(p->software, "1.0.2");
    EXPECT_EQ(p->locationCount, 3);
    EXPECT_TRUE(p->frameRateFound);
    EXPECT_DOUBLE_EQ(p->frameRate, 29.97);
    // The camera's date has its own field, so the creation time of the movie header is left as it
    // was.
    EXPECT_EQ(p->creationTime, 3600000000u);

    // A French date is ignored; "date" counts only without "©day".
    Parsed french = ParseWith({Mp4Box("udta")
                                   .Add(fixtures::QuickTimeTextItem("\xA9" "day", "2014-05-06T12:34:56Z", 0x1A41))
                                   .Add(fixtures::QuickTimeTextItem("date", "2015-01-01T00:00:00Z"))});
    // Both dates are refused here: the French "©day" gives no value itself, yet its presence still
    // keeps "date" from being used.
    EXPECT_EQ(french->metadataDate, 0);
    Parsed onlyDate = ParseWith({Mp4Box("udta").Add(fixtures::QuickTimeTextItem("date", "2015-01-01T00:00:00Z"))});
    EXPECT_EQ(onlyDate->metadataDate, Date1904(2015, 1, 1, 0, 0, 0));
    EXPECT_EQ(onlyDate->timeZone, 0);

    // A text item whose length runs past its box is cut at the box.
    Mp4Box broken("\xA9mak");
    // The length claims 200 bytes where 3 follow, so reading to the end of the box gives "Nik".
    broken.U16(200).U16(0x55C4).Str("Nik");
    Parsed cut = ParseWith({Mp4Box("udta").Add(broken)});
    EXPECT_EQ(cut->make, "Nik");
}

TEST(Mp4MovieTest, FirstSourceWinsMakeAndModel)
{
    // The same two boxes are parsed in both orders. That the make changes with the order shows
    // that position in the file decides, not the kind of box.
    const Mp4Box udta = Mp4Box("udta").Add(fixtures::QuickTimeTextItem("\xA9mak", "FromUserData"));
    const Mp4Box keys = fixtures::MetaKeys({{"com.apple.quicktime.make", "FromKeys"}});
    EXPECT_EQ(ParseWith({udta, keys})->make, "FromUserData");
    EXPECT_EQ(ParseWith({keys, udta})->make, "FromKeys");

    // "©too" counts only when it names ffmpeg's library.
    auto tool = [](const std::string& text) {
        return Mp4Box("udta").Add(fixtures::MetaBox("mdir", {Mp4Box("ilst").Add(fixtures::IlstTextItem("\xA9too", text))}));
    };
    // The whole encoder string becomes the make. The exiftool comparison at the end relies on this
    // when it looks for a make that begins with "Lavf".
    EXPECT_EQ(ParseWith({tool("Lavf58.29.100")})->make, "Lavf58.29.100");
    EXPECT_FALSE(ParseWith({tool("HandBrake")})->make);
}

TEST(Mp4MovieTest, QuickTimeMetadataKeys)
{
    Parsed p = ParseWith({fixtures::MetaKeys({{"creation_time", "2019-07-04T10:11:12.000000Z"},
                                              {"com.apple.quicktime.creationdate", "2019-07-04T12:11:12+0200"},
                                              {"com.apple.quicktime.location.ISO6709", "+48.8577+002.2950+035.000/"},
                                              {"com.apple.quicktime.make", "Apple"},
                                              {"com.apple.quicktime.model", "iPhone 12"},
                                              {"firmware", "15.1"},
                                              {"com.apple.quicktime.software", "15.2"}})});
    // The first two keys name the same instant, 10:11:12 UTC and 12:11:12 at +02:00. The expected
    // hour and zone show that the Apple key, with the local time, is the one that counts.
    EXPECT_EQ(p->metadataDate, Date1904(2019, 7, 4, 12, 11, 12));
    EXPECT_EQ(p->timeZone, 120);
    EXPECT_EQ(p->locationCount, 3);
    EXPECT_NEAR(p->altitude, 35, 1e-9);
    EXPECT_EQ(p->make, "Apple");
    EXPECT_EQ(p->model, "iPhone 12");
    EXPECT_EQ(p->software, "15.2");  // the later key of a role wins

    // "©xyz" always overwrites; the key only fills an empty location.
    Parsed both = ParseWith({Mp4Box("udta").Add(fixtures::QuickTimeTextItem("\xA9xyz", "+10.0+020.0/")),
                             fixtures::MetaKeys({{"com.apple.quicktime.location.ISO6709", "+30.0+040.0/"}})});
    // 10 degrees are 36000 seconds of arc; had the key replaced the user data, this would be 30 *
    // 3600 = 108000.
    EXPECT_NEAR(both->latitude, 36000, 1e-6);

    // A keys list that claims more entries than it holds, or entries shorter than their header.
    Mp4Box keys = Mp4Box::Full("keys", 0, 0).U32(1000).U32(4).Str("mdta");
    Parsed broken = ParseWith({fixtures::MetaBox("mdta", {keys, Mp4Box("ilst")}, false)});
    EXPECT_FALSE(broken->make);
}

TEST(Mp4MovieTest, XmlTagListsAndVendorBoxes)
{
    const std::string xml =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?><NonRealTimeMeta><CreationDate "
        "value=\"2016-08-12T14:21:05+09:00\"/><Device manufacturer=\"Sony\" modelName=\"ILCE-6300\"/>"
        "</NonRealTimeMeta>";
    {
        Mp4MovieSpec plan = Base();
        // This "meta" box stands at the top level of the file, beside "moov" and not inside it.
        plan.extraTopBoxes.push_back(fixtures::XmlMeta(xml));
        Parsed x = Parse(fixtures::BuildMovie(plan));
        EXPECT_EQ(x->metadataDate, Date1904(2016, 8, 12, 14, 21, 5));
        EXPECT_EQ(x->timeZone, 540);
        EXPECT_EQ(x->make, "Sony");
        EXPECT_EQ(x->model, "ILCE-6300");
    }
    {
        Mp4MovieSpec plan = Base();
        // The text ends inside the attribute value. Without the closing quote no make is taken,
        // not even the part that is there.
        plan.extraTopBoxes.push_back(fixtures::XmlMeta("<?xml version=\"1.0\"?><Device manufacturer=\"Sony"));
        EXPECT_FALSE(Parse(fixtures::BuildMovie(plan))->make);
    }

    // NCTG tags: model, software, date, zone.
    Mp4Box nctg("NCTG");
    // A tag is a 32-bit id, a 16-bit type, a 16-bit count and the data. The count of a text
    // includes its closing zero: "COOLPIX A" has 9 characters, so 10. Type 8 is a signed 16-bit
    // number, here the zone of -300 minutes. The date uses the EXIF form with colons, not the ISO
    // form.
    nctg.U32(2).U16(2).U16(10).Str("COOLPIX A").U8(0);
    nctg.U32(3).U16(2).U16(4).Str("1.0").U8(0);
    nctg.U32(0x11).U16(2).U16(20).Str("2013:07:01 09:59:58").U8(0);
    nctg.U32(0x02000024).U16(8).U16(1).I16(-300);
    Parsed tags = ParseWith({Mp4Box("udta").Add(Mp4Box("NCDT").Add(nctg))});
    EXPECT_EQ(tags->model, "COOLPIX A");
    EXPECT_EQ(tags->software, "1.0");
    EXPECT_EQ(tags->metadataDate, Date1904(2013, 7, 1, 9, 59, 58));
    EXPECT_EQ(tags->timeZone, -300);

    // A tag whose data runs past the list ends it.
    Mp4Box cut("NCTG");
    // The count claims 400 bytes and 4 are present. The tag is dropped rather than cut to "COOL",
    // unlike the "©mak" text that runs past its box.
    cut.U32(2).U16(2).U16(400).Str("COOL");
    EXPECT_FALSE(ParseWith({Mp4Box("udta").Add(Mp4Box("NCDT").Add(cut))})->model);

    // Panasonic, "TAGS", and LG's "auth".
    Mp4Box pana("PANA");
    // The model sits 12 bytes into the content, in a field of 7 + 9 = 16 bytes. The box holds no
    // maker's name, so "Panasonic" has to follow from the box type.
    pana.Zeros(4).U32(0).Zeros(4).Str("DMC-GH4").Zeros(9).Zeros(20);
    Parsed panasonic = ParseWith({Mp4Box("udta").Add(pana)});
    EXPECT_EQ(panasonic->make, "Panasonic");
    EXPECT_EQ(panasonic->model, "DMC-GH4");
    Mp4Box tagsBox("TAGS");
    std::string maker = "KODAK";
    // Both fields have a fixed width, 24 bytes for the maker and 16 for the model, and are filled
    // with zeros that must not end up in the names.
    maker.resize(24, '\0');
    std::string model = "EasyShare";
    model.resize(16, '\0');
    tagsBox.Str(maker).Str(model);
    Parsed kodak = ParseWith({Mp4Box("udta").Add(tagsBox)});
    EXPECT_EQ(kodak->make, "KODAK");
    EXPECT_EQ(kodak->model, "EasyShare");
    Mp4Box auth("auth");
    // Four bytes of version and flags, the language "eng", then text without a closing zero that
    // runs to the end of the box. All of the text becomes the make, and the model name in it is
    // not split off.
    auth.U32(0).U16(0x15C7).Str("LGE LG-H850");
    EXPECT_EQ(ParseWith({Mp4Box("udta").Add(auth)})->make, "LGE LG-H850");
    Mp4Box shortPana("PANA");
    // 20 bytes end inside the model field, which spans bytes 12 to 28. Such a box gives no make
    // either, though its type is known.
    shortPana.Zeros(20);
    EXPECT_FALSE(ParseWith({Mp4Box("udta").Add(shortPana)})->make);
}

TEST(Mp4MovieTest, ThumbnailsWithExif)
{
    const Bytes jpeg = ThumbnailWithExif("Canon", "2013:07:01 09:59:58", 2);
    Parsed cnth = ParseWith({Mp4Box("udta").Add(Mp4Box("CNTH").Add(Mp4Box("CNDA").Raw(jpeg)))});
    EXPECT_TRUE(cnth->exifFound);
    EXPECT_EQ(cnth->metadataDate, Date1904(2013, 7, 1, 9, 59, 58));
    // EXIF holds the zone in hours and the movie in minutes: 2 * 60 = 120.
    EXPECT_EQ(cnth->timeZone, 120);
    EXPECT_EQ(cnth->make, "Canon");
    EXPECT_EQ(cnth->model, "Canon Cam");
    float exposure, fNumber;
    // The EXIF values are stored as the bit patterns of floats, so they are copied byte by byte; a
    // numeric conversion would give a different number. Element 0 is the exposure time and element
    // 1 the f-number.
    std::memcpy(&exposure, &cnth->exifValues[0], 4);
    std::memcpy(&fNumber, &cnth->exifValues[1], 4);
    EXPECT_FLOAT_EQ(exposure, 1.0f / 250);
    EXPECT_FLOAT_EQ(fNumber, 2.8f);

    // "@sec" keeps its picture 524 bytes into the box.
    Mp4Box sec("@sec");
    sec.Zeros(524).Raw(jpeg);
    EXPECT_TRUE(ParseWith({Mp4Box("udta").Add(sec)})->exifFound);

    // Canon's "uuid" box of the movie.
    const std::array<uint8_t, 16> canon{0x85, 0xC0, 0xB6, 0x87, 0x82, 0x0F, 0x11, 0xE0,
                                        0x81, 0x11, 0xF4, 0xCE, 0x46, 0x2B, 0x6A, 0x48};
    // Here the thumbnail boxes stand in a "uuid" box directly under "moov", with no "udta" around
    // them.
    Parsed uuid = ParseWith({Mp4Box::Uuid(canon).Add(Mp4Box("CNTH").Add(Mp4Box("CNDA").Raw(jpeg)))});
    EXPECT_TRUE(uuid->exifFound);
    EXPECT_EQ(uuid->make, "Canon");

    // A picture without a zone sets it to none.
    using namespace fixtures;
    const Bytes noZone = MinimalJpeg({ExifApp1(TiffBlock({TiffAscii(0x9003, "2013:07:01 09:59:58")}, false))});
    Parsed none = ParseWith({Mp4Box("udta").Add(Mp4Box("CNTH").Add(Mp4Box("CNDA").Raw(noZone)))});
    // 1500 minutes are 25 hours, more than a real zone can have, so the value can't be confused
    // with UTC, which is 0.
    EXPECT_EQ(none->timeZone, 1500);
}

TEST(Mp4MovieTest, SonyRecordOfTheGpsLog)
{
    const std::array<uint8_t, 16> sony{0x55, 0x53, 0x4D, 0x54, 0x21, 0xD2, 0x4F, 0xCE,
                                       0xBB, 0x88, 0x69, 0x5C, 0xFA, 0xC9, 0xC7, 0x40};
    // Behind the 16-byte id, the "MTDT" mark is at offset 4, the kind at 12 and the zone in
    // minutes at 20. The cases below vary the last two.
    auto record = [&](int16_t zone, uint32_t kind) {
        return Mp4Box::Uuid(sony).Zeros(4).Str("MTDT").Zeros(4).U32(kind).Zeros(4).I16(zone);
    };
    Parsed p = ParseWith({record(540, 11)});
    EXPECT_EQ(p->make, "Sony");
    EXPECT_TRUE(p->gpsLogFlag);
    // The record has no date of its own. The header's UTC time is moved to local time by the zone:
    // 3600000000 + 540 * 60 = 3600032400.
    EXPECT_EQ(p->metadataDate, 3600000000LL + 540 * 60);
    EXPECT_EQ(p->timeZone, 540);

    // 900 minutes are 15 hours, more than the parser accepts. The log flag is still set, since it
    // depends on the kind 11, but no date is derived from the zone.
    Parsed outOfRange = ParseWith({record(900, 11)});
    EXPECT_TRUE(outOfRange->gpsLogFlag);
    EXPECT_EQ(outOfRange->metadataDate, 0);
    EXPECT_FALSE(ParseWith({record(540, 10)})->gpsLogFlag);

    // A camera date read before keeps its zone.
    Parsed dated = ParseWith({Mp4Box("udta").Add(fixtures::QuickTimeTextItem("\xA9" "day", "2014-05-06T12:34:56Z")),
                              record(540, 11)});
    EXPECT_EQ(dated->timeZone, 0);
    EXPECT_EQ(dated->metadataDate, Date1904(2014, 5, 6, 12, 34, 56));
}

TEST(Mp4MovieTest, CameraNamesOfMetadataTracksAndVendorFallbacks)
{
    // A sample of 140 bytes with the mark "GPRO" at its start and the camera's name at offset 102,
    // which leaves 38 bytes for the name. The zeros behind the name end it.
    auto fdsc = [](const std::string& name) {
        Bytes s(140, 0);
        std::memcpy(s.data(), "GPRO", 4);
        std::memcpy(s.data() + 102, name.data(), name.size());
        return fixtures::MetadataTrack("meta", "fdsc", {s});
    };
    // "GoPro " is put in front of a name that lacks the brand. The second case shows that the
    // brand is recognised in lower case too, so it isn't added twice.
    EXPECT_EQ(ParseWith({}, {fdsc("CAM 2")})->model, "GoPro CAM 2");
    EXPECT_EQ(ParseWith({}, {fdsc("gopro cam")})->model, "gopro cam");

    const std::string text = "FW version: 1.2\r\nCAMERA NAME: DashCam X1\r\nMODE: loop";
    // The name is the text after the label, as the camera wrote it.
    EXPECT_EQ(ParseWith({}, {fixtures::MetadataTrack("text", "text", {fixtures::TextSample(text)})})->model,
              " DashCam X1");
    // The same text without a line end behind the name. The name could be incomplete there, and no
    // model is set.
    const std::string open = "FW version: 1.2\r\nCAMERA NAME: DashCam X1";
    EXPECT_FALSE(ParseWith({}, {fixtures::MetadataTrack("text", "text", {fixtures::TextSample(open)})})->model);

    fixtures::GpmfGps gps;
    gps.entries.push_back({1, 2, 3, 4, 5});
    Parsed gopro = ParseWith({}, {fixtures::MetadataTrack("meta", "gpmd", {fixtures::GpmfSample(gps)})});
    EXPECT_EQ(gopro->make, "GoPro");

    // A date-text track dates the movie when nothing else does.
    Parsed dated = ParseWith({}, {fixtures::MetadataTrack("text", "text", {fixtures::DateTextSample(2012, 3, 4, 5, 6, 7)})});
    EXPECT_EQ(dated->metadataDate, Date1904(2012, 3, 4, 5, 6, 7));

    // The recorder probe: "free" at 36 and "sinf" at 56, the model at 80.
    Mp4MovieSpec plan = Base();
    const Bytes movie = fixtures::BuildMovie(plan);
    // The size of "ftyp" is the big-endian number in the first four bytes. The top byte is widened
    // to unsigned first, as shifting it by 24 as an int could overflow.
    const uint32_t ftypSize = uint32_t(movie[0]) << 24 | movie[1] << 16 | movie[2] << 8 | movie[3];
    // The original "ftyp" is replaced by 88 bytes: a new "ftyp" of 32 and a "free" box of 56. The
    // rest of the movie follows at 88, so the chain of boxes stays intact. "sinf" and the model
    // lie inside the "free" box, where a plain walk over the boxes doesn't see them.
    Bytes patched(88 + movie.size() - ftypSize, 0);
    const uint8_t ftyp[] = {0, 0, 0, 32, 'f', 't', 'y', 'p', 'q', 't', ' ', ' '};
    std::memcpy(patched.data(), ftyp, sizeof ftyp);
    const uint8_t freeBox[] = {0, 0, 0, 56, 'f', 'r', 'e', 'e'};
    std::memcpy(patched.data() + 32, freeBox, 8);
    std::memcpy(patched.data() + 56, "sinf", 4);
    // Fills bytes 80 to 87. The two control characters behind the name must end it, as the
    // expected model is "GZ-HM1".
    std::memcpy(patched.data() + 80, "GZ-HM1\x01\x02", 8);
    std::memcpy(patched.data() + 88, movie.data() + ftypSize, movie.size() - ftypSize);
    Parsed jvc = Parse(patched);
    EXPECT_EQ(jvc->model, "GZ-HM1");
    EXPECT_EQ(jvc->make, "JVC");
}

TEST(Mp4MovieTest, DvTrackClaimingHugeFramesIsNotProbed)
{
    Mp4MovieSpec plan = Base();
    // A non-zero first number in "stsz" is the size of all samples, here 2147483632 bytes each,
    // far more than the file holds. Probing a frame would mean reading that much.
    plan.tracks[0].stszOverride = Mp4Box::Full("stsz", 0, 0).U32(0x7FFFFFF0).U32(2);
    Parsed p = Parse(fixtures::BuildMovie(plan));
    ASSERT_EQ(p->tracks.size(), 1u);
    // 0xFF is the value expected when no DV header was read from a frame.
    EXPECT_EQ(p->tracks[0]->Format()->dvInfo[0], 0xFF);
}

TEST(Mp4MovieTest, TimeTablesBeyondTheRangeSaturate)
{
    Mp4MovieSpec plan = Base();
    // The first entry alone lasts 0xFFFFFFFF * 0xFFFFFF07, about 1.8e19 units, twice what a signed
    // 64-bit number can hold. The second entry adds 1 * 5 more, so the total also has to stay at
    // the limit once it is reached and not wrap to a negative value.
    plan.tracks[0].sttsOverride = Mp4Box::Full("stts", 0, 0).U32(2).U32(0xFFFFFFFF).U32(0xFFFFFF07).U32(1).U32(5);
    Parsed p = Parse(fixtures::BuildMovie(plan));
    ASSERT_EQ(p->tracks.size(), 1u);
    EXPECT_EQ(p->tracks[0]->TimeTable()->totalDuration, INT64_MAX);
}

// Movies that ffmpeg writes with camera metadata, and the real phone recording: what the movie
// parser finds is what exiftool reports.
TEST(Mp4MovieTest, AgreesWithExifTool)
{
    if (!metatest::HaveExifTool())
        GTEST_SKIP() << "exiftool missing";
    struct Case {
        std::string what;
        std::vector<std::string> args;
        std::string extension;
    };
    // Five frames of 64 by 48 pixels (0.2 s at 25 per second) are enough, since the metadata is
    // what gets compared. The options of each case are appended behind the input, where ffmpeg
    // applies them to the output file.
    const std::vector<std::string> input{"-f", "lavfi", "-i", "testsrc=size=64x48:rate=25:duration=0.2",
                                         "-c:v", "libx264"};
    auto with = [&](std::vector<std::string> extra) {
        std::vector<std::string> a = input;
        a.insert(a.end(), extra.begin(), extra.end());
        return a;
    };
    const std::vector<Case> cases = {
        {"mov user data",
         with({"-metadata", "creation_time=2019-07-04T10:11:12.000000Z", "-metadata", "location=+48.8577+002.2950/",
               "-metadata", "make=Canon", "-metadata", "model=Canon EOS R5"}),
         "mov"},
        {"mov user data with altitude",
         with({"-metadata", "location=-33.8688+151.2093+012.500/", "-metadata", "make=Nikon", "-metadata",
               "model=Z 6"}),
         "mov"},
        {"mp4 creation time", with({"-metadata", "creation_time=2021-02-03T04:05:06.000000Z"}), "mp4"},
        {"mp4 keys",
         with({"-movflags", "use_metadata_tags", "-metadata", "creation_time=2019-07-04T10:11:12.000000Z",
               "-metadata", "com.apple.quicktime.creationdate=2019-07-04T12:11:12+0200", "-metadata",
               "com.apple.quicktime.location.ISO6709=+48.8577+002.2950+035.000/", "-metadata",
               "com.apple.quicktime.make=Apple", "-metadata", "com.apple.quicktime.model=iPhone 12"}),
         "mp4"},
        {"mov keys with a western zone",
         with({"-movflags", "use_metadata_tags", "-metadata",
               "com.apple.quicktime.creationdate=2018-12-24T23:30:00-0500", "-metadata",
               "com.apple.quicktime.make=Google", "-metadata", "com.apple.quicktime.model=Pixel 3"}),
         "mov"},
    };
    std::vector<std::pair<std::string, std::filesystem::path>> files;
    for (const auto& c : cases) {
        std::string error;
        auto clip = fixtures::FfmpegClip(c.args, c.extension, &error);
        ASSERT_TRUE(clip) << error;
        files.emplace_back(c.what, *clip);
    }
    if (const auto sample = metatest::Sample("android-with-gps.mp4"); !sample.empty())
        files.emplace_back("android sample", sample);

    std::vector<std::filesystem::path> paths;
    for (const auto& f : files)
        paths.push_back(f.second);
    // One call covers all files. Results are matched by index, so paths and files must keep the
    // same order.
    const auto tools = metatest::ExifToolMany(paths, {"CreateDate", "CreationDate", "Make", "Model", "Encoder",
                                                      "GPSCoordinates", "GPSLatitude", "GPSLongitude", "GPSAltitude"});
    for (size_t i = 0; i < files.size(); ++i) {
        const auto& [what, path] = files[i];
        SCOPED_TRACE(what);
        auto reader = metatest::OpenReader(path);
        ASSERT_NE(reader->Movie(), nullptr);
        const Mp4Movie& m = *reader->Movie();
        // A copy, because operator[] on it adds an empty entry for an absent tag. For the same
        // reason the checks with count() must come before a lookup of the same tag.
        auto tool = tools[i];
        // Date and zone: the camera's own date with its zone where there is one, else the header's
        // UTC time.
        int32_t y, mo, d, h, mi, s;
        char date[64];
        if (m.metadataDate) {
            // The date is already local time, so it is printed without a shift and the zone is put
            // behind it.
            UnixSecondsToUtcFields(m.metadataDate - kMp4EpochTo1970, &y, &mo, &d, &h, &mi, &s);
            // The sign is printed apart from the digits: -300 becomes 300, then "-", 300 / 60 = 5
            // and 300 % 60 = 0, so "-05:00". Dividing the negative number would put a sign into
            // both parts.
            const int32_t z = std::abs(m.timeZone);
            std::snprintf(date, sizeof date, "%04d:%02d:%02d %02d:%02d:%02d%c%02d:%02d", y, mo, d, h, mi, s,
                          m.timeZone < 0 ? '-' : '+', z / 60, z % 60);
            EXPECT_EQ(tool["CreationDate"], date);
        } else {
            EXPECT_EQ(tool.count("CreationDate"), 0u);
            // A header time of 0 means "not set". Converted, it would read as 1904, while exiftool
            // prints zeros.
            if (m.creationTime == 0) {
                EXPECT_EQ(reader->RecordingTime(), 0);
                std::snprintf(date, sizeof date, "0000:00:00 00:00:00");
            } else {
                // Widened before the subtraction, as a time before 1970 gives a negative result
                // that an unsigned 32-bit value can't hold.
                UnixSecondsToUtcFields(int64_t(m.creationTime) - kMp4EpochTo1970, &y, &mo, &d, &h, &mi, &s);
                std::snprintf(date, sizeof date, "%04d:%02d:%02d %02d:%02d:%02d", y, mo, d, h, mi, s);
            }
            EXPECT_EQ(tool["CreateDate"], date);
            EXPECT_EQ(m.timeZone, kMp4NoTimeZone);
        }
        // Make and model; a make taken from ffmpeg's encoder name is the encoder exiftool names.
        if (m.make && m.make->rfind("Lavf", 0) == 0) {
            EXPECT_EQ(tool["Encoder"], *m.make);
        } else {
            // An absent tag reads as an empty string on both sides, so this also checks that
            // neither program finds a make the other doesn't.
            EXPECT_EQ(tool["Make"], m.make.value_or(""));
        }
        EXPECT_EQ(tool["Model"], m.model.value_or(""));
        // Location.
        if (m.locationCount >= 2) {
            // Stops here if the tag is absent, since std::stod throws on an empty string.
            ASSERT_TRUE(tool.count("GPSLatitude"));
            EXPECT_NEAR(std::stod(tool["GPSLatitude"]), m.latitude / 3600, 1e-6);
            EXPECT_NEAR(std::stod(tool["GPSLongitude"]), m.longitude / 3600, 1e-6);
            if (m.locationCount == 3) {
                // The magnitudes are compared, so the sign of the altitude is not checked here.
                EXPECT_NEAR(std::stod(tool["GPSAltitude"]), std::fabs(m.altitude), 1e-6);
            }
        } else {
            EXPECT_EQ(tool.count("GPSCoordinates"), 0u);
        }
    }
}
