// Writes the seed corpora of the camera-metadata fuzz targets from the fixtures into the build
// tree. The corpus runs of those targets depend on it.

#include "core/testsupport/MetaTestSupport.h"
#include "core/testsupport/Mp4TestReaders.h"
#include "fixtures/GpsFixtures.h"
#include "fixtures/JpegExifWriter.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>

using fixtures::Bytes;
using fixtures::Mp4Box;
using namespace fixtures;

namespace {

// The boxes of a file other than its media data.
Bytes WithoutMediaData(const Bytes& file)
{
    mp4test::MemoryAtomReader src(file);
    auto root = mp4test::MakeRoot(src);
    Bytes out;
    for (int32_t i = 0; i < root->ChildCount(); ++i) {
        auto* a = root->Child(i);
        if (a->Type() == Mp4FourCC("mdat"))
            continue;
        // Each box is copied whole and unchanged, so the sample tables keep their offsets although
        // the media data they point to is gone.
        out.insert(out.end(), file.begin() + a->Position(), file.begin() + a->Position() + a->Length());
    }
    return out;
}

// All seeds share this date and time; only the position is chosen by the caller.
GpsPoint Point(double lat, double lon)
{
    GpsPoint p;
    p.latitude = lat;
    p.longitude = lon;
    p.altitude = 30;
    p.speed = 4;
    p.course = 120;
    p.year = 2021;
    p.month = 6;
    p.day = 15;
    p.hour = 8;
    p.minute = 9;
    p.second = 10.5;
    return p;
}

// Builds a small JPEG with camera data; bigEndian picks the byte order of its TIFF block, so both
// orders can be seeded from the same values.
Bytes Thumbnail(bool bigEndian)
{
    std::vector<int64_t> shot(22, 0);
    // The first value is the length of the block in bytes: 22 short values of two bytes make 44.
    shot[0] = 44;
    shot[7] = 2;
    shot[19] = 250;
    // The exposure is given twice with different values: directly as 1/250 and 28/10 = 2.8, and as
    // APEX values, where 7 means 1/128 second and 4 means f/4.
    std::vector<TiffTag> exif{TiffAscii(0x9003, "2013:07:01 09:59:58"), TiffRational(0x829A, 1, 250),
                              TiffRational(0x829D, 28, 10), TiffSShort(0x882A, {2}), TiffSRational(0x9201, 7, 1),
                              TiffRational(0x9202, 4, 1), TiffShort(0xA403, {1}), TiffShort(0x9208, {3}),
                              TiffAscii(0x9011, "+02:00"),
                              TiffMakerNote({TiffShort(4, shot), TiffLong(0x35, {16, 120, 0, 0})})};
    // A comment segment stands before the Exif segment, so a reader has to step over it. Its
    // length of 4 counts the two length bytes and the two letters.
    return MinimalJpeg({Bytes{0xFF, 0xFE, 0x00, 0x04, 'h', 'i'},
                        ExifApp1(TiffBlock({TiffAscii(0x010F, "Canon"), TiffAscii(0x0110, "Canon EOS R"),
                                            TiffAscii(0x0132, "2013:07:01 10:00:00"), TiffDirectory(0x8769, exif)},
                                           bigEndian))});
}

// Returns one track for each kind of metadata; the name becomes the seed's file name in both
// corpora.
std::vector<std::pair<std::string, Mp4TrackSpec>> MetadataTracks()
{
    std::vector<Bytes> nmea, gpmf, camm, rtmd, dates;
    for (int i = 0; i < 3; ++i) {
        const GpsPoint p = Point(48.1 + i * 0.01, 11.5 - i * 0.01);
        nmea.push_back(TextSample(NmeaRmc(p) + "\r\n" + NmeaGga(p) + "\r\n"));
        GpmfGps g;
        // The same instant as Point: 2021-06-15 08:09:10.5.
        g.gpsu = "210615080910.500";
        g.entries.assign(6, Gps5Entry(p));
        gpmf.push_back(GpmfSample(g));
        // Each round adds two packets, one without a position and one with, so this track has six
        // samples where the others made here have three.
        camm.push_back(CammPacket(2, Bytes(12, 1)));
        // The time is the Unix form of Point's date and time, 2021-06-15 08:09:10.5 UTC.
        camm.push_back(CammGpsPacket(p, 1623744550.5, 3, 4));
        RtmdSpec r;
        r.point = p;
        r.tag8109Den = 25;
        r.tag8109Num = 1;
        // Only the second sample carries an item the reader does not know, so the samples around
        // it show the plain form.
        r.unknownItem = i == 1;
        rtmd.push_back(RtmdSample(r));
        dates.push_back(DateTextSample(2021, 6, 15, 8, 9, 10 + i));
    }
    // The zero fill ends the name: it takes bytes 102 to 112 of 140.
    Bytes fdsc(140, 0);
    std::memcpy(fdsc.data(), "GPRO", 4);
    std::memcpy(fdsc.data() + 102, "HERO9 Black", 11);
    return {{"nmea", MetadataTrack("text", "text", nmea)},
            {"gpmf", MetadataTrack("meta", "gpmd", gpmf)},
            {"camm", MetadataTrack("camm", "camm", camm, 1000, 500)},
            {"rtmd", MetadataTrack("meta", "rtmd", rtmd)},
            {"dates", MetadataTrack("text", "text", dates)},
            {"fdsc", MetadataTrack("meta", "fdsc", {fdsc})},
            {"camera-name", MetadataTrack("text", "text", {TextSample("FW version: 1\r\nCAMERA NAME: X1\r\n")})}};
}

Mp4Box CameraUserData()
{
    Mp4Box nctg("NCTG");
    // Each record is a tag, a type, a count and the value. For text the count includes the closing
    // zero: nine letters and the zero make 10, and the 19-character date below makes 20.
    nctg.U32(2).U16(2).U16(10).Str("COOLPIX A").U8(0);
    nctg.U32(0x11).U16(2).U16(20).Str("2013:07:01 09:59:58").U8(0);
    nctg.U32(0x02000024).U16(8).U16(1).I16(-300);
    Mp4Box pana("PANA");
    pana.Zeros(4).U32(0).Zeros(4).Str("DMC-GH4").Zeros(29);
    Mp4Box sec("@sec");
    // The picture lies behind 524 bytes of padding, so it is found only at the right offset. This
    // copy is little-endian and the one in CNDA is big-endian.
    sec.Zeros(524).Raw(Thumbnail(false));
    // One udta holds the boxes of several makers, so a single seed reaches many readers. The
    // literal for the day item is split because d and a are hex digits and would be read as part
    // of the \xA9 escape.
    return Mp4Box("udta")
        .Add(Mp4Box("NCDT").Add(nctg))
        .Add(Mp4Box("CNTH").Add(Mp4Box("CNDA").Raw(Thumbnail(true))))
        .Add(sec)
        .Add(QuickTimeTextItem("\xA9" "day", "2014-05-06T12:34:56+0200"))
        .Add(QuickTimeTextItem("\xA9mak", "Canon"))
        .Add(QuickTimeTextItem("\xA9xyz", "+3720.000-12201.500+010.000/"))
        .Add(pana)
        .Add(Mp4Box("auth").U32(0).U16(0x15C7).Str("LGE LG-H850"))
        .Add(QuickTimeTextItem("TMLF", "29.97"))
        .Add(MetaKeys({{"com.apple.quicktime.creationdate", "2019-07-04T12:11:12-05:30"},
                       {"com.apple.quicktime.location.ISO6709", "+48.8577+002.2950+035.000/"},
                       {"com.apple.quicktime.make", "Apple"}},
                      true));
}

// A transport stream of 192-byte packets: video with camera data, and AC-3 audio.
Bytes AvchdSegment()
{
    // An access unit delimiter comes first, so the SEI unit with the camera data is the second
    // unit of the stream.
    Bytes es{0, 0, 0, 1, 0x09, 0xF0, 0, 0, 0, 1, 0x06, 0x05, 0x1A};
    Bytes uuid(16, 0x17);
    es.insert(es.end(), uuid.begin(), uuid.end());
    es.insert(es.end(), {'M', 'D', 'P', 'M', 2, 0x18, 0x02, 0x20, 0x08, 0x12, 0x19, 0x31, 0x23, 0x16, 0x24, 0x80});
    // The packet length is zero, which transport streams allow for video. The header then
    // announces five more bytes, which hold the time stamp.
    Bytes pes{0, 0, 1, 0xE0, 0, 0, 0x80, 0x80, 5, 0x21, 0, 1, 0, 1};
    pes.insert(pes.end(), es.begin(), es.end());
    Bytes out;
    // Four prefix bytes and a 188-byte packet make 192. The 0x40 bit marks the start of a payload,
    // so pid 0x1011 becomes the bytes 0x50 and 0x11.
    auto packet = [&](uint16_t pid, const Bytes& payload) {
        Bytes p{0, 0, 0, 0, 0x47, uint8_t(0x40 | (pid >> 8)), uint8_t(pid), 0x10};
        p.insert(p.end(), payload.begin(), payload.end());
        // Pads short payloads to the packet size. A payload over 184 bytes would be cut here; the
        // video packet above is 59 bytes long.
        p.resize(192, 0xFF);
        out.insert(out.end(), p.begin(), p.end());
    };
    packet(0x1011, pes);
    // Private stream 1, whose payload begins with the AC-3 sync word 0x0B77.
    packet(0x1100, {0, 0, 1, 0xBD, 0, 0, 0x80, 0x80, 0, 0x0B, 0x77});
    // Null packets fill up the segment, which comes to six packets or 1152 bytes.
    for (int i = 0; i < 4; ++i)
        packet(0x1FFF, {});
    return out;
}

Bytes PsPack()
{
    // A program stream pack header of 14 bytes; the low three bits of its last byte say that no
    // stuffing follows.
    Bytes p{0, 0, 1, 0xBA, 0x44, 0, 4, 0, 4, 1, 0, 0, 3, 0xF8};
    Bytes pes{0, 0, 1, 0xBD, 0x01, 0x06, 0x81, 0x80, 0, 0xFF, 'A', 'R', 'I', '_', 'D', 'A', 'T', 'A'};
    pes.resize(9 + 1 + 260, 0);
    // The indices are written as 10 + n because nine header bytes and the 0xFF byte come before
    // the data, whose first letter is at index 10.
    pes[10 + 162] = 0x1F, pes[10 + 163] = 0x69, pes[10 + 164] = 0x58, pes[10 + 165] = 0xE7, pes[10 + 166] = 0xAD;
    pes[10 + 252] = 2, pes[10 + 253] = 2;
    p.insert(p.end(), pes.begin(), pes.end());
    // A second private packet with eight bytes after its length field, matching the 8 in its
    // header.
    p.insert(p.end(), {0, 0, 1, 0xBD, 0, 8, 0x81, 0x80, 0, 0x80, 1, 0, 4, 0});
    // Fills the pack up to a 2048-byte sector.
    p.resize(2048, 0xFF);
    return p;
}

Bytes Playlist()
{
    Bytes b(68, 0);
    std::memcpy(b.data(), "MPLS0200", 8);
    // Must equal the number of items the loop below appends.
    b[65] = 2;
    for (int i = 0; i < 2; ++i) {
        Bytes item(32, 0);
        // The item's length leaves out its own two-byte field: 32 - 2 = 30.
        item[1] = 30;
        std::memcpy(&item[2], i ? "00001" : "00000", 5);
        std::memcpy(&item[7], "M2TS", 4);
        item[12] = i ? 6 : 1;
        item[16] = uint8_t(i * 0x40);
        b.insert(b.end(), item.begin(), item.end());
    }
    // Taken after the items were added: 68 + 2 * 32 = 132, stored high byte first at 18 and 19.
    // Anything put before the extension has to come above this line.
    const size_t ext = b.size();
    b[19] = uint8_t(ext);
    b[18] = uint8_t(ext >> 8);
    // Indices written as 354 + n address the last 66 bytes of this block.
    Bytes e(354 + 66, 0);
    std::memcpy(&e[24], "PLEX", 4);
    e[353] = 1;
    e[354 + 8] = 0xFF, e[354 + 9] = 0xFF, e[354 + 11] = 0x20, e[354 + 12] = 0x11, e[354 + 13] = 0x02,
                                          e[354 + 14] = 0x28, e[354 + 15] = 0x23, e[354 + 16] = 0x59;
    b.insert(b.end(), e.begin(), e.end());
    return b;
}

// Puts the selector byte in front that the target reads first. In the sample corpus it is the row
// in that target's table of kinds, so 2 stands for gpmd.
Bytes Selected(uint8_t selector, const Bytes& bytes)
{
    Bytes out{selector};
    out.insert(out.end(), bytes.begin(), bytes.end());
    return out;
}

} // namespace

TEST(MetaFuzzSeeds, WriteSeedCorpus)
{
    const auto base = fixtures::CacheDir() / "fuzz-corpus";
    const auto movies = base / "mp4_metadata", samples = base / "mp4_meta_samples", jpeg = base / "jpeg_exif",
               probes = base / "camera_probes";
    for (const auto& d : {movies, samples, jpeg, probes}) {
        std::error_code ec;
        std::filesystem::create_directories(d, ec);
    }
    // The counters grow with each seed written; the checks at the end and the names of the text
    // seeds rely on them.
    int movieSeeds = 0, sampleSeeds = 0, jpegSeeds = 0, probeSeeds = 0;

    // Movies: camera boxes of every kind, then one metadata track each.
    Mp4MovieSpec plan;
    plan.quickTime = true;
    plan.tracks.push_back(PlaceholderVideoTrack(6));
    plan.extraMoovBoxes.push_back(CameraUserData());
    const std::array<uint8_t, 16> sony{0x55, 0x53, 0x4D, 0x54, 0x21, 0xD2, 0x4F, 0xCE,
                                       0xBB, 0x88, 0x69, 0x5C, 0xFA, 0xC9, 0xC7, 0x40};
    plan.extraMoovBoxes.push_back(Mp4Box::Uuid(sony).Zeros(4).Str("MTDT").Zeros(4).U32(11).Zeros(4).I16(540));
    plan.extraTopBoxes.push_back(XmlMeta("<?xml version=\"1.0\"?><CreationDate value=\"2016-08-12T14:21:05+09:00\"/>"
                                         "<Device manufacturer=\"Sony\" modelName=\"ILCE-6300\"/>"));
    WriteSeed(movies, "camera-boxes.mov", BuildMovie(plan), movieSeeds);
    for (const auto& [name, track] : MetadataTracks()) {
        Mp4MovieSpec m;
        m.tracks.push_back(PlaceholderVideoTrack(6));
        m.tracks.push_back(track);
        WriteSeed(movies, name + ".mp4", BuildMovie(m), movieSeeds);
        // The same samples for the sample target, its kind first.
        static const std::map<std::string, uint8_t> kSelector{{"text", 0}, {"rtmd", 1}, {"gpmd", 2}, {"camm", 3},
                                                              {"fdsc", 4}};
        // A sample entry type missing from the map makes at() throw, so a new kind of track needs
        // a number here and the matching row in the sample target.
        const std::string entry = track.sampleEntry.Type();
        Bytes joined{kSelector.at(entry)};
        for (size_t i = 0; i < track.samples.size(); ++i) {
            // Separators go only between samples: three samples get two. The target splits at the
            // same four bytes.
            if (i)
                joined.insert(joined.end(), {0xFE, 0xFE, 0xFE, 0xFE});
            joined.insert(joined.end(), track.samples[i].data.begin(), track.samples[i].data.end());
        }
        WriteSeed(samples, name, joined, sampleSeeds);
    }
    // These recordings are optional: an empty path means the sample is not there, and its seed is
    // left out.
    for (const char* name : {"gpmf-hero5.raw", "gpmf-hero6.raw"})
        if (const auto p = metatest::Sample(name); !p.empty())
            WriteSeed(samples, name, Selected(2, ReadBytes(p)), sampleSeeds);
    for (const char* name : {"android-with-gps.mp4", "dv-ntsc-in-mov-15frames.mov"})
        if (const auto p = metatest::Sample(name); !p.empty())
            WriteSeed(movies, name, WithoutMediaData(ReadBytes(p)), movieSeeds);

    // Pictures.
    WriteSeed(jpeg, "canon-ii.jpg", Thumbnail(false), jpegSeeds);
    WriteSeed(jpeg, "canon-mm.jpg", Thumbnail(true), jpegSeeds);
    // This date has the day first and dots between its parts, unlike the usual Exif form with the
    // year first and colons.
    WriteSeed(jpeg, "dotted-date.jpg",
              MinimalJpeg({ExifApp1(TiffBlock({TiffDirectory(0x8769, {TiffAscii(0x9003, "07.04.2012 18:30:00")})}, false))}),
              jpegSeeds);

    // Streams, playlists, logs and texts.
    WriteSeed(probes, "avchd.mts", Selected(1, AvchdSegment()), probeSeeds);
    // The same stream under another selector, so two entries of the target start from it.
    WriteSeed(probes, "avchd-audio.mts", Selected(0, AvchdSegment()), probeSeeds);
    if (const auto p = metatest::Sample("exiftool-M2TS.mts"); !p.empty())
        WriteSeed(probes, "exiftool-m2ts", Selected(1, ReadBytes(p)), probeSeeds);
    Bytes ps = PsPack();
    ps.insert(ps.end(), ps.begin(), ps.end());
    WriteSeed(probes, "ari.mod", Selected(2, ps), probeSeeds);
    WriteSeed(probes, "playlist.mpl", Selected(3, Playlist()), probeSeeds);
    std::vector<GpsPoint> points;
    // The points run over midnight: 23:59:58, 23:59:59, 0:00:00 and 0:00:01. For i = 2 the second
    // is 60, which becomes 0 of the next day.
    for (int i = 0; i < 4; ++i) {
        GpsPoint p = Point(35 + i * 0.001, 139 + i * 0.001);
        p.hour = 23;
        p.minute = 59;
        p.second = 58 + i;
        if (p.second >= 60)
            p.hour = 0, p.minute = 0, p.second -= 60;
        points.push_back(p);
    }
    // The header's stamp is the time of the first point.
    const std::string log = SonyGpsLog("20210615235958", points);
    WriteSeed(probes, "gps.log", Selected(4, Bytes(log.begin(), log.end())), probeSeeds);
    // A position in decimal degrees, a date with a zone, and a position in degrees, minutes and
    // seconds, where +372000.0 is 37 degrees 20 minutes. The running count keeps their names
    // apart.
    for (const char* text : {"+37.3318-122.0312+010.000/", "2014-05-06T12:34:56-05:30", "+372000.0-1220130.0/"})
        WriteSeed(probes, std::string("text-") + std::to_string(probeSeeds), Selected(5, Bytes(text, text + strlen(text))),
                  probeSeeds);

    // The minimums count only the seeds built here, so they hold without the optional recordings:
    // the movies are one file of camera boxes and seven tracks.
    EXPECT_GE(movieSeeds, 8);
    EXPECT_GE(sampleSeeds, 7);
    EXPECT_GE(jpegSeeds, 3);
    EXPECT_GE(probeSeeds, 8);
}
