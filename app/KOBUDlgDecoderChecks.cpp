// CKOBUDlg: the checks that a decoder is chosen for a stream kind before a file plays, burns in or
// joins a batch; without one the user is told where to choose it.

#include "app/KOBUDlg.h"

#include "core/graph/MissingDecoderKind.h"

#include <cstring>
#include <string>

namespace {

// Tests whether the options name a decoder for a stream kind and, if not, shows a message with a
// help button. Each kind has a constant record with its texts and help topic, and one shared
// function picks the wording and the owner window. The public methods only pair an option GUID
// with its record. CheckMissingDecoder reaches them from the kind that a failed graph build
// reports, so the same advice appears before and after a build.
struct DecoderCheck {
    // Opening sentence when the message concerns one file.
    const char* single;
    // Opening sentence when the batch window asks, where the user cannot tell from the message
    // which input is meant.
    const char* batch;
    // Appended directly to either opening sentence, so it has to begin with its own line breaks.
    const char* advice;
    const char* caption;
    // Help topic behind the Help button: 1007 for the four video kinds, 1006 for the two audio
    // kinds. A new record must take the one that matches the options section its advice names.
    DWORD helpId;
};

constexpr DecoderCheck kMpeg2{
    "The file contains video in MPEG-2 format.", "At least one of the input files contains video in MPEG-2 format.",
    "\r\n\r\nKOBU Pro is not yet configured with a MPEG-2 video decoder.\r\n\r\nPlease go to the \"Video Decoders\" "
    "section of the Tools>Options dialog and select a third-party MPEG-2 video decoder from the list of those which "
    "are installed on your computer. If the list is empty then your computer does not have a suitable MPEG-2 video "
    "decoder installed, and you will need to install one before proceeding.\r\n\r\nFor more details, see the "
    "\"Options - Video Decoders\" help topic.",
    "No MPEG-2 video decoder configured", 1007};

constexpr DecoderCheck kAvc{
    "The file contains video in AVC/H.264 format.",
    "At least one of the input files contains video in AVC/H.264 format.",
    "\r\n\r\nKOBU Pro is not yet configured with an AVC/H.264 video decoder.\r\n\r\nPlease go to the \"Video "
    "Decoders\" section of the Tools>Options dialog and select a third-party AVC/H.264 video decoder from the list of "
    "those which are installed on your computer. If the list is empty then your computer does not have a suitable "
    "AVC/H.264 video decoder installed, and you will need to install one before proceeding.\r\n\r\nFor more details, "
    "see the \"Options - Video Decoders\" help topic (click the Help button below).",
    "No AVC/H.264 video decoder configured", 1007};

constexpr DecoderCheck kHevc{
    "The file contains video in HEVC/H.265 format.",
    "At least one of the input files contains video in HEVC/H.265 format.",
    "\r\n\r\nKOBU Pro is not yet configured with an HEVC/H.265 video decoder.\r\n\r\nPlease go to the \"Video "
    "Decoders\" section of the Tools>Options dialog and select a third-party HEVC/H.265 video decoder from the list "
    "of those which are installed on your computer. If the list is empty then your computer does not have a suitable "
    "HEVC/H.265 video decoder installed, and you will need to install one before proceeding. \"LAV Filters\" is the "
    "recommended choice.\r\n\r\nFor more details, see the \"Options - Video Decoders\" help topic (click the Help "
    "button below).",
    "No HEVC/H.265 video decoder configured", 1007};

constexpr DecoderCheck kMpeg4{
    "The file contains video in \"MPEG-4 Part 2\" format.",
    "At least one of the input files contains video in \"MPEG-4 Part 2\" format.",
    "\r\n\r\nKOBU Pro is not yet configured with a \"MPEG-4 Part 2\" video decoder.\r\n\r\nPlease go to the \"Video "
    "Decoders\" section of the Tools>Options dialog and select a third-party MPEG-4 Part 2 video decoder from the list "
    "of those which are installed on your computer. If the list is empty then your computer does not have a suitable "
    "MPEG-4 Part 2 video decoder installed, and you will need to install one before proceeding.\r\n\r\nFor more "
    "details, see the \"Options - Video Decoders\" help topic (click the Help button below).",
    "No MPEG-4 Part 2 video decoder configured", 1007};

constexpr DecoderCheck kAc3{
    "The file contains audio in AC-3 format.", "At least one of the input files contains audio in AC-3 format.",
    "\r\n\r\nKOBU Pro is not yet configured with a third-party AC-3 audio decoder.\r\n\r\nPlease go to the \"Audio "
    "Decoders\" section of the Tools>Options dialog and select a third-party AC-3 audio decoder from the list of those "
    "which are installed on your computer. If the list is empty then your computer does not have a suitable AC-3 audio "
    "decoder installed, and you will need to install one before proceeding. \"LAV Filters\" is the recommended "
    "choice.\r\n\r\nFor more details, see the \"Options - Audio Decoders\" help topic (click the Help button below).",
    "No AC-3 audio decoder configured", 1006};

constexpr DecoderCheck kAac{
    "The file contains audio in AAC format.", "At least one of the input files contains audio in AAC format.",
    "\r\n\r\nKOBU Pro is not yet configured with a third-party AAC audio decoder.\r\n\r\nPlease go to the \"Audio "
    "Decoders\" section of the Tools>Options dialog and select a third-party AAC audio decoder from the list of those "
    "which are installed on your computer. If the list is empty then your computer does not have a suitable AAC audio "
    "decoder installed, and you will need to install one before proceeding.\r\n\r\nFor more details, see the "
    "\"Options - Audio Decoders\" help topic (click the Help button below).",
    "No AAC audio decoder configured", 1006};

// An all-zero GUID stands for no decoder chosen. Comparing raw bytes works because a GUID's fields
// fill its 16 bytes without padding.
bool IsNullGuid(const GUID& g)
{
    static const GUID none{};
    return std::memcmp(&g, &none, sizeof g) == 0;
}

// Returns true without a message when a decoder is chosen; otherwise it shows the message and
// returns false once the user has closed it, so callers need no message of their own.
bool Check(CKOBUDlg& dlg, const GUID& chosen, const DecoderCheck& c, HWND owner)
{
    // Only the presence of a choice is tested; no attempt is made here to create the chosen
    // decoder.
    if (!IsNullGuid(chosen))
        return true;
    // Only the batch window passes a window of its own while it exists.
    const bool fromBatch = owner && dlg.m_pBatchDlg && owner != dlg.GetSafeHwnd();
    // A null owner or the main window gives the single-file sentence. Another window gives the
    // batch sentence, provided the batch dialog exists.
    const std::string text = std::string(fromBatch ? c.batch : c.single) + c.advice;
    // The box belongs to the window that asked, so it opens over the batch window when the check
    // came from there; with no owner given it falls back to the main window.
    dlg.MessageBoxWithHelp(c.helpId, owner ? owner : dlg.GetSafeHwnd(), text.c_str(), c.caption, MB_ICONERROR);
    return false;
}

} // namespace

// This and the five methods below differ only in option and record. The two must be of the same
// kind, or the user is sent to choose a decoder that is already set.
bool CKOBUDlg::CheckMpeg2DecoderSelected(HWND owner) { return Check(*this, m_options.Mpeg2Guid, kMpeg2, owner); }
bool CKOBUDlg::CheckAvcDecoderSelected(HWND owner) { return Check(*this, m_options.AvcVGuid, kAvc, owner); }
bool CKOBUDlg::CheckHevcDecoderSelected(HWND owner) { return Check(*this, m_options.HevcVGuid, kHevc, owner); }
bool CKOBUDlg::CheckMpeg4DecoderSelected(HWND owner) { return Check(*this, m_options.Mpeg4VGuid, kMpeg4, owner); }
bool CKOBUDlg::CheckAc3DecoderSelected(HWND owner) { return Check(*this, m_options.Ac3AGuid, kAc3, owner); }
bool CKOBUDlg::CheckAacDecoderSelected(HWND owner) { return Check(*this, m_options.AacAGuid, kAac, owner); }

// Turns the kind reported by a failed build, as in StartOverlayBurnIn, into the matching check.
bool CKOBUDlg::CheckMissingDecoder(int32_t decoder)
{
    switch (decoder) {
    // The null owner in these cases selects the single-file wording and the main window.
    case MissingAvc: return CheckAvcDecoderSelected(nullptr);
    case MissingHevc: return CheckHevcDecoderSelected(nullptr);
    case MissingMpeg4: return CheckMpeg4DecoderSelected(nullptr);
    case MissingMpeg2: return CheckMpeg2DecoderSelected(nullptr);
    case MissingAac: return CheckAacDecoderSelected(nullptr);
    case MissingAc3: return CheckAc3DecoderSelected(nullptr);
    // MissingNone and unlisted kinds count as nothing missing, and no message appears; a new kind
    // needs its own case here to be explained to the user.
    default: return true;
    }
}
