#include "propsmap/FilePropPage.h"

#include "resources/FilePropertiesIds.h"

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
    // The label column fits the longest label there is.
    int labelWidth = 0;
    {
        CClientDC dc(&m_list);
        CFont* old = dc.SelectObject(m_list.GetFont());
        labelWidth = dc.GetTextExtent("Display aspect ratio:").cx + 4;
        dc.SelectObject(old);
    }
    CRect client;
    m_list.GetClientRect(&client);
    m_list.InsertColumn(0, "Property", LVCFMT_LEFT, labelWidth);
    m_list.InsertColumn(1, "Value", LVCFMT_LEFT, client.Width() - labelWidth);

    m_rows = ProbeRows();
    for (size_t i = 0; i < m_rows.size(); ++i) {
        const int item = m_list.InsertItem(int(i), m_rows[i].label.c_str());
        if (!m_rows[i].value.empty())
            m_list.SetItemText(item, 1, m_rows[i].value.c_str());
    }
    return TRUE;
}
