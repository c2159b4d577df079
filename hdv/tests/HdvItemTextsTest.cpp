// The HDV item texts of a table of packs, in the panel's and the burn-in's flavour, from 1080 samples
// (record 0x44, the common and the per-frame pack lists) and 720p samples.

#include "hdv/HdvItemTexts.h"

#include "core/base/ValueHelpers.h"
#include "fixtures/HdvClipWriter.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

using fixtures::Bytes;
using fixtures::HdvCameraValues;

namespace {

// A 1080 sample of three frames with these values, the frame at place k of it collected.
HdvPackSet Sample1080(const HdvCameraValues& v, int k = 0, bool frameLists = true, int rateCode = 3,
                      int64_t streamTime = 90000)
{
    // All three frames carry the same values, so k changes which frame is collected but not the
    // values to expect. The default rate code 3 is 25 frames in MPEG-2, and 4 is 29.97.
    const HdvCameraValues f[3] = {v, v, v};
    const Bytes payload = fixtures::Hdv1080PackPayload(f, 1, 0, false, rateCode, true, frameLists);
    M2TMetaHeader h{};
    h.streamTime = streamTime;
    h.place = k;
    HdvPackSet set;
    CollectPacks1080(set, h, payload.data(), int32_t(payload.size()), k);
    return set;
}

HdvPackSet Sample720(const HdvCameraValues& v, bool timecode, int rateCode = 7)
{
    // The flag decides whether the payload holds a time-code pack at all; without one the time
    // code can only come out as its placeholder.
    const Bytes payload = fixtures::Hdv720PackPayload(v, timecode);
    M2TMetaHeader h{};
    h.rateCode = rateCode;
    h.pictureType = 1;
    h.streamTime = 90000;
    HdvPackSet set;
    set.rateType = 0;
    CollectPacks720(set, h, payload.data(), int32_t(payload.size()));
    return set;
}

std::string Panel(HdvItem item, const HdvPackSet& set, int32_t mode = 2, int32_t notation = 0)
{
    // A new object for each call, so no last valid date is carried from one case to the next. The
    // settings come before UpdateDateTime, and that before FormatItem.
    CHdvItemTexts t(HdvTextFlavour::Panel);
    t.SetDateSource(mode, true, 0);
    t.SetDropFrameNotation(notation);
    t.UpdateDateTime(set);
    return t.FormatItem(item, set);
}

} // namespace

TEST(HdvItemTexts, CameraItemsOfATableOfPacks)
{
    HdvCameraValues base;
    // Changes a copy of the base values, so each case differs from them only in what its own
    // lambda sets.
    auto with = [&](auto change) {
        HdvCameraValues v = base;
        change(v);
        return v;
    };
    // One set of packs is formatted in both flavours. For a value that is missing or has no
    // meaning the panel shows a placeholder, while the burn-in expects an empty text, so that
    // nothing is drawn for it.
    struct Case {
        const char* what;
        HdvPackSet set;
        HdvItem item;
        int32_t notation;
        const char* panel;
        const char* burnIn;
    };
    const HdvCameraValues dropTc = with([](auto& v) { v.timecode = {1, 2, 3, 4, true}; });
    // The codes sit at the edges where the text changes form. Iris 26 still has a decimal (f9.6)
    // and 27 has none (f10); 60 is the last number, 61 and 62 are words of their own, and 63 means
    // no value. Focus 0xA9 is 0x29 with the top bit set, which the mode reads as manual. The
    // stream time 90000 * 3661 + 45000 is 3661.5 s, hence 01:01:01.500, with the frame type behind
    // it. The shutter code 0x0100 gives 60 at 25 frames but 125 in the 720p sample, as it depends
    // on the rate.
    const Case cases[] = {
        {"29.97 drop-frame time code", Sample1080(dropTc, 0, true, 4), HdvItemTimecode, 0, "01:02:03;04", "01:02:03;04"},
        {"... with semicolons throughout", Sample1080(dropTc, 0, true, 4), HdvItemTimecode, 1, "01;02;03;04", "01;02;03;04"},
        {"25-frame time code", Sample1080(with([](auto& v) { v.timecode = {1, 2, 3, 4, false}; })), HdvItemTimecode, 1,
         "01:02:03:04", "01:02:03:04"},
        {"user bits", Sample1080(with([](auto& v) { v.userBits = 0x87654321; })), HdvItemUserBits, 0, "87:65:43:21",
         "87:65:43:21"},
        {"iris code 27", Sample1080(with([](auto& v) { v.iris = 27; })), HdvItemIris, 0, "f10", "f10"},
        {"iris code 26", Sample1080(with([](auto& v) { v.iris = 26; })), HdvItemIris, 0, "f9.6", "f9.6"},
        {"iris code 60", Sample1080(with([](auto& v) { v.iris = 60; })), HdvItemIris, 0, "f181", "f181"},
        {"iris code 61", Sample1080(with([](auto& v) { v.iris = 61; })), HdvItemIris, 0, "f<1", "f<1"},
        {"iris code 62", Sample1080(with([](auto& v) { v.iris = 62; })), HdvItemIris, 0, "CLOSE", "CLOSE"},
        {"iris code 63", Sample1080(with([](auto& v) { v.iris = 63; })), HdvItemIris, 0, "f---", ""},
        {"gain code 0", Sample1080(with([](auto& v) { v.gain = 0; })), HdvItemGain, 0, "-3dB", "-3dB"},
        {"gain code 15", Sample1080(with([](auto& v) { v.gain = 15; })), HdvItemGain, 0, "--dB", ""},
        {"exposure manual", Sample1080(with([](auto& v) { v.exposure = 4; })), HdvItemExposure, 0, "MANL", "MANL"},
        {"exposure code 7", Sample1080(with([](auto& v) { v.exposure = 7; })), HdvItemExposure, 0, "????", ""},
        {"focus at infinity", Sample1080(with([](auto& v) { v.focus = 0x7F; })), HdvItemFocusDistance, 0, "INF", "INF"},
        {"focus 0.1 m", Sample1080(with([](auto& v) { v.focus = 0x05; })), HdvItemFocusDistance, 0, "0.10", "0.10"},
        {"focus 1 m", Sample1080(with([](auto& v) { v.focus = 0x29; })), HdvItemFocusDistance, 0, "1.0", "1.0"},
        {"no focus", Sample1080(with([](auto& v) { v.focus = 0xFF; })), HdvItemFocusDistance, 0, "----", ""},
        {"manual focus", Sample1080(with([](auto& v) { v.focus = 0xA9; })), HdvItemFocusMode, 0, "MANL", "MANL"},
        {"white balance preset sunlight", Sample1080(with([](auto& v) { v.whiteBalance = 0x64; })), HdvItemWhiteBalance,
         0, "SUNLGT", "SUNLGT"},
        {"white balance preset 31", Sample1080(with([](auto& v) { v.whiteBalance = 0x7F; })), HdvItemWhiteBalance, 0,
         "------", ""},
        {"stabiliser off", Sample1080(with([](auto& v) { v.stabiliserOn = false; })), HdvItemStabiliser, 0, "~OFF",
         "~OFF"},
        {"shutter at 25 frames", Sample1080(with([](auto& v) { v.shutter = 0x0100; })), HdvItemShutter, 0, "60", "60"},
        {"frame type I", Sample1080(base), HdvItemFrameType, 0, "I", "I"},
        {"stream time and frame type", Sample1080(base, 0, true, 3, 90000 * 3661 + 45000), HdvItemStreamTime, 0,
         "01:01:01.500I", ""},
        {"720p time code counted from its pack", Sample720(dropTc, true, 4), HdvItemTimecode, 0, "01:02:03;04",
         "01:02:03;04"},
        {"720p without a time-code pack", Sample720(base, false), HdvItemTimecode, 0, "--:--:--:--", ""},
        {"720p user bits", Sample720(with([](auto& v) { v.userBits = 0x12345678; }), true), HdvItemUserBits, 0,
         "12:34:56:78", "12:34:56:78"},
        {"720p shutter in lines of its rate", Sample720(with([](auto& v) { v.shutter = 0x0100; }), true),
         HdvItemShutter, 0, "125", "125"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Panel(c.item, c.set, 2, c.notation), c.panel);
        // Panel() fixes its flavour, so the burn-in object is set up here with the same date
        // source and notation; otherwise the two texts could differ for another reason than the
        // flavour.
        CHdvItemTexts b(HdvTextFlavour::BurnIn);
        b.SetDateSource(2, true, 0);
        b.SetDropFrameNotation(c.notation);
        b.UpdateDateTime(c.set);
        EXPECT_EQ(b.FormatItem(c.item, c.set), c.burnIn);
    }
}

TEST(HdvItemTexts, RateTypeAndLinePeriodComeFromTheVideoRecord)
{
    HdvCameraValues v;
    struct Case {
        const char* what;
        int rateCode;
        bool drop, frameLists;
        int32_t rateType;
        double linePeriod;
    };
    // The rate code alone does not settle the rate type: code 4 gives 4 with the drop-frame flag
    // and 3 without it. A payload without the per-frame lists counts as short and has a shorter
    // line period at the same rate, 3.542e-5 instead of 6.4e-5 at 25 frames.
    const Case cases[] = {
        {"25 frames, a full payload", 3, false, true, 2, 6.4e-5},
        {"25 frames, a short payload", 3, false, false, 2, 3.542e-5},
        {"29.97 drop-frame", 4, true, true, 4, 6.3492e-5},
        {"30 frames, a short payload", 4, false, false, 3, 2.9546e-5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // v is shared by the cases, so the flag is set every time, also to false.
        v.timecode.drop = c.drop;
        const HdvPackSet set = Sample1080(v, 0, c.frameLists, c.rateCode);
        EXPECT_EQ(set.rateType, c.rateType);
        // Allows only a few units in the last place, so a line period that is merely close fails.
        EXPECT_DOUBLE_EQ(set.linePeriod, c.linePeriod);
        EXPECT_EQ(set.shortPayload, !c.frameLists);
    }
}

TEST(HdvItemTexts, DatesComeFromTheFramesPacksOrTheirLastValidValue)
{
    // The steps below share one CHdvItemTexts and build on its state: the last valid date, the
    // format and the adjustment carry over, so their order matters.
    HdvCameraValues v;
    v.year = 2089;
    v.month = 3;
    v.day = 4;
    v.hour = 13;
    v.minute = 5;
    v.second = 6;
    const HdvPackSet set = Sample1080(v);
    CHdvItemTexts t(HdvTextFlavour::Panel);
    t.SetDateSource(2, true, 0);
    // The second argument is the pivot for two-digit years: with 90 the year 89 is read as 2089,
    // with 89 further down as 1989. The last argument chooses the 12-hour clock, which turns 13
    // into 01 with the mark PM.
    t.SetDateTimeFormat(1, 90, true);
    t.UpdateDateTime(set);
    EXPECT_EQ(t.FormatItem(HdvItemRecDate, set), "04/03/2089");
    EXPECT_EQ(t.FormatItem(HdvItemRecTime, set), "01:05:06");
    EXPECT_STREQ(t.TimeMark(), "PM");
    t.SetDateTimeFormat(3, 89, false);
    t.UpdateDateTime(set);
    EXPECT_EQ(t.FormatItem(HdvItemRecDate, set), "1989-03-04");
    EXPECT_EQ(t.FormatItem(HdvItemRecTime, set), "13:05:06");

    // A frame date that is no number: the sample's (record 0x44) date is read instead.
    HdvCameraValues bad = v;
    // Only the middle frame is damaged, and the last argument of CollectPacks1080 picks that
    // frame, index 1.
    bad.badDay = true;
    const HdvCameraValues f[3] = {v, bad, v};
    const Bytes payload = fixtures::Hdv1080PackPayload(f, 1, 0, false, 3, true, true);
    M2TMetaHeader h{};
    h.streamTime = 90000;
    HdvPackSet second;
    CollectPacks1080(second, h, payload.data(), int32_t(payload.size()), 1);
    t.UpdateDateTime(second);
    EXPECT_EQ(t.FormatItem(HdvItemRecDate, second), "1989-03-04");
    // Tells the date read from the sample apart from the kept last date, which is the same day:
    // falling back to the kept one would leave DateValid false, as the next step shows.
    EXPECT_TRUE(t.DateValid());

    // No date in the frame at all: the panel shows dashes, the last valid date is kept.
    HdvCameraValues none = v;
    // Sample1080 copies the values to all three frames, so here no frame offers a valid day.
    none.badDay = true;
    const HdvPackSet invalid = Sample1080(none);
    t.UpdateDateTime(invalid);
    EXPECT_FALSE(t.DateValid());
    EXPECT_EQ(t.FormatItem(HdvItemRecDate, invalid), "----------");
    EXPECT_EQ(t.DateTime().wYear, 1989);

    // The adjustment moves the date; six zero offsets switch it off.
    t.SetAdjustment(true, 1, 0, 0, 0, 0, 0);
    // The first offset is in years, so 1989 becomes 1990. The undamaged set is used again because
    // the last one had no date to move.
    t.UpdateDateTime(set);
    EXPECT_EQ(t.FormatItem(HdvItemRecDate, set), "1990-03-04");
    t.SetAdjustment(true, 0, 0, 0, 0, 0, 0);
    EXPECT_FALSE(t.Adjusting());

    // A sample without camera data (the end of a range) shows the placeholders.
    M2TMetaHeader trailing{};
    // The flag goes with a null payload of length 0, so the texts have no pack to come from.
    trailing.noMetadata = 1;
    HdvPackSet empty;
    CollectPacks1080(empty, trailing, nullptr, 0, 0);
    t.UpdateDateTime(empty);
    EXPECT_EQ(t.FormatItem(HdvItemStreamTime, empty), "--:--:--.----");
    EXPECT_EQ(t.FormatItem(HdvItemTimecode, empty), "--:--:--:--");
}

TEST(HdvItemTexts, FileTimesReplaceTheCameraValues)
{
    HdvCameraValues v;
    // The sample lies 10 s into the stream, so each time expected below is the base plus ten
    // seconds: 23:31:30 becomes 23:31:40.
    const HdvPackSet set = Sample1080(v, 0, true, 3, 90000 * 10);
    // 2009-02-13 23:31:30 UTC as the time stream time 0 stands for.
    const int64_t base = (int64_t(1234567890) + 11644473600) * 10000000;
    for (const int32_t mode : {7, 8}) {
        SCOPED_TRACE(mode);
        CHdvItemTexts t(HdvTextFlavour::Panel);
        t.SetDateSource(mode, true, base);
        t.SetDateTimeFormat(3, 90, false);
        t.UpdateDateTime(set);
        EXPECT_TRUE(t.DateValid());
        // The packs do hold an iris and a time code, yet with a file time as source the camera
        // items show their placeholders.
        EXPECT_EQ(t.FormatItem(HdvItemIris, set), "f---");
        EXPECT_EQ(t.FormatItem(HdvItemTimecode, set), "--:--:--:--");
        SYSTEMTIME local;
        // The fields are year, month, day of the week, day, so the 5 is Friday and the 13 the
        // date.
        SYSTEMTIME utc{2009, 2, 5, 13, 23, 31, 40, 0};
        SystemTimeToLocal(utc, local);
        char expected[32];
        // The expected text is worked out at run time because modes 7 and 8 show local time, which
        // depends on the zone of the machine.
        std::snprintf(expected, sizeof expected, "%02d:%02d:%02d", local.wHour, local.wMinute, local.wSecond);
        EXPECT_EQ(t.FormatItem(HdvItemRecTime, set), expected);
    }
    // A burn-in's time stamp counts on from its own base as given.
    CHdvItemTexts b(HdvTextFlavour::BurnIn);
    b.SetDateSource(2, true, 0);
    // The stamp takes precedence over the date source set just before, and its time is not
    // converted to local: 23:31:40 is expected in any zone.
    b.SetUserTimeStamp(true, base);
    b.SetDateTimeFormat(3, 90, false);
    b.UpdateDateTime(set);
    EXPECT_EQ(b.FormatItem(HdvItemRecTime, set), "23:31:40");
    EXPECT_EQ(b.FormatItem(HdvItemRecDate, set), "2009-02-13");
}

TEST(HdvItemTexts, BurnInCustomFormatsTakeTheZoneOfTheDatePack)
{
    HdvCameraValues v;
    // This zone byte of the date pack is what %z must turn into -11:00; the hour itself stays as
    // recorded.
    v.timeZone = 0x13;
    v.hour = 15;
    v.minute = 4;
    v.second = 5;
    const HdvPackSet set = Sample1080(v);
    CHdvItemTexts b(HdvTextFlavour::BurnIn);
    b.SetDateSource(2, true, 0);
    b.Shared().SetTimeFormat("%T%z");
    b.UpdateDateTime(set);
    EXPECT_EQ(b.FormatItem(HdvItemRecTime, set), "15:04:05-11:00");
    // The file progress.
    EXPECT_EQ(b.FormatItem(HdvItemFileProgress, set, 25 * 61 + 3), "00:01:01:03");
    // The same frame count in both forms: 25 * 61 + 3 = 1528 frames are 61 s and 3 frames at the
    // sample's 25 a second, and as a plain number 1528 is padded with spaces on the left.
    b.SetFrameNumberProgress(true);
    EXPECT_EQ(b.FormatItem(HdvItemFileProgress, set, 1528), "       1528");
}
