#pragma once
// "Burn-in::Output": the kind of file a burn-in writes and the encoder settings of each kind. Each
// output type has its own group of controls; only the group of the chosen type is shown.
//
// The opener sets the values before the sheet runs and reads them back after OK; a page that was
// never shown hands back what it was given.

#include "core/base/BurnInOutputType.h"
#include "ui/AfxCmn.h"
#include "ui/AfxDlgs.h"
#include "ui/AfxWin.h"

#include <cstdint>
#include <string>

// "SD: ... Mbps (... MB/min)\r\nHD: ..." for an MP4 rate in tenths of Mbit/s.
std::string Mp4BitrateText(int rate);
// "(approx N mins for DVD SL)" for a DVD rate in tenths of Mbit/s.
std::string DvdPlayingTimeText(int rate);

class COptBurnOutput : public CPropertyPage {
public:
    COptBurnOutput();
    ~COptBurnOutput() override;

    void SetMp4CineformQuality(unsigned quality);
    void SetAviCineformQuality(unsigned quality);
    void SetCompressorName(const CString& name);
    void GetAviResize(bool* resize, int* width, int* height);
    void GetMpgResize(bool* resize, int* width, int* height);

    // Types 2 and 3 check for the MPEG-2 encoder first and fall back when it is missing.
    void ShowOutputType(int32_t type);

    int32_t m_outputType = BurnOutMp4H264;

    int m_wmvQuality = 24;
    bool m_wmvDeinterlace = false;
    bool m_wmvResize = false;
    int m_wmvWidth = 720, m_wmvHeight = 480;
    bool m_wmvAudio = false;
    bool m_wmvPcm = false;

    CString m_compressorName;
    CString m_compressorChoice;
    bool m_aviResize = false;
    int m_aviWidth = 720, m_aviHeight = 480;
    bool m_aviAudio = false;
    bool m_aviPcm = false;
    bool m_aviTransparent = false;
    bool m_aviCrop = false;

    int m_mpgRate = 93;
    bool m_mpgResize = false;
    int m_mpgWidth = 720, m_mpgHeight = 480;
    bool m_mpgAudio = false;

    int m_dvdRate = 93;
    bool m_dvdAudio = false;

    int m_h264Rate = 93;
    bool m_h264Resize = false;
    int m_h264Width = 720, m_h264Height = 480;
    bool m_h264Audio = false;
    bool m_h264Aac = false;

    int m_mp4Mpeg2Rate = 93;
    bool m_mp4Mpeg2Resize = false;
    int m_mp4Mpeg2Width = 720, m_mp4Mpeg2Height = 480;
    bool m_mp4Mpeg2Audio = false;
    bool m_mp4Mpeg2Aac = false;

    int m_mp4CineformQuality = 3;
    bool m_mp4CineformResize = false;
    int m_mp4CineformWidth = 720, m_mp4CineformHeight = 480;
    bool m_mp4CineformAudio = false;
    bool m_mp4CineformAac = false;

    int m_aviCineformQuality = 3;
    bool m_aviCineformResize = false;
    int m_aviCineformWidth = 720, m_aviCineformHeight = 480;
    bool m_aviCineformAudio = false;
    bool m_aviCineformPcm = false;

    bool m_dialogReady = false;
    bool m_resizeAvailable = false;
    bool m_windows10OrLater = false;

    static const CRuntimeClass classCOptBurnOutput;
    const CRuntimeClass* GetRuntimeClass() const override;

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnInitDialog() override;
    void OnOK() override;
    BOOL OnKillActive() override;

    LRESULT OnCommandHelp(WPARAM, LPARAM);
    void OnTypeChanged();
    void OnDependentBox(UINT id);
    void OnSelectCompressor();
    void OnAviResize();
    void OnMpgResize();
    void OnSpinDelta(UINT id, NMHDR* header, LRESULT* result);
    void OnHScroll(UINT code, UINT pos, CScrollBar* bar);

    DECLARE_MESSAGE_MAP()

private:
    void DeriveVersionFlags();
    void ClampStoredValues();
    void ShowSettingsGroup(CWnd* box, bool show);
    void StackGroups();
    void ApplyDependents(int32_t type);
    bool Mpeg2EncoderPresent() const;
    bool ShowMpgType(int32_t type);
    void ShowMpgUnavailableBox(const std::string& text, const char* caption);
    void CheckResize(UINT boxId, const char* kind);
    void WriteRateTexts(UINT sliderId);
    int32_t SelectedType() const;

    CComboBox m_typeList;
    CComboBox m_mp4CineformList;
    CComboBox m_aviCineformList;
    CSliderCtrl m_wmvSlider, m_mpgSlider, m_dvdSlider, m_h264Slider, m_mp4Mpeg2Slider;
};
