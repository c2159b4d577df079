// The option values reach the metadata exporters as their settings, and an exporter driven with
// them writes what the options ask for.

#include "app/common/ExportSettingsHandOver.h"

#include "core/export/testsupport/ExportTestOwner.h"
#include "core/videofile/VideoFile.h"
#include "fixtures/PsWriter.h"
#include "fixtures/Tools.h"
#include "mpegps/PSMetaExport.h"

#include <gtest/gtest.h>

namespace {

// The four date sources set here all differ (5, 1, 3 and 2), so a setting taken from the wrong
// family's field shows up as a wrong number.
COptionValues Options()
{
    COptionValues o;
    o.ExpOp = 1;
    o.ExpH = true;
    o.ExpSubOp = 5;
    o.SceneDetect = 0x1010;
    o.MsMTS = 5;
    o.MsM2PS = 1;
    o.MsMP4 = 3;
    o.MsHDV = 2;
    o.MsTAdj = true;
    o.MsTAdjHo = -1;
    o.DateFormat = 1;
    o.TimeFormat = 2;
    o.GPSFormat = true;
    o.GPSImp = true;
    o.DropNotn = 1;
    o.FPFrame = false;
    return o;
}

TEST(ExportSettingsHandOver, TheOptionsBecomeTheExportsSettings)
{
    const COptionValues o = Options();
    const MetaExportSettings table = MetaExportSettingsFromOptions(o, MetaExportKind::Table, VideoFileAvchd);
    EXPECT_EQ(table.mode, ExportCsvAnyChange);
    EXPECT_TRUE(table.writeHeader);
    EXPECT_EQ(table.sceneMask, 0x1010);
    // An AVCHD recording takes MsMTS, which is 5; the kinds and types checked further down pick 1,
    // 3 and 2 from the same options.
    EXPECT_EQ(table.dateSource, 5);
    EXPECT_TRUE(table.adjust.enable);
    EXPECT_EQ(table.adjust.hours, -1);
    EXPECT_EQ(table.dateFormat, 1);
    EXPECT_TRUE(table.twelveHour);
    EXPECT_TRUE(table.decimalDegrees);
    EXPECT_TRUE(table.imperialUnits);
    EXPECT_TRUE(table.dropFrameSemicolons);
    EXPECT_FALSE(table.progressAsFrameCount);
    EXPECT_TRUE(table.subtractDuration);

    const MetaExportSettings cues = MetaExportSettingsFromOptions(o, MetaExportKind::Subtitles, VideoFileMpeg2Ps);
    EXPECT_EQ(cues.mode, ExportSubtitles);
    EXPECT_EQ(cues.subtitleLayout, 5);
    EXPECT_EQ(cues.dateSource, 1);
    const MetaExportSettings track = MetaExportSettingsFromOptions(o, MetaExportKind::GpsTrack, VideoFileMp4);
    EXPECT_EQ(track.mode, ExportGpsTrack);
    // ExpH is true in these options, yet a GPS track gets no header: that option does not carry
    // over to this kind.
    EXPECT_FALSE(track.writeHeader);
    EXPECT_EQ(track.dateSource, 3);
    EXPECT_EQ(MetaExportSettingsFromOptions(o, MetaExportKind::Table, VideoFileHdv720).dateSource, 2);
}

// Every field gets its own number, so a type tied to the wrong family cannot pass by chance.
TEST(ExportSettingsHandOver, EachTypeTakesTheDateSourceItsFamilyNames)
{
    COptionValues o;
    o.MsDVAVI = 1;
    o.MsDVMOV = 2;
    o.MsHDV = 3;
    o.MsMTS = 4;
    o.MsM2PS = 5;
    o.MsMP4 = 6;
    const struct {
        int32_t type;
        // A pointer to member serves both checks: it is compared with the field chosen, and it
        // reads the expected value from o. For VideoFileHdv720 that is MsHDV, so 3.
        int32_t COptionValues::*field;
    } cases[] = {
        {VideoFileDvAvi1, &COptionValues::MsDVAVI}, {VideoFileDvAvi2, &COptionValues::MsDVAVI},
        {VideoFileRawDv, &COptionValues::MsDVAVI},  {VideoFileDvMov, &COptionValues::MsDVMOV},
        {VideoFileHdv1080, &COptionValues::MsHDV},  {VideoFileHdv720, &COptionValues::MsHDV},
        {VideoFileAvchd, &COptionValues::MsMTS},    {VideoFileMpeg2Ps, &COptionValues::MsM2PS},
        {VideoFileMp4, &COptionValues::MsMP4},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(DateSourceField(c.type), c.field) << c.type;
        EXPECT_EQ(DateSourceOption(o, c.type), o.*c.field) << c.type;
    }
    // A type no family reads has none.
    EXPECT_EQ(DateSourceField(VideoFileNone), nullptr);
    // With no field to read, the answer is 9, both for VideoFileNone and for a number such as 42
    // that is not in the table above.
    EXPECT_EQ(DateSourceOption(o, VideoFileNone), 9);
    EXPECT_EQ(DateSourceOption(o, 42), 9);
}

TEST(ExportSettingsHandOver, ValuesThePagesCannotShowBecomeTheOnesTheyShow)
{
    COptionValues o = Options();
    // Values out of range do not go to the nearest end: modes 7 and -1 both become 2, and layouts
    // 9 and -2 both become 4. Mode 0 and layouts 0 and 3 pass through unchanged.
    struct Case {
        int32_t expOp, expSubOp, mode, layout;
    } cases[] = {{0, 0, 0, 0}, {7, 9, 2, 4}, {-1, -2, 2, 4}, {2, 3, 2, 3}};
    for (const Case& c : cases) {
        o.ExpOp = c.expOp;
        o.ExpSubOp = c.expSubOp;
        EXPECT_EQ(MetaExportSettingsFromOptions(o, MetaExportKind::Table, VideoFileAvchd).mode, c.mode) << c.expOp;
        EXPECT_EQ(MetaExportSettingsFromOptions(o, MetaExportKind::Subtitles, VideoFileAvchd).subtitleLayout, c.layout)
            << c.expSubOp;
    }
    // A correction of nothing is none.
    o.MsTAdjHo = 0;
    // MsTAdj is still true from Options(), so the zero hours alone switch the correction off.
    EXPECT_FALSE(MetaExportSettingsFromOptions(o, MetaExportKind::Table, VideoFileAvchd).adjust.enable);
}

TEST(ExportSettingsHandOver, AnExporterSetFromTheOptionsWritesWhatTheyAsk)
{
    // A program stream of two GOPs with camera records, as an owner exports it.
    fixtures::PsSyntheticPlan plan;
    // Each group of 12 pictures starts where the one before it ends: 12 * 3600 = 43200 ticks
    // later, so at 90000, 133200 and 176400. On MPEG's 90 kHz clock 3600 ticks are one frame at 25
    // a second.
    for (int g = 0; g < 3; ++g) {
        const auto gop = fixtures::IbbpGop(12, 90000 + g * 12 * 3600, 3600, false, 4000);
        plan.pictures.insert(plan.pictures.end(), gop.begin(), gop.end());
    }
    // The latitude is stored as fractions for degrees, minutes and seconds: 51, 30 and 264/10 =
    // 26.4. That is 51 + 30/60 + 26.4/3600 = 51.507333, the decimal value expected in the row. The
    // speed of 36 comes out as 22.4 miles an hour, so it is in kilometres an hour.
    fixtures::AriRecordValues record;
    record.gps = true;
    record.latitude[0] = {51, 1};
    record.latitude[1] = {30, 1};
    record.latitude[2] = {264, 10};
    record.speed = {36, 1};
    plan.packsBefore[0] = fixtures::BuildAriPack(fixtures::BuildAriRecord(record), 90000, 0);
    const std::filesystem::path dir = fixtures::ScratchDir("ExportHandOver");
    ASSERT_TRUE(fixtures::SaveBytes(dir / "MOV001.MOD", fixtures::BuildSyntheticPs(plan)));

    COptionValues o = Options();
    o.MsM2PS = 9;
    auto exporter = std::make_unique<CPSMetaExport>();
    // The exporter derives from the settings, so assigning through the base reference replaces all
    // of them at once and leaves the rest of the exporter alone.
    static_cast<MetaExportSettings&>(*exporter) = MetaExportSettingsFromOptions(o, MetaExportKind::Table, VideoFileMpeg2Ps);
    ASSERT_TRUE(exporter->Open((dir / "MOV001.MOD").c_str()));
    // Ownership passes to a pointer of the base type, which RunExport takes; exporter is null from
    // here on.
    std::unique_ptr<CMetaExportWorker> worker(exporter.release());
    const exporttest::ExportOutcome out = exporttest::RunExport(worker, dir / "MOV001.csv");
    ASSERT_TRUE(out.completed && !out.failed) << out.kind;
    const std::vector<std::string> rows = exporttest::TextLines(out.text);
    ASSERT_EQ(rows.size(), 2u);   // the header and the one row of an unchanging recording
    // The 14 characters are the first column's title with its comma, which shows that this row is
    // the header.
    EXPECT_EQ(rows[0].substr(0, 14), "File progress,");
    // Day first, the hour corrected, decimal degrees, miles an hour, progress as a time code.
    EXPECT_EQ(rows[1],
              "00:00:00:00,,,15/07/2010,13:30:00,60,1.8,ON,0,AUTO,AWB,3.0,AUTO,51.507333,0.000000,0.0,ft,22.4,mi/h,0.0,T");
}

} // namespace
