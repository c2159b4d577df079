#include "web/WebEngineSetup.h"

#include <QGuiApplication>
#include <QUrl>
#include <QWebEngineProfile>
#include <QWebEngineUrlRequestInterceptor>

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <unistd.h>

namespace {

std::atomic<bool> g_networkAllowed{true};
std::mutex g_refusedLock;
std::vector<std::string> g_refused;

bool IsLocal(const QUrl& url)
{
    const QString scheme = url.scheme();
    return scheme == "qrc" || scheme == "data" || scheme == "about" || scheme == "blob";
}

class NetworkPolicy final : public QWebEngineUrlRequestInterceptor {
public:
    using QWebEngineUrlRequestInterceptor::QWebEngineUrlRequestInterceptor;
    void interceptRequest(QWebEngineUrlRequestInfo& info) override
    {
        if (g_networkAllowed.load() || IsLocal(info.requestUrl()))
            return;
        info.block(true);
        std::lock_guard<std::mutex> g(g_refusedLock);
        g_refused.push_back(info.requestUrl().toString().toStdString());
    }
};

void AddChromiumSwitch(std::string& flags, const char* name)
{
    if (flags.find(name) == std::string::npos)
        flags += std::string(flags.empty() ? "" : " ") + name;
}

// Chromium reads its switches when the engine starts, at the first profile.
void SetChromiumSwitches()
{
    const char* given = std::getenv("QTWEBENGINE_CHROMIUM_FLAGS");
    std::string flags = given ? given : "";
    if (geteuid() == 0)
        AddChromiumSwitch(flags, "--no-sandbox");
    if (QGuiApplication::platformName() == "offscreen")
        AddChromiumSwitch(flags, "--disable-gpu");
    setenv("QTWEBENGINE_CHROMIUM_FLAGS", flags.c_str(), 1);
}

} // namespace

QWebEngineProfile* KobuWebProfile()
{
    static QWebEngineProfile* profile = [] {
        SetChromiumSwitches();
        // No storage name: the profile lives in memory only.
        auto* p = new QWebEngineProfile(qApp);
        p->setHttpCacheType(QWebEngineProfile::MemoryHttpCache);
        p->setPersistentCookiesPolicy(QWebEngineProfile::NoPersistentCookies);
        p->setUrlRequestInterceptor(new NetworkPolicy(p));
        return p;
    }();
    return profile;
}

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
