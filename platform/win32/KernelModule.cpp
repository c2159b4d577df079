// Modules over dlopen with the platform's built-in ones, the environment, the error mode, the
// reported platform version and the system information queries.

#include "win32/KernelInternal.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dlfcn.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_map>

// Answers the platform's queries about modules, environment, version, processor and memory from
// dlopen, environ, cpuid and /proc. A module handle is either a dlopen handle or a pointer to a
// BuiltinModule, a table of functions registered by name, and the module functions tell the two
// apart with AsBuiltin before they hand a handle to the loader. Lookups by name try the built-in
// modules first. The module table, the reported version and the cpuid override are process-wide;
// g_moduleLock guards the first and g_versionLock the second.
extern char** environ;

namespace kobu::kernel {

namespace {

// Its address is handed out as the HMODULE, so an entry must never move or be freed. Export names
// keep their case, unlike the module name.
struct BuiltinModule {
    std::string name; // lower case
    std::unordered_map<std::string, void*> exports;
};

std::mutex g_moduleLock;

// Use the table only with g_moduleLock held. It is allocated once and never destroyed, so lookups
// made while static objects are being destroyed at exit still work.
std::unordered_map<std::string, BuiltinModule*>& Builtins()
{
    static auto* modules = new std::unordered_map<std::string, BuiltinModule*>;
    return *modules;
}

std::string Lower(std::string s)
{
    // Only ASCII letters change, whatever the locale, so that keys compare the same in every
    // process.
    for (char& c : s)
        c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
    return s;
}

std::string BaseName(const std::string& path)
{
    // Both separators count, so "C:\Windows\KERNEL32.DLL" gives "KERNEL32.DLL".
    const size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The caller holds g_moduleLock. The folder is dropped and the case folded before the lookup, so a
// full path to a file named like a built-in module also finds the built-in one.
BuiltinModule* ModuleLocked(const std::string& name, bool create)
{
    const std::string key = Lower(BaseName(name));
    auto& m = Builtins();
    auto it = m.find(key);
    if (it != m.end())
        return it->second;
    if (!create)
        return nullptr;
    auto* module = new BuiltinModule{key, {}};
    m.emplace(key, module);
    return module;
}

void EnsureDefaults();

BuiltinModule* FindBuiltin(const std::string& name)
{
    // Must come before the lock: the defaults are registered through KobuRegisterModuleExport,
    // which takes g_moduleLock itself, and the mutex is not recursive.
    EnsureDefaults();
    std::lock_guard<std::mutex> g(g_moduleLock);
    return ModuleLocked(name, false);
}

BuiltinModule* AsBuiltin(HMODULE module)
{
    EnsureDefaults();
    std::lock_guard<std::mutex> g(g_moduleLock);
    // The handle is only compared with known addresses and never dereferenced, so a dlopen handle
    // can be passed in. The result stays valid after the lock is released because modules are
    // never removed.
    for (const auto& [key, m] : Builtins())
        if (reinterpret_cast<HMODULE>(m) == module)
            return m;
    return nullptr;
}

void* MainProgram()
{
    // Opened once and kept, so that the handle can be compared with one from a caller; FreeLibrary
    // leaves it open.
    static void* handle = ::dlopen(nullptr, RTLD_LAZY);
    return handle;
}

std::string ExePath()
{
    char buf[4096];
    // readlink writes no terminator, so the string is built from the returned length. A failure
    // gives an empty path.
    const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
}

// Names to try for a module: as given, with ".so" for ".dll", and beside the program for a bare name.
std::vector<std::string> ModuleCandidates(const std::string& name)
{
    std::vector<std::string> names;
    std::vector<std::string> forms{name};
    // The length test keeps a name that is just ".dll" from turning into ".so".
    if (name.size() > 4 && Lower(name.substr(name.size() - 4)) == ".dll")
        forms.push_back(name.substr(0, name.size() - 4) + ".so");
    for (const auto& f : forms) {
        if (f.find('/') == std::string::npos) {
            const std::string exe = ExePath();
            // For "foo.dll" and a program at /opt/app/run the order is /opt/app/foo.dll, foo.dll,
            // /opt/app/foo.so, foo.so. If the program's path is unknown, find_last_of gives npos,
            // npos + 1 wraps to 0 and the prefix is empty.
            names.push_back(exe.substr(0, exe.find_last_of('/') + 1) + f);
        }
        names.push_back(f);
    }
    return names;
}

// What the version queries report until KobuSetPlatformVersion replaces it: 6.3, build 9600, a
// workstation.
struct Version {
    DWORD major = 6, minor = 3, build = 9600;
    BYTE productType = VER_NT_WORKSTATION;
};
std::mutex g_versionLock;
Version g_version;

// Atomic, so that SetErrorMode stores the new mode and returns the old one in a single step.
std::atomic<UINT> g_errorMode{0};
std::atomic<KobuCpuidFunction> g_cpuidOverride{nullptr};

} // namespace

} // namespace kobu::kernel

using namespace kobu::kernel;

// Creates the module at its first export; registering the same name again replaces the function.
// EnsureDefaults must not be called from here, as it registers through this function and would
// enter its own call_once again.
void KobuRegisterModuleExport(const char* moduleName, const char* procName, void* function)
{
    if (!moduleName || !procName)
        return;
    std::lock_guard<std::mutex> g(g_moduleLock);
    ModuleLocked(moduleName, true)->exports[procName] = function;
}

namespace kobu::kernel {
namespace {

// Runs once, at the first lookup. These are the functions that programs look up at run time with
// GetProcAddress; each is entered under the exact name that has to be asked for.
void EnsureDefaults()
{
    static std::once_flag once;
    std::call_once(once, [] {
        auto add = [](const char* m, const char* p, void* f) { KobuRegisterModuleExport(m, p, f); };
        add("kernel32.dll", "SystemTimeToTzSpecificLocalTimeEx", reinterpret_cast<void*>(&SystemTimeToTzSpecificLocalTimeEx));
        add("kernel32.dll", "TzSpecificLocalTimeToSystemTimeEx", reinterpret_cast<void*>(&TzSpecificLocalTimeToSystemTimeEx));
        add("kernel32.dll", "GetDynamicTimeZoneInformation", reinterpret_cast<void*>(&GetDynamicTimeZoneInformation));
        add("kernel32.dll", "GetTickCount64", reinterpret_cast<void*>(&GetTickCount64));
        add("kernel32.dll", "GetSystemTimePreciseAsFileTime", reinterpret_cast<void*>(&GetSystemTimePreciseAsFileTime));
        add("kernel32.dll", "IsWow64Process", reinterpret_cast<void*>(&IsWow64Process));
        add("kernel32.dll", "GetNativeSystemInfo", reinterpret_cast<void*>(&GetNativeSystemInfo));
        add("kernel32.dll", "InitializeCriticalSectionEx", reinterpret_cast<void*>(&InitializeCriticalSectionEx));
        add("ntdll.dll", "RtlGetVersion", reinterpret_cast<void*>(&RtlGetVersion));
    });
}

} // namespace
} // namespace kobu::kernel

DWORD GetModuleFileName(HMODULE module, LPTSTR fileName, DWORD size)
{
    std::string path;
    if (!module || module == reinterpret_cast<HMODULE>(MainProgram())) {
        path = ExePath();
    } else if (BuiltinModule* b = AsBuiltin(module)) {
        // A built-in module has no file, so its lower-case name is reported without a folder.
        path = b->name;
    } else {
        link_map* map = nullptr;
        if (::dlinfo(module, RTLD_DI_LINKMAP, &map) != 0 || !map)
            return Fail(ERROR_MOD_NOT_FOUND), 0;
        // The loader leaves the name of the main program empty, so its path is read from /proc
        // instead.
        path = map->l_name && *map->l_name ? map->l_name : ExePath();
    }
    if (!fileName || size == 0)
        return Fail(ERROR_INSUFFICIENT_BUFFER), 0;
    // An equal length is too long as well, since the terminator needs a place. "/opt/x" with size
    // 5 stores "/opt" and returns 5; a path that fits returns its length without the terminator.
    if (path.size() >= size) {
        std::memcpy(fileName, path.data(), size - 1);
        fileName[size - 1] = 0;
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return size;
    }
    std::memcpy(fileName, path.c_str(), path.size() + 1);
    SetLastError(ERROR_SUCCESS);
    return static_cast<DWORD>(path.size());
}

HMODULE GetModuleHandle(LPCTSTR moduleName)
{
    if (!moduleName)
        return reinterpret_cast<HMODULE>(MainProgram());
    if (BuiltinModule* b = FindBuiltin(moduleName))
        return reinterpret_cast<HMODULE>(b);
    for (const auto& name : ModuleCandidates(moduleName)) {
        // RTLD_NOLOAD finds only what is already loaded, so a query never loads a library.
        if (void* h = ::dlopen(name.c_str(), RTLD_LAZY | RTLD_NOLOAD)) {
            ::dlclose(h); // no reference is taken, as on the platform
            return reinterpret_cast<HMODULE>(h);
        }
    }
    return Fail(ERROR_MOD_NOT_FOUND), nullptr;
}

BOOL GetModuleHandleEx(DWORD flags, LPCTSTR moduleName, HMODULE* module)
{
    if (!module)
        return Fail(ERROR_INVALID_PARAMETER);
    *module = nullptr;
    // With this flag moduleName is an address inside the module, not a string, so it must not
    // reach the lookup by name.
    if (flags & GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS) {
        Dl_info info;
        if (!::dladdr(moduleName, &info) || !info.dli_fname)
            return Fail(ERROR_MOD_NOT_FOUND);
        // If the loader does not know the object by the name dladdr gave, the main program is
        // taken. Otherwise dlopen has added a reference, which is kept for the caller unless the
        // flag asks for an unchanged count.
        void* h = ::dlopen(info.dli_fname, RTLD_LAZY | RTLD_NOLOAD);
        if (!h)
            h = MainProgram();
        else if (flags & GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT)
            ::dlclose(h);
        *module = reinterpret_cast<HMODULE>(h);
        return TRUE;
    }
    HMODULE h = GetModuleHandle(moduleName);
    if (!h)
        return FALSE;
    if (moduleName && !(flags & GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT) && !AsBuiltin(h))
        ::dlopen(moduleName, RTLD_LAZY | RTLD_NOLOAD); // takes the reference FreeLibrary gives back
    *module = h;
    return TRUE;
}

HMODULE LoadLibrary(LPCTSTR fileName)
{
    if (!fileName || !*fileName)
        return Fail(ERROR_INVALID_PARAMETER), nullptr;
    if (BuiltinModule* b = FindBuiltin(fileName))
        return reinterpret_cast<HMODULE>(b);
    for (const auto& name : ModuleCandidates(fileName)) {
        // A candidate with a folder is checked first, so that a missing file leads on to the next
        // name, while a file that exists and fails to load ends the search with its own error.
        // Bare names are left to the loader's search path.
        if (name.find('/') != std::string::npos) {
            struct stat st;
            if (::stat(name.c_str(), &st) != 0)
                continue;
        }
        // RTLD_NOW makes unresolved symbols fail here rather than at a later call; RTLD_LOCAL
        // keeps the library's symbols out of the lookups of libraries loaded later.
        if (void* h = ::dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL)) {
            SetLastError(ERROR_SUCCESS);
            return reinterpret_cast<HMODULE>(h);
        }
        if (name.find('/') != std::string::npos)
            return Fail(ERROR_BAD_EXE_FORMAT), nullptr; // it exists but does not load
    }
    return Fail(ERROR_MOD_NOT_FOUND), nullptr;
}

HMODULE LoadLibraryEx(LPCTSTR fileName, HANDLE /*reserved*/, DWORD /*flags*/) { return LoadLibrary(fileName); }

FARPROC GetProcAddress(HMODULE module, LPCSTR procName)
{
    if (!module)
        module = reinterpret_cast<HMODULE>(MainProgram());
    // Must come before the name is read as a string: values below 0x10000 are ordinals, not
    // pointers. NULL ends here too.
    if (reinterpret_cast<uintptr_t>(procName) < 0x10000)
        return Fail(ERROR_PROC_NOT_FOUND), nullptr; // ordinals are not supported
    if (BuiltinModule* b = AsBuiltin(module)) {
        // AsBuiltin has released the lock again, and the exports can change while another thread
        // registers a function.
        std::lock_guard<std::mutex> g(g_moduleLock);
        auto it = b->exports.find(procName);
        if (it == b->exports.end())
            return Fail(ERROR_PROC_NOT_FOUND), nullptr;
        return reinterpret_cast<FARPROC>(it->second);
    }
    void* p = ::dlsym(module, procName);
    if (!p)
        return Fail(ERROR_PROC_NOT_FOUND), nullptr;
    return reinterpret_cast<FARPROC>(p);
}

BOOL FreeLibrary(HMODULE module)
{
    if (!module)
        return Fail(ERROR_INVALID_HANDLE);
    // Neither kind is reference counted here, and a BuiltinModule pointer must not reach dlclose,
    // which expects a handle from dlopen.
    if (AsBuiltin(module) || module == reinterpret_cast<HMODULE>(MainProgram()))
        return TRUE;
    if (::dlclose(module) != 0)
        return Fail(ERROR_INVALID_HANDLE);
    return TRUE;
}

// ---------------------------------------------------------------------------------------------
// Environment

namespace {

// Environment names are matched exactly first, then without regard to ASCII case, as the
// platform's are case-insensitive.
const char* LookupVariable(const char* name)
{
    if (const char* v = std::getenv(name))
        return v;
    const size_t n = std::strlen(name);
    for (char** e = environ; e && *e; ++e) {
        const char* eq = std::strchr(*e, '=');
        // Comparing the length first keeps "PATH" from matching "PATHEXT=...", as strncasecmp
        // looks at n characters only.
        if (!eq || static_cast<size_t>(eq - *e) != n)
            continue;
        if (::strncasecmp(*e, name, n) == 0)
            return eq + 1;
    }
    // The user's profile folder is the home folder.
    if (::strcasecmp(name, "USERPROFILE") == 0)
        return std::getenv("HOME");
    return nullptr;
}

} // namespace

DWORD GetEnvironmentVariable(LPCTSTR name, LPTSTR buffer, DWORD size)
{
    if (!name)
        return Fail(ERROR_INVALID_PARAMETER), 0;
    const char* value = LookupVariable(name);
    if (!value)
        return Fail(ERROR_ENVVAR_NOT_FOUND), 0;
    const size_t n = std::strlen(value);
    // For the value "abc", size 4 copies it and returns 3; size 3 leaves the buffer alone and
    // returns 4, the size needed. A result not below the given size thus means that nothing was
    // copied.
    if (buffer && size > n) {
        std::memcpy(buffer, value, n + 1);
        // An empty value returns 0, just as a failure does; the cleared error lets the caller tell
        // them apart.
        SetLastError(ERROR_SUCCESS);
        return static_cast<DWORD>(n);
    }
    return static_cast<DWORD>(n + 1);
}

BOOL SetEnvironmentVariable(LPCTSTR name, LPCTSTR value)
{
    // An equals sign ends the name in an environment entry, so a name cannot contain one.
    if (!name || !*name || std::strchr(name, '='))
        return Fail(ERROR_INVALID_PARAMETER);
    // A null value removes the variable, while an empty string sets it to empty.
    const int rc = value ? ::setenv(name, value, 1) : ::unsetenv(name);
    if (rc != 0)
        return FailErrno();
    return TRUE;
}

// Copies the text and replaces each %NAME% that is set. With HOME=/h and NOPE unset, "%NOPE%HOME%"
// becomes "%NOPE/h". Inserted values are not scanned again, so a percent sign inside one stays as
// it is.
DWORD ExpandEnvironmentStrings(LPCTSTR source, LPTSTR destination, DWORD size)
{
    if (!source)
        return Fail(ERROR_INVALID_PARAMETER), 0;
    std::string out;
    const char* p = source;
    while (*p) {
        if (*p == '%') {
            const char* end = std::strchr(p + 1, '%');
            // An empty name, as in "%%", is not looked up; both signs are kept.
            if (end && end > p + 1) {
                const std::string name(p + 1, static_cast<size_t>(end - p - 1));
                if (const char* v = LookupVariable(name.c_str())) {
                    out += v;
                    p = end + 1;
                    continue;
                }
            }
            if (end) {
                // Unknown: kept as it is, and the closing "%" may open the next name.
                out.append(p, static_cast<size_t>(end - p));
                p = end;
                continue;
            }
        }
        // Ordinary characters come here, and so does a percent sign with no partner, as in "50%".
        out += *p++;
    }
    // The size returned counts the terminator and is the same whether or not the text fitted; a
    // destination that is too small is left untouched.
    const DWORD needed = static_cast<DWORD>(out.size() + 1);
    if (destination && size >= needed)
        std::memcpy(destination, out.c_str(), needed);
    return needed;
}

LPTSTR GetCommandLine()
{
    // Built at the first call and kept, so every caller gets the same writable buffer and sees
    // changes made to it by others.
    static std::string line = [] {
        std::string all;
        if (FILE* f = std::fopen("/proc/self/cmdline", "re")) {
            char buf[4096];
            size_t n;
            // Read in pieces until the end, because files in /proc do not tell their size
            // beforehand.
            while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
                all.append(buf, n);
            std::fclose(f);
        }
        std::string joined;
        size_t i = 0;
        while (i < all.size()) {
            // Each argument ends with a NUL: "a\0b\0" gives "a" and "b", and i then equals the
            // size, which ends the loop without an extra empty argument. Text without a final NUL
            // is taken as the last argument.
            const size_t end = all.find('\0', i);
            const std::string arg = all.substr(i, end == std::string::npos ? std::string::npos : end - i);
            if (!joined.empty())
                joined += ' ';
            joined += KobuQuoteArgument(arg);
            if (end == std::string::npos)
                break;
            i = end + 1;
        }
        return joined;
    }();
    return line.data();
}

// ---------------------------------------------------------------------------------------------
// Error mode and version

UINT SetErrorMode(UINT mode) { return g_errorMode.exchange(mode); }
UINT GetErrorMode() { return g_errorMode.load(); }

void KobuSetPlatformVersion(DWORD major, DWORD minor, DWORD build, BYTE productType)
{
    // The lock makes the four values change together, so a reader never gets the major number of
    // one version with the build of another.
    std::lock_guard<std::mutex> g(g_versionLock);
    g_version = Version{major, minor, build, productType};
}

NTSTATUS RtlGetVersion(PRTL_OSVERSIONINFOW info)
{
    // The caller sets the size field first; it tells which of the two structures was passed and
    // thus how much may be written.
    if (!info || (info->dwOSVersionInfoSize != sizeof(RTL_OSVERSIONINFOW) &&
                  info->dwOSVersionInfoSize != sizeof(RTL_OSVERSIONINFOEXW)))
        return static_cast<NTSTATUS>(0xC000000Du); // STATUS_INVALID_PARAMETER
    Version v;
    {
        std::lock_guard<std::mutex> g(g_versionLock);
        v = g_version;
    }
    const ULONG size = info->dwOSVersionInfoSize;
    // Clears everything but the leading size field, so fields not set below, the service pack
    // among them, read as zero.
    std::memset(reinterpret_cast<char*>(info) + sizeof(ULONG), 0, size - sizeof(ULONG));
    info->dwMajorVersion = v.major;
    info->dwMinorVersion = v.minor;
    info->dwBuildNumber = v.build;
    info->dwPlatformId = VER_PLATFORM_WIN32_NT;
    // Only the longer structure has this field; in the shorter one the write would land past its
    // end.
    if (size == sizeof(RTL_OSVERSIONINFOEXW))
        reinterpret_cast<PRTL_OSVERSIONINFOEXW>(info)->wProductType = v.productType;
    return STATUS_SUCCESS;
}

BOOL GetVersionEx(LPOSVERSIONINFO info)
{
    if (!info || (info->dwOSVersionInfoSize != sizeof(OSVERSIONINFO) && info->dwOSVersionInfoSize != sizeof(OSVERSIONINFOEX)))
        return Fail(ERROR_INSUFFICIENT_BUFFER);
    RTL_OSVERSIONINFOEXW w{};
    // RtlGetVersion refuses a structure without its size. The longer form is always asked for, so
    // the product type is at hand if the caller's structure has room for it.
    w.dwOSVersionInfoSize = sizeof w;
    RtlGetVersion(reinterpret_cast<PRTL_OSVERSIONINFOW>(&w));
    const DWORD size = info->dwOSVersionInfoSize;
    std::memset(reinterpret_cast<char*>(info) + sizeof(DWORD), 0, size - sizeof(DWORD));
    info->dwMajorVersion = w.dwMajorVersion;
    info->dwMinorVersion = w.dwMinorVersion;
    info->dwBuildNumber = w.dwBuildNumber;
    info->dwPlatformId = w.dwPlatformId;
    if (size == sizeof(OSVERSIONINFOEX))
        reinterpret_cast<LPOSVERSIONINFOEX>(info)->wProductType = w.wProductType;
    return TRUE;
}

// ---------------------------------------------------------------------------------------------
// Processor and memory

void KobuSetCpuidOverride(KobuCpuidFunction function) { g_cpuidOverride.store(function); }

void __cpuidex(int info[4], int leaf, int subleaf)
{
    // The pointer is loaded once and then used, so clearing the override on another thread cannot
    // turn the call into one through null.
    if (KobuCpuidFunction f = g_cpuidOverride.load()) {
        f(info, leaf, subleaf);
        return;
    }
#if defined(__x86_64__) || defined(__i386__)
    unsigned a, b, c, d;
    // The subleaf goes in through ECX. The results are stored in the order EAX, EBX, ECX, EDX,
    // which the callers below rely on.
    __asm__ volatile("cpuid" : "=a"(a), "=b"(b), "=c"(c), "=d"(d) : "a"(leaf), "c"(subleaf));
    info[0] = static_cast<int>(a);
    info[1] = static_cast<int>(b);
    info[2] = static_cast<int>(c);
    info[3] = static_cast<int>(d);
#else
    // With all zeros KobuCpuVendor and KobuCpuBrand both return an empty string on other
    // processors.
    info[0] = info[1] = info[2] = info[3] = 0;
#endif
}

void __cpuid(int info[4], int leaf) { __cpuidex(info, leaf, 0); }

std::string KobuCpuVendor()
{
    int r[4];
    __cpuid(r, 0);
    char v[13];
    // The twelve characters are spread over EBX, EDX and ECX in that order, hence the indexes 1,
    // 3, 2.
    std::memcpy(v, &r[1], 4);
    std::memcpy(v + 4, &r[3], 4);
    std::memcpy(v + 8, &r[2], 4);
    v[12] = 0;
    return v;
}

std::string KobuCpuBrand()
{
    int r[4];
    __cpuid(r, static_cast<int>(0x80000000u));
    // Leaf 0x80000000 returns the highest extended leaf, and the brand needs those up to
    // 0x80000004. The cast matters: as an int such a value is negative.
    if (static_cast<unsigned>(r[0]) < 0x80000004u)
        return {};
    // Three leaves of 16 bytes fill offsets 0, 16 and 32; the 49th byte stays zero and ends the
    // string.
    char brand[49] = {};
    for (int i = 0; i < 3; ++i) {
        __cpuid(r, static_cast<int>(0x80000002u) + i);
        std::memcpy(brand + 16 * i, r, 16);
    }
    std::string s = brand;
    const size_t a = s.find_first_not_of(' ');
    const size_t b = s.find_last_not_of(' ');
    // Blanks at both ends are cut: "  ab " has a = 2 and b = 3, which gives two characters from
    // index 2.
    return a == std::string::npos ? std::string() : s.substr(a, b - a + 1);
}

void GetSystemInfo(LPSYSTEM_INFO info)
{
    // Fields that a processor's branch does not set, such as the level and revision on ARM, stay
    // zero.
    std::memset(info, 0, sizeof *info);
#if defined(__aarch64__)
    info->wProcessorArchitecture = PROCESSOR_ARCHITECTURE_ARM64;
#elif defined(__x86_64__)
    info->wProcessorArchitecture = PROCESSOR_ARCHITECTURE_AMD64;
    info->dwProcessorType = 8664;
#else
    info->wProcessorArchitecture = PROCESSOR_ARCHITECTURE_INTEL;
    info->dwProcessorType = 586;
#endif
    info->dwPageSize = static_cast<DWORD>(::sysconf(_SC_PAGESIZE));
    info->lpMinimumApplicationAddress = reinterpret_cast<LPVOID>(uintptr_t{0x10000});
    info->lpMaximumApplicationAddress = reinterpret_cast<LPVOID>(static_cast<uintptr_t>(0x7FFFFFFEFFFFull));
    const long n = ::sysconf(_SC_NPROCESSORS_ONLN);
    info->dwNumberOfProcessors = n > 0 ? static_cast<DWORD>(n) : 1;
    // One bit for each processor: 4 give 0xF. From 64 on the mask is all ones, since shifting a
    // 64-bit value by 64 is undefined.
    info->dwActiveProcessorMask = info->dwNumberOfProcessors >= 64 ? ~DWORD_PTR{0}
                                                                   : (DWORD_PTR{1} << info->dwNumberOfProcessors) - 1;
    info->dwAllocationGranularity = 65536;
#if defined(__x86_64__) || defined(__i386__)
    int r[4];
    __cpuid(r, 1);
    const unsigned family = (static_cast<unsigned>(r[0]) >> 8) & 0xF;
    const unsigned model = (static_cast<unsigned>(r[0]) >> 4) & 0xF;
    const unsigned extModel = (static_cast<unsigned>(r[0]) >> 16) & 0xF;
    info->wProcessorLevel = static_cast<WORD>(family);
    // The model goes in the high byte and the stepping in the low one. EAX = 0x000306A9 has
    // extended model 3, model 0xA and stepping 9, which gives 0x3A09, with family 6 as the level.
    info->wProcessorRevision = static_cast<WORD>(((extModel << 4 | model) << 8) | (static_cast<unsigned>(r[0]) & 0xF));
#endif
}

void GetNativeSystemInfo(LPSYSTEM_INFO info) { GetSystemInfo(info); }

BOOL GlobalMemoryStatusEx(LPMEMORYSTATUSEX buffer)
{
    // The caller must fill in dwLength beforehand; any other size is refused before a field is
    // written.
    if (!buffer || buffer->dwLength != sizeof(MEMORYSTATUSEX))
        return Fail(ERROR_INVALID_PARAMETER);
    // A value whose line is not found stays zero. If the file cannot be opened the call still
    // succeeds, with zero for physical memory and page file.
    unsigned long long total = 0, available = 0, swapTotal = 0, swapFree = 0;
    if (FILE* f = std::fopen("/proc/meminfo", "re")) {
        char line[256];
        unsigned long long v;
        while (std::fgets(line, sizeof line, f)) {
            if (std::sscanf(line, "MemTotal: %llu kB", &v) == 1)
                total = v * 1024;
            else if (std::sscanf(line, "MemAvailable: %llu kB", &v) == 1)
                available = v * 1024;
            else if (std::sscanf(line, "SwapTotal: %llu kB", &v) == 1)
                swapTotal = v * 1024;
            else if (std::sscanf(line, "SwapFree: %llu kB", &v) == 1)
                swapFree = v * 1024;
        }
        std::fclose(f);
    }
    buffer->ullTotalPhys = total;
    buffer->ullAvailPhys = available;
    // Multiplying before dividing keeps the percentage in whole numbers: 16 GiB with 4 GiB
    // available gives 75. The test avoids a division by zero when no total was read.
    buffer->dwMemoryLoad = total ? static_cast<DWORD>((total - available) * 100 / total) : 0;
    // The page file figures count physical memory and swap together.
    buffer->ullTotalPageFile = total + swapTotal;
    buffer->ullAvailPageFile = available + swapFree;
    buffer->ullTotalVirtual = 0x7FFFFFFE0000ull;
    buffer->ullAvailVirtual = 0x7FFFFFFE0000ull;
    buffer->ullAvailExtendedVirtual = 0;
    return TRUE;
}
