/*
 * Makes the window class whose windows each hold a web page view. Registration stores a factory,
 * the factory's control asks the engine module for a view when its widget is created, and the two
 * access functions find that view again from the window handle.
 */
#include "web/WebBrowserControl.h"

#include "ui/UiWidgets.h"
#include "web/WebEngineSetup.h"

#include <QVBoxLayout>

#include <memory>
#include <mutex>

namespace kobu::ui {

namespace {

class BrowserHost final : public HostedWidget<QWidget> {
public:
    using HostedWidget::HostedWidget;
};

class WebBrowserControl final : public Control {
public:
    using Control::Control;

    // Without a module or a view the empty holder is still returned, so the window exists and
    // WebBrowserView gives null for it; callers must check that.
    QWidget* CreateWidget(QWidget* parent, const CREATESTRUCT&) override
    {
        auto* holder = new BrowserHost(&host, parent);
        const KobuWebEngineModule* module = WebEngineModule();
        if (module)
            m_view.reset(module->createView(holder, &WebRequestAllowed));
        if (m_view) {
            auto* layout = new QVBoxLayout(holder);
            layout->setContentsMargins(0, 0, 0, 0);
            layout->addWidget(m_view->Widget());
            holder->setFocusProxy(m_view->Widget());
        }
        return holder;
    }

    KobuWebView* View() const { return m_view.get(); }

private:
    std::unique_ptr<KobuWebView> m_view;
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
    // The cast gives null for a hosted window of another class, so a wrong handle ends as a null
    // view.
    return host ? dynamic_cast<kobu::ui::WebBrowserControl*>(host->control.get()) : nullptr;
}

} // namespace

KobuWebView* WebBrowserView(HWND control)
{
    auto* c = ControlOf(control);
    return c ? c->View() : nullptr;
}

void SetWebBrowserEvents(HWND control, WebBrowserEvents events)
{
    if (KobuWebView* view = WebBrowserView(control))
        view->SetEvents(std::move(events));
}
