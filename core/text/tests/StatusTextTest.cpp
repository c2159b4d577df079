/*
 * Checks the words that users get for status codes, system errors, decoder events, task exits and
 * missing codecs. Most tests compare the text a formatter returns; the box functions are checked
 * through the message boxes that the platform layer records instead of showing. Those records and
 * the global WindowsVersion are shared by the whole process, so the fixture resets them around
 * each test, and a test that opens several boxes clears the record between them. System texts are
 * compared with strerror, since their wording is that of the machine the tests run on.
 */
#include "core/base/ProcessHelpers.h"
#include "core/text/StatusText.h"
#include "core/base/SystemMessages.h"
#include "win32/Kernel.h"
#include "win32/MessageBox.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace {

// Literals such as 0xA001800A are unsigned and do not fit a signed HRESULT. Without the cast, the
// braced initializers of the case tables would be narrowing conversions and would not compile.
HRESULT Hr(uint32_t v) { return static_cast<HRESULT>(v); }

// Restores the two pieces of global state that the tests change: WindowsVersion, which selects the
// wording of some warnings, and the list of recorded boxes. Without this, one test's version or
// leftover box would alter the result of the next.
class StatusText : public testing::Test {
protected:
    void SetUp() override
    {
        savedVersion_ = WindowsVersion;
        KobuClearRecordedMessageBoxes();
    }
    void TearDown() override
    {
        WindowsVersion = savedVersion_;
        KobuClearRecordedMessageBoxes();
    }

    // Returns the single recorded box and fails the test if there are none or several. The empty
    // case returns a default box, because front() on an empty vector is undefined and EXPECT_EQ
    // does not stop the function. The record is left as it was, so a test must clear it before the
    // next box.
    static KobuMessageBox OnlyBox()
    {
        const auto boxes = KobuRecordedMessageBoxes();
        EXPECT_EQ(boxes.size(), 1u);
        return boxes.empty() ? KobuMessageBox{} : boxes.front();
    }

private:
    WindowsVersionRecord savedVersion_;
};

// Searching backwards from position 0 can match only at the start, so the rest of the string is
// not scanned.
bool StartsWith(const std::string& s, const std::string& prefix) { return s.rfind(prefix, 0) == 0; }
bool EndsWith(const std::string& s, const std::string& suffix)
{
    // The length test must come first: size() is unsigned, and with a suffix longer than the
    // string the subtraction would wrap to a huge position and compare would throw.
    return s.size() >= suffix.size() && s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

} // namespace

TEST_F(StatusText, FormatsEveryKindOfCode)
{
    struct Case {
        HRESULT code;
        std::string want;
    };
    // In the components' own codes the upper half names the component and the lower half holds bit
    // 15 as the sign and the rest as the size. For 0x2001800A that is 0x2001, the Intel Video
    // Decoder, with the sign set and 0x0A, so "E10"; without the sign, 0x2001000A gives "W10". The
    // Cineform Encoder prints the signed number instead of a letter.
    const Case cases[] = {
        {S_OK, "Status S_OK encountered."},
        // The codec components' own codes, each facility.
        {Hr(0x2001000A), "The Intel Video Decoder aborted with status W10"},
        {Hr(0x2001800A), "The Intel Video Decoder aborted with status E10"},
        {Hr(0xA001800A), "The Intel Video Decoder aborted with status E10"},   // severity bit changes nothing
        {MakeCustomStatusCode(kFacilityIntelVideoDecoder, -17), "The Intel Video Decoder aborted with status E17"},
        {MakeCustomStatusCode(kFacilityIntelVideoEncoder, 3), "The Intel Video Encoder aborted with status W3"},
        {Hr(0x2003800A), "The Cineform Encoder aborted with status -10"},
        {Hr(0x2003000A), "The Cineform Encoder aborted with status 10"},
        {MakeCustomStatusCode(kFacilityQsvVideoEncoder, -21), "The Intel QSV Video Encoder aborted with status E21"},
        {MakeCustomStatusCode(kFacilityQsvVideoEncoderOutput, -5),
         "The Intel QSV Video Encoder output aborted with status E5"},
        {Hr(0x2006800A), "Unknown custom error 0x2006800a"},
        {Hr(0x20000001), "Unknown custom error 0x20000001"},
        // The platform's texts, without their line break.
        {E_FAIL, "Unspecified error"},
        {E_NOTIMPL, "Not implemented"},
        {E_NOINTERFACE, "No such interface supported"},
        {E_POINTER, "Invalid pointer"},
        {E_UNEXPECTED, "Catastrophic failure"},
        {E_OUTOFMEMORY, std::strerror(ENOMEM)},
        {E_INVALIDARG, "The parameter is incorrect."},
        {E_ACCESSDENIED, std::strerror(EACCES)},
        {REGDB_E_CLASSNOTREG, "Class not registered"},
        // A system call's failure, as this system tells it.
        {HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND), std::strerror(ENOENT)},
        {HRESULT_FROM_WIN32(ERROR_DISK_FULL), std::strerror(ENOSPC)},
        {HRESULT_FROM_WIN32(ERROR_CANCELLED), "The operation was canceled by the user."},
        {HRESULT_FROM_WIN32(1617), "The device has been removed."},
        // Codes no table knows.
        {Hr(0x80041234), "Error Code: 0x80041234"},
        {Hr(0x8007FFF0), "Error Code: MF 0x8007fff0"},
        {Hr(0xC00D1234), "Error Code: MF 0xc00d1234"},
        {Hr(0x000D0001), "Error Code: MF 0x000d0001"},
    };
    // The code is streamed in hex after a failed comparison, since the texts alone do not always
    // tell which row failed.
    for (const Case& c : cases)
        EXPECT_EQ(FormatStatusCode(c.code), c.want) << std::hex << static_cast<uint32_t>(c.code);
}

TEST_F(StatusText, MediaGraphCodesAreToldInWords)
{
    // Every failure code of the media-graph layer that a job can end with has words; the two that
    // damaged files give most say what is wrong with the file.
    for (uint32_t code = 0x80040200u; code <= 0x8004028Eu; ++code) {
        // Codes in the range without words are skipped. For the others, the formatter must return
        // exactly what the lookup gave, which shows that this table is consulted before the
        // general "Error Code" fallback.
        std::string text;
        if (!LookupMediaErrorText(Hr(code), text))
            continue;
        EXPECT_FALSE(text.empty()) << std::hex << code;
        EXPECT_EQ(FormatStatusCode(Hr(code)), text);
    }
    EXPECT_EQ(FormatStatusCode(Hr(0x8004022F)), "The file is damaged or its format is not valid.");
    EXPECT_EQ(FormatStatusCode(Hr(0x8004022A)), "The media type of the stream is not accepted by the next step of the job.");
    ShowHResultError(nullptr, "Error!", "Failure while exporting", Hr(0x8004022F));
    EXPECT_EQ(OnlyBox().text, "Failure while exporting\n\nThe file is damaged or its format is not valid.");
}

TEST_F(StatusText, AFailureReasonIsNeverNoErrorNorABareCode)
{
    struct Case {
        uint32_t systemError;
        HRESULT status;
        std::string want;
    };
    // The sentence expected when neither the system error nor the status says anything useful.
    // E_FAIL belongs here too, although FormatStatusCode has "Unspecified error" for it.
    const std::string content = "The file is damaged or is not in a format that this operation reads.";
    // A system error other than 0 wins over the status, even when the status has words of its own:
    // ERROR_DISK_FULL with 0x8004022F gives the disk text. With 0 the status is tried next, and
    // the general sentence comes last.
    const Case cases[] = {
        {0, S_OK, content},
        {0, E_FAIL, content},
        {0, Hr(0x80041234), content},   // no table knows it
        {ERROR_DISK_FULL, S_OK, std::strerror(ENOSPC)},
        {ERROR_DISK_FULL, Hr(0x8004022F), std::strerror(ENOSPC)},
        {0, Hr(0x8004022F), "The file is damaged or its format is not valid."},
        {0, HRESULT_FROM_WIN32(ERROR_HANDLE_EOF), "Reached the end of the file."},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FailureReasonText(c.systemError, c.status), c.want) << c.systemError << " " << std::hex << c.status;
    // The thread's own last error is left as it was.
    SetLastError(ERROR_ACCESS_DENIED);
    // The argument differs from the thread's last error on purpose: if the call stored its own
    // code, GetLastError would return ERROR_DISK_FULL and the check below would fail.
    FailureReasonText(ERROR_DISK_FULL);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_ACCESS_DENIED));
}

// A box for a failure whose stored system error is 0 gives what a failure without one means, never
// the system's text for "no error"; with a code, the system's text as ShowLastErrorBox gives it.
TEST_F(StatusText, AFailureBoxOfAStoredCodeNeverSaysItCompleted)
{
    ShowFailureBox(nullptr, "Failed to read input file", 0);
    EXPECT_EQ(OnlyBox().text,
              "Failed to read input file\n\nThe file is damaged or is not in a format that this operation reads.");
    EXPECT_EQ(OnlyBox().caption, "Error!");
    KobuClearRecordedMessageBoxes();
    SetLastError(ERROR_DISK_FULL);
    ShowLastErrorBox(nullptr, "Failed writing to output file");
    // The text is copied before the record is cleared, because OnlyBox expects a single box and
    // the next call adds another.
    const std::string system = OnlyBox().text;
    KobuClearRecordedMessageBoxes();
    ShowFailureBox(nullptr, "Failed writing to output file", ERROR_DISK_FULL);
    EXPECT_EQ(OnlyBox().text, system);
}

// A reader's code is followed by the words for it.
TEST_F(StatusText, AReasonCodeIsFollowedByItsWords)
{
    // Reason 9 is left out of the table on purpose, to reach the general sentence about a damaged
    // file. The caller's message stays first, and a blank line separates it from the words.
    static constexpr ReasonWords kWords[] = {{2, "The file is too short."}, {6, kReasonNoMemory}};
    EXPECT_EQ(TextWithReason("Could not load X file (reason 2)", 2, kWords),
              "Could not load X file (reason 2)\r\n\r\nThe file is too short.");
    EXPECT_EQ(TextWithReason("Could not load X file (reason 6)", 6, kWords),
              "Could not load X file (reason 6)\r\n\r\nThere was not enough memory to read the file.");
    EXPECT_EQ(TextWithReason("Could not load X file (reason 9)", 9, kWords),
              "Could not load X file (reason 9)\r\n\r\nThe file could not be read: it may be damaged.");
}

TEST_F(StatusText, QsvEncoderStatus)
{
    // The upper half decides, with the severity bit ignored: 0x2004 and 0x2005 are accepted, and
    // 0xA005 counts as 0x2005. The neighbours 0x2003 and 0x2006 are refused, and so are 0x0004 and
    // 0x8004, which lack bit 29, the mark of a customer-defined code.
    EXPECT_FALSE(IsQsvEncoderStatus(Hr(0x00040005)));
    EXPECT_FALSE(IsQsvEncoderStatus(Hr(0x80040005)));
    EXPECT_TRUE(IsQsvEncoderStatus(Hr(0x20040000)));
    EXPECT_TRUE(IsQsvEncoderStatus(Hr(0x2005FFFF)));
    EXPECT_TRUE(IsQsvEncoderStatus(Hr(0xA0051234)));
    EXPECT_FALSE(IsQsvEncoderStatus(Hr(0x20030001)));
    EXPECT_FALSE(IsQsvEncoderStatus(Hr(0x20060001)));
}

TEST_F(StatusText, SystemMessagesEndInALineBreak)
{
    std::string text;
    ASSERT_TRUE(LookupSystemMessage(ERROR_ACCESS_DENIED, text));
    EXPECT_EQ(text, std::string(std::strerror(EACCES)) + "\r\n");
    // E_ACCESSDENIED is 0x80070005, system error 5 wrapped in an HRESULT, so both forms must find
    // the same message.
    ASSERT_TRUE(LookupSystemMessage(static_cast<uint32_t>(E_ACCESSDENIED), text));
    EXPECT_EQ(text, std::string(std::strerror(EACCES)) + "\r\n");
    ASSERT_TRUE(LookupSystemMessage(ERROR_INVALID_HANDLE, text));
    EXPECT_EQ(text, "The handle is invalid.\r\n");
    EXPECT_FALSE(LookupSystemMessage(0xFFFF, text));
    EXPECT_FALSE(LookupSystemMessage(0x80041234u, text));
}

// At most two characters are removed, so longer runs keep a part: three "\n" leave one, and
// "\r\n\r\n" leaves one "\r\n". A text that is just "\n" stays as it is, while "\r\n" becomes
// empty.
TEST_F(StatusText, PlatformTextsLoseTheirLastLineBreak)
{
    EXPECT_EQ(TrimTrailingLineBreaks("Access is denied.\r\n"), "Access is denied.");
    EXPECT_EQ(TrimTrailingLineBreaks("Two lines\r\n\r\n"), "Two lines\r\n");
    EXPECT_EQ(TrimTrailingLineBreaks("Line\n\n\n"), "Line\n");
    EXPECT_EQ(TrimTrailingLineBreaks("\n"), "\n");
    EXPECT_EQ(TrimTrailingLineBreaks("\r\n"), "");
    EXPECT_EQ(TrimTrailingLineBreaks("x"), "x");
    EXPECT_EQ(TrimTrailingLineBreaks(""), "");
}

TEST_F(StatusText, ErrorBoxShowsContextAndStatus)
{
    HWND owner = reinterpret_cast<HWND>(0x77);
    // A successful status opens no box, so callers can pass a result on without testing it first.
    ShowHResultError(owner, "Error Building Filter Graph", "Could not add renderer", S_OK);
    EXPECT_TRUE(KobuRecordedMessageBoxes().empty());

    ShowHResultError(owner, "Error Building Filter Graph", "Could not add renderer", E_FAIL);
    KobuMessageBox box = OnlyBox();
    EXPECT_EQ(box.owner, owner);
    // E_FAIL adds nothing to the context; the box leaves out the "Unspecified error" that
    // FormatStatusCode returns for it.
    EXPECT_EQ(box.text, "Could not add renderer");
    EXPECT_EQ(box.caption, "Error Building Filter Graph");
    EXPECT_EQ(box.style, MB_ICONERROR);
    KobuClearRecordedMessageBoxes();

    // The platform text keeps its line break in the box; an empty context becomes the caption.
    ShowHResultError(nullptr, "Recue failure", "", E_OUTOFMEMORY);
    EXPECT_EQ(OnlyBox().text, std::string("Recue failure\n\n") + std::strerror(ENOMEM) + "\r\n");
    KobuClearRecordedMessageBoxes();

    ShowHResultError(nullptr, "Recue failure", nullptr, Hr(0x8007FFF0));
    // The box words an unknown code differently from FormatStatusCode, which puts "MF" before the
    // same 0x8007fff0. A null context is replaced by the caption, just like an empty one.
    EXPECT_EQ(OnlyBox().text, "Recue failure\n\nError Code: 0x8007fff0");
    KobuClearRecordedMessageBoxes();

    ShowHResultError(nullptr, "Error while splitting AVI", "Could not write", Hr(0x2002800C));
    EXPECT_EQ(OnlyBox().text, "Could not write\n\nThe Intel Video Encoder aborted with status E12");
}

TEST_F(StatusText, DecoderEvents)
{
    // For event 0x8001 the parameter packs the width in the upper 16 bits and the height in the
    // lower 16, so (1920 << 16) | 1088 reads as 1920 x 1088. Event 3 is named by its number, and
    // its parameter 5 does not appear.
    EXPECT_EQ(FormatDecoderEventText(0x8001, (1920 << 16) | 1088), "Bad resolution from decoder: 1920 x 1088");
    EXPECT_EQ(FormatDecoderEventText(3, 5), "Event 3");

    ShowDecoderEventError(nullptr, "Burn-in stopped", 0x8001, (720 << 16) | 576);
    KobuMessageBox box = OnlyBox();
    EXPECT_EQ(box.text, "Burn-in stopped\r\n\r\nBad resolution from decoder: 720 x 576");
    EXPECT_EQ(box.caption, "Error!");
    EXPECT_EQ(box.style, MB_ICONERROR);
    KobuClearRecordedMessageBoxes();
    ShowDecoderEventError(nullptr, "", 0x8001, (720 << 16) | 480);
    EXPECT_EQ(OnlyBox().text, "Error!\r\n\r\nBad resolution from decoder: 720 x 480");
    KobuClearRecordedMessageBoxes();
    // 0x8002 is 32770 in decimal. For this event the box drops the caller's text and shows just
    // the code.
    ShowDecoderEventError(nullptr, "Not shown", 0x8002, 0);
    EXPECT_EQ(OnlyBox().text, "Unknown event code 32770 received.");
}

// The detail grows with what is known. Exit code 0 gives "reason unknown", even with an offset and
// a module name; an empty or null module name gives one line with the code; a module name gives
// the full report with its version. An offset with 0xCD in all eight bytes is left out, but one
// with that pattern in the upper half alone is printed.
TEST_F(StatusText, TaskExitTexts)
{
    EXPECT_EQ(FormatTaskExitError(0, 0x1234, 1, 2, 3, 4, "dec.dll", 12),
              "The task has exited unexpectedly at stage 12 - reason unknown");
    EXPECT_EQ(FormatTaskExitError(0xC0000005, 0xCDCDCDCDCDCDCDCDull, 0, 0, 0, 0, "", 14),
              "The task has exited unexpectedly at stage 14, code 0xc0000005");
    EXPECT_EQ(FormatTaskExitError(0xC0000005, 0xCDCDCDCD00001000ull, 0, 0, 0, 0, nullptr, 14),
              "The task has exited unexpectedly at stage 14, code 0xc0000005, offset 0xcdcdcdcd00001000");
    EXPECT_EQ(FormatTaskExitError(0xC0000005, 0x1000, 0, 0, 0, 0, "", 9),
              "The task has exited unexpectedly at stage 9, code 0xc0000005, offset 0x1000");
    const std::string crash = FormatTaskExitError(0xC0000094, 0x2A0, 1, 2, 300, 4000, "libfoo.so", 15);
    EXPECT_TRUE(StartsWith(crash, "A fatal exception has occured in the task. "));
    EXPECT_TRUE(EndsWith(crash, "\r\n\r\nFault Module Name:   \tlibfoo.so\r\nFault Module Version:     \t1.2.300.4000"
                                "\r\nException Code:\t\t0xc0000094\r\nFault Offset:\t\t0x2a0\r\nStage Attained:\t\t15"))
        << crash;

    ShowTaskExitError(nullptr, 0, 0, 0, 0, 0, 0, "", 11);
    const KobuMessageBox box = OnlyBox();
    EXPECT_EQ(box.text, "The task has exited unexpectedly at stage 11 - reason unknown");
    EXPECT_EQ(box.caption, "Error");
    EXPECT_EQ(box.style, MB_ICONERROR);
}

TEST_F(StatusText, AbortFaultWarning)
{
    // Version 6.3 must not get the Windows XP advice. The second argument chooses the subject: 1
    // names AVI compressors and 0 names decoders.
    WindowsVersion = {6, 3, 9600, 1};
    WarnThirdPartyAbortFault(nullptr, 1);
    KobuMessageBox box = OnlyBox();
    EXPECT_EQ(box.caption, "Abort fault occurred");
    EXPECT_EQ(box.style, MB_ICONWARNING);
    EXPECT_TRUE(StartsWith(box.text, "Warning: One or more third-party AVI compressors that were found"));
    EXPECT_NE(box.text.find("when its AVI compressor was originally installed"), std::string::npos);
    EXPECT_EQ(box.text.find("Windows XP"), std::string::npos);
    // A percent sign left in the text would mean a format placeholder that was not filled in.
    EXPECT_EQ(box.text.find('%'), std::string::npos);
    KobuClearRecordedMessageBoxes();

    // Version 5.1 is Windows XP. A default record gets the same advice.
    for (const WindowsVersionRecord& v : {WindowsVersionRecord{5, 1, 2600, 1}, WindowsVersionRecord{}}) {
        WindowsVersion = v;
        WarnThirdPartyAbortFault(nullptr, 0);
        box = OnlyBox();
        EXPECT_TRUE(StartsWith(box.text, "Warning: One or more third-party decoders that were found"));
        EXPECT_NE(box.text.find("present/enabled. If you are using Windows XP, you may have to manually download and "
                                "install the .NET Framework from Microsoft's web site.\n\n"),
                  std::string::npos);
        KobuClearRecordedMessageBoxes();
    }
}

TEST_F(StatusText, Mpeg2EncoderTextFollowsTheVersion)
{
    const std::string first = "The Microsoft MPEG-2 encoder is required to burn-in to MPEG-2 Program Stream file "
                              "format, but this encoder does not seem to be installed on your computer.";
    struct Case {
        WindowsVersionRecord version;
        const char* paragraph;   // start of the added paragraph, null for none
    };
    // The paragraph depends on major and minor: 10.0 tells of the withdrawal, 6.2 and 6.3 say that
    // it is not supplied, 6.0 and 6.1 share one text, and 5.1 has its own. The rows 5.2 and 4.0
    // are told that their Windows does not support it, and 0.0 gets no paragraph at all.
    const Case cases[] = {
        {{0, 0, 0, 0}, nullptr},
        {{10, 0, 19045, 1}, "\r\n\r\nThe encoder is supplied with most editions of Windows Vista and Windows 7. However, "
                            "Microsoft have withdrawn it"},
        {{6, 3, 9600, 1}, "\r\n\r\nThe encoder is supplied with most editions of Windows Vista and Windows 7. However, "
                          "Microsoft do not supply"},
        {{6, 2, 9200, 1}, "\r\n\r\nThe encoder is supplied with most editions of Windows Vista and Windows 7. However, "
                          "Microsoft do not supply"},
        {{6, 1, 7601, 1}, "\r\n\r\nThe encoder is supplied with most editions of Windows Vista and Windows 7, so either"},
        {{6, 0, 6002, 1}, "\r\n\r\nThe encoder is supplied with most editions of Windows Vista and Windows 7, so either"},
        {{5, 1, 2600, 1}, "\r\n\r\nThe encoder is supplied with Windows Vista or Windows 7. Your computer appears"},
        {{5, 2, 3790, 1}, "\r\n\r\nThe version of Windows that you are using does not support"},
        {{4, 0, 1381, 1}, "\r\n\r\nThe version of Windows that you are using does not support"},
    };
    for (const Case& c : cases) {
        WindowsVersion = c.version;
        const std::string text = WarnMpeg2EncoderMissing();
        SCOPED_TRACE(testing::Message() << c.version.major << "." << c.version.minor);
        // This has to be an ASSERT: with a text shorter than the first paragraph, substr below
        // would throw instead of reporting a failed check.
        ASSERT_TRUE(StartsWith(text, first));
        if (c.paragraph)
            EXPECT_TRUE(StartsWith(text.substr(first.size()), c.paragraph)) << text;
        else
            EXPECT_EQ(text, first);
    }
}

TEST_F(StatusText, ThirdPartyLoadError)
{
    const CLSID lavVideo{0xEE30215D, 0x164F, 0x4A92, {0xA4, 0xEB, 0x9D, 0x4C, 0x13, 0x39, 0x0F, 0x9F}};
    const CLSID lavAudio{0xE8E73B6B, 0x4CB3, 0x44A4, {0xBE, 0x96, 0x4F, 0x7B, 0xCB, 0x96, 0xE4, 0x91}};
    CLSID nearLav = lavVideo;
    // Flips one bit of the last byte, 0x9F to 0x9E, so a comparison that ignored the end of the
    // CLSID would wrongly offer the LAV Filters advice.
    nearLav.Data4[7] ^= 1;
    const std::string video = FormatThirdPartyLoadError(lavVideo, "LAV Video Decoder", "AVC video decoder");
    // In the printed GUID the first two bytes of Data4 form the fourth group, A4EB, and the other
    // six form the last one.
    EXPECT_TRUE(StartsWith(video, "Could not load the third-party AVC video decoder:\r\n\r\nName:\tLAV Video Decoder\r\n"
                                  "GUID:\t{EE30215D-164F-4A92-A4EB-9D4C13390F9F}\r\n\r\nThe most likely cause is that "
                                  "the third-party \"LAV Filters\" package"));
    EXPECT_NE(FormatThirdPartyLoadError(lavAudio, "LAV Audio Decoder", "audio decoder").find("\"LAV Filters\""),
              std::string::npos);
    for (const CLSID& other : {nearLav, GUID_NULL}) {
        const std::string text = FormatThirdPartyLoadError(other, "Some Decoder", "MPEG-2 video decoder");
        EXPECT_TRUE(StartsWith(text, "Could not load the third-party MPEG-2 video decoder:\r\n\r\nName:\tSome Decoder"));
        EXPECT_NE(text.find("The most likely cause is that the decoder has been uninstalled"), std::string::npos);
        EXPECT_EQ(text.find("LAV"), std::string::npos);
    }
    EXPECT_NE(FormatThirdPartyLoadError(GUID_NULL, "x", "y").find("GUID:\t{00000000-0000-0000-0000-000000000000}"),
              std::string::npos);
}

TEST_F(StatusText, NameTables)
{
    const char* outputs[] = {"AVI file",
                             "WMV file with Windows Media Video 8",
                             "MPG file with MPEG-2 video",
                             "MPG file with MPEG-2 video (DVD specs)",
                             "MP4 file with MPEG-2 video",
                             "MP4 file with AVC/H.264 video",
                             "MP4 file with HEVC/H.265 video",
                             "MP4 file with Cineform video",
                             "AVI file with Cineform video"};
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(GetOutputTypeName(i), outputs[i]);
    EXPECT_EQ(GetOutputTypeName(9), "Unknown");
    EXPECT_EQ(GetOutputTypeName(-1), "Unknown");
    // Names exist for 1 to 5; the values 0, 6 and -3 all read "default". Output types differ in
    // this: they start at 0, and a value outside the table reads "Unknown".
    const char* qualities[] = {"default", "Low", "Medium", "High", "FilmScan1", "FilmScan2", "default"};
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(GetQualityName(i), qualities[i]);
    EXPECT_EQ(GetQualityName(-3), "default");
}

TEST_F(StatusText, LastErrorTexts)
{
    SetLastError(ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(GetLastErrorText(), std::strerror(ENOENT));
    SetLastError(0xFFFF);
    EXPECT_EQ(GetLastErrorText(), "Unknown error 0x0000ffff (65535)");
    // The hex part shows the whole code, but the decimal part shows its low 16 bits: 0x2AFFFF
    // gives 0x002affff and 65535.
    SetLastError(0x2AFFFF);
    EXPECT_EQ(GetLastErrorText(), "Unknown error 0x002affff (65535)");

    SetLastError(ERROR_ACCESS_DENIED);
    // The box takes the code from the thread's last error, so no other call that could change it
    // may come between SetLastError and this line.
    ShowLastErrorBox(reinterpret_cast<HWND>(0x42), "Could not create output file");
    const KobuMessageBox box = OnlyBox();
    EXPECT_EQ(box.owner, reinterpret_cast<HWND>(0x42));
    EXPECT_EQ(box.text, std::string("Could not create output file\n\n") + std::strerror(EACCES));
    EXPECT_EQ(box.caption, "Error!");
    EXPECT_EQ(box.style, MB_ICONERROR);
}
