// The split decision frame by frame: each trigger with its threshold, the time code's repeats and
// steps back (with the new-tape flag), audio changes under any trigger, pre-roll, and what capture
// adds (a nearly full queue, Split Now, splitting switched off).

#include "capture/split/SplitRules.h"

#include "fixtures/DvFrameWriter.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

using fixtures::DvFrameDesc;
using fixtures::DvSystem;
using fixtures::DvTimecode;

namespace {

DvFrameDesc Tc(int h, int m, int s, int f)
{
    DvFrameDesc d;
    d.timecode = DvTimecode{h, m, s, f};
    return d;
}

DvFrameDesc At(int h, int m, int s, int year = 2004, int month = 7, int day = 1)
{
    DvFrameDesc d;
    d.recDate = fixtures::RecDatePack(year, month, day);
    d.recTime = fixtures::RecTimePack(h, m, s);
    return d;
}

// Runs the frames through the rules: "S" for a frame that starts a new file, "w" written, "-"
// dropped by pre-roll; a split with the new-tape flag is "T".
std::string Feed(CSplitRules& rules, const std::vector<DvFrameDesc>& frames, const CSplitRules::CaptureGates* gates = nullptr)
{
    std::string out;
    rules.StartRun(400000);
    for (const DvFrameDesc& desc : frames) {
        const auto frame = fixtures::MakeDvFrame(desc);
        rules.Current().Extract(frame.data(), fixtures::DvSequences(desc.system));
        rules.SetRateFromFrame(fixtures::DvSequences(desc.system));
        const auto d = rules.Decide(gates);
        if (d.split) {
            out += d.markerFlag ? "T" : "S";
            rules.OnSplit();
        }
        out += rules.WritesFrame() ? "w" : "-";
        rules.EndFrame();
    }
    return out;
}

struct Case {
    const char* name;
    int trigger;
    int threshold;
    std::vector<DvFrameDesc> frames;
    std::string expected;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class SplitRulesTest : public testing::TestWithParam<Case> {};

} // namespace

TEST_P(SplitRulesTest, SplitsWhereTheRuleSays)
{
    const Case& c = GetParam();
    CSplitRules rules;
    rules.SetTrigger(c.trigger, c.threshold, 0);
    EXPECT_EQ(Feed(rules, c.frames), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Triggers, SplitRulesTest,
    testing::Values(
        // A repeat splits once (not when the file holds one frame), a further repeat does not, the
        // next advance does.
        Case{"TimecodeRepeat", 1, 1,
             {Tc(0, 0, 10, 4), Tc(0, 0, 10, 5), Tc(0, 0, 10, 5), Tc(0, 0, 10, 5), Tc(0, 0, 10, 6)}, "wwSwwSw"},
        Case{"RepeatOfTheFirstFrame", 1, 1, {Tc(0, 0, 10, 5), Tc(0, 0, 10, 5), Tc(0, 0, 10, 6)}, "wwSw"},
        Case{"TimecodeJumpBelowThreshold", 1, 5, {Tc(0, 0, 0, 0), Tc(0, 0, 0, 5), Tc(0, 0, 0, 11)}, "wwSw"},
        Case{"TimecodeLost", 1, 1, {Tc(0, 0, 0, 0), DvFrameDesc{}, DvFrameDesc{}, Tc(0, 0, 0, 3)}, "wSwwSw"},
        // A step back of 25 frames: P + 1 - C = 26.
        Case{"StepBackUnderThreshold", 1, 30, {Tc(0, 10, 0, 0), Tc(0, 9, 59, 0)}, "ww"},
        Case{"StepBackOverThreshold", 1, 20, {Tc(0, 10, 0, 0), Tc(0, 9, 59, 0)}, "wTw"},
        Case{"DateOneSecondOn", 2, 1, {At(12, 0, 0), At(12, 0, 1)}, "ww"},
        Case{"DateTwoSecondsOn", 2, 1, {At(12, 0, 0), At(12, 0, 2)}, "wSw"},
        Case{"DateBack", 2, 1, {At(12, 0, 1), At(12, 0, 0)}, "wSw"},
        Case{"DateLost", 2, 1, {At(12, 0, 1), DvFrameDesc{}, At(12, 0, 1)}, "wSwSw"},
        // Two-digit years from 70 on are 19yy: "99" to "00" is one second on.
        Case{"DateIntoTheNewCentury", 2, 1, {At(23, 59, 59, 1999, 12, 31), At(0, 0, 0, 2000, 1, 1)}, "ww"}),
    [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

TEST(SplitRulesOtherTest, UserBitsAndTapeIndex)
{
    auto bits = [](std::optional<uint32_t> b) {
        DvFrameDesc d;
        d.userBits = b;
        return d;
    };
    CSplitRules rules;
    rules.SetTrigger(SplitOnUserBits, 0, 0);
    EXPECT_EQ(Feed(rules, {bits(1), bits(1), bits(2), bits(std::nullopt), bits(std::nullopt)}), "wwSwSww");

    auto index = [](bool start) {
        DvFrameDesc d;
        d.recordingStart = start;
        return d;
    };
    rules.SetTrigger(SplitOnTapeIndex, 0, 0);
    EXPECT_EQ(Feed(rules, {index(true), index(false), index(true), index(true)}), "wwSww");
}

TEST(SplitRulesOtherTest, AudioChangeSplitsUnderAnyTrigger)
{
    auto audio = [](int sampling) {
        DvFrameDesc d;
        d.aauxSource = fixtures::AauxSourcePack(DvSystem::Pal, sampling);
        return d;
    };
    for (int trigger = 1; trigger <= 4; ++trigger) {
        CSplitRules rules;
        rules.SetTrigger(trigger, 1, 0);
        DvFrameDesc silent;
        silent.aaux = false;
        EXPECT_EQ(Feed(rules, {audio(0), audio(0), audio(2), audio(2), silent}), "wwSwwSw") << trigger;
    }
}

TEST(SplitRulesOtherTest, PreRollDropsTheFirstSecondOfEveryScene)
{
    CSplitRules rules;
    rules.SetTrigger(SplitOnTimecode, 1, 1);
    std::vector<DvFrameDesc> frames;
    for (int n = 0; n < 30; ++n)
        frames.push_back(Tc(0, 0, n / 25, n % 25));
    for (int n = 0; n < 30; ++n)
        frames.push_back(Tc(1, 0, n / 25, n % 25));
    const std::string run = Feed(rules, frames);
    EXPECT_EQ(run, std::string(25, '-') + std::string(5, 'w') + "S" + std::string(25, '-') + std::string(5, 'w'));
    EXPECT_EQ(rules.PreRollFrames(), 25);
}

TEST(SplitRulesOtherTest, CaptureGates)
{
    CSplitRules rules;
    rules.SetTrigger(SplitOnTimecode, 1, 0);
    std::vector<DvFrameDesc> frames = {Tc(0, 0, 0, 0), Tc(0, 0, 0, 1), Tc(0, 0, 0, 2)};
    CSplitRules::CaptureGates gates;
    gates.splitNow = true;
    EXPECT_EQ(Feed(rules, frames, &gates), "wSwSw");
    gates.queueNearlyFull = true;
    EXPECT_EQ(Feed(rules, {Tc(0, 0, 0, 0), Tc(0, 0, 9, 0)}, &gates), "ww");
    CSplitRules::CaptureGates off;
    off.splitEnabled = false;
    EXPECT_EQ(Feed(rules, {Tc(0, 0, 0, 0), Tc(0, 0, 9, 0)}, &off), "ww");
    // The audio still splits with splitting off.
    DvFrameDesc a = Tc(0, 0, 0, 1);
    a.aauxSource = fixtures::AauxSourcePack(DvSystem::Pal, 2);
    EXPECT_EQ(Feed(rules, {Tc(0, 0, 0, 0), a}, &off), "wSw");
}
