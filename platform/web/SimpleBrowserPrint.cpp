// Printing the page of a SimpleBrowser: a header at the top of each sheet and the date and time at
// the bottom, put into the page for the print only.

#include "web/SimpleBrowser.h"

#include "web/WebBrowserControl.h"
#include "win32/MessageBox.h"

#include <QDateTime>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLocale>

namespace {

constexpr int kPrintWaitMs = 60000;

// The header's codes: "&b" parts it into left and right; "&p" (the page number) and the rest of
// the codes are not drawn.
QString LeftOfHeader(const char* header)
{
    QString text = QString::fromUtf8(header ? header : "");
    const int split = text.indexOf("&b");
    if (split >= 0)
        text.truncate(split);
    return text.remove("&p");
}

QString JsonString(const QString& text)
{
    const QByteArray array = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(array.mid(1, array.size() - 2));
}

// Runs the script and waits for it.
void RunAndWait(KobuWebView* page, const QString& script)
{
    page->RunScript(script.toStdString(), std::chrono::milliseconds(5000), nullptr);
}

void AddHeaderAndFooter(KobuWebView* page, const QString& header, const QString& footer)
{
    RunAndWait(page, "(function(h,f){var s=document.createElement('style');s.id='kobu-print-style';"
                     "s.textContent='@media screen{.kobu-print{display:none}}@media print{.kobu-print{position:fixed;"
                     "left:0;right:0;font:9pt sans-serif;color:#000;background:#fff}}';"
                     "var a=document.createElement('div');a.className='kobu-print';a.style.top='0';a.textContent=h;"
                     "var b=document.createElement('div');b.className='kobu-print';b.style.bottom='0';b.textContent=f;"
                     "document.head.appendChild(s);document.body.appendChild(a);document.body.appendChild(b);})(" +
                         JsonString(header) + "," + JsonString(footer) + ")");
}

void RemoveHeaderAndFooter(KobuWebView* page)
{
    RunAndWait(page, "(function(){document.querySelectorAll('.kobu-print,#kobu-print-style')"
                     ".forEach(function(e){e.remove();});})()");
}

} // namespace

void SimpleBrowser::PrintWithHeader(const char* header) { Print(header, nullptr); }

bool SimpleBrowser::PrintToFile(const char* header, const char* pdfPath)
{
    return pdfPath && *pdfPath && Print(header, pdfPath);
}

bool SimpleBrowser::Print(const char* header, const char* pdfPath)
{
    KobuWebView* view = WebBrowserView(m_control);
    if (!view)
        return false;
    // Under the windows layer's test hook no dialog waits for a person: it is dismissed.
    if (!pdfPath && KobuUiTestHookActive())
        return false;
    bool prepared = false;
    const bool ok = view->Print(
        pdfPath,
        [&] {
            prepared = true;
            OnPrintTemplateInstantiation();
            const QDateTime now = QDateTime::currentDateTime();
            const QString footer = QLocale().toString(now.date(), QLocale::ShortFormat) + " " +
                                   QLocale().toString(now.time(), QLocale::ShortFormat);
            AddHeaderAndFooter(view, LeftOfHeader(header), footer);
        },
        std::chrono::milliseconds(kPrintWaitMs));
    if (!prepared)
        return false;
    RemoveHeaderAndFooter(view);
    OnPrintTemplateTeardown();
    return ok && (!pdfPath || QFileInfo(QString::fromUtf8(pdfPath)).size() > 0);
}
