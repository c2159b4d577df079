/*
 * Lets the user pick the compressor of a connected filter by its description. OnConnect takes the
 * filter's interface, WM_INITDIALOG stores the control handles and fills the list, and a new
 * selection marks the page dirty and asks the filter which buttons apply. The combo box itself
 * holds the choice: ChosenName reads its text afresh for each use, and applying hands that text to
 * the filter. The reference in m_pFilter lasts from OnConnect to OnDisconnect.
 */
#include "codecbridge/PropertyPage.h"

#include "codecbridge/CodecBridgeResources.h"
#include "ui/WinUser.h"
#include "vfw/Vfw.h"
#include "win32/Kernel.h"

#include <cwctype>
#include <string>

namespace {

bool SameDescription(const std::u16string& a, const WCHAR* b)
{
    size_t i = 0;
    for (; i < a.size() && b[i]; ++i)
        if (std::towlower(wint_t(a[i])) != std::towlower(wint_t(b[i])))
            return false;
    // Both texts must end together: "abc" against "abcd" leaves the loop at i = 3, where b[3] is
    // still 'd', so the result is false.
    return i == a.size() && !b[i];
}

} // namespace

PropertyPage::PropertyPage(LPUNKNOWN pUnk, HRESULT* phr)
    : CBasePropertyPage(nullptr, pUnk, IDD_VFW_PROPERTIES, IDS_VFW_TITLE, CodecBridgeResources())
{
    (void)phr;
}

PropertyPage::~PropertyPage()
{
    // Drops the reference only when OnDisconnect has not; that method nulls the pointer, so it is
    // not released twice.
    if (m_pFilter)
        m_pFilter->Release();
}

CUnknown* PropertyPage::CreateInstance(LPUNKNOWN pUnk, HRESULT* phr)
{
    return KobuNewUnknown<PropertyPage>(phr, pUnk, phr);
}

HRESULT PropertyPage::OnConnect(IUnknown* pUnknown)
{
    if (FAILED(pUnknown->QueryInterface(IID_PPV_ARGS(&m_pFilter)))) {
        m_pFilter = nullptr;
        return E_NOINTERFACE;
    }
    return S_OK;
}

HRESULT PropertyPage::OnDisconnect()
{
    if (!m_pFilter)
        return E_UNEXPECTED;
    m_pFilter->Release();
    m_pFilter = nullptr;
    return S_OK;
}

HRESULT PropertyPage::OnActivate()
{
    MarkDirtyAndUpdateButtons();
    return S_OK;
}

HRESULT PropertyPage::OnApplyChanges()
{
    m_bDirty = FALSE;
    if (m_pFilter)
        m_pFilter->SetCompressor(ChosenName().c_str());
    return S_OK;
}

std::u16string PropertyPage::ChosenName() const
{
    // The zeroed array is one byte longer than the count passed below, so the text ends in a null
    // even when there is no combo box or its text fills the count.
    char text[129] = {};
    if (m_combo)
        GetWindowText(m_combo, text, 128);
    return KobuUtf8ToUtf16(text);
}

INT_PTR PropertyPage::OnReceiveMessage(HWND hwnd, UINT uMsg, WPARAM wParam, LPARAM lParam)
{
    switch (uMsg) {
    case WM_INITDIALOG:
        m_combo = GetDlgItem(hwnd, IDC_VFW_COMPRESSOR);
        m_about = GetDlgItem(hwnd, IDC_VFW_ABOUT);
        m_configure = GetDlgItem(hwnd, IDC_VFW_CONFIGURE);
        // Comes after the handles are stored, because FillCompressors sends its messages to
        // m_combo.
        FillCompressors();
        return 1;
    case WM_COMMAND:
        if (m_pFilter && LOWORD(wParam) == IDC_VFW_ABOUT)
            m_pFilter->About(ChosenName().c_str(), m_Dlg);
        else if (m_pFilter && LOWORD(wParam) == IDC_VFW_CONFIGURE)
            m_pFilter->Configure(ChosenName().c_str(), m_Dlg);
        else if (LOWORD(wParam) == IDC_VFW_COMPRESSOR && HIWORD(wParam) == CBN_SELCHANGE)
            MarkDirtyAndUpdateButtons();
        return 1;
    default:
        return CBasePropertyPage::OnReceiveMessage(hwnd, uMsg, wParam, lParam);
    }
}

void PropertyPage::FillCompressors()
{
    SendMessage(m_combo, CB_RESETCONTENT, 0, 0);
    std::u16string current = m_pFilter ? std::u16string(m_pFilter->GetCompressor()) : std::u16string();
    ICINFO info{};
    for (DWORD i = 0; i < 256 && ICInfo(ICTYPE_VIDEO, i, &info); ++i) {
        HIC hic = ICOpen(info.fccType, info.fccHandler, ICMODE_COMPRESS);
        if (!hic)
            continue;
        // The description is read from the opened compressor, so one that does not open is left
        // out of the list.
        ICINFO full{};
        ICGetInfo(hic, &full, sizeof full);
        const std::string description = KobuUtf16ToUtf8(full.szDescription);
        SendMessage(m_combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(description.c_str()));
        // Only the first entry of the filter's description is selected.
        if (!current.empty() && SameDescription(current, full.szDescription)) {
            const std::string selected = KobuUtf16ToUtf8(current);
            SendMessage(m_combo, CB_SELECTSTRING, 0, reinterpret_cast<LPARAM>(selected.c_str()));
            current.clear();
        }
        ICClose(hic);
    }
}

void PropertyPage::MarkDirtyAndUpdateButtons()
{
    m_bDirty = TRUE;
    if (m_pPageSite)
        m_pPageSite->OnStatusChange(PROPPAGESTATUS_DIRTY);
    if (!m_pFilter)
        return;
    const std::u16string name = ChosenName();
    // Each question makes the filter search for the name and open that compressor for a moment;
    // the one the filter holds open stays as it is.
    EnableWindow(m_about, m_pFilter->CanAbout(name.c_str()));
    EnableWindow(m_configure, m_pFilter->CanConfigure(name.c_str()));
}
