/*
 * Decides whether a page's request may go out and remembers the refused ones. The flag is atomic
 * and the list has a lock, because the engine asks on its network thread while other threads set
 * the policy or read the list.
 */
#include "web/WebEngineSetup.h"

#include <atomic>
#include <cstring>
#include <mutex>

namespace {

std::atomic<bool> g_networkAllowed{true};
std::mutex g_refusedLock;
std::vector<std::string> g_refused;

bool IsLocal(const char* scheme)
{
    for (const char* local : {"qrc", "data", "about", "blob"})
        if (std::strcmp(scheme, local) == 0)
            return true;
    return false;
}

} // namespace

void SetWebNetworkAllowed(bool allowed) { g_networkAllowed.store(allowed); }

bool WebNetworkAllowed() { return g_networkAllowed.load(); }

std::vector<std::string> WebRefusedRequests()
{
    std::lock_guard<std::mutex> g(g_refusedLock);
    return g_refused;
}

void ClearWebRefusedRequests()
{
    std::lock_guard<std::mutex> g(g_refusedLock);
    g_refused.clear();
}

bool WebRequestAllowed(const char* scheme, const char* url)
{
    // With the network off, "data" still passes, while "https" or a null scheme is refused and
    // recorded.
    if (g_networkAllowed.load() || IsLocal(scheme ? scheme : ""))
        return true;
    std::lock_guard<std::mutex> g(g_refusedLock);
    g_refused.push_back(url ? url : "");
    return false;
}
