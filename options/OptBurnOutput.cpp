/*
 * Runs the options page that picks a burn-in output type and holds the settings of each type.
 * Constant tables tie control IDs, limits and messages to members of the page, and loops over them
 * clamp, display, check and store the values. OnInitDialog fills the controls from the members,
 * ShowOutputType swaps the visible group and records it in m_outputType, OnKillActive checks that
 * group's sizes, and OnOK writes the controls back. COM probes and the Windows version decide
 * whether the MPG types and resizing can be used, with a message and a fallback when they cannot.
 */
#include "options/OptBurnOutput.h"

#include "options/OutputCompressorSelect.h"
#include "options/PageControls.h"
#include "options/PageFieldCheck.h"

#include "core/base/BurnInOutputTypes.h"
#include "core/base/ProcessHelpers.h"
#include "core/text/StatusText.h"
#include "core/window/HelpPages.h"
#include "resources/OptBurnOutputIds.h"
#include "win32/MessageBox.h"

#include <algorithm>
#include <cstdio>

namespace {

constexpr CLSID kMpeg2Encoder{0x5F5AFF4A, 0x2F7F, 0x4279, {0x88, 0xC2, 0xCD, 0x88, 0xEB, 0x39, 0xD1, 0x44}};
constexpr CLSID kVideoResizer{0x1EA1EA14, 0x48F4, 0x4054, {0xAD, 0x1A, 0xE8, 0xAE, 0xE1, 0x0A, 0xC8, 0x05}};
constexpr HRESULT kLicenceNotActivated = static_cast<HRESULT>(0xC004F011);
constexpr DWORD kMpgHelpTopic = 1012;

// The stored quality is the list index plus one, so the order matters: index 2 is quality 3, the
// default.
constexpr const char* kCineformQualities[] = {"1 - Low", "2 - Medium", "3 - High (recommended)", "4 - FilmScan1",
                                              "5 - FilmScan2"};

// One resize field. A row in kDimensions is enough for the page to clamp, show, check and store
// it; stepping also needs its spin ID inside the message map's UDN_DELTAPOS range.
struct Dimension {
    UINT edit;
    UINT spin;
    int lower;
    int upper;
    int multiple;
    int32_t type;
    int COptBurnOutput::*value;
    const char* rangeMessage;
    const char* multipleMessage;
};

// The MP4 AVC/H.264 and MPEG-2 heights share the lower bound of their widths.
constexpr Dimension kDimensions[] = {
    {IDC_BOUT_WMV_WIDTH, IDC_BOUT_WMV_WIDTH_SPIN, 100, 1920, 4, BurnOutWmv, &COptBurnOutput::m_wmvWidth,
     "WMV Resize width must be in the range 100 to 1920", "WMV Resize width must be an exact multiple of 4"},
    {IDC_BOUT_WMV_HEIGHT, IDC_BOUT_WMV_HEIGHT_SPIN, 100, 1080, 4, BurnOutWmv, &COptBurnOutput::m_wmvHeight,
     "WMV Resize height must be in the range 100 to 1080", "WMV Resize height must be an exact multiple of 4"},
    {IDC_BOUT_AVI_WIDTH, IDC_BOUT_AVI_WIDTH_SPIN, 100, 1920, 4, BurnOutAvi, &COptBurnOutput::m_aviWidth,
     "AVI Resize width must be in the range 100 to 1920", "AVI Resize width must be an exact multiple of 4"},
    {IDC_BOUT_AVI_HEIGHT, IDC_BOUT_AVI_HEIGHT_SPIN, 100, 1080, 4, BurnOutAvi, &COptBurnOutput::m_aviHeight,
     "AVI Resize height must be in the range 100 to 1080", "AVI Resize height must be an exact multiple of 4"},
    {IDC_BOUT_MPG_WIDTH, IDC_BOUT_MPG_WIDTH_SPIN, 100, 1920, 4, BurnOutMpg, &COptBurnOutput::m_mpgWidth,
     "MPG Resize width must be in the range 100 to 1920", "MPG Resize width must be an exact multiple of 4"},
    {IDC_BOUT_MPG_HEIGHT, IDC_BOUT_MPG_HEIGHT_SPIN, 100, 1080, 4, BurnOutMpg, &COptBurnOutput::m_mpgHeight,
     "MPG Resize height must be in the range 100 to 1080", "MPG Resize height must be an exact multiple of 4"},
    {IDC_BOUT_H264_WIDTH, IDC_BOUT_H264_WIDTH_SPIN, 128, 1920, 4, BurnOutMp4H264, &COptBurnOutput::m_h264Width,
     "MP4 AVC/H.264 Resize width must be in the range 128 to 1920",
     "MP4 AVC/H.264 Resize width must be an exact multiple of 4"},
    {IDC_BOUT_H264_HEIGHT, IDC_BOUT_H264_HEIGHT_SPIN, 128, 1080, 4, BurnOutMp4H264, &COptBurnOutput::m_h264Height,
     "MP4 AVC/H.264 Resize height must be in the range 128 to 1080",
     "MP4 AVC/H.264 Resize height must be an exact multiple of 4"},
    {IDC_BOUT_MP4M2_WIDTH, IDC_BOUT_MP4M2_WIDTH_SPIN, 128, 1920, 4, BurnOutMp4Mpeg2, &COptBurnOutput::m_mp4Mpeg2Width,
     "MP4 MPEG-2 Resize width must be in the range 128 to 1920", "MP4 MPEG-2 Resize width must be an exact multiple of 4"},
    {IDC_BOUT_MP4M2_HEIGHT, IDC_BOUT_MP4M2_HEIGHT_SPIN, 128, 1080, 4, BurnOutMp4Mpeg2, &COptBurnOutput::m_mp4Mpeg2Height,
     "MP4 MPEG-2 Resize height must be in the range 128 to 1080",
     "MP4 MPEG-2 Resize height must be an exact multiple of 4"},
    {IDC_BOUT_MP4CF_WIDTH, IDC_BOUT_MP4CF_WIDTH_SPIN, 128, 1920, 16, BurnOutMp4Cineform,
     &COptBurnOutput::m_mp4CineformWidth, "MP4 Cineform Resize width must be in the range 128 to 1920",
     "MP4 Cineform Resize width must be an exact multiple of 16"},
    {IDC_BOUT_MP4CF_HEIGHT, IDC_BOUT_MP4CF_HEIGHT_SPIN, 100, 1080, 4, BurnOutMp4Cineform,
     &COptBurnOutput::m_mp4CineformHeight, "MP4 Cineform Resize height must be in the range 100 to 1080",
     "MP4 Cineform Resize height must be an exact multiple of 4"},
    {IDC_BOUT_AVICF_WIDTH, IDC_BOUT_AVICF_WIDTH_SPIN, 128, 1920, 16, BurnOutAviCineform,
     &COptBurnOutput::m_aviCineformWidth, "AVI Cineform Resize width must be in the range 128 to 1920",
     "AVI Cineform Resize width must be an exact multiple of 16"},
    {IDC_BOUT_AVICF_HEIGHT, IDC_BOUT_AVICF_HEIGHT_SPIN, 100, 1080, 4, BurnOutAviCineform,
     &COptBurnOutput::m_aviCineformHeight, "AVI Cineform Resize height must be in the range 100 to 1080",
     "AVI Cineform Resize height must be an exact multiple of 4"},
};

// A slider with its inclusive range. The rate sliders count in tenths of Mbit/s, so 93 means 9.3;
// WMV quality is a plain number.
struct SliderField {
    UINT id;
    int lower;
    int upper;
    int COptBurnOutput::*value;
};

// OnHScroll reacts only to sliders listed here; a new one also needs a case in WriteRateTexts to
// get its text.
constexpr SliderField kSliders[] = {
    {IDC_BOUT_WMV_QUALITY, 0, 28, &COptBurnOutput::m_wmvQuality},
    {IDC_BOUT_MPG_RATE, 10, 400, &COptBurnOutput::m_mpgRate},
    {IDC_BOUT_DVD_RATE, 10, 94, &COptBurnOutput::m_dvdRate},
    {IDC_BOUT_H264_RATE, 10, 240, &COptBurnOutput::m_h264Rate},
    {IDC_BOUT_MP4M2_RATE, 10, 400, &COptBurnOutput::m_mp4Mpeg2Rate},
};

struct CheckField {
    UINT id;
    bool COptBurnOutput::*value;
};

constexpr CheckField kChecks[] = {
    {IDC_BOUT_WMV_DEINTERLACE, &COptBurnOutput::m_wmvDeinterlace},
    {IDC_BOUT_WMV_RESIZE, &COptBurnOutput::m_wmvResize},
    {IDC_BOUT_WMV_AUDIO, &COptBurnOutput::m_wmvAudio},
    {IDC_BOUT_WMV_PCM, &COptBurnOutput::m_wmvPcm},
    {IDC_BOUT_AVI_RESIZE, &COptBurnOutput::m_aviResize},
    {IDC_BOUT_AVI_AUDIO, &COptBurnOutput::m_aviAudio},
    {IDC_BOUT_AVI_PCM, &COptBurnOutput::m_aviPcm},
    {IDC_BOUT_AVI_TRANSPARENT, &COptBurnOutput::m_aviTransparent},
    {IDC_BOUT_AVI_CROP, &COptBurnOutput::m_aviCrop},
    {IDC_BOUT_MPG_RESIZE, &COptBurnOutput::m_mpgResize},
    {IDC_BOUT_MPG_AUDIO, &COptBurnOutput::m_mpgAudio},
    {IDC_BOUT_DVD_AUDIO, &COptBurnOutput::m_dvdAudio},
    {IDC_BOUT_H264_RESIZE, &COptBurnOutput::m_h264Resize},
    {IDC_BOUT_H264_AUDIO, &COptBurnOutput::m_h264Audio},
    {IDC_BOUT_H264_AAC, &COptBurnOutput::m_h264Aac},
    {IDC_BOUT_MP4M2_RESIZE, &COptBurnOutput::m_mp4Mpeg2Resize},
    {IDC_BOUT_MP4M2_AUDIO, &COptBurnOutput::m_mp4Mpeg2Audio},
    {IDC_BOUT_MP4M2_AAC, &COptBurnOutput::m_mp4Mpeg2Aac},
    {IDC_BOUT_MP4CF_RESIZE, &COptBurnOutput::m_mp4CineformResize},
    {IDC_BOUT_MP4CF_AUDIO, &COptBurnOutput::m_mp4CineformAudio},
    {IDC_BOUT_MP4CF_AAC, &COptBurnOutput::m_mp4CineformAac},
    {IDC_BOUT_AVICF_RESIZE, &COptBurnOutput::m_aviCineformResize},
    {IDC_BOUT_AVICF_AUDIO, &COptBurnOutput::m_aviCineformAudio},
    {IDC_BOUT_AVICF_PCM, &COptBurnOutput::m_aviCineformPcm},
};

// A box that enables another while it is ticked, with the output type whose group holds both.
struct Dependent {
    UINT master;
    UINT dependent;
    int32_t type;
};

// A master's ID must lie between IDC_BOUT_AVI_AUDIO and IDC_BOUT_AVICF_AUDIO, the range the
// message map routes to OnDependentBox.
constexpr Dependent kDependents[] = {
    {IDC_BOUT_AVI_AUDIO, IDC_BOUT_AVI_PCM, BurnOutAvi},
    {IDC_BOUT_AVI_TRANSPARENT, IDC_BOUT_AVI_CROP, BurnOutAvi},
    {IDC_BOUT_WMV_AUDIO, IDC_BOUT_WMV_PCM, BurnOutWmv},
    {IDC_BOUT_MP4M2_AUDIO, IDC_BOUT_MP4M2_AAC, BurnOutMp4Mpeg2},
    {IDC_BOUT_H264_AUDIO, IDC_BOUT_H264_AAC, BurnOutMp4H264},
    {IDC_BOUT_MP4CF_AUDIO, IDC_BOUT_MP4CF_AAC, BurnOutMp4Cineform},
    {IDC_BOUT_AVICF_AUDIO, IDC_BOUT_AVICF_PCM, BurnOutAviCineform},
};

// The group box of each type's settings; the HEVC type has none, and the page never shows it.
struct SettingsGroup {
    int32_t type;
    UINT group;
};

constexpr SettingsGroup kGroups[] = {
    {BurnOutAvi, IDC_BOUT_AVI_GROUP},           {BurnOutWmv, IDC_BOUT_WMV_GROUP},
    {BurnOutMpg, IDC_BOUT_MPG_GROUP},           {BurnOutMpgDvd, IDC_BOUT_DVD_GROUP},
    {BurnOutMp4Mpeg2, IDC_BOUT_MP4M2_GROUP},    {BurnOutMp4H264, IDC_BOUT_H264_GROUP},
    {BurnOutMp4Cineform, IDC_BOUT_MP4CF_GROUP}, {BurnOutAviCineform, IDC_BOUT_AVICF_GROUP},
};

UINT GroupOf(int32_t type)
{
    for (const SettingsGroup& g : kGroups)
        if (g.type == type)
            return g.group;
    return 0;
}

// The MPG types are written by the MPEG-2 encoder, which may be missing.
bool NeedsMpeg2Encoder(int32_t type)
{
    return BurnInOutputTypeOf(type).encoding == BurnInVideoEncoding::ProgramStreamMux;
}

bool IsGroupBox(HWND wnd)
{
    char cls[16] = {};
    ::GetClassName(wnd, cls, sizeof cls);
    // BS_GROUPBOX has the value 7, so all three low style bits must be set; push buttons and check
    // boxes, which share the Button class, fail this test.
    return lstrcmpi(cls, "Button") == 0 && (::GetWindowLong(wnd, GWL_STYLE) & 7) == BS_GROUPBOX;
}

// Fixed-point text for a value in tenths: 93 gives "9.3" and 7 gives "0.7". Expects zero or more,
// since a negative value would put a minus sign after the point.
std::string Tenths(int v) { return std::to_string(v / 10) + "." + std::to_string(v % 10); }

// Tries to create the object and keeps only the result code. COM must already be initialised on
// this thread, or the code says nothing about whether the class is registered.
HRESULT CreateAndRelease(const CLSID& clsid)
{
    IBaseFilter* filter = nullptr;
    const HRESULT hr =
        CoCreateInstance(clsid, nullptr, CLSCTX_ALL, IID_IBaseFilter, reinterpret_cast<void**>(&filter));
    if (filter)
        filter->Release();
    return hr;
}

void MpgHelp(LPHELPINFO info) { ShowHelpTopic(::GetFocus(), static_cast<DWORD>(info->dwContextId)); }

} // namespace

std::string Mp4BitrateText(int rate)
{
    // The SD figure is the HD rate scaled by about 0.183 and cut to whole tenths: 93 gives 17,
    // shown as 1.7 Mbps.
    const int sd = static_cast<int>(rate * (345600 * 1.1) / 2073600);
    // Tenths of Mbit/s become tenths of MB per minute: times 60 seconds, divided by 8 bits. 93
    // gives 697, shown as 69.7, and 17 gives 127, shown as 12.7.
    const auto perMinute = [](int x) { return static_cast<int>(x * 60 * 0.125); };
    return "SD: " + Tenths(sd) + " Mbps (" + Tenths(perMinute(sd)) + " MB/min)\r\nHD: " + Tenths(rate) + " Mbps (" +
           Tenths(perMinute(rate)) + " MB/min)";
}

std::string DvdPlayingTimeText(int rate)
{
    // The rate becomes bits per second and a fixed 224000 is added, which also keeps the divisor
    // below from being zero at rate 0. A rate of 93 gives 9524000.
    const int64_t bits = int64_t{rate} * 100000 + 224000;
    // Adds five per cent and converts to bytes; dividing by 100 first loses nothing, because both
    // terms are multiples of 100. 9524000 gives 1250025.
    const int64_t perSecond = ((bits / 100) * 105) / 8;
    // The dividend needs more than 32 bits. Dividing it by 1250025 gives 3760 seconds, and adding
    // 30 below rounds to the nearest minute, 63.
    const int64_t seconds = 4700372992LL / perSecond;
    return "(approx " + std::to_string((seconds + 30) / 60) + " mins for DVD SL)";
}

// The schema 0xFFFF marks a class that MFC does not serialise, and the null pointer means that MFC
// cannot create the page dynamically.
const CRuntimeClass COptBurnOutput::classCOptBurnOutput = {"COptBurnOutput", sizeof(COptBurnOutput), 0xFFFF, nullptr,
                                                           &CPropertyPage::classCPropertyPage};
const CRuntimeClass* COptBurnOutput::GetRuntimeClass() const { return &classCOptBurnOutput; }

BEGIN_MESSAGE_MAP(COptBurnOutput, CPropertyPage)
    ON_MESSAGE(WM_COMMANDHELP, &COptBurnOutput::OnCommandHelp)
    ON_CBN_SELCHANGE(IDC_BOUT_TYPE, &COptBurnOutput::OnTypeChanged)
    ON_CONTROL_RANGE(BN_CLICKED, IDC_BOUT_AVI_AUDIO, IDC_BOUT_AVICF_AUDIO, &COptBurnOutput::OnDependentBox)
    ON_BN_CLICKED(IDC_BOUT_AVI_SELECT, &COptBurnOutput::OnSelectCompressor)
    ON_BN_CLICKED(IDC_BOUT_AVI_RESIZE, &COptBurnOutput::OnAviResize)
    ON_BN_CLICKED(IDC_BOUT_MPG_RESIZE, &COptBurnOutput::OnMpgResize)
    ON_NOTIFY_RANGE(UDN_DELTAPOS, IDC_BOUT_WMV_WIDTH_SPIN, IDC_BOUT_AVICF_HEIGHT_SPIN, &COptBurnOutput::OnSpinDelta)
    ON_WM_HSCROLL()
END_MESSAGE_MAP()

COptBurnOutput::COptBurnOutput() : CPropertyPage(IDD_OPT_BURN_OUTPUT) { DeriveVersionFlags(); }

COptBurnOutput::~COptBurnOutput() = default;

// Called from the constructor so that GetAviResize and GetMpgResize answer correctly for a page
// that is not opened, and again when the dialog starts.
void COptBurnOutput::DeriveVersionFlags()
{
    m_resizeAvailable = WindowsVersion.major >= 6;
    m_windows10OrLater = WindowsVersion.major > 6;
}

// Out-of-range input is pulled in: 0 becomes 1 and 9 becomes 5.
void COptBurnOutput::SetMp4CineformQuality(unsigned quality) { m_mp4CineformQuality = static_cast<int>(std::clamp(quality, 1u, 5u)); }

void COptBurnOutput::SetAviCineformQuality(unsigned quality) { m_aviCineformQuality = static_cast<int>(std::clamp(quality, 1u, 5u)); }

// Sets the committed name and the working choice together. Later the two may differ: the
// compressor dialog changes only the choice, and OnOK copies it to the name.
void COptBurnOutput::SetCompressorName(const CString& name)
{
    m_compressorChoice = name;
    m_compressorName = name;
}

// Clears the member itself, not just the result, so a stored resize setting does not survive where
// resizing is unavailable.
void COptBurnOutput::GetAviResize(bool* resize, int* width, int* height)
{
    if (!m_resizeAvailable)
        m_aviResize = false;
    *resize = m_aviResize;
    *width = m_aviWidth;
    *height = m_aviHeight;
}

void COptBurnOutput::GetMpgResize(bool* resize, int* width, int* height)
{
    if (!m_resizeAvailable)
        m_mpgResize = false;
    *resize = m_mpgResize;
    *width = m_mpgWidth;
    *height = m_mpgHeight;
}

// Binds controls only; values are moved by hand in OnInitDialog and OnOK. The base OnInitDialog
// triggers this exchange, so the control members cannot be used before that call.
void COptBurnOutput::DoDataExchange(CDataExchange* pDX)
{
    CPropertyPage::DoDataExchange(pDX);
    DDX_Control(pDX, IDC_BOUT_TYPE, m_typeList);
    DDX_Control(pDX, IDC_BOUT_MP4CF_QUALITY, m_mp4CineformList);
    DDX_Control(pDX, IDC_BOUT_AVICF_QUALITY, m_aviCineformList);
    DDX_Control(pDX, IDC_BOUT_WMV_QUALITY, m_wmvSlider);
    DDX_Control(pDX, IDC_BOUT_MPG_RATE, m_mpgSlider);
    DDX_Control(pDX, IDC_BOUT_DVD_RATE, m_dvdSlider);
    DDX_Control(pDX, IDC_BOUT_H264_RATE, m_h264Slider);
    DDX_Control(pDX, IDC_BOUT_MP4M2_RATE, m_mp4Mpeg2Slider);
}

// A value from an older or hand-edited store never blocks the page: each comes into its control's
// range, and a dimension down to its step.
void COptBurnOutput::ClampStoredValues()
{
    for (const Dimension& d : kDimensions) {
        int& v = this->*d.value;
        v = std::clamp(v, d.lower, d.upper);
        // Rounds down to the step: with a step of 16, 1900 leaves 12 and becomes 1888.
        v -= v % d.multiple;
        v = std::max(v, d.lower);
    }
    for (const SliderField& s : kSliders)
        this->*s.value = std::clamp(this->*s.value, s.lower, s.upper);
    m_mp4CineformQuality = std::clamp(m_mp4CineformQuality, 1, 5);
    m_aviCineformQuality = std::clamp(m_aviCineformQuality, 1, 5);
}

BOOL COptBurnOutput::OnInitDialog()
{
    // From here on OnOK and OnKillActive read the controls; while this is false they leave the
    // members untouched.
    m_dialogReady = true;
    CPropertyPage::OnInitDialog();
    DeriveVersionFlags();
    if (!m_resizeAvailable) {
        m_aviResize = false;
        m_mpgResize = false;
    }
    // Must come before the sliders, spins and quality lists are filled, because they take these
    // values as positions and indexes.
    ClampStoredValues();

    SetDlgItemText(IDC_BOUT_COMMENT, "Select the required output file type. Each output type has its own set of "
                                     "options. Click help for more details.");

    // The type code is kept as item data because the position in the list is not the code;
    // SelectedType and ShowOutputType look it up there.
    const auto addType = [&](int32_t code, const std::string& suffix) {
        const int index = m_typeList.AddString((GetOutputTypeName(code) + suffix).c_str());
        m_typeList.SetItemData(index, static_cast<DWORD_PTR>(code));
    };
    addType(BurnOutMp4H264, " (recommended)");
    for (int32_t code : {BurnOutMp4Mpeg2, BurnOutMp4Cineform, BurnOutAviCineform, BurnOutAvi, BurnOutWmv})
        addType(code, "");
    // The MPG types are offered only before Windows 10 and when the encoder can really be created.
    // The version is tested first, so later systems skip the probe.
    if (!m_windows10OrLater && SUCCEEDED(CreateAndRelease(kMpeg2Encoder))) {
        addType(BurnOutMpg, "");
        addType(BurnOutMpgDvd, "");
    }

    for (const SliderField& s : kSliders) {
        auto* slider = static_cast<CSliderCtrl*>(GetDlgItem(static_cast<int>(s.id)));
        // The range goes in before the position, since a slider limits its position to the current
        // range; the text comes last because it reads the position back.
        slider->SetRange(s.lower, s.upper, TRUE);
        slider->SetPos(this->*s.value);
        WriteRateTexts(s.id);
    }
    m_wmvSlider.SetBuddy(GetDlgItem(IDC_BOUT_WMV_QUALITY_TEXT), FALSE);
    m_mpgSlider.SetBuddy(GetDlgItem(IDC_BOUT_MPG_RATE_TEXT), FALSE);
    m_dvdSlider.SetBuddy(GetDlgItem(IDC_BOUT_DVD_RATE_TEXT), FALSE);
    m_h264Slider.SetBuddy(GetDlgItem(IDC_BOUT_H264_RATE_TEXT), FALSE);
    m_mp4Mpeg2Slider.SetBuddy(GetDlgItem(IDC_BOUT_MP4M2_RATE_TEXT), FALSE);

    for (CComboBox* list : {&m_mp4CineformList, &m_aviCineformList})
        for (const char* q : kCineformQualities)
            list->AddString(q);
    m_mp4CineformList.SetCurSel(m_mp4CineformQuality - 1);
    m_aviCineformList.SetCurSel(m_aviCineformQuality - 1);

    for (const Dimension& d : kDimensions) {
        static_cast<CEdit*>(GetDlgItem(static_cast<int>(d.edit)))->SetLimitText(4);
        SetSpin(*this, d.spin, static_cast<short>(d.lower), static_cast<short>(d.upper), this->*d.value);
    }
    for (const CheckField& c : kChecks)
        CheckDlgButton(static_cast<int>(c.id), this->*c.value ? BST_CHECKED : BST_UNCHECKED);

    if (m_compressorName.IsEmpty())
        SetCompressorName("Uncompressed");
    SetDlgItemText(IDC_BOUT_AVI_COMPRESSOR, m_compressorName);

    // A stored MPG type whose encoder is missing is replaced here: the user sees a message and
    // m_outputType becomes BurnOutMp4H264.
    ShowOutputType(m_outputType);
    StackGroups();
    return TRUE;
}

// Takes the position from the control, not from the member, so it also works while the user drags.
// The members change only in OnOK.
void COptBurnOutput::WriteRateTexts(UINT sliderId)
{
    const int pos = static_cast<CSliderCtrl*>(GetDlgItem(static_cast<int>(sliderId)))->GetPos();
    switch (sliderId) {
    case IDC_BOUT_WMV_QUALITY:
        SetDlgItemInt(IDC_BOUT_WMV_QUALITY_TEXT, static_cast<UINT>(pos), TRUE);
        break;
    case IDC_BOUT_MPG_RATE:
        SetDlgItemText(IDC_BOUT_MPG_RATE_TEXT, (Tenths(pos) + " Mbps").c_str());
        break;
    case IDC_BOUT_DVD_RATE:
        SetDlgItemText(IDC_BOUT_DVD_TIME_TEXT, DvdPlayingTimeText(pos).c_str());
        SetDlgItemText(IDC_BOUT_DVD_RATE_TEXT, (Tenths(pos) + " Mbps").c_str());
        break;
    case IDC_BOUT_H264_RATE:
        SetDlgItemText(IDC_BOUT_H264_RATE_TEXT, Tenths(pos).c_str());
        SetDlgItemText(IDC_BOUT_H264_BITRATE_TEXT, Mp4BitrateText(pos).c_str());
        break;
    case IDC_BOUT_MP4M2_RATE:
        SetDlgItemText(IDC_BOUT_MP4M2_RATE_TEXT, Tenths(pos).c_str());
        SetDlgItemText(IDC_BOUT_MP4M2_BITRATE_TEXT, Mp4BitrateText(pos).c_str());
        break;
    default:
        break;
    }
}

// A group is its box plus the siblings after it up to the next group box, so each group's controls
// must follow their box directly in sibling order. Controls after the last box count as part of
// that last group.
void COptBurnOutput::ShowSettingsGroup(CWnd* box, bool show)
{
    if (!box || !::IsWindow(box->m_hWnd) || !IsGroupBox(box->m_hWnd) || !::GetParent(box->m_hWnd))
        return;
    for (HWND w = box->m_hWnd; w; w = ::GetWindow(w, GW_HWNDNEXT)) {
        if (w != box->m_hWnd && IsGroupBox(w))
            break;
        ::EnableWindow(w, show);
        ::ShowWindow(w, show ? SW_SHOW : SW_HIDE);
    }
}

// Moves the groups on top of each other so that they share one place on the page. If the WMV box
// is at 100 and the next at 300, that group's shift is 200, and a control at 320 goes to 120. The
// walk starts at the WMV box, so groups before it in sibling order would stay put.
void COptBurnOutput::StackGroups()
{
    CWnd* first = GetDlgItem(IDC_BOUT_WMV_GROUP);
    if (!first)
        return;
    const auto topOf = [&](HWND w) {
        CRect r;
        ::GetWindowRect(w, &r);
        ScreenToClient(&r);
        return r;
    };
    const int reference = topOf(first->m_hWnd).top;
    int shift = 0;
    for (HWND w = first->m_hWnd; w; w = ::GetWindow(w, GW_HWNDNEXT)) {
        const CRect r = topOf(w);
        if (IsGroupBox(w))
            shift = r.top - reference;
        // The sibling order must not change (SWP_NOZORDER), because this walk and
        // ShowSettingsGroup both rely on it.
        if (shift > 0)
            ::SetWindowPos(w, nullptr, r.left, r.top - shift, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOREDRAW);
    }
}

// Limited to one type, because enabling a box in a hidden group would undo what ShowSettingsGroup
// did there.
void COptBurnOutput::ApplyDependents(int32_t type)
{
    for (const Dependent& d : kDependents)
        if (d.type == type)
            EnableControls(*this, {d.dependent}, IsDlgButtonChecked(static_cast<int>(d.master)) == BST_CHECKED);
}

// Needs the dialog's controls to exist. For an MPG type it goes through ShowMpgType, which may
// call back here with another type.
void COptBurnOutput::ShowOutputType(int32_t type)
{
    const UINT group = GroupOf(type);
    if (group == 0)
        return;
    // SetCurSel sends no CBN_SELCHANGE, so this does not set off OnTypeChanged again.
    for (int i = 0; i < m_typeList.GetCount(); ++i)
        if (static_cast<int32_t>(m_typeList.GetItemData(i)) == type)
            m_typeList.SetCurSel(i);
    if (NeedsMpeg2Encoder(type) && !ShowMpgType(type))
        return;
    for (const SettingsGroup& other : kGroups)
        if (other.type != type)
            ShowSettingsGroup(GetDlgItem(static_cast<int>(other.group)), false);
    ShowSettingsGroup(GetDlgItem(static_cast<int>(group)), true);
    // Has to follow ShowSettingsGroup, which enables every control of the group, dependent boxes
    // included.
    ApplyDependents(type);
    // Stored last, so that a refused MPG type leaves the previous one here for ShowMpgType to
    // return to.
    m_outputType = type;
}

bool COptBurnOutput::Mpeg2EncoderPresent() const
{
    if (m_windows10OrLater)
        return false;
    const HRESULT hr = CreateAndRelease(kMpeg2Encoder);
    // Only these two results mean a missing encoder; any other failure counts as present.
    return hr != REGDB_E_CLASSNOTREG && hr != kLicenceNotActivated;
}

// False when the encoder is missing: the user is told and the page goes back to a type it can show.
bool COptBurnOutput::ShowMpgType(int32_t type)
{
    if (Mpeg2EncoderPresent())
        return true;
    const std::string caption =
        std::string(BurnInOutputTypeOf(type).mpeg2SettingsName) + " output type is not available on this computer";
    ShowMpgUnavailableBox(WarnMpeg2EncoderMissing() + "\n\nClick the help button below for more details.",
                          caption.c_str());
    // The current type can itself be an MPG type, for instance one loaded at start. Returning to
    // it would bring control back here without end, so H.264 takes its place.
    if (NeedsMpeg2Encoder(m_outputType))
        m_outputType = BurnOutMp4H264;
    ShowOutputType(m_outputType);
    return false;
}

// Uses MessageBoxIndirect for the Help button's callback. The call returns only when the box is
// closed, so the borrowed text pointers stay valid throughout.
void COptBurnOutput::ShowMpgUnavailableBox(const std::string& text, const char* caption)
{
    MSGBOXPARAMS params{};
    params.cbSize = sizeof params;
    params.hwndOwner = m_hWnd;
    params.lpszText = text.c_str();
    params.lpszCaption = caption;
    params.dwStyle = MB_OK | MB_ICONERROR | MB_HELP;
    params.dwContextHelpId = kMpgHelpTopic;
    params.lpfnMsgBoxCallback = MpgHelp;
    MessageBoxIndirect(&params);
}

int32_t COptBurnOutput::SelectedType() const
{
    const int sel = m_typeList.GetCurSel();
    if (sel == CB_ERR)
        return BurnOutMp4H264;
    // As an unsigned value, a CB_ERR result becomes very large and fails the size test below, so
    // one comparison rejects both ends.
    const auto data = static_cast<DWORD_PTR>(m_typeList.GetItemData(sel));
    return data < kBurnInOutputTypes.size() ? static_cast<int32_t>(data) : BurnOutMp4H264;
}

void COptBurnOutput::OnOK()
{
    if (m_dialogReady) {
        m_outputType = SelectedType();
        // All groups are stored, not only the visible one, so changes made to other types are kept
        // as well.
        for (const SliderField& s : kSliders)
            this->*s.value = static_cast<CSliderCtrl*>(GetDlgItem(static_cast<int>(s.id)))->GetPos();
        for (const Dimension& d : kDimensions)
            TakeSpinPosition(*this, d.spin, this->*d.value);
        for (const CheckField& c : kChecks)
            this->*c.value = IsDlgButtonChecked(static_cast<int>(c.id)) == BST_CHECKED;
        const int mp4 = m_mp4CineformList.GetCurSel();
        const int avi = m_aviCineformList.GetCurSel();
        m_mp4CineformQuality = mp4 == CB_ERR ? 3 : mp4 + 1;
        m_aviCineformQuality = avi == CB_ERR ? 3 : avi + 1;
        // Until here a compressor picked in the dialog lives only in m_compressorChoice, so Cancel
        // drops it.
        m_compressorName = m_compressorChoice;
    }
    CPropertyPage::OnOK();
}

BOOL COptBurnOutput::OnKillActive()
{
    if (!m_dialogReady)
        return CPropertyPage::OnKillActive();
    // Only the group on show is checked: a hidden one cannot hold the user on the page.
    for (const Dimension& d : kDimensions) {
        if (d.type != m_outputType)
            continue;
        // The range is tested first, the multiple only on a value that passed. An AVI Cineform
        // width of 724 is in range but leaves 4 when divided by 16, so it gets the multiple
        // message. The resize box plays no part: a field is checked even when resizing is off.
        const char* message = nullptr;
        if (!SpinFieldValid(*this, d.spin, d.edit))
            message = d.rangeMessage;
        else if (static_cast<short>(LOWORD(PageSpin(*this, d.spin)->GetPos())) % d.multiple != 0)
            message = d.multipleMessage;
        if (message)
            return RefuseField(*this, d.edit, message);
    }
    return CPropertyPage::OnKillActive();
}

LRESULT COptBurnOutput::OnCommandHelp(WPARAM, LPARAM)
{
    ShowHelpPage(m_hWnd, "options_burn-in_output.html");
    return TRUE;
}

void COptBurnOutput::OnTypeChanged() { ShowOutputType(SelectedType()); }

// Boxes in the ID range that are no master match no row and are left alone.
void COptBurnOutput::OnDependentBox(UINT id)
{
    for (const Dependent& d : kDependents)
        if (d.master == id)
            EnableControls(*this, {d.dependent}, IsDlgButtonChecked(static_cast<int>(id)) == BST_CHECKED);
}

void COptBurnOutput::OnSelectCompressor()
{
    COutputCompressorSelect dialog(this);
    dialog.m_currentName = m_compressorChoice;
    if (dialog.DoModal() != IDOK)
        return;
    m_compressorChoice = dialog.m_currentName;
    SetDlgItemText(IDC_BOUT_AVI_COMPRESSOR, m_compressorChoice);
}

// Lets a resize box stay ticked only if resizing seems possible. The two failures get separate
// messages: a Windows version that is too old, and components missing from a newer one.
void COptBurnOutput::CheckResize(UINT boxId, const char* kind)
{
    if (IsDlgButtonChecked(static_cast<int>(boxId)) != BST_CHECKED)
        return;
    const std::string k = kind;
    if (!m_resizeAvailable) {
        // CheckDlgButton sends no click message, so this does not call the handler again.
        CheckDlgButton(static_cast<int>(boxId), BST_UNCHECKED);
        const std::string text = "Resizing of the " + k +
                                 " output file type uses components that are only available on Windows Vista, "
                                 "Windows 7, and later versions of Windows. Your computer appears to be running an "
                                 "earlier version of Windows, so resizing is not currently available for the " +
                                 k + " output file type.";
        const std::string caption = "Resizing " + k + " not available on this version of Windows";
        ::MessageBox(m_hWnd, text.c_str(), caption.c_str(), MB_OK | MB_ICONERROR);
        return;
    }
    // Only an unregistered class counts as missing. Any other result leaves the box ticked, even a
    // failure to supply the requested interface.
    if (CreateAndRelease(kVideoResizer) != REGDB_E_CLASSNOTREG)
        return;
    CheckDlgButton(static_cast<int>(boxId), BST_UNCHECKED);
    const std::string text =
        "Resizing of the " + k +
        " output file type uses components that are only available on most editions of Windows Vista, Windows 7, "
        "and later. These components do not seem to be available on your computer, so either your edition of "
        "Windows is one of those which does not come supplied with the components, or for some unknown reason the "
        "components have lost their registration on your computer.\r\n\r\nResizing of the " +
        k + " output file type is therefore not currently available on your computer.";
    const std::string caption = "Resizing " + k + " not available on this computer";
    ::MessageBox(m_hWnd, text.c_str(), caption.c_str(), MB_OK | MB_ICONERROR);
}

void COptBurnOutput::OnAviResize() { CheckResize(IDC_BOUT_AVI_RESIZE, "AVI"); }

void COptBurnOutput::OnMpgResize() { CheckResize(IDC_BOUT_MPG_RESIZE, "MPG"); }

void COptBurnOutput::OnSpinDelta(UINT id, NMHDR* header, LRESULT* result)
{
    *result = 0;
    const bool isDimension =
        std::any_of(std::begin(kDimensions), std::end(kDimensions), [id](const Dimension& d) { return d.spin == id; });
    if (!isDimension)
        return;
    auto* change = reinterpret_cast<NMUPDOWN*>(header);
    // Lands on a multiple of 4 from any start: up from 722, 726 - 2 is 724, so the delta is 2;
    // down from 722, 721 - 1 is 720, so it is -2. Widths with a multiple of 16 move by 4 too, and
    // OnKillActive applies the stricter rule.
    const int target = change->iDelta > 0 ? change->iPos + 4 : change->iPos - 1;
    change->iDelta = target - target % 4 - change->iPos;
}

void COptBurnOutput::OnHScroll(UINT code, UINT pos, CScrollBar* bar)
{
    // Covers a drag in progress and the end of a move. Sliders report through WM_HSCROLL like
    // scroll bars, and a null bar means that no control sent the message.
    if (bar && (code == SB_THUMBTRACK || code == SB_ENDSCROLL)) {
        const UINT id = static_cast<UINT>(bar->GetDlgCtrlID());
        if (std::any_of(std::begin(kSliders), std::end(kSliders), [id](const SliderField& s) { return s.id == id; }))
            WriteRateTexts(id);
    }
    CPropertyPage::OnHScroll(code, pos, bar);
}
