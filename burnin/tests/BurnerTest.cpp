// The burner frame: its setters, the error text with the maker encoder's information, and waiting
// for the end of a run (with the tests' burner built in process).

#include "burnin/Burner.h"
#include "core/codecs/MakerCodecs.h"

#include "FakeEncoderControl.h"
#include "fixtures/EndedProcess.h"

#include "com/Com.h"
#include "win32/Kernel.h"

#include <gtest/gtest.h>

#include <memory>
#include <thread>

// The graph tests get their burner from this C-linkage factory. The caller owns the returned
// object, which BurnerRun keeps in a unique_ptr.
extern "C" CBurner* KobuCreateBurner(int32_t jobKind);

namespace {

// A frame with nothing of its own to build.
class CPlainBurner : public CBurner {
public:
    // The setter, error text and encoder tests never build a graph, so a fixed refusal is enough
    // to make the class concrete.
    HRESULT BuildGraph(const BurnInBuildRequest&) override { return E_NOTIMPL; }
    // Reaches the base's Fail from outside, so that a test can put an error text in place without
    // a build that fails.
    void SetErrorText(const char* text) { Fail(text, E_FAIL); }
    // Puts the control straight into the base's member. The test passes a new object and keeps no
    // pointer to it, so the frame holds the only one.
    void SetEncoderControl(IMakerEncoderControl* control) { m_pEncoderControl = control; }
};

TEST(BurnerTest, OutputSizesAreRoundedAsEachEncoderNeeds)
{
    // Each row pairs a setter with the member it fills, both as pointers to members, so that one
    // loop drives them all. Rounding down to 4 turns 642 into 640, rounding up turns 1918 into
    // 1920 and 1082 into 1084. Cineform widths go down to 16 and heights to 4: 735 by 481 becomes
    // 720 by 480.
    const struct {
        const char* name;
        void (CBurner::*set)(bool, int32_t, int32_t);
        BurnInOutputSize CBurner::*size;
        int32_t width, height;
        bool enabled;
        int32_t wantWidth, wantHeight;
    } cases[] = {
        {"WMV too narrow", &CBurner::SetWmvOutputSize, &CBurner::m_wmvSize, 30, 480, false, 0, 0},
        {"WMV down to 4", &CBurner::SetWmvOutputSize, &CBurner::m_wmvSize, 642, 482, true, 640, 480},
        {"AVI down to 4", &CBurner::SetAviOutputSize, &CBurner::m_aviSize, 1921, 1083, true, 1920, 1080},
        {"MP4 AVC up to 4", &CBurner::SetMp4AvcOutputSize, &CBurner::m_mp4AvcSize, 1918, 1082, true, 1920, 1084},
        {"MP4 MPEG-2 up to 4", &CBurner::SetMp4Mpeg2OutputSize, &CBurner::m_mp4Mpeg2Size, 701, 577, true, 704, 580},
        {"MP4 Cineform 16 by 4", &CBurner::SetMp4CineformOutputSize, &CBurner::m_mp4CineformSize, 1290, 723, true, 1280, 720},
        {"AVI Cineform 16 by 4", &CBurner::SetAviCineformOutputSize, &CBurner::m_aviCineformSize, 735, 481, true, 720, 480},
        {"MPG down to 4", &CBurner::SetMpgOutputSize, &CBurner::m_mpgSize, 722, 578, true, 720, 576},
        {"MPG too low", &CBurner::SetMpgOutputSize, &CBurner::m_mpgSize, 720, 31, false, 0, 0},
    };
    for (const auto& c : cases) {
        CPlainBurner b;
        (b.*c.set)(true, c.width, c.height);
        const BurnInOutputSize& size = b.*c.size;
        EXPECT_EQ(c.enabled, size.enable) << c.name;
        // A refused size is judged by its enable flag alone, so the zeros wanted in those rows are
        // not compared.
        if (c.enabled) {
            EXPECT_EQ(c.wantWidth, size.width) << c.name;
            EXPECT_EQ(c.wantHeight, size.height) << c.name;
        }
    }
    // One frame takes both calls, the refused size first: the flag must still be false after width
    // 30 and turn true only with a size that is accepted.
    CPlainBurner b;
    b.SetWmvOutputSize(true, 30, 480);
    EXPECT_FALSE(b.m_bWmvKeepAspect);
    b.SetWmvOutputSize(true, 642, 482);
    EXPECT_TRUE(b.m_bWmvKeepAspect);
}

TEST(BurnerTest, BitRatesAreScaledAndClamped)
{
    // The setters take units of 100 kbit/s: 120 becomes 12000000. Results are held between a floor
    // and each encoder's ceiling, so 5 gives 1000000 instead of 500000, and 300 gives 23990000
    // instead of 30000000. For 0xFFFFFFFF the product does not fit in 32 bits, and the ceiling is
    // still what must come out.
    const struct {
        const char* name;
        void (CBurner::*set)(uint32_t);
        uint32_t CBurner::*rate;
        uint32_t given, want;
    } cases[] = {
        {"AVC 30 Mbit/s", &CBurner::SetMp4AvcBitrate, &CBurner::m_nMp4AvcBitrate, 300, 23990000},
        {"AVC 500 kbit/s", &CBurner::SetMp4AvcBitrate, &CBurner::m_nMp4AvcBitrate, 5, 1000000},
        {"AVC 12 Mbit/s", &CBurner::SetMp4AvcBitrate, &CBurner::m_nMp4AvcBitrate, 120, 12000000},
        {"AVC overflowing", &CBurner::SetMp4AvcBitrate, &CBurner::m_nMp4AvcBitrate, 0xFFFFFFFFu, 23990000},
        {"MPEG-2 60 Mbit/s", &CBurner::SetMp4Mpeg2Bitrate, &CBurner::m_nMp4Mpeg2Bitrate, 600, 40000000},
        {"MPG 0", &CBurner::SetMpgBitrate, &CBurner::m_nMpgBitrate, 0, 1000000},
        {"MPG 8 Mbit/s", &CBurner::SetMpgBitrate, &CBurner::m_nMpgBitrate, 80, 8000000},
        {"DVD 10 Mbit/s", &CBurner::SetDvdBitrate, &CBurner::m_nDvdBitrate, 100, 9350000},
    };
    for (const auto& c : cases) {
        CPlainBurner b;
        (b.*c.set)(c.given);
        EXPECT_EQ(c.want, b.*c.rate) << c.name;
    }
}

TEST(BurnerTest, BaseTimeAndLogoFollowTheirRules)
{
    // The refused times come first. Once a valid time has raised the flag, the flag could no
    // longer show whether zero or a negative value was turned away.
    CPlainBurner b;
    b.SetBaseDateTime(0);
    EXPECT_FALSE(b.m_bBaseSet);
    b.SetBaseDateTime(-5);
    EXPECT_FALSE(b.m_bBaseSet);
    b.SetBaseDateTime(131000000000000000);
    EXPECT_TRUE(b.m_bBaseSet);
    EXPECT_EQ(131000000000000000, b.m_llBaseDateTime);

    // A folder stands in for an unreadable image. The same path returns 0 when the logo is
    // disabled, and so does an empty path with the logo enabled, so neither of those counts as an
    // error.
    EXPECT_EQ(DWORD{ERROR_DIRECTORY}, b.SetLogoImage("/tmp", true, 1, 2, 3));
    EXPECT_EQ(nullptr, b.m_pLogo);
    EXPECT_EQ(0u, b.SetLogoImage("/tmp", false, 1, 2, 3)) << "a disabled logo is not loaded";
    EXPECT_EQ(0u, b.SetLogoImage("", true, 1, 2, 3));
}

TEST(BurnerTest, ErrorTextAddsTheEncoderInformationWithoutKeepingIt)
{
    CPlainBurner b;
    b.SetErrorText("Could not connect encoder");
    EXPECT_EQ("Could not connect encoder", b.GetErrorText()) << "no encoder, no information";
    // The control arrives after the error was recorded. The information therefore has to be
    // fetched when the text is asked for, not when the failure is stored.
    b.SetEncoderControl(new burnintest::CFakeEncoderControl(42, S_OK, u"QSV 1.2"));
    EXPECT_EQ("Could not connect encoder\r\nEncoder info: QSV 1.2", b.GetErrorText());
    EXPECT_EQ("Could not connect encoder\r\nEncoder info: QSV 1.2", b.GetErrorText()) << "asked twice, added once";
    // Both variables start with values other than the expected ones, so the checks below show that
    // the call really wrote them.
    int32_t value = 0;
    bool flag = true;
    EXPECT_EQ(S_OK, b.GetEncoderInfo(&value, &flag));
    EXPECT_EQ(42, value);
    EXPECT_FALSE(flag);
}

TEST(BurnerTest, EncoderInformationIsZeroWithoutAnEncoder)
{
    CPlainBurner b;
    // Starts at 5 and true, so that the zero and the false must come from the call even though no
    // encoder is set.
    int32_t value = 5;
    bool flag = true;
    EXPECT_EQ(S_OK, b.GetEncoderInfo(&value, &flag));
    EXPECT_EQ(0, value);
    EXPECT_FALSE(flag);
    int64_t total = 0;
    // The plain frame has no source to measure. A total is something a derived burner has to
    // supply.
    EXPECT_EQ(E_NOTIMPL, b.GetTotalLength(&total));
}

TEST(BurnerTest, MakerCodecsAreFoundByClassIdOnly)
{
    EXPECT_STREQ("libkobu2-32.dll", MakerCodecLibrary(CLSID_QsvAvcDecoder));
    EXPECT_STREQ("libkobu1-32.dll", MakerCodecLibrary(CLSID_QsvMpeg2Decoder));
    EXPECT_STREQ("libkobu5-32.dll", MakerCodecLibrary(CLSID_CineformEncoder));
    EXPECT_STREQ("libkobu6-32.dll", MakerCodecLibrary(CLSID_MakerVideoEncoder));
    // An identifier that belongs to no codec gives a null name instead of some default library.
    EXPECT_EQ(nullptr, MakerCodecLibrary(IID_IUnknown));

    IBaseFilter* filter = nullptr;
    HMODULE library = nullptr;
    // A failed creation must leave the library handle null, so that a caller has nothing to free.
    EXPECT_EQ(E_FAIL, CreateMakerCodec(IID_IUnknown, &filter, &library));
    EXPECT_EQ(nullptr, library);
    // The library of the program folder makes the object.
    EXPECT_EQ(S_OK, CreateMakerCodec(CLSID_QsvAvcDecoder, &filter, &library));
    ASSERT_NE(nullptr, filter);
    filter->Release();
}

// --- Runs of the tests' burner in this process ----------------------------------------------

struct BurnerRun {
    std::unique_ptr<CBurner> burner{KobuCreateBurner(6)};

    // The script goes where a file path would. The graph is built here, so a test only has to run
    // it; a build that fails is recorded without leaving the test.
    explicit BurnerRun(const char* script)
    {
        BurnInBuildRequest request;
        request.inputPath = script;
        EXPECT_EQ(S_OK, burner->BuildGraph(request));
    }
};

TEST(BurnerGraph, ARunEndsWithItsCompletionEvent)
{
    BurnerRun run("testburn:frames=12");
    EXPECT_TRUE(run.burner->m_bBuilt);
    int64_t total = 0;
    EXPECT_EQ(S_OK, run.burner->GetTotalLength(&total));
    // The 12 frames of the script come back twice: as the total before the run, and as the units
    // processed after it.
    EXPECT_EQ(12, total);
    ASSERT_TRUE(SUCCEEDED(run.burner->Run()));
    long code = 0;
    LONG_PTR param = -1;
    EXPECT_EQ(S_OK, run.burner->WaitForCompletion(nullptr, &code, &param));
    EXPECT_EQ(EC_COMPLETE, code);
    int64_t drawn = 0;
    EXPECT_TRUE(run.burner->GetUnitsProcessed(&drawn));
    EXPECT_EQ(12, drawn);
}

TEST(BurnerGraph, AnAbortDuringTheWaitStopsTheGraphWithinATick)
{
    // With a hundred thousand delayed frames the run is far from its end when the other thread
    // raises the flag after 100 ms, so the abort is what ends the wait.
    BurnerRun run("testburn:frames=100000;delay=2");
    ASSERT_TRUE(SUCCEEDED(run.burner->Run()));
    std::thread abort([&] {
        Sleep(100);
        run.burner->m_bAbort = true;
    });
    const ULONGLONG before = GetTickCount64();
    long code = 0;
    // Starts at -1 so that the zero checked below must have been written by the wait.
    LONG_PTR param = -1;
    EXPECT_EQ(S_OK, run.burner->WaitForCompletion(nullptr, &code, &param));
    abort.join();
    EXPECT_EQ(EC_USERABORT, code);
    EXPECT_EQ(0, param);
    // The measured time includes the 100 ms before the flag is raised and the join, which leaves
    // about 1.9 s for the graph to stop.
    EXPECT_LT(GetTickCount64() - before, 2000u);
}

TEST(BurnerGraph, AnAbortAlreadyRaisedStopsAtOnce)
{
    BurnerRun run("testburn:frames=100000;delay=2");
    ASSERT_TRUE(SUCCEEDED(run.burner->Run()));
    // Raised after Run but before the wait begins, so the wait has to look at the flag's state and
    // cannot rely on seeing it change.
    run.burner->m_bAbort = true;
    long code = 0;
    LONG_PTR param = -1;
    EXPECT_EQ(S_OK, run.burner->WaitForCompletion(nullptr, &code, &param));
    EXPECT_EQ(EC_USERABORT, code);
    EXPECT_EQ(0, param);
}

TEST(BurnerGraph, AnEndedParentFailsTheWaitAtOnce)
{
    BurnerRun run("testburn:frames=100000;delay=2");
    ASSERT_TRUE(SUCCEEDED(run.burner->Run()));
    // The handle of an ended process is already signalled. The wait must report it as a failure,
    // not as a completion or an abort. Both handles belong to the test, which closes them below.
    const PROCESS_INFORMATION ended = fixtures::EndedProcess();
    ASSERT_NE(nullptr, ended.hProcess);
    long code = 0;
    LONG_PTR param = 0;
    EXPECT_EQ(E_FAIL, run.burner->WaitForCompletion(ended.hProcess, &code, &param));
    CloseHandle(ended.hProcess);
    CloseHandle(ended.hThread);
}

} // namespace
