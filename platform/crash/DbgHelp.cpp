/*
 * Names the loaded module that holds an address and writes a minidump of the running process. Both
 * jobs take their modules from LoadedModules, which walks the dynamic linker's list.
 * MiniDumpWriteDump builds the whole file in memory in a DumpBytes, reserving fixed-size records
 * and filling them by offset, and hands it to WriteFile in one call at the end. The stack bytes
 * come through MappingEnd and ReadOwnMemory, so a bad stack pointer costs the dump its stack and
 * nothing else. A static Registration object publishes the functions by name during static
 * initialisation.
 */
#include "crash/DbgHelp.h"

#include "win32/Kernel.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <link.h>
#include <string>
#include <sys/uio.h>
#include <unistd.h>
#include <vector>

namespace {

// Used only by SymInitialize and SymCleanup, whose successful calls must alternate; the module
// lookup does not consult it.
std::atomic<bool> g_symInitialized{false};

// A handle that differs from GetCurrentProcess's is still accepted when its process id is this
// one's.
bool IsOwnProcess(HANDLE process)
{
    return process == GetCurrentProcess() || GetProcessId(process) == GetCurrentProcessId();
}

struct ModuleSpan {
    uint64_t base = 0;
    uint64_t size = 0;
    std::string path;
};

// Every loaded module, or only the one that holds the address.
std::vector<ModuleSpan> LoadedModules(const uint64_t* holding)
{
    // dl_iterate_phdr hands its callback a single untyped pointer, so the search address and the
    // result travel together in this struct.
    struct Walk {
        const uint64_t* holding;
        std::vector<ModuleSpan> modules;
    } walk{holding, {}};
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* data) -> int {
            auto* w = static_cast<Walk*>(data);
            // Start values that the first segment replaces; a module without PT_LOAD segments
            // keeps low above high and is skipped. Segments at base with size 0x1000 and at base +
            // 0x3000 with size 0x800 give a span of 0x3800 bytes, the gap between them included.
            uint64_t low = UINT64_MAX, high = 0;
            for (int i = 0; i < info->dlpi_phnum; ++i) {
                const ElfW(Phdr)& ph = info->dlpi_phdr[i];
                if (ph.p_type != PT_LOAD)
                    continue;
                const uint64_t start = info->dlpi_addr + ph.p_vaddr;
                low = std::min<uint64_t>(low, start);
                high = std::max<uint64_t>(high, start + ph.p_memsz);
            }
            if (low >= high)
                return 0;
            // high is one past the last byte, so an address equal to it is outside this module.
            if (w->holding && (*w->holding < low || *w->holding >= high))
                return 0;
            ModuleSpan m;
            m.base = low;
            m.size = high - low;
            // The dynamic linker lists the main program with an empty name, so its path has to be
            // asked for separately.
            if (info->dlpi_name && *info->dlpi_name) {
                m.path = info->dlpi_name;
            } else {
                char self[4096];
                const DWORD n = GetModuleFileName(nullptr, self, sizeof self);
                m.path = n ? std::string(self, n) : std::string();
            }
            // The vdso is mapped by the kernel and has no file on disk. Leaving it out means that
            // an address inside it finds no module.
            if (m.path.empty() || m.path.rfind("linux-vdso", 0) == 0)
                return 0;
            w->modules.push_back(std::move(m));
            // A non-zero result ends the walk: one address needs one module, while a full listing
            // goes on to the end.
            return w->holding ? 1 : 0;
        },
        &walk);
    return walk.modules;
}

void CopyText(CHAR* out, size_t size, const std::string& text)
{
    // size must be at least 1, or size - 1 would wrap round. Longer text is cut to leave room for
    // the NUL: a 32-byte ModuleName keeps at most 31 bytes.
    const size_t n = std::min(text.size(), size - 1);
    std::memcpy(out, text.data(), n);
    out[n] = 0;
}

// Little-endian bytes of the dump, written at offsets known in advance or appended.
class DumpBytes {
public:
    uint32_t Size() const { return static_cast<uint32_t>(m_bytes.size()); }
    // Returns an offset and not a pointer, because a later append may move the vector's storage.
    // The new bytes are zero, so record fields that are never put read as 0. The Put methods do
    // not grow the buffer; their range must have been reserved first.
    uint32_t Reserve(size_t n)
    {
        const uint32_t at = Size();
        m_bytes.resize(m_bytes.size() + n, 0);
        return at;
    }
    void Align(size_t n)
    {
        while (m_bytes.size() % n)
            m_bytes.push_back(0);
    }
    void Put16(uint32_t at, uint16_t v) { std::memcpy(&m_bytes[at], &v, 2); }
    void Put32(uint32_t at, uint32_t v) { std::memcpy(&m_bytes[at], &v, 4); }
    void Put64(uint32_t at, uint64_t v) { std::memcpy(&m_bytes[at], &v, 8); }
    void PutBytes(uint32_t at, const void* p, size_t n) { std::memcpy(&m_bytes[at], p, n); }
    // MINIDUMP_STRING: byte length without the NUL, then UTF-16 with a NUL.
    uint32_t AppendString(const std::string& utf8)
    {
        Align(4);
        const std::u16string s = KobuUtf8ToUtf16(utf8);
        // The NUL's two bytes are reserved but not counted in the length: "abc" takes 4 + 2 * 4 =
        // 12 bytes and stores the length 6. The terminator itself comes from Reserve's zero fill.
        const uint32_t at = Reserve(4 + 2 * (s.size() + 1));
        Put32(at, static_cast<uint32_t>(2 * s.size()));
        PutBytes(at + 4, s.data(), 2 * s.size());
        return at;
    }
    const std::vector<uint8_t>& Bytes() const { return m_bytes; }

private:
    std::vector<uint8_t> m_bytes;
};

// The x86-64 register block of the dump (its 1232-byte layout; only the integer and control
// registers are filled).
constexpr size_t kAmd64ContextSize = 1232;
// The caller must have reserved kAmd64ContextSize bytes at this offset. The order of the array is
// the order of the file's layout: Rax, index 0, lands at 0x78 and Rip, index 16, at 0x78 + 8 * 16
// = 0xF8.
void PutContext(DumpBytes& d, uint32_t at, const CONTEXT& c)
{
    d.Put32(at + 0x30, 0x00100003u);  // AMD64 context with control and integer registers
    d.Put32(at + 0x44, c.EFlags);
    const DWORD64 regs[] = {c.Rax, c.Rcx, c.Rdx, c.Rbx, c.Rsp, c.Rbp, c.Rsi, c.Rdi,
                            c.R8,  c.R9,  c.R10, c.R11, c.R12, c.R13, c.R14, c.R15, c.Rip};
    for (size_t i = 0; i < std::size(regs); ++i)
        d.Put64(static_cast<uint32_t>(at + 0x78 + 8 * i), regs[i]);
}

// Reads own memory without touching it directly, so an unmapped page only shortens the read.
size_t ReadOwnMemory(uint64_t address, void* out, size_t size)
{
    iovec local{out, size};
    iovec remote{reinterpret_cast<void*>(address), size};
    const ssize_t n = process_vm_readv(getpid(), &local, 1, &remote, 1, 0);
    // A failed call returns -1, which is folded into 0 so that callers see only a byte count.
    return n > 0 ? static_cast<size_t>(n) : 0;
}

// The end of the mapping that holds the address (the top of a thread's stack), or 0.
uint64_t MappingEnd(uint64_t address)
{
    FILE* f = std::fopen("/proc/self/maps", "re");
    if (!f)
        return 0;
    char line[512];
    uint64_t end = 0;
    while (std::fgets(line, sizeof line, f)) {
        unsigned long long lo = 0, hi = 0;
        // The upper bound of a mapping is exclusive, so an address equal to hi belongs to the next
        // mapping, if there is one.
        if (std::sscanf(line, "%llx-%llx", &lo, &hi) == 2 && address >= lo && address < hi) {
            end = hi;
            break;
        }
    }
    std::fclose(f);
    return end;
}

struct Registration {
    Registration()
    {
        KobuRegisterModuleExport("dbghelp.dll", "MiniDumpWriteDump", reinterpret_cast<void*>(&MiniDumpWriteDump));
        KobuRegisterModuleExport("dbghelp.dll", "SymInitialize", reinterpret_cast<void*>(&SymInitialize));
        KobuRegisterModuleExport("dbghelp.dll", "SymCleanup", reinterpret_cast<void*>(&SymCleanup));
        KobuRegisterModuleExport("dbghelp.dll", "SymGetModuleInfo64", reinterpret_cast<void*>(&SymGetModuleInfo64));
    }
} g_registration;

} // namespace

BOOL SymInitialize(HANDLE process, LPCSTR /*userSearchPath*/, BOOL /*invadeProcess*/)
{
    // The process test comes first so that a foreign handle leaves the flag alone. The exchange
    // sets and tests in one step, so of two threads calling at once only one succeeds.
    if (!IsOwnProcess(process) || g_symInitialized.exchange(true)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    return TRUE;
}

BOOL SymCleanup(HANDLE process)
{
    if (!IsOwnProcess(process) || !g_symInitialized.exchange(false)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    return TRUE;
}

BOOL SymGetModuleInfo64(HANDLE process, DWORD64 address, PIMAGEHLP_MODULE64 info)
{
    if (!IsOwnProcess(process) || !info || info->SizeOfStruct < kImageHlpModule64V1Size) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const uint64_t at = address;
    const std::vector<ModuleSpan> found = LoadedModules(&at);
    if (found.empty()) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return FALSE;
    }
    const ModuleSpan& m = found.front();
    // Saved because the memset clears the field too. Only the size the caller declared is cleared,
    // so a caller with the older structure has nothing written past LoadedImageName.
    const DWORD size = info->SizeOfStruct;
    std::memset(info, 0, size);
    info->SizeOfStruct = size;
    info->BaseOfImage = m.base;
    info->ImageSize = static_cast<DWORD>(m.size);
    info->SymType = SymExport;
    // The name is cut at its first dot, not its last: "/usr/lib/libc.so.6" gives "libc". In a path
    // without a slash, find_last_of returns npos, and npos + 1 wraps to 0, which keeps the whole
    // text.
    std::string name = m.path.substr(m.path.find_last_of('/') + 1);
    CopyText(info->ModuleName, sizeof info->ModuleName, name.substr(0, name.find('.')));
    CopyText(info->ImageName, sizeof info->ImageName, m.path);
    CopyText(info->LoadedImageName, sizeof info->LoadedImageName, m.path);
    return TRUE;
}

BOOL MiniDumpWriteDump(HANDLE process, DWORD /*processId*/, HANDLE file, MINIDUMP_TYPE /*dumpType*/,
                       PMINIDUMP_EXCEPTION_INFORMATION exceptionParam,
                       MINIDUMP_USER_STREAM_INFORMATION* /*userStreamParam*/,
                       MINIDUMP_CALLBACK_INFORMATION* /*callbackParam*/)
{
    if (!IsOwnProcess(process)) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return FALSE;
    }
    const EXCEPTION_POINTERS* ep = exceptionParam ? exceptionParam->ExceptionPointers : nullptr;
    const bool haveException = ep && ep->ExceptionRecord;
    // The directory is reserved before any stream is written, so this count must match the number
    // of addStream calls below: two without an exception and four with one. With four, the first
    // stream starts at 32 + 12 * 4 = 80.
    const uint32_t streams = haveException ? 4 : 2;

    DumpBytes d;
    const uint32_t header = d.Reserve(32);
    const uint32_t directory = d.Reserve(12 * streams);
    d.Put32(header, kMiniDumpSignature);
    d.Put32(header + 4, 0xA793u);
    d.Put32(header + 8, streams);
    d.Put32(header + 12, directory);
    d.Put32(header + 20, static_cast<uint32_t>(std::time(nullptr)));
    uint32_t slot = 0;
    // Fills the next 12-byte directory entry. The entry stores the size before the offset, the
    // reverse of the parameter order.
    auto addStream = [&](uint32_t type, uint32_t rva, uint32_t size) {
        d.Put32(directory + 12 * slot, type);
        d.Put32(directory + 12 * slot + 4, size);
        d.Put32(directory + 12 * slot + 8, rva);
        ++slot;
    };

    // System information.
    {
        const uint32_t at = d.Reserve(56);
        SYSTEM_INFO si{};
        GetNativeSystemInfo(&si);
        d.Put16(at, si.wProcessorArchitecture);
        d.Put16(at + 2, static_cast<uint16_t>(si.dwProcessorType));
        const uint8_t processors = static_cast<uint8_t>(std::min<DWORD>(si.dwNumberOfProcessors, 255));
        const uint8_t workstation = VER_NT_WORKSTATION;
        d.PutBytes(at + 6, &processors, 1);
        d.PutBytes(at + 7, &workstation, 1);
        RTL_OSVERSIONINFOW v{};
        v.dwOSVersionInfoSize = sizeof v;
        RtlGetVersion(&v);
        d.Put32(at + 8, v.dwMajorVersion);
        d.Put32(at + 12, v.dwMinorVersion);
        d.Put32(at + 16, v.dwBuildNumber);
        d.Put32(at + 20, VER_PLATFORM_WIN32_NT);
        const uint32_t csd = d.AppendString("");
        d.Put32(at + 24, csd);
        addStream(kMiniDumpSystemInfoStream, at, 56);
    }

    // Modules.
    {
        const std::vector<ModuleSpan> modules = LoadedModules(nullptr);
        d.Align(4);
        // All records are reserved together because they must lie side by side after the count;
        // the names appended in the loop then land behind the whole array. Record 2 starts at at +
        // 4 + 216.
        const uint32_t at = d.Reserve(4 + 108 * modules.size());
        d.Put32(at, static_cast<uint32_t>(modules.size()));
        for (size_t i = 0; i < modules.size(); ++i) {
            const uint32_t m = static_cast<uint32_t>(at + 4 + 108 * i);
            d.Put64(m, modules[i].base);
            d.Put32(m + 8, static_cast<uint32_t>(modules[i].size));
            const uint32_t name = d.AppendString(modules[i].path);
            d.Put32(m + 20, name);
        }
        addStream(kMiniDumpModuleListStream, at, static_cast<uint32_t>(4 + 108 * modules.size()));
    }

    if (haveException) {
        // Without a context record the registers are all zero, so the stack is left out below but
        // the thread and exception streams are still written.
        const CONTEXT registers = ep->ContextRecord ? *ep->ContextRecord : CONTEXT{};
        const DWORD threadId = exceptionParam->ThreadId;

        d.Align(16);
        const uint32_t context = d.Reserve(kAmd64ContextSize);
        PutContext(d, context, registers);

        // The faulting thread's stack, from its stack pointer up to the top of its mapping.
        uint64_t stackStart = registers.Rsp;
        uint32_t stackRva = 0, stackSize = 0;
        if (stackStart) {
            const uint64_t top = MappingEnd(stackStart);
            // MappingEnd's 0 for an unknown address also fails this test and gives 0. A stack
            // pointer 0x2000 bytes below the top asks for 8192 bytes; one further away than 256
            // KiB is capped there, which keeps the part nearest the stack pointer.
            const size_t want = top > stackStart ? static_cast<size_t>(std::min<uint64_t>(top - stackStart, 256 * 1024)) : 0;
            std::vector<uint8_t> stack(want);
            // The size recorded is what was really read, so a failed read leaves an empty stack
            // range and the dump goes on.
            stackSize = static_cast<uint32_t>(ReadOwnMemory(stackStart, stack.data(), want));
            stackRva = d.Reserve(stackSize);
            if (stackSize)
                d.PutBytes(stackRva, stack.data(), stackSize);
        }

        d.Align(4);
        const uint32_t threads = d.Reserve(4 + 48);
        d.Put32(threads, 1);
        d.Put32(threads + 4, threadId);
        d.Put64(threads + 4 + 24, stackStart);
        d.Put32(threads + 4 + 32, stackSize);
        d.Put32(threads + 4 + 36, stackRva);
        // The thread and the exception stream both point to the one register block written above.
        d.Put32(threads + 4 + 40, static_cast<uint32_t>(kAmd64ContextSize));
        d.Put32(threads + 4 + 44, context);
        addStream(kMiniDumpThreadListStream, threads, 4 + 48);

        d.Align(8);
        const uint32_t ex = d.Reserve(168);
        const EXCEPTION_RECORD& r = *ep->ExceptionRecord;
        d.Put32(ex, threadId);
        d.Put32(ex + 8, r.ExceptionCode);
        d.Put32(ex + 12, r.ExceptionFlags);
        d.Put64(ex + 24, reinterpret_cast<uint64_t>(r.ExceptionAddress));
        // Bounds the loop below to the record's fixed array of 15 values, whatever count the
        // filter's caller supplied.
        const DWORD params = std::min<DWORD>(r.NumberParameters, EXCEPTION_MAXIMUM_PARAMETERS);
        d.Put32(ex + 32, params);
        for (DWORD i = 0; i < params; ++i)
            d.Put64(ex + 40 + 8 * i, r.ExceptionInformation[i]);
        d.Put32(ex + 160, static_cast<uint32_t>(kAmd64ContextSize));
        d.Put32(ex + 164, context);
        addStream(kMiniDumpExceptionStream, ex, 168);
    }

    DWORD written = 0;
    const auto& bytes = d.Bytes();
    // A short write counts as failure too, since a cut-off dump would have directory entries
    // pointing past its end.
    if (!WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) || written != bytes.size())
        return FALSE;
    return TRUE;
}
