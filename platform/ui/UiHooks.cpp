// Window hooks of the computer-based-training kind: a chain per thread, newest first.

#include "ui/UiInternal.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <vector>

namespace kobu::ui {

namespace {

struct Hook {
    HHOOK handle;
    HOOKPROC proc;
};

std::mutex g_lock;
std::map<DWORD, std::vector<Hook>> g_chains;   // by thread
uintptr_t g_lastHandle = 0;

// The chain being called on this thread and the hook it is at, for CallNextHookEx.
struct ChainCall {
    std::vector<Hook> chain;
    size_t at = 0;
};
thread_local ChainCall* t_call = nullptr;

LRESULT CallFrom(ChainCall& call, size_t index, int code, WPARAM wParam, LPARAM lParam)
{
    if (index >= call.chain.size())
        return 0;
    ChainCall* outer = std::exchange(t_call, &call);
    const size_t was = std::exchange(call.at, index);
    const LRESULT r = call.chain[index].proc(code, wParam, lParam);
    call.at = was;
    t_call = outer;
    return r;
}

} // namespace

bool HaveCbtHooks()
{
    std::lock_guard<std::mutex> g(g_lock);
    auto it = g_chains.find(GetCurrentThreadId());
    return it != g_chains.end() && !it->second.empty();
}

LRESULT CallCbtHooks(int code, WPARAM wParam, LPARAM lParam)
{
    ChainCall call;
    {
        std::lock_guard<std::mutex> g(g_lock);
        auto it = g_chains.find(GetCurrentThreadId());
        if (it == g_chains.end() || it->second.empty())
            return 0;
        // A hook that unhooks itself or another while the chain runs does not change this call.
        call.chain = it->second;
    }
    return CallFrom(call, 0, code, wParam, lParam);
}

} // namespace kobu::ui

using namespace kobu::ui;

HHOOK SetWindowsHookEx(int idHook, HOOKPROC lpfn, HINSTANCE, DWORD dwThreadId)
{
    if (idHook != WH_CBT) {
        SetLastError(ERROR_INVALID_HOOK_FILTER);
        return nullptr;
    }
    if (!lpfn) {
        SetLastError(ERROR_INVALID_FILTER_PROC);
        return nullptr;
    }
    if (dwThreadId == 0) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return nullptr;
    }
    std::lock_guard<std::mutex> g(g_lock);
    auto handle = reinterpret_cast<HHOOK>(++g_lastHandle);
    auto& chain = g_chains[dwThreadId];
    chain.insert(chain.begin(), Hook{handle, lpfn});
    return handle;
}

BOOL UnhookWindowsHookEx(HHOOK hhk)
{
    std::lock_guard<std::mutex> g(g_lock);
    for (auto it = g_chains.begin(); it != g_chains.end(); ++it) {
        auto& chain = it->second;
        auto hook = std::find_if(chain.begin(), chain.end(), [hhk](const Hook& h) { return h.handle == hhk; });
        if (hook == chain.end())
            continue;
        chain.erase(hook);
        if (chain.empty())
            g_chains.erase(it);
        return TRUE;
    }
    SetLastError(ERROR_INVALID_HOOK_HANDLE);
    return FALSE;
}

// As on the platform, the chain goes on from the hook that is running; hhk is not needed for that.
LRESULT CallNextHookEx(HHOOK, int nCode, WPARAM wParam, LPARAM lParam)
{
    if (!t_call)
        return 0;
    return CallFrom(*t_call, t_call->at + 1, nCode, wParam, lParam);
}
