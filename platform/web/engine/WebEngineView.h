#pragma once
// The module's page view: a QWebEngineView whose page tells its owner of the main frame's events,
// runs scripts and prints.

#include "web/WebEngineModule.h"

#include <QPointer>

#include <memory>

class QWebEngineView;

class WebEngineView final : public KobuWebView {
public:
    WebEngineView(QWidget* parent, WebRequestFilter filter);
    ~WebEngineView() override;

    QWidget* Widget() override;
    void Navigate(const std::string& url) override;
    void SetEvents(WebBrowserEvents events) override;
    bool RunScript(const std::string& script, std::chrono::milliseconds wait, QVariant* value) override;
    bool Print(const char* pdfPath, const std::function<void()>& prepare, std::chrono::milliseconds wait) override;

private:
    QPointer<QWebEngineView> m_view;
    // Shared with the page, which may outlive this object by a moment.
    std::shared_ptr<WebBrowserEvents> m_events = std::make_shared<WebBrowserEvents>();
};
