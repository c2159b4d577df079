#pragma once
// CBatchDialog: the modeless "Batch Processing" window (dialog 165). The user lists recordings
// (Add or a drop), ticks the ones to process, chooses one of the sixteen operations and an output
// folder and presses START; the run then takes the ticked files one after the other on the
// user-interface thread, a chain of posted messages and a 200 ms timer, with both progress bars,
// the remaining time and the output log on screen and in "Batch-log.txt".
//
// Its members are defined by concern: the window and its list (BatchDialog.cpp), START and the
// confirmations (BatchDialogStart.cpp), the run (BatchDialogRun.cpp) and the log
// (BatchDialogLog.cpp).

#include "app/common/DragDropListCtrl.h"
#include "app/common/Grippie.h"
#include "batch/BatchJob.h"
#include "batch/BatchLogFile.h"
#include "core/videofile/VideoFile.h"
#include "ui/AfxCmn.h"
#include "ui/AfxWin.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class CBatchDvGraphJob;
class CDVModifyJob;
class COptionValues;
class IBatchHost;

// The batch window's private messages.
#define WM_BATCH_NEXT_FILE (WM_APP + 1)
#define WM_BATCH_JOB_DONE (WM_APP + 2)
#define WM_BATCH_THREAD_DONE (WM_APP + 3)   // wParam non-zero: failed
#define WM_BATCH_BURNIN_FAILED (WM_APP + 7)

// What the type check found of one file.
struct BatchProbe {
    int32_t type = 0;   // VideoFileType
    uint32_t codec = 0;
    int64_t weightBase = 0;
    int64_t size = 0;
    std::string reelName;
    std::string failure;   // why a file of a known kind could not be read; empty otherwise
};

class CBatchDialog : public CDialog {
public:
    explicit CBatchDialog(IBatchHost* host, CWnd* pParent = nullptr);
    ~CBatchDialog() override;

    // Set by the opener before Create.
    COptionValues* m_pOptions = nullptr;
    static constexpr UINT kDialogId = 165;

    // ---- The window (BatchDialog.cpp)

    // Opens the file read-only and types it; false when it cannot be opened or recognised.
    bool ProbeFile(const std::string& path, BatchProbe& probe, bool wantWeight, bool wantReel);
    // Appends a row for a recognised file not yet listed; false when it was not added because the
    // check failed (a listed path counts as added).
    // False when the file was not added; *unreadable then says why when it is a damaged file of a
    // kind the batch knows (empty for a file of another kind).
    bool AddPath(const std::string& path, bool* alreadyListed = nullptr, std::string* unreadable = nullptr);
    void AddDroppedFiles(HDROP drop);
    int ShowHelpMessageBox(DWORD helpId, LPCTSTR text, LPCTSTR caption, UINT style);

    // ---- The log (BatchDialogLog.cpp)

    void AppendLog(const std::string& entry);
    void OpenBatchLog();
    void CloseBatchLog();
    void LogMetadataSource(int32_t code, const std::string& companionPath);
    bool LogLogoImageError(DWORD code, const std::string& logoPath);

    // ---- The run (BatchDialogRun.cpp)

    // The clock of the remaining-time estimate, in seconds; time() unless a test sets it.
    std::function<int64_t()> m_clock;
    // Given each step of the aspect fixer's commit (on its worker) when set: a seam for tests.
    std::function<void(int64_t step)> m_aspectFixStep;
    // The same for the DV metadata rewrite: each frame written and the steps around its commit.
    std::function<void(const CDVModifyJob& job, int64_t step)> m_modifyStep;
    // Ticks of the job timer without a position after which a burn-in has timed out (10 s); a
    // seam for tests whose subject is not the time-out, so that a loaded machine cannot end them.
    int64_t m_nBurnInTimeOutTicks = 50;
    bool IsRunning() const { return m_bRunning; }

protected:
    // The operation's worker for the current file (the input path and the run members are set):
    // either leaves a job in m_job (with m_nProgressTotal, m_nProgressScale, the output path, the
    // timer started and m_bJobRunning set) or logs its own result and leaves m_bJobRunning false.
    virtual void StartWorker(int32_t type, uint32_t codec);
    // The help page; a seam for tests.
    virtual void ShowHelp();

    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnInitDialog() override;
    BOOL PreTranslateMessage(MSG* pMsg) override;
    void PostNcDestroy() override;
    void OnOK() override {}
    void OnCancel() override {}

    void OnAdd();
    void OnRemove();
    void OnCheckAll();
    void OnUncheckAll();
    void OnBrowse();
    void OnCloseButton();
    void OnHelpButton();
    LRESULT OnCommandHelp(WPARAM wParam, LPARAM lParam);
    BOOL OnHelpInfo(HELPINFO* pHelpInfo);
    void OnClose();
    void OnSize(UINT nType, int cx, int cy);
    void OnGetMinMaxInfo(MINMAXINFO* lpMMI);
    void OnListCustomDraw(NMHDR* pNMHDR, LRESULT* pResult);
    void AddFilesClassic();
    // Adds the paths a file dialog gave and tells of those not added, in the wording of the shell's
    // dialog or of the classic one.
    void AddChosenFiles(const std::vector<std::string>& paths, bool classic);
    // Names the files not added because they could not be read, each with its reason.
    void TellUnreadableFiles(const std::vector<std::string>& lines);
    void AppendRow(const std::string& path, const BatchProbe& probe);
    void MeasureLayout();
    void SetIdleControls(bool idle);

    // START (BatchDialogStart.cpp)
    void OnStart();
    bool ConfirmSettings();
    bool ConfirmAdjustedDateTime();
    bool HasMetadataModification() const;
    bool CheckOptionsSheetOpen();
    void ComputeBatchWeight();
    bool CheckDecodersAndLogo();
    void PrepareCompressorSettings();

    // The run (BatchDialogRun.cpp)
    void OnAbort();
    LRESULT OnNextFile(WPARAM wParam, LPARAM lParam);
    // False when no ticked row is left.
    bool RunNextFile();
    LRESULT OnJobFinished(WPARAM wParam, LPARAM lParam);
    LRESULT OnThreadJobFinished(WPARAM wParam, LPARAM lParam);
    LRESULT OnBurnInJobFailed(WPARAM wParam, LPARAM lParam);
    void OnTimer(UINT_PTR nIDEvent);
    void StartJobTimer();
    void StopJobTimer();
    void UpdateProgress(int64_t position, bool inWeightUnits);
    void CompleteFileProgress();
    void PumpMessages();
    void AbortBatch();
    void FinishBatch();
    void ShowAbortBox();
    void SetBarPercent(CProgressCtrl& bar, int percent);
    void EndJob();
    // Logs each line of a job's text.
    void AppendLogLines(const std::string& text);
    void DeleteOutputFile();
    std::string MakeBatchOutputPath() const;
    // The output path without the input's extension, with the suffix, made unique.
    std::string MakeBatchOutputName(const char* suffix) const;
    // The path without the extension of its file name.
    static std::string WithoutExtension(const std::string& path);

    // The workers (BatchDialogConvert.cpp).
    void ConvertDvAviType(int32_t targetType);
    void ConvertRawDvToAvi(int32_t targetType);
    void ConvertDvAviToRawDv(int32_t sourceType);
    void ExtractDvAudio(int32_t sourceType);
    // HDV, AVCHD, program-stream and MP4/MOV sound (BatchDialogSound.cpp).
    void ExtractStreamAudio(int32_t type);
    void ExtractMp4Audio();
    // The metadata, subtitle and GPS track exports of every family (BatchDialogExport.cpp).
    void ExportMetadata(int32_t type);
    // The DV rewrites (BatchDialogModify.cpp), the aspect fix (BatchDialogAspect.cpp) and the split
    // (BatchDialogSplit.cpp).
    void ModifyDvMetadata();
    void FixPremiereStartTimecode();
    void FixAspectRatio();
    void SplitDvAvi();
    // The start date and time put on the input itself (BatchDialogFileDates.cpp): each returns the
    // line to log.
    void ApplyStartDateTime(int32_t type);
    std::string AppendStartToName(const SYSTEMTIME& start);
    std::string SetStartAsCreationTime(const SYSTEMTIME& start);
    std::string SetStartAsWriteTime(const SYSTEMTIME& start);
    // A file done before its worker returns: the bar full, pending clicks seen, then the abort or
    // the next file.
    void EndInstantFile();
    // The DV AVI and DV-in-MOV burn-in (BatchDialogBurnIn.cpp).
    void BurnInDv(bool timeStamp, bool dvInMov);
    // HDV, AVCHD, program-stream and MP4/MOV burn-in through the burn-in program
    // (BatchDialogBurnIn.cpp); the transparent-background AVI is not made that way.
    bool BurnInUsesJob() const;
    void BurnInWithJob(int32_t type, bool timeStamp);
    // Takes a burn-in's length (its query's status and value) as the file's progress total; else
    // the line that ends the file.
    std::string TakeBurnInLength(HRESULT hr, int64_t duration);
    // The transparent-background AVI through the family's overlay-AVI graph (BatchDialogOverlay.cpp).
    void BurnInOverlay(int32_t type, bool timeStamp);
    // Starts the built graph's job with its length; false (output deleted, line logged) when it
    // has none or does not run.
    bool StartDvGraphJob(std::unique_ptr<CBatchDvGraphJob> job, LONGLONG duration);

public:
    // ---- Window members
    IBatchHost* m_pHost = nullptr;
    HICON m_hIcon = nullptr;
    CComboBox m_cboOperation;
    CEdit m_edtFolder;
    CButton m_btnBrowse;
    CDragDropListCtrl m_lstFiles;
    CButton m_btnAdd;
    CButton m_btnRemove;
    CButton m_btnCheckAll;
    CButton m_btnUncheckAll;
    CStatic m_stcLogCaption;
    CEdit m_edtLog;
    CStatic m_stcFileCaption;
    CProgressCtrl m_barFile;
    CStatic m_stcOverallCaption;
    CProgressCtrl m_barOverall;
    CStatic m_stcRemaining;
    CButton m_btnStart;
    CButton m_btnAbort;
    CButton m_btnHelp;
    CButton m_btnClose;
    CStatic m_stcSizeMarker;
    CGrippie m_grippie;
    std::string m_strOutputFolder;
    int m_nMinWidth = 0;
    struct Distances {
        int browseRight = 0, buttonsRight = 0, listRight = 0, listBottom = 0;
        int logCaptionBottom = 0, logBottom = 0, fileCaptionBottom = 0, fileBarBottom = 0;
        int overallCaptionBottom = 0, overallBarBottom = 0, remainingBottom = 0;
        int startBottom = 0, abortBottom = 0, helpBottom = 0, closeBottom = 0;
    } m_dist;
    bool m_bProcessing = false;
    int m_nCurrentRow = 0;
    CVideoFile m_file;

    // ---- Run members
    int32_t m_nOperation = 0;
    std::string m_strOperationName;
    CBatchLogFile m_log;
    bool m_bImmediateProgress = false;
    bool m_bRunning = false;
    int m_nCurrentIndex = 0;
    int m_nFilesStarted = 0;
    int m_nTicked = 0;
    int m_nSucceeded = 0;
    int m_nRetryCount = 0;
    std::string m_strInputPath;
    std::string m_strOutputPath;
    int64_t m_nLastFilePosition = 0;
    int m_nLastOverallPercent = 0;
    int64_t m_tStart = 0;
    int64_t m_tLastEstimate = 0;
    std::string m_strReelName;
    // What the ticked files' burn-in needs: the files not of DV frames, the HEVC ones and the decoders
    // (BurnInDecoderNeed bits) their families name.
    struct BatchNeeds {
        int nonDv = 0, hevc = 0;
        uint32_t decoders = 0;
    } m_needs;
    std::unique_ptr<CBatchJob> m_job;
    int64_t m_nFileWeight = 0;
    int64_t m_nWeightDone = 0;
    int64_t m_nBatchWeight = 0;
    int64_t m_nProgressScale = 1;
    bool m_bJobRunning = false;
    int64_t m_nProgressTotal = 0;
    UINT_PTR m_nTimer = 0;
    int64_t m_nTicks = 0;
    // m_modifyStep bound to the job that runs (its step hook's context).
    std::function<void(int64_t step)> m_modifyStepOfJob;
    BYTE m_nAspectChoice = 1;
    bool m_bAbortRequested = false;

    DECLARE_MESSAGE_MAP()
};

// The batch window that exists, null when none does; the list's drop callback and the message
// boxes' Help button reach it through this.
extern CBatchDialog* g_pBatchDlg;
