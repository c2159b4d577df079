// The date and time picker ("SysDateTimePick32") over QDateTimeEdit: a date (or, with
// DTS_TIMEFORMAT, a time) edited field by field with up and down, shown in the owner's picture.

#include "ui/DateTimePick.h"
#include "ui/UiWidgets.h"

#include <QDateTimeEdit>

namespace kobu::ui {

namespace {

// The owner's picture in Qt's words: "tt" is the AM/PM field; the other fields are spelled alike.
QString QtFormat(const std::string& format)
{
    QString out;
    bool quoted = false;
    for (size_t i = 0; i < format.size(); ++i) {
        const char c = format[i];
        if (c == '\'') {
            quoted = !quoted;
            out += c;
        } else if (!quoted && c == 't') {
            while (i + 1 < format.size() && format[i + 1] == 't')
                ++i;
            out += "AP";
        } else {
            out += QChar::fromLatin1(c);
        }
    }
    return out;
}

class DateTimeControl final : public Control {
public:
    using Control::Control;

    QWidget* CreateWidget(QWidget* parent, const CREATESTRUCT& cs) override
    {
        m_timeOnly = (static_cast<DWORD>(cs.style) & DTS_TIMEFORMAT) == DTS_TIMEFORMAT;
        auto* e = new HostedWidget<QDateTimeEdit>(&host, QDateTime::currentDateTime(), parent);
        e->setCalendarPopup(false);
        e->setKeyboardTracking(false);
        e->setTimeSpec(Qt::UTC);
        e->setMinimumDate(QDate(1601, 1, 1));
        e->setMaximumDate(QDate(9999, 12, 31));
        m_edit = e;
        ApplyFormat();
        return e;
    }

    LRESULT Proc(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        switch (message) {
        case DTM_SETFORMAT:
            m_format = lParam ? reinterpret_cast<const char*>(lParam) : "";
            ApplyFormat();
            return TRUE;
        case DTM_SETSYSTEMTIME: {
            if (wParam != GDT_VALID || !lParam)
                return FALSE;
            const auto* t = reinterpret_cast<const SYSTEMTIME*>(lParam);
            const QDate date(t->wYear, t->wMonth, t->wDay);
            const QTime time(t->wHour, t->wMinute, t->wSecond, t->wMilliseconds);
            if (!date.isValid() || !time.isValid() || date < QDate(1601, 1, 1))
                return FALSE;
            notifying = true;
            // A picture without date fields holds Qt's edit to one date: only the time goes in.
            if (m_edit->displayedSections() & QDateTimeEdit::DateSections_Mask)
                m_edit->setDateTime(QDateTime(date, time, Qt::UTC));
            else
                m_edit->setTime(time);
            notifying = false;
            return TRUE;
        }
        case DTM_GETSYSTEMTIME: {
            if (!lParam)
                return GDT_ERROR;
            // What is typed counts at once, as a field of the platform's picker changes as it is
            // typed: a dialog ended by Enter reads it while the edit still has the focus.
            m_edit->interpretText();
            const QDateTime shown = m_edit->dateTime();
            auto* t = reinterpret_cast<SYSTEMTIME*>(lParam);
            t->wYear = static_cast<WORD>(shown.date().year());
            t->wMonth = static_cast<WORD>(shown.date().month());
            t->wDayOfWeek = static_cast<WORD>(shown.date().dayOfWeek() % 7);   // Sunday 0
            t->wDay = static_cast<WORD>(shown.date().day());
            t->wHour = static_cast<WORD>(shown.time().hour());
            t->wMinute = static_cast<WORD>(shown.time().minute());
            t->wSecond = static_cast<WORD>(shown.time().second());
            t->wMilliseconds = static_cast<WORD>(shown.time().msec());
            return GDT_VALID;
        }
        case DTM_GETIDEALSIZE: {
            if (!lParam)
                return FALSE;
            const QSize ideal = m_edit->sizeHint();
            auto* size = reinterpret_cast<SIZE*>(lParam);
            size->cx = ideal.width();
            size->cy = ideal.height();
            return TRUE;
        }
        case WM_SETFONT:
            m_edit->setFont(FontOf(reinterpret_cast<HFONT>(wParam)));
            return Control::Proc(message, wParam, lParam);
        default:
            return Control::Proc(message, wParam, lParam);
        }
    }

private:
    void ApplyFormat()
    {
        if (!m_format.empty())
            m_edit->setDisplayFormat(QtFormat(m_format));
        else
            m_edit->setDisplayFormat(m_timeOnly ? "HH:mm:ss" : "dd/MM/yyyy");
    }

    QDateTimeEdit* m_edit = nullptr;
    std::string m_format;
    bool m_timeOnly = false;
};

} // namespace

void RegisterDateTimeControl()
{
    RegisterControlClass(DATETIMEPICK_CLASS, [](HostedWindow& h) { return std::make_unique<DateTimeControl>(h); });
}

} // namespace kobu::ui
