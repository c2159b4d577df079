#include "propsmap/FilePropPage.h"

#include "resources/FilePropertiesIds.h"

#include <algorithm>

namespace {
// What a report list's cell takes around its text.
constexpr int kCellMargins = 12;
}

CFilePropPage::CFilePropPage() : CPropertyPage(IDD_FILE_PROPERTIES_PAGE) { m_psp.dwFlags &= ~PSP_HASHELP; }

void CFilePropPage::SetTabCaption(const char* caption)
{
    m_strCaption = caption;
    m_psp.dwFlags |= PSP_USETITLE;
}

void CFilePropPage::DoDataExchange(CDataExchange* pDX)
{
    CPropertyPage::DoDataExchange(pDX);
    DDX_Control(pDX, IDC_FILE_PROPERTIES_LIST, m_list);
}

BOOL CFilePropPage::OnInitDialog()
{
    CPropertyPage::OnInitDialog();
    m_list.SetExtendedStyle((m_list.GetExtendedStyle() & ~LVS_EX_CHECKBOXES) | LVS_EX_FULLROWSELECT |
                            LVS_EX_LABELTIP);
    if (CHeaderCtrl* header = m_list.GetHeaderCtrl())
        header->ModifyStyle(HDS_BUTTONS, 0);
    m_rows = ProbeRows();
    // The label column fits "Display aspect ratio:" and any longer label of the page, with the
    // list's own margins around the text.
    int labelWidth = m_list.GetStringWidth("Display aspect ratio:");
    for (const PropertyRow& row : m_rows)
        labelWidth = std::max(labelWidth, m_list.GetStringWidth(row.label.c_str()));
    labelWidth += 4 + kCellMargins;
    CRect client;
    m_list.GetClientRect(&client);
    m_list.InsertColumn(0, "Property", LVCFMT_LEFT, labelWidth);
    m_list.InsertColumn(1, "Value", LVCFMT_LEFT, client.Width() - labelWidth);

    for (size_t i = 0; i < m_rows.size(); ++i) {
        const int item = m_list.InsertItem(int(i), m_rows[i].label.c_str());
        // The time zones end with a line feed, which a one-line cell would show as a cut.
        std::string value = m_rows[i].value;
        while (!value.empty() && value.back() == '\n')
            value.pop_back();
        if (!value.empty())
            m_list.SetItemText(item, 1, value.c_str());
    }
    return TRUE;
}
