// CKOBUDlg: Tools > Burn-In Time Stamp, Burn-In New Time Stamp and Burn-In Metadata: the settings
// confirmed in the options sheet, the output named and checked, and one engine started by the
// family of the open file and the output type; OnTaskComplete finishes it.

#include "app/KOBUDlg.h"

#include "app/common/BurnInJob.h"
#include "app/common/BurnInSettingsFromOptions.h"
#include "app/DvBurnTool.h"
#include "app/OptionsHandOver.h"
#include "core/base/BurnInOutputTypes.h"
#include "core/base/FileHelpers.h"
#include "core/text/StatusText.h"
#include "core/window/ProgressWnd.h"
#include "dv/DVBurnInGraph.h"
#include "dv/MP4DVBurnGraph.h"
#include "families/FamilyTable.h"
#include "options/OptBurn.h"
#include "options/OptBurnUser.h"
#include "options/OptionsPageSet.h"
#include "options/OptionsSheet.h"

#include <algorithm>
#include <cstdio>
#include <new>

namespace {

// Leads the three burn-in commands through one chain of questions to one running engine. BurnIn
// asks for a new start time if needed, then shows the sheet, names the output and gives the
// warnings; a refusal along the way ends the command before an engine exists. DV files then go to
// StartDvBurnIn, others to the overlay route or the burn-in job, depending on the output type.
// ConfirmBurnInSettings stores its result in m_options, which the later steps read, so it has to
// come first. Direct processing reuses it and StartDvBurnIn, with an empty output path meaning in
// place.
constexpr uint32_t kTimeStampItems = 0x30;   // the recording time and date

// The copies the sheet starts from, brought into the ranges its pages take.
COptionValues ClampedBurnOptions(COptionValues o)
{
    o.BurnMode = std::clamp(o.BurnMode, 0, 1);
    o.BurnD = std::clamp(o.BurnD, 0, 999);
    o.BurnDU = std::clamp(o.BurnDU, 0, 1);
    o.BurnTB = std::clamp(o.BurnTB, 0, 100);
    o.BurnOB = std::clamp(o.BurnOB, 0, 100);
    o.BurnTR = std::clamp(o.BurnTR, 0, 99);
    // Not a clamp: a stray 2 becomes 0 here, where clamping would give 1.
    o.BurnOM = o.BurnOM == 1 ? 1 : 0;
    // Clearing the two low bits rounds each size down to a multiple of 4: 722 becomes 720, 1080
    // stays, and 3 becomes 0.
    for (int32_t* size : {&o.BurnWmvResizeW, &o.BurnWmvResizeH, &o.BurnAviResizeW, &o.BurnAviResizeH,
                          &o.BurnMpgResizeW, &o.BurnMpgResizeH, &o.BurnMp4H264ResizeW, &o.BurnMp4H264ResizeH,
                          &o.BurnMp4Mpeg2ResizeW, &o.BurnMp4Mpeg2ResizeH, &o.BurnMp4CfhdResizeW,
                          &o.BurnMp4CfhdResizeH, &o.BurnAviCfhdResizeW, &o.BurnAviCfhdResizeH})
        *size &= ~3;
    o.BurnMp4CfhdQual = std::clamp(o.BurnMp4CfhdQual, 1, 5);
    o.BurnAviCfhdQual = std::clamp(o.BurnAviCfhdQual, 1, 5);
    return o;
}

constexpr char kUncompressedWarning[] =
    "WARNING: The AVI Video Compressor setting in Tools>Options>Burn-in>Output is currently set to \"Uncompressed\". "
    "This will produce the highest quality, but as the video is uncompressed then the output AVI files will be "
    "extremely large. These files are too big to play smoothly in real time on your computer but they are ideal as "
    "inputs to video editing or DVD authoring software.\n\nIf you have a limited amount of disk space available, or "
    "wish to produce smaller (i.e. more compressed) burned-in AVI files which are more capable of being played "
    "smoothly on your computer, then try selecting an alternative AVI Video Compressor in "
    "Tools>Options>Burn-in>Output.\n\nFor recommendations, click the Help button below which will display the "
    "\"AVI Video Compressor Recommendations\" topic.";

// Burned in inside the program, by the DV route.
bool IsDvFamily(int32_t type) { return FileTypeCan(type, kCanDvFrames | kCanBurnIn); }

} // namespace

// A DV file keeps its own container, so the output type matters only for the other families.
const char* BurnInSuffix(int32_t type, int32_t outputType)
{
    if (IsDvFamily(type))
        return FileTypeCan(type, kCanMovieTrack) ? "-burn.mov" : "-burn.avi";
    return BurnInOutputSuffix(outputType);
}

void CKOBUDlg::OnBurnInTimeStamp() { BurnIn(true, false); }
void CKOBUDlg::OnBurnInNewTimeStamp() { BurnIn(true, true); }
void CKOBUDlg::OnBurnInMetadata() { BurnIn(false, false); }

// On Cancel m_options is untouched. On OK the values are stored and saved at once, so they remain
// even if a later question ends the command.
bool CKOBUDlg::ConfirmBurnInSettings(bool timeStamp, bool inPlace)
{
    const OptionsPageSetContext context{timeStamp, IsDvFamily(m_nFileType), false};
    const OptionsPageSet set =
        PageSetFor(inPlace ? OptionsOpener::MainBurnInInPlace : OptionsOpener::MainBurnInNewFile, context);
    COptionsSheet sheet(set.caption);
    COptionsPages pages(set);
    pages.Prepare(sheet);
    // Only the pages get the clamped copy; m_options keeps its own values until the sheet is
    // confirmed.
    HandOptionsToPages(ClampedBurnOptions(m_options), OptionsHandOverContext{m_nRenderers, m_szFilePath.c_str()},
                       pages);
    if (auto* page = pages.Get<COptBurn>(OptionsPage::Burn)) {
        page->m_timeStampMode = timeStamp ? 1 : 0;
        page->m_fileType = static_cast<uint32_t>(m_nFileType);
    }
    if (auto* page = pages.Get<COptBurnUser>(OptionsPage::BurnUser)) {
        page->m_timeStampMode = timeStamp ? 1 : 0;
        page->m_fileType = static_cast<uint32_t>(m_nFileType);
    }
    // DoModal goes on dispatching messages, so the batch window can be used meanwhile.
    // RunBatchOptionsSheet sees this flag and leaves m_options to this sheet.
    m_bOptionsOpen = 1;
    const INT_PTR answer = sheet.DoModal();
    m_bOptionsOpen = 0;
    if (answer != IDOK)
        return false;
    COptionValues next = m_options;
    TakeOptionsFromPages(pages, next);
    // The time stamp draws its own two items: the user's selection stays as it was. So do the
    // items the page showed unticked because the open file has none of them.
    const uint32_t kept = timeStamp ? ~0u : BurnItemsNotOffered(static_cast<uint32_t>(m_nFileType));
    // Bits in kept come from the old selection, the rest from the page. With kept 0x30, old 0x32
    // and new 0x05 the result is 0x35. For a time stamp kept has every bit set, so the old
    // selection returns whole.
    next.BurnItem = static_cast<int32_t>((static_cast<uint32_t>(next.BurnItem) & ~kept) |
                                         (static_cast<uint32_t>(m_options.BurnItem) & kept));
    // Must run before m_options is replaced, as it compares the new mask with the old one.
    if (next.SceneDetect != m_options.SceneDetect)
        m_file.SetSceneMask(static_cast<uint32_t>(next.SceneDetect));
    m_options = next;
    SaveOptions();
    return true;
}

// The stored selection can hold items this file doesn't offer, because ConfirmBurnInSettings
// preserves them. They are masked out here, so the engine gets only what applies to the open file.
uint32_t CKOBUDlg::BurnInItems(bool timeStamp) const
{
    if (timeStamp)
        return kTimeStampItems;
    return static_cast<uint32_t>(m_options.BurnItem) & ~BurnItemsNotOffered(static_cast<uint32_t>(m_nFileType));
}

void CKOBUDlg::BurnIn(bool timeStamp, bool newTimeStamp)
{
    if (!FileTypeCan(m_nFileType, kCanBurnIn))
        return;
    // Zero stands for no new start time; the engines are given a base time only when it is above
    // zero.
    int64_t baseTime = 0;
    if (newTimeStamp && !AskNewTimeStamp(baseTime))
        return;
    if (!ConfirmBurnInSettings(timeStamp, false))
        return;
    const uint32_t items = BurnInItems(timeStamp);
    const bool dv = IsDvFamily(m_nFileType);
    // Built after the sheet, because the user may just have changed the output type that decides
    // the suffix.
    std::string output = ToolOutputPath(BurnInSuffix(m_nFileType, m_options.BurnFType));
    // Only informs: the command goes on whatever the user does with the box. DV files are left
    // out, as their route doesn't use this compressor setting.
    if (!dv && BurnInTakesAviCompressor(m_options.BurnFType) && m_options.BurnCompName == "Uncompressed")
        MessageBoxWithHelp(1015, m_hWnd, kUncompressedWarning, "\"Uncompressed\" AVI video compressor is selected",
                           MB_ICONWARNING);
    if (!ChooseBurnInOutput(output, GetFileNamePart(output.c_str())) || !CheckToolOutput(output))
        return;
    char text[1024];
    std::snprintf(text, sizeof text,
                  timeStamp ? "Burning-in Timestamp to Output File ...\n%s" : "Burning-in to Output File ...\n%s",
                  GetFileNamePart(output.c_str()));
    const char* title = timeStamp ? "Time Stamping" : "Burning-in";
    // Asked whenever the date or the time will be drawn, so a metadata burn-in with just one of
    // the two bits, such as 0x10, asks as well.
    if ((items & kTimeStampItems) && !ConfirmAdjustedDateTime())
        return;
    // Placed after the last question of this method, so a command given up before it has not
    // disturbed playback.
    Pause();
    if (dv) {
        StartDvBurnIn(output, items, baseTime, title, text);
        return;
    }
    // Adjusts the codec's registry settings before either of the two routes below is started.
    if (BurnInTakesAviCompressor(m_options.BurnFType))
        PrepareAviCompressor(m_options.BurnCompName);
    if (BurnInWritesOverlayAvi(m_options.BurnFType, m_options.BurnTBG))
        StartOverlayBurnIn(output, items, baseTime, title, text);
    else
        StartBurnInJob(output, items, baseTime, title, text);
}

// An empty output means in place: the engine gets a null path and no file is deleted on failure.
// On false nothing is running, and a caller that suspended the player must restore it, as
// BurnInDirect does.
bool CKOBUDlg::StartDvBurnIn(const std::string& output, uint32_t items, int64_t baseTime, const char* title,
                             const std::string& text)
{
    const bool inPlace = output.empty();
    const bool mov = FileTypeCan(m_nFileType, kCanMovieTrack);
    if (!CheckLogoFileNameSet(nullptr))
        return false;
    std::unique_ptr<CDvBurnEngine> engine;
    if (mov)
        engine.reset(new (std::nothrow) CMP4DVBurnGraph());
    else
        engine.reset(new (std::nothrow) CDVBurnInGraph());
    if (!engine) {
        MessageBox("Failed to create filter graph (memory)", "Error!", MB_ICONHAND);
        return false;
    }
    const BurnInSettings settings =
        BurnInSettingsFromOptions(m_options, items, mov ? m_options.MsDVMOV : m_options.MsDVAVI);
    // The logo is read while the engine is still local, so a bad image ends the start with no slot
    // or output to clean up.
    if (!ReportLogoError(engine->Overlay().LoadLogo(settings), m_options.BurnLogoPath))
        return false;
    engine->TakeSettings(settings);
    engine->m_hNotifyWnd = m_hWnd;
    engine->m_uNotifyMsg = WM_TASK_COMPLETE;
    constexpr auto slot = ProgressToolSlot::BurnInEngine;
    // Taken before the pointer is moved into the tool. The engine stays at the same address, so
    // the reference holds until the slot is emptied.
    CDvBurnEngine& burn = *engine;
    PutTool(slot, std::make_unique<CDvBurnTool>(std::move(engine)), BurnInEngineRule(inPlace),
            mov ? "Failed while burning-in MOV file" : "Failed while burning-in AVI file");
    // RunBurnInTool and FinishBurnInGraph use this path to delete a failed output; for a run in
    // place it is empty and they skip the deletion.
    m_szOutputPath = output;

    const char* outputPath = inPlace ? nullptr : output.c_str();
    // The casts rely on the same mov flag that chose the class above.
    HRESULT hr = mov ? static_cast<CMP4DVBurnGraph&>(burn).Build(m_szFilePath.c_str(), outputPath, &m_file)
                     : static_cast<CDVBurnInGraph&>(burn).Build(m_szFilePath.c_str(), outputPath, &m_file);
    if (FAILED(hr)) {
        TellGraphFailure(slot, "Error Building Filter Graph", hr);
        if (!inPlace)
            DeleteFileIfWritable(output.c_str());
        return false;
    }
    // The engine returns a plain value with no HRESULT, so S_OK is passed and only a duration of
    // zero or less is refused.
    if (!DurationUsable(S_OK, burn.GetTotalDuration())) {
        // The engine goes before the deletion, so that it no longer holds the output open.
        m_tools[int32_t(slot)].reset();
        if (!inPlace)
            DeleteFileIfWritable(output.c_str());
        return false;
    }
    // Both ends are inclusive frame numbers. With 100 frames and marks 10 and 150, last becomes 99
    // and the progress total is 90. An unset In mark counts as frame 0, and an unset Out mark is
    // passed on as -1.
    int64_t first = 0, last = burn.GetFrameCount() - 1;
    if (m_nMarkIn >= 0 || m_nMarkOut >= 0) {
        first = std::max<int64_t>(m_nMarkIn, 0);
        last = m_nMarkOut >= 0 ? std::min(m_nMarkOut, last) : last;
        burn.SetFrameRange(first, m_nMarkOut >= 0 ? m_nMarkOut : -1);
    }
    if (baseTime > 0)
        burn.SetBaseTime(baseTime);
    // At least 1, because marks in reverse order would give a negative count that turns into a
    // huge unsigned total.
    return RunBurnInTool(slot, uint64_t(std::max<int64_t>(last - first + 1, 1)), title, text);
}

// Looks only for a missing path. An unreadable or unsupported image shows up later, when the logo
// is loaded, and is reported by ReportLogoError.
bool CKOBUDlg::CheckLogoFileNameSet(HWND owner)
{
    if (!m_options.BurnLogoIFlag || !m_options.BurnLogoPath.IsEmpty())
        return true;
    MessageBoxWithHelp(1011, owner,
                       "The \"Logo image\" item is selected for burn-in, but a \"Logo image file\" has not yet been "
                       "provided.\r\n\r\nIf you wish to include a logo image in the burn-in, you must select your own "
                       "logo image file in Tools>Options>Burn-In>Appearance",
                       "No logo image file name", MB_ICONHAND);
    return false;
}

// Nothing is asked if the adjustment is off or all six amounts are zero. No is the default button,
// so pressing Enter stops the command.
bool CKOBUDlg::ConfirmAdjustedDateTime()
{
    const COptionValues& o = m_options;
    if (!o.MsTAdj || (o.MsTAdjYe == 0 && o.MsTAdjMo == 0 && o.MsTAdjDa == 0 && o.MsTAdjHo == 0 && o.MsTAdjMi == 0 &&
                      o.MsTAdjSe == 0))
        return true;
    return MessageBoxWithHelp(
               1004, nullptr,
               "WARNING: You have set the \"Adjust date and time\" option in Tools>Options>Metadata Sources.\r\n\r\n"
               "The recording date and time will therefore be adjusted from the true values by the amount you "
               "specified. If you do not want to use the adjusted date and time, click the No button below, and "
               "then go to Tools>Options>Metadata Sources and uncheck the \"Adjust date and time\" option.\r\n\r\n"
               "Are you sure you wish to continue and use the ADJUSTED values of the recording date and time ?",
               "Recording Date and Time is adjusted", MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) == IDYES;
}

// Frame durations are in units of 100 ns: 400000 is 25 frames a second, and 29.97 gives 333666.67,
// hence the two accepted values. Only the exact mismatches ask, 720x576 at 29.97 and 720x480 at
// 25; other sizes and rates pass without a question.
bool CKOBUDlg::CheckSdResize(int64_t frameDuration, int32_t width, int32_t height)
{
    const char* text = nullptr;
    if ((frameDuration == 333666 || frameDuration == 333667) && width == 720 && height == 576)
        text = "You seem to be resizing this file to standard definition dimensions, but you have selected the "
               "height as 576 in Tools>Options>Burn-in>Output. For the frame rate of this file, the correct "
               "standard definition dimensions are 720x480.\r\n\r\nAre you sure you wish to continue with the "
               "non-standard resize dimensions of 720x576 ?";
    else if (frameDuration == 400000 && width == 720 && height == 480)
        text = "You seem to be resizing this file to standard definition dimensions, but you have selected the "
               "height as 480 in Tools>Options>Burn-in>Output. For the frame rate of this file the correct standard "
               "definition dimensions are 720x576.\r\n\r\nAre you sure you wish to continue with the non-standard "
               "resize dimensions of 720x480 ?";
    if (!text)
        return true;
    return MessageBox(text, "Unexpected standard definition dimensions", MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) !=
           IDNO;
}

// Takes the code from loading the logo, with 0 for success. Three codes have texts of their own;
// the others are looked up as Windows error codes. The result is true only for 0, so callers can
// return on it directly.
bool CKOBUDlg::ReportLogoError(DWORD error, const char* path)
{
    if (error == 0)
        return true;
    std::string text = "Could not open/read logo image file";
    switch (error) {
    case 1: text += " - unknown error returned from image reader"; break;
    case 222: text += " - the file type is not a supported png, gif, jpg or tiff file"; break;
    case 267: text += " - the pathname supplied is not a file"; break;
    default:
        // GetLastErrorText takes no argument and reads the thread's last error, so the code has to
        // be put there first.
        SetLastError(error);
        text += " - " + GetLastErrorText();
        break;
    }
    text += "\r\n\r\n";
    text += path ? path : "";
    MessageBox(text.c_str(), "Error opening logo image file", MB_ICONHAND);
    return false;
}

// Handles two codecs by name, ignoring case, and does nothing for others. A key that can't be
// opened is skipped silently and the burn-in goes on with the codec's settings as they are;
// neither key is created here.
void CKOBUDlg::PrepareAviCompressor(const char* name)
{
    const std::string compressor = name ? name : "";
    auto startsWith = [&](const char* prefix, size_t length) {
        return compressor.size() >= length && strncasecmp(compressor.c_str(), prefix, length) == 0;
    };
    HKEY key = nullptr;
    if (strcasecmp(compressor.c_str(), "Xvid MPEG-4 Codec") == 0) {
        if (RegOpenKeyEx(HKEY_CURRENT_USER, "Software\\GNU\\XviD", 0, KEY_READ | KEY_WRITE, &key) != ERROR_SUCCESS)
            return;
        DWORD value = 0, size = sizeof value, type = 0;
        // Writes only where a four-byte, non-zero value already exists; a missing value stays
        // missing.
        if (RegQueryValueEx(key, "display_status", nullptr, &type, reinterpret_cast<BYTE*>(&value), &size) ==
                ERROR_SUCCESS &&
            size == 4 && value != 0) {
            value = 0;
            RegSetValueEx(key, "display_status", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
        }
        RegCloseKey(key);
    } else if (startsWith("x264vfw ", 8)) {
        // Write access is enough, as the value is set without being read first. The prefix tested
        // above includes the space, so a name must go on after "x264vfw ".
        if (RegOpenKeyEx(HKEY_CURRENT_USER, "Software\\GNU\\x264", 0, KEY_WRITE, &key) != ERROR_SUCCESS)
            return;
        const DWORD value = 1;
        RegSetValueEx(key, "zerolatency", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
        RegCloseKey(key);
    }
}
