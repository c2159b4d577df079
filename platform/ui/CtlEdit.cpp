// The "Edit" control: single- and multi-line text.

#include "ui/CtlStandard.h"

#include <QApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextBlock>
#include <QValidator>

namespace kobu::ui {

namespace {

class EditControl;

// Asks the parent for the colours as a platform edit does each time it paints: WM_CTLCOLOREDIT, or
// WM_CTLCOLORSTATIC for a read-only or disabled edit, whose text stays grey while disabled.
void ApplyEditColors(QWidget* w, HWND hwnd)
{
    const bool asStatic = !w->isEnabled() || (GetWindowLong(hwnd, GWL_STYLE) & ES_READONLY);
    QColor background, text;
    QPalette pal = QApplication::palette(w);
    if (ParentColors(hwnd, asStatic ? WM_CTLCOLORSTATIC : WM_CTLCOLOREDIT, background, text)) {
        if (background.isValid())
            pal.setColor(QPalette::Base, background);
        for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive})
            pal.setColor(group, QPalette::Text, text);
    }
    if (pal != w->palette())
        w->setPalette(pal);
}

template <class Base>
class EditWidget final : public HostedWidget<Base> {
public:
    using HostedWidget<Base>::HostedWidget;
    void NativePaint(QPaintEvent* e) override
    {
        if (this->host && this->host->live)
            ApplyEditColors(this, this->host->hwnd);
        Base::paintEvent(e);
    }

protected:
    void paintEvent(QPaintEvent* e) override
    {
        if (this->host && this->host->live && this->host->RoutePaint(e, true))
            return;
        NativePaint(e);
    }
};

class LimitValidator final : public QValidator {
public:
    LimitValidator(QLineEdit* edit, EditControl* control) : QValidator(edit), m_edit(edit), m_control(control) {}
    State validate(QString& input, int& pos) const override;
    int limit = 30000;
    bool numbers = false;
    int caseMode = 0;   // 1 upper, 2 lower

private:
    QLineEdit* m_edit;
    EditControl* m_control;
};

class EditControl final : public Control {
public:
    using Control::Control;

    QWidget* CreateWidget(QWidget* parent, const CREATESTRUCT& cs) override
    {
        const DWORD style = static_cast<DWORD>(cs.style);
        const QString text = ToQt(cs.lpszName && !IS_INTRESOURCE(cs.lpszName) ? cs.lpszName : "");
        const bool frame = (style & WS_BORDER) || (cs.dwExStyle & (WS_EX_CLIENTEDGE | WS_EX_STATICEDGE));
        if (style & ES_MULTILINE) {
            auto* e = new EditWidget<QPlainTextEdit>(&host, parent);
            e->setPlainText(text);
            e->setReadOnly(style & ES_READONLY);
            e->setLineWrapMode((style & (ES_AUTOHSCROLL | WS_HSCROLL)) ? QPlainTextEdit::NoWrap : QPlainTextEdit::WidgetWidth);
            e->setVerticalScrollBarPolicy((style & WS_VSCROLL) ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
            e->setHorizontalScrollBarPolicy((style & WS_HSCROLL) ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
            if (!frame)
                e->setFrameStyle(QFrame::NoFrame);
            e->setTabChangesFocus(true);
            QObject::connect(e, &QPlainTextEdit::textChanged, e, [this] { Changed(); });
            m_multi = e;
            return e;
        }
        auto* e = new EditWidget<QLineEdit>(&host, text, parent);
        e->setFrame(frame);
        e->setReadOnly(style & ES_READONLY);
        e->setMaxLength(32767);
        if (style & ES_PASSWORD)
            e->setEchoMode(QLineEdit::Password);
        e->setAlignment((style & ES_CENTER) ? Qt::AlignHCenter : (style & ES_RIGHT) ? Qt::AlignRight : Qt::AlignLeft);
        m_validator = new LimitValidator(e, this);
        m_validator->numbers = style & ES_NUMBER;
        m_validator->caseMode = (style & ES_UPPERCASE) ? 1 : (style & ES_LOWERCASE) ? 2 : 0;
        e->setValidator(m_validator);
        QObject::connect(e, &QLineEdit::textEdited, e, [this] { Changed(); });
        m_line = e;
        return e;
    }

    void MaxText() { Command(EN_MAXTEXT); }

    LRESULT Proc(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        switch (message) {
        case WM_SETTEXT: {
            const QString text = ToQt(reinterpret_cast<const char*>(lParam));
            notifying = true;
            if (m_line)
                m_line->setText(text);
            else
                m_multi->setPlainText(text);
            notifying = false;
            DefWindowProc(Hwnd(), message, wParam, lParam);
            if (m_line) {
                m_line->setModified(false);
                Command(EN_UPDATE);
                Command(EN_CHANGE);
            } else {
                m_multi->document()->setModified(false);
            }
            return TRUE;
        }
        case WM_GETTEXT:
            return CopyText(FromQt(Text()), wParam, lParam);
        case WM_GETTEXTLENGTH:
            return static_cast<LRESULT>(FromQt(Text()).size());
        case WM_SETFONT:
            Widget()->setFont(FontOf(reinterpret_cast<HFONT>(wParam)));
            return Control::Proc(message, wParam, lParam);
        case WM_CHAR: {
            const auto code = static_cast<char32_t>(wParam);
            if (code >= 0x20 && code != 0x7F && Text().size() - SelectedLength() >= m_limit) {
                MaxText();
                MessageBeep(0);
                return 0;
            }
            return Control::Proc(message, wParam, lParam);
        }
        case EM_LIMITTEXT:
            m_limit = wParam ? static_cast<int>(std::min<WPARAM>(wParam, 0x7FFFFFFE)) : (m_line ? 0x7FFFFFFE : 0x7FFFFFFE);
            if (m_validator)
                m_validator->limit = m_limit;
            return 0;
        case EM_GETLIMITTEXT:
            return m_limit;
        case EM_SETSEL: {
            const int len = static_cast<int>(Text().size());
            int start = static_cast<int>(static_cast<LONG>(wParam)), end = static_cast<int>(static_cast<LONG>(lParam));
            if (start < 0) {
                Deselect();
                return 0;
            }
            if (end < 0 || end > len)
                end = len;
            start = std::min(start, len);
            Select(start, end);
            return 0;
        }
        case EM_GETSEL: {
            int start, end;
            Selection(start, end);
            if (wParam)
                *reinterpret_cast<DWORD*>(wParam) = static_cast<DWORD>(start);
            if (lParam)
                *reinterpret_cast<DWORD*>(lParam) = static_cast<DWORD>(end);
            return MAKELRESULT(std::min(start, 0xFFFF), std::min(end, 0xFFFF));
        }
        case EM_REPLACESEL: {
            const QString text = ToQt(reinterpret_cast<const char*>(lParam));
            notifying = !m_line;
            if (m_line)
                m_line->insert(text);
            else
                m_multi->insertPlainText(text);
            notifying = false;
            Command(EN_UPDATE);
            Command(EN_CHANGE);
            return 0;
        }
        case EM_SETREADONLY: {
            if (m_line)
                m_line->setReadOnly(wParam != 0);
            else
                m_multi->setReadOnly(wParam != 0);
            const LONG style = GetWindowLong(Hwnd(), GWL_STYLE);
            SetWindowLong(Hwnd(), GWL_STYLE, wParam ? (style | static_cast<LONG>(ES_READONLY)) : (style & ~static_cast<LONG>(ES_READONLY)));
            return TRUE;
        }
        case EM_GETMODIFY:
            return m_line ? m_line->isModified() : m_multi->document()->isModified();
        case EM_SETMODIFY:
            if (m_line)
                m_line->setModified(wParam != 0);
            else
                m_multi->document()->setModified(wParam != 0);
            return 0;
        case EM_SETPASSWORDCHAR:
            if (m_line)
                m_line->setEchoMode(wParam ? QLineEdit::Password : QLineEdit::Normal);
            return 0;
        case EM_GETPASSWORDCHAR:
            return m_line && m_line->echoMode() == QLineEdit::Password ? '*' : 0;
        case EM_GETLINECOUNT:
            return m_line ? 1 : std::max(1, m_multi->document()->blockCount());
        case EM_LINEINDEX: {
            if (m_line)
                return 0;
            int line = static_cast<int>(static_cast<LONG>(wParam));
            if (line < 0)
                line = m_multi->textCursor().blockNumber();
            const QTextBlock b = m_multi->document()->findBlockByNumber(line);
            return b.isValid() ? b.position() : -1;
        }
        case EM_LINEFROMCHAR:
            return m_line ? 0 : m_multi->document()->findBlock(static_cast<int>(wParam)).blockNumber();
        case EM_LINELENGTH:
            if (m_line)
                return static_cast<LRESULT>(m_line->text().size());
            return m_multi->document()->findBlock(static_cast<int>(wParam)).length() - 1;
        case EM_GETLINE: {
            auto* buffer = reinterpret_cast<char*>(lParam);
            if (!buffer)
                return 0;
            WORD size;
            std::memcpy(&size, buffer, sizeof size);
            const QString line = m_line ? m_line->text() : m_multi->document()->findBlockByNumber(static_cast<int>(wParam)).text();
            const std::string utf8 = FromQt(line);
            const size_t n = std::min<size_t>(utf8.size(), size);
            std::memcpy(buffer, utf8.data(), n);
            return static_cast<LRESULT>(n);
        }
        case EM_LINESCROLL:
            if (m_multi)
                m_multi->verticalScrollBar()->setValue(m_multi->verticalScrollBar()->value() + static_cast<int>(lParam));
            return TRUE;
        case EM_SCROLLCARET:
            if (m_multi)
                m_multi->ensureCursorVisible();
            return TRUE;
        case EM_GETFIRSTVISIBLELINE:
            return m_multi ? m_multi->cursorForPosition(QPoint(0, 0)).blockNumber() : 0;
        case EM_CANUNDO:
            return m_line ? m_line->isUndoAvailable() : m_multi->document()->isUndoAvailable();
        case EM_UNDO:
        case WM_UNDO:
            if (m_line)
                m_line->undo();
            else
                m_multi->undo();
            return TRUE;
        case EM_EMPTYUNDOBUFFER:
            if (m_multi)
                m_multi->document()->clearUndoRedoStacks();
            return 0;
        case WM_CUT:
            m_line ? m_line->cut() : m_multi->cut();
            return 0;
        case WM_COPY:
            m_line ? m_line->copy() : m_multi->copy();
            return 0;
        case WM_PASTE:
            m_line ? m_line->paste() : m_multi->paste();
            return 0;
        case WM_CLEAR:
            if (m_line)
                m_line->del();
            else
                m_multi->textCursor().removeSelectedText();
            return 0;
        case EM_SETMARGINS:
            if (m_line) {
                QMargins m = m_line->textMargins();
                if (wParam & EC_LEFTMARGIN)
                    m.setLeft(LOWORD(lParam) == EC_USEFONTINFO ? 0 : LOWORD(lParam));
                if (wParam & EC_RIGHTMARGIN)
                    m.setRight(HIWORD(lParam) == EC_USEFONTINFO ? 0 : HIWORD(lParam));
                m_line->setTextMargins(m);
            }
            return 0;
        case EM_GETMARGINS:
            return m_line ? MAKELRESULT(m_line->textMargins().left(), m_line->textMargins().right()) : 0;
        case EM_GETRECT:
            if (lParam)
                GetClientRect(Hwnd(), reinterpret_cast<RECT*>(lParam));
            return 0;
        case WM_GETDLGCODE: {
            LRESULT code = DLGC_WANTCHARS | DLGC_HASSETSEL | DLGC_WANTARROWS;
            if (m_multi && (Style() & ES_WANTRETURN))
                code |= DLGC_WANTALLKEYS;
            if (lParam) {
                const MSG* msg = reinterpret_cast<const MSG*>(lParam);
                if (m_multi && msg->message == WM_KEYDOWN && msg->wParam == VK_RETURN && (Style() & ES_WANTRETURN))
                    code |= DLGC_WANTMESSAGE;
            }
            return code;
        }
        case WM_SETFOCUS:
            Command(EN_SETFOCUS);
            return 0;
        case WM_KILLFOCUS:
            Command(EN_KILLFOCUS);
            return 0;
        case WM_STYLECHANGED: {
            const DWORD style = Style();
            if (m_line) {
                m_line->setReadOnly(style & ES_READONLY);
                m_line->setEchoMode((style & ES_PASSWORD) ? QLineEdit::Password : QLineEdit::Normal);
                if (m_validator)
                    m_validator->numbers = style & ES_NUMBER;
            } else {
                m_multi->setReadOnly(style & ES_READONLY);
            }
            return 0;
        }
        default:
            return Control::Proc(message, wParam, lParam);
        }
    }

private:
    QString Text() const { return m_line ? m_line->text() : m_multi->toPlainText(); }
    int SelectedLength() const
    {
        return m_line ? static_cast<int>(m_line->selectedText().size())
                      : static_cast<int>(m_multi->textCursor().selectedText().size());
    }
    void Deselect()
    {
        if (m_line) {
            m_line->deselect();
        } else {
            QTextCursor c = m_multi->textCursor();
            c.clearSelection();
            m_multi->setTextCursor(c);
        }
    }
    void Select(int start, int end)
    {
        if (m_line) {
            m_line->setSelection(start, end - start);
        } else {
            QTextCursor c = m_multi->textCursor();
            c.setPosition(start);
            c.setPosition(end, QTextCursor::KeepAnchor);
            m_multi->setTextCursor(c);
        }
    }
    void Selection(int& start, int& end) const
    {
        if (m_line) {
            start = m_line->hasSelectedText() ? m_line->selectionStart() : m_line->cursorPosition();
            end = m_line->hasSelectedText() ? m_line->selectionEnd() : m_line->cursorPosition();
        } else {
            const QTextCursor c = m_multi->textCursor();
            start = c.selectionStart();
            end = c.selectionEnd();
        }
    }
    void Changed()
    {
        if (notifying)
            return;
        const std::string text = FromQt(Text());
        KobuCoreDefWindowProc(Hwnd(), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()));
        Command(EN_UPDATE);
        Command(EN_CHANGE);
    }

    QLineEdit* m_line = nullptr;
    QPlainTextEdit* m_multi = nullptr;
    LimitValidator* m_validator = nullptr;
    int m_limit = 30000;
};

QValidator::State LimitValidator::validate(QString& input, int&) const
{
    if (caseMode == 1)
        input = input.toUpper();
    else if (caseMode == 2)
        input = input.toLower();
    if (numbers)
        for (QChar c : input)
            if (!c.isDigit())
                return Invalid;
    if (input.size() > limit && input.size() > m_edit->text().size()) {
        m_control->MaxText();
        return Invalid;
    }
    return Acceptable;
}

} // namespace

std::unique_ptr<Control> NewEditControl(HostedWindow& h) { return std::make_unique<EditControl>(h); }

} // namespace kobu::ui
