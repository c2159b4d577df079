/*
 * Checks what the platform reports about modules, exported functions, the Windows version, the
 * processor and memory. Names such as ntdll.dll are answered by the platform itself, while
 * libm.so.6 leads to a real shared library; both give handles that work with GetProcAddress. The
 * version, the processor source and the error mode belong to the whole process, so the tests that
 * change them put them back at the end.
 */
#include "win32/Kernel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>

namespace {

TEST(KernelModule, ProgramPathAndBuiltInModules)
{
    char path[MAX_PATH];
    const DWORD n = GetModuleFileName(nullptr, path, MAX_PATH);
    ASSERT_GT(n, 0u);
    EXPECT_EQ(std::filesystem::path(path).filename(), "kobu_platform_win32_tests");
    EXPECT_EQ(GetModuleFileName(GetModuleHandle(nullptr), path, MAX_PATH), n);
    char tiny[4];
    // When the buffer is too small the result is the buffer size, 4, and the path is cut to three
    // characters and a terminator. The error code marks the cut.
    EXPECT_EQ(GetModuleFileName(nullptr, tiny, sizeof tiny), 4u);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    EXPECT_EQ(tiny[3], '\0');

    // The system looks these up by name and calls them through pointers.
    HMODULE ntdll = LoadLibrary("NTDLL.DLL");
    ASSERT_NE(ntdll, nullptr);
    using RtlGetVersionFn = NTSTATUS (*)(PRTL_OSVERSIONINFOW);
    auto rtlGetVersion = reinterpret_cast<RtlGetVersionFn>(GetProcAddress(ntdll, "RtlGetVersion"));
    ASSERT_NE(rtlGetVersion, nullptr);
    RTL_OSVERSIONINFOEXW v{};
    // The size must be set before the call, since it tells the function which of the version
    // structures it was given.
    v.dwOSVersionInfoSize = sizeof v;
    ASSERT_EQ(rtlGetVersion(reinterpret_cast<PRTL_OSVERSIONINFOW>(&v)), STATUS_SUCCESS);
    EXPECT_EQ(v.dwMajorVersion, 6u);
    EXPECT_EQ(v.dwMinorVersion, 3u);
    EXPECT_EQ(v.dwBuildNumber, 9600u);
    EXPECT_EQ(v.wProductType, VER_NT_WORKSTATION);
    EXPECT_TRUE(FreeLibrary(ntdll));

    HMODULE kernel32 = GetModuleHandle("kernel32.dll");
    ASSERT_NE(kernel32, nullptr);
    EXPECT_NE(GetProcAddress(kernel32, "SystemTimeToTzSpecificLocalTimeEx"), nullptr);
    EXPECT_EQ(GetProcAddress(kernel32, "NoSuchKobuFunction"), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PROC_NOT_FOUND));
    EXPECT_EQ(LoadLibrary("wmerror.dll"), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));

    // Static because its address stays registered after the test returns.
    static int marker = 0;
    KobuRegisterModuleExport("kobutest.dll", "Marker", &marker);
    // The name differs from the registered one in case only, and must still be found.
    EXPECT_EQ(reinterpret_cast<void*>(GetProcAddress(GetModuleHandle("KobuTest.dll"), "Marker")), &marker);
}

TEST(KernelModule, SharedLibrariesOverDlopen)
{
    HMODULE m = LoadLibrary("libm.so.6");
    ASSERT_NE(m, nullptr);
    using Fn = double (*)(double);
    auto cosine = reinterpret_cast<Fn>(GetProcAddress(m, "cos"));
    ASSERT_NE(cosine, nullptr);
    EXPECT_DOUBLE_EQ(cosine(0.0), 1.0);
    char path[MAX_PATH];
    EXPECT_GT(GetModuleFileName(m, path, MAX_PATH), 0u);
    EXPECT_NE(std::string(path).find("libm"), std::string::npos);
    EXPECT_TRUE(FreeLibrary(m));
}

TEST(KernelModule, VersionIsInjectable)
{
    OSVERSIONINFOEX v{};
    v.dwOSVersionInfoSize = sizeof v;
    ASSERT_TRUE(GetVersionEx(reinterpret_cast<LPOSVERSIONINFO>(&v)));
    EXPECT_EQ(v.dwMajorVersion, 6u);
    EXPECT_EQ(v.dwMinorVersion, 3u);
    KobuSetPlatformVersion(10, 0, 19045, VER_NT_WORKSTATION);
    RTL_OSVERSIONINFOW w{};
    w.dwOSVersionInfoSize = sizeof w;
    ASSERT_EQ(RtlGetVersion(&w), STATUS_SUCCESS);
    EXPECT_EQ(w.dwMajorVersion, 10u);
    EXPECT_EQ(w.dwBuildNumber, 19045u);
    KobuSetPlatformVersion(6, 3, 9600, VER_NT_WORKSTATION);
    // A size that fits no version structure must be refused.
    w.dwOSVersionInfoSize = 100;
    EXPECT_NE(RtlGetVersion(&w), STATUS_SUCCESS);
    BOOL wow = TRUE;
    EXPECT_TRUE(IsWow64Process(GetCurrentProcess(), &wow));
    EXPECT_FALSE(wow);
}

// Stands in for the processor's identification instruction, filling the four registers in the
// order EAX, EBX, ECX, EDX. Leaves it does not know return zeros.
void FakeCpu(int info[4], int leaf, int)
{
    static const char brand[48] = "  Intel(R) Core(TM) i7-4770 CPU @ 3.40GHz  ";
    std::memset(info, 0, 4 * sizeof(int));
    // The extended leaves start at 0x80000000, which is negative as an int, so the comparisons are
    // made unsigned.
    const unsigned l = static_cast<unsigned>(leaf);
    if (l == 0) {
        info[0] = 0xD;
        // The vendor text is spread over EBX, EDX and ECX in that order, hence the indices 1, 3,
        // 2.
        std::memcpy(&info[1], "Genu", 4);
        std::memcpy(&info[3], "ineI", 4);
        std::memcpy(&info[2], "ntel", 4);
    } else if (l == 1) {
        info[0] = 0x306C3;
    } else if (l == 0x80000000u) {
        info[0] = static_cast<int>(0x80000008u);
    } else if (l >= 0x80000002u && l <= 0x80000004u) {
        // Each of the three leaves carries 16 of the 48 bytes; leaf 0x80000003 starts at byte 16.
        std::memcpy(info, brand + 16 * (l - 0x80000002u), 16);
    }
}

TEST(KernelModule, ProcessorIdentificationAndSystemInformation)
{
    KobuSetCpuidOverride(FakeCpu);
    EXPECT_EQ(KobuCpuVendor(), "GenuineIntel");
    // The spaces around the text in the fake brand must be trimmed.
    EXPECT_EQ(KobuCpuBrand(), "Intel(R) Core(TM) i7-4770 CPU @ 3.40GHz");
    int r[4];
    __cpuid(r, 1);
    // The mask drops the stepping in the lowest four bits, so 0x306C3 becomes 0x306C0.
    EXPECT_EQ(r[0] & 0x0FFF3FF0, 0x306C0);
    // From here the real processor answers, so only a non-empty vendor can be expected.
    KobuSetCpuidOverride(nullptr);
    EXPECT_FALSE(KobuCpuVendor().empty());

    SYSTEM_INFO si;
    GetSystemInfo(&si);
    EXPECT_GE(si.dwNumberOfProcessors, 1u);
    EXPECT_EQ(si.dwAllocationGranularity, 65536u);
    EXPECT_GT(si.dwPageSize, 0u);
    MEMORYSTATUSEX ms{};
    EXPECT_FALSE(GlobalMemoryStatusEx(&ms)); // dwLength not set
    ms.dwLength = sizeof ms;
    ASSERT_TRUE(GlobalMemoryStatusEx(&ms));
    EXPECT_GT(ms.ullTotalPhys, 0u);
    EXPECT_LE(ms.ullAvailPhys, ms.ullTotalPhys);
    EXPECT_LE(ms.dwMemoryLoad, 100u);

    // SetErrorMode returns the previous mode, so this call both saves it and clears it, and the
    // next one must return 0.
    const UINT old = SetErrorMode(0);
    EXPECT_EQ(SetErrorMode(old | SEM_FAILCRITICALERRORS), 0u);
    EXPECT_EQ(GetErrorMode() & SEM_FAILCRITICALERRORS, SEM_FAILCRITICALERRORS);
    SetErrorMode(old);
}

} // namespace
