#include "web/WebBrowserControl.h"

#include "ui/UiWidgets.h"
#include "web/WebEngineSetup.h"

#include <QWebEnginePage>
#include <QWebEngineSettings>
#include <QWebEngineView>

#include <memory>
#include <mutex>

namespace kobu::ui {

namespace {

class BrowserPage final : public QWebEnginePage {
public:
    BrowserPage(QWebEngineProfile* profile, QObject* parent, std::shared_ptr<const WebBrowserEvents> events)
        : QWebEnginePage(profile, parent), m_events(std::move(events))
    {
    }

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType, bool isMainFrame) override
    {
        if (!isMainFrame || !m_events->beforeNavigate)
            return true;
        return m_events->beforeNavigate(url.toString().toStdString());
    }
    // The page's console is its own business.
    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel, const QString&, int, const QString&) override {}

private:
    std::shared_ptr<const WebBrowserEvents> m_events;
};

class BrowserView final : public HostedWidget<QWebEngineView> {
public:
    using HostedWidget::HostedWidget;
};

class WebBrowserControl final : public Control {
public:
    using Control::Control;

    QWidget* CreateWidget(QWidget* parent, const CREATESTRUCT&) override
    {
        auto* view = new BrowserView(&host, parent);
        view->setContextMenuPolicy(Qt::NoContextMenu);
        auto* page = new BrowserPage(KobuWebProfile(), view, m_events);
        // The program's own pages may show pictures from the map service.
        page->settings()->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, true);
        page->settings()->setAttribute(QWebEngineSettings::ErrorPageEnabled, false);
        view->setPage(page);
        QObject::connect(page, &QWebEnginePage::loadStarted, view, [e = m_events] {
            if (e->loadStarted)
                e->loadStarted();
        });
        QObject::connect(page, &QWebEnginePage::loadProgress, view, [e = m_events](int percent) {
            if (e->progress)
                e->progress(percent);
        });
        QObject::connect(page, &QWebEnginePage::loadFinished, view, [e = m_events, page](bool ok) {
            if (e->loadFinished)
                e->loadFinished(ok, page->url().toString().toStdString());
        });
        QObject::connect(page, &QWebEnginePage::titleChanged, view, [e = m_events](const QString& title) {
            if (e->titleChanged)
                e->titleChanged(title.toStdString());
        });
        QObject::connect(page, &QWebEnginePage::linkHovered, view, [e = m_events](const QString& url) {
            if (e->statusText)
                e->statusText(url.toStdString());
        });
        m_view = view;
        return view;
    }

    QWebEngineView* View() const { return m_view; }
    void SetEvents(WebBrowserEvents events) { *m_events = std::move(events); }

private:
    QPointer<QWebEngineView> m_view;
    // Shared with the page, which may outlive the control by a moment.
    std::shared_ptr<WebBrowserEvents> m_events = std::make_shared<WebBrowserEvents>();
};

} // namespace

} // namespace kobu::ui

void RegisterWebBrowserClass()
{
    static std::once_flag once;
    std::call_once(once, [] {
        kobu::ui::RegisterControlClass(kWebBrowserClass, [](kobu::ui::HostedWindow& h) {
            return std::make_unique<kobu::ui::WebBrowserControl>(h);
        });
    });
}

namespace {

kobu::ui::WebBrowserControl* ControlOf(HWND control)
{
    kobu::ui::HostedWindow* host = kobu::ui::HostOf(control);
    return host ? dynamic_cast<kobu::ui::WebBrowserControl*>(host->control.get()) : nullptr;
}

} // namespace

QWebEngineView* WebBrowserView(HWND control)
{
    auto* c = ControlOf(control);
    return c ? c->View() : nullptr;
}

void SetWebBrowserEvents(HWND control, WebBrowserEvents events)
{
    if (auto* c = ControlOf(control))
        c->SetEvents(std::move(events));
}
