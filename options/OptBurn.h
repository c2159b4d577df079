#pragma once
// "Burn-in", the head of the burn-in options pages: which part of the file receives the burn-in,
// which metadata items are drawn, the text layout, the basic text properties and whether the custom
// text and the logo are drawn. The layout choice switches the Positioning and Appearance pages'
// controls on or off, so the page holds pointers to them (each may be null).
//
// The opener sets the values before the sheet runs and reads them back after OK; a page that was
// never shown hands back what it was given.

#include "ui/AfxDlgs.h"
#include "ui/AfxWin.h"

#include <cstdint>

class COptBurnAppearance;
class COptBurnUser;

// Item bits of the burn-in item mask; the same bit indexes an item's pair in the position table.
enum BurnInItemBit : int {
    BurnItemTimecode = 0,
    BurnItemUserBits = 1,
    BurnItemProgress = 2,
    BurnItemFrameType = 3,
    BurnItemRecTime = 4,
    BurnItemRecDate = 5,
    BurnItemShutter = 6,
    BurnItemIris = 7,
    BurnItemStabilizer = 8,
    BurnItemGain = 9,
    BurnItemExposure = 10,
    BurnItemWhiteBalance = 12,
    BurnItemFocusMode = 13,
    BurnItemFocusDistance = 14,
    BurnItemAudio = 15,
    BurnItemLatitude = 19,
    BurnItemLongitude = 20,
    BurnItemAltitude = 21,
    BurnItemSpeed = 22,
    BurnItemTrack = 23,
};

// The frame type is drawn for the types whose pictures are not DV frames; the audio item only for
// those whose are.
bool BurnFrameTypeOffered(uint32_t fileType);
bool BurnAudioOffered(uint32_t fileType);
// The item bits the page shows unticked and disabled for the file type, whatever it was given.
uint32_t BurnItemsNotOffered(uint32_t fileType);

class COptBurn : public CPropertyPage {
public:
    COptBurn();
    ~COptBurn() override;

    void SetBurnMode(uint32_t mode, uint32_t duration, uint32_t unit);
    void SetTextLevels(uint32_t brightness, uint32_t outline, uint32_t transparency, uint32_t rectangular);
    void GetTextLevels(uint32_t* brightness, uint32_t* outline, uint32_t* transparency, uint32_t* rectangular) const;

    uint32_t m_burnMode = 0;
    uint32_t m_duration = 5;
    uint32_t m_durationUnit = 0;
    uint32_t m_itemMask = 0;
    uint8_t m_customTextOn = 0;
    uint8_t m_logoOn = 0;
    int32_t m_textLayout = 0;
    uint8_t m_area43 = 0;
    uint32_t m_textBrightness = 0;
    uint32_t m_outlineBrightness = 0;
    uint32_t m_transparency = 0;
    int32_t m_rectangular = 1;

    uint32_t m_fileType = 0;
    uint8_t m_timeStampMode = 0;
    COptBurnUser* m_positionPage = nullptr;
    COptBurnAppearance* m_appearancePage = nullptr;

    static const CRuntimeClass classCOptBurn;
    const CRuntimeClass* GetRuntimeClass() const override;

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnInitDialog() override;
    void OnOK() override;
    BOOL OnKillActive() override;

    LRESULT OnCommandHelp(WPARAM, LPARAM);
    void OnAllFrames();
    void OnStartOnly();
    void OnAdvancedLayout();
    void OnFixedLayout();

    DECLARE_MESSAGE_MAP()

private:
    void EnableDuration(bool enable);
    void ApplyLayout(bool advanced);

    bool m_initialised = false;
    CSpinButtonCtrl m_durationSpin;
    CSpinButtonCtrl m_brightnessSpin;
    CSpinButtonCtrl m_outlineSpin;
    CSpinButtonCtrl m_transparencySpin;
    CComboBox m_unitList;
    CStatic m_stampNote;
};
