#pragma once
// The running system's version, the abort guard around calls into other makers' decoders and
// compressors, and the QuickSync processor text.

#include "win32/WinError.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

struct WindowsVersionRecord {
    uint32_t major = 0;
    uint32_t minor = 0;
    uint32_t build = 0;
    uint32_t productType = 0;
};

// Filled once at start-up by QueryWindowsVersion; all 0 when the query failed.
extern WindowsVersionRecord WindowsVersion;

// Clears WindowsVersion and fills it from the platform; false (record all 0) when that fails.
bool QueryWindowsVersion();

// Abort signals raised inside guarded calls since the last guard began.
extern std::atomic<int32_t> AbortFaultCount;

// The abort-signal handler of the guard: counts the fault and leaves the guarded call.
void OnAbortSignal(int signalNumber);

// Runs the call with the abort guard. An abort, an exception or a fault (access violation, bus
// error, arithmetic or illegal instruction) raised on this thread inside it ends the call with
// E_FAIL and the process goes on; only aborts are counted. The counter is cleared first; its final
// value is added to *total when given.
HRESULT CallWithAbortGuard(const std::function<HRESULT()>& call, int32_t* total = nullptr);

// Why Intel QuickSync hardware acceleration is not available on this computer.
std::string CheckQuickSyncCpu();
// The same for a given processor: vendor of leaf 0, brand string, signature of leaf 1.
std::string FormatQuickSyncCpuText(const std::string& vendor, const std::string& brand, uint32_t signature);
