// The rich edit control over a QTextBrowser, with a reader of the RTF the system streams in.

#include "ui/RichEdit.h"
#include "ui/UiWidgets.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QTextDocumentFragment>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextCursor>
#include <QTextDocument>

#include <vector>

namespace kobu::ui {

namespace {

// ---------------------------------------------------------------------------------------------
// RTF: groups, control words, text; font and colour tables, character and paragraph formats,
// fields with hyperlinks.

QChar Cp1252(unsigned char c)
{
    static const char16_t high[32] = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
                                      0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
                                      0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};
    // Only 0x80 to 0x9F need the table; the other values equal their Unicode code points. For
    // example 0x93 gives high[0x13], the left double quote U+201C, while 0xE9 passes straight
    // through as U+00E9.
    if (c >= 0x80 && c < 0xA0)
        return QChar(high[c - 0x80]);
    return QChar(static_cast<char16_t>(c));
}

// Turns RTF bytes into formatted text in a QTextDocument in a single pass. Read scans the bytes
// and keeps a stack with one State per open group; ControlWord and Word change the top State, and
// Flush decodes the collected bytes and passes them to Emit, which routes them by the current
// destination. Text collected under one format must be flushed before that format changes.
class RtfReader {
public:
    explicit RtfReader(QTextDocument* doc) : m_cursor(doc) {}
    // The reader owns the font handles cached in m_faceFonts and releases them here. Copying is
    // deleted because two copies would each delete the same handles.
    ~RtfReader()
    {
        for (auto& [face, font] : m_faceFonts)
            DeleteObject(font);
    }
    RtfReader(const RtfReader&) = delete;
    RtfReader& operator=(const RtfReader&) = delete;

    void Read(const QByteArray& rtf)
    {
        m_data = rtf;
        m_pos = 0;
        // The base State lies under the groups of the file and EndGroup never pops it, so S()
        // stays valid even with surplus closing braces.
        m_states.push_back(State{});
        while (m_pos < m_data.size()) {
            const char c = m_data[m_pos];
            if (c == '{') {
                // Text before the brace belongs to the outer group, so it goes out before the copy
                // is pushed. The new group starts with all the formatting of its parent and loses
                // its own changes when it is popped.
                Flush();
                ++m_pos;
                m_states.push_back(m_states.back());
                m_states.back().groupStart = true;
            } else if (c == '}') {
                // Flush has to come before EndGroup: the collected text still needs the format and
                // destination of the group that is closing.
                Flush();
                ++m_pos;
                EndGroup();
            } else if (c == '\\') {
                ControlWord();
            } else if (c == '\r' || c == '\n') {
                // Raw line breaks in RTF are only layout of the source. Paragraphs come from \par,
                // or from a backslash directly before the line break.
                ++m_pos;
            } else {
                m_pending.append(c);
                ++m_pos;
                m_states.back().groupStart = false;
            }
        }
        // Emits text that no later brace or control word has pushed out, such as the tail of input
        // that was cut off.
        Flush();
    }

private:
    // Where the text of a group goes. Text and FieldResult both reach the document; Skip drops its
    // text, and the others collect it for the tables or for the field link.
    enum Destination { Text, Skip, FontTable, ColorTable, FieldInstruction, FieldResult };

    // Formatting and destination in force for one group. Nested groups copy it, so a change inside
    // braces ends at the closing brace.
    struct State {
        Destination dest = Text;
        bool bold = false;
        bool italic = false;
        bool underline = false;
        int size = 0;        // half-points
        int color = 0;
        int font = -1;
        int align = Qt::AlignLeft;
        int spaceAfter = 0;  // twips
        int spaceBefore = 0;
        int skipCount = 1;   // \uc
        bool groupStart = false;
        // Set by \field and inherited by the groups inside it, which lets EndGroup recognise the
        // moment the whole field has closed.
        bool inField = false;
    };

    State& S() { return m_states.back(); }

    void EndGroup()
    {
        if (m_states.size() <= 1)
            return;
        const State ending = m_states.back();
        m_states.pop_back();
        // The instruction group closes before the result group opens, so the link is ready when
        // the visible text is emitted. An instruction with no quoted HYPERLINK target leaves the
        // link empty. If the instruction sits in nested groups, each closing repeats the match on
        // the same text.
        if (ending.dest == FieldInstruction) {
            static const QRegularExpression link(R"re(HYPERLINK\s+"([^"]*)")re");
            const auto m = link.match(m_instruction);
            m_fieldLink = m.hasMatch() ? m.captured(1) : QString();
        } else if (ending.dest == FontTable && m_fontName.size()) {
            // A font entry that closes without its semicolon is dropped, so its partial name can't
            // run into the next entry.
            m_fontName.clear();
        }
        // The inner groups of a field still have a parent with inField set, so the link survives
        // them and is cleared only on leaving the field for text outside it.
        if (ending.inField && !S().inField)
            m_fieldLink.clear();
    }

    void Flush()
    {
        if (m_pending.isEmpty())
            return;
        QString text;
        // Runs of plain bytes are the "ANSI" code page, UTF-8 here; \'hh escapes are Windows-1252.
        int i = 0;
        while (i < m_pending.size()) {
            // Byte 0x01 marks that the next byte came from a \'hh escape. Both encodings can thus
            // share one buffer and keep their order: "caf" followed by 0x01 0xE9 decodes to
            // "café".
            if (m_pending[i] == '\x01' && i + 1 < m_pending.size()) {
                text += Cp1252(static_cast<unsigned char>(m_pending[i + 1]));
                i += 2;
                continue;
            }
            int j = i;
            while (j < m_pending.size() && m_pending[j] != '\x01')
                ++j;
            text += QString::fromUtf8(m_pending.constData() + i, j - i);
            i = j;
        }
        // The buffer is emptied before Emit so that the same bytes can't be delivered twice.
        m_pending.clear();
        Emit(text);
    }

    void Emit(const QString& text)
    {
        State& s = S();
        switch (s.dest) {
        case Skip:
            return;
        case FontTable: {
            QString name = text;
            // The name is built up across calls because a nested group can split it. In {\f0
            // Arial{\*\falt Helvetica};} the first call brings "Arial", the nested text is
            // skipped, and the last call brings ";", which stores "Arial" under 0.
            m_fontName += name;
            if (m_fontName.contains(';')) {
                m_fonts[m_fontIndex] = m_fontName.section(';', 0, 0).trimmed();
                m_fontName.clear();
            }
            return;
        }
        case ColorTable:
            if (text.contains(';')) {
                for (int k = 0; k < text.count(';'); ++k) {
                    m_colors.push_back(m_colorSet ? QColor(m_red, m_green, m_blue) : QColor());
                    m_red = m_green = m_blue = 0;
                    m_colorSet = false;
                }
            }
            return;
        case FieldInstruction:
            m_instruction += text;
            return;
        default:
            break;
        }
        QTextCharFormat f;
        f.setFontWeight(s.bold ? QFont::Bold : QFont::Normal);
        f.setFontItalic(s.italic);
        f.setFontUnderline(s.underline);
        // A size of 0 means none was given, so the document's own font size applies. Sizes are in
        // half-points: \fs24 gives 12 points.
        if (s.size > 0)
            f.setFontPointSize(s.size / 2.0);
        // The count check keeps operator[] from adding a blank entry for a font number that the
        // table never defined.
        if (s.font >= 0 && m_fonts.count(s.font))
            f.setFontFamilies({FontOf(CreateFontFace(m_fonts[s.font])).family()});
        if (s.color > 0 && s.color < static_cast<int>(m_colors.size()) && m_colors[s.color].isValid())
            f.setForeground(m_colors[s.color]);
        // Runs last so that link styling replaces the underline and colour set from the group's
        // state.
        if (!m_fieldLink.isEmpty()) {
            f.setAnchor(true);
            f.setAnchorHref(m_fieldLink);
            f.setFontUnderline(true);
            f.setForeground(QColor(0, 102, 204));
        }
        // Paragraph settings go onto the current block with every piece of text, so an alignment
        // word that comes before the text takes effect on that paragraph.
        ApplyBlock();
        m_cursor.insertText(text, f);
    }

    // A font handle for the face name resolves its free replacement (cached).
    HFONT CreateFontFace(const QString& face)
    {
        auto it = m_faceFonts.find(face);
        if (it != m_faceFonts.end())
            return it->second;
        HFONT font = CreateFont(-12, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                                CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH, face.toUtf8().constData());
        m_faceFonts[face] = font;
        return font;
    }

    void ApplyBlock()
    {
        QTextBlockFormat b = m_cursor.blockFormat();
        // Spacing is held in twips and 15 of them make one pixel at 96 dpi, so \sa120 becomes a
        // bottom margin of 8.
        b.setAlignment(static_cast<Qt::Alignment>(S().align));
        b.setBottomMargin(S().spaceAfter / 15.0);
        b.setTopMargin(S().spaceBefore / 15.0);
        m_cursor.setBlockFormat(b);
    }

    // Reads one backslash sequence, either a symbol such as \~ or a word with an optional number.
    // On entry m_pos is on the backslash; on return it is past everything consumed, including the
    // delimiter.
    void ControlWord()
    {
        ++m_pos;
        if (m_pos >= m_data.size())
            return;
        const char c = m_data[m_pos];
        if (!std::isalpha(static_cast<unsigned char>(c))) {
            ++m_pos;
            switch (c) {
            case '\\':
            case '{':
            case '}':
                m_pending.append(c);
                break;
            case '~':
                // These bytes are the UTF-8 forms of the no-break space and, below, the
                // non-breaking hyphen, because Flush decodes unmarked bytes as UTF-8.
                m_pending.append("\xC2\xA0");
                break;
            case '_':
                m_pending.append("\xE2\x80\x91");
                break;
            case '*':
                // \* marks a destination that a reader may ignore, so the group is skipped by
                // default. When the word that follows is one Word knows as a destination, such as
                // \fldinst, it replaces Skip with its own value.
                S().dest = Skip;
                break;
            case '\'': {
                // Exactly two characters are taken as hex digits. If they don't parse they are
                // consumed without producing text, and at the end of the data mid returns fewer
                // bytes, which fails in the same way or gives a one-digit value.
                const QByteArray hex = m_data.mid(m_pos, 2);
                m_pos += 2;
                bool ok = false;
                const int v = hex.toInt(&ok, 16);
                if (ok) {
                    m_pending.append('\x01');
                    m_pending.append(static_cast<char>(v));
                }
                break;
            }
            case '\r':
            case '\n':
                Flush();
                if (S().dest == Text || S().dest == FieldResult) {
                    // The format is set on the paragraph being ended, which matters for an empty
                    // one where Emit never ran. insertBlock then starts the next paragraph with
                    // the same block format.
                    ApplyBlock();
                    m_cursor.insertBlock();
                }
                break;
            default:
                break;
            }
            return;
        }
        const int start = m_pos;
        while (m_pos < m_data.size() && std::isalpha(static_cast<unsigned char>(m_data[m_pos])))
            ++m_pos;
        const QByteArray word = m_data.mid(start, m_pos - start);
        bool hasParam = false;
        int param = 0;
        const int numStart = m_pos;
        if (m_pos < m_data.size() && (m_data[m_pos] == '-' || std::isdigit(static_cast<unsigned char>(m_data[m_pos])))) {
            ++m_pos;
            while (m_pos < m_data.size() && std::isdigit(static_cast<unsigned char>(m_data[m_pos])))
                ++m_pos;
            param = m_data.mid(numStart, m_pos - numStart).toInt();
            hasParam = true;
        }
        // One space after a control word is its delimiter and not text. With two spaces after \b,
        // the second one reaches the document.
        if (m_pos < m_data.size() && m_data[m_pos] == ' ')
            ++m_pos;
        Word(word, hasParam, param);
    }

    // Acts on one control word. Destination words are tested first, whatever the current
    // destination, and this order is what lets \fldinst take over a group that \* has set to Skip.
    // The character and paragraph words come last and apply only where text reaches the document.
    void Word(const QByteArray& w, bool hasParam, int p)
    {
        State& s = S();
        // Toggle words switch on when bare or with a nonzero number: \b and \b1 start bold, \b0
        // ends it.
        const bool on = !hasParam || p != 0;
        if (w == "fonttbl") {
            Flush();
            s.dest = FontTable;
        } else if (w == "colortbl") {
            Flush();
            s.dest = ColorTable;
        } else if (w == "stylesheet" || w == "info" || w == "pict" || w == "header" || w == "footer" || w == "object" ||
                   w == "themedata" || w == "latentstyles" || w == "generator") {
            Flush();
            s.dest = Skip;
        } else if (w == "field") {
            Flush();
            s.inField = true;
        } else if (w == "fldinst") {
            Flush();
            s.dest = FieldInstruction;
            // Cleared here and not at the end of the group, because nested groups inside the
            // instruction all add to the same string.
            m_instruction.clear();
        } else if (w == "fldrslt") {
            Flush();
            s.dest = FieldResult;
        } else if (s.dest == FontTable) {
            // Within the font table \f names the entry being defined; in body text the same word
            // selects a font.
            if (w == "f")
                m_fontIndex = p;
        } else if (s.dest == ColorTable) {
            if (w == "red")
                m_red = p, m_colorSet = true;
            else if (w == "green")
                m_green = p, m_colorSet = true;
            else if (w == "blue")
                m_blue = p, m_colorSet = true;
        } else if (s.dest == Skip || s.dest == FieldInstruction) {
            // Formatting words mean nothing here, and returning before the Flush below leaves
            // instruction text collecting undisturbed.
            return;
        } else {
            Flush();
            if (w == "b")
                s.bold = on;
            else if (w == "i")
                s.italic = on;
            else if (w == "ul")
                s.underline = on;
            else if (w == "ulnone")
                s.underline = false;
            else if (w == "fs")
                s.size = p;
            else if (w == "cf")
                s.color = p;
            else if (w == "f")
                s.font = p;
            else if (w == "plain") {
                s.bold = s.italic = s.underline = false;
                s.size = 0;
                s.color = 0;
            } else if (w == "pard") {
                // Resets only the paragraph settings. Character settings stay until \plain or the
                // end of the group.
                s.align = Qt::AlignLeft;
                s.spaceAfter = s.spaceBefore = 0;
            } else if (w == "ql")
                s.align = Qt::AlignLeft;
            else if (w == "qc")
                s.align = Qt::AlignHCenter;
            else if (w == "qr")
                s.align = Qt::AlignRight;
            else if (w == "qj")
                s.align = Qt::AlignJustify;
            else if (w == "sa")
                s.spaceAfter = p;
            else if (w == "sb")
                s.spaceBefore = p;
            else if (w == "par") {
                ApplyBlock();
                m_cursor.insertBlock();
            } else if (w == "line")
                m_cursor.insertText(QString(QChar::LineSeparator));
            else if (w == "tab")
                Emit("\t");
            else if (w == "uc")
                s.skipCount = p;
            else if (w == "u") {
                const char32_t code = static_cast<char32_t>(p < 0 ? p + 65536 : p);
                Emit(QString::fromUcs4(&code, 1));
                for (int k = 0; k < s.skipCount && m_pos < m_data.size(); ++k) {
                    if (m_data[m_pos] == '\\' && m_pos + 1 < m_data.size() && m_data[m_pos + 1] == '\'')
                        m_pos += 4;
                    else
                        ++m_pos;
                }
            } else if (w == "lquote")
                Emit(QString(QChar(0x2018)));
            else if (w == "rquote")
                Emit(QString(QChar(0x2019)));
            else if (w == "ldblquote")
                Emit(QString(QChar(0x201C)));
            else if (w == "rdblquote")
                Emit(QString(QChar(0x201D)));
            else if (w == "bullet")
                Emit(QString(QChar(0x2022)));
            else if (w == "endash")
                Emit(QString(QChar(0x2013)));
            else if (w == "emdash")
                Emit(QString(QChar(0x2014)));
        }
    }

    QTextCursor m_cursor;
    QByteArray m_data;
    int m_pos = 0;
    // Undecoded text bytes of the current run: UTF-8, except for bytes that follow a 0x01 marker.
    QByteArray m_pending;
    std::vector<State> m_states;
    std::map<int, QString> m_fonts;
    // Owned handles by requested face name, so a document that switches fonts often creates each
    // one only once.
    std::map<QString, HFONT> m_faceFonts;
    QString m_fontName;
    int m_fontIndex = 0;
    std::vector<QColor> m_colors;
    int m_red = 0, m_green = 0, m_blue = 0;
    bool m_colorSet = false;
    QString m_instruction;
    QString m_fieldLink;
};

// Answers the rich edit messages of a window by working on a QTextBrowser. Text enters through
// SetText or EM_STREAMIN, DetectLinks marks addresses in it, and SyncText passes a plain copy to
// the default window procedure. Changes, selections and links are reported to the owner only as
// far as the event mask allows, and the notifying flag silences change and selection reports while
// the control itself edits.
class RichEditControl final : public Control {
public:
    using Control::Control;

    QWidget* CreateWidget(QWidget* parent, const CREATESTRUCT& cs) override
    {
        auto* t = new HostedWidget<QTextBrowser>(&host, parent);
        m_edit = t;
        // The browser must not follow links itself; Proc reports them to the owner as EN_LINK and
        // the owner decides.
        t->setOpenLinks(false);
        t->setOpenExternalLinks(false);
        t->setReadOnly(cs.style & ES_READONLY);
        t->setUndoRedoEnabled(true);
        // Without tracking, Qt delivers mouse moves only while a button is held, so hovering over
        // a link would go unseen.
        t->viewport()->setMouseTracking(true);
        t->setVerticalScrollBarPolicy((cs.style & WS_VSCROLL) ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
        t->setHorizontalScrollBarPolicy((cs.style & WS_HSCROLL) ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
        if (!(cs.style & WS_BORDER) && !(cs.dwExStyle & (WS_EX_CLIENTEDGE | WS_EX_STATICEDGE)))
            t->setFrameStyle(QFrame::NoFrame);
        // The name can be a resource number packed into the pointer, which must not be read as a
        // string. The text is set before the signals are connected, so it raises no notifications.
        if (cs.lpszName && !IS_INTRESOURCE(cs.lpszName))
            SetText(cs.lpszName);
        QObject::connect(t, &QTextEdit::textChanged, t, [this] {
            if (!notifying && (m_mask & ENM_CHANGE))
                Command(EN_CHANGE);
        });
        QObject::connect(t, &QTextEdit::selectionChanged, t, [this] {
            if (notifying || !(m_mask & ENM_SELCHANGE))
                return;
            SELCHANGE sc{};
            const QTextCursor c = m_edit->textCursor();
            sc.chrg = CHARRANGE{c.selectionStart(), c.selectionEnd()};
            Notify(&sc.nmhdr, EN_SELCHANGE);
        });
        return t;
    }

    LRESULT Proc(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        QTextBrowser* t = m_edit;
        switch (message) {
        case EM_STREAMIN: {
            auto* es = reinterpret_cast<EDITSTREAM*>(lParam);
            if (!es || !es->pfnCallback)
                return 0;
            QByteArray data;
            BYTE buffer[4096];
            for (;;) {
                LONG got = 0;
                // The callback is asked for blocks until it reports an error or delivers nothing.
                // What arrived before an error is still loaded.
                es->dwError = es->pfnCallback(es->dwCookie, buffer, sizeof buffer, &got);
                if (es->dwError || got <= 0)
                    break;
                data.append(reinterpret_cast<const char*>(buffer), got);
            }
            // Loading edits the document several times; the flag keeps those edits from reaching
            // the owner as EN_CHANGE or EN_SELCHANGE.
            notifying = true;
            if (wParam & SFF_SELECTION) {
                QTextCursor c = t->textCursor();
                c.removeSelectedText();
                if ((wParam & 0xF) == SF_TEXT)
                    c.insertText(QString::fromUtf8(data));
                else {
                    // RtfReader writes from the start of a document, so RTF meant for the
                    // selection is read into a scratch document and then inserted at the cursor as
                    // a fragment.
                    QTextDocument part;
                    RtfReader(&part).Read(data);
                    c.insertFragment(QTextDocumentFragment(&part));
                }
            } else if ((wParam & 0xF) == SF_TEXT) {
                t->setPlainText(QString::fromUtf8(data));
            } else {
                t->clear();
                RtfReader(t->document()).Read(data);
            }
            DetectLinks();
            notifying = false;
            SyncText();
            // Qt counts the final paragraph separator as a character, so an empty document has a
            // count of 1 and returns 0.
            return static_cast<LRESULT>(t->document()->characterCount() - 1);
        }
        case EM_STREAMOUT: {
            auto* es = reinterpret_cast<EDITSTREAM*>(lParam);
            if (!es || !es->pfnCallback)
                return 0;
            const QByteArray data = ((wParam & SFF_SELECTION) ? t->textCursor().selectedText() : t->toPlainText()).toUtf8();
            LONG done = 0;
            while (done < data.size()) {
                LONG written = 0;
                // The position moves by what the callback says it took, so a partly accepted block
                // is offered again from there. 5000 bytes go out as 4096 and then 904 if each
                // block is taken whole.
                const LONG chunk = std::min<LONG>(4096, static_cast<LONG>(data.size()) - done);
                es->dwError = es->pfnCallback(es->dwCookie, reinterpret_cast<LPBYTE>(const_cast<char*>(data.constData() + done)), chunk, &written);
                if (es->dwError || written <= 0)
                    break;
                done += written;
            }
            return done;
        }
        case WM_SETTEXT:
            notifying = true;
            SetText(reinterpret_cast<const char*>(lParam));
            notifying = false;
            SyncText();
            return TRUE;
        case WM_GETTEXT:
            return CopyText(FromQt(PlainText()), wParam, lParam);
        case WM_GETTEXTLENGTH:
            return static_cast<LRESULT>(FromQt(PlainText()).size());
        case EM_GETTEXTLENGTHEX: {
            auto* g = reinterpret_cast<const GETTEXTLENGTHEX*>(wParam);
            // The flags decide what is counted. For "é", a line break and "b" the result is 3 by
            // default, 4 with GTL_USECRLF, 4 with GTL_NUMBYTES and 5 with both.
            const QString text = (g && (g->flags & GTL_USECRLF)) ? PlainText() : t->toPlainText();
            return (g && (g->flags & GTL_NUMBYTES)) ? static_cast<LRESULT>(text.toUtf8().size()) : static_cast<LRESULT>(text.size());
        }
        case EM_SETEVENTMASK: {
            const DWORD old = m_mask;
            m_mask = static_cast<DWORD>(lParam);
            return old;
        }
        case EM_GETEVENTMASK:
            return m_mask;
        case EM_AUTOURLDETECT:
            m_autoUrl = wParam != 0;
            // Switching detection on marks the text already present. Switching it off leaves
            // existing links as they are, because DetectLinks returns at once.
            DetectLinks();
            return 0;
        case EM_GETAUTOURLDETECT:
            return m_autoUrl;
        case EM_EXGETSEL: {
            auto* r = reinterpret_cast<CHARRANGE*>(lParam);
            if (r) {
                const QTextCursor c = t->textCursor();
                r->cpMin = c.selectionStart();
                r->cpMax = c.selectionEnd();
            }
            return 0;
        }
        case EM_EXSETSEL: {
            auto* r = reinterpret_cast<const CHARRANGE*>(lParam);
            if (!r)
                return 0;
            Select(r->cpMin, r->cpMax);
            return t->textCursor().selectionEnd();
        }
        case EM_SETSEL:
            Select(static_cast<LONG>(wParam), static_cast<LONG>(lParam));
            return 0;
        case EM_GETSEL: {
            const QTextCursor c = t->textCursor();
            if (wParam)
                *reinterpret_cast<DWORD*>(wParam) = static_cast<DWORD>(c.selectionStart());
            if (lParam)
                *reinterpret_cast<DWORD*>(lParam) = static_cast<DWORD>(c.selectionEnd());
            // The packed result has 16 bits for each end, so position 70000 comes back as 4464.
            // The full values are written through the two pointers.
            return MAKELRESULT(c.selectionStart(), c.selectionEnd());
        }
        case EM_GETSELTEXT: {
            // Qt separates paragraphs in selected text with U+2029; the caller gets a carriage
            // return for each one instead.
            const std::string text = FromQt(t->textCursor().selectedText().replace(QChar::ParagraphSeparator, '\r'));
            if (lParam)
                std::memcpy(reinterpret_cast<char*>(lParam), text.c_str(), text.size() + 1);
            return static_cast<LRESULT>(text.size());
        }
        case EM_GETTEXTRANGE: {
            auto* tr = reinterpret_cast<TEXTRANGE*>(lParam);
            if (!tr || !tr->lpstrText)
                return 0;
            const QString all = t->toPlainText();
            const int start = std::clamp<int>(tr->chrg.cpMin, 0, static_cast<int>(all.size()));
            // A negative cpMax means up to the end of the text. Otherwise the end is kept between
            // start and the length, so a reversed range gives an empty string.
            const int end = tr->chrg.cpMax < 0 ? static_cast<int>(all.size()) : std::clamp<int>(tr->chrg.cpMax, start, static_cast<int>(all.size()));
            const std::string text = FromQt(all.mid(start, end - start).replace(QChar::ParagraphSeparator, '\r').replace('\n', '\r'));
            std::memcpy(tr->lpstrText, text.c_str(), text.size() + 1);
            return static_cast<LRESULT>(text.size());
        }
        case EM_REPLACESEL:
            // Inserting at the cursor replaces the selection if there is one. The notifying flag
            // is not raised here, so the owner hears EN_CHANGE if its mask asks for it.
            t->textCursor().insertText(ToQt(reinterpret_cast<const char*>(lParam)));
            SyncText();
            return 0;
        case EM_SETBKGNDCOLOR: {
            QPalette pal = t->palette();
            const QColor old = pal.color(QPalette::Base);
            pal.setColor(QPalette::Base, wParam ? QApplication::palette().color(QPalette::Base) : ToQColor(static_cast<COLORREF>(lParam)));
            t->setPalette(pal);
            return static_cast<LRESULT>(ToColorRef(old));
        }
        case EM_SETREADONLY:
            t->setReadOnly(wParam != 0);
            return TRUE;
        case EM_SETOPTIONS: {
            // Read-only is the one option the control keeps. The operation is worked out on all
            // the bits the caller passes, but only ECO_READONLY is applied to the widget.
            DWORD opts = t->isReadOnly() ? ECO_READONLY : 0;
            const auto value = static_cast<DWORD>(lParam);
            switch (wParam) {
            case ECOOP_SET: opts = value; break;
            case ECOOP_OR: opts |= value; break;
            case ECOOP_AND: opts &= value; break;
            case ECOOP_XOR: opts ^= value; break;
            default: break;
            }
            t->setReadOnly(opts & ECO_READONLY);
            return opts;
        }
        case EM_GETOPTIONS:
            return t->isReadOnly() ? ECO_READONLY : 0;
        case EM_HIDESELECTION:
            return 0;
        case EM_SETTARGETDEVICE:
            t->setLineWrapMode(lParam == 1 ? QTextEdit::NoWrap : QTextEdit::WidgetWidth);
            return TRUE;
        case EM_EXLIMITTEXT:
        case EM_LIMITTEXT:
            return 0;
        case EM_GETLINECOUNT:
            return t->document()->blockCount();
        case EM_LINESCROLL:
            // The scroll bar counts in pixels, so lines are multiplied by the font height: -3
            // lines at a height of 16 scrolls up by 48. The scroll bar keeps the value within its
            // range.
            t->verticalScrollBar()->setValue(t->verticalScrollBar()->value() + static_cast<int>(lParam) * t->fontMetrics().height());
            return TRUE;
        case EM_SETCHARFORMAT: {
            auto* cf = reinterpret_cast<const CHARFORMAT*>(lParam);
            if (!cf)
                return FALSE;
            // Only properties named in dwMask are put into the format, and merging leaves the
            // others alone. Making text bold therefore keeps its size and italics.
            QTextCharFormat f;
            if (cf->dwMask & CFM_BOLD)
                f.setFontWeight((cf->dwEffects & CFE_BOLD) ? QFont::Bold : QFont::Normal);
            if (cf->dwMask & CFM_ITALIC)
                f.setFontItalic(cf->dwEffects & CFE_ITALIC);
            if (cf->dwMask & CFM_UNDERLINE)
                f.setFontUnderline(cf->dwEffects & CFE_UNDERLINE);
            if ((cf->dwMask & CFM_COLOR) && !(cf->dwEffects & CFE_AUTOCOLOR))
                f.setForeground(ToQColor(cf->crTextColor));
            // yHeight is in twentieths of a point, so 240 sets 12 points.
            if ((cf->dwMask & CFM_SIZE) && cf->yHeight > 0)
                f.setFontPointSize(cf->yHeight / 20.0);
            QTextCursor c = t->textCursor();
            // The selection is widened on a copy of the cursor, so what the user has selected on
            // screen doesn't change.
            if (wParam & SCF_ALL)
                c.select(QTextCursor::Document);
            c.mergeCharFormat(f);
            // With neither flag, the format is also merged into the widget's current format, which
            // text typed next will use.
            if (!(wParam & (SCF_ALL | SCF_SELECTION)))
                t->mergeCurrentCharFormat(f);
            return TRUE;
        }
        case EM_GETCHARFORMAT: {
            auto* cf = reinterpret_cast<CHARFORMAT*>(lParam);
            if (!cf)
                return 0;
            const QTextCharFormat f = t->currentCharFormat();
            cf->dwMask = CFM_BOLD | CFM_ITALIC | CFM_UNDERLINE | CFM_SIZE;
            cf->dwEffects = (f.fontWeight() >= QFont::Bold ? CFE_BOLD : 0) | (f.fontItalic() ? CFE_ITALIC : 0) |
                            (f.fontUnderline() ? CFE_UNDERLINE : 0);
            cf->yHeight = static_cast<LONG>(f.fontPointSize() * 20);
            return cf->dwMask;
        }
        case WM_MOUSEMOVE:
        case WM_LBUTTONDOWN:
        case WM_LBUTTONUP:
        case WM_LBUTTONDBLCLK:
        case WM_RBUTTONDOWN:
        case WM_RBUTTONUP:
        case WM_SETCURSOR: {
            if (m_mask & ENM_LINK) {
                QPoint p(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam));
                // For WM_SETCURSOR lParam holds a hit code and a message number, not a point, so
                // the position is taken from the pointer.
                if (message == WM_SETCURSOR)
                    p = t->mapFromGlobal(QCursor::pos());
                CHARRANGE range;
                if (LinkAt(p, range)) {
                    ENLINK link{};
                    link.msg = message;
                    link.wParam = wParam;
                    link.lParam = lParam;
                    link.chrg = range;
                    // A nonzero answer means the owner has dealt with the event, and the normal
                    // handling is left out. TRUE for WM_SETCURSOR says the cursor shape has been
                    // chosen.
                    if (Notify(&link.nmhdr, EN_LINK))
                        return message == WM_SETCURSOR ? TRUE : 0;
                }
            }
            if (message == WM_SETCURSOR)
                return FALSE;
            return Control::Proc(message, wParam, lParam);
        }
        case WM_SETFONT:
            t->setFont(FontOf(reinterpret_cast<HFONT>(wParam)));
            return Control::Proc(message, wParam, lParam);
        case WM_GETDLGCODE:
            // Only a multi-line control claims every key; otherwise the dialog keeps its handling
            // of keys such as Tab.
            return DLGC_WANTCHARS | DLGC_HASSETSEL | DLGC_WANTARROWS | ((Style() & ES_MULTILINE) ? DLGC_WANTALLKEYS : 0);
        case WM_SETFOCUS:
            Command(EN_SETFOCUS);
            return 0;
        case WM_KILLFOCUS:
            Command(EN_KILLFOCUS);
            return 0;
        case WM_COPY:
            t->copy();
            return 0;
        default:
            return Control::Proc(message, wParam, lParam);
        }
    }

private:
    // The text with CRLF line ends, as window messages expect. It is longer than the document by
    // one character per line break, so its indexes don't match cursor positions.
    QString PlainText() const
    {
        QString s = m_edit->toPlainText();
        s.replace('\n', "\r\n");
        return s;
    }

    void SyncText()
    {
        const std::string text = FromQt(PlainText());
        KobuCoreDefWindowProc(Hwnd(), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()));
    }

    // Accepts plain text or RTF, told apart by the leading {\rtf, and treats null as empty. It
    // doesn't raise the notifying flag itself, so WM_SETTEXT does that around the call.
    void SetText(const char* text)
    {
        const QByteArray bytes(text ? text : "");
        if (bytes.startsWith("{\\rtf")) {
            m_edit->clear();
            RtfReader(m_edit->document()).Read(bytes);
        } else {
            m_edit->setPlainText(QString::fromUtf8(bytes));
        }
        DetectLinks();
    }

    // Selects start to end, with a negative end meaning the end of the text and a negative start
    // dropping the selection. With 10 characters, (0, -1) selects 0 to 10 and (3, 50) selects 3 to
    // 10. The owner gets no EN_SELCHANGE for it.
    void Select(LONG start, LONG end)
    {
        QTextCursor c = m_edit->textCursor();
        const int count = m_edit->document()->characterCount() - 1;
        if (start < 0) {
            c.clearSelection();
        } else {
            if (end < 0 || end > count)
                end = count;
            c.setPosition(std::min<int>(start, count));
            c.setPosition(std::min<int>(end, count), QTextCursor::KeepAnchor);
        }
        notifying = true;
        m_edit->setTextCursor(c);
        notifying = false;
    }

    void DetectLinks()
    {
        if (!m_autoUrl)
            return;
        // The last character class leaves out closing punctuation, so a full stop or bracket right
        // after an address stays outside the link.
        static const QRegularExpression url(R"re((https?://|ftp://|mailto:|www\.)[^\s<>"]+[^\s<>".,;:!?)\]])re");
        QTextDocument* doc = m_edit->document();
        // Plain text has one character for each document position, so match offsets serve directly
        // as cursor positions. Merging formats doesn't change the text, so they stay valid through
        // the loop.
        const QString text = doc->toPlainText();
        auto it = url.globalMatch(text);
        // The old value is restored instead of false because EM_STREAMIN and WM_SETTEXT call this
        // with the flag already raised and still need it afterwards.
        const bool saved = notifying;
        notifying = true;
        while (it.hasNext()) {
            const auto m = it.next();
            QTextCursor c(doc);
            c.setPosition(static_cast<int>(m.capturedStart()));
            c.setPosition(static_cast<int>(m.capturedEnd()), QTextCursor::KeepAnchor);
            // Text that is already a link, for instance from an RTF field, keeps its own target.
            if (c.charFormat().isAnchor())
                continue;
            QTextCharFormat f;
            f.setAnchor(true);
            f.setAnchorHref(m.captured(0));
            f.setFontUnderline(true);
            f.setForeground(QColor(0, 102, 204));
            c.mergeCharFormat(f);
        }
        notifying = saved;
    }

    // The link under a point of the control, as a range of characters.
    bool LinkAt(QPoint controlPoint, CHARRANGE& range)
    {
        // The browser's hit tests work in viewport coordinates, which start inside any frame.
        const QPoint p = controlPoint - m_edit->viewport()->pos();
        const QString href = m_edit->anchorAt(p);
        if (href.isEmpty())
            return false;
        QTextCursor c = m_edit->cursorForPosition(p);
        QTextDocument* doc = m_edit->document();
        int pos = c.position();
        auto hrefAt = [&](int at) {
            QTextCursor k(doc);
            k.setPosition(at);
            k.setPosition(at + 1, QTextCursor::KeepAnchor);
            return k.charFormat().anchorHref();
        };
        // The cursor lands on the nearest gap between characters, so a point on the right half of
        // a link's last character gives the position after it. For a link on characters 4 to 9
        // that is 10, stepped back to 9.
        if (hrefAt(pos) != href && pos > 0 && hrefAt(pos - 1) == href)
            --pos;
        int start = pos, end = pos;
        const int count = doc->characterCount() - 1;
        // The range grows both ways while the target stays the same, ending one past the last
        // character: 4 to 10 in the case above. Touching links with an equal target come back as
        // one range.
        while (start > 0 && hrefAt(start - 1) == href)
            --start;
        while (end < count && hrefAt(end) == href)
            ++end;
        range = CHARRANGE{start, end};
        return end > start;
    }

    // Null until CreateWidget runs; Proc and the helpers below it need it set.
    QTextBrowser* m_edit = nullptr;
    // The ENM_ bits the owner asked for. It starts at 0, so change, selection and link reports
    // stay off until EM_SETEVENTMASK.
    DWORD m_mask = 0;
    bool m_autoUrl = false;
};

} // namespace

// Ties several rich edit class names to one factory, so a window created under any of them gets
// the same control. It has to run before such windows are created.
void RegisterRichEdit()
{
    for (const char* name : {RICHEDIT_CLASS, RICHEDIT_CLASSA, MSFTEDIT_CLASS, "RichEdit"})
        RegisterControlClass(name, [](HostedWindow& h) { return std::make_unique<RichEditControl>(h); });
}

} // namespace kobu::ui
