/*
 * Checks how the option record is read from the registry, corrected, and written back. The fixture
 * gives a test an application object and an emptied key; raw values are then planted directly in
 * the registry, past the code under test, and the record read from them is compared as text lines
 * with an expected one. Saves are checked the other way round, by looking at the raw stored values
 * and by reading the record again. The later tests work on the store file itself to make loading
 * or rewriting it fail. They change process-wide state such as environment variables, the write
 * hook and recorded message boxes, which has to be put back before the next test.
 */
#include "app/common/OptionValues.h"
#include "OptionValueLines.h"

#include "com/ObjBase.h"
#include "win32/Locale.h"
#include "win32/Profile.h"
#include "win32/MessageBox.h"
#include "win32/Registry.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace {

// Must be the path the application object itself arrives at: "Software", then the name given to
// SetRegistryKey, then the application name, then the section. If any part differs from what SetUp
// passes, the planted values are never seen by the reader.
constexpr char kOptionsKey[] = "Software\\KOBU\\KOBU Pro 7\\Options";
constexpr int32_t kAllRenderers = kRendererBitEvr | kRendererBitVmr9 | kRendererBitVmr7;

std::string GuidText(const GUID& g) { return KobuGuidText(g); }

// The record that an empty section reads as (the date format and locale aside).
COptionValues Defaults()
{
    // Only fields whose default is not zero are set here; the others rely on a new record starting
    // at zero, which the last test in the file checks.
    COptionValues o;
    o.Renderer = 5;
    // The aspect is 2 while the force flag stays false, a pair that has the stored form 4.
    o.RendererFDARAspect = 2;
    for (CString* name : {&o.Mpeg2Name, &o.AvcVName, &o.HevcVName, &o.Mpeg4VName, &o.Ac3AName, &o.AacAName})
        *name = "Not selected";
    o.TimeFormat = 1;
    o.CentThresh = 90;
    o.GPSMap = 1;
    o.ImgJpegQual = 70;
    o.ImgTyp = 2;
    o.MsDVAVI = o.MsDVMOV = o.MsHDV = 2;
    o.MsM2PS = o.MsMTS = o.MsMP4 = 9;
    o.SceneDetect = 16;
    o.BurnItem = 0x19FF3;
    o.BurnD = 5;
    o.BurnTB = 90;
    o.BurnOB = 10;
    o.BurnUPV = kDefaultBurnInPositions;
    o.BurnUFN = "Courier New";
    o.BurnUFH = 50;
    o.BurnUFP = 1;
    o.Lcid = GetUserDefaultLCID();
    // The stored number keeps a flag in bit 16 above these 16 bits. Both default numbers leave
    // their flag off.
    o.BurnCustT = 0x055A;
    o.BurnLogoI = 0x054B;
    o.BurnLogoH = 100;
    o.BurnFType = 5;
    o.BurnWmvQual = 24;
    o.BurnCompName = "Uncompressed";
    o.BurnMpgRate = o.BurnMpgDvdRate = o.BurnMp4H264Rate = o.BurnMp4Mpeg2Rate = 93;
    o.BurnMp4CfhdQual = o.BurnAviCfhdQual = 3;
    o.BurnMp4H264UAA = o.BurnMp4Mpeg2UAA = o.BurnMp4CfhdUAA = o.BurnAviCfhdUAD = true;
    // The seven resize sizes share one default, 720 by 480. Width and height are separate fields
    // here but travel as one packed number in the registry.
    for (int32_t* w : {&o.BurnWmvResizeW, &o.BurnAviResizeW, &o.BurnMpgResizeW, &o.BurnMp4H264ResizeW,
                       &o.BurnMp4Mpeg2ResizeW, &o.BurnMp4CfhdResizeW, &o.BurnAviCfhdResizeW})
        *w = 720;
    for (int32_t* h : {&o.BurnWmvResizeH, &o.BurnAviResizeH, &o.BurnMpgResizeH, &o.BurnMp4H264ResizeH,
                       &o.BurnMp4Mpeg2ResizeH, &o.BurnMp4CfhdResizeH, &o.BurnAviCfhdResizeH})
        *h = 480;
    o.SplitSeq = o.SplitTrig = o.SplitTc = o.SplitTod = 1;
    o.CapSH = 1;
    o.CapSNF = 10;
    o.CapSplit = true;
    o.ExpOp = 1;
    return o;
}

// Owns the application object through which the options are reached and removes the whole vendor
// key before and after a test, so no test sees values left by another. The static helpers go to
// the registry directly, so they also work while no application exists.
class OptionStore : public testing::Test {
protected:
    // Loops over case tables call this again for each case, so it has to work on a fixture that is
    // already set up as well as on a new one.
    void SetUp() override
    {
        // The old application has to go first. Assigning the new one straight to the pointer would
        // construct it while the old one was still alive, and the old destructor would run last,
        // although AfxGetApp must end up naming the new object.
        m_app.reset();
        RegDeleteTree(HKEY_CURRENT_USER, "Software\\KOBU");
        m_app = std::make_unique<CWinApp>("KOBU Pro 7");
        m_app->SetRegistryKey("KOBU");
        ASSERT_EQ(AfxGetApp(), m_app.get());
    }
    void TearDown() override
    {
        m_app.reset();
        RegDeleteTree(HKEY_CURRENT_USER, "Software\\KOBU");
    }

    static void SetDword(const char* name, uint32_t value)
    {
        Set(name, REG_DWORD, &value, sizeof value);
    }
    static void SetString(const char* name, const char* text)
    {
        // The stored size counts the terminating null, as REG_SZ data should. The tests that read
        // strings back as C strings depend on the same convention in the writer.
        Set(name, REG_SZ, text, static_cast<DWORD>(std::strlen(text) + 1));
    }
    static void SetBinary(const char* name, const std::vector<uint8_t>& bytes)
    {
        Set(name, REG_BINARY, bytes.data(), static_cast<DWORD>(bytes.size()));
    }
    // Creates the key if it is missing and opens it otherwise, so the first planted value makes
    // the section. A failed assertion leaves only this helper; the calling test records the
    // failure and carries on.
    static void Set(const char* name, DWORD type, const void* data, DWORD size)
    {
        HKEY key = nullptr;
        ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, kOptionsKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
                  ERROR_SUCCESS);
        ASSERT_EQ(RegSetValueEx(key, name, 0, type, static_cast<const BYTE*>(data), size), ERROR_SUCCESS);
        RegCloseKey(key);
    }
    // Returns false when either the section or the value is missing, so it serves for checking
    // absence as well as content. On a missing value the caller's data keeps what an earlier call
    // put there.
    static bool Stored(const char* name, DWORD& type, std::vector<uint8_t>& data)
    {
        HKEY key = nullptr;
        if (RegOpenKeyEx(HKEY_CURRENT_USER, kOptionsKey, 0, KEY_READ, &key) != ERROR_SUCCESS)
            return false;
        DWORD size = 0;
        // The first query passes no buffer and yields only the type and size; the second fills a
        // buffer of exactly that size.
        LSTATUS status = RegQueryValueEx(key, name, nullptr, &type, nullptr, &size);
        if (status == ERROR_SUCCESS) {
            data.resize(size);
            status = RegQueryValueEx(key, name, nullptr, &type, data.data(), &size);
        }
        RegCloseKey(key);
        return status == ERROR_SUCCESS;
    }
    static uint32_t StoredDword(const char* name)
    {
        DWORD type = 0;
        std::vector<uint8_t> data;
        EXPECT_TRUE(Stored(name, type, data)) << name;
        EXPECT_EQ(type, REG_DWORD) << name;
        uint32_t v = 0;
        // Data of another size gives 0 instead of reading past the buffer. The type check above
        // reports a wrong type separately.
        if (data.size() == 4)
            std::memcpy(&v, data.data(), 4);
        return v;
    }

    // Starts from a new record on each call, so a field cannot carry over from an earlier read. By
    // default all three renderers exist and the system mode is 4, which leaves stored choices
    // unrestricted by either.
    static COptionValues Read(int32_t renderers = kAllRenderers, int32_t osMode = 4)
    {
        COptionValues o;
        ReadOptionValues(o, renderers, osMode);
        return o;
    }

    // Tests reset this early to see what happens without an application; TearDown resets it again,
    // which does nothing on an empty pointer.
    std::unique_ptr<CWinApp> m_app;
};

} // namespace

TEST_F(OptionStore, EmptySectionReadsTheDefaults)
{
    const COptionValues o = Read();
    COptionValues want = Defaults();
    // The default date format depends on the locale of the machine running the test, so it is
    // checked for range and then copied into the expected record. The exact choice is tested
    // separately below.
    ASSERT_GE(o.DateFormat, 1);
    ASSERT_LE(o.DateFormat, 2);
    want.DateFormat = o.DateFormat;
    EXPECT_EQ(OptionValueLines(o), OptionValueLines(want));
    EXPECT_FALSE(ReadRememberPlacement());
    // Reading writes nothing.
    DWORD type = 0;
    std::vector<uint8_t> data;
    EXPECT_FALSE(Stored("Renderer", type, data));
}

TEST_F(OptionStore, DateFormatFollowsTheShortDateOfTheLocale)
{
    // With a buffer size of 0 the call returns the number of characters needed, including the
    // terminating null, which then sizes the buffer for the second call.
    const int length = GetLocaleInfo(LOCALE_USER_DEFAULT, LOCALE_SSHORTDATE, nullptr, 0);
    ASSERT_GT(length, 0);
    std::vector<char> text(static_cast<size_t>(length));
    ASSERT_GT(GetLocaleInfo(LOCALE_USER_DEFAULT, LOCALE_SSHORTDATE, text.data(), length), 0);
    // A pattern starting with the month, such as M/d/yyyy, gives 2; one starting with the day or
    // the year gives 1.
    const int32_t want = text[0] == 'M' || text[0] == 'm' ? 2 : 1;
    // Numbers outside 1 to 3 count as missing and fall back to the locale. Format 3 is honoured
    // when stored, but the locale never leads to it.
    for (uint32_t stored : {0u, 4u, 0xFFFFFFFFu}) {
        SetDword("DateFormat", stored);
        EXPECT_EQ(Read().DateFormat, want) << stored;
    }
    for (uint32_t stored : {1u, 2u, 3u}) {
        SetDword("DateFormat", stored);
        EXPECT_EQ(Read().DateFormat, static_cast<int32_t>(stored));
    }
}

TEST_F(OptionStore, DateFormatOfKnownLocales)
{
    const char* old = std::getenv("LC_ALL");
    // Copied because the text getenv returns may be changed or freed by the setenv calls below.
    const std::string saved = old ? old : "";
    struct Case {
        const char* locale;
        int32_t want;
    };
    for (const Case& c : {Case{"en_US.UTF-8", 2}, Case{"de_DE.UTF-8", 1}, Case{"en_GB.UTF-8", 1},
                          Case{"ja_JP.UTF-8", 1}}) {
        // The locale has to be looked up anew on each read; a result cached from the first case
        // would fail the second, where 2 turns into 1.
        setenv("LC_ALL", c.locale, 1);
        EXPECT_EQ(Read().DateFormat, c.want) << c.locale;
    }
    // The environment belongs to the whole process, so later tests would see the change. A
    // variable that was not set before is removed rather than set to empty text, which is a
    // different state.
    if (old)
        setenv("LC_ALL", saved.c_str(), 1);
    else
        unsetenv("LC_ALL");
}

// Plants nearly every value at once, mixing plain ones with ones that reading must correct, so a
// value read into the wrong field or under its neighbour's rule shows up as a differing line.
TEST_F(OptionStore, PrefilledSectionReadsEveryValue)
{
    // In text form this is {12345678-9ABC-DEF0-0102-030405060708}: the eight single bytes become
    // the last two groups.
    const GUID avc{0x12345678, 0x9ABC, 0xDEF0, {1, 2, 3, 4, 5, 6, 7, 8}};
    SetDword("Renderer", 2);
    SetDword("RendererURR", 3);
    SetDword("RendererFDAR", 3);
    SetDword("DvDecoderRes", 1);
    // Text that does not convert leaves the decoder unchosen, and the name stored beside it is
    // dropped too. The expected record therefore keeps the null id and "Not selected".
    SetString("Mpeg2Guid", "not a class id");
    SetString("Mpeg2Name", "Ignored");
    SetString("AvcVGuid", GuidText(avc).c_str());
    SetString("AvcVName", "KOBU H.264 Video Decoder");
    SetString("HevcVGuid", "{12345678-9abc-def0-0102-030405060708}");
    SetDword("DateFormat", 3);
    SetDword("TimeFormat", 2);
    // A threshold out of range is reduced, not capped: 250 comes back as 50.
    SetDword("CentThresh", 250);
    SetDword("DropNotn", 1);
    SetDword("FPFrame", 7);
    SetDword("GPSFormat", 1);
    SetDword("GPSImp", 1);
    SetDword("GPSMap", 0);
    SetDword("DMode", 3);
    SetDword("RMWPos", 1);
    SetDword("ImgJpegQual", 95);
    SetDword("ImgTyp", 4);
    SetDword("MsDVAVI", 8);
    SetDword("MsDVMOV", 3);
    SetDword("MsM2PS", 4);
    SetDword("MsHDV", 1);
    SetDword("MsMTS", 12);
    SetDword("MsMP4", 5);
    SetDword("MsTAdj", 1);
    // The adjustments are signed but stored as unsigned 32-bit numbers, so -2 goes in as
    // 0xFFFFFFFE and has to come back as -2.
    const uint32_t adjust[] = {1, static_cast<uint32_t>(-2), 3, 4, 5, static_cast<uint32_t>(-6)};
    const char* adjustNames[] = {"MsTAdjYe", "MsTAdjMo", "MsTAdjDa", "MsTAdjHo", "MsTAdjMi", "MsTAdjSe"};
    for (int i = 0; i < 6; ++i)
        SetDword(adjustNames[i], adjust[i]);
    SetDword("SceneDetect", 5);
    SetDword("BurnItem", 0x1234);
    SetDword("BurnTSNS", 1);
    SetDword("BurnMode", 1);
    SetDword("BurnD", 30);
    SetDword("BurnDU", 1);
    SetDword("BurnTB", 80);
    SetDword("BurnOB", 20);
    SetDword("BurnTR", 30);
    SetDword("BurnOM", 1);
    SetDword("BurnPT", 2);
    std::vector<uint8_t> upv(64);
    for (size_t i = 0; i < upv.size(); ++i)
        upv[i] = static_cast<uint8_t>(i + 1);
    // The other bytes run from 1 to 64 and are below the limit of 99, so this is the one byte that
    // reading has to lower.
    upv[3] = 150;
    SetBinary("BurnUPV", upv);
    SetDword("BurnRotT", 3);
    SetString("BurnUFN", "Arial");
    SetDword("BurnUFH", 40);
    SetDword("BurnUFP", 3);
    SetDword("Lcid", 0x0407);
    SetDword("BurnCustI", 3);
    SetString("BurnCustRD", "%d.%m.%Y");
    SetString("BurnCustRT", "%H:%M");
    // Bit 16 is the flag and the low 16 bits are the number: 0x10A0B reads as flag on and 0x0A0B.
    // BurnLogoI below has no bit 16, so its flag reads as off.
    SetDword("BurnCustT", 0x10A0B);
    SetString("BurnCustTT", "@F");
    SetDword("BurnLogoI", 0x0102);
    SetDword("BurnLogoH", 50);
    SetDword("BurnLogoTR", 25);
    SetString("BurnLogoPath", "/home/u/logo.png");
    SetDword("BurnFType", 8);
    SetDword("BurnWmvQual", 29);
    SetDword("BurnWmvDeint", 1);
    SetDword("BurnWmvResize", 1);
    // The width is in the high word and the height in the low word. 0x0800 by 0x0438 is 2048 by
    // 1080, and the width is cut to 1920.
    SetDword("BurnWmvResizeD", 0x08000438);
    SetDword("BurnWmvIA", 1);
    SetDword("BurnWmvUAD", 1);
    SetString("BurnCompName", "KOBU FFV1 Compressor");
    SetDword("BurnAviResize", 1);
    SetDword("BurnAviResizeD", 0x00080004);
    SetDword("BurnTBG", 1);
    SetDword("BurnCR", 1);
    SetDword("BurnIA", 1);
    SetDword("BurnUAD", 1);
    SetDword("BurnMpgRate", 401);
    SetDword("BurnMpgResize", 1);
    SetDword("BurnMpgResizeD", (1280u << 16) | 720u);
    SetDword("BurnMpgIA", 1);
    SetDword("BurnMpgDvdRate", 95);
    SetDword("BurnMpgDvdIA", 1);
    SetDword("BurnMp4H264Rate", 9);
    SetDword("BurnMp4H264Resize", 1);
    SetDword("BurnMp4H264ResizeD", (1920u << 16) | 1080u);
    SetDword("BurnMp4H264IA", 1);
    SetDword("BurnMp4H264UAA", 0);
    SetDword("BurnMp4Mpeg2Rate", 200);
    SetDword("BurnMp4Mpeg2Resize", 1);
    // One above the limit in both directions, so 1921 by 1081 becomes 1920 by 1080. The size 15 by
    // 15 further down tests the other end and becomes 16 by 16.
    SetDword("BurnMp4Mpeg2ResizeD", (1921u << 16) | 1081u);
    SetDword("BurnMp4Mpeg2IA", 1);
    SetDword("BurnMp4Mpeg2UAA", 0);
    SetDword("BurnMp4CfhdQual", 6);
    SetDword("BurnMp4CfhdResize", 1);
    SetDword("BurnMp4CfhdResizeD", (15u << 16) | 15u);
    SetDword("BurnMp4CfhdIA", 1);
    SetDword("BurnMp4CfhdUAA", 0);
    // Read as signed: -1 lies below the range and becomes 0. Taken as unsigned it would be a huge
    // number and end at the upper limit 5.
    SetDword("BurnAviCfhdQual", static_cast<uint32_t>(-1));
    SetDword("BurnAviCfhdResize", 1);
    SetDword("BurnAviCfhdResizeD", (640u << 16) | 360u);
    SetDword("BurnAviCfhdIA", 1);
    SetDword("BurnAviCfhdUAD", 0);
    SetDword("SplitSeq", 2);
    SetDword("SplitTrig", 3);
    SetDword("SplitTc", 4);
    SetDword("SplitTod", 5);
    SetDword("SplitDelay", 6);
    SetDword("CapSTrig", 2);
    SetDword("CapSH", 0);
    SetDword("CapSM", 45);
    SetDword("CapSS", 30);
    SetDword("CapSNF", 20);
    SetDword("CapAvi", 1);
    SetDword("CapSplit", 0);
    SetDword("CapSlaveCam", 1);
    SetDword("CapCurTod", 1);
    SetDword("ExpOp", 3);
    SetDword("ExpH", 1);
    SetDword("ExpSubOp", 2);

    COptionValues want = Defaults();
    want.Renderer = 2;
    want.RendererURR = true;
    want.RendererFDAR = true;
    // The stored 3 splits into a force flag in bit 0 and the aspect in the bits above it: 3 is 1 *
    // 2 + 1.
    want.RendererFDARAspect = 1;
    want.DvDecoderRes = 1;
    want.AvcVGuid = avc;
    want.AvcVName = "KOBU H.264 Video Decoder";
    want.HevcVGuid = avc;                      // lower-case text converts too
    want.DateFormat = 3;
    want.TimeFormat = 2;
    want.CentThresh = 50;
    want.DropNotn = 1;
    want.FPFrame = want.GPSFormat = want.GPSImp = true;
    want.GPSMap = 2;
    want.DMode = 3;
    want.RMWPos = true;
    want.ImgJpegQual = 95;
    want.ImgTyp = 4;
    want.MsDVAVI = 8;
    want.MsDVMOV = 3;
    want.MsM2PS = 4;
    want.MsHDV = 2;
    want.MsMTS = 9;
    want.MsMP4 = 5;
    want.MsTAdj = true;
    want.MsTAdjYe = 1;
    want.MsTAdjMo = -2;
    want.MsTAdjDa = 3;
    want.MsTAdjHo = 4;
    want.MsTAdjMi = 5;
    want.MsTAdjSe = -6;
    want.SceneDetect = 5;
    want.BurnItem = 0x1234;
    want.BurnTSNS = true;
    want.BurnMode = 1;
    want.BurnD = 30;
    want.BurnDU = 1;
    want.BurnTB = 80;
    want.BurnOB = 20;
    want.BurnTR = 30;
    want.BurnOM = 1;
    want.BurnPT = 2;
    // The upper limit has no effect on these bytes, which reach 64 at most; the planted 150 is set
    // apart on the line after the loop. Bytes 38 to 47 are not zero here, so the defaults do not
    // replace them.
    for (size_t i = 0; i < 64; ++i)
        want.BurnUPV[i] = static_cast<uint8_t>(std::min<size_t>(i + 1, 99));
    want.BurnUPV[3] = 99;
    want.BurnRotT = 3;
    want.BurnUFN = "Arial";
    want.BurnUFH = 40;
    want.BurnUFP = 3;
    want.Lcid = 0x0407;
    want.BurnCustI = 3;
    want.BurnCustRD = "%d.%m.%Y";
    want.BurnCustRT = "%H:%M";
    want.BurnCustTFlag = true;
    want.BurnCustT = 0x0A0B;
    want.BurnCustTT = "@F";
    want.BurnLogoIFlag = false;
    want.BurnLogoI = 0x0102;
    want.BurnLogoH = 50;
    want.BurnLogoTR = 25;
    want.BurnLogoPath = "/home/u/logo.png";
    want.BurnFType = 8;
    want.BurnWmvQual = 28;
    want.BurnWmvDeint = want.BurnWmvResize = want.BurnWmvIA = want.BurnWmvUAD = true;
    want.BurnWmvResizeW = 1920;
    want.BurnWmvResizeH = 1080;
    want.BurnCompName = "KOBU FFV1 Compressor";
    want.BurnAviResize = true;
    want.BurnAviResizeW = 16;
    want.BurnAviResizeH = 16;
    want.BurnTBG = want.BurnCR = want.BurnIA = want.BurnUAD = true;
    want.BurnMpgRate = 400;
    want.BurnMpgResize = want.BurnMpgIA = true;
    want.BurnMpgResizeW = 1280;
    want.BurnMpgResizeH = 720;
    want.BurnMpgDvdRate = 94;
    want.BurnMpgDvdIA = true;
    want.BurnMp4H264Rate = 10;
    want.BurnMp4H264Resize = want.BurnMp4H264IA = true;
    want.BurnMp4H264ResizeW = 1920;
    want.BurnMp4H264ResizeH = 1080;
    want.BurnMp4H264UAA = false;
    want.BurnMp4Mpeg2Rate = 200;
    want.BurnMp4Mpeg2Resize = want.BurnMp4Mpeg2IA = true;
    want.BurnMp4Mpeg2ResizeW = 1920;
    want.BurnMp4Mpeg2ResizeH = 1080;
    want.BurnMp4Mpeg2UAA = false;
    want.BurnMp4CfhdQual = 5;
    want.BurnMp4CfhdResize = want.BurnMp4CfhdIA = true;
    want.BurnMp4CfhdResizeW = 16;
    want.BurnMp4CfhdResizeH = 16;
    want.BurnMp4CfhdUAA = false;
    want.BurnAviCfhdQual = 0;
    want.BurnAviCfhdResize = want.BurnAviCfhdIA = true;
    want.BurnAviCfhdResizeW = 640;
    want.BurnAviCfhdResizeH = 360;
    want.BurnAviCfhdUAD = false;
    want.SplitSeq = 2;
    want.SplitTrig = 3;
    want.SplitTc = 4;
    want.SplitTod = 5;
    want.SplitDelay = 6;
    want.CapSTrig = 2;
    want.CapSH = 0;
    want.CapSM = 45;
    want.CapSS = 30;
    want.CapSNF = 20;
    want.CapAvi = 1;
    want.CapSplit = false;
    want.CapSlaveCam = want.CapCurTod = true;
    want.ExpOp = 3;
    want.ExpH = true;
    want.ExpSubOp = 2;

    EXPECT_EQ(OptionValueLines(Read()), OptionValueLines(want));
    EXPECT_TRUE(ReadRememberPlacement());
}

// Tests one stored number at a time against one field, including both sides of several limits. A
// value that fills two fields, such as a packed size or a number with a flag, has a row for each.
TEST_F(OptionStore, NumberRules)
{
    struct Case {
        const char* value;
        uint32_t stored;
        // A function rather than a member pointer, because the fields are of two types, int32_t
        // and bool, and both have to fit in one table. The result is widened to int64_t for the
        // comparison.
        std::function<int64_t(const COptionValues&)> field;
        int64_t want;
    };
    auto i32 = [](int32_t COptionValues::*f) { return [f](const COptionValues& o) -> int64_t { return o.*f; }; };
    auto flag = [](bool COptionValues::*f) { return [f](const COptionValues& o) -> int64_t { return o.*f; }; };
    const uint32_t minus1 = 0xFFFFFFFFu;
    // Three kinds of correction appear. Choices out of range take a fixed value, mostly the
    // default: MsDVMOV 10 gives 2, not the nearest valid 9. GPSMap differs, as a bad number gives
    // 2 while a missing one gives 1. Rates, qualities and sizes move to the nearest limit, so
    // BurnMpgRate 9 gives 10. CentThresh keeps a signed remainder, so -205 gives -5. Flags differ
    // too: FPFrame is on for 2, but RendererURR looks at bit 0 and is off for 2.
    const Case cases[] = {
        {"CentThresh", 250, i32(&COptionValues::CentThresh), 50},
        {"CentThresh", static_cast<uint32_t>(-5), i32(&COptionValues::CentThresh), -5},
        {"CentThresh", static_cast<uint32_t>(-205), i32(&COptionValues::CentThresh), -5},
        {"DropNotn", 7, i32(&COptionValues::DropNotn), 0},
        {"TimeFormat", 3, i32(&COptionValues::TimeFormat), 1},
        {"TimeFormat", 0, i32(&COptionValues::TimeFormat), 1},
        {"GPSMap", 0, i32(&COptionValues::GPSMap), 2},
        {"GPSMap", 1, i32(&COptionValues::GPSMap), 1},
        {"GPSMap", 7, i32(&COptionValues::GPSMap), 2},
        {"ImgTyp", 0, i32(&COptionValues::ImgTyp), 2},
        {"ImgTyp", 5, i32(&COptionValues::ImgTyp), 2},
        {"ImgTyp", 1, i32(&COptionValues::ImgTyp), 1},
        {"DvDecoderRes", 2, i32(&COptionValues::DvDecoderRes), 0},
        {"DvDecoderRes", 1, i32(&COptionValues::DvDecoderRes), 1},
        {"MsHDV", 1, i32(&COptionValues::MsHDV), 2},
        {"MsHDV", 0, i32(&COptionValues::MsHDV), 2},
        {"MsHDV", 9, i32(&COptionValues::MsHDV), 9},
        {"MsMTS", 12, i32(&COptionValues::MsMTS), 9},
        {"MsMTS", 10, i32(&COptionValues::MsMTS), 9},
        {"MsMP4", 5, i32(&COptionValues::MsMP4), 5},
        {"MsM2PS", 2, i32(&COptionValues::MsM2PS), 2},
        {"MsDVMOV", 10, i32(&COptionValues::MsDVMOV), 2},
        {"BurnRotT", 5, i32(&COptionValues::BurnRotT), 0},
        {"BurnRotT", minus1, i32(&COptionValues::BurnRotT), 0},
        {"BurnRotT", 4, i32(&COptionValues::BurnRotT), 4},
        {"BurnFType", 9, i32(&COptionValues::BurnFType), 5},
        {"BurnFType", minus1, i32(&COptionValues::BurnFType), 5},
        {"BurnFType", 0, i32(&COptionValues::BurnFType), 0},
        {"BurnWmvQual", minus1, i32(&COptionValues::BurnWmvQual), 0},
        {"BurnWmvQual", 29, i32(&COptionValues::BurnWmvQual), 28},
        {"BurnMpgRate", 9, i32(&COptionValues::BurnMpgRate), 10},
        {"BurnMpgDvdRate", 95, i32(&COptionValues::BurnMpgDvdRate), 94},
        {"BurnMp4H264Rate", 241, i32(&COptionValues::BurnMp4H264Rate), 240},
        {"BurnMp4Mpeg2Rate", 401, i32(&COptionValues::BurnMp4Mpeg2Rate), 400},
        {"BurnMp4CfhdQual", 6, i32(&COptionValues::BurnMp4CfhdQual), 5},
        {"BurnAviCfhdQual", minus1, i32(&COptionValues::BurnAviCfhdQual), 0},
        {"BurnWmvResizeD", 0x08000438, i32(&COptionValues::BurnWmvResizeW), 1920},
        {"BurnWmvResizeD", 0x08000438, i32(&COptionValues::BurnWmvResizeH), 1080},
        {"BurnWmvResizeD", 0x00080004, i32(&COptionValues::BurnWmvResizeW), 16},
        {"BurnWmvResizeD", 0x00080004, i32(&COptionValues::BurnWmvResizeH), 16},
        {"BurnAviResizeD", 0xFFFF0010, i32(&COptionValues::BurnAviResizeW), 1920},
        {"RendererURR", 2, flag(&COptionValues::RendererURR), 0},
        {"RendererURR", 3, flag(&COptionValues::RendererURR), 1},
        {"RendererFDAR", 3, flag(&COptionValues::RendererFDAR), 1},
        {"RendererFDAR", 3, i32(&COptionValues::RendererFDARAspect), 1},
        {"RendererFDAR", 4, flag(&COptionValues::RendererFDAR), 0},
        {"RendererFDAR", 4, i32(&COptionValues::RendererFDARAspect), 2},
        {"RendererFDAR", 5, flag(&COptionValues::RendererFDAR), 1},
        {"RendererFDAR", 5, i32(&COptionValues::RendererFDARAspect), 2},
        {"BurnCustT", 0x1FFFF, flag(&COptionValues::BurnCustTFlag), 1},
        {"BurnCustT", 0x1FFFF, i32(&COptionValues::BurnCustT), 0xFFFF},
        {"BurnLogoI", 0x20203, flag(&COptionValues::BurnLogoIFlag), 0},
        {"BurnLogoI", 0x20203, i32(&COptionValues::BurnLogoI), 0x0203},
        {"FPFrame", 2, flag(&COptionValues::FPFrame), 1},
        {"CapSplit", 0, flag(&COptionValues::CapSplit), 0},
    };
    for (const Case& c : cases) {
        // Empties the section again, so the value planted by the previous case cannot affect this
        // one.
        SetUp();
        SetDword(c.value, c.stored);
        EXPECT_EQ(c.field(Read()), c.want) << c.value << " = " << static_cast<int32_t>(c.stored);
    }
}

TEST_F(OptionStore, RendererFallsBackToWhatExists)
{
    struct Case {
        // Wider than the stored type, so the marker for a missing value stays apart from real
        // numbers, -1 among them.
        int64_t stored;   // -100: none stored
        int32_t renderers;
        int32_t want;
    };
    const int32_t evr = kRendererBitEvr, vmr9 = kRendererBitVmr9, vmr7 = kRendererBitVmr7;
    // When the wanted renderer does not exist, the choice goes to the first available of EVR (5),
    // VMR9 (2) and VMR7 (1), whatever was asked for: 1 with only EVR gives 5. The numbers 3 and 4
    // are kept even though no renderer bit stands for them.
    const Case cases[] = {
        {-100, evr | vmr9 | vmr7, 5},
        {-100, vmr9 | vmr7, 2},
        {-100, vmr7, 1},
        {5, vmr7, 1},
        {5, vmr9, 2},
        {2, evr, 5},
        {2, vmr7, 1},
        {1, evr, 5},
        {1, vmr9, 2},
        {1, evr | vmr9 | vmr7, 1},
        {3, evr, 3},
        {4, vmr7, 4},
        // Numbers that name no renderer fall back as a missing value does.
        {0, evr | vmr9 | vmr7, 5},
        {6, evr | vmr9 | vmr7, 5},
        {99, vmr9, 2},
        {-1, vmr7, 1},
    };
    for (const Case& c : cases) {
        SetUp();
        // Without this test the marker would be stored as a number, and the first three cases
        // would no longer cover a missing value.
        if (c.stored != -100)
            SetDword("Renderer", static_cast<uint32_t>(c.stored));
        EXPECT_EQ(Read(c.renderers).Renderer, c.want) << c.stored << " with renderers " << c.renderers;
    }
}

// System mode 0 turns the option off even though it is stored as on; the same stored value counts
// from mode 1.
TEST_F(OptionStore, AviResizeNeedsAKnownSystem)
{
    SetDword("BurnAviResize", 1);
    EXPECT_FALSE(Read(kAllRenderers, 0).BurnAviResize);
    EXPECT_TRUE(Read(kAllRenderers, 1).BurnAviResize);
}

TEST_F(OptionStore, PositionTableRules)
{
    // A 48-byte table written before the late items existed takes their defaults.
    std::vector<uint8_t> old(48, 7);
    // Zeros at 38 to 47 stand for positions that were never stored. Both these and bytes 48 to 63,
    // which the table lacks, come from the defaults, while the first 38 bytes are kept and the 150
    // is lowered to 99.
    std::fill(old.begin() + 38, old.end(), 0);
    old[0] = 150;
    SetBinary("BurnUPV", old);
    BurnInPositionTable want = kDefaultBurnInPositions;
    std::fill(want.begin(), want.begin() + 38, 7);
    want[0] = 99;
    EXPECT_EQ(Read().BurnUPV, want);

    // A short table keeps what it has and takes the rest from the defaults.
    SetBinary("BurnUPV", {1, 2, 3});
    want = kDefaultBurnInPositions;
    want[0] = 1;
    want[1] = 2;
    want[2] = 3;
    EXPECT_EQ(Read().BurnUPV, want);

    // A longer one is cut; zeros at 38 to 47 of a full table are replaced too.
    std::vector<uint8_t> longer(80, 200);
    std::fill(longer.begin() + 38, longer.begin() + 48, 0);
    SetBinary("BurnUPV", longer);
    // The first 64 of the 80 bytes count, and each 200 is lowered to 99. Bytes 48 to 63 are
    // present this time, so they stay at 99 and only 38 to 47 return to the defaults.
    want.fill(99);
    std::copy(kDefaultBurnInPositions.begin() + 38, kDefaultBurnInPositions.begin() + 48, want.begin() + 38);
    EXPECT_EQ(Read().BurnUPV, want);

    // A value of another type is no table.
    SetDword("BurnUPV", 5);
    EXPECT_EQ(Read().BurnUPV, kDefaultBurnInPositions);
}

// The id decides whether a decoder counts as chosen. A bad id discards the stored name, a good id
// without a name keeps the id and shows "Not selected", and a good id with a name keeps both.
TEST_F(OptionStore, DecoderChoices)
{
    SetString("Mpeg2Guid", "{not-a-guid}");
    SetString("Mpeg2Name", "Some Decoder");
    SetString("AacAGuid", "{E8E73B6B-4CB3-44A4-BE96-4F7BCB96E491}");
    SetString("Ac3AGuid", "{6F93C50B-DA55-4175-AD98-6BCCA4AD5B3E}");
    SetString("Ac3AName", "Microsoft AC-3 decoder");
    const COptionValues o = Read();
    EXPECT_EQ(o.Mpeg2Guid, GUID_NULL);
    EXPECT_EQ(o.Mpeg2Name, "Not selected");
    EXPECT_EQ(GuidText(o.AacAGuid), "{E8E73B6B-4CB3-44A4-BE96-4F7BCB96E491}");
    EXPECT_EQ(o.AacAName, "Not selected");
    EXPECT_EQ(GuidText(o.Ac3AGuid), "{6F93C50B-DA55-4175-AD98-6BCCA4AD5B3E}");
    EXPECT_EQ(o.Ac3AName, "Microsoft AC-3 decoder");
    EXPECT_EQ(o.AvcVGuid, GUID_NULL);
    EXPECT_EQ(o.AvcVName, "Not selected");
}

TEST_F(OptionStore, WrittenRecordReadsBackTheSame)
{
    COptionValues o = Defaults();
    ChangeEveryStoredOption(o);
    // And what no page gives: the DV decoder resolution, a negative threshold, text beyond ASCII,
    // a decoder not chosen.
    o.DvDecoderRes = 1;
    // Small enough that reading does not reduce it, so it can survive the round trip unchanged.
    o.CentThresh = -5;
    o.BurnCustTT = "Holiday – Ürümqi @f";
    o.HevcVGuid = GUID_NULL;
    o.HevcVName = "Not selected";
    EXPECT_EQ(SaveOptionValues(o), S_OK);

    EXPECT_EQ(OptionValueLines(Read()), OptionValueLines(o));

    // The stored forms.
    EXPECT_EQ(StoredDword("RendererFDAR"), 3u);
    // The flag in bit 16 plus the number 0x2832; the logo value below is built the same way from
    // 0x3C46.
    EXPECT_EQ(StoredDword("BurnCustT"), 0x12832u);
    EXPECT_EQ(StoredDword("BurnLogoI"), 0x13C46u);
    EXPECT_EQ(StoredDword("BurnWmvResizeD"), (640u << 16) | 360u);
    EXPECT_EQ(StoredDword("FPFrame"), 1u);
    EXPECT_EQ(StoredDword("Lcid"), 0x0407u);
    EXPECT_EQ(StoredDword("CentThresh"), static_cast<uint32_t>(-5));
    DWORD type = 0;
    std::vector<uint8_t> data;
    ASSERT_TRUE(Stored("BurnUPV", type, data));
    EXPECT_EQ(type, REG_BINARY);
    EXPECT_EQ(data, std::vector<uint8_t>(o.BurnUPV.begin(), o.BurnUPV.end()));
    ASSERT_TRUE(Stored("Mpeg2Guid", type, data));
    EXPECT_EQ(type, REG_SZ);
    // Comparing the raw bytes as a C string works only because the writer stores the terminating
    // null with the text.
    EXPECT_STREQ(reinterpret_cast<const char*>(data.data()), "{11111111-2222-3333-0102-030405060708}");
    ASSERT_TRUE(Stored("HevcVGuid", type, data));
    // A decoder not chosen is written out as the null id, not left out, so saving over an earlier
    // choice really replaces it.
    EXPECT_STREQ(reinterpret_cast<const char*>(data.data()), "{00000000-0000-0000-0000-000000000000}");
    ASSERT_TRUE(Stored("HevcVName", type, data));
    EXPECT_STREQ(reinterpret_cast<const char*>(data.data()), "Not selected");
    // Only read, or written elsewhere.
    EXPECT_FALSE(Stored("GPSMap", type, data));
    EXPECT_FALSE(Stored("ImgTyp", type, data));

    // 16:9 without force is stored as 4.
    o.RendererFDAR = false;
    o.RendererFDARAspect = 2;
    EXPECT_EQ(SaveOptionValues(o), S_OK);
    // The aspect 2 moves up one bit and the force bit is 0, so 2 * 2 + 0 gives 4.
    EXPECT_EQ(StoredDword("RendererFDAR"), 4u);
    EXPECT_EQ(OptionValueLines(Read()), OptionValueLines(o));
}

// Into an empty section every value lands in the writer's order (the store keeps the order in
// which values were made), each with its registry type.
TEST_F(OptionStore, SavedValuesComeInTheWritersOrderWithTheirTypes)
{
    // SetUp has emptied the section, so the save creates each value and the order in the store is
    // the writer's own. Over existing values the old order would show instead.
    ASSERT_EQ(SaveOptionValues(Defaults()), S_OK);
    const std::vector<std::string> strings = {"Mpeg2Guid", "Mpeg2Name", "AvcVGuid", "AvcVName", "HevcVGuid", "HevcVName",
                                              "Mpeg4VGuid", "Mpeg4VName", "Ac3AGuid", "Ac3AName", "AacAGuid", "AacAName"};
    std::vector<std::pair<std::string, DWORD>> want;
    for (const std::string& name : strings)
        want.emplace_back(name, REG_SZ);
    for (const char* name :
         {"DvDecoderRes", "DateFormat", "TimeFormat", "CentThresh", "DropNotn", "GPSFormat", "GPSImp", "FPFrame", "DMode",
          "RMWPos", "ImgJpegQual", "MsDVAVI", "MsDVMOV", "MsM2PS", "MsHDV", "MsMTS", "MsMP4", "MsTAdj", "MsTAdjYe",
          "MsTAdjMo", "MsTAdjDa", "MsTAdjHo", "MsTAdjMi", "MsTAdjSe", "SceneDetect", "BurnRotT"})
        want.emplace_back(name, REG_DWORD);
    want.emplace_back("BurnUPV", REG_BINARY);
    want.emplace_back("BurnUFP", REG_DWORD);
    want.emplace_back("BurnUFH", REG_DWORD);
    want.emplace_back("BurnUFN", REG_SZ);
    for (const char* name : {"BurnMode", "BurnD", "BurnDU", "BurnItem", "BurnCustT", "BurnLogoI", "BurnLogoH", "BurnLogoTR"})
        want.emplace_back(name, REG_DWORD);
    want.emplace_back("BurnLogoPath", REG_SZ);
    for (const char* name : {"BurnPT", "BurnTSNS", "BurnTB", "BurnOB", "BurnTR", "BurnOM", "BurnFType", "BurnWmvQual",
                             "BurnWmvDeint", "BurnWmvResize", "BurnWmvResizeD", "BurnWmvIA", "BurnWmvUAD"})
        want.emplace_back(name, REG_DWORD);
    want.emplace_back("BurnCompName", REG_SZ);
    for (const char* name :
         {"BurnAviResize", "BurnAviResizeD", "BurnCR", "BurnTBG", "BurnIA", "BurnUAD", "BurnMp4H264Rate",
          "BurnMp4H264Resize", "BurnMp4H264ResizeD", "BurnMp4H264IA", "BurnMp4H264UAA", "BurnMp4Mpeg2Rate",
          "BurnMp4Mpeg2Resize", "BurnMp4Mpeg2ResizeD", "BurnMp4Mpeg2IA", "BurnMp4Mpeg2UAA", "BurnMp4CfhdQual",
          "BurnMp4CfhdResize", "BurnMp4CfhdResizeD", "BurnMp4CfhdIA", "BurnMp4CfhdUAA", "BurnAviCfhdQual",
          "BurnAviCfhdResize", "BurnAviCfhdResizeD", "BurnAviCfhdIA", "BurnAviCfhdUAD", "BurnMpgRate", "BurnMpgResize",
          "BurnMpgResizeD", "BurnMpgIA", "BurnMpgDvdRate", "BurnMpgDvdIA", "Lcid", "BurnCustI"})
        want.emplace_back(name, REG_DWORD);
    for (const char* name : {"BurnCustRD", "BurnCustRT", "BurnCustTT"})
        want.emplace_back(name, REG_SZ);
    for (const char* name : {"Renderer", "RendererURR", "RendererFDAR", "SplitSeq", "SplitTrig", "SplitTc", "SplitTod",
                             "SplitDelay", "CapSTrig", "CapSH", "CapSM", "CapSS", "CapSNF", "CapAvi", "CapSplit",
                             "CapSlaveCam", "CapCurTod", "ExpOp", "ExpSubOp", "ExpH"})
        want.emplace_back(name, REG_DWORD);
    // Guards the hand-written list above: an entry lost or doubled there is reported here, before
    // the comparison with the store.
    ASSERT_EQ(want.size(), 122u);

    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, kOptionsKey, 0, KEY_READ, &key), ERROR_SUCCESS);
    std::vector<std::pair<std::string, DWORD>> written;
    for (DWORD i = 0;; ++i) {
        char name[256];
        // Has to be set again on each pass, because the call replaces the buffer size with the
        // length of the name it returned.
        DWORD length = sizeof name;
        DWORD type = 0;
        if (RegEnumValue(key, i, name, &length, nullptr, &type, nullptr, nullptr) != ERROR_SUCCESS)
            break;
        written.emplace_back(name, type);
    }
    RegCloseKey(key);
    // Comparing whole lists catches a missing value, an extra one, a wrong type and a changed
    // order alike.
    EXPECT_EQ(written, want);
}

TEST_F(OptionStore, OptionsDwordReadsAnyFourBytes)
{
    DWORD v = 77;
    // On failure the caller's variable keeps its value, so a caller can put its default there
    // first.
    EXPECT_FALSE(ReadOptionsDword("Lcid", v));
    EXPECT_EQ(v, 77u);
    SetDword("Lcid", 0x0409);
    EXPECT_TRUE(ReadOptionsDword("Lcid", v));
    EXPECT_EQ(v, 0x0409u);
    // The type is not checked, only that there are four bytes. They are taken in little-endian
    // order, so 07 04 00 00 gives 0x0407.
    SetBinary("Lcid", {0x07, 0x04, 0, 0});
    EXPECT_TRUE(ReadOptionsDword("Lcid", v));
    EXPECT_EQ(v, 0x0407u);
    // Without a registry key the application keeps nothing in the registry.
    m_app.reset();
    CWinApp bare("KOBU Pro 7");
    v = 5;
    EXPECT_FALSE(ReadOptionsDword("Lcid", v));
    EXPECT_EQ(v, 5u);
}

TEST_F(OptionStore, WithoutAnApplicationEverythingTakesItsDefault)
{
    // A stored choice that differs from the default 5, so the comparison would fail if the store
    // were still consulted without an application.
    SetDword("Renderer", 2);
    m_app.reset();
    ASSERT_EQ(AfxGetApp(), nullptr);
    const COptionValues o = Read();
    COptionValues want = Defaults();
    want.DateFormat = o.DateFormat;
    EXPECT_EQ(OptionValueLines(o), OptionValueLines(want));
    EXPECT_EQ(SaveOptionValues(o), S_FALSE);    // writes nothing and does not fail
}

namespace {

// Has to name the same file the registry keeps its current-user values in, since the tests below
// replace that file on disk. The current directory is used when the variable is not set.
std::filesystem::path StoreFile()
{
    const char* dir = std::getenv("KOBU_CONFIG_DIR");
    return std::filesystem::path(dir ? dir : ".") / "HKCU.reg";
}

} // namespace

// Every stored value: what a save writes is what the next read gives, for values read under their
// rules (a read, a save, a read again changes nothing).
TEST_F(OptionStore, ASavedReadReadsTheSame)
{
    // Each planted value except RendererFDAR is one that reading corrects: 250 becomes 50, 2048 by
    // 1080 becomes 1920 by 1080, MsHDV 1 becomes 2, and the 48 bytes of 150 become 99 with
    // defaults after them. The save writes the corrected forms, and these must pass the same rules
    // unchanged.
    SetDword("CentThresh", 250);
    SetDword("BurnWmvResizeD", 0x08000438);
    SetDword("MsHDV", 1);
    SetDword("RendererFDAR", 5);
    SetBinary("BurnUPV", std::vector<uint8_t>(48, 150));
    const COptionValues first = Read();
    EXPECT_EQ(SaveOptionValues(first), S_OK);
    EXPECT_EQ(OptionValueLines(Read()), OptionValueLines(first));
}

TEST_F(OptionStore, AFailedSaveReachesTheCallerAndTheUser)
{
    COptionValues o = Defaults();
    o.BurnUFN = "Liberation Sans";
    // A store that cannot be read: reads give the defaults at once, saves fail, and the store
    // stays as it is.
    std::filesystem::remove(StoreFile());
    // A named pipe stands where the store file should be. Opening one for reading normally waits
    // for a writer, so the read below must return without hanging.
    ASSERT_EQ(mkfifo(StoreFile().c_str(), 0600), 0);
    EXPECT_EQ(Read().BurnUFN, "Courier New");
    EXPECT_EQ(SaveOptionValues(o), HRESULT_FROM_WIN32(ERROR_OPEN_FAILED));

    KobuClearRecordedMessageBoxes();
    // The form that takes a window returns the same error as the plain one and also shows it in a
    // message box. Recorded boxes are cleared beforehand so that exactly one can be expected.
    EXPECT_EQ(SaveOptionValues(nullptr, o), HRESULT_FROM_WIN32(ERROR_OPEN_FAILED));
    const auto boxes = KobuRecordedMessageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].text.find("The system cannot open the device or file specified."), std::string::npos)
        << boxes[0].text;
    KobuClearRecordedMessageBoxes();

    struct stat st{};
    // Shows that the failed save did not put a regular file in place of the pipe. lstat looks at
    // the entry itself and would not follow a link.
    ASSERT_EQ(lstat(StoreFile().c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    std::filesystem::remove(StoreFile());

    // A store that can be written again takes the record.
    EXPECT_EQ(SaveOptionValues(o), S_OK);
    EXPECT_EQ(Read().BurnUFN, "Liberation Sans");
}

// The whole record is one rewrite of the store; when that rewrite fails, the caller and the user
// hear of it and the store keeps the record it held.
TEST_F(OptionStore, ASaveRewritesTheStoreOnceAndTellsAFailedRewrite)
{
    // Static so that the hook, a lambda without captures, can reach it. It is set to zero
    // separately because a static keeps its count if the test runs again in the same process.
    static int rewrites;
    rewrites = 0;
    KobuRegistrySetWriteHook([](const char*) { ++rewrites; });
    COptionValues o = Defaults();
    o.BurnUFN = "Liberation Sans";
    EXPECT_EQ(SaveOptionValues(o), S_OK);
    // One rewrite for the whole record, not one for each value, so a failure cannot leave a record
    // half old and half new.
    EXPECT_EQ(rewrites, 1);

    // The hook receives the path of the temporary file and deletes it, so there is nothing left to
    // take the place of the store and the save reports ERROR_CANTWRITE.
    KobuRegistrySetWriteHook([](const char* temporary) { unlink(temporary); });
    o.BurnUFN = "DejaVu Sans";
    KobuClearRecordedMessageBoxes();
    EXPECT_EQ(SaveOptionValues(nullptr, o), HRESULT_FROM_WIN32(ERROR_CANTWRITE));
    // The hook is shared by the whole process; left in place it would make the saves of later
    // tests fail too.
    KobuRegistrySetWriteHook(nullptr);
    EXPECT_EQ(KobuRecordedMessageBoxes().size(), 1u);
    KobuClearRecordedMessageBoxes();
    // The name from the first, successful save is still there; the failed one changed nothing.
    EXPECT_EQ(Read().BurnUFN, "Liberation Sans");
}

// A record before the store is read: every stored field at zero, the Modify Metadata page's values
// at their start.
TEST(OptionRecord, ANewRecordHoldsZerosAndTheModifyPagesStart)
{
    const std::vector<std::string> starts = {"ModTcMode=2", "ModDtMode=2", "ModNtscDropFrame=1"};
    std::vector<std::string> others;
    std::vector<std::string> startsSeen;
    for (const std::string& line : OptionValueLines(COptionValues{})) {
        // Lines have the form name=value. Cutting at the first equals sign leaves any later one in
        // the value.
        const std::string value = line.substr(line.find('=') + 1);
        // A line is sorted into one of three groups: an expected start value, a form of zero, or
        // anything else. Zero may be 0, empty quotes, the null id, or a list made up of nothing
        // but zeros and commas, as a table of bytes gives.
        if (std::find(starts.begin(), starts.end(), line) != starts.end())
            startsSeen.push_back(line);
        else if (value != "0" && value != "\"\"" && value != GuidText(GUID_NULL) &&
                 value.find_first_not_of("0,") != std::string::npos)
            others.push_back(line);
    }
    // Compares the order as well, so the three start values must appear once each, in the record's
    // own order.
    EXPECT_EQ(startsSeen, starts);
    // Compared with an empty list rather than by count, so a failure prints the lines that were
    // not zero.
    EXPECT_EQ(others, std::vector<std::string>{});
}
