#pragma once
// "Burn-in::Positioning": with the Advanced text layout every metadata item, the custom text and
// the logo are drawn where the user puts them, in percent of the frame, in the orientation chosen
// here. With a fixed layout the page's controls are all disabled.
//
// The positions travel as the 64-byte table of X/Y pairs indexed by item bit and two 16-bit words
// (X in the high byte, Y in the low byte) for the custom text and the logo.

#include "ui/AfxDlgs.h"
#include "ui/AfxWin.h"

#include <array>
#include <cstdint>

class COptBurnUser : public CPropertyPage {
public:
    static constexpr size_t kRows = 22;

    COptBurnUser();
    ~COptBurnUser() override;

    void SetAdvancedLayout(bool advanced);
    void SetPositions(const std::array<uint8_t, 64>& table, uint32_t customTextWord, uint32_t logoWord);
    // Pairs that belong to no item are left as the caller's table holds them.
    void GetPositions(std::array<uint8_t, 64>& table, uint32_t* customTextWord, uint32_t* logoWord) const;

    void EnableAdvancedControls();
    void DisableAdvancedControls();

    int32_t m_orientation = 0;
    uint32_t m_fileType = 0;
    uint8_t m_timeStampMode = 0;

    static const CRuntimeClass classCOptBurnUser;
    const CRuntimeClass* GetRuntimeClass() const override;

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnInitDialog() override;
    void OnOK() override;
    BOOL OnKillActive() override;
    LRESULT OnCommandHelp(WPARAM, LPARAM);

    DECLARE_MESSAGE_MAP()

private:
    void EnableRow(size_t row, bool enable);

    // In the order of the rows of the page.
    std::array<uint32_t, kRows> m_x{};
    std::array<uint32_t, kRows> m_y{};
    bool m_advanced = false;
    bool m_created = false;
    CComboBox m_orientationList;
};
