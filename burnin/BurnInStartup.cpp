// Start-up of the burn-in program: the command line, the job block, the parent, the status block,
// then the job's driver.

#include "burnin/BurnInProgram.h"

#include "burnin/FamilyBurner.h"
#include "core/base/ValueHelpers.h"
#include "com/ObjBase.h"
#include "win32/BatchScheduling.h"
#include "win32/Kernel.h"

#include <QGuiApplication>

#include <cstdio>
#include <cstring>
#include <string_view>
#include <vector>
#include <sys/stat.h>

BurnInProcessState g_burnIn;

namespace {

int CommandLineFault(const char* fault, const char* detail, int exitCode = kBurnInExitArguments)
{
    std::fprintf(stderr,
                 "kobubi-32: %s%s\n"
                 "kobubi-32 runs one burn-in job for kobuplayer, which starts it as \"kobubi-32 task N\".\n",
                 fault, detail ? detail : "");
    return exitCode;
}

// The size of the object behind a mapping handle, 0 when it cannot be told.
size_t MappingSize(HANDLE mapping)
{
    struct stat st {};
    const int fd = KobuHandleFd(mapping);
    return fd >= 0 && ::fstat(fd, &st) == 0 && st.st_size > 0 ? static_cast<size_t>(st.st_size) : 0;
}

HRESULT RunJobOfKind(int32_t kind)
{
    const FamilyDescription* family = FindJobFamily(kind);
    if (!family) {
        SetJobResult(E_UNEXPECTED);
        return E_UNEXPECTED;
    }
    return RunBurnInJob(kind, *family);
}

} // namespace

int ParentCheckExitCode(bool queried, DWORD error, DWORD parentExitCode)
{
    if (!queried)
        return HRESULT_FROM_WIN32(error) == E_ACCESSDENIED ? kBurnInExitParentAccess : kBurnInExitParentQuery;
    return parentExitCode == STILL_ACTIVE ? 0 : int(kBurnInExitParentGone);
}

int BurnInMain(int argc, char** argv)
{
    // The job is one long computation: its threads, all started after this, run as a batch. A
    // refusal costs only speed.
    KobuScheduleAsBatch();
    SetUnhandledExceptionFilter(BurnInExceptionFilter);
    LockExceptionFilter();
    SetErrorMode(GetErrorMode() | SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);

    // The command line: exactly "task N" after the program's name. A caller that hands the
    // process only "task N" makes "task" its name; that form is taken too.
    std::vector<std::string_view> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    if (argc > 0 && std::string_view(argv[0]) == kBurnInTaskWord)
        args.insert(args.begin(), argv[0]);
    if (args.empty())
        return CommandLineFault("no job given", nullptr);
    if (args[0] != kBurnInTaskWord)
        return CommandLineFault("unknown argument: ", args[0].data());
    if (args.size() < 2)
        return CommandLineFault("no job number after \"task\"", nullptr);
    if (args.size() > 2)
        return CommandLineFault("unexpected argument after the job number: ", args[2].data());
    const std::optional<int64_t> number = ParseBurnInTaskNumber(args[1]);
    if (!number)
        return CommandLineFault("the job number is not a decimal number: ", args[1].data());

    // The job block, mapped whole.
    const HANDLE jobMapping = DecodeBurnInTaskNumber(*number);
    const size_t jobSize = MappingSize(jobMapping);
    auto* job = jobSize >= sizeof(BurnInJobBlock)
                    ? static_cast<BurnInJobBlock*>(MapViewOfFile(jobMapping, FILE_MAP_ALL_ACCESS, 0, 0, 0))
                    : nullptr;
    // A well-formed number that names no job of the main program is a bad command line too.
    if (!job)
        return CommandLineFault("no job has the number ", args[1].data(), kBurnInExitJobMapping);
    if (job->zero != 0) {
        UnmapViewOfFile(job);
        return CommandLineFault("what the job number names is no job: ", args[1].data(), kBurnInExitHeader);
    }
    if (job->version != kBurnInJobVersion) {
        UnmapViewOfFile(job);
        return CommandLineFault("the job is of another version of the program: ", args[1].data(), kBurnInExitVersion);
    }

    // The main program must still run.
    const HANDLE parent = BurnInHandleFromWord(job->parentProcess);
    DWORD parentCode = 0;
    const bool queried = GetExitCodeProcess(parent, &parentCode);
    if (const int fault = ParentCheckExitCode(queried, queried ? 0 : GetLastError(), parentCode))
        return fault;

    const HANDLE statusMapping = BurnInHandleFromWord(job->statusMapping);
    auto* status = MappingSize(statusMapping) >= kBurnInStatusBlockSize
                       ? static_cast<BurnInStatusBlock*>(MapViewOfFile(statusMapping, FILE_MAP_ALL_ACCESS, 0, 0, 0))
                       : nullptr;
    if (!status) {
        UnmapViewOfFile(job);
        return kBurnInExitStatusMapping;
    }
    g_burnIn.jobView = job;
    g_burnIn.jobSize = jobSize;
    g_burnIn.statusView = status;
    g_burnIn.parentProcess = parent;
    StoreShared(status->exceptionCode, 0u);
    StoreShared(status->exceptionOffset, uint64_t{0xCDCDCDCDCDCDCDCDull});
    InitShutterSpeedSets();

    // Drawing goes through Qt's painter, which needs a GUI application but no display. It gets
    // only the program's name, so nothing of the job's command line is taken as a Qt option.
    static char programName[] = "kobubi-32";
    static char* qtArgv[] = {programName, nullptr};
    static int qtArgc = 1;
    QGuiApplication application(qtArgc, qtArgv);

    SetJobState(kBurnInStateStarting);
    const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
    SetJobResult(com);
    if (FAILED(com)) {
        SetSharedText(status->errorText, u"Unable to initialize COM library");
        return kBurnInStateStarting;
    }

    const HRESULT result = RunJobOfKind(LoadShared(job->jobKind));
    if (SUCCEEDED(result)) {
        SetJobState(kBurnInStateClosing);
        CoUninitialize();
        SetJobState(kBurnInStateComplete);
        return kBurnInStateComplete;
    }
    CoUninitialize();
    return LoadShared(status->state);
}
