/*
 * Checks the probes that pull recording dates, audio formats and camera flags out of AVCHD, HDV
 * and program streams and out of playlists. The helpers build streams from the inside out: a
 * payload goes into a PES packet, that into a transport packet or a 2048-byte pack, and those are
 * joined and padded to a size the scanners accept. Tests mostly call the Scan functions on memory
 * first and then the Read or Probe forms on files written to a scratch folder. Expected outcomes
 * separate lost sync, too small a file and a readable stream that holds no answer.
 */
#include "core/camera/StreamProbe.h"

#include "core/testsupport/H264TestStreams.h"
#include "core/testsupport/MetaTestSupport.h"
#include "fixtures/AvchdCardWriter.h"
#include "core/base/FileHelpers.h"
#include "win32/Kernel.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>

using fixtures::Bytes;

namespace {

// A 188-byte packet; a payload shorter than 184 bytes is preceded by stuffing in an adaptation field.
Bytes TsPacket(uint16_t pid, bool start, const Bytes& payload)
{
    // The header is the sync byte 0x47, then the start bit 0x40 with the upper bits of the pid,
    // then the lower pid byte, then 0x10 for "payload present". The continuity counter stays 0 in
    // all packets made here.
    Bytes p{0x47, uint8_t((start ? 0x40 : 0) | (pid >> 8)), uint8_t(pid), 0x10};
    if (payload.size() < 184) {
        p[3] |= 0x20;
        // The length byte does not count itself, hence 183 and not 184. A 4-byte payload gives
        // 179, and 4 + 1 + 179 + 4 = 188. With 183 payload bytes the length is 0 and not even the
        // flags byte is written.
        const size_t length = 183 - payload.size();
        p.push_back(uint8_t(length));
        if (length > 0) {
            p.push_back(0);
            p.resize(p.size() + length - 1, 0xFF);
        }
    }
    // Bytes past 184 are dropped, not carried into another packet, so callers have to keep what
    // matters within one packet.
    p.insert(p.end(), payload.begin(), payload.begin() + long(std::min<size_t>(payload.size(), 184)));
    return p;
}

Bytes Pts(uint8_t prefix, int64_t t)
{
    // Spreads a 33-bit time stamp over five bytes as 3, 15 and 15 bits, each group closed by a
    // marker bit of 1. With prefix 3, 900000 becomes 31 00 37 77 41 in hex.
    return {uint8_t(prefix << 4 | ((t >> 29) & 0x0E) | 1), uint8_t(t >> 22), uint8_t(((t >> 14) & 0xFE) | 1),
            uint8_t(t >> 7), uint8_t(((t << 1) & 0xFE) | 1)};
}

// A PES header (with PTS and DTS when dts >= 0) followed by the bytes.
Bytes Pes(uint8_t streamId, int64_t dts, const Bytes& es)
{
    // The packet length stays 0, which transport streams allow for video. The last header byte is
    // the size of the optional part: 10 for two time stamps of five bytes, or 0 when dts is
    // negative. Both stamps carry the same time.
    Bytes p{0, 0, 1, streamId, 0, 0, 0x80, uint8_t(dts >= 0 ? 0xC0 : 0x00), uint8_t(dts >= 0 ? 10 : 0)};
    if (dts >= 0) {
        const Bytes a = Pts(3, dts), b = Pts(1, dts);
        p.insert(p.end(), a.begin(), a.end());
        p.insert(p.end(), b.begin(), b.end());
    }
    p.insert(p.end(), es.begin(), es.end());
    return p;
}

// Packets of 192 bytes (four bytes of time stamp first), padded with null packets to size.
Bytes Stream(const std::vector<Bytes>& packets, size_t size = 4096, size_t stride = 192)
{
    Bytes out;
    const Bytes null = TsPacket(0x1FFF, false, Bytes(184, 0xFF));
    // Writes all given packets and then null packets until size is reached, without cutting the
    // last one. For 4096 bytes that takes 22 packets in either layout: 4224 bytes at a stride of
    // 192 and 4136 at 188.
    for (size_t i = 0; i < packets.size() || out.size() < size; ++i) {
        const Bytes& p = i < packets.size() ? packets[i] : null;
        if (stride == 192)
            out.insert(out.end(), {0, 0, 0, 0});
        out.insert(out.end(), p.begin(), p.end());
    }
    return out;
}

// Puts the tens in the upper four bits and the units in the lower, so 59 becomes 0x59. Meant for 0
// to 99.
uint8_t Bcd(int v) { return uint8_t((v / 10) << 4 | (v % 10)); }

// An HDV auxiliary packet holding the 0x44 item with a time stamp and a recording date.
Bytes HdvItemPacket(int64_t stamp, int y, int mo, int d, int h, int mi, int s, bool valid = true)
{
    // Items start after six bytes of payload, and the scanner has to step over the first one to
    // reach 0x44.
    Bytes payload(6, 0x00);
    payload.insert(payload.end(), {0x10, 1, 2, 3, 4});  // a five-byte item first
    Bytes item(50, 0);
    item[0] = 0x44;
    item[1] = 50;
    // The 33-bit time stamp is stored lowest byte first, with its top bit alone in byte 14.
    item[10] = uint8_t(stamp), item[11] = uint8_t(stamp >> 8), item[12] = uint8_t(stamp >> 16),
    item[13] = uint8_t(stamp >> 24), item[14] = uint8_t((stamp >> 32) & 1);
    // The two values differ in bit 0x04, and the scanner takes the date only when that bit is set.
    item[30] = valid ? 0x06 : 0x02;
    // The date is BCD with a two-digit year. Byte 39, between the year and the seconds, stays 0.
    item[36] = Bcd(d), item[37] = Bcd(mo), item[38] = Bcd(y % 100), item[40] = Bcd(s), item[41] = Bcd(mi),
    item[42] = Bcd(h);
    payload.insert(payload.end(), item.begin(), item.end());
    return TsPacket(0x811, false, payload);
}

// A video packet whose PES header and sequence header begin right after the packet header.
Bytes HdvVideo(int64_t dts, uint16_t pid = 0x810)
{
    Bytes pes = Pes(0xE0, dts, {0x00, 0x00, 0x01, 0xB3, 0x5A, 0x04, 0x38});
    // Filling up to 184 bytes keeps TsPacket from adding an adaptation field, so the PES header
    // starts right at byte 4. The sequence header follows its 19 bytes, at byte 23.
    pes.resize(184, 0);
    return TsPacket(pid, true, pes);
}

// One 2048-byte pack of a program stream with the given packets, padded.
Bytes Pack(const std::vector<Bytes>& packets, bool packHeader = true)
{
    // A 14-byte pack header. With packHeader false the start code ends in 0xBB, so the block no
    // longer begins as a pack.
    Bytes p{0, 0, 1, uint8_t(packHeader ? 0xBA : 0xBB), 0x44, 0, 4, 0, 4, 1, 0, 0, 3, 0xF8};
    for (const auto& k : packets)
        p.insert(p.end(), k.begin(), k.end());
    // What remains is filled by one padding packet, whose length leaves out its own six-byte
    // header. A pack with one camera record uses 14 + 270 bytes, so 1764 are left and the length
    // is 1758. The packets must leave at least six bytes, or the unsigned subtraction wraps.
    const size_t left = 2048 - p.size();
    p.insert(p.end(), {0, 0, 1, 0xBE, uint8_t((left - 6) >> 8), uint8_t(left - 6)});
    p.resize(2048, 0xFF);
    return p;
}

Bytes PesPacket(uint8_t id, const Bytes& body)
{
    // The ninth byte, the size of the optional header part, is 0, so the body starts at byte 9.
    // The length written below counts what follows the length field itself, which is the total
    // minus 6.
    Bytes p{0, 0, 1, id, 0, 0, 0x81, 0x80, 0};
    p.insert(p.end(), body.begin(), body.end());
    const size_t length = p.size() - 6;
    p[4] = uint8_t(length >> 8);
    p[5] = uint8_t(length);
    return p;
}

Bytes AriRecord(const Bytes& date, bool gps22)
{
    Bytes body{0xFF};
    body.insert(body.end(), {'A', 'R', 'I', '_', 'D', 'A', 'T', 'A'});
    // Positions 162, 252 and 253 count from the first letter of ARI_DATA. Its eight letters are
    // already in the body, hence the 8 subtracted from the size and from each index.
    Bytes record(260 - 8, 0);
    for (size_t i = 0; i < date.size(); ++i)
        record[162 - 8 + i] = date[i];
    // ScanPsForAriData reports true only for records with 2 in both bytes; a dated record without
    // them still yields its date.
    if (gps22)
        record[252 - 8] = 2, record[253 - 8] = 2;
    body.insert(body.end(), record.begin(), record.end());
    return PesPacket(0xBD, body);
}

Bytes Concat(const std::vector<Bytes>& parts)
{
    Bytes out;
    for (const auto& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

} // namespace

TEST(StreamProbeTest, RecordingTimeAndAudioOfARealAvchdClip)
{
    const auto path = metatest::Sample("exiftool-M2TS.mts");
    if (path.empty())
        GTEST_SKIP() << "samples folder absent";
    HANDLE file = OpenReadFile(path.c_str());
    ASSERT_NE(file, nullptr);
    ProbeDateTime date;
    EXPECT_EQ(ReadAvchdFirstRecordingTime(file, &date), ProbeFound);
    EXPECT_EQ(date.year, 2008);
    EXPECT_EQ(date.month, 12);
    EXPECT_EQ(date.day, 31);
    EXPECT_EQ(date.hour, 23);
    EXPECT_EQ(date.minute, 16);
    EXPECT_EQ(date.second, 24);
    EXPECT_EQ(date.timeZone, 60);
    int32_t audio = 0;
    // The same handle serves all three probes, so none may count on the file position that the one
    // before it left behind.
    EXPECT_TRUE(ProbeTsAudioCodec(file, &audio));
    EXPECT_EQ(audio, ProbeAudioAc3);
    // Its camera data carries no GPS block, and the file is too short for the GPS probe anyway.
    EXPECT_FALSE(ProbeAvchdCameraFlag(file));
    CloseHandle(file);
}

TEST(StreamProbeTest, HdvRecordingTime)
{
    // An item stamped before the first video time stamp is passed over for a later one.
    const Bytes ts = Stream({TsPacket(0x0, false, {}), HdvVideo(900000), HdvItemPacket(800000, 2009, 1, 2, 3, 4, 5),
                             HdvItemPacket(900000, 2008, 7, 6, 22, 33, 44, false),
                             HdvItemPacket(900001, 2008, 7, 6, 22, 33, 44)},
                            4096, 188);
    ProbeDateTime date;
    // The video time stamp is 900000. The first item is stamped earlier, at 800000, the second
    // lacks the valid bit, and the third, at 900001, supplies the date.
    ASSERT_EQ(ScanHdvFirstRecordingTime(ts.data(), ts.size(), &date), ProbeFound);
    EXPECT_EQ(date.year, 2008);
    EXPECT_EQ(date.month, 7);
    EXPECT_EQ(date.day, 6);
    EXPECT_EQ(date.hour, 22);
    EXPECT_EQ(date.minute, 33);
    EXPECT_EQ(date.second, 44);

    // The packs of the 720p auxiliary stream.
    Bytes aux(184, 0xFF);
    std::memcpy(&aux[16], "DVPK", 4);
    // Two five-byte packs and an end mark. 0x92 holds day, month and year and 0x93 seconds,
    // minutes and hours, each after one unused byte. They start at 21, one byte past the four
    // letters of DVPK.
    const uint8_t packs[] = {0x92, 0x00, Bcd(24), Bcd(12), Bcd(7), 0x93, 0x00, Bcd(59), Bcd(58), Bcd(23), 0xFF};
    std::memcpy(&aux[21], packs, sizeof packs);
    const Bytes dvpk = Stream({HdvVideo(1000, 0x1000), TsPacket(0xF02, false, aux)},
                              4096, 188);
    ASSERT_EQ(ScanHdvFirstRecordingTime(dvpk.data(), dvpk.size(), &date), ProbeFound);
    EXPECT_EQ(date.year, 2007);
    EXPECT_EQ(date.day, 24);
    EXPECT_EQ(date.hour, 23);

    // No video, no sync, nothing found.
    const Bytes noVideo = Stream({HdvItemPacket(900001, 2008, 7, 6, 22, 33, 44)}, 4096, 188);
    // Without a video time stamp there is nothing to compare the item with, so its valid date is
    // not used.
    EXPECT_EQ(ScanHdvFirstRecordingTime(noVideo.data(), noVideo.size(), &date), ProbeNothingFound);
    Bytes noise(4000, 0x12);
    EXPECT_EQ(ScanHdvFirstRecordingTime(noise.data(), noise.size(), &date), ProbeNoSync);
    Bytes lost = ts;
    // Destroys the sync byte of the fourth packet, just before the one with the valid date. The
    // scan must report lost sync and not search on past the gap.
    lost[188 * 3] = 0x00;
    EXPECT_EQ(ScanHdvFirstRecordingTime(lost.data(), lost.size(), &date), ProbeNoSync);

    // The file forms: too small, and a whole block read.
    const auto dir = fixtures::ScratchDir("hdv-probe");
    // One byte short of 500 packets of 188 bytes. Each byte equals the sync value, so size is what
    // the probe can object to.
    fixtures::WriteBytes(dir / "small.m2t", Bytes(93999, 0x47));
    HANDLE file = OpenReadFile((dir / "small.m2t").c_str());
    EXPECT_EQ(ReadHdvFirstRecordingTime(file, &date), ProbeTooSmall);
    CloseHandle(file);
    // 3145616 is exactly 16732 packets of 188 bytes. The item carries the same stamp as the video,
    // 10, which shows that an equal stamp is accepted and only an earlier one is passed over.
    fixtures::WriteBytes(dir / "whole.m2t", Stream({HdvVideo(10), HdvItemPacket(10, 2001, 2, 3, 4, 5, 6)}, 3145616, 188));
    file = OpenReadFile((dir / "whole.m2t").c_str());
    EXPECT_EQ(ReadHdvFirstRecordingTime(file, &date), ProbeFound);
    EXPECT_EQ(date.year, 2001);
    MpegAudioHeader header;
    EXPECT_FALSE(ProbeHdvAudioHeader(file, &header));
    CloseHandle(file);
}

TEST(StreamProbeTest, HdvPackDatesMaskTheFlagBits)
{
    // DV-style 0x92/0x93 packs carry flag bits above the tens digits; only the digits must be BCD.
    struct Case {
        const char* name;
        uint8_t day, month, year, second, minute, hour;
        bool found;
    };
    // With flags set the day byte is 0xE4 and must read as 24, the month 0xF2 as 12 and the hour
    // 0xE3 as 23. The seconds byte 0xDA still has the units digit A once its flag is removed and
    // fails. The year has no flag bits, so 0xA7 is a bad tens digit and must not be masked to 07.
    const Case cases[] = {
        {"plain digits", Bcd(24), Bcd(12), Bcd(7), Bcd(59), Bcd(58), Bcd(23), true},
        {"flag bits set", uint8_t(0xC0 | Bcd(24)), uint8_t(0xE0 | Bcd(12)), Bcd(7), uint8_t(0x80 | Bcd(59)),
         uint8_t(0x80 | Bcd(58)), uint8_t(0xC0 | Bcd(23)), true},
        {"units digit not BCD", Bcd(24), Bcd(12), Bcd(7), uint8_t(0x80 | 0x5A), Bcd(58), Bcd(23), false},
        {"year tens not BCD", Bcd(24), Bcd(12), 0xA7, Bcd(59), Bcd(58), Bcd(23), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes aux(184, 0xFF);
        std::memcpy(&aux[16], "DVPK", 4);
        const uint8_t packs[] = {0x92, 0x00, c.day, c.month, c.year, 0x93, 0x00, c.second, c.minute, c.hour, 0xFF};
        std::memcpy(&aux[21], packs, sizeof packs);
        const Bytes ts = Stream({HdvVideo(1000, 0x1000), TsPacket(0xF02, false, aux)}, 4096, 188);
        ProbeDateTime date;
        const int32_t got = ScanHdvFirstRecordingTime(ts.data(), ts.size(), &date);
        if (!c.found) {
            // One bad digit rejects the whole date, not just the field it is in.
            EXPECT_EQ(got, ProbeNothingFound);
            continue;
        }
        ASSERT_EQ(got, ProbeFound);
        EXPECT_EQ(date.year, 2007);
        EXPECT_EQ(date.month, 12);
        EXPECT_EQ(date.day, 24);
        EXPECT_EQ(date.hour, 23);
        EXPECT_EQ(date.minute, 58);
        EXPECT_EQ(date.second, 59);
    }
}

TEST(StreamProbeTest, ProgramStreamCameraRecords)
{
    // The first pack has a camera record with neither a date nor the two GPS bytes, so both scans
    // have to go on to the second pack.
    const Bytes dated = Concat({Pack({AriRecord({0xFF, 0, 0, 0, 0}, false)}),
                                Pack({AriRecord({0x1F, 0x69, 0x58, 0xE7, 0xAD}, true)})});
    ProbeDateTime date;
    ASSERT_EQ(ScanPsFirstRecordingTime(dated.data(), dated.size(), &date), ProbeFound);
    EXPECT_EQ(date.year, 2010);
    EXPECT_EQ(date.month, 5);
    EXPECT_EQ(date.day, 12);
    EXPECT_EQ(date.hour, 14);
    EXPECT_EQ(date.minute, 30);
    EXPECT_EQ(date.second, 45);
    EXPECT_TRUE(ScanPsForAriData(dated.data(), dated.size()));

    const Bytes noGps = Pack({AriRecord({0x1F, 0x69, 0x58, 0xE7, 0xAD}, false)});
    EXPECT_FALSE(ScanPsForAriData(noGps.data(), noGps.size()));
    // The reverse of the record before: the GPS bytes are set, but a date that starts with 0xFF
    // counts as not recorded.
    const Bytes undated = Pack({AriRecord({0xFF, 0, 0, 0, 0}, true)});
    EXPECT_EQ(ScanPsFirstRecordingTime(undated.data(), undated.size(), &date), ProbeNothingFound);
    const Bytes noPack = Pack({AriRecord({0x1F, 0x69, 0x58, 0xE7, 0xAD}, true)}, false);
    EXPECT_EQ(ScanPsFirstRecordingTime(noPack.data(), noPack.size(), &date), ProbeNoSync);
    EXPECT_FALSE(ScanPsForAriData(noPack.data(), noPack.size()));

    // A packet whose length runs past its pack is read only inside the pack.
    Bytes overrun = Pack({AriRecord({0x1F, 0x69, 0x58, 0xE7, 0xAD}, true)});
    // The camera packet follows the 14-byte pack header, and its length field is at bytes 4 and 5,
    // so it now claims 65535 bytes. The record itself is intact and its date must still be read.
    overrun[14 + 4] = 0xFF;
    overrun[14 + 5] = 0xFF;
    EXPECT_EQ(ScanPsFirstRecordingTime(overrun.data(), overrun.size(), &date), ProbeFound);
    // The record stops one byte after its name, long before position 162 where the date would be.
    // The scanner must not take padding bytes for a date.
    Bytes cut = Pack({PesPacket(0xBD, {0xFF, 'A', 'R', 'I', '_', 'D', 'A', 'T', 'A', 0x1F})});
    EXPECT_EQ(ScanPsFirstRecordingTime(cut.data(), cut.size(), &date), ProbeNothingFound);

    // The file forms.
    const auto dir = fixtures::ScratchDir("ps-probe");
    Bytes file = dated;
    // The two packs make 4096 bytes, and repeating them gives exactly 20480. The second file holds
    // them once and is refused for its size although its contents are good.
    while (file.size() < 20480)
        file.insert(file.end(), dated.begin(), dated.end());
    fixtures::WriteBytes(dir / "a.mod", file);
    HANDLE h = OpenReadFile((dir / "a.mod").c_str());
    EXPECT_EQ(ReadPsFirstRecordingTime(h, &date), ProbeFound);
    EXPECT_TRUE(ProbePsForAriData(h));
    CloseHandle(h);
    fixtures::WriteBytes(dir / "b.mod", dated);
    h = OpenReadFile((dir / "b.mod").c_str());
    EXPECT_EQ(ReadPsFirstRecordingTime(h, &date), ProbeTooSmall);
    EXPECT_FALSE(ProbePsForAriData(h));
    CloseHandle(h);
}

TEST(StreamProbeTest, AudioFormats)
{
    int32_t audio;
    const Bytes ac3 = Stream({TsPacket(0x1100, true, Pes(0xBD, -1, {0x0B, 0x77, 1, 2})),
                              TsPacket(0x1100, true, Pes(0xBD, -1, {0x03, 0xC0, 1, 2}))});
    // The first recognised payload decides, so 0B 77 gives AC-3 and the LPCM start 03 C0 in the
    // next packet has no effect.
    EXPECT_TRUE(ScanTsAudioCodec(ac3.data(), ac3.size(), &audio));
    EXPECT_EQ(audio, ProbeAudioAc3);
    const Bytes lpcm = Stream({TsPacket(0x1100, false, {0x0B, 0x77}), TsPacket(0x1100, true, Pes(0xBD, -1, {0x03, 0xC0}))});
    // The 0B 77 here lies in a packet without the start bit and so is not the beginning of a PES
    // packet. The scan goes on to the LPCM one.
    EXPECT_TRUE(ScanTsAudioCodec(lpcm.data(), lpcm.size(), &audio));
    EXPECT_EQ(audio, ProbeAudioLpcm);
    const Bytes other = Stream({TsPacket(0x1100, true, Pes(0xC0, -1, {0xFF, 0xFD}))});
    EXPECT_FALSE(ScanTsAudioCodec(other.data(), other.size(), &audio));

    // Program streams: AC-3 and LPCM sub-streams need frames and a first access unit.
    const Bytes ps = Concat({Pack({PesPacket(0xBD, {0x80, 0, 0, 0})}), Pack({PesPacket(0xBD, {0xA0, 1, 0, 4})}),
                             Pack({PesPacket(0xBD, {0x80, 1, 0, 4})})});
    // The first sub-stream, 0x80, has a frame count of 0 and is passed over. The LPCM one, 0xA0,
    // has one frame and a first access unit of 4 and is taken before the valid AC-3 pack behind it
    // is reached.
    EXPECT_TRUE(ScanPsAudioCodec(ps.data(), ps.size(), &audio));
    EXPECT_EQ(audio, ProbeAudioLpcm);
    const Bytes mpeg = Pack({PesPacket(0xE0, {0, 0, 1, 0xB3}), PesPacket(0xC0, {0xFF, 0xFD})});
    // The video packet 0xE0 in front must be skipped, not end the search.
    EXPECT_TRUE(ScanPsAudioCodec(mpeg.data(), mpeg.size(), &audio));
    EXPECT_EQ(audio, ProbeAudioMpeg);
    // One frame, but a first access unit of 0, which is not enough to accept the sub-stream.
    const Bytes none = Pack({PesPacket(0xBD, {0x80, 1, 0, 0})});
    EXPECT_FALSE(ScanPsAudioCodec(none.data(), none.size(), &audio));

    // HDV's MPEG audio header.
    MpegAudioHeader h;
    const Bytes hdv = Stream({TsPacket(0x814, true, Pes(0xC0, -1, {0xFF, 0xFD, 0x94, 0x44}))}, 4096, 188);
    ASSERT_TRUE(ScanHdvAudioHeader(hdv.data(), hdv.size(), &h));
    // Version and layer are the raw two-bit codes of the header, not the numbers in their names: 3
    // is MPEG-1 and 2 is Layer II. The third byte, 0x94, has bit rate index 9, which is 160 kbit/s
    // for this layer, and sample rate index 1, which is 48 kHz.
    EXPECT_EQ(h.version, 3);
    EXPECT_EQ(h.layer, 2);
    EXPECT_EQ(h.sampleRate, 48000);
    EXPECT_EQ(h.bitRate, 160);
    EXPECT_EQ(h.channels, 2);
    const BYTE mono[4] = {0xFF, 0xF3, 0x54, 0xC0};  // MPEG-2 Layer III, 24 kHz
    ASSERT_TRUE(DecodeMpegAudioHeader(mono, &h));
    EXPECT_EQ(h.version, 2);
    EXPECT_EQ(h.layer, 1);
    EXPECT_EQ(h.sampleRate, 24000);
    EXPECT_EQ(h.bitRate, 40);
    EXPECT_EQ(h.channels, 1);
    // The sync is eleven set bits, so the upper three bits of the second byte must be set as well;
    // in 0x12 they are not.
    const BYTE noSync[4] = {0xFF, 0x12, 0, 0};
    EXPECT_FALSE(DecodeMpegAudioHeader(noSync, &h));
}

TEST(StreamProbeTest, AvchdGpsFlag)
{
    using namespace h264test;
    // Builds one access unit with a delimiter, a parameter set, the camera data message and the
    // start of a picture. Each camera data entry is a tag and four bytes: 0x18 and 0x19 carry the
    // date, and 0xB0 carries the two bytes under test.
    auto stream = [](uint8_t b1, uint8_t b2) {
        Bytes es{0, 0, 0, 1, 0x09, 0xF0, 0, 0, 0, 1, 0x67, 0x64, 0x00, 0x28};
        const Bytes sei = SeiNal({SeiMessage(5, MdpmPayload({{0x18, 0x02, 0x20, 0x12, 0x12},
                                                                          {0x19, 0x24, 0x13, 0x14, 0x15},
                                                                          {0xB0, b1, b2, 0, 0}}))});
        es.insert(es.end(), sei.begin(), sei.end());
        es.insert(es.end(), {0, 0, 0, 1, 0x65, 0x88});
        // TsPacket keeps 184 bytes at most, so the PES header and the whole access unit have to
        // fit into this one packet.
        std::vector<Bytes> packets{TsPacket(0x1011, true, Pes(0xE0, 0, es))};
        for (int i = 0; i < 12; ++i)
            packets.push_back(TsPacket(0x1011, false, Bytes(184, 0x55)));
        return Stream(packets);
    };
    // The flag needs 2 in both bytes; 2 followed by 1 is turned down.
    const Bytes gps = stream(2, 2);
    EXPECT_TRUE(ScanAvchdCameraFlag(gps.data(), gps.size()));
    const Bytes older = stream(2, 1);
    EXPECT_FALSE(ScanAvchdCameraFlag(older.data(), older.size()));

    // A camera-data message that ends right after its name holds no entries.
    Bytes bare{0, 0, 0, 1, 0x09, 0xF0};
    Bytes named = MdpmPayload({});
    // Dropping the last byte of a payload without entries makes the message end with its name, so
    // a reader has to check the remaining length before it looks for entries.
    named.pop_back();
    const Bytes sei = SeiNal({SeiMessage(5, named)});
    bare.insert(bare.end(), sei.begin(), sei.end());
    bare.insert(bare.end(), {0, 0, 0, 1, 0x65, 0x88});
    const Bytes empty = Stream({TsPacket(0x1011, true, Pes(0xE0, 0, bare))});
    EXPECT_FALSE(ScanAvchdCameraFlag(empty.data(), empty.size()));
    ProbeDateTime date;
    EXPECT_EQ(ScanAvchdFirstRecordingTime(gps.data(), gps.size(), &date), ProbeFound);
    EXPECT_EQ(date.year, 2012);
    EXPECT_EQ(date.timeZone, 60);
}

TEST(StreamProbeTest, PlaylistClipDates)
{
    struct Item {
        const char* clip;
        uint8_t condition;
        uint32_t inSeconds;
    };
    struct Entry {
        uint16_t clip;
        int y, mo, d, h, mi, s;
    };
    // The entry count is passed apart from the entries themselves, so a playlist can claim more
    // than it holds. Start times are given in seconds and stored in ticks of a 45 kHz clock.
    auto playlist = [](const std::vector<Item>& items, const std::vector<Entry>& entries, uint16_t count) {
        std::vector<fixtures::PlaylistItem> list;
        for (const Item& it : items)
            list.push_back({it.clip, it.condition, it.inSeconds * 45000, 0});
        std::vector<fixtures::PlaylistMark> marks;
        for (const Entry& en : entries)
            marks.push_back({en.clip, 0x5A, en.y, en.mo, en.d, en.h, en.mi, en.s});
        return fixtures::AvchdPlaylist(list, marks, count);
    };
    // Condition 6 ties a clip to the one before it, while 1 begins a new run. So 00010 and 00011
    // form the first run and 00012 the second. 00011 starts 190 - 100 = 90 seconds into its run.
    const std::vector<Item> items{{"00010", 1, 100}, {"00011", 6, 190}, {"00012", 1, 0}};
    struct Case {
        const char* what;
        std::vector<Entry> entries;
        const char* clip;
        bool ok;
        int y, mo, d, h, mi, s;
    };
    // Entries marked 0xFFFF belong to the runs in order; others name the first clip of their run
    // by number. A clip's date is its run's date plus its distance from the run's start: 12:00:00
    // plus 90 seconds is 12:01:30. The sum must carry through month, leap day and year, as from
    // 23:59:00 on 31 December to 00:00:30 on 1 January.
    const std::vector<Case> cases = {
        {"first run", {{0xFFFF, 2011, 2, 28, 12, 0, 0}, {0xFFFF, 2012, 1, 1, 0, 0, 0}}, "00010", true, 2011, 2, 28, 12, 0, 0},
        {"later in the run", {{0xFFFF, 2011, 2, 28, 12, 0, 0}, {0xFFFF, 2012, 1, 1, 0, 0, 0}}, "00011", true, 2011, 2, 28, 12, 1, 30},
        {"second run", {{0xFFFF, 2011, 2, 28, 12, 0, 0}, {0xFFFF, 2012, 1, 1, 0, 0, 0}}, "00012", true, 2012, 1, 1, 0, 0, 0},
        {"to March", {{0xFFFF, 2011, 2, 28, 23, 59, 0}}, "00011", true, 2011, 3, 1, 0, 0, 30},
        {"leap day", {{0xFFFF, 2012, 2, 28, 23, 59, 0}}, "00011", true, 2012, 2, 29, 0, 0, 30},
        {"new year", {{0xFFFF, 2011, 12, 31, 23, 59, 0}}, "00011", true, 2012, 1, 1, 0, 0, 30},
        {"by clip number", {{12, 2013, 3, 3, 3, 3, 3}, {10, 2014, 4, 4, 4, 4, 4}}, "00011", true, 2014, 4, 4, 4, 5, 34},
        {"no such clip number", {{12, 2013, 3, 3, 3, 3, 3}}, "00010", false, 0, 0, 0, 0, 0, 0},
        {"clip not listed", {{0xFFFF, 2011, 2, 28, 12, 0, 0}}, "00099", false, 0, 0, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Bytes b = playlist(items, c.entries, uint16_t(c.entries.size()));
        BYTE flag = 0;
        ProbeDateTime date;
        EXPECT_EQ(ParsePlaylistClipDate(b.data(), b.size(), c.clip, &flag, &date), c.ok);
        if (c.ok) {
            EXPECT_EQ(flag, 0x5A);
            EXPECT_EQ(date.year, c.y);
            EXPECT_EQ(date.month, c.mo);
            EXPECT_EQ(date.day, c.d);
            EXPECT_EQ(date.hour, c.h);
            EXPECT_EQ(date.minute, c.mi);
            EXPECT_EQ(date.second, c.s);
        }
    }
    // Entries the count claims but the file does not hold are not read.
    BYTE flag;
    ProbeDateTime date;
    const Bytes claims = playlist(items, {{0xFFFF, 2011, 2, 28, 12, 0, 0}}, 40);
    // 00012 lies in the second run and needs a second entry. The count of 40 promises one, but the
    // file ends after the first.
    EXPECT_FALSE(ParsePlaylistClipDate(claims.data(), claims.size(), "00012", &flag, &date));
    Bytes broken = playlist(items, {{0xFFFF, 2011, 2, 28, 12, 0, 0}}, 1);
    broken[68] = 0xFF;  // an item longer than the file
    EXPECT_FALSE(ParsePlaylistClipDate(broken.data(), broken.size(), "00010", &flag, &date));

    // The file form: the clip name is checked first.
    const auto dir = fixtures::ScratchDir("playlist");
    fixtures::WriteBytes(dir / "00000.MPL", playlist(items, {{0xFFFF, 2011, 2, 28, 12, 0, 0}}, 1));
    const std::string mpl = (dir / "00000.MPL").string();
    // The clip is found by the file name at the end of the path, without its extension. The date
    // is 12:00:00 plus 90 seconds, hence minute 1.
    EXPECT_TRUE(ReadPlaylistClipDate("/card/AVCHD/BDMV/STREAM/00011.MTS", mpl.c_str(), &flag, &date));
    EXPECT_EQ(date.minute, 1);
    // Cleared first, so the error code checked below must come from the refused call and not from
    // earlier work.
    SetLastError(0);
    // Four characters are too few for a clip name, and in the call after the error check a sixth
    // one before the extension is too many.
    EXPECT_FALSE(ReadPlaylistClipDate("0001", mpl.c_str(), &flag, &date));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
    EXPECT_FALSE(ReadPlaylistClipDate("00011X.MTS", mpl.c_str(), &flag, &date));
    EXPECT_FALSE(ReadPlaylistClipDate("00011.MTS", (dir / "missing.MPL").c_str(), &flag, &date));
}

TEST(StreamProbeTest, HdvPackItemIsTakenOnlyWholeInsideItsPacket)
{
    // Items start 6 bytes into the payload; a 0x50 item of the given length moves 0x44 to 10 + length.
    auto packet = [](int length) {
        // A bare packet with pid 0x811 and no adaptation field, so the payload starts at byte 4
        // and the first item at 10. The length given to the 0x50 item covers the whole item, its
        // first two bytes included.
        std::vector<BYTE> p(188, 0xFF);
        p[0] = 0x47;
        p[1] = 0x08;
        p[2] = 0x11;
        p[3] = 0x10;
        p[10] = 0x50;
        p[11] = BYTE(length);
        p[size_t(10 + length)] = 0x44;
        return p;
    };
    // Places the 0x44 item so that its last byte is also the last byte of the packet, the furthest
    // position at which it may still be returned.
    const std::vector<BYTE> fits = packet(188 - 10 - int(kHdvPackItemBytes));
    EXPECT_EQ(FindHdvPackItem(fits.data()), fits.data() + 188 - kHdvPackItemBytes);
    // One byte further and the item would end past the packet, where a caller would read beyond
    // the 188 bytes; the search must return null.
    const std::vector<BYTE> cut = packet(188 - 10 - int(kHdvPackItemBytes) + 1);
    EXPECT_EQ(FindHdvPackItem(cut.data()), nullptr);
}
