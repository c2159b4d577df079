#include "PropPageFrameDefault.h"

#include "ui/UxTheme.h"
#include "win32/Kernel.h"

#include <cstdio>

namespace TreePropSheet {
namespace {

constexpr int kTabPanePart = 9;

BOOL LaterThanWindows7()
{
    OSVERSIONINFO info{};
    info.dwOSVersionInfoSize = sizeof info;
    if (!::GetVersionEx(&info))
        return FALSE;
    return info.dwMajorVersion > 6 || (info.dwMajorVersion == 6 && info.dwMinorVersion > 1);
}

void FillSolid(HDC dc, const RECT& rect, COLORREF colour)
{
    HBRUSH brush = ::CreateSolidBrush(colour);
    ::FillRect(dc, &rect, brush);
    ::DeleteObject(brush);
}

// A vertical gradient, one row at a time.
void FillVertical(HDC dc, const RECT& rect, COLORREF from, COLORREF to)
{
    const int rows = rect.bottom - rect.top;
    for (int y = 0; y < rows; ++y) {
        auto mix = [&](int a, int b) { return a + (b - a) * y / (rows > 1 ? rows - 1 : 1); };
        const RECT row{rect.left, rect.top + y, rect.right, rect.top + y + 1};
        FillSolid(dc, row, RGB(mix(GetRValue(from), GetRValue(to)), mix(GetGValue(from), GetGValue(to)),
                               mix(GetBValue(from), GetBValue(to))));
    }
}

} // namespace

BEGIN_MESSAGE_MAP(CPropPageFrameDefault, CWnd)
    ON_WM_PAINT()
    ON_WM_ERASEBKGND()
END_MESSAGE_MAP()

CPropPageFrameDefault::CPropPageFrameDefault() : m_bFlat(LaterThanWindows7()) {}

BOOL CPropPageFrameDefault::CreateFrameWindow(DWORD dwWindowStyle, const RECT& rect, CWnd* pwndParent, UINT nID)
{
    LPCTSTR cls = AfxRegisterWndClass(CS_HREDRAW | CS_VREDRAW, ::LoadCursor(nullptr, IDC_ARROW),
                                      ::GetSysColorBrush(COLOR_BTNFACE), nullptr);
    return CWnd::Create(cls, "Page Frame", dwWindowStyle, rect, pwndParent, nID);
}

bool CPropPageFrameDefault::ThemedPane(CRect& content)
{
    if (!::IsThemeActive())
        return false;
    HTHEME theme = ::OpenThemeData(m_hWnd, "Tab");
    if (!theme)
        return false;
    CRect client;
    GetClientRect(&client);
    HDC dc = ::GetDC(m_hWnd);
    const HRESULT hr = ::GetThemeBackgroundContentRect(theme, dc, kTabPanePart, 0, &client, &content);
    ::ReleaseDC(m_hWnd, dc);
    ::CloseThemeData(theme);
    return SUCCEEDED(hr);
}

CRect CPropPageFrameDefault::MessageArea()
{
    CRect client;
    GetClientRect(&client);
    CRect area = client;
    if (ThemedPane(area)) {
        if (m_bShowCaption)
            area.top = client.top + m_nCaptionHeight + 1;
        return area;
    }
    if (m_bShowCaption)
        area.top += m_nCaptionHeight + 1;
    return area;
}

CRect CPropPageFrameDefault::CaptionBarArea()
{
    CRect client;
    GetClientRect(&client);
    CRect area = client;
    if (ThemedPane(area)) {
        area.bottom = m_bShowCaption ? client.top + m_nCaptionHeight : area.top;
        return area;
    }
    area.bottom = area.top + (m_bShowCaption ? m_nCaptionHeight : 0);
    return area;
}

void CPropPageFrameDefault::PaintCaptionBar(CDC* pDc, CRect rect, LPCTSTR lpszText)
{
    HDC dc = pDc->GetSafeHdc();
    if (m_bFlat) {
        FillSolid(dc, RECT{rect.left - 2, rect.top - 2, rect.right, rect.bottom}, RGB(0, 171, 169));
    } else {
        const int mid = (rect.top - 1 + rect.bottom) / 2;
        FillVertical(dc, RECT{rect.left - 2, rect.top - 2, rect.right, mid}, RGB(194, 195, 195), RGB(91, 92, 93));
        FillVertical(dc, RECT{rect.left - 2, mid, rect.right, rect.bottom}, RGB(47, 49, 51), RGB(24, 26, 27));
    }

    CRect text(rect.left + 8, rect.top - 2, rect.right, rect.bottom - 1);
    LOGFONT lf{};
    lf.lfHeight = text.Height();
    lf.lfWeight = FW_BOLD;
    lf.lfQuality = CLEARTYPE_QUALITY;
    std::snprintf(lf.lfFaceName, LF_FACESIZE, "%s", "Segoe UI");
    HFONT font = ::CreateFontIndirect(&lf);
    if (!font) {
        text.top += 1;
        lf.lfHeight = text.Height() - 2;
        std::snprintf(lf.lfFaceName, LF_FACESIZE, "%s", "Arial");
        font = ::CreateFontIndirect(&lf);
    }
    HGDIOBJ oldFont = ::SelectObject(dc, font);
    const int oldMode = ::SetBkMode(dc, TRANSPARENT);
    const COLORREF oldColour = ::GetTextColor(dc);
    constexpr UINT flags = DT_SINGLELINE | DT_VCENTER | DT_END_ELLIPSIS;
    CRect shifted = text;
    shifted.OffsetRect(-1, -1);
    if (m_bFlat) {
        ::SetTextColor(dc, RGB(255, 255, 255));
        ::DrawText(dc, lpszText, -1, &shifted, flags);
    } else {
        ::SetTextColor(dc, RGB(20, 20, 20));
        ::DrawText(dc, lpszText, -1, &shifted, flags);
        ::SetTextColor(dc, RGB(255, 255, 255));
        ::DrawText(dc, lpszText, -1, &text, flags);
    }
    ::SetTextColor(dc, oldColour);
    ::SetBkMode(dc, oldMode);
    ::SelectObject(dc, oldFont);
    if (font)
        ::DeleteObject(font);
}

void CPropPageFrameDefault::OnPaint()
{
    CPaintDC dc(this);
    PaintFrame(&dc);
}

BOOL CPropPageFrameDefault::OnEraseBkgnd(CDC* pDC)
{
    if (::IsThemeActive()) {
        if (HTHEME theme = ::OpenThemeData(m_hWnd, "Tab")) {
            CRect client;
            GetClientRect(&client);
            ::DrawThemeBackground(theme, pDC->GetSafeHdc(), kTabPanePart, 0, &client, nullptr);
            ::CloseThemeData(theme);
            return TRUE;
        }
    }
    return CWnd::OnEraseBkgnd(pDC);
}

} // namespace TreePropSheet
