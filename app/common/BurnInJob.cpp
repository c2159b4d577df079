/*
 * Runs a burn-in in a separate program, which inherits the handles of two shared memory blocks and
 * three events. The order is SetJobData, Start, WaitGraphBuilt and Run; after that PollProgress
 * and the getters read the status block, which this side does not write, and HasFailed and
 * GetResult judge how the program ended. A null m_pJob or m_pStatus means there is no job, and
 * methods that need one test for it. Stopping is a request through a flag in the job block, with
 * termination as the last resort in the destructor.
 */
#include "app/common/BurnInJob.h"

#include "app/common/BurnInSettingsFromOptions.h"
#include "core/base/BurnInJobValues.h"
#include "core/base/BurnInOutputTypes.h"
#include "core/base/FileHelpers.h"
#include "core/text/StatusText.h"

#include "win32/Kernel.h"
#include "win32/Messages.h"

#include <array>
#include <cstdio>
#include <string>

namespace {

// The TRUE makes a handle inheritable. Without it the handle values written into the job block
// would mean nothing in the started program.
SECURITY_ATTRIBUTES Inheritable()
{
    return SECURITY_ATTRIBUTES{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
}

// Clearing the handle makes a second call harmless, which the release paths rely on.
void CloseAndClear(HANDLE& h)
{
    if (h) {
        CloseHandle(h);
        h = nullptr;
    }
}

std::u16string Utf16(const CString& s) { return KobuUtf8ToUtf16(static_cast<const char*>(s)); }
std::u16string Utf16(const std::string& s) { return KobuUtf8ToUtf16(s.c_str()); }
std::u16string Utf16(const char* s) { return KobuUtf8ToUtf16(s ? s : ""); }

std::string Format(const char* format, uint32_t a, uint32_t b = 0)
{
    char text[128];
    std::snprintf(text, sizeof text, format, a, b);
    return text;
}

} // namespace

CBurnInJob::CBurnInJob() = default;

// The stop flag lives in the job block, so it has to be raised before ReleaseBlocks unmaps it. The
// program then gets m_stopWaitMs to end by itself before it is terminated.
CBurnInJob::~CBurnInJob()
{
    CloseAndClear(m_hParent);
    if (m_pJob)
        StoreShared(m_pJob->stopFlag, 1u);
    if (m_hProcess && WaitForSingleObject(m_hProcess, m_stopWaitMs) == WAIT_TIMEOUT)
        TerminateAndRelease(kBurnInTerminatedAfterStop);
    ReleaseBlocks();
    CloseAndClear(m_hProcess);
    CloseAndClear(m_hThread);
}

// Leaves every handle and pointer it releases null, so it can run on a half-built job after a
// failure as well as on a complete one.
void CBurnInJob::ReleaseBlocks()
{
    CloseAndClear(m_hBuiltEvent);
    CloseAndClear(m_hGoEvent);
    CloseAndClear(m_hRunningEvent);
    if (m_pJob) {
        UnmapViewOfFile(m_pJob);
        m_pJob = nullptr;
    }
    CloseAndClear(m_hJobMapping);
    if (m_pStatus) {
        UnmapViewOfFile(m_pStatus);
        m_pStatus = nullptr;
    }
    CloseAndClear(m_hStatusMapping);
}

HRESULT CBurnInJob::Fail(const char* text, HRESULT hr)
{
    m_errorText = text;
    return hr;
}

void CBurnInJob::SetWaitLimits(DWORD buildMs, DWORD runMs, DWORD stopMs)
{
    m_buildWaitMs = buildMs;
    m_runWaitMs = runMs;
    m_stopWaitMs = stopMs;
}

void CBurnInJob::SetOwner(HWND owner, UINT doneMessage, UINT failedMessage)
{
    m_hOwner = owner;
    m_nDoneMessage = doneMessage;
    m_nFailedMessage = failedMessage;
}

// Replaces any earlier job. On failure both blocks are released again, so Start, WaitGraphBuilt
// and Run answer E_UNEXPECTED.
HRESULT CBurnInJob::SetJobData(const char* inputPath, int32_t jobKind, const char* outputPath, int32_t itemMask,
                               const COptionValues& options)
{
    m_errorText.clear();
    ReleaseBlocks();
    CloseAndClear(m_hParent);
    // GetCurrentProcess returns a pseudo handle that would mean the other program itself once used
    // there, so a real, inheritable handle is made, with rights only to wait and to query. Failure
    // is not fatal: the job goes on with a null handle.
    if (!DuplicateHandle(GetCurrentProcess(), GetCurrentProcess(), GetCurrentProcess(), &m_hParent,
                         SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, TRUE, 0))
        m_hParent = nullptr;

    SECURITY_ATTRIBUTES sa = Inheritable();
    HANDLE* events[3] = {&m_hBuiltEvent, &m_hGoEvent, &m_hRunningEvent};
    const char* eventFailures[3] = {"Failed to create ev1", "Failed to create ev2", "Failed to create ev3"};
    // The events are manual-reset and start unsignalled, so one that is set before the other side
    // begins to wait is still seen.
    for (int i = 0; i < 3; ++i) {
        *events[i] = CreateEvent(&sa, TRUE, FALSE, nullptr);
        if (!*events[i]) {
            // The error is read before ReleaseBlocks, whose own system calls could overwrite it.
            const HRESULT hr = HRESULT_FROM_WIN32(GetLastError());
            ReleaseBlocks();
            return Fail(eventFailures[i], hr);
        }
    }

    // The burner finds the job's date source by its family; a mask of 0 is the options' own.
    const BurnInSettings settings = BurnInSettingsFromOptions(options, static_cast<uint32_t>(itemMask), 0);
    // A string's place in this list becomes its index in stringOffset, so reordering the list
    // changes which text each index refers to.
    const BurnInStringArea strings = LayOutBurnInStrings({
        Utf16(options.Mpeg2Name), Utf16(options.AvcVName), Utf16(options.HevcVName), Utf16(options.Mpeg4VName),
        Utf16(options.Ac3AName), Utf16(options.AacAName), Utf16(settings.fontFace), Utf16(settings.customDateFormat),
        Utf16(settings.customTimeFormat), Utf16(settings.customText), Utf16(options.BurnCompName),
        Utf16(settings.logoPath), Utf16(inputPath), Utf16(outputPath)});
    const size_t jobSize = BurnInJobMappingSize(strings.area.size());

    // INVALID_HANDLE_VALUE asks for memory backed by the page file instead of a file on disk; such
    // memory starts out zeroed.
    m_hJobMapping = CreateFileMapping(INVALID_HANDLE_VALUE, &sa, PAGE_READWRITE, 0, static_cast<DWORD>(jobSize), nullptr);
    if (m_hJobMapping)
        m_pJob = static_cast<BurnInJobBlock*>(MapViewOfFile(m_hJobMapping, FILE_MAP_ALL_ACCESS, 0, 0, 0));
    if (!m_pJob) {
        const HRESULT hr = HRESULT_FROM_WIN32(GetLastError());
        ReleaseBlocks();
        return Fail("Failed to set burnin data in", hr);
    }
    m_hStatusMapping = CreateFileMapping(INVALID_HANDLE_VALUE, &sa, PAGE_READWRITE, 0,
                                         static_cast<DWORD>(kBurnInStatusBlockSize), nullptr);
    if (m_hStatusMapping)
        m_pStatus = static_cast<BurnInStatusBlock*>(MapViewOfFile(m_hStatusMapping, FILE_MAP_ALL_ACCESS, 0, 0, 0));
    if (!m_pStatus) {
        const HRESULT hr = HRESULT_FROM_WIN32(GetLastError());
        ReleaseBlocks();
        return Fail("Failed to set burnin data out", hr);
    }

    BurnInJobBlock& b = *m_pJob;
    b.parentProcess = BurnInHandleWord(m_hParent);
    b.statusMapping = BurnInHandleWord(m_hStatusMapping);
    b.zero = 0;
    b.version = kBurnInJobVersion;
    b.builtEvent = BurnInHandleWord(m_hBuiltEvent);
    b.goEvent = BurnInHandleWord(m_hGoEvent);
    b.runningEvent = BurnInHandleWord(m_hRunningEvent);
    b.stopFlag = 0;
    b.jobKind = jobKind;
    // The range and the base time come from the members, so values given before this call are
    // carried into the new block.
    b.rangeSet = m_bRangeSet ? 1 : 0;
    b.rangeStartPosition = m_llRangeStart;
    b.rangeStartIndex = m_nRangeStartIndex;
    b.rangeEndPosition = m_llRangeEnd;
    b.rangeEndIndex = m_nRangeEndIndex;
    b.baseTimeSet = m_bBaseTime ? 1 : 0;
    b.baseTime = m_llBaseTime;
    FillBurnInJobValues(b, options, settings);
    // The length counts UTF-16 units, not bytes.
    b.stringAreaLength = static_cast<uint32_t>(strings.area.size());
    for (int i = 0; i < kJobStringCount; ++i)
        b.stringOffset[i] = strings.offsets[i];
    // kBurnInJobStringArea is an offset in bytes, so it is added to a byte pointer before the
    // cast. The copy goes by length and does not stop at a zero between strings.
    auto* area = reinterpret_cast<char16_t*>(reinterpret_cast<uint8_t*>(m_pJob) + kBurnInJobStringArea);
    std::char_traits<char16_t>::copy(area, strings.area.data(), strings.area.size());
    return S_OK;
}

// Keeps the range in the members and also writes it to a block that already exists, so it may be
// called before or after SetJobData. The values are not checked.
HRESULT CBurnInJob::SetRange(int64_t startPosition, int32_t startIndex, int64_t endPosition, int32_t endIndex)
{
    m_llRangeStart = startPosition;
    m_nRangeStartIndex = startIndex;
    m_llRangeEnd = endPosition;
    m_nRangeEndIndex = endIndex;
    m_bRangeSet = true;
    if (m_pJob) {
        m_pJob->rangeSet = 1;
        m_pJob->rangeStartPosition = startPosition;
        m_pJob->rangeStartIndex = startIndex;
        m_pJob->rangeEndPosition = endPosition;
        m_pJob->rangeEndIndex = endIndex;
    }
    return S_OK;
}

HRESULT CBurnInJob::SetBaseTime(int64_t baseTime)
{
    if (baseTime > 0) {
        m_llBaseTime = baseTime;
        m_bBaseTime = true;
    } else {
        // The old value stays in m_llBaseTime, so only the flag tells whether a base time applies.
        m_bBaseTime = false;
    }
    if (m_pJob) {
        m_pJob->baseTimeSet = m_bBaseTime ? 1 : 0;
        m_pJob->baseTime = m_llBaseTime;
    }
    return S_OK;
}

// Needs the block from SetJobData, as the mapping's handle is what the new program is given to
// find its job.
HRESULT CBurnInJob::Start()
{
    m_errorText.clear();
    if (!m_pJob)
        return E_UNEXPECTED;
    // Always the program beside the running one: never one that the current folder offers.
    char self[MAX_PATH];
    // A path that does not fit is cut and reported as MAX_PATH characters, so that length counts
    // as failure too.
    const DWORD n = GetModuleFileName(nullptr, self, MAX_PATH);
    if (n == 0 || n >= MAX_PATH)
        return Fail("Job creation failed", HRESULT_FROM_WIN32(GetLastError()));
    const std::string program = GetFolderPart(self) + "/" + kBurnInProgramName;
    // The command line carries just the number of the job mapping's handle; the other handles are
    // read from the block. The string is not const because CreateProcess may write to its buffer.
    std::string commandLine = KobuQuoteArgument(program) + " " + kBurnInTaskWord + " " +
                              std::to_string(EncodeBurnInTaskNumber(m_hJobMapping));
    STARTUPINFO startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    // The TRUE lets the program inherit the handles; without it the number on its command line
    // would refer to nothing.
    if (!CreateProcess(program.c_str(), commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                       &info))
        return Fail("Job creation failed", HRESULT_FROM_WIN32(GetLastError()));
    m_hProcess = info.hProcess;
    m_hThread = info.hThread;
    m_dwProcessId = info.dwProcessId;
    // An exit code kept from an earlier program must not answer for this one.
    m_bExitKnown = false;
    return S_OK;
}

void CBurnInJob::TerminateAndRelease(UINT exitCode)
{
    if (!m_hProcess)
        return;
    TerminateProcess(m_hProcess, exitCode);
    // Collected here, so no ended program is left behind.
    WaitForSingleObject(m_hProcess, 5000);
    // The real exit code is read back, since a program that had already ended keeps its own. It is
    // stored because EndedWith cannot ask once the handle is closed; if the program has not ended
    // within the wait, no code is stored.
    DWORD code = exitCode;
    if (GetExitCodeProcess(m_hProcess, &code) && code != STILL_ACTIVE) {
        m_dwExitCode = code;
        m_bExitKnown = true;
    }
    CloseAndClear(m_hProcess);
    CloseAndClear(m_hThread);
}

// Waits for the event or the end of the program, whichever comes first. Start must have succeeded,
// because a null process handle makes the wait itself fail.
HRESULT CBurnInJob::WaitForHandshake(HANDLE event, DWORD limitMs, const char* ended, const char* hung,
                                     const char* waitFailed, const char* unspecified, bool* seen)
{
    // The event comes first because the lowest signalled index is reported: a program that set the
    // event and then ended still counts as having answered.
    const HANDLE handles[2] = {event, m_hProcess};
    const DWORD result = WaitForMultipleObjects(2, handles, FALSE, limitMs);
    switch (result) {
    case WAIT_OBJECT_0:
        if (seen)
            *seen = true;
        return S_OK;
    // The program ended by itself, so there is nothing to terminate, and its handle is kept for
    // EndedWith to read the exit code.
    case WAIT_OBJECT_0 + 1:
        return Fail(ended, E_FAIL);
    case WAIT_TIMEOUT:
        TerminateAndRelease(kBurnInTerminatedAfterHang);
        return Fail(hung, E_ABORT);
    case WAIT_FAILED: {
        // Read before TerminateAndRelease, which makes system calls of its own.
        const HRESULT hr = HRESULT_FROM_WIN32(GetLastError());
        TerminateAndRelease(kBurnInTerminatedAfterHang);
        return Fail(waitFailed, hr);
    }
    default:
        TerminateAndRelease(kBurnInTerminatedAfterHang);
        return Fail(unspecified, E_FAIL);
    }
}

HRESULT CBurnInJob::WaitGraphBuilt()
{
    m_errorText.clear();
    if (!m_pStatus)
        return E_UNEXPECTED;
    return WaitForHandshake(m_hBuiltEvent, m_buildWaitMs, "Graph build failure", "Graph build hung",
                            "Graph build wait failed", "Graph build unspecified failure", &m_bBuilt);
}

HRESULT CBurnInJob::Run()
{
    m_errorText.clear();
    if (!m_pStatus)
        return E_UNEXPECTED;
    // The program is let go first and only then waited for; success here means it has reported
    // running, not that the burn-in is finished.
    if (!SetEvent(BurnInHandleFromWord(m_pJob->goEvent)))
        return HRESULT_FROM_WIN32(GetLastError());
    return WaitForHandshake(m_hRunningEvent, m_runWaitMs, "Graph run failure", "Graph run hung",
                            "Graph run wait failed", "Graph run unspecified failure", nullptr);
}

// Uses the code stored by TerminateAndRelease if there is one, otherwise asks the process handle.
// When it answers false, *exitCode is left untouched, which FormatExitError relies on.
bool CBurnInJob::EndedWith(DWORD* exitCode)
{
    if (m_bExitKnown) {
        *exitCode = m_dwExitCode;
        return true;
    }
    DWORD code = STILL_ACTIVE;
    if (!m_hProcess || !GetExitCodeProcess(m_hProcess, &code) || code == STILL_ACTIVE)
        return false;
    *exitCode = code;
    return true;
}

HRESULT CBurnInJob::PollProgress(int64_t* position)
{
    if (!m_pStatus)
        return E_NOTIMPL;
    if (position)
        *position = LoadShared(m_pStatus->position);
    DWORD code = 0;
    // Once the program has ended, each further poll posts the message again. After
    // TerminateAndRelease the handle is null and nothing is posted.
    if (m_hProcess && m_hOwner && EndedWith(&code))
        PostMessage(m_hOwner, HasFailed() ? m_nFailedMessage : m_nDoneMessage, 0, 0);
    return S_OK;
}

HRESULT CBurnInJob::GetDuration(int64_t* duration)
{
    if (!m_pStatus)
        return E_NOTIMPL;
    *duration = LoadShared(m_pStatus->totalLength);
    return S_OK;
}

HRESULT CBurnInJob::QueryDuration(int64_t* duration)
{
    if (!m_pStatus) {
        *duration = 0;
        return E_NOTIMPL;
    }
    return GetDuration(duration);
}

int64_t CBurnInJob::GetFrameDuration()
{
    return m_pStatus ? LoadShared(m_pStatus->frameDuration) : 1;
}

bool CBurnInJob::IsDecoderIncompatible()
{
    return m_pStatus && LoadShared(m_pStatus->decoderIncompatible) != 0;
}

HRESULT CBurnInJob::GetMetadataSource(int32_t* code, std::string* sideFile)
{
    *code = 0;
    sideFile->clear();
    if (!m_pStatus)
        return E_NOTIMPL;
    *code = LoadShared(m_pStatus->metadataSource);
    // For other codes the file name stays empty, whatever the block holds.
    if (*code == 4 || *code == 5 || *code == 6)
        *sideFile = KobuUtf16ToUtf8(SharedText(m_pStatus->metadataSourceFile));
    return S_OK;
}

HRESULT CBurnInJob::GetPlaceholderInfo(int32_t* value1, int32_t* value2, bool* flag)
{
    *value1 = *value2 = 0;
    *flag = false;
    if (!m_pStatus)
        return E_NOTIMPL;
    *value1 = LoadShared(m_pStatus->aspectX);
    *value2 = LoadShared(m_pStatus->aspectY);
    *flag = LoadShared(m_pStatus->interlacedSource) != 0;
    return S_OK;
}

// Answers S_OK with zero and false when there is no status block, where GetPlaceholderInfo answers
// E_NOTIMPL.
HRESULT CBurnInJob::GetEncoderInfo(int32_t* value, bool* flag)
{
    *value = 0;
    *flag = false;
    if (!m_pStatus)
        return S_OK;
    *value = LoadShared(m_pStatus->encoderInfo);
    *flag = LoadShared(m_pStatus->encoderInfoFlag) != 0;
    return S_OK;
}

int CBurnInJob::GetCompletion(int32_t* code, int32_t* param)
{
    *code = m_pStatus ? LoadShared(m_pStatus->completionEvent) : 0;
    *param = m_pStatus ? static_cast<int32_t>(LoadShared(m_pStatus->completionParam)) : 0;
    return 1;
}

// Tells a program that crashed or vanished from one that reported its outcome. The crash flag
// counts even before the process has ended.
bool CBurnInJob::HasFailed()
{
    if (!m_pStatus)
        return false;
    if (LoadShared(m_pStatus->crashed) != 0)
        return true;
    // Not a failing HRESULT: a step that answered S_FALSE (a graph still starting) counts as
    // having none, or a program killed after it would pass for done.
    DWORD code = 0;
    // With a negative status such as E_FAIL the answer is false, so PollProgress posts the done
    // message and the error has to be read from the texts or from FormatExitError.
    return EndedWith(&code) && LoadShared(m_pStatus->hresult) >= 0 &&
           LoadShared(m_pStatus->state) <= kBurnInStateClosing;
}

bool CBurnInJob::GetResult(BurnInJobResult* result)
{
    DWORD exitCode = 0;
    if (!m_pStatus || !result || !EndedWith(&exitCode))
        return false;
    result->state = LoadShared(m_pStatus->state);
    result->crashCode = LoadShared(m_pStatus->exceptionCode);
    // An exit code above kBurnInStateComplete cannot be a state, so it serves as the crash code
    // unless the block already has one. A lower one fills in a state that was left at 0.
    if (exitCode > kBurnInStateComplete) {
        if (result->crashCode == 0)
            result->crashCode = exitCode;
    } else if (result->state == 0) {
        result->state = static_cast<int32_t>(exitCode);
    }
    result->crashOffset = LoadShared(m_pStatus->exceptionOffset);
    for (int i = 0; i < 4; ++i)
        result->crashWords[i] = LoadShared(m_pStatus->moduleVersion[i]);
    result->errorText = StatusText();
    return true;
}

std::string CBurnInJob::StatusText() const
{
    return m_pStatus ? KobuUtf16ToUtf8(SharedText(m_pStatus->errorText)) : std::string();
}

// Joins this side's text and the program's, as in "Graph build failure - " followed by the status
// text; if one is empty, the other stands alone.
std::string CBurnInJob::GetErrorText()
{
    const std::string status = StatusText();
    if (status.empty())
        return m_errorText;
    return m_errorText.empty() ? status : m_errorText + " - " + status;
}

int32_t CBurnInJob::FormatExitError(std::string* text)
{
    DWORD exitCode = STILL_ACTIVE;
    const bool ended = EndedWith(&exitCode);
    // The comparison is signed, so codes with the top bit set pass as well: 0xC0000005 becomes
    // -1073741819, is printed as 3221225477 and is returned as the negative number.
    if (ended && static_cast<int32_t>(exitCode) < 9) {
        *text = Format("Task exited with code %u", exitCode);
        return static_cast<int32_t>(exitCode);
    }
    *text = GetErrorText();
    const HRESULT hr = m_pStatus ? LoadShared(m_pStatus->hresult) : S_OK;
    // E_FAIL names no particular cause and is left out; other codes are added only if
    // FormatStatusCode has a text for them.
    if (hr != E_FAIL) {
        const std::string status = FormatStatusCode(hr);
        if (!status.empty())
            *text += "\n\nError code: " + status + Format(" (0x%08x)", static_cast<uint32_t>(hr));
    }
    // For a program that has not ended, exitCode still holds STILL_ACTIVE, so 259 is printed.
    if (text->empty())
        *text = Format("Task exited with unknown error %u / 0x%08x", exitCode, static_cast<uint32_t>(hr));
    return m_pStatus ? LoadShared(m_pStatus->state) : 0;
}

// Blocks the caller for up to m_stopWaitMs and answers S_OK even if the program is still running
// then; it does not terminate it.
HRESULT CBurnInJob::RequestStop()
{
    m_errorText.clear();
    if (!m_pJob)
        return E_UNEXPECTED;
    StoreShared(m_pJob->stopFlag, 1u);
    if (m_hProcess)
        WaitForSingleObject(m_hProcess, m_stopWaitMs);
    return S_OK;
}

const char* BurnInOutputSuffix(int32_t outputType)
{
    // Built on the first call and kept for the life of the process, so the returned pointer stays
    // valid. Entries are stored by table position but looked up by code, so each type's code must
    // equal its position in kBurnInOutputTypes.
    static const auto suffixes = [] {
        std::array<std::string, kBurnInOutputTypes.size()> s;
        for (size_t i = 0; i < s.size(); ++i)
            s[i] = std::string("-burn") + kBurnInOutputTypes[i].extension;
        return s;
    }();
    return suffixes[size_t(BurnInOutputTypeOf(outputType).code)].c_str();
}
