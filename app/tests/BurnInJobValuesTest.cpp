// Every option a burn-in job carries, the whole way: the option record, the job block CBurnInJob
// fills from it, and the settings the burn-in program's settings step gives a burner from that block.

#include "app/common/BurnInJob.h"
#include "burnin/BurnInProgram.h"
#include "burnin/Burner.h"
#include "core/base/BurnInJobValues.h"

#include "OptionValueLines.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <type_traits>
#include <vector>

namespace {

// Carries options through the whole chain in memory: CBurnInJob::SetJobData fills a job block,
// JobCopy takes its bytes, ApplyJobSettings reads that copy for a chosen job kind, and
// BurnerSettingLines turns the burner's fields into text that can be compared. One test moves a
// single word at a time from a changed job into a fresh one; the other compares the complete list
// for five kinds. CSettingsBurner just holds the settings, so its BuildGraph refuses and no test
// here calls it.
class CSettingsBurner : public CBurner {
public:
    HRESULT BuildGraph(const BurnInBuildRequest&) override { return E_NOTIMPL; }
};

// Every setting the job gives a burner, as "name=value".
std::vector<std::string> BurnerSettingLines(const CBurner& b)
{
    std::vector<std::string> out;
    auto add = [&](const char* name, const auto& v) {
        // The choice must be made at compile time, as std::to_string has no overload for
        // std::string. Strings are quoted so that an empty one still shows, as name=""; a bool is
        // promoted to int and reads 0 or 1.
        if constexpr (std::is_same_v<std::decay_t<decltype(v)>, std::string>)
            out.push_back(std::string(name) + "=\"" + v + "\"");
        else
            out.push_back(std::string(name) + "=" + std::to_string(v));
    };
    auto size = [&](const char* name, const BurnInOutputSize& s) {
        out.push_back(std::string(name) + "=" + std::to_string(s.enable) + " " + std::to_string(s.width) + "x" +
                      std::to_string(s.height));
    };
    size("wmvSize", b.m_wmvSize);
    size("aviSize", b.m_aviSize);
    size("mp4AvcSize", b.m_mp4AvcSize);
    size("mp4Mpeg2Size", b.m_mp4Mpeg2Size);
    size("mp4CineformSize", b.m_mp4CineformSize);
    size("aviCineformSize", b.m_aviCineformSize);
    size("mpgSize", b.m_mpgSize);
// #field keeps the argument's spelling, so F(m_adjust[0]) gives "m_adjust[0]=-3". The expected
// lines must spell the names the same way.
#define F(field) add(#field, b.field)
    F(m_bWmvKeepAspect); F(m_nWmvQuality); F(m_bWmvDeinterlace);
    F(m_nMp4AvcBitrate); F(m_nMp4Mpeg2Bitrate); F(m_nMpgBitrate); F(m_nDvdBitrate);
    F(m_bDisplayDuration); F(m_nDisplayCount); F(m_bDisplayInFrames);
    F(m_nTextLevel); F(m_nBackgroundLevel); F(m_nTransparency); F(m_bBackgroundBox); F(m_nTextMode);
    F(m_bTextModeFlag); F(m_nRotation); F(m_nItemMask); F(m_bFramePosition);
    F(m_nDateFormat); F(m_nTimeFormat); F(m_nCenturyThreshold); F(m_nDateSourceMode);
    F(m_bCustomText); F(m_nCustomTextPosition); F(m_customText);
    F(m_fontFace); F(m_nFontHeight); F(m_nFontStyle);
    F(m_customDateFormat); F(m_bCustomDateFormat); F(m_customTimeFormat); F(m_bCustomTimeFormat);
    F(m_lcid); F(m_bLcidSet); F(m_bAdjust);
    F(m_adjust[0]); F(m_adjust[1]); F(m_adjust[2]); F(m_adjust[3]); F(m_adjust[4]); F(m_adjust[5]);
    F(m_nTimeCodeNotation); F(m_bGpsFormat); F(m_bGpsUnits);
#undef F
    // The entries are written out instead of the pointer, so that two burners compare by content.
    // A null table leaves nothing after the equals sign; otherwise 64 numbers follow, each with a
    // comma.
    std::string table = "m_pPositionTable=";
    if (b.m_pPositionTable)
        for (int i = 0; i < 64; ++i)
            table += std::to_string(b.m_pPositionTable[i]) + ",";
    out.push_back(table);
    return out;
}

// A copy of a job's mapping, which a test may change.
struct JobCopy {
    std::vector<uint8_t> bytes;

    explicit JobCopy(const CBurnInJob& job)
    {
        const BurnInJobBlock* b = job.JobBlock();
        const auto* first = reinterpret_cast<const uint8_t*>(b);
        // The length comes from the block's own stringAreaLength, so what follows the fixed part
        // is copied too.
        bytes.assign(first, first + BurnInJobMappingSize(b->stringAreaLength));
    }
    // The reference points into bytes and holds only while the vector is not resized.
    BurnInJobBlock& Block() { return *reinterpret_cast<BurnInJobBlock*>(bytes.data()); }
    // The settings a burner of the given job kind takes from it.
    std::vector<std::string> Settings(int32_t kind)
    {
        // The kind stays in the copy after the call, and the next call overwrites it, so one copy
        // can serve several kinds in turn.
        Block().jobKind = kind;
        // A new burner for each call keeps settings of an earlier kind out of the lines.
        CSettingsBurner burner;
        ApplyJobSettings(burner, BurnInJobView{Block(), bytes.size()});
        return BurnerSettingLines(burner);
    }
};

// Every option changed, also those the shared record leaves as a new record has them.
COptionValues Changed()
{
    COptionValues o = EveryOptionChanged();
    o.DvDecoderRes = 1;
    o.GPSMap = 2;
    o.ImgTyp = 3;
    o.BurnOM = 1;
    o.BurnPT = 1;
    o.BurnMp4H264UAA = o.BurnMp4Mpeg2UAA = o.BurnMp4CfhdUAA = o.BurnAviCfhdUAD = true;
    return o;
}

constexpr int32_t kKinds[] = {VideoFileHdv1080, VideoFileHdv720, VideoFileAvchd, VideoFileMpeg2Ps,
                              VideoFileMp4};

// Each value on its own: a changed option changes its word, and the word changes the burner for at
// least one kind of job, unless the table says that the driver's own steps take it or nothing does.
TEST(BurnInJobValuesTest, EveryValueReachesItsWordAndTheBurner)
{
    CBurnInJob fresh, changed;
    ASSERT_EQ(S_OK, fresh.SetJobData("in", VideoFileAvchd, "out", 0, COptionValues{}));
    // Paths, type and the fourth argument match those of the fresh job, so the two jobs differ by
    // their options alone.
    ASSERT_EQ(S_OK, changed.SetJobData("in", VideoFileAvchd, "out", 0, Changed()));
    JobCopy before(fresh);
    std::vector<std::vector<std::string>> settingsBefore;
    for (int32_t kind : kKinds)
        settingsBefore.push_back(before.Settings(kind));

    ForEachBurnInJobValue([&](const auto& value) {
        const BurnInJobBlock& from = *changed.JobBlock();
        // value.word is a pointer to member; its distance from the start of the block is also its
        // index in a JobCopy's bytes.
        const size_t at = reinterpret_cast<const uint8_t*>(&(from.*value.word)) -
                          reinterpret_cast<const uint8_t*>(&from);
        const size_t length = sizeof(from.*value.word);
        char word[32];
        // At least three hex digits: offset 0x2C reads "0x02C".
        std::snprintf(word, sizeof word, "the word at 0x%03zX", at);
        SCOPED_TRACE(word);
        // A failed ASSERT leaves only this lambda, so the remaining values are still checked.
        ASSERT_NE(0, std::memcmp(&before.bytes[at], &(from.*value.word), length)) << "the option leaves its word";
        using Burner = std::decay_t<decltype(value.burner)>;
        // The two markers are told apart by type, not by value. Their words have passed the check
        // above, and the return skips just the burner's part.
        if constexpr (std::is_same_v<Burner, std::decay_t<decltype(kJobWordUnused)>> ||
                      std::is_same_v<Burner, std::decay_t<decltype(kJobWordForTheDriver)>>)
            return;
        // Starting from the fresh job each time means the word must show in the burner while every
        // other word keeps its default.
        JobCopy one(fresh);
        std::memcpy(&one.bytes[at], &(from.*value.word), length);
        bool reached = false;
        // Index k pairs a kind with its baseline, so both must follow the order of kKinds. One
        // kind is enough, because some settings are fixed for others: HDV gives m_bGpsFormat=0
        // even with the option changed. Once reached is true, the remaining kinds are not run.
        for (size_t k = 0; k < std::size(kKinds); ++k)
            reached = reached || one.Settings(kKinds[k]) != settingsBefore[k];
        EXPECT_TRUE(reached) << "the word does not reach the burner";
    });
}

// The whole record at once, with every conversion on the way.
TEST(BurnInJobValuesTest, AllOptionsGiveTheBurnerItsSettings)
{
    const COptionValues o = Changed();
    CBurnInJob job;
    ASSERT_EQ(S_OK, job.SetJobData("in", VideoFileAvchd, "out", 0, o));
    JobCopy copy(job);
    // Built with the same trailing commas as in BurnerSettingLines, or the lines would never be
    // equal.
    std::string table = "m_pPositionTable=";
    for (uint8_t v : o.BurnUPV)
        table += std::to_string(v) + ",";
    // Vectors compare element by element, so the order here must be that of BurnerSettingLines; a
    // setting added there needs its line at the same place here.
    const std::vector<std::string> avchd = {
        "wmvSize=1 640x360", "aviSize=1 1280x720", "mp4AvcSize=1 1280x720", "mp4Mpeg2Size=1 1920x1080",
        "mp4CineformSize=1 960x540", "aviCineformSize=1 800x600", "mpgSize=1 704x576",
        "m_bWmvKeepAspect=1", "m_nWmvQuality=20", "m_bWmvDeinterlace=1",
        "m_nMp4AvcBitrate=12000000", "m_nMp4Mpeg2Bitrate=20000000", "m_nMpgBitrate=15000000",
        "m_nDvdBitrate=8000000",
        "m_bDisplayDuration=1", "m_nDisplayCount=30", "m_bDisplayInFrames=1",
        "m_nTextLevel=188", "m_nBackgroundLevel=47", "m_nTransparency=30", "m_bBackgroundBox=1", "m_nTextMode=1",
        "m_bTextModeFlag=1", "m_nRotation=3", "m_nItemMask=" + std::to_string(o.BurnItem), "m_bFramePosition=1",
        "m_nDateFormat=3", "m_nTimeFormat=2", "m_nCenturyThreshold=0", "m_nDateSourceMode=5",
        "m_bCustomText=1", "m_nCustomTextPosition=10290", "m_customText=\"@f - holiday\"",
        "m_fontFace=\"Liberation Sans\"", "m_nFontHeight=125", "m_nFontStyle=3",
        "m_customDateFormat=\"%d.%m.%Y\"", "m_bCustomDateFormat=1", "m_customTimeFormat=\"%H:%M\"",
        "m_bCustomTimeFormat=1",
        "m_lcid=1031", "m_bLcidSet=1", "m_bAdjust=1",
        "m_adjust[0]=-3", "m_adjust[1]=11", "m_adjust[2]=-30", "m_adjust[3]=23", "m_adjust[4]=-59", "m_adjust[5]=7",
        "m_nTimeCodeNotation=1", "m_bGpsFormat=1", "m_bGpsUnits=1",
        table,
    };
    EXPECT_EQ(avchd, copy.Settings(VideoFileAvchd));

    // What differs by family: the date source, the HDV century threshold and the GPS display.
    auto with = [&](std::vector<std::pair<std::string, std::string>> changes) {
        // Works on a copy, so avchd stays the baseline for each family. The name is matched
        // together with its equals sign at the start of a line, so a longer name with the same
        // beginning is left alone.
        std::vector<std::string> lines = avchd;
        for (const auto& [name, value] : changes)
            for (std::string& line : lines)
                if (line.rfind(name + "=", 0) == 0)
                    line = name + "=" + value;
        return lines;
    };
    // From the same options, HDV turns date source 5 into 8 and the century threshold 0 into 40,
    // and clears both GPS settings.
    const auto hdv = with({{"m_nDateSourceMode", "8"}, {"m_nCenturyThreshold", "40"}, {"m_bGpsFormat", "0"},
                           {"m_bGpsUnits", "0"}});
    EXPECT_EQ(hdv, copy.Settings(VideoFileHdv1080));
    EXPECT_EQ(hdv, copy.Settings(VideoFileHdv720));
    // The last two families differ from AVCHD in the date source alone: 4 and 6 instead of 5.
    EXPECT_EQ(with({{"m_nDateSourceMode", "4"}}), copy.Settings(VideoFileMpeg2Ps));
    EXPECT_EQ(with({{"m_nDateSourceMode", "6"}}), copy.Settings(VideoFileMp4));
}

} // namespace
