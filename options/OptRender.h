#pragma once
// The options page "Rendering": the playback graphs' video renderer, the rotation-capable renderer
// of another maker (madVR) and the forced display aspect ratio. Renderers the main window found
// missing cannot be chosen. The opener fills the value members and reads them back after OK.

#include "ui/AfxDlgs.h"

class COptRender : public CPropertyPage {
    DECLARE_DYNAMIC(COptRender)

public:
    COptRender();
    ~COptRender() override;

    BOOL m_initialised = FALSE;
    int m_renderer = 5;            // 1 VMR-7, 2 VMR-9, 3 VMR-7 windowed, 4 VMR-9 windowed, else EVR
    BYTE m_vmr7Available = TRUE;
    BYTE m_vmr9Available = TRUE;
    BYTE m_evrAvailable = TRUE;
    BYTE m_rotationRenderer = FALSE;
    BYTE m_forceRatio = FALSE;
    int m_forcedRatio = 2;         // 1 4:3, 2 16:9
    BYTE m_madVrDetected = FALSE;
    BYTE m_quickSyncChosen = FALSE;
    CString m_rotationCaption;

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnInitDialog() override;
    void OnOK() override;
    BOOL OnSetActive() override;
    void OnForceRatio();
    void OnRotation();
    LRESULT OnCommandHelp(WPARAM, LPARAM);
    DECLARE_MESSAGE_MAP()

private:
    void EnableRatioButtons(BOOL enable);
};

// Where the Yes answer of the madVR warning takes the user.
extern const char kLavFiltersDownloadUrl[];
