/*
 * Checks that a guarded call turns an abort, an exception or a fault into E_FAIL for that call
 * alone, and that the processor and Windows version queries report what the platform layer tells
 * them. CallWithAbortGuard runs a callable, counts its aborts in AbortFaultCount and in an
 * optional running total, and puts the earlier signal handlers back. The processor tests feed
 * FormatQuickSyncCpuText directly, then replace the CPUID source to drive CheckQuickSyncCpu
 * through the same texts. Overrides are process-wide state, so the tests that set them also set
 * them back.
 */
#include "core/base/ProcessHelpers.h"

#include "win32/Kernel.h"

#include <gtest/gtest.h>

#include <cstring>

#include <csignal>
#include <cstdlib>
#include <stdexcept>
#include <thread>

namespace {

// Searching backwards from position 0 can match only at the start, so the rest of the string is
// not scanned.
bool StartsWith(const std::string& s, const std::string& prefix) { return s.rfind(prefix, 0) == 0; }

// Returns the SIGABRT handler now installed. Passing null as the new action makes sigaction a pure
// query, so looking does not disturb what is being tested.
void (*CurrentAbortHandler())(int)
{
    struct sigaction action {};
    sigaction(SIGABRT, nullptr, &action);
    return action.sa_handler;
}

} // namespace

TEST(ProcessHelpers, AbortInsideAGuardedCallFailsTheCallOnly)
{
    const auto before = CurrentAbortHandler();
    int32_t total = 0;
    // S_FALSE is a success code other than S_OK, so getting it back shows that the callable's own
    // result is passed through.
    EXPECT_EQ(CallWithAbortGuard([] { return S_FALSE; }, &total), S_FALSE);
    EXPECT_EQ(total, 0);
    EXPECT_EQ(AbortFaultCount.load(), 0);
    // Repeated aborts are each caught.
    for (int i = 1; i <= 3; ++i) {
        EXPECT_EQ(CallWithAbortGuard(
                      [] {
                          // If a SIGABRT handler simply returned, abort() would still end the
                          // process, so the guard has to leave the callable without returning into
                          // it. The unreachable return gives the lambda its result type.
                          std::abort();
                          return S_OK;
                      },
                      &total),
                  E_FAIL);
        // The counter starts again with each guarded call, while total adds up over them: after
        // the third pass they are 1 and 3.
        EXPECT_EQ(AbortFaultCount.load(), 1);
        EXPECT_EQ(total, i);
    }
    // The total may be left out, and a call without an abort brings the counter back to 0.
    EXPECT_EQ(CallWithAbortGuard([] { return S_OK; }), S_OK);
    EXPECT_EQ(AbortFaultCount.load(), 0);
    EXPECT_EQ(CurrentAbortHandler(), before);
}

TEST(ProcessHelpers, AbortOnAnotherThreadsGuardedCall)
{
    HRESULT result = S_OK;
    int32_t total = 0;
    std::thread worker([&] {
        result = CallWithAbortGuard(
            [] {
                // The signal goes to the thread that raises it. Unlike abort(), raise() comes back
                // if the handler returns, and the call would then give S_OK instead of E_FAIL.
                raise(SIGABRT);
                return S_OK;
            },
            &total);
    });
    // The worker writes both locals by reference; joining it first makes them valid to read here.
    worker.join();
    EXPECT_EQ(result, E_FAIL);
    EXPECT_EQ(total, 1);
}

TEST(ProcessHelpers, NestedGuardsEachEndTheirOwnCall)
{
    int32_t inner = 0;
    HRESULT innerResult = S_OK;
    const HRESULT outer = CallWithAbortGuard([&] {
        innerResult = CallWithAbortGuard(
            [] {
                std::abort();
                return S_OK;
            },
            &inner);
        // Reached only if the inner guard ended its own call and no more, which the outer S_FALSE
        // proves.
        return S_FALSE;
    });
    EXPECT_EQ(innerResult, E_FAIL);
    EXPECT_EQ(inner, 1);
    EXPECT_EQ(outer, S_FALSE);
}

TEST(ProcessHelpers, ExceptionsAndFaultsInsideAGuardedCallFailItUncounted)
{
    struct sigaction segvBefore {};
    sigaction(SIGSEGV, nullptr, &segvBefore);
    int32_t total = 0;
    EXPECT_EQ(CallWithAbortGuard(
                  []() -> HRESULT {
                      throw std::runtime_error("inside a decoder");
                  },
                  &total),
              E_FAIL);
    // An access violation: a write to an address no mapping holds.
    EXPECT_EQ(CallWithAbortGuard(
                  [] {
                      // Being volatile, the address is unknown to the compiler, which must then
                      // emit the write as it stands.
                      static volatile uintptr_t nowhere = 64;
                      *reinterpret_cast<volatile int*>(nowhere) = 1;
                      return S_OK;
                  },
                  &total),
              E_FAIL);
    EXPECT_EQ(CallWithAbortGuard(
                  [] {
                      raise(SIGFPE);
                      return S_OK;
                  },
                  &total),
              E_FAIL);
    // All three calls failed, but only aborts are added to the total.
    EXPECT_EQ(total, 0);
    struct sigaction segvAfter {};
    sigaction(SIGSEGV, nullptr, &segvAfter);
    EXPECT_EQ(segvAfter.sa_handler, segvBefore.sa_handler);
}

TEST(ProcessHelpers, QuickSyncTexts)
{
    EXPECT_TRUE(StartsWith(FormatQuickSyncCpuText("AuthenticAMD", "AMD Ryzen 7", 0x00A50F00),
                           "This computer does not have an Intel CPU.\n\nOnly specific Intel CPU's"));
    // A brand of spaces alone counts as none, and that decides the text even though this signature
    // is among the listed ones below.
    EXPECT_TRUE(StartsWith(FormatQuickSyncCpuText("GenuineIntel", "   ", 0x000306A9),
                           "The Intel CPU in this computer does not support QuickSync hardware acceleration."));
    struct Case {
        uint32_t signature;
        const char* suffix;
    };
    // Signatures of one generation may differ in several digits. The last entry is 0x000506E3 with
    // bits 14 and 28 set as well, and must still give Skylake.
    const Case listed[] = {{0x000206A7, " (2nd generation Sandy Bridge)"}, {0x000206D7, " (2nd generation Sandy Bridge)"},
                           {0x000306A9, " (3nd generation Ivy Bridge)"},   {0x000306C3, " (4th generation Haswell)"},
                           {0x00040661, " (4th generation Haswell)"},      {0x000306D4, " (5th generation Broadwell)"},
                           {0x00040671, " (5th generation Broadwell)"},    {0x000506E3, " (6th generation Skylake)"},
                           {0x100546E3, " (6th generation Skylake)"}};   // bits outside the mask are ignored
    for (const Case& c : listed) {
        // The spaces around the brand are trimmed before the suffix is added.
        const std::string text = FormatQuickSyncCpuText("GenuineIntel", "  Intel(R) Core(TM) i7 CPU  ", c.signature);
        EXPECT_TRUE(StartsWith(text, std::string("The Intel CPU in this computer is:\n\nIntel(R) Core(TM) i7 CPU") +
                                         c.suffix + "\n\nMost Intel 2nd Generation (Sandy Bridge) and later"))
            << std::hex << c.signature << ": " << text;
    }
    // This signature matches no listed generation, so the brand stands without a suffix and the
    // advice changes.
    const std::string other = FormatQuickSyncCpuText("GenuineIntel", "Intel(R) Xeon(R) CPU", 0x000906EA);
    EXPECT_TRUE(StartsWith(other, "The Intel CPU in this computer is:\n\nIntel(R) Xeon(R) CPU\n\nThis CPU does not seem "
                                  "to support QuickSync hardware acceleration."))
        << other;
    // The probe of this machine gives one of the texts.
    const std::string here = CheckQuickSyncCpu();
    EXPECT_TRUE(StartsWith(here, "This computer does not have an Intel CPU.") ||
                StartsWith(here, "The Intel CPU in this computer"))
        << here;
}

namespace {

// A Skylake processor: vendor, signature 0x506E3 and a brand string padded with spaces.
void FakeIntelCpu(int info[4], int leaf, int)
{
    // 48 characters and a terminator: three leaves of 16 bytes each.
    static const char brand[49] = "    Intel(R) Core(TM) i7-6700 CPU @ 3.40GHz     ";
    // Leaves not handled below answer with zeros.
    std::memset(info, 0, 4 * sizeof(int));
    // The extended leaves are negative as int, so the range comparisons need the unsigned value.
    const uint32_t l = static_cast<uint32_t>(leaf);
    if (l == 0) {
        info[0] = 0x16;
        // CPUID spreads the vendor over EBX, EDX and ECX in that order, hence indexes 1, 3 and 2.
        std::memcpy(&info[1], "Genu", 4);
        std::memcpy(&info[3], "ineI", 4);
        std::memcpy(&info[2], "ntel", 4);
    } else if (l == 1) {
        info[0] = 0x000506E3;
    } else if (l == 0x80000000u) {
        info[0] = static_cast<int>(0x80000008u);
    } else if (l >= 0x80000002u && l <= 0x80000004u) {
        // Leaf 0x80000003, for example, copies characters 16 to 31.
        std::memcpy(info, brand + 16 * (l - 0x80000002u), 16);
    }
}

// An Intel processor whose extended leaves end before the brand string.
void FakeIntelCpuWithoutBrand(int info[4], int leaf, int subleaf)
{
    FakeIntelCpu(info, leaf, subleaf);
    if (static_cast<uint32_t>(leaf) == 0x80000000u)
        info[0] = static_cast<int>(0x80000001u);
}

} // namespace

TEST(ProcessHelpers, QuickSyncTextOfTheProcessor)
{
    KobuSetCpuidOverride(FakeIntelCpu);
    const std::string text = CheckQuickSyncCpu();
    KobuSetCpuidOverride(FakeIntelCpuWithoutBrand);
    const std::string noBrand = CheckQuickSyncCpu();
    // Removed before the checks, so a failing one cannot leave a fake processor to later tests.
    KobuSetCpuidOverride(nullptr);
    EXPECT_TRUE(StartsWith(text, "The Intel CPU in this computer is:\n\nIntel(R) Core(TM) i7-6700 CPU @ 3.40GHz "
                                 "(6th generation Skylake)\n\nMost Intel 2nd Generation"))
        << text;
    EXPECT_TRUE(StartsWith(noBrand, "The Intel CPU in this computer does not support QuickSync")) << noBrand;
}

TEST(ProcessHelpers, WindowsVersionComesFromThePlatform)
{
    // Values no platform reports, so the checks below cannot pass on leftovers.
    WindowsVersion = {1, 2, 3, 4};
    ASSERT_TRUE(QueryWindowsVersion());
    EXPECT_EQ(WindowsVersion.major, 6u);
    EXPECT_EQ(WindowsVersion.minor, 3u);
    EXPECT_EQ(WindowsVersion.build, 9600u);
    EXPECT_EQ(WindowsVersion.productType, 1u);
    KobuSetPlatformVersion(10, 0, 19045, 1);
    EXPECT_TRUE(QueryWindowsVersion());
    // Changing the platform does not touch WindowsVersion, which keeps 10.0.19045 until the next
    // query. The query at the end brings it back in line for later tests.
    KobuSetPlatformVersion(6, 3, 9600, 1);
    EXPECT_EQ(WindowsVersion.major, 10u);
    EXPECT_EQ(WindowsVersion.minor, 0u);
    EXPECT_EQ(WindowsVersion.build, 19045u);
    EXPECT_TRUE(QueryWindowsVersion());
}
