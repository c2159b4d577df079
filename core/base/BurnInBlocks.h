#pragma once
// The two shared-memory blocks of a burn-in job and its command line, as the main program
// (CBurnInJob) writes them and the burn-in program (kobubi-32) reads them. Both programs build
// from this one header, so the layouts cannot drift apart; every offset the layout fixes is checked
// below.
//
// The blocks live in inheritable page-file mappings shared without locks: the main program writes
// the job block before the start and afterwards only its stop flag; the burn-in program writes
// only the status block. Shared words go through LoadShared/StoreShared, so a 64-bit value is
// never seen half written.

#include "core/base/VideoFileType.h"
#include "win32/WinTypes.h"

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// ---------------------------------------------------------------------------------------------
// Command line: "task N"

inline constexpr char kBurnInProgramName[] = "kobubi-32";
inline constexpr char kBurnInTaskWord[] = "task";
inline constexpr uint32_t kBurnInJobHandleMask = 0x5E2A7C41u;      // low half of the number
inline constexpr uint32_t kBurnInJobHandleHighMask = 0x6B1D2F95u;  // high half

// A handle as the blocks and the command line carry it: the 32-bit value sign-extended.
inline int64_t BurnInHandleWord(HANDLE h)
{
    return static_cast<int32_t>(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(h)));
}
inline HANDLE BurnInHandleFromWord(int64_t word)
{
    return reinterpret_cast<HANDLE>(static_cast<intptr_t>(static_cast<int32_t>(static_cast<uint32_t>(word))));
}

// The number of "task N" for the job mapping's handle.
inline int64_t EncodeBurnInTaskNumber(HANDLE jobMapping)
{
    const int64_t word = BurnInHandleWord(jobMapping);
    const uint32_t low = static_cast<uint32_t>(word) ^ kBurnInJobHandleMask;
    const uint32_t high = static_cast<uint32_t>(static_cast<uint64_t>(word) >> 32) ^ kBurnInJobHandleHighMask;
    return static_cast<int64_t>((static_cast<uint64_t>(high) << 32) | low);
}
// The job mapping's handle from the number: only the low half counts.
inline HANDLE DecodeBurnInTaskNumber(int64_t number)
{
    return BurnInHandleFromWord(static_cast<uint32_t>(number) ^ kBurnInJobHandleMask);
}
// A whole signed 64-bit decimal number (an optional sign, digits, nothing else); none for any
// other text or a value out of range.
std::optional<int64_t> ParseBurnInTaskNumber(std::string_view text);

// ---------------------------------------------------------------------------------------------
// Codes

// Exit codes of the burn-in program before its status block is usable.
enum BurnInEarlyExit : uint32_t {
    kBurnInExitArguments = 1,      // not "task N"
    kBurnInExitJobMapping = 2,     // the job block could not be mapped
    kBurnInExitHeader = 3,         // job-block word 0x10 is not 0
    kBurnInExitVersion = 4,        // job-block version is not 1
    kBurnInExitParentAccess = 5,   // the parent's exit code: access denied
    kBurnInExitParentQuery = 6,    // the parent's exit code: any other error
    kBurnInExitParentGone = 7,     // the parent no longer runs
    kBurnInExitStatusMapping = 8,  // the status block could not be mapped
};

// The status block's state; a failed job exits with the state it reached.
enum BurnInState : int32_t {
    kBurnInStateStarting = 9,      // status mapped, COM starting
    kBurnInStateCreating = 10,     // strings read, burner being created
    kBurnInStateSettings = 11,     // settings and logo being applied
    kBurnInStateBuilding = 12,     // graph being built
    kBurnInStateBuilt = 13,        // build results written, build event being set
    kBurnInStateProgress = 14,     // progress thread being created
    kBurnInStateWaitingGo = 15,    // waiting for the go event
    kBurnInStateStartingRun = 16,  // graph being started
    kBurnInStateRunning = 17,      // run event set, waiting for the end of the run
    kBurnInStateDriverDone = 18,   // the driver ended without failure
    kBurnInStateClosing = 19,      // COM being uninitialised
    kBurnInStateComplete = 20,     // success; also the exit code of success
};

// Exit codes the main program gives a burn-in program it ends itself.
inline constexpr uint32_t kBurnInTerminatedAfterStop = 170;
inline constexpr uint32_t kBurnInTerminatedAfterHang = 0;

// Completion events of the run.
enum : int32_t {
    kBurnInCompleted = 1,      // EC_COMPLETE
    kBurnInAborted = 2,        // EC_USERABORT, also a cancel
    kBurnInErrorAbort = 3,     // EC_ERRORABORT
    kBurnInOverlayFailed = 0x8001,
};

// ---------------------------------------------------------------------------------------------
// BurnInJobBlock

// A resize setting: on flag, width, height.
struct BurnInSizeWords {
    int32_t resize;
    int32_t width;
    int32_t height;
};

// The 14 strings of the string area, in order.
enum BurnInJobString : int {
    kJobStringMpeg2Name,    // decoder display names, in the order of the class ids
    kJobStringAvcName,
    kJobStringHevcName,
    kJobStringMpeg4Name,
    kJobStringAc3Name,
    kJobStringAacName,
    kJobStringFontFace,     // BurnUFN
    kJobStringDateFormat,   // BurnCustRD
    kJobStringTimeFormat,   // BurnCustRT
    kJobStringCustomText,   // BurnCustTT
    kJobStringCompressor,   // BurnCompName
    kJobStringLogoPath,     // BurnLogoPath
    kJobStringInputPath,
    kJobStringOutputPath,
    kJobStringCount
};

// The six decoders, in the order of their class ids and names.
enum BurnInDecoder : int {
    kDecoderMpeg2Video,
    kDecoderAvcVideo,
    kDecoderHevcVideo,
    kDecoderMpeg4Video,
    kDecoderAc3Audio,
    kDecoderAacAudio,
    kDecoderCount
};

// The fixed part; the string area follows it at kBurnInJobStringArea. Every named field carries
// the main program's option of that name; flags and byte options are widened to 32 bits.
struct BurnInJobBlock {
    int64_t parentProcess;         // 0x000 the main program, inheritable (SYNCHRONIZE | query)
    int64_t statusMapping;         // 0x008
    uint32_t zero;                 // 0x010 must be 0
    uint32_t version;              // 0x014 must be 1
    int64_t builtEvent;            // 0x018 set by the burn-in program when its graph is built
    int64_t goEvent;               // 0x020 set by the main program to start the run
    int64_t runningEvent;          // 0x028 set by the burn-in program once the graph runs
    uint32_t stopFlag;             // 0x030 1: the main program asks the job to stop
    int32_t jobKind;               // 0x034 the source's VideoFileType
    int32_t rangeSet;              // 0x038
    uint32_t reserved03C;
    int64_t rangeStartPosition;    // 0x040 in the units of the container's reader
    int32_t rangeStartIndex;       // 0x048
    uint32_t reserved04C;
    int64_t rangeEndPosition;      // 0x050 -1: to the end
    int32_t rangeEndIndex;         // 0x058 -1: no end
    int32_t baseTimeSet;           // 0x05C
    int64_t baseTime;              // 0x060 FILETIME that stream time 0 stands for
    int32_t DvDecoderRes;          // 0x068
    GUID decoderClsid[kDecoderCount];  // 0x06C Mpeg2Guid, AvcVGuid, HevcVGuid, Mpeg4VGuid, Ac3AGuid, AacAGuid
    int32_t DateFormat;            // 0x0CC
    int32_t TimeFormat;            // 0x0D0
    int32_t CentThresh;            // 0x0D4
    int32_t DropNotn;              // 0x0D8
    int32_t FPFrame;               // 0x0DC
    int32_t GPSFormat;             // 0x0E0
    int32_t GPSImp;                // 0x0E4
    int32_t GPSMap;                // 0x0E8
    uint32_t reserved0EC[2];
    int32_t ImgJpegQual;           // 0x0F4
    int32_t ImgTyp;                // 0x0F8
    int32_t MsDVAVI;               // 0x0FC DateSourceMode of each family
    int32_t MsDVMOV;               // 0x100
    int32_t MsM2PS;                // 0x104
    int32_t MsHDV;                 // 0x108
    int32_t MsMTS;                 // 0x10C
    int32_t MsMP4;                 // 0x110
    int32_t MsTAdj;                // 0x114
    int32_t MsTAdjOffsets[6];      // 0x118 years, months, days, hours, minutes, seconds
    int32_t SceneDetect;           // 0x130
    int32_t itemMask;              // 0x134 the caller's mask, else BurnItem
    int32_t BurnTSNS;              // 0x138 text-mode flag
    int32_t BurnMode;              // 0x13C display-duration limit on
    int32_t BurnD;                 // 0x140 its count
    int32_t BurnDU;                // 0x144 count in frames
    int32_t BurnTB;                // 0x148 text level, percent
    int32_t BurnOB;                // 0x14C background level, percent
    int32_t BurnTR;                // 0x150 transparency
    int32_t BurnOM;                // 0x154 background mode, 1 = box
    int32_t BurnPT;                // 0x158 text mode
    uint8_t BurnUPV[64];           // 0x15C BurnInPositionTable
    int32_t BurnRotT;              // 0x19C rotation code
    int32_t BurnUFH;               // 0x1A0 font height
    int32_t BurnUFP;               // 0x1A4 font style
    uint32_t Lcid;                 // 0x1A8
    int32_t BurnCustI;             // 0x1AC bit 0 custom date format, bit 1 custom time format
    int32_t customTextOn;          // 0x1B0 BurnCustT bit 16
    int32_t customTextPosition;    // 0x1B4 the rest of BurnCustT
    int32_t logoOn;                // 0x1B8 BurnLogoI bit 16
    int32_t logoPosition;          // 0x1BC the rest of BurnLogoI
    int32_t BurnLogoH;             // 0x1C0
    int32_t BurnLogoTR;            // 0x1C4
    int32_t BurnFType;             // 0x1C8 BurnInOutputType
    int32_t BurnWmvQual;           // 0x1CC
    int32_t BurnWmvDeint;          // 0x1D0
    BurnInSizeWords wmvSize;       // 0x1D4 BurnWmvResize, BurnWmvResizeD
    int32_t BurnWmvIA;             // 0x1E0
    int32_t BurnWmvUAD;            // 0x1E4
    BurnInSizeWords aviSize;       // 0x1E8 BurnAviResize, BurnAviResizeD
    int32_t BurnTBG;               // 0x1F4
    int32_t BurnCR;                // 0x1F8
    int32_t BurnIA;                // 0x1FC
    int32_t BurnUAD;               // 0x200
    int32_t BurnMpgRate;           // 0x204 100 kbit/s
    BurnInSizeWords mpgSize;       // 0x208 BurnMpgResize, BurnMpgResizeD
    int32_t BurnMpgIA;             // 0x214
    int32_t BurnMpgDvdRate;        // 0x218
    int32_t BurnMpgDvdIA;          // 0x21C
    int32_t BurnMp4H264Rate;       // 0x220
    BurnInSizeWords mp4AvcSize;    // 0x224
    int32_t BurnMp4H264IA;         // 0x230
    int32_t BurnMp4H264UAA;        // 0x234
    int32_t BurnMp4Mpeg2Rate;      // 0x238
    BurnInSizeWords mp4Mpeg2Size;  // 0x23C
    int32_t BurnMp4Mpeg2IA;        // 0x248
    int32_t BurnMp4Mpeg2UAA;       // 0x24C
    int32_t BurnMp4CfhdQual;       // 0x250
    BurnInSizeWords mp4CfhdSize;   // 0x254
    int32_t BurnMp4CfhdIA;         // 0x260
    int32_t BurnMp4CfhdUAA;        // 0x264
    int32_t BurnAviCfhdQual;       // 0x268
    BurnInSizeWords aviCfhdSize;   // 0x26C
    int32_t BurnAviCfhdIA;         // 0x278
    int32_t BurnAviCfhdUAD;        // 0x27C
    uint32_t stringAreaLength;     // 0x280 characters, every NUL included
    uint32_t stringOffset[kJobStringCount];  // 0x284 characters from the start of the string area
    char16_t stringArea[2];        // 0x2BC 14 NUL-terminated UTF-16 strings back to back
};

inline constexpr uint32_t kBurnInJobVersion = 1;
inline constexpr size_t kBurnInJobStringArea = 0x2BC;  // the fixed part: 700 bytes
// The mapping of a job whose string area holds that many characters.
constexpr size_t BurnInJobMappingSize(size_t stringAreaLength) { return 704 + 2 * stringAreaLength; }

static_assert(sizeof(BurnInSizeWords) == 12);
static_assert(offsetof(BurnInJobBlock, parentProcess) == 0x000);
static_assert(offsetof(BurnInJobBlock, statusMapping) == 0x008);
static_assert(offsetof(BurnInJobBlock, zero) == 0x010);
static_assert(offsetof(BurnInJobBlock, version) == 0x014);
static_assert(offsetof(BurnInJobBlock, builtEvent) == 0x018);
static_assert(offsetof(BurnInJobBlock, goEvent) == 0x020);
static_assert(offsetof(BurnInJobBlock, runningEvent) == 0x028);
static_assert(offsetof(BurnInJobBlock, stopFlag) == 0x030);
static_assert(offsetof(BurnInJobBlock, jobKind) == 0x034);
static_assert(offsetof(BurnInJobBlock, rangeSet) == 0x038);
static_assert(offsetof(BurnInJobBlock, reserved03C) == 0x03C);
static_assert(offsetof(BurnInJobBlock, rangeStartPosition) == 0x040);
static_assert(offsetof(BurnInJobBlock, rangeStartIndex) == 0x048);
static_assert(offsetof(BurnInJobBlock, reserved04C) == 0x04C);
static_assert(offsetof(BurnInJobBlock, rangeEndPosition) == 0x050);
static_assert(offsetof(BurnInJobBlock, rangeEndIndex) == 0x058);
static_assert(offsetof(BurnInJobBlock, baseTimeSet) == 0x05C);
static_assert(offsetof(BurnInJobBlock, baseTime) == 0x060);
static_assert(offsetof(BurnInJobBlock, DvDecoderRes) == 0x068);
static_assert(offsetof(BurnInJobBlock, decoderClsid) == 0x06C);
static_assert(offsetof(BurnInJobBlock, DateFormat) == 0x0CC);
static_assert(offsetof(BurnInJobBlock, TimeFormat) == 0x0D0);
static_assert(offsetof(BurnInJobBlock, CentThresh) == 0x0D4);
static_assert(offsetof(BurnInJobBlock, DropNotn) == 0x0D8);
static_assert(offsetof(BurnInJobBlock, FPFrame) == 0x0DC);
static_assert(offsetof(BurnInJobBlock, GPSFormat) == 0x0E0);
static_assert(offsetof(BurnInJobBlock, GPSImp) == 0x0E4);
static_assert(offsetof(BurnInJobBlock, GPSMap) == 0x0E8);
static_assert(offsetof(BurnInJobBlock, reserved0EC) == 0x0EC);
static_assert(offsetof(BurnInJobBlock, ImgJpegQual) == 0x0F4);
static_assert(offsetof(BurnInJobBlock, ImgTyp) == 0x0F8);
static_assert(offsetof(BurnInJobBlock, MsDVAVI) == 0x0FC);
static_assert(offsetof(BurnInJobBlock, MsDVMOV) == 0x100);
static_assert(offsetof(BurnInJobBlock, MsM2PS) == 0x104);
static_assert(offsetof(BurnInJobBlock, MsHDV) == 0x108);
static_assert(offsetof(BurnInJobBlock, MsMTS) == 0x10C);
static_assert(offsetof(BurnInJobBlock, MsMP4) == 0x110);
static_assert(offsetof(BurnInJobBlock, MsTAdj) == 0x114);
static_assert(offsetof(BurnInJobBlock, MsTAdjOffsets) == 0x118);
static_assert(offsetof(BurnInJobBlock, SceneDetect) == 0x130);
static_assert(offsetof(BurnInJobBlock, itemMask) == 0x134);
static_assert(offsetof(BurnInJobBlock, BurnTSNS) == 0x138);
static_assert(offsetof(BurnInJobBlock, BurnMode) == 0x13C);
static_assert(offsetof(BurnInJobBlock, BurnD) == 0x140);
static_assert(offsetof(BurnInJobBlock, BurnDU) == 0x144);
static_assert(offsetof(BurnInJobBlock, BurnTB) == 0x148);
static_assert(offsetof(BurnInJobBlock, BurnOB) == 0x14C);
static_assert(offsetof(BurnInJobBlock, BurnTR) == 0x150);
static_assert(offsetof(BurnInJobBlock, BurnOM) == 0x154);
static_assert(offsetof(BurnInJobBlock, BurnPT) == 0x158);
static_assert(offsetof(BurnInJobBlock, BurnUPV) == 0x15C);
static_assert(offsetof(BurnInJobBlock, BurnRotT) == 0x19C);
static_assert(offsetof(BurnInJobBlock, BurnUFH) == 0x1A0);
static_assert(offsetof(BurnInJobBlock, BurnUFP) == 0x1A4);
static_assert(offsetof(BurnInJobBlock, Lcid) == 0x1A8);
static_assert(offsetof(BurnInJobBlock, BurnCustI) == 0x1AC);
static_assert(offsetof(BurnInJobBlock, customTextOn) == 0x1B0);
static_assert(offsetof(BurnInJobBlock, customTextPosition) == 0x1B4);
static_assert(offsetof(BurnInJobBlock, logoOn) == 0x1B8);
static_assert(offsetof(BurnInJobBlock, logoPosition) == 0x1BC);
static_assert(offsetof(BurnInJobBlock, BurnLogoH) == 0x1C0);
static_assert(offsetof(BurnInJobBlock, BurnLogoTR) == 0x1C4);
static_assert(offsetof(BurnInJobBlock, BurnFType) == 0x1C8);
static_assert(offsetof(BurnInJobBlock, BurnWmvQual) == 0x1CC);
static_assert(offsetof(BurnInJobBlock, BurnWmvDeint) == 0x1D0);
static_assert(offsetof(BurnInJobBlock, wmvSize) == 0x1D4);
static_assert(offsetof(BurnInJobBlock, BurnWmvIA) == 0x1E0);
static_assert(offsetof(BurnInJobBlock, BurnWmvUAD) == 0x1E4);
static_assert(offsetof(BurnInJobBlock, aviSize) == 0x1E8);
static_assert(offsetof(BurnInJobBlock, BurnTBG) == 0x1F4);
static_assert(offsetof(BurnInJobBlock, BurnCR) == 0x1F8);
static_assert(offsetof(BurnInJobBlock, BurnIA) == 0x1FC);
static_assert(offsetof(BurnInJobBlock, BurnUAD) == 0x200);
static_assert(offsetof(BurnInJobBlock, BurnMpgRate) == 0x204);
static_assert(offsetof(BurnInJobBlock, mpgSize) == 0x208);
static_assert(offsetof(BurnInJobBlock, BurnMpgIA) == 0x214);
static_assert(offsetof(BurnInJobBlock, BurnMpgDvdRate) == 0x218);
static_assert(offsetof(BurnInJobBlock, BurnMpgDvdIA) == 0x21C);
static_assert(offsetof(BurnInJobBlock, BurnMp4H264Rate) == 0x220);
static_assert(offsetof(BurnInJobBlock, mp4AvcSize) == 0x224);
static_assert(offsetof(BurnInJobBlock, BurnMp4H264IA) == 0x230);
static_assert(offsetof(BurnInJobBlock, BurnMp4H264UAA) == 0x234);
static_assert(offsetof(BurnInJobBlock, BurnMp4Mpeg2Rate) == 0x238);
static_assert(offsetof(BurnInJobBlock, mp4Mpeg2Size) == 0x23C);
static_assert(offsetof(BurnInJobBlock, BurnMp4Mpeg2IA) == 0x248);
static_assert(offsetof(BurnInJobBlock, BurnMp4Mpeg2UAA) == 0x24C);
static_assert(offsetof(BurnInJobBlock, BurnMp4CfhdQual) == 0x250);
static_assert(offsetof(BurnInJobBlock, mp4CfhdSize) == 0x254);
static_assert(offsetof(BurnInJobBlock, BurnMp4CfhdIA) == 0x260);
static_assert(offsetof(BurnInJobBlock, BurnMp4CfhdUAA) == 0x264);
static_assert(offsetof(BurnInJobBlock, BurnAviCfhdQual) == 0x268);
static_assert(offsetof(BurnInJobBlock, aviCfhdSize) == 0x26C);
static_assert(offsetof(BurnInJobBlock, BurnAviCfhdIA) == 0x278);
static_assert(offsetof(BurnInJobBlock, BurnAviCfhdUAD) == 0x27C);
static_assert(offsetof(BurnInJobBlock, stringAreaLength) == 0x280);
static_assert(offsetof(BurnInJobBlock, stringOffset) == 0x284);
static_assert(offsetof(BurnInJobBlock, stringArea) == kBurnInJobStringArea);
static_assert(kBurnInJobStringArea == 700);
static_assert(sizeof(BurnInJobBlock) == BurnInJobMappingSize(0));

// Lays the strings out as the block holds them: offsets and the area with every NUL. A string
// holding a NUL is cut there.
struct BurnInStringArea {
    std::array<uint32_t, kJobStringCount> offsets{};
    std::u16string area;  // length() is the string-area length
};
BurnInStringArea LayOutBurnInStrings(const std::array<std::u16string, kJobStringCount>& strings);

// One string of a mapped job block of mappingSize bytes; none when the offsets or the length point
// outside the mapping or the string has no NUL inside the area.
std::optional<std::u16string_view> BurnInJobStringAt(const BurnInJobBlock* block, size_t mappingSize,
                                                     int index);

// ---------------------------------------------------------------------------------------------
// BurnInStatusBlock

inline constexpr size_t kBurnInStatusBlockSize = 4792;
inline constexpr size_t kBurnInErrorTextMax = 2048;       // characters the driver copies
inline constexpr size_t kBurnInSourceFileMax = 259;       // characters of metadataSourceFile

struct BurnInStatusBlock {
    int64_t totalLength;           // 0x000 frames, 98304-byte blocks or 100 ns, by the job kind
    int64_t position;              // 0x008 same unit
    int64_t framesLost;            // 0x010
    int32_t metadataSource;        // 0x018 DateSourceMode used
    char16_t metadataSourceFile[260];  // 0x01C
    int32_t videoCodecFamily;      // 0x224
    int32_t audioType;             // 0x228
    uint32_t unused22C;
    int64_t frameDuration;         // 0x230 100 ns
    int32_t aspectX;               // 0x238
    int32_t aspectY;               // 0x23C
    int32_t interlacedSource;      // 0x240
    int32_t decoderIncompatible;   // 0x244
    int32_t corruptDataSeen;       // 0x248
    int32_t outputRotation;        // 0x24C degrees
    int32_t encoderInfo;           // 0x250
    int32_t encoderInfoFlag;       // 0x254
    int32_t state;                 // 0x258 BurnInState
    int32_t hresult;               // 0x25C
    int32_t buildFailureDetail;    // 0x260
    int32_t completionEvent;       // 0x264
    int64_t completionParam;       // 0x268
    uint64_t unused270;
    int32_t crashed;               // 0x278
    uint32_t exceptionCode;        // 0x27C
    uint64_t exceptionOffset;      // 0x280
    uint32_t moduleVersion[4];     // 0x288 major, minor, build, revision
    uint32_t unused298;
    GUID compressorClsid;          // 0x29C
    char16_t errorText[2054];      // 0x2AC
};

static_assert(offsetof(BurnInStatusBlock, totalLength) == 0x000);
static_assert(offsetof(BurnInStatusBlock, position) == 0x008);
static_assert(offsetof(BurnInStatusBlock, framesLost) == 0x010);
static_assert(offsetof(BurnInStatusBlock, metadataSource) == 0x018);
static_assert(offsetof(BurnInStatusBlock, metadataSourceFile) == 0x01C);
static_assert(sizeof(BurnInStatusBlock::metadataSourceFile) == 520);
static_assert(offsetof(BurnInStatusBlock, videoCodecFamily) == 0x224);
static_assert(offsetof(BurnInStatusBlock, audioType) == 0x228);
static_assert(offsetof(BurnInStatusBlock, unused22C) == 0x22C);
static_assert(offsetof(BurnInStatusBlock, frameDuration) == 0x230);
static_assert(offsetof(BurnInStatusBlock, aspectX) == 0x238);
static_assert(offsetof(BurnInStatusBlock, aspectY) == 0x23C);
static_assert(offsetof(BurnInStatusBlock, interlacedSource) == 0x240);
static_assert(offsetof(BurnInStatusBlock, decoderIncompatible) == 0x244);
static_assert(offsetof(BurnInStatusBlock, corruptDataSeen) == 0x248);
static_assert(offsetof(BurnInStatusBlock, outputRotation) == 0x24C);
static_assert(offsetof(BurnInStatusBlock, encoderInfo) == 0x250);
static_assert(offsetof(BurnInStatusBlock, encoderInfoFlag) == 0x254);
static_assert(offsetof(BurnInStatusBlock, state) == 0x258);
static_assert(offsetof(BurnInStatusBlock, hresult) == 0x25C);
static_assert(offsetof(BurnInStatusBlock, buildFailureDetail) == 0x260);
static_assert(offsetof(BurnInStatusBlock, completionEvent) == 0x264);
static_assert(offsetof(BurnInStatusBlock, completionParam) == 0x268);
static_assert(offsetof(BurnInStatusBlock, unused270) == 0x270);
static_assert(offsetof(BurnInStatusBlock, crashed) == 0x278);
static_assert(offsetof(BurnInStatusBlock, exceptionCode) == 0x27C);
static_assert(offsetof(BurnInStatusBlock, exceptionOffset) == 0x280);
static_assert(offsetof(BurnInStatusBlock, moduleVersion) == 0x288);
static_assert(offsetof(BurnInStatusBlock, unused298) == 0x298);
static_assert(offsetof(BurnInStatusBlock, compressorClsid) == 0x29C);
static_assert(offsetof(BurnInStatusBlock, errorText) == 0x2AC);
static_assert(sizeof(BurnInStatusBlock::errorText) == 4108);
static_assert(sizeof(BurnInStatusBlock) == kBurnInStatusBlockSize);

// ---------------------------------------------------------------------------------------------
// Shared words

template <class T>
T LoadShared(const T& word)
{
    return std::atomic_ref<T>(const_cast<T&>(word)).load(std::memory_order_acquire);
}
template <class T>
void StoreShared(T& word, T value)
{
    std::atomic_ref<T>(word).store(value, std::memory_order_release);
}

// A zero-terminated UTF-16 field: the text up to its NUL (or the whole field without one).
template <size_t N>
std::u16string_view SharedText(const char16_t (&field)[N])
{
    size_t n = 0;
    while (n < N && field[n])
        ++n;
    return {field, n};
}
// Writes the text, cut to what fits with its NUL.
template <size_t N>
void SetSharedText(char16_t (&field)[N], std::u16string_view text)
{
    const size_t n = text.size() < N ? text.size() : N - 1;
    for (size_t i = 0; i < n; ++i)
        field[i] = text[i];
    field[n] = 0;
}
