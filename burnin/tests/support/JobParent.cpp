/*
 * Plays the parent's side of a burn-in job for the tests. The constructor makes the shared job and
 * status blocks and the three events, and writes the handles, settings and strings into the job
 * block. Start then runs the program with a number that encodes the job mapping, and the child
 * reaches the rest through the handle words in that block. RunToEnd gives the usual order: start,
 * wait for built, set go, wait for the exit. Changes to the job block belong before Start, apart
 * from the stop flag, which is shared with the running child.
 */
#include "JobParent.h"

#include "win32/Kernel.h"

#include <cstring>

namespace burnintest {

namespace {

// The fixed job block and the string area behind it share these 65,536 bytes, so the strings a
// test sets must fit in what the block leaves.
constexpr size_t kJobCapacity = 64 * 1024;  // room for any strings a test writes

// The TRUE makes a handle created with these attributes inheritable; without it the handle words
// in the job block would mean nothing in the child.
SECURITY_ATTRIBUTES Inheritable() { return SECURITY_ATTRIBUTES{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE}; }

} // namespace

std::string ProgramFolder()
{
    // The returned length n cuts the path to size, and the last slash ends the folder:
    // "/a/b/tests" gives "/a/b".
    char self[4096];
    const DWORD n = GetModuleFileName(nullptr, self, sizeof self);
    const std::string path(self, n);
    return path.substr(0, path.find_last_of('/'));
}

std::string BurnInProgramPath() { return ProgramFolder() + "/" + kBurnInProgramName; }
std::string TestBurnerPath() { return ProgramFolder() + "/libkobu_test_burner.so"; }

JobParent::JobParent(int32_t kind, const std::string& script, const std::string& outputPath) : m_kind(kind)
{
    SECURITY_ATTRIBUTES sa = Inheritable();
    // GetCurrentProcess returns a pseudo handle that means "myself" in whichever process uses it.
    // The duplicate is a real, inheritable handle through which the child can wait for this
    // process and query it, and do no more.
    DuplicateHandle(GetCurrentProcess(), GetCurrentProcess(), GetCurrentProcess(), &m_parent,
                    SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, TRUE, 0);
    // All three events are manual-reset and start unset, so once set they stay set and a side that
    // comes to wait late still sees them.
    m_built = CreateEvent(&sa, TRUE, FALSE, nullptr);
    m_go = CreateEvent(&sa, TRUE, FALSE, nullptr);
    m_running = CreateEvent(&sa, TRUE, FALSE, nullptr);
    m_jobMapping = CreateFileMapping(INVALID_HANDLE_VALUE, &sa, PAGE_READWRITE, 0, kJobCapacity, nullptr);
    m_statusMapping = CreateFileMapping(INVALID_HANDLE_VALUE, &sa, PAGE_READWRITE, 0, kBurnInStatusBlockSize, nullptr);
    m_job = static_cast<BurnInJobBlock*>(MapViewOfFile(m_jobMapping, FILE_MAP_ALL_ACCESS, 0, 0, 0));
    m_status = static_cast<BurnInStatusBlock*>(MapViewOfFile(m_statusMapping, FILE_MAP_ALL_ACCESS, 0, 0, 0));

    BurnInJobBlock& j = *m_job;
    j.parentProcess = BurnInHandleWord(m_parent);
    j.statusMapping = BurnInHandleWord(m_statusMapping);
    j.version = kBurnInJobVersion;
    j.builtEvent = BurnInHandleWord(m_built);
    j.goEvent = BurnInHandleWord(m_go);
    j.runningEvent = BurnInHandleWord(m_running);
    j.jobKind = kind;
    j.rangeEndPosition = -1;
    j.rangeEndIndex = -1;
    j.BurnTB = 100;
    j.BurnFType = 5;
    m_strings[kJobStringFontFace] = u"Arial";
    m_strings[kJobStringInputPath] = KobuUtf8ToUtf16(script);
    m_strings[kJobStringOutputPath] = KobuUtf8ToUtf16(outputPath);
    WriteStrings();
}

JobParent::~JobParent()
{
    if (m_process) {
        // A child still running is ended and given up to five seconds to go, so that a failed test
        // leaves no burner behind.
        if (WaitForSingleObject(m_process, 0) == WAIT_TIMEOUT) {
            TerminateProcess(m_process, 1);
            WaitForSingleObject(m_process, 5000);
        }
        CloseHandle(m_process);
    }
    UnmapViewOfFile(m_job);
    UnmapViewOfFile(m_status);
    for (HANDLE h : {m_jobMapping, m_statusMapping, m_built, m_go, m_running, m_parent})
        if (h)
            CloseHandle(h);
}

void JobParent::SetString(int index, const std::string& text)
{
    m_strings[index] = KobuUtf8ToUtf16(text);
    WriteStrings();
}

void JobParent::WriteStrings()
{
    // Lays out every string again, because changing the length of one moves the offsets of those
    // after it. The area is counted in 16-bit units, hence twice its size in bytes for the copy.
    const BurnInStringArea area = LayOutBurnInStrings(m_strings);
    m_job->stringAreaLength = static_cast<uint32_t>(area.area.size());
    for (int i = 0; i < kJobStringCount; ++i)
        m_job->stringOffset[i] = area.offsets[i];
    std::memcpy(reinterpret_cast<uint8_t*>(m_job) + kBurnInJobStringArea, area.area.data(), 2 * area.area.size());
}

bool JobParent::Start() { return StartWithNumber(EncodeBurnInTaskNumber(m_jobMapping)); }

bool JobParent::StartWithNumber(int64_t number)
{
    const std::string program = BurnInProgramPath();
    // CreateProcess may write into the command line, so it gets the string's own buffer. The TRUE
    // among its arguments lets the child inherit the handles, which keep their values there.
    std::string commandLine = KobuQuoteArgument(program) + " task " + std::to_string(number);
    STARTUPINFO startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    if (!CreateProcess(program.c_str(), commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &info))
        return false;
    m_process = info.hProcess;
    m_pid = info.dwProcessId;
    if (info.hThread)
        CloseHandle(info.hThread);
    return true;
}

bool JobParent::WaitFor(HANDLE event, DWORD ms)
{
    // The process is waited for as well, so a child that dies early ends the wait at once. When
    // both are signalled the lower index wins, and an event set just before the exit still counts.
    const HANDLE handles[2] = {event, m_process};
    return WaitForMultipleObjects(2, handles, FALSE, ms) == WAIT_OBJECT_0;
}

bool JobParent::WaitForState(int32_t state, DWORD ms)
{
    const ULONGLONG end = GetTickCount64() + ms;
    while (GetTickCount64() < end) {
        // Polls about every 2 ms for exactly this state, so a state the job passes through faster
        // can be missed. After the exit the block is read once more, as the last state may have
        // been written just before it.
        if (LoadShared(m_status->state) == state)
            return true;
        if (WaitForSingleObject(m_process, 2) == WAIT_OBJECT_0)
            return LoadShared(m_status->state) == state;
    }
    return false;
}

DWORD JobParent::WaitExit(DWORD ms)
{
    DWORD code = STILL_ACTIVE;
    if (m_process && WaitForSingleObject(m_process, ms) == WAIT_OBJECT_0)
        GetExitCodeProcess(m_process, &code);
    return code;
}

DWORD JobParent::RunToEnd(DWORD ms)
{
    if (!m_process && !Start())
        return STILL_ACTIVE;
    // The time applies to each wait by itself, so a run can take up to twice ms. Without the built
    // event, go is never set and only the exit code is collected.
    if (WaitFor(m_built, ms))
        Go();
    return WaitExit(ms);
}

std::string JobParent::ErrorText()
{
    return KobuUtf16ToUtf8(SharedText(m_status->errorText));
}

} // namespace burnintest
