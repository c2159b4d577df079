#pragma once
// "Burn-in::Appearance": the font, height and style of the burned-in text, the locale and custom
// formats of the recording date and time, the custom text and the logo, with live previews. Its
// controls only apply to the Advanced text layout, which the "Burn-in" page switches.

#include "options/FontPreviewCombo.h"
#include "options/NumSpinCtrl.h"

#include "core/text/FileNameTemplate.h"
#include "core/text/TimeFormatter.h"
#include "ui/AfxDlgs.h"
#include "ui/AfxWin.h"

#include <cstdint>

class COptBurnAppearance : public CPropertyPage {
public:
    COptBurnAppearance();
    ~COptBurnAppearance() override;

    void SetAdvancedLayout(BOOL advanced);
    void EnableAdvancedControls();
    void DisableAdvancedControls();

    void SetFont(LPCTSTR face, int32_t height, int32_t style);
    void SetCustomText(LPCTSTR text);
    void SetExamplePath(LPCTSTR path);
    void SetLogo(LPCTSTR path, uint32_t transparency, int32_t height);
    void GetFont(CString* face, int32_t* height, int32_t* style) const;
    void GetLogo(CString* path, uint32_t* transparency, int32_t* height) const;
    const CString& GetCustomText() const { return m_customText; }

    LCID m_lcid = 0;
    uint8_t m_customDateOn = 0;
    uint8_t m_customTimeOn = 0;
    CString m_customDateFormat;
    CString m_customTimeFormat;

    // Chooses a logo file: strPath in the current path, out the choice. A failure result falls
    // back to the classic open-file dialog; the application sets its own chooser here.
    using LogoChooser = HRESULT (*)(HWND owner, LPCTSTR fileName, CString& strPath, bool& bShown, bool& bChosen);
    static LogoChooser s_logoChooser;

    static const CRuntimeClass classCOptBurnAppearance;
    const CRuntimeClass* GetRuntimeClass() const override;

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnInitDialog() override;
    void OnOK() override;
    BOOL OnKillActive() override;

    LRESULT OnCommandHelp(WPARAM, LPARAM);
    void OnDateFormatChange();
    void OnTimeFormatChange();
    void OnTextChange();
    void OnLocaleChange();
    void OnFontChange();
    void OnStyleClicked();
    void OnCustomDate();
    void OnCustomTime();
    void OnBrowse();

    DECLARE_MESSAGE_MAP()

private:
    void UpdatePreviewReadingOrder();
    void UpdateTimePreview(UINT editId, UINT previewId);
    void RebuildPreviewFont(bool bold, bool italic);
    bool BrowseForLogoFile(CString& path);

    CString m_face;
    int32_t m_height = 50;
    int32_t m_style = 0;
    CString m_customText;
    CString m_logoPath;
    uint32_t m_logoTransparency = 0;
    int32_t m_logoHeight = 100;
    CString m_examplePath = "C:\\Example\\pathname\\myfile.avi";
    uint8_t m_advanced = 0;
    bool m_created = false;
    CString m_workingLogoPath;

    CTimeFormatter m_formatter;
    CFileNameTemplate m_template;
    CFont m_previewFont;
    CFontPreviewCombo m_fontList;
    CComboBox m_localeList;
    CNumSpinCtrl m_heightSpin;
    CNumSpinCtrl m_logoHeightSpin;
    CSpinButtonCtrl m_logoTransparencySpin;
};
