// CKOBUDlg: the questions for a tool's output file: the shell's save dialog (the classic one when
// it cannot be shown) and the check of the chosen name before anything is written.

#include "app/KOBUDlg.h"

#include "app/common/FileDialogHooks.h"
#include "app/common/FileDialogs.h"
#include "core/base/BurnInOutputTypes.h"
#include "core/base/FileHelpers.h"
#include "core/text/StatusText.h"
#include "families/FamilyTable.h"
#include "ui/CommDlg.h"
#include "win32/Kernel.h"

#include <cstdio>
#include <filesystem>
#include <system_error>
#include <vector>

namespace {

// Asks where a tool's output should go and checks the answer before writing starts. The Choose
// methods pick a set of fixed dialog texts and a title, going by the open file's type or the
// options where the format varies, and pass both to ChooseSaveFile. There path carries the
// suggestion in and the choice out, and it stays unchanged on cancel. CheckToolOutput is a
// separate step for the chosen path: the classic dialog's flags request no overwrite prompt, so
// that question and the removal of an old file belong to it.
struct SaveDialogKind {
    const char* typeName;         // "AVI"
    const char* pattern;          // "*.avi"
    const char* extension;        // "avi"
    const char* classicFilter;    // "AVI (*.avi)"
    const char* classicPattern;   // "*.AVI"
};

constexpr SaveDialogKind kAvi{"AVI", "*.avi", "avi", "AVI (*.avi)", "*.AVI"};
constexpr SaveDialogKind kRawDv{"Raw DV", "*.dv", "dv", "Raw DV (*.dv)", "*.DV"};
constexpr SaveDialogKind kWav{"WAV", "*.wav", "wav", "WAV (*.wav)", "*.WAV"};
constexpr SaveDialogKind kAc3{"AC-3", "*.ac3", "ac3", "AC-3 (*.ac3)", "*.AC3"};
constexpr SaveDialogKind kAac{"AAC", "*.aac", "aac", "AAC (*.aac)", "*.AAC"};
// Accepts three extensions, where kMpg below accepts one; a name typed without an extension gets
// mpg in both.
constexpr SaveDialogKind kProgramStream{"MPEG-2 PS", "*.mpg;*.mod;*.mpeg", "mpg", "MPEG-2 PS (*.mpg;*.mod)",
                                         "*.MPG;*.MOD;*.MPEG"};
constexpr SaveDialogKind kMov{"MOV", "*.mov", "mov", "MOV (*.mov)", "*.MOV"};
constexpr SaveDialogKind kMpg{"MPEG-2 PS", "*.mpg", "mpg", "MPEG-2 PS (*.mpg)", "*.MPG"};
constexpr SaveDialogKind kMp4{"MP4", "*.mp4", "mp4", "MP4 (*.mp4)", "*.MP4"};
constexpr SaveDialogKind kWmv{"WMV", "*.wmv", "wmv", "WMV (*.wmv)", "*.WMV"};
constexpr SaveDialogKind kCsv{"CSV", "*.csv", "csv", "CSV (*.csv)", "*.CSV"};
constexpr SaveDialogKind kSrt{"SRT", "*.srt", "srt", "SRT (*.srt)", "*.SRT"};
constexpr SaveDialogKind kGpx{"GPX", "*.gpx", "gpx", "GPX (*.gpx)", "*.GPX"};

// The kind a burn-in output of the container is saved as.
const SaveDialogKind* KindOf(BurnInContainer container)
{
    // Asf shares the return after the switch with any value the cases do not name, so the result
    // is never null.
    switch (container) {
    case BurnInContainer::Avi: return &kAvi;
    case BurnInContainer::ProgramStream: return &kMpg;
    case BurnInContainer::Mp4: return &kMp4;
    case BurnInContainer::Asf: break;
    }
    return &kWmv;
}

// The path in, the chosen path out; false when the user cancelled.
bool ChooseSaveFile(HWND owner, const SaveDialogKind& kind, const char* title, std::string& path,
                    const std::string& fileName)
{
    CString chosen(path.c_str());
    bool shown = false, picked = false;
    // Once the shell dialog was shown its answer is final, a cancel included; otherwise the user
    // would cancel one dialog and meet a second. The classic dialog follows only if the call
    // failed or nothing was shown.
    if (SUCCEEDED(ShowSaveFileDialog(owner, kind.typeName, kind.pattern, kind.extension, title, fileName.c_str(),
                                     chosen, shown, picked)) &&
        shown) {
        if (!picked)
            return false;
        path = static_cast<LPCTSTR>(chosen);
        return true;
    }
    // The filter is a list of null-terminated pairs closed by one more null, for example "AVI
    // (*.avi)", null, "*.AVI", null, null. The nulls are appended as single characters because a C
    // string literal would end at the first one.
    std::string filter = std::string(kind.classicFilter) + '\0' + kind.classicPattern + '\0' + '\0';
    std::vector<char> buffer(512, '\0');
    std::vector<char> titleBuffer(256, '\0');
    // std::string::copy writes no terminator. Copying at most 511 of the 512 zeroed bytes leaves a
    // null at the end, and a longer path is cut.
    path.copy(buffer.data(), buffer.size() - 1);
    std::snprintf(titleBuffer.data(), titleBuffer.size(), "%s", title);
    OPENFILENAME ofn{};
    ofn.lStructSize = 88;
    ofn.hwndOwner = owner;
    ofn.lpstrFilter = filter.c_str();
    ofn.nFilterIndex = 1;
    ofn.lpstrFile = buffer.data();
    ofn.nMaxFile = static_cast<DWORD>(buffer.size() - 1);
    ofn.lpstrTitle = titleBuffer.data();
    ofn.lpstrDefExt = kind.extension;
    ofn.lpfnHook = FileDialogCenterHook;
    // OFN_ENABLEHOOK makes the dialog use lpfnHook, and an Explorer-style dialog with a hook can
    // be resized only with OFN_ENABLESIZING. OFN_NOCHANGEDIR keeps browsing from moving the
    // process's current directory.
    ofn.Flags = OFN_HIDEREADONLY | OFN_NOCHANGEDIR | OFN_ENABLEHOOK | OFN_EXPLORER | OFN_ENABLESIZING;
    // Zero comes back for a cancel and for a dialog error alike, so callers see both as a cancel.
    if (!GetSaveFileName(&ofn))
        return false;
    path = buffer.data();
    return true;
}

} // namespace

bool CKOBUDlg::ChooseModifyOutput(std::string& path, const std::string& fileName)
{
    return ChooseSaveFile(m_hWnd, FileTypeCan(m_nFileType, kCanMovieTrack) ? kMov : kAvi, "Modify Metadata to output file", path,
                          fileName);
}

bool CKOBUDlg::ChooseConvertAviOutput(std::string& path, const std::string& fileName, int32_t targetType)
{
    char title[64];
    // targetType 2 gives "Convert to AVI Type 2 file". The longest 32-bit number makes 36
    // characters, which fits the buffer.
    std::snprintf(title, sizeof title, "Convert to AVI Type %d file", targetType);
    return ChooseSaveFile(m_hWnd, kAvi, title, path, fileName);
}

bool CKOBUDlg::ChooseConvertRawDvOutput(std::string& path, const std::string& fileName)
{
    return ChooseSaveFile(m_hWnd, kRawDv, "Convert to Raw DV file", path, fileName);
}

bool CKOBUDlg::ChooseWavOutput(std::string& path, const std::string& fileName)
{
    return ChooseSaveFile(m_hWnd, kWav, "Extract audio to WAV file", path, fileName);
}

bool CKOBUDlg::ChooseAc3Output(std::string& path, const std::string& fileName)
{
    return ChooseSaveFile(m_hWnd, kAc3, "Extract audio to AC-3 file", path, fileName);
}

bool CKOBUDlg::ChooseAacOutput(std::string& path, const std::string& fileName)
{
    return ChooseSaveFile(m_hWnd, kAac, "Extract audio to AAC (ADTS) file", path, fileName);
}

bool CKOBUDlg::ChooseAspectFixOutput(std::string& path, const std::string& fileName)
{
    return ChooseSaveFile(m_hWnd, kProgramStream, "Fix Aspect Ratio", path, fileName);
}

bool CKOBUDlg::ChooseBurnInOutput(std::string& path, const std::string& fileName)
{
    const SaveDialogKind* kind = &kWmv;
    // If FileTypeCan accepts the open file here, the output stays in the file's own kind of
    // container, MOV or AVI. Otherwise the BurnFType option decides through KindOf.
    if (FileTypeCan(m_nFileType, kCanDvFrames | kCanBurnIn))
        kind = FileTypeCan(m_nFileType, kCanMovieTrack) ? &kMov : &kAvi;
    else
        kind = KindOf(BurnInOutputTypeOf(m_options.BurnFType).container);
    return ChooseSaveFile(m_hWnd, *kind, "Burn-in metadata to output file", path, fileName);
}

bool CKOBUDlg::ChooseExportOutput(MetaExportKind kind, std::string& path, const std::string& fileName)
{
    switch (kind) {
    case MetaExportKind::Table: return ChooseSaveFile(m_hWnd, kCsv, "Export metadata to CSV file", path, fileName);
    case MetaExportKind::Subtitles:
        return ChooseSaveFile(m_hWnd, kSrt, "Export subtitles to SRT file", path, fileName);
    case MetaExportKind::GpsTrack: return ChooseSaveFile(m_hWnd, kGpx, "Export GPS track to GPX file", path, fileName);
    }
    // Reached only by a value outside the three cases; the caller sees it as a cancel.
    return false;
}

bool CKOBUDlg::CheckToolOutput(const std::string& path, bool keepExisting)
{
    // With an error_code these calls report trouble as false instead of throwing. A name that is
    // not on disk yet therefore fails the equivalence test and passes as new. The test compares
    // the files themselves, so another spelling of the open file's path is caught too.
    std::error_code ec;
    // Replacing the recording with its own conversion would destroy it before it is read.
    if (!m_szFilePath.empty() && std::filesystem::equivalent(path, m_szFilePath, ec)) {
        MessageBox("The output file cannot be the file that is open.", "Error!", MB_ICONHAND);
        return false;
    }
    if (!std::filesystem::exists(path, ec))
        return true;
    // MB_DEFBUTTON2 preselects No, so pressing Enter without reading keeps the existing file.
    if (MessageBox("The output file already exists        \n\nDo you wish to overwrite it ?", "File Exists",
                   MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) != IDYES)
        return false;
    // Without keepExisting the old file is deleted now, before the tool starts. With it no delete
    // is requested here; only KobuMayReplaceFile's answer counts.
    if (keepExisting ? !KobuMayReplaceFile(path.c_str()) : !DeleteFileIfWritable(path.c_str())) {
        ShowLastErrorBox(m_hWnd, "Unable to delete/overwrite file");
        return false;
    }
    return true;
}
