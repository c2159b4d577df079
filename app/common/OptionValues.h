#pragma once
// Every user setting of the main program in one record, kept between runs as the values of the
// "Options" section of the program's registry key, and the one reader and one writer of them.

#include "options/BurnInOutputType.h"
#include "win32/CString.h"
#include "win32/WinTypes.h"

#include <array>
#include <cstdint>

// One percentage (0 to 99) per X or Y of a burn-in item position; stored as "BurnUPV".
using BurnInPositionTable = std::array<uint8_t, 64>;
extern const BurnInPositionTable kDefaultBurnInPositions;

inline constexpr char kOptionsSection[] = "Options";

// Each field is named after its registry value; values that hold two fields give the second a
// suffix. Strings own their text.
struct COptionValues {
    int32_t Renderer = 0;                // 1 VMR-7, 2 VMR-9, 3 VMR-7 windowed, 4 VMR-9 windowed, 5 EVR
    bool RendererURR = false;
    bool RendererFDAR = false;           // force the display aspect
    int32_t RendererFDARAspect = 0;      // 1 4:3, 2 16:9
    int32_t DvDecoderRes = 0;
    GUID Mpeg2Guid{};
    CString Mpeg2Name;
    GUID AvcVGuid{};
    CString AvcVName;
    GUID HevcVGuid{};
    CString HevcVName;
    GUID Mpeg4VGuid{};
    CString Mpeg4VName;
    GUID Ac3AGuid{};
    CString Ac3AName;
    GUID AacAGuid{};
    CString AacAName;
    int32_t DateFormat = 0;              // 1 dd/mm/yyyy, 2 mm/dd/yyyy, 3 yyyy-mm-dd
    int32_t TimeFormat = 0;              // 1 24-hour, 2 12-hour
    int32_t CentThresh = 0;
    int32_t DropNotn = 0;
    bool FPFrame = false;
    bool GPSFormat = false;
    bool GPSImp = false;
    int32_t GPSMap = 0;
    int32_t DMode = 0;
    bool RMWPos = false;
    int32_t ImgJpegQual = 0;
    int32_t ImgTyp = 0;
    int32_t MsDVAVI = 0;                 // DateSourceMode of each family
    int32_t MsDVMOV = 0;
    int32_t MsM2PS = 0;
    int32_t MsHDV = 0;
    int32_t MsMTS = 0;
    int32_t MsMP4 = 0;
    bool MsTAdj = false;
    int32_t MsTAdjYe = 0;
    int32_t MsTAdjMo = 0;
    int32_t MsTAdjDa = 0;
    int32_t MsTAdjHo = 0;
    int32_t MsTAdjMi = 0;
    int32_t MsTAdjSe = 0;
    int32_t SceneDetect = 0;
    int32_t BurnItem = 0;
    bool BurnTSNS = false;
    int32_t BurnMode = 0;
    int32_t BurnD = 0;
    int32_t BurnDU = 0;
    int32_t BurnTB = 0;
    int32_t BurnOB = 0;
    int32_t BurnTR = 0;
    int32_t BurnOM = 0;
    int32_t BurnPT = 0;
    BurnInPositionTable BurnUPV{};
    int32_t BurnRotT = 0;
    CString BurnUFN;
    int32_t BurnUFH = 0;
    int32_t BurnUFP = 0;
    uint32_t Lcid = 0;
    int32_t BurnCustI = 0;
    CString BurnCustRD;
    CString BurnCustRT;
    bool BurnCustTFlag = false;          // position word "BurnCustT": flag and position
    int32_t BurnCustT = 0;
    CString BurnCustTT;
    bool BurnLogoIFlag = false;          // position word "BurnLogoI"
    int32_t BurnLogoI = 0;
    int32_t BurnLogoH = 0;
    int32_t BurnLogoTR = 0;
    CString BurnLogoPath;
    int32_t BurnFType = 0;               // BurnInOutputType
    int32_t BurnWmvQual = 0;
    bool BurnWmvDeint = false;
    bool BurnWmvResize = false;
    int32_t BurnWmvResizeW = 0;          // pair "BurnWmvResizeD"
    int32_t BurnWmvResizeH = 0;
    bool BurnWmvIA = false;
    bool BurnWmvUAD = false;
    CString BurnCompName;
    bool BurnAviResize = false;
    int32_t BurnAviResizeW = 0;
    int32_t BurnAviResizeH = 0;
    bool BurnTBG = false;
    bool BurnCR = false;
    bool BurnIA = false;
    bool BurnUAD = false;
    int32_t BurnMpgRate = 0;
    bool BurnMpgResize = false;
    int32_t BurnMpgResizeW = 0;
    int32_t BurnMpgResizeH = 0;
    bool BurnMpgIA = false;
    int32_t BurnMpgDvdRate = 0;
    bool BurnMpgDvdIA = false;
    int32_t BurnMp4H264Rate = 0;
    bool BurnMp4H264Resize = false;
    int32_t BurnMp4H264ResizeW = 0;
    int32_t BurnMp4H264ResizeH = 0;
    bool BurnMp4H264IA = false;
    bool BurnMp4H264UAA = false;
    int32_t BurnMp4Mpeg2Rate = 0;
    bool BurnMp4Mpeg2Resize = false;
    int32_t BurnMp4Mpeg2ResizeW = 0;
    int32_t BurnMp4Mpeg2ResizeH = 0;
    bool BurnMp4Mpeg2IA = false;
    bool BurnMp4Mpeg2UAA = false;
    int32_t BurnMp4CfhdQual = 0;
    bool BurnMp4CfhdResize = false;
    int32_t BurnMp4CfhdResizeW = 0;
    int32_t BurnMp4CfhdResizeH = 0;
    bool BurnMp4CfhdIA = false;
    bool BurnMp4CfhdUAA = false;
    int32_t BurnAviCfhdQual = 0;
    bool BurnAviCfhdResize = false;
    int32_t BurnAviCfhdResizeW = 0;
    int32_t BurnAviCfhdResizeH = 0;
    bool BurnAviCfhdIA = false;
    bool BurnAviCfhdUAD = false;
    int32_t SplitSeq = 0;
    int32_t SplitTrig = 0;
    int32_t SplitTc = 0;
    int32_t SplitTod = 0;
    int32_t SplitDelay = 0;
    // Modify Metadata page; not stored, these values at every start.
    bool ModTcEnable = false;
    int32_t ModTcMode = 2;
    int32_t ModTcHours = 0;
    int32_t ModTcMinutes = 0;
    int32_t ModTcSeconds = 0;
    int32_t ModTcFrames = 0;
    bool ModDtEnable = false;
    int32_t ModDtMode = 2;
    int32_t ModDtYears = 0;
    int32_t ModDtMonths = 0;
    int32_t ModDtDays = 0;
    int32_t ModDtHours = 0;
    int32_t ModDtMinutes = 0;
    int32_t ModDtSeconds = 0;
    bool ModUbEnable = false;
    int32_t ModUb[4] = {0, 0, 0, 0};
    bool ModWideEnable = false;
    int32_t ModWideFlag = 0;             // 0 16:9, 1 4:3
    bool ModNtscEnable = false;
    bool ModNtscDropFrame = true;
    int32_t CapSTrig = 0;
    int32_t CapSH = 0;
    int32_t CapSM = 0;
    int32_t CapSS = 0;
    int32_t CapSNF = 0;
    int32_t CapAvi = 0;
    bool CapSplit = false;
    bool CapSlaveCam = false;
    bool CapCurTod = false;
    int32_t ExpOp = 0;
    bool ExpH = false;
    int32_t ExpSubOp = 0;

    bool operator==(const COptionValues&) const = default;
};

// Renderer bits found at start (CKOBUDlg::m_nRenderers).
enum : int32_t {
    kRendererBitEvr = 1,
    kRendererBitVmr9 = 2,
    kRendererBitVmr7 = 4,
};

// Reads every option value with its default and its rule, the main window's one reading pass:
// renderers are the renderer bits found at start, osMode the OsVersionMode.
void ReadOptionValues(COptionValues& options, int32_t renderers, int32_t osMode);
// The remember-placement flag alone, read before the rest.
bool ReadRememberPlacement();
// Writes every stored value but "GPSMap" and "ImgTyp" (CKOBUDlg::SaveOptions), each under the
// same entry of one table that the reading pass walks. Stops at the first value the store refuses
// and returns its error; S_FALSE without an application.
HRESULT SaveOptionValues(const COptionValues& options);
// The same, and when it fails the user is shown the system's message, modal to owner.
HRESULT SaveOptionValues(HWND owner, const COptionValues& options);

// Reads a 32-bit value of the "Options" section straight from the registry (its type is not
// checked). False, and value left alone, when it cannot be read.
bool ReadOptionsDword(const char* name, DWORD& value);
