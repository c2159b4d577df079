/*
 * Shows web pages in a QWebEngineView and passes the page's signals to handlers the owner can
 * replace at any time. The handlers sit in one shared object, which the page and the signal
 * connections hold as well, so they find the current set when something happens. RunScript and
 * Print turn the engine's asynchronous answers into blocking calls: each puts its result in shared
 * state, starts the work and sits in WaitFor until the callback or the time limit ends the wait.
 */
#include "WebEngineView.h"

#include "WebEngineProfile.h"

#include <QEventLoop>
#include <QPrintDialog>
#include <QPrinter>
#include <QTimer>
#include <QUrl>
#include <QVariant>
#include <QWebEnginePage>
#include <QWebEngineSettings>
#include <QWebEngineView>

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
        // Frames inside the page navigate without the owner being asked, and so does the main
        // frame while no handler is set.
        if (!isMainFrame || !m_events->beforeNavigate)
            return true;
        return m_events->beforeNavigate(url.toString().toStdString());
    }
    // The page's console is its own business.
    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel, const QString&, int, const QString&) override {}

private:
    std::shared_ptr<const WebBrowserEvents> m_events;
};

// Waits until done says so or the time is up, handling Qt's events but not input.
void WaitFor(const bool& done, QEventLoop*& waiting, std::chrono::milliseconds wait)
{
    // The callback may already have run, and then nothing would be left to quit the loop before
    // the timeout.
    if (done)
        return;
    QEventLoop loop;
    waiting = &loop;
    // With the loop as its context, the timer is dropped if the loop is destroyed first.
    QTimer::singleShot(wait, &loop, &QEventLoop::quit);
    // Leaving out socket notifiers holds back the windows' message queue, as RunScriptCall
    // promises its callers.
    loop.exec(QEventLoop::ExcludeUserInputEvents | QEventLoop::ExcludeSocketNotifiers);
    // The loop dies with this frame, so a callback that comes after the timeout must find null
    // here.
    waiting = nullptr;
}

} // namespace

WebEngineView::WebEngineView(QWidget* parent, WebRequestFilter filter)
{
    auto* view = new QWebEngineView(parent);
    view->setContextMenuPolicy(Qt::NoContextMenu);
    auto* page = new BrowserPage(KobuWebProfile(filter), view, m_events);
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
}

// The handlers are emptied first, so signals sent while the view is torn down reach nobody.
WebEngineView::~WebEngineView()
{
    *m_events = {};
    // Null if the parent widget has already deleted the view; the delete then does nothing.
    delete m_view.data();
}

QWidget* WebEngineView::Widget() { return m_view; }

void WebEngineView::Navigate(const std::string& url)
{
    if (m_view)
        m_view->setUrl(QUrl(QString::fromStdString(url)));
}

// Writes into the shared object instead of replacing the pointer, so the page and the connections
// made in the constructor see the new handlers.
void WebEngineView::SetEvents(WebBrowserEvents events) { *m_events = std::move(events); }

bool WebEngineView::RunScript(const std::string& script, std::chrono::milliseconds wait, QVariant* value)
{
    if (!m_view)
        return false;
    // The answer may come after the wait ended: it finds the state, not this frame.
    struct State {
        bool done = false;
        QVariant answer;
        QEventLoop* loop = nullptr;
    };
    auto state = std::make_shared<State>();
    m_view->page()->runJavaScript(QString::fromStdString(script), [state](const QVariant& v) {
        state->done = true;
        state->answer = v;
        if (state->loop)
            state->loop->quit();
    });
    WaitFor(state->done, state->loop, wait);
    if (state->done && value)
        *value = state->answer;
    // False means no answer came in time, and value is then left as it was.
    return state->done;
}

bool WebEngineView::Print(const char* pdfPath, const std::function<void()>& prepare, std::chrono::milliseconds wait)
{
    if (!m_view)
        return false;
    // The engine prints after the call returns: the printer lives until it says it finished.
    auto printer = std::make_shared<QPrinter>(QPrinter::HighResolution);
    if (pdfPath) {
        printer->setOutputFormat(QPrinter::PdfFormat);
        printer->setOutputFileName(QString::fromUtf8(pdfPath));
    } else {
        QPrintDialog dialog(printer.get(), m_view);
        if (dialog.exec() != QDialog::Accepted)
            return false;
    }
    if (prepare)
        prepare();
    // The dialog and prepare can both run events in which the view is destroyed, so the pointer is
    // checked again.
    if (!m_view)
        return false;
    struct Outcome {
        bool finished = false, ok = false;
        QEventLoop* loop = nullptr;
    };
    auto outcome = std::make_shared<Outcome>();
    // Connected before print starts, so the signal can't be missed. The lambda also holds the
    // printer, which keeps it alive when the wait ends before the engine is done.
    QObject::connect(
        m_view, &QWebEngineView::printFinished, m_view,
        [outcome, printer](bool success) {
            outcome->finished = true;
            outcome->ok = success;
            if (outcome->loop)
                outcome->loop->quit();
        },
        Qt::SingleShotConnection);
    m_view->print(printer.get());
    WaitFor(outcome->finished, outcome->loop, wait);
    // Still false when the wait ran out, just as for a failed print.
    return outcome->ok;
}
