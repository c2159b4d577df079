/*
 * Lists the screen's fonts in an owner-drawn combo box and shows a larger sample of the current
 * one beside the open list. FillFontList fills the entries and the font cache m_fonts, which
 * DrawItem searches by face name. MeasureItem collects the widest name and sample, from which
 * OnDropdown sets the list's width. OnDropdown also starts the timer that moves the tip window,
 * and OnCloseUp ends it. m_style has to be set before FillFontList, because NAME_GUI_FONT caches
 * no fonts.
 */
#include "options/FontPreviewCombo.h"

#include "resources/ResourceIds.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr UINT_PTR kTipTimer = 1;
constexpr UINT kTipPeriod = 500;
constexpr int kGlyphWidth = 15;
constexpr COLORREF kGlyphMask = RGB(0, 255, 0);

// ClearType from Windows XP on.
BYTE TipQuality()
{
    OSVERSIONINFO vi{};
    vi.dwOSVersionInfoSize = sizeof vi;
    // Version 5.0 is Windows 2000 and gets plain antialiasing; 5.1 and everything from 6 on get
    // ClearType.
    if (GetVersionEx(&vi) && (vi.dwMajorVersion > 5 || (vi.dwMajorVersion == 5 && vi.dwMinorVersion != 0)))
        return CLEARTYPE_QUALITY;
    return ANTIALIASED_QUALITY;
}

HFONT MakeFont(int height, LPCTSTR face, BYTE quality)
{
    return ::CreateFont(height, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                        CLIP_DEFAULT_PRECIS, quality, DEFAULT_PITCH, face);
}

void DrawLine(CDC* pDC, const CString& text, int left, const CRect& item)
{
    CRect rc(left, item.top, item.right, item.bottom);
    // DT_NOPREFIX draws an ampersand in the text as it is instead of underlining the next letter.
    pDC->DrawText(text, &rc, DT_SINGLELINE | DT_VCENTER | DT_LEFT | DT_NOPREFIX);
}

} // namespace

// ---------------------------------------------------------------------------------------------
// CFontTipWnd

BEGIN_MESSAGE_MAP(CFontTipWnd, CWnd)
    ON_WM_PAINT()
    ON_WM_ERASEBKGND()
END_MESSAGE_MAP()

CFontTipWnd::CFontTipWnd() = default;

CFontTipWnd::~CFontTipWnd()
{
    if (m_hWnd)
        DestroyWindow();
}

// Settles the font quality that ShowTip uses and makes the window hidden and without size; ShowTip
// gives it both place and size.
BOOL CFontTipWnd::Create(CWnd* pOwner)
{
    m_nQuality = TipQuality();
    LPCTSTR cls = AfxRegisterWndClass(0, LoadCursor(nullptr, IDC_ARROW), nullptr);
    // Never activated: showing it must not close the list it stands beside.
    return CreateEx(WS_EX_NOACTIVATE, cls, "", WS_POPUP | WS_BORDER, 0, 0, 0, 0, pOwner ? pOwner->GetSafeHwnd() : nullptr,
                    nullptr);
}

void CFontTipWnd::ShowTip(int x, int y, LPCTSTR lpszFaceName)
{
    if (!m_hWnd)
        return;
    // The timer asks again every half second, so a face already on show returns here without a
    // repaint.
    if (m_strText == lpszFaceName && IsWindowVisible())
        return;
    m_strText = lpszFaceName;
    // The old font has to go first, since Attach expects an empty CFont.
    m_font.DeleteObject();
    // If no ClearType font can be made, the same face is tried once more with plain antialiasing.
    if (!m_font.Attach(MakeFont(-26, m_strText, m_nQuality)) && m_nQuality == CLEARTYPE_QUALITY)
        m_font.Attach(MakeFont(-26, m_strText, ANTIALIASED_QUALITY));
    CSize size;
    {
        CClientDC dc(this);
        CFont* old = dc.SelectObject(&m_font);
        size = dc.GetTextExtent(m_strText);
        dc.SelectObject(old);
    }
    // The text gets 8 extra pixels each way for border and margin. SWP_NOACTIVATE leaves the focus
    // in the combo box.
    SetWindowPos(&wndTop, x, y, size.cx + 8, size.cy + 8, SWP_SHOWWINDOW | SWP_NOACTIVATE);
    RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ERASE);
}

// OnPaint fills the whole client area itself; erasing before it would only flicker.
BOOL CFontTipWnd::OnEraseBkgnd(CDC*) { return TRUE; }

void CFontTipWnd::OnPaint()
{
    CPaintDC dc(this);
    CRect rc;
    GetClientRect(&rc);
    dc.FillSolidRect(&rc, GetSysColor(COLOR_INFOBK));
    dc.SetBkMode(TRANSPARENT);
    dc.SetTextColor(GetSysColor(COLOR_INFOTEXT));
    CFont* old = dc.SelectObject(&m_font);
    dc.DrawText(m_strText, &rc, DT_SINGLELINE | DT_VCENTER | DT_CENTER | DT_NOPREFIX);
    dc.SelectObject(old);
}

// ---------------------------------------------------------------------------------------------
// CFontPreviewCombo

BEGIN_MESSAGE_MAP(CFontPreviewCombo, CComboBox)
    ON_CONTROL_REFLECT_EX(CBN_DROPDOWN, &CFontPreviewCombo::OnDropdown)
    ON_CONTROL_REFLECT_EX(CBN_CLOSEUP, &CFontPreviewCombo::OnCloseUp)
    ON_WM_TIMER()
END_MESSAGE_MAP()

CFontPreviewCombo::CFontPreviewCombo() : m_clrSample(GetSysColor(COLOR_WINDOWTEXT)) {}

CFontPreviewCombo::~CFontPreviewCombo()
{
    DeleteFonts();
    m_imgTrueTypeDisabled.DeleteImageList();
    m_imgTrueType.DeleteImageList();
}

// m_fonts owns its fonts through plain pointers. The map is cleared along with them so that
// DrawItem cannot find a deleted font.
void CFontPreviewCombo::DeleteFonts()
{
    for (auto& [name, font] : m_fonts)
        delete font;
    m_fonts.clear();
}

// May be called again: images, entries and fonts are dropped and rebuilt, and m_bAllMeasured is
// reset so that the next drop measures the new entries. The tip window is made only once.
void CFontPreviewCombo::FillFontList()
{
    m_imgTrueTypeDisabled.DeleteImageList();
    m_imgTrueType.DeleteImageList();
    m_imgTrueTypeDisabled.Create(IDB_FONT_TRUETYPE_DISABLED, kGlyphWidth, 1, kGlyphMask);
    m_imgTrueType.Create(IDB_FONT_TRUETYPE, kGlyphWidth, 1, kGlyphMask);
    ResetContent();
    DeleteFonts();
    m_bAllMeasured = false;
    HDC screen = ::GetDC(nullptr);
    // With no face name given, one font of each family is reported. AddFont is static and gets the
    // object through the last argument.
    EnumFonts(screen, nullptr, &CFontPreviewCombo::AddFont, reinterpret_cast<LPARAM>(this));
    ::ReleaseDC(nullptr, screen);
    SetCurSel(0);
    if (!m_wndTip.m_hWnd)
        m_wndTip.Create(this);
}

int CFontPreviewCombo::AddFont(const LOGFONT* lf, const TEXTMETRIC*, DWORD fontType, LPARAM lParam)
{
    auto* self = reinterpret_cast<CFontPreviewCombo*>(lParam);
    const CString name(lf->lfFaceName);
    const int index = self->AddString(name);
    // The index comes from AddString because a sorted box may insert anywhere. The stored font
    // type tells DrawItem whether to draw the TrueType glyph.
    if (index >= 0)
        self->SetItemData(index, fontType);
    // A name reported twice keeps its first font; storing another would lose the pointer to it.
    if (self->m_style != NAME_GUI_FONT && !self->m_fonts.count(name)) {
        auto* font = new CFont;
        if (font->Attach(MakeFont(self->m_iFontHeight, name, DEFAULT_QUALITY)))
            self->m_fonts[name] = font;
        else
            delete font;
    }
    // Any nonzero value continues the enumeration; 0 would end it.
    return 1;
}

void CFontPreviewCombo::MeasureItem(LPMEASUREITEMSTRUCT lpMIS)
{
    // An itemID of -1 stands for no entry and turns negative through the cast, so the struct stays
    // as it came.
    if (static_cast<int>(lpMIS->itemID) < 0 || static_cast<int>(lpMIS->itemID) >= GetCount())
        return;
    CString name;
    GetLBText(static_cast<int>(lpMIS->itemID), name);
    CFont font;
    if (!font.Attach(MakeFont(m_iFontHeight, name, ANTIALIASED_QUALITY)))
        return;
    if (m_style == NAME_THEN_SAMPLE || m_style == SAMPLE_THEN_NAME) {
        CClientDC dc(this);
        // Names are measured in the stock GUI font, samples in the entry's own face. Both maxima
        // only grow, since each call sees a single entry.
        CGdiObject* old = dc.SelectStockObject(DEFAULT_GUI_FONT);
        m_iMaxNameWidth = std::max<int>(m_iMaxNameWidth, dc.GetTextExtent(name).cx);
        dc.SelectObject(&font);
        m_iMaxSampleWidth = std::max<int>(m_iMaxSampleWidth, dc.GetTextExtent(m_strSample).cx);
        dc.SelectObject(old);
    }
    LOGFONT lf{};
    font.GetLogFont(&lf);
    // lfHeight is the height handed to MakeFont, so m_iFontHeight must be positive: 16 gives a row
    // of 17, while a negative one would wrap to a huge unsigned height.
    lpMIS->itemHeight = static_cast<UINT>(lf.lfHeight + 1);
}

// Paints one row, or the closed field when ODS_COMBOBOXEDIT is set: background, glyph, then name
// and sample as m_style asks.
void CFontPreviewCombo::DrawItem(LPDRAWITEMSTRUCT lpDIS)
{
    CDC* pDC = CDC::FromHandle(lpDIS->hDC);
    CRect rc(lpDIS->rcItem);
    const UINT state = lpDIS->itemState;
    if (state & ODS_FOCUS)
        pDC->DrawFocusRect(&rc);
    if (lpDIS->itemID == static_cast<UINT>(-1))
        return;

    const bool selected = (state & ODS_SELECTED) != 0;
    COLORREF text;
    if (selected) {
        pDC->FillSolidRect(&rc, GetSysColor(COLOR_HIGHLIGHT));
        text = GetSysColor(COLOR_HIGHLIGHTTEXT);
    } else {
        pDC->FillSolidRect(&rc, pDC->GetBkColor());
        text = (state & ODS_DISABLED) ? GetSysColor(COLOR_GRAYTEXT) : pDC->GetTextColor();
    }
    const COLORREF oldText = pDC->SetTextColor(text);
    const int oldMode = pDC->SetBkMode(TRANSPARENT);
    // On a highlighted row the sample takes the highlight's text colour, to stay readable.
    const COLORREF sample = selected ? text : m_clrSample;

    if (lpDIS->itemData & TRUETYPE_FONTTYPE) {
        CImageList& glyphs = (state & ODS_DISABLED) ? m_imgTrueTypeDisabled : m_imgTrueType;
        if (glyphs.m_hImageList)
            glyphs.Draw(pDC, 0, CPoint(rc.left + 5, rc.top + 2), ILD_TRANSPARENT);
    }
    // The glyph's room is left free for every font, so that names line up with or without it.
    rc.left += 15;

    CString name;
    GetLBText(static_cast<int>(lpDIS->itemID), name);
    CFont* font = nullptr;
    if (m_style != NAME_GUI_FONT) {
        auto it = m_fonts.find(name);
        if (it != m_fonts.end())
            font = it->second;
    }
    const bool editField = (state & ODS_COMBOBOXEDIT) != 0;
    // With no cached font the text is drawn in whatever font the device context already has.
    auto inFont = [&](auto draw) {
        CFont* old = font ? pDC->SelectObject(font) : nullptr;
        draw();
        if (old)
            pDC->SelectObject(old);
    };

    switch (m_style) {
    case NAME_ONLY:
        inFont([&] { DrawLine(pDC, name, rc.left + 10, rc); });
        break;
    case NAME_GUI_FONT:
        DrawLine(pDC, name, rc.left + 10, rc);
        break;
    case NAME_THEN_SAMPLE: {
        DrawLine(pDC, name, rc.left + 10, rc);
        // In the list the sample starts behind the widest name so that samples form a column; the
        // closed field uses its own name's width. With a name of 60 and a maximum of 140 the
        // sample starts at 80 in the field and at 160 in the list, counted from rc.left.
        const int width = editField ? pDC->GetTextExtent(name).cx : m_iMaxNameWidth;
        pDC->SetTextColor(sample);
        inFont([&] { DrawLine(pDC, m_strSample, rc.left + width + 20, rc); });
        break;
    }
    case SAMPLE_THEN_NAME: {
        int width = m_iMaxSampleWidth;
        pDC->SetTextColor(sample);
        inFont([&] {
            DrawLine(pDC, m_strSample, rc.left + 10, rc);
            // Measured inside inFont, while the sample's font is still selected; the name drawn
            // afterwards depends on this width.
            if (editField)
                width = pDC->GetTextExtent(m_strSample).cx;
        });
        pDC->SetTextColor(text);
        DrawLine(pDC, name, rc.left + width + 20, rc);
        break;
    }
    case SAMPLE_ONLY:
        pDC->SetTextColor(sample);
        inFont([&] { DrawLine(pDC, m_strSample, rc.left + 10, rc); });
        break;
    default:
        break;
    }
    // The device context belongs to the caller, so its mode and colour are put back.
    pDC->SetBkMode(oldMode);
    pDC->SetTextColor(oldText);
}

BOOL CFontPreviewCombo::OnDropdown()
{
    if ((m_style == NAME_THEN_SAMPLE || m_style == SAMPLE_THEN_NAME) && !m_bAllMeasured) {
        // Entries are measured when their list is first laid out: measure them all now, so the
        // first drop is as wide as its previews.
        for (int i = 0; i < GetCount(); ++i) {
            MEASUREITEMSTRUCT mis{};
            mis.CtlType = ODT_COMBOBOX;
            mis.CtlID = static_cast<UINT>(GetDlgCtrlID());
            mis.itemID = static_cast<UINT>(i);
            MeasureItem(&mis);
        }
        m_bAllMeasured = true;
    }
    int width = GetSystemMetrics(SM_CXVSCROLL);
    switch (m_style) {
    case NAME_ONLY:
    case NAME_GUI_FONT: width += m_iMaxNameWidth + 15; break;
    case NAME_THEN_SAMPLE:
    // 35 matches DrawItem: 15 for the glyph and 20 for the gaps. A sample of 200, a name of 140
    // and a scroll bar of 17 give 392.
    case SAMPLE_THEN_NAME: width += m_iMaxSampleWidth + m_iMaxNameWidth + 35; break;
    case SAMPLE_ONLY: width += m_iMaxSampleWidth + 15; break;
    default: width += 15; break;
    }
    SetDroppedWidth(static_cast<UINT>(width));
    m_nTimer = SetTimer(kTipTimer, kTipPeriod);
    // FALSE lets the parent window receive the notification too.
    return FALSE;
}

BOOL CFontPreviewCombo::OnCloseUp()
{
    if (m_wndTip.m_hWnd)
        m_wndTip.ShowWindow(SW_HIDE);
    if (m_nTimer) {
        KillTimer(m_nTimer);
        // Zero marks the timer as stopped, so a further close-up does not kill it twice.
        m_nTimer = 0;
    }
    return FALSE;
}

CRect CFontPreviewCombo::ListRect()
{
    // The list hangs below the field, as wide as its dropped width.
    CRect combo;
    GetWindowRect(&combo);
    CRect dropped;
    GetDroppedControlRect(&dropped);
    // The list is never taken as narrower than the field itself.
    const int width = std::max(GetDroppedWidth(), combo.Width());
    return CRect(combo.left, combo.bottom, combo.left + width, std::max(dropped.bottom, combo.bottom));
}

void CFontPreviewCombo::OnTimer(UINT_PTR nIDEvent)
{
    // Polls the list's current entry on each tick; with the list closed or nothing selected the
    // tip is left alone.
    if (GetDroppedState() && GetCurSel() != -1) {
        CString name;
        GetLBText(GetCurSel(), name);
        const CRect list = ListRect();
        // Counted from the first visible row: entry 7 with entry 5 on top and rows of 17 lies 34
        // pixels below the list's top.
        const int y = list.top + (GetCurSel() - GetTopIndex()) * GetItemHeight(0);
        m_wndTip.ShowTip(list.right + 5, y, name);
    }
    CComboBox::OnTimer(nIDEvent);
}
