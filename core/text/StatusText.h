#pragma once
// The one place that turns status codes into words for the user, the error boxes built on it, and
// the name tables of the burn-in outputs.

#include "win32/WinError.h"

#include <cstdint>
#include <string>

// CustomStatusCode: the codes of the maker's codec components.
constexpr uint32_t kCustomerBit = 0x20000000u;
constexpr uint32_t CustomStatusFacility(HRESULT code) { return (static_cast<uint32_t>(code) >> 16) & 0x1FFF; }
constexpr bool IsCustomStatusCode(HRESULT code) { return (static_cast<uint32_t>(code) & kCustomerBit) != 0; }
// Facilities of the custom codes.
enum : uint32_t {
    kFacilityIntelVideoDecoder = 1,
    kFacilityIntelVideoEncoder = 2,
    kFacilityCineformEncoder = 3,
    kFacilityQsvVideoEncoder = 4,
    kFacilityQsvVideoEncoderOutput = 5,
};
// A custom code from a facility and the component's own signed status.
constexpr HRESULT MakeCustomStatusCode(uint32_t facility, int32_t status)
{
    const uint32_t magnitude = static_cast<uint32_t>(status < 0 ? -int64_t{status} : status) & 0x7FFF;
    return static_cast<HRESULT>(0x80000000u | kCustomerBit | ((facility & 0x1FFF) << 16) |
                                (status < 0 ? 0x8000u : 0u) | magnitude);
}

std::string FormatStatusCode(HRESULT code);
// A platform text as FormatStatusCode gives it: up to two line-break characters fewer at its end.
std::string TrimTrailingLineBreaks(std::string text);
bool IsQsvEncoderStatus(HRESULT code);

// The calling thread's last error as the system's message (its first line).
std::string GetLastErrorText();
// Why a job failed, for the text after its context: the system's message for a system error, else
// the words for the job's status, else what a failure without either means (the file's content,
// not the system, stopped it). Never the system's text for "no error", never a bare code.
std::string FailureReasonText(uint32_t systemError, HRESULT status = S_OK);

// A reader's refusal in words: its text (which may hold the reader's code, as "(reason 6)"), then a
// blank line and the words for the code, so that no code is given alone.
struct ReasonWords {
    int32_t reason;
    const char* words;
};
std::string TextWithReason(const std::string& text, int32_t reason, const ReasonWords* table, size_t count);
template <size_t N>
std::string TextWithReason(const std::string& text, int32_t reason, const ReasonWords (&table)[N])
{
    return TextWithReason(text, reason, table, N);
}
// What a "parse error" of a reader or job is, in words.
inline constexpr char kReasonParseError[] =
    "The file's data is not laid out as its format says: it may be damaged or cut short.";
// What several readers say of the same steps.
inline constexpr char kReasonCannotOpen[] = "The file could not be opened.";
inline constexpr char kReasonNoMemory[] = "There was not enough memory to read the file.";
inline constexpr char kReasonNoLastGop[] = "No whole group of pictures was found at the end of the file.";
inline constexpr char kReasonNoKnownSound[] =
    "No sound of a kind that can be extracted (AC-3, LPCM or MPEG audio) was found in the file.";

std::string FormatDecoderEventText(long eventCode, intptr_t eventParam);
std::string FormatTaskExitError(uint32_t exceptionCode, uint64_t faultOffset, uint16_t version1,
                                 uint16_t version2, uint16_t version3, uint16_t version4,
                                 const char* moduleName, int32_t stage);
std::string FormatThirdPartyLoadError(const CLSID& clsid, const char* friendlyName, const char* kind);
// Why program-stream output is unavailable, by the version in WindowsVersion.
std::string WarnMpeg2EncoderMissing();

std::string GetOutputTypeName(int32_t code);
std::string GetQualityName(int32_t code);

// Error boxes, modal to owner (which may be null).
void ShowHResultError(HWND owner, const char* caption, const char* context, HRESULT code);
void ShowLastErrorBox(HWND owner, const char* context);
// The box of a failure whose system error was stored: the context and FailureReasonText of the code
// (the step's own reason where the code is 0), as ShowLastErrorBox lays it out.
void ShowFailureBox(HWND owner, const char* context, uint32_t systemError, HRESULT status = S_OK);
void ShowDecoderEventError(HWND owner, const char* context, long eventCode, intptr_t eventParam);
void ShowTaskExitError(HWND owner, uint32_t exceptionCode, uint64_t faultOffset, uint16_t version1,
                       uint16_t version2, uint16_t version3, uint16_t version4, const char* moduleName,
                       int32_t stage);
void WarnThirdPartyAbortFault(HWND owner, int compressor);
