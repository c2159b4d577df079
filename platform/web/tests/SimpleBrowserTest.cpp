// The web page host: script calls only once the main frame has loaded and with their arguments in
// order, the records of the main frame's events (a frame inside the page sets nothing), right
// clicks kept from the page, the network refused, printing to a file.

#include "web/SimpleBrowser.h"
#include "web/WebBrowserControl.h"
#include "web/WebEngineSetup.h"
#include "web/WebScriptCall.h"

#include "ui/UiTest.h"
#include "win32/MessageBox.h"

#include <QTest>
#include <QUrl>
#include <QWebEngineView>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <vector>

namespace {

// The parent of the host: records the event codes it is told of, and may cancel navigations.
class EventParent : public CWnd {
public:
    std::vector<UINT> codes;
    std::vector<std::string> urls;
    bool cancelNavigations = false;

    bool Make()
    {
        return CreateEx(0, AfxRegisterWndClass(0), "web host test", WS_OVERLAPPEDWINDOW | WS_VISIBLE,
                        CRect(40, 40, 640, 480), nullptr, 0) != FALSE;
    }
    int Count(UINT code) const { return int(std::count(codes.begin(), codes.end(), code)); }

protected:
    // Takes the code and URL out of the record during the call. The answer is 1, which cancels,
    // only for a before-navigate record while cancelNavigations is set; other records of the host
    // get 0.
    BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result) override
    {
        if (wParam != SimpleBrowser::kHostId)
            return CWnd::OnNotify(wParam, lParam, result);
        const auto* record = reinterpret_cast<const SimpleBrowserEvent*>(lParam);
        codes.push_back(record->hdr.code);
        if (record->hdr.code == SimpleBrowserBeforeNavigate)
            urls.push_back(record->url);
        *result = record->hdr.code == SimpleBrowserBeforeNavigate && cancelNavigations ? 1 : 0;
        return TRUE;
    }
};

// Pumps before each check and gives up after ms. The condition may run many times, so it must bear
// being repeated.
bool WaitFor(const std::function<bool()>& condition, int ms = 20000)
{
    return QTest::qWaitFor(
        [&] {
            KobuUiPump(5);
            return condition();
        },
        ms);
}

// Null when the control has no view or its widget is not a QWebEngineView.
QWebEngineView* ViewOf(SimpleBrowser& browser)
{
    KobuWebView* view = WebBrowserView(browser.ControlWindow());
    return view ? qobject_cast<QWebEngineView*>(view->Widget()) : nullptr;
}

// Percent-encoding keeps characters of the page from being read as URL syntax: the "#" in kPage's
// "#8c8" would otherwise begin a fragment and cut the page off there.
std::string DataUrl(const std::string& html)
{
    return "data:text/html;charset=utf-8," + QUrl::toPercentEncoding(QString::fromStdString(html)).toStdString();
}

// The page notes the button number of each mouse press (0 left, 2 right), and three() returns its
// arguments joined with "|", so a lost, swapped or altered one shows in the result.
const char* kPage = "<html><body style='margin:0'><div id=d style='width:100%;height:400px;background:#8c8'></div>"
                    "<script>"
                    "var downs=[];document.addEventListener('mousedown',function(e){downs.push(e.button);});"
                    "function three(a,b,c){window.got=[a,b,c];return a+'|'+b+'|'+c;}"
                    "function downsSeen(){return downs.join(',');}"
                    "function frameLoads(){return window.loads||0;}"
                    "function fail(){throw new Error('no');}"
                    "</script></body></html>";

// The browser is declared after its parent and so is destroyed before it.
struct Host {
    EventParent parent;
    SimpleBrowser browser;
    // Waits for the first document, so that a test's own Navigate starts from a ready browser.
    bool Make()
    {
        return parent.Make() && browser.Create(CRect(0, 0, 600, 400), &parent) &&
               WaitFor([&] { return browser.IsDocumentReady(); });
    }
};

} // namespace

TEST(SimpleBrowserTest, ScriptTextQuotesEveryArgument)
{
    // Neither an expression nor an empty text is a function name, so no script is made at all.
    EXPECT_EQ(ScriptCallText("alert(1);f", {}), "");
    EXPECT_EQ(ScriptCallText("", {}), "");
    EXPECT_TRUE(IsScriptFunctionName("qZ"));
    EXPECT_FALSE(IsScriptFunctionName("1q"));
    const std::string text = ScriptCallText("qG", {"</script>\"'\\\n\u00e9"});
    // One JSON string literal: the quote, backslash and line feed escaped, nothing left to run.
    EXPECT_NE(text.find(R"(["</script>\"'\\\n)" "\u00e9\"])"), std::string::npos) << text;
}

TEST(SimpleBrowserUi, ScriptCallsWaitForTheMainFrameAndKeepTheirArguments)
{
    // Each test that opens a page sets this itself, so none depends on the order in which they
    // run.
    SetWebNetworkAllowed(false);
    Host host;
    ASSERT_TRUE(host.Make());
    host.browser.Navigate(DataUrl(kPage).c_str());
    // Checked before any event is handled: Navigate itself must drop the ready flag, or the call
    // below could reach the old page.
    EXPECT_FALSE(host.browser.IsDocumentReady());
    std::string result = "untouched";
    EXPECT_FALSE(host.browser.CallScript("three", {"a", "b", "c"}, &result));
    EXPECT_EQ(result, "untouched");
    ASSERT_TRUE(WaitFor([&] { return host.browser.IsDocumentReady(); }));

    // Quotes, a backslash, a line feed, a closing script tag and a two-byte UTF-8 character would
    // each break or change a script that pasted them in unescaped.
    const std::vector<std::string> args{"first \"quoted\"", "sec'ond\\", "third\n</script>\xC3\xA9"};
    ASSERT_TRUE(host.browser.CallScript("three", args, &result));
    EXPECT_EQ(result, args[0] + "|" + args[1] + "|" + args[2]);
    // Three ways to fail that look the same to the caller: no such function, one that throws, and
    // a name that is no identifier.
    EXPECT_FALSE(host.browser.CallScript("missing", {}));
    EXPECT_FALSE(host.browser.CallScript("fail", {}));
    EXPECT_FALSE(host.browser.CallScript("three); alert(1", {}));
    EXPECT_TRUE(WebRefusedRequests().empty());
}

TEST(SimpleBrowserUi, EventsOfTheMainFrameOnlyAndCancelledNavigations)
{
    SetWebNetworkAllowed(false);
    Host host;
    ASSERT_TRUE(host.Make());
    // The onload counter lives in the outer page, so the test can see from there when the inner
    // frame has finished a load.
    const std::string page = "<html><body><iframe id=f src='about:blank' onload='window.loads=(window.loads||0)+1'>"
                             "</iframe><script>function frameLoads(){return String(window.loads||0);}"
                             "function go(u){document.getElementById('f').src=u;return 'ok';}</script></body></html>";
    // Drops the records that Host::Make caused, so the counts below belong to this navigation.
    host.parent.codes.clear();
    host.browser.Navigate(DataUrl(page).c_str());
    ASSERT_TRUE(WaitFor([&] { return host.browser.IsDocumentReady(); }));
    // Exactly one, although the inner frame has loaded a document of its own.
    ASSERT_TRUE(WaitFor([&] { return host.parent.Count(SimpleBrowserDocumentComplete) == 1; }));
    EXPECT_EQ(host.parent.Count(SimpleBrowserBeforeNavigate), 1);
    EXPECT_EQ(host.parent.Count(SimpleBrowserNavigateComplete), 1);
    EXPECT_GE(host.parent.Count(SimpleBrowserDownloadBegin), 1);

    // The frame inside loads another page: no record of it, and the ready flag stays.
    std::string loads;
    // The count before the frame moves on; the wait below looks for a different one.
    ASSERT_TRUE(host.browser.CallScript("frameLoads", {}, &loads));
    host.parent.codes.clear();
    ASSERT_TRUE(host.browser.CallScript("go", {DataUrl("<p>inner</p>")}));
    // Waits until the inner load is really over. Without this the zero counts below would also
    // hold if nothing had happened yet.
    ASSERT_TRUE(WaitFor([&] {
        std::string now;
        return host.browser.CallScript("frameLoads", {}, &now) && now != loads;
    }));
    EXPECT_EQ(host.parent.Count(SimpleBrowserBeforeNavigate), 0);
    EXPECT_EQ(host.parent.Count(SimpleBrowserNavigateComplete), 0);
    EXPECT_EQ(host.parent.Count(SimpleBrowserDocumentComplete), 0);
    EXPECT_TRUE(host.browser.IsDocumentReady());

    // A parent that answers the before-navigate record keeps the page where it is.
    host.parent.cancelNavigations = true;
    host.parent.codes.clear();
    host.browser.Navigate(DataUrl("<p>elsewhere</p>").c_str());
    ASSERT_TRUE(WaitFor([&] { return host.parent.Count(SimpleBrowserBeforeNavigate) == 1; }));
    QWebEngineView* view = ViewOf(host.browser);
    ASSERT_NE(view, nullptr);
    EXPECT_TRUE(QTest::qWaitFor([&] { return view->url().toString().startsWith("data:"); }, 2000));
    EXPECT_EQ(host.parent.Count(SimpleBrowserNavigateComplete), 0);
}

TEST(SimpleBrowserUi, RightClicksNeverReachThePage)
{
    SetWebNetworkAllowed(false);
    Host host;
    ASSERT_TRUE(host.Make());
    host.browser.Navigate(DataUrl(kPage).c_str());
    ASSERT_TRUE(WaitFor([&] { return host.browser.IsDocumentReady(); }));
    QWebEngineView* view = ViewOf(host.browser);
    ASSERT_NE(view, nullptr);
    // QWebEngineView takes mouse input through an inner widget, its focus proxy; events sent to
    // the outer view would not reach the page.
    QWidget* target = view->focusProxy() ? view->focusProxy() : view;
    QTest::mouseClick(target, Qt::RightButton, {}, QPoint(50, 50));
    QTest::mouseDClick(target, Qt::RightButton, {}, QPoint(60, 60));
    KobuUiPump();
    // The left click comes last and serves as a marker: once the page reports it, earlier presses
    // would have been reported too. A right click that got through would put a 2 in front of the
    // 0.
    QTest::mouseClick(target, Qt::LeftButton, {}, QPoint(50, 50));
    std::string downs;
    ASSERT_TRUE(WaitFor([&] { return host.browser.CallScript("downsSeen", {}, &downs) && !downs.empty(); }));
    EXPECT_EQ(downs, "0");
}

TEST(SimpleBrowserUi, RefusedNetworkAndPrintingToAFile)
{
    SetWebNetworkAllowed(false);
    // Refusals from earlier pages would otherwise stand at the front of the list, which is what
    // the check below reads.
    ClearWebRefusedRequests();
    Host host;
    ASSERT_TRUE(host.Make());
    // Names under .invalid are reserved and never resolve, so the picture could not load even with
    // the network allowed.
    host.browser.Navigate(DataUrl("<html><body><h1>Printed page</h1><img src='https://tiles.invalid/0/0/0.png'>"
                                  "</body></html>")
                              .c_str());
    ASSERT_TRUE(WaitFor([&] { return host.browser.IsDocumentReady(); }));
    // Waited for separately, so the test doesn't rely on the refusal being recorded by the time
    // the document is ready.
    ASSERT_TRUE(WaitFor([] { return !WebRefusedRequests().empty(); }));
    EXPECT_EQ(WebRefusedRequests().front(), "https://tiles.invalid/0/0/0.png");

    const auto pdf = std::filesystem::temp_directory_path() / "kobu-web-print.pdf";
    // A file left by an earlier run would let the header check pass without a print.
    std::filesystem::remove(pdf);
    host.parent.codes.clear();
    ASSERT_TRUE(host.browser.PrintToFile("/videos/clip.MP4&b&p", pdf.c_str()));
    std::ifstream in(pdf, std::ios::binary);
    // Four bytes are read and the fifth stays 0 to end the string. If the file is missing the text
    // is empty and the comparison fails.
    char head[5] = {};
    in.read(head, 4);
    EXPECT_EQ(std::string(head), "%PDF");
    EXPECT_EQ(host.parent.Count(SimpleBrowserPrintTemplateInstantiation), 1);
    EXPECT_EQ(host.parent.Count(SimpleBrowserPrintTemplateTeardown), 1);
    std::filesystem::remove(pdf);
    // Under the test hook the print dialog is dismissed: nothing is printed.
    KobuSetUiTestHook(1);
    host.browser.PrintWithHeader("x");
    KobuSetUiTestHook(-1);
    // Still the one from PrintToFile: WebEngineView::Print leaves before it calls prepare when the
    // dialog is not accepted.
    EXPECT_EQ(host.parent.Count(SimpleBrowserPrintTemplateInstantiation), 1);
}

// Under Xvfb (ui.web.xvfb) as well: the page is drawn into the window.
TEST(WebDisplayUi, ThePageIsDrawnInTheWindow)
{
    SetWebNetworkAllowed(false);
    Host host;
    ASSERT_TRUE(host.Make());
    host.browser.Navigate(DataUrl("<html><body style='margin:0;background:rgb(0,160,0)'></body></html>").c_str());
    ASSERT_TRUE(WaitFor([&] { return host.browser.IsDocumentReady(); }));
    QWebEngineView* view = ViewOf(host.browser);
    ASSERT_NE(view, nullptr);
    // A loaded page need not be painted yet, so the view is grabbed again until the pixel in its
    // middle has the page's colour.
    ASSERT_TRUE(WaitFor([&] {
        const QImage shot = view->grab().toImage();
        return !shot.isNull() && shot.pixelColor(shot.width() / 2, shot.height() / 2) == QColor(0, 160, 0);
    }));
    EXPECT_TRUE(KobuSaveWindowScreenshot(host.parent.GetSafeHwnd(), KobuScreenshotPath("web-host-page.png")));
}
