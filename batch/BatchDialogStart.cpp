/*
 * Takes a batch from its first checks to the first queued file. OnStart checks the list, operation
 * and output folder, then ComputeBatchWeight probes the ticked files and leaves in m_needs what
 * the later steps consult: ConfirmSettings for the options pages, CheckDecodersAndLogo for the
 * decoders. Those two can each call the batch off, and the controls are then set back to idle.
 * Once the counters are zero and the log is open, a posted message starts the first file, so the
 * processing itself runs outside OnStart.
 */
#include "batch/BatchDialog.h"

#include "app/common/DisplayRatioDialog.h"
#include "app/common/OptionValues.h"
#include "batch/BatchHost.h"
#include "batch/BatchOperations.h"
#include "core/base/BurnInJobValues.h"
#include "core/base/BurnInOutputTypes.h"
#include "families/FamilyTable.h"
#include "resources/BatchDialogIds.h"
#include "win32/Kernel.h"
#include "win32/MessageBox.h"
#include "win32/Registry.h"

#include <cstring>
#include <strings.h>

namespace {

constexpr char kOptionsOpenText[] =
    "Batch processing can not proceed while the Tools > Options window is open.\r\n\r\nPlease close the Tools > "
    "Options window.";

bool IsBurnIn(int32_t op) { return op == BatchBurnTimeStamp || op == BatchBurnMetadata; }

} // namespace

void CBatchDialog::OnStart()
{
    m_bAbortRequested = false;
    m_nRetryCount = 0;
    const int rows = m_lstFiles.GetItemCount();
    if (rows == 0) {
        MessageBox("File list is empty.\r\n\r\nUse the Add button to add supported files to the list, or drag and "
                   "drop files onto the \"Files to be processed\" box.",
                   "Error!", MB_ICONERROR);
        return;
    }
    m_nTicked = 0;
    for (int i = 0; i < rows; ++i)
        if (m_lstFiles.GetCheck(i))
            ++m_nTicked;
    if (m_nTicked == 0) {
        MessageBox("No files marked with a check", "Error!", MB_ICONERROR);
        return;
    }
    const int sel = m_cboOperation.GetCurSel();
    if (sel == CB_ERR)
        return;
    m_nOperation = static_cast<int32_t>(m_cboOperation.GetItemData(sel));
    CString name;
    m_cboOperation.GetLBText(sel, name);
    m_strOperationName = name.GetString();
    CString folder;
    m_edtFolder.GetWindowText(folder);
    m_strOutputFolder = folder.GetString();

    const char* folderError = nullptr;
    if (m_strOutputFolder.empty()) {
        folderError = ChangesInputFiles(m_nOperation)
                          ? "No output folder specified\r\n\r\nThis operation makes changes directly to the input "
                            "files and therefore does not create any separate output files in the output folder. "
                            "However an output folder is still required as this is where the batch log file will be "
                            "created. The log file is the only file that will be created in the output folder."
                          : "No output folder specified";
    } else {
        const DWORD attributes = GetFileAttributes(m_strOutputFolder.c_str());
        if (attributes == INVALID_FILE_ATTRIBUTES)
            folderError = "Output folder does not exist";
        else if (!(attributes & FILE_ATTRIBUTE_DIRECTORY))
            folderError = "Output folder is not a folder";
    }
    if (folderError) {
        MessageBox(folderError, "Error!", MB_ICONERROR);
        m_btnBrowse.SetFocus();
        return;
    }

    // Each search starts after the row just found, so clearing that row's selection does not
    // disturb the walk. The ticks are separate from the selection and stay.
    for (int row = m_lstFiles.GetNextItem(-1, LVNI_SELECTED); row != -1;
         row = m_lstFiles.GetNextItem(row, LVNI_SELECTED))
        m_lstFiles.SetItemState(row, 0, LVIS_SELECTED);
    // From here on each early return has to call SetIdleControls(true). Abort stays disabled until
    // the settings are confirmed, and pumping messages lets the controls show their new state
    // before the files are probed.
    SetIdleControls(false);
    m_btnAbort.EnableWindow(FALSE);
    PumpMessages();

    ComputeBatchWeight();
    if (m_pHost)
        m_pHost->ChooseBatchDefaultDecoders();
    if (!ConfirmSettings()) {
        SetIdleControls(true);
        return;
    }
    m_btnAbort.EnableWindow(TRUE);
    m_btnAbort.SetWindowText("Abort");
    m_edtLog.SetWindowText("");
    m_stcLogCaption.SetWindowText("Output log");
    m_barOverall.SetPos(0);
    if (m_pHost)
        m_pHost->SetBatchTaskbarProgress(0);
    m_nLastOverallPercent = 0;
    PumpMessages();

    // Runs after ConfirmSettings, so it judges the output type as it stands once the options sheet
    // has closed.
    if (IsBurnIn(m_nOperation) && !CheckDecodersAndLogo()) {
        SetIdleControls(true);
        return;
    }
    PrepareCompressorSettings();

    // These must be zero before the first file message is handled, or the figures of an earlier
    // batch would carry over.
    m_nWeightDone = 0;
    m_nCurrentIndex = 0;
    m_nFilesStarted = 0;
    m_nCurrentRow = 0;
    m_nFileWeight = 0;
    m_nSucceeded = 0;
    PumpMessages();

    // Set only after the last point where the start can be refused.
    m_bRunning = true;
    OpenBatchLog();
    m_tStart = m_clock();
    m_tLastEstimate = m_tStart;
    // Posted, not sent: OnStart returns first and the first file is taken up from the message
    // loop.
    PostMessage(WM_BATCH_NEXT_FILE);
}

// Sums the weight of the ticked files and gathers which decoders they call for. Both results are
// reset first, so a second start does not add to the first.
void CBatchDialog::ComputeBatchWeight()
{
    m_needs = {};
    m_nBatchWeight = 0;
    for (int i = 0; i < m_lstFiles.GetItemCount(); ++i) {
        if (!m_lstFiles.GetCheck(i))
            continue;
        BatchProbe probe;
        // A file that cannot be probed adds no weight and no needs, though OnStart has already
        // counted it in m_nTicked.
        if (!ProbeFile(m_lstFiles.GetItemText(i, 0).GetString(), probe, !ChangesInputFiles(m_nOperation), false))
            continue;
        // Both codec values, the number 2 and the code hvc1, count as HEVC, which is tallied apart
        // from the decoder bits.
        if (probe.codec == 2 || probe.codec == MAKEFOURCC('h', 'v', 'c', '1'))
            ++m_needs.hevc;
        const FamilyDescription* family = FindFamily(probe.type);
        // A type without a family, or one with kCanDvFrames, asks for no decoder. The others are
        // counted and their needs joined bit by bit, so a need shared by three files appears once
        // while nonDv becomes 3.
        if (family && !FileTypeCan(probe.type, kCanDvFrames)) {
            ++m_needs.nonDv;
            m_needs.decoders |= BurnInDecoderNeeds(*family);
        }
        m_nBatchWeight += BatchFileWeight(m_nOperation, probe.type, probe.weightBase, probe.codec);
    }
}

// Shows the message itself, so a caller just stops on true. Without a host the window counts as
// closed.
bool CBatchDialog::CheckOptionsSheetOpen()
{
    if (!m_pHost || !m_pHost->IsOptionsSheetOpen())
        return false;
    MessageBox(kOptionsOpenText, "Error!", MB_ICONERROR);
    return true;
}

// One enabled item is enough. Without options the answer is false, which makes ConfirmSettings
// refuse the modify operation.
bool CBatchDialog::HasMetadataModification() const
{
    if (!m_pOptions)
        return false;
    const COptionValues& o = *m_pOptions;
    return o.ModTcEnable || o.ModDtEnable || o.ModUbEnable || o.ModNtscEnable || o.ModWideEnable;
}

bool CBatchDialog::ConfirmAdjustedDateTime()
{
    if (!m_pOptions)
        return true;
    const COptionValues& o = *m_pOptions;
    // An enabled adjustment with all six offsets at zero alters nothing, so no question is asked;
    // an hour offset of 1 alone is enough to ask. No is the default button, so pressing Enter
    // declines.
    if (!o.MsTAdj || (!o.MsTAdjYe && !o.MsTAdjMo && !o.MsTAdjDa && !o.MsTAdjHo && !o.MsTAdjMi && !o.MsTAdjSe))
        return true;
    return ShowHelpMessageBox(
               1004,
               "WARNING: The \"Adjust date and time\" option is set in Tools>Options>Metadata\u00A0Sources.\r\n\r\nThe "
               "recording date and time will therefore be adjusted from the true values by the amount specified. If "
               "you do not want to use the adjusted date and time, click the No button below, and then go to "
               "Tools>Options>Metadata\u00A0Sources and uncheck the \"Adjust date and time\" option.\r\n\r\nAre you "
               "sure you wish to continue and use the ADJUSTED values of the recording date and time ?",
               "Recording Date and Time is adjusted", MB_ICONQUESTION | MB_YESNO | MB_DEFBUTTON2) == IDYES;
}

// Returns false when the user declines or a setting blocks the chosen operation. The adjusted date
// question comes last and is reached only if the earlier step was accepted, so after a sheet it
// reads the options as the sheet left them.
bool CBatchDialog::ConfirmSettings()
{
    if (CheckOptionsSheetOpen())
        return false;
    // A missing host counts as a refusal here, so the operations that need a sheet cannot go on
    // without one. The non-DV flag comes from the probing in ComputeBatchWeight.
    auto sheet = [this](OptionsOpener opener) {
        OptionsPageSetContext context;
        context.timeStamp = m_nOperation == BatchBurnTimeStamp;
        context.batchHasNonDv = m_needs.nonDv > 0;
        if (!m_pHost || !m_pHost->RunBatchOptionsSheet(opener, context, m_hWnd))
            return false;
        // The Options sheet opened meanwhile: nothing is taken back.
        if (m_pHost->IsOptionsSheetOpen()) {
            MessageBox(kOptionsOpenText, "Error!", MB_ICONERROR);
            return false;
        }
        return true;
    };
    auto warn = [this](const char* what) {
        return MessageBox(what, "Warning", MB_ICONWARNING | MB_YESNO | MB_DEFBUTTON2) == IDYES;
    };
    switch (m_nOperation) {
    case BatchBurnTimeStamp:
    case BatchBurnMetadata:
        return sheet(OptionsOpener::BatchBurnIn) && ConfirmAdjustedDateTime();
    case BatchModifyDvMetadata:
        if (!sheet(OptionsOpener::BatchModifyDv))
            return false;
        if (!HasMetadataModification()) {
            ShowHelpMessageBox(1003,
                               "No Metadata items are currently selected for modification.\r\n\r\nCheck the settings "
                               "in  Tools > Options > Modify",
                               "Error!", MB_ICONERROR);
            return false;
        }
        return true;
    case BatchFixAspectRatio: {
        CAspectRatioSelect dialog(this);
        // The dialog opens on the earlier choice, and m_nAspectChoice is overwritten only on OK,
        // so Cancel keeps it.
        dialog.m_bWide = m_nAspectChoice;
        if (dialog.DoModal() != IDOK)
            return false;
        m_nAspectChoice = static_cast<BYTE>(dialog.m_bWide);
        return true;
    }
    case BatchSplitDvAvi:
        return sheet(OptionsOpener::BatchSplit);
    case BatchExportMetadata:
        return sheet(OptionsOpener::BatchExportMetadata) && ConfirmAdjustedDateTime();
    case BatchExportSubtitles:
        return sheet(OptionsOpener::BatchExportSubtitles) && ConfirmAdjustedDateTime();
    case BatchAppendStartDate:
        return warn("WARNING: This operation will change the file name of the INPUT files.\r\n\r\nAre you SURE you "
                    "want the operation to proceed?") &&
               ConfirmAdjustedDateTime();
    case BatchSetDateCreated:
        return warn("WARNING: This operation will change the Date Created property of the INPUT files.\r\n\r\nAre "
                    "you SURE you want the operation to proceed?") &&
               ConfirmAdjustedDateTime();
    case BatchSetDateModified:
        return warn("WARNING: This operation will change the Date Modified property of the INPUT files.\r\n\r\nAre "
                    "you SURE you want the operation to proceed?") &&
               ConfirmAdjustedDateTime();
    case BatchFixPremiereTimecode:
        return warn("WARNING: This operation will make direct changes to the INPUT files.\r\n\r\nAre you SURE you "
                    "want the operation to proceed?");
    default:
        return true;
    }
}

// Returns false at the first decoder check the host turns down, so later ones are not asked.
// Without a host or options nothing is checked and the batch goes on.
bool CBatchDialog::CheckDecodersAndLogo()
{
    if (!m_pHost || !m_pOptions)
        return true;
    const COptionValues& o = *m_pOptions;
    const HWND owner = m_hWnd;
    // Overlay AVI output skips the four video decoder checks; the sound checks below still apply.
    const bool decodesVideo = !BurnInWritesOverlayAvi(o.BurnFType, o.BurnTBG);
    if (decodesVideo) {
        if ((m_needs.decoders & kNeedsMpeg2Video) && !m_pHost->CheckMpeg2Decoder(owner))
            return false;
        if ((m_needs.decoders & kNeedsAvcVideo) && !m_pHost->CheckAvcDecoder(owner))
            return false;
        if (m_needs.hevc && !m_pHost->CheckHevcDecoder(owner))
            return false;
        if ((m_needs.decoders & kNeedsMpeg4Video) && !m_pHost->CheckMpeg4Decoder(owner))
            return false;
    }
    // The sound is converted by the chosen decoders when the output type's words say so; a type the
    // burn-in program refuses needs none.
    // Only the sound words are read here; they come from the options, not from the drawing settings.
    BurnInJobBlock words{};
    FillBurnInJobValues(words, o, BurnInSettings{});
    const BurnInOutputTypeRow& type = BurnInOutputTypeOf(o.BurnFType);
    const BurnInSoundSwitches sound = BurnInSoundSwitchesOf(words);
    // Sound needs a decoder only if it is included and then decoded or encoded to AAC. With
    // include set and both others clear, ac3 is false, and aac with it, so neither sound decoder
    // is checked.
    const bool ac3 =
        type.encoding != BurnInVideoEncoding::Refused && sound.include && (sound.decode || sound.encodeAac);
    const bool aac = ac3 && type.convertsAacByDecoder;
    if (ac3 && (m_needs.decoders & kNeedsAc3Audio) && !m_pHost->CheckAc3Decoder(owner))
        return false;
    if (aac && (m_needs.decoders & kNeedsAacAudio) && !m_pHost->CheckAacDecoder(owner))
        return false;
    // Only a warning: its result is ignored and the batch goes on. It needs at least one non-DV
    // file and the exact, case-sensitive name.
    if (BurnInTakesAviCompressor(o.BurnFType) && m_needs.nonDv &&
        std::strcmp(o.BurnCompName.GetString(), "Uncompressed") == 0)
        ShowHelpMessageBox(
            1015,
            "WARNING: The AVI Video Compressor setting in Tools>Options>Burn-in>Output is currently set to "
            "\"Uncompressed\". This will produce the highest quality, but as the video is uncompressed then the output "
            "AVI files will be extremely large. These files are too big to play smoothly in real time on your "
            "computer but they are ideal as inputs to video editing or DVD authoring software.\n\nIf you have a "
            "limited amount of disk space available, or wish to produce smaller (i.e. more compressed) burned-in AVI "
            "files which are more capable of being played smoothly on your computer, then try selecting an "
            "alternative AVI Video Compressor in Tools>Options>Burn-in>Output.\n\nFor recommendations, click the Help "
            "button below which will display the \"AVI Video Compressor Recommendations\" topic.",
            "\"Uncompressed\" AVI video compressor is selected", MB_ICONWARNING);
    return m_pHost->CheckBatchLogoFile(owner);
}

// Changes the codecs' own settings in the user's registry, and nothing here puts the old values
// back. A key that cannot be opened, such as one that does not exist, is skipped and not created.
void CBatchDialog::PrepareCompressorSettings()
{
    if (!IsBurnIn(m_nOperation) || !m_pOptions || !BurnInTakesAviCompressor(m_pOptions->BurnFType))
        return;
    const char* name = m_pOptions->BurnCompName.GetString();
    HKEY key = nullptr;
    if (strcasecmp(name, "Xvid MPEG-4 Codec") == 0 &&
        RegOpenKeyEx(HKEY_CURRENT_USER, "Software\\GNU\\XviD", 0, KEY_ALL_ACCESS, &key) == ERROR_SUCCESS) {
        DWORD type = 0, value = 0, size = sizeof value;
        // Written only when a four-byte number other than zero is stored, so a missing,
        // differently typed or already zero value stays as it is.
        if (RegQueryValueEx(key, "display_status", nullptr, &type, reinterpret_cast<BYTE*>(&value), &size) ==
                ERROR_SUCCESS &&
            type == REG_DWORD && size == 4 && value != 0) {
            value = 0;
            RegSetValueEx(key, "display_status", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
        }
        RegCloseKey(key);
    }
    // Compares the first 8 characters, the space included, so any name that starts with x264vfw
    // and a space matches, whereas the Xvid name must match in full.
    if (strncasecmp(name, "x264vfw ", 8) == 0 &&
        RegOpenKeyEx(HKEY_CURRENT_USER, "Software\\GNU\\x264", 0, KEY_ALL_ACCESS, &key) == ERROR_SUCCESS) {
        const DWORD one = 1;
        RegSetValueEx(key, "zerolatency", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&one), sizeof one);
        RegCloseKey(key);
    }
}
