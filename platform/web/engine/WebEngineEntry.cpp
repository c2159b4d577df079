// The module's one entry point (web/WebEngineModule.h).

#include "WebEngineView.h"

#include <QQuickWindow>
#include <QSGRendererInterface>

#include <new>

namespace {

KobuWebView* CreateView(QWidget* parent, WebRequestFilter filter)
{
    // What the engine asks of Qt Quick before its first window, loaded after the application started.
    static const bool quickReady = [] {
        QQuickWindow::setGraphicsApi(QSGRendererInterface::OpenGLRhi);
        return true;
    }();
    (void)quickReady;
    return new (std::nothrow) WebEngineView(parent, filter);
}

const KobuWebEngineModule g_module{kWebEngineModuleVersion, &CreateView};

} // namespace

extern "C" __attribute__((visibility("default"))) const KobuWebEngineModule* KobuWebEngineModuleEntry()
{
    return &g_module;
}
