/*
 * Turns status codes, system errors, decoder events and task crashes into text for the user, and
 * shows such texts in message boxes. A status code passes through a chain: the program's own
 * decoder and encoder statuses first, then the media frameworks' texts, then the system's, and at
 * the end the bare code in hexadecimal. The box functions put a context in front of such a text.
 * The state shared here is the platform's last error, which must be read before another call
 * changes it, and WindowsVersion, which selects the advice given.
 */
#include "core/text/StatusText.h"

#include "core/base/ProcessHelpers.h"
#include "core/base/SystemMessages.h"
#include "core/text/Printf.h"
#include "win32/Kernel.h"
#include "win32/MessageBox.h"

#include <cstdio>

namespace {

bool IsEmpty(const char* s) { return !s || !*s; }

// The low 16 bits are a sign and a magnitude, not two's complement: bit 15 is the sign and the
// other 15 bits the number. 0x8005 thus reads as E5 and 0x0005 as W5, or as -5 and 5 in the
// Cineform text. The facility selects which component is named.
std::string CustomStatusText(HRESULT code)
{
    const uint32_t v = static_cast<uint32_t>(code);
    const bool negative = (v & 0x8000u) != 0;
    const int magnitude = static_cast<int>(v & 0x7FFFu);
    const char sign = negative ? 'E' : 'W';
    switch (CustomStatusFacility(code)) {
    case kFacilityIntelVideoDecoder: return Printf("The Intel Video Decoder aborted with status %c%d", sign, magnitude);
    case kFacilityIntelVideoEncoder: return Printf("The Intel Video Encoder aborted with status %c%d", sign, magnitude);
    case kFacilityCineformEncoder:
        return Printf("The Cineform Encoder aborted with status %d", negative ? -magnitude : magnitude);
    case kFacilityQsvVideoEncoder:
        return Printf("The Intel QSV Video Encoder aborted with status %c%d", sign, magnitude);
    case kFacilityQsvVideoEncoderOutput:
        return Printf("The Intel QSV Video Encoder output aborted with status %c%d", sign, magnitude);
    default: return Printf("Unknown custom error 0x%08x", v);
    }
}

// The media frameworks' and the system's texts, first source that knows the code; empty when none.
std::string PlatformStatusText(HRESULT code)
{
    // A source counts only when it succeeds with a text that is not empty, so an empty framework
    // message still lets the system's be tried.
    std::string text;
    if (LookupMediaErrorText(code, text) && !text.empty())
        return text;
    if (LookupSystemMessage(static_cast<uint32_t>(code), text) && !text.empty())
        return text;
    return {};
}

// A match selects the advice about the LAV Filters package in FormatThirdPartyLoadError.
bool IsLavClsid(const CLSID& clsid)
{
    static constexpr CLSID kLavVideo{0xEE30215D, 0x164F, 0x4A92, {0xA4, 0xEB, 0x9D, 0x4C, 0x13, 0x39, 0x0F, 0x9F}};
    static constexpr CLSID kLavAudio{0xE8E73B6B, 0x4CB3, 0x44A4, {0xBE, 0x96, 0x4F, 0x7B, 0xCB, 0x96, 0xE4, 0x91}};
    return clsid == kLavVideo || clsid == kLavAudio;
}

// Registry form of a GUID: the first two bytes of Data4 form a group of their own, the other six
// the last group.
std::string ClsidText(const CLSID& g)
{
    return Printf("{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", g.Data1, g.Data2, g.Data3, g.Data4[0],
                  g.Data4[1], g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6], g.Data4[7]);
}

} // namespace

std::string FormatStatusCode(HRESULT code)
{
    // Handled before the lookups, because the system's message for 0 reports a success.
    if (code == S_OK)
        return "Status S_OK encountered.";
    // The program's own codes are settled here, so a platform message that happens to share the
    // number cannot replace them.
    if (IsCustomStatusCode(code))
        return CustomStatusText(code);
    std::string text = PlatformStatusText(code);
    if (!text.empty())
        return TrimTrailingLineBreaks(std::move(text));
    // The facility is bits 16 to 28: 0xC00D36C4 gives 0x00D, which is 13, and gets the MF prefix
    // when no text was found. FailureReasonText recognises both fallback forms by their common
    // start "Error Code:", so that wording has to stay in step with it.
    const uint32_t facility = (static_cast<uint32_t>(code) >> 16) & 0x1FFF;
    if (facility == 7 || facility == 13)
        return Printf("Error Code: MF 0x%08x", static_cast<uint32_t>(code));
    return Printf("Error Code: 0x%08x", static_cast<uint32_t>(code));
}

// Takes off at most two characters, enough for one CR LF pair: "a\r\n\r\n" becomes "a\r\n". A text
// shorter than two characters comes back unchanged.
std::string TrimTrailingLineBreaks(std::string text)
{
    if (text.size() >= 2)
        for (int i = 0; i < 2 && !text.empty() && (text.back() == '\r' || text.back() == '\n'); ++i)
            text.pop_back();
    return text;
}

bool IsQsvEncoderStatus(HRESULT code)
{
    // The facility means something only in a custom code, so it counts together with the
    // IsCustomStatusCode test.
    const uint32_t facility = CustomStatusFacility(code);
    return IsCustomStatusCode(code) && (facility == kFacilityQsvVideoEncoder || facility == kFacilityQsvVideoEncoderOutput);
}

std::string GetLastErrorText()
{
    // Read before the lookup, which may itself change the last error.
    const DWORD error = GetLastError();
    std::string text;
    // The number in brackets is the low 16 bits: an unknown 0x80071234 is shown with 4660.
    if (!LookupSystemMessage(error, text) || text.empty())
        return Printf("Unknown error 0x%08x (%d)", error, static_cast<int>(error & 0xFFFF));
    // System messages break lines with CR LF, so cutting at the first CR drops the trailing break
    // and also any further lines.
    const size_t cr = text.find('\r');
    if (cr != std::string::npos)
        text.resize(cr);
    return text;
}

// A nonzero system error wins over the status. When neither gives words, the result is a general
// sentence, so the caller gets a reason that is never empty.
std::string FailureReasonText(uint32_t systemError, HRESULT status)
{
    if (systemError != 0) {
        // GetLastErrorText takes its code from the last error, so the given one is put there for
        // the call. The caller's value is restored afterwards, which keeps this function from
        // disturbing later error checks.
        const DWORD kept = GetLastError();
        SetLastError(systemError);
        std::string text = GetLastErrorText();
        SetLastError(kept);
        return text;
    }
    // S_OK and E_FAIL carry no cause, and a text that is a bare code explains nothing to a user;
    // these fall through to the general sentence.
    if (status != S_OK && status != E_FAIL) {
        std::string text = FormatStatusCode(status);
        if (text.rfind("Error Code:", 0) != 0)
            return text;
    }
    return "The file is damaged or is not in a format that this operation reads.";
}

std::string TextWithReason(const std::string& text, int32_t reason, const ReasonWords* table, size_t count)
{
    // The first entry with the reason wins if it occurs twice. With a count of 0 the table is not
    // touched, and a reason it lacks gets the general sentence.
    for (size_t i = 0; i < count; ++i)
        if (table[i].reason == reason)
            return text + "\r\n\r\n" + table[i].words;
    return text + "\r\n\r\nThe file could not be read: it may be damaged.";
}

void ShowLastErrorBox(HWND owner, const char* context)
{
    // The last error first, before any other call can change it.
    const std::string error = GetLastErrorText();
    // A null context becomes an empty string, since a std::string cannot be built from null.
    const std::string message = std::string(context ? context : "") + "\n\n" + error;
    MessageBox(owner, message.c_str(), "Error!", MB_ICONERROR);
}

// The error comes from the caller, not from the last error as in ShowLastErrorBox, so the box can
// be shown after other calls have overwritten it.
void ShowFailureBox(HWND owner, const char* context, uint32_t systemError, HRESULT status)
{
    const std::string message = std::string(context ? context : "") + "\n\n" + FailureReasonText(systemError, status);
    MessageBox(owner, message.c_str(), "Error!", MB_ICONERROR);
}

void ShowHResultError(HWND owner, const char* caption, const char* context, HRESULT code)
{
    // A success shows no box, so callers may pass a status on without testing it first.
    if (code == S_OK)
        return;
    const char* shownCaption = caption ? caption : "";
    // Without a context the caption serves as the text, so the box says something whenever either
    // is given.
    const std::string what = IsEmpty(context) ? shownCaption : context;
    std::string message;
    // E_FAIL means no more than "unspecified", so the context stands alone.
    if (code == E_FAIL) {
        message = what;
    } else {
        // The sources are tried in the same order as in FormatStatusCode, but the last resort here
        // has no MF prefix and the platform's text is not trimmed.
        std::string status;
        if (IsCustomStatusCode(code))
            status = CustomStatusText(code);
        else if ((status = PlatformStatusText(code)).empty())
            status = Printf("Error Code: 0x%08x", static_cast<uint32_t>(code));
        message = what + "\n\n" + status;
    }
    MessageBox(owner, message.c_str(), shownCaption, MB_ICONERROR);
}

std::string FormatDecoderEventText(long eventCode, intptr_t eventParam)
{
    // For event 0x8001 the low 32 bits pack two 16-bit numbers, the first in the upper half:
    // 0x07800438 reads as 1920 x 1080.
    const uint32_t p = static_cast<uint32_t>(eventParam);
    if (eventCode == 0x8001)
        return Printf("Bad resolution from decoder: %u x %u", p >> 16, p & 0xFFFF);
    return Printf("Event %u", static_cast<unsigned>(eventCode));
}

void ShowDecoderEventError(HWND owner, const char* context, long eventCode, intptr_t eventParam)
{
    // The context appears only with the resolution event; other events are reported by their
    // number alone.
    const char* what = IsEmpty(context) ? "Error!" : context;
    const uint32_t p = static_cast<uint32_t>(eventParam);
    const std::string message =
        eventCode == 0x8001 ? Printf("%s\r\n\r\nBad resolution from decoder: %u x %u", what, p >> 16, p & 0xFFFF)
                            : Printf("Unknown event code %u received.", static_cast<unsigned>(eventCode));
    MessageBox(owner, message.c_str(), "Error!", MB_ICONERROR);
}

// The wording depends on how much is known. Exception code 0 means no reason, whatever the other
// arguments hold; a module name gives the full report with version and offset; without a name only
// the stage, the code and usually the offset are given.
std::string FormatTaskExitError(uint32_t exceptionCode, uint64_t faultOffset, uint16_t version1,
                                 uint16_t version2, uint16_t version3, uint16_t version4,
                                 const char* moduleName, int32_t stage)
{
    // %llx takes an unsigned long long, while uint64_t is unsigned long on some platforms.
    const unsigned long long offset = faultOffset;
    if (exceptionCode == 0)
        return Printf("The task has exited unexpectedly at stage %d - reason unknown", stage);
    if (!IsEmpty(moduleName)) {
        const std::string version = Printf("%d.%d.%d.%d", version1, version2, version3, version4);
        return Printf("A fatal exception has occured in the task. This may have happened inside a third-party "
                      "decoder or compressor that you have selected in Tools>Options.\r\n\r\nThe Fault Module Name "
                      "below can help in locating the cause of the problem. If you type it into a search engine "
                      "it may reveal whether the fault module is associated with a decoder or compressor that you "
                      "have selected. In that case you may have to select a different decoder or compressor."
                      "\r\n\r\nFault Module Name:   \t%s\r\nFault Module Version:     \t%s\r\nException Code:\t\t"
                      "0x%08x\r\nFault Offset:\t\t0x%llx\r\nStage Attained:\t\t%d",
                      moduleName, version.c_str(), exceptionCode, offset, stage);
    }
    // This one offset value is left out of the text; any other, zero included, is printed.
    if (offset == 0xCDCDCDCDCDCDCDCDull)
        return Printf("The task has exited unexpectedly at stage %d, code 0x%08x", stage, exceptionCode);
    return Printf("The task has exited unexpectedly at stage %d, code 0x%08x, offset 0x%llx", stage, exceptionCode,
                  offset);
}

void ShowTaskExitError(HWND owner, uint32_t exceptionCode, uint64_t faultOffset, uint16_t version1,
                       uint16_t version2, uint16_t version3, uint16_t version4, const char* moduleName,
                       int32_t stage)
{
    const std::string message = FormatTaskExitError(exceptionCode, faultOffset, version1, version2, version3,
                                                    version4, moduleName, stage);
    MessageBox(owner, message.c_str(), "Error", MB_ICONERROR);
}

void WarnThirdPartyAbortFault(HWND owner, int compressor)
{
    // The singular is stored and the message adds the plural "s" itself after the placeholder.
    const char* kind = compressor ? "AVI compressor" : "decoder";
    const char* xp = WindowsVersion.major < 6 ? " If you are using Windows XP, you may have to manually download and "
                                                "install the .NET Framework from Microsoft's web site."
                                              : "";
    // The arguments match the placeholders by position: xp is the sixth, after the sentence on
    // older versions, and kind fills the other eight. A change to the wording that moves or adds a
    // placeholder needs the same change in the list.
    const std::string message = Printf(
        "Warning: One or more third-party %ss that were found on your computer have abort-faulted and have "
        "therefore been ignored.\n\nYou can either ignore this warning and the problem %ss will be simply omitted "
        "from the list of those available, or you can try the following tips:\n\nTry reinstalling any third-party "
        "%ss that you may have previously installed on your computer.\n\nThe abort fault is most likely caused by a "
        "third-party %s needing to use a particular version of Microsoft's .NET Framework that is missing on your "
        "computer. You can check which versions of the .NET Framework are present on your computer by checking the "
        "list of installed software in the Windows Control Panel's \"Programs and Features\". You can then click "
        "\"Turn Windows features on or off\" to enable a specific version of the .NET Framework. Older third-party "
        "%ss may require version 3.5 of the .NET Framework to be present/enabled.%s\n\nA less likely cause is that "
        "a third-party %s is trying to use an old version of Microsoft's \"Visual C++ Redistributable\" that is not "
        "present on your computer. It is less likely because the third-party supplier should have installed the "
        "correct redistributable package when its %s was originally installed (hence the above tip to try "
        "reinstalling third-party %ss). However, you can try downloading and installing older Visual C++ "
        "Redistributable packages from Microsoft's web site.\n\nRemember to reboot your computer after installing "
        "anything mentioned in the above tips.",
        kind, kind, kind, kind, kind, xp, kind, kind, kind);
    MessageBox(owner, message.c_str(), "Abort fault occurred", MB_ICONWARNING);
}

// Shows no box itself: the text is returned for the caller to present.
std::string WarnMpeg2EncoderMissing()
{
    std::string text = "The Microsoft MPEG-2 encoder is required to burn-in to MPEG-2 Program Stream file format, "
                       "but this encoder does not seem to be installed on your computer.";
    const uint32_t major = WindowsVersion.major, minor = WindowsVersion.minor;
    // With no known version there is nothing to base advice on, so the first sentence stands
    // alone.
    if (major == 0)
        return text;
    // The order of the tests matters: 6.0 and 6.1 are taken by the second branch before the third
    // catches the rest of 6. The last branch is left with versions below 6 other than 5.1, such as
    // 5.0 or 5.2.
    if (major == 5 && minor == 1)
        text += "\r\n\r\nThe encoder is supplied with Windows Vista or Windows 7. Your computer appears to be running "
                "Windows XP, so the encoder is not present. Encoding to MPEG-2 Program Stream files is therefore "
                "not available to you on this computer.";
    else if (major == 6 && minor <= 1)
        text += "\r\n\r\nThe encoder is supplied with most editions of Windows Vista and Windows 7, so either your "
                "edition of Windows is one of those which does not come supplied with the encoder, or for some "
                "unknown reason the encoder has lost its registration on your computer.\r\n\r\nEncoding to MPEG-2 "
                "Program Stream files is therefore not available to you on this computer.";
    else if (major == 6)
        text += "\r\n\r\nThe encoder is supplied with most editions of Windows Vista and Windows 7. However, Microsoft "
                "do not supply the encoder with Windows 8 and 8.1 unless you have also purchased their \"Media "
                "Center\" upgrade. Your computer seems to be running Windows 8 or 8.1 without Media Center, "
                "therefore encoding to MPEG-2 Program Stream files is not available to you on this computer unless "
                "you purchase the upgrade from Microsoft's web site (provided it is still available).\r\n\r\nAlso "
                "please note that if you upgrade to Windows 10, the encoder will not be available at all because "
                "Microsoft have completely removed it from Windows 10, and there is no Media Center upgrade.";
    else if (major >= 7)
        text += "\r\n\r\nThe encoder is supplied with most editions of Windows Vista and Windows 7. However, Microsoft "
                "have withdrawn it from Windows 8, Windows 10 and later. Your computer seems to be running Windows "
                "10, therefore encoding to MPEG-2 Program Stream files is not available to you on this computer.";
    else
        text += "\r\n\r\nThe version of Windows that you are using does not support the Microsoft MPEG-2 encoder. It "
                "is only supported on Windows Vista or Windows 7.";
    return text;
}

// The two wordings differ in what to reinstall: the LAV decoders come as part of a package, so the
// advice names the package instead of the decoder.
std::string FormatThirdPartyLoadError(const CLSID& clsid, const char* friendlyName, const char* kind)
{
    const std::string id = ClsidText(clsid);
    // Null must not reach %s, so a missing name or kind prints as nothing.
    const char* name = friendlyName ? friendlyName : "";
    const char* what = kind ? kind : "";
    if (IsLavClsid(clsid))
        return Printf("Could not load the third-party %s:\r\n\r\nName:\t%s\r\nGUID:\t%s\r\n\r\nThe most likely cause "
                      "is that the third-party \"LAV Filters\" package has been uninstalled from this computer (the "
                      "decoder is part of the \"LAV Filters\" package). Alternatively, the decoder's registration "
                      "with Windows may be damaged.\r\n\r\nIf this problem persists, please try uninstalling and then "
                      "reinstalling the \"LAV Filters\" package, then restart the computer. If that does not work "
                      "then you may have to reinstall Windows to fix its registration mechanism.",
                      what, name, id.c_str());
    return Printf("Could not load the third-party %s:\r\n\r\nName:\t%s\r\nGUID:\t%s\r\n\r\nThe most likely cause is "
                  "that the decoder has been uninstalled from this computer. Alternatively, the decoder's "
                  "registration with Windows may be damaged.\r\n\r\nIf this problem persists, please try "
                  "uninstalling and then reinstalling the decoder, then restart the computer. If that does not work "
                  "then you may have to reinstall Windows to fix its registration mechanism.",
                  what, name, id.c_str());
}

std::string GetOutputTypeName(int32_t code)
{
    // The position in the list is the code, so reordering the names would relabel existing codes:
    // 0 is "AVI file" and 5 the MP4 file with AVC/H.264 video.
    static constexpr const char* kNames[] = {"AVI file",
                                             "WMV file with Windows Media Video 8",
                                             "MPG file with MPEG-2 video",
                                             "MPG file with MPEG-2 video (DVD specs)",
                                             "MP4 file with MPEG-2 video",
                                             "MP4 file with AVC/H.264 video",
                                             "MP4 file with HEVC/H.265 video",
                                             "MP4 file with Cineform video",
                                             "AVI file with Cineform video"};
    if (code < 0 || code >= static_cast<int32_t>(std::size(kNames)))
        return "Unknown";
    return kNames[code];
}

std::string GetQualityName(int32_t code)
{
    static constexpr const char* kNames[] = {"Low", "Medium", "High", "FilmScan1", "FilmScan2"};
    // Codes count from 1 here, unlike the output types: 1 is "Low" and 5 "FilmScan2", while 0,
    // negative numbers and 6 upwards give "default". That is why the upper test is > and the index
    // is one less than the code.
    if (code < 1 || code > static_cast<int32_t>(std::size(kNames)))
        return "default";
    return kNames[code - 1];
}
