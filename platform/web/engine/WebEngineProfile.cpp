/*
 * Builds the one web engine profile that the views share. The first call adds the needed Chromium
 * switches to the environment, then creates the profile with its cache and cookies in memory and
 * installs the interceptor that puts requests to the filter. That order matters, because the
 * engine doesn't read the variable again once it runs.
 */
#include "WebEngineProfile.h"

#include <QGuiApplication>
#include <QUrl>
#include <QWebEngineProfile>
#include <QWebEngineUrlRequestInterceptor>

#include <cstdlib>
#include <string>
#include <unistd.h>

namespace {

class NetworkPolicy final : public QWebEngineUrlRequestInterceptor {
public:
    NetworkPolicy(WebRequestFilter filter, QObject* parent) : QWebEngineUrlRequestInterceptor(parent), m_filter(filter) {}
    void interceptRequest(QWebEngineUrlRequestInfo& info) override
    {
        const QUrl& url = info.requestUrl();
        // A false answer blocks the request; without a filter nothing is blocked. Both strings are
        // temporaries, so the filter must copy what it wants to keep.
        if (m_filter && !m_filter(url.scheme().toUtf8().constData(), url.toString().toUtf8().constData()))
            info.block(true);
    }

private:
    WebRequestFilter m_filter;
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

QWebEngineProfile* KobuWebProfile(WebRequestFilter filter)
{
    static QWebEngineProfile* profile = [filter] {
        SetChromiumSwitches();
        // No storage name: the profile lives in memory only.
        auto* p = new QWebEngineProfile(qApp);
        p->setHttpCacheType(QWebEngineProfile::MemoryHttpCache);
        p->setPersistentCookiesPolicy(QWebEngineProfile::NoPersistentCookies);
        // The interceptor is a child of the profile and is destroyed with it.
        p->setUrlRequestInterceptor(new NetworkPolicy(filter, p));
        return p;
    }();
    return profile;
}
