#pragma once
// "Scenes": which changes of the DV metadata from one frame to the next count as a scene change,
// as a mask of flag bits (one check box per bit; bits without a box are dropped on OK).

#include "ui/AfxDlgs.h"

#include <cstdint>

class COptSceneDetect : public CPropertyPage {
public:
    COptSceneDetect();

    // Bits with a check box on the page.
    static uint32_t KnownBits();

    uint32_t m_sceneMask = 0;

protected:
    BOOL OnInitDialog() override;
    void OnOK() override;
    LRESULT OnCommandHelp(WPARAM, LPARAM);
    DECLARE_MESSAGE_MAP()

private:
    bool m_created = false;
};
