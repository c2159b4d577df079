/*
 * Follows a burn-in that runs in a separate program and turns the way it ended into the text the
 * batch reports. While the job exists its status block is read live; stopping copies the video and
 * audio kinds into members first, so that texts can still be built afterwards. The end is judged
 * in a fixed order: abnormal exit, decoder event, error or abort, then completion. Which decoder a
 * message names depends on the input's family, or on the track's codec where the family leaves it
 * open.
 */
#include "batch/BatchBurnInJob.h"

#include "app/common/OptionValues.h"
#include "batch/BatchLogText.h"
#include "core/base/BurnInOutputTypes.h"
#include "core/videofile/BurnInAviPlaceholder.h"
#include "core/videofile/VideoFile.h"
#include "core/text/StatusText.h"
#include "dshow/base/Errors.h"
#include "families/FamilyTable.h"

#include <algorithm>
#include <cstdio>

namespace {

constexpr int32_t kDecoderEvent = 0x8001;
constexpr int32_t kAudioAac = 4;
// The Microsoft DTV/DVD audio decoder, unreliable with AAC in the burn-in.
constexpr GUID kDtvDvdAudioDecoder = {0xE1F1A0B8, 0xBEEE, 0x490D, {0xBA, 0x7C, 0x06, 0x6C, 0x40, 0xB5, 0xE2, 0xB9}};

std::string GuidText(const GUID& g)
{
    char text[64];
    // The text takes 38 characters with its braces, plus the terminating zero, so the 64-byte
    // buffer is large enough.
    std::snprintf(text, sizeof text, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", unsigned(g.Data1),
                  unsigned(g.Data2), unsigned(g.Data3), g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3], g.Data4[4],
                  g.Data4[5], g.Data4[6], g.Data4[7]);
    return text;
}

std::string TimedOut(const char* decoder, const char* choice)
{
    return std::string("ERROR: Burn-in timed out - This is probably due to the selected third-party ") + decoder +
           " Decoder filter being unable to provide the features necessary for burning-in.\r\n\r\nPlease try "
           "selecting another \"" +
           choice + "\" in the Tools>Options>Video\u00A0Decoders menu.";
}

} // namespace

std::string BurnInTaskExitText(const BurnInJobResult& r)
{
    return FormatTaskExitError(r.crashCode, r.crashOffset, uint16_t(r.crashWords[0]), uint16_t(r.crashWords[1]),
                               uint16_t(r.crashWords[2]), uint16_t(r.crashWords[3]), r.errorText.c_str(), r.state);
}

// The options are held by reference, so they must outlive this object. The family pointer is null
// for a type without a family, and its users check for that.
CBatchBurnInJob::CBatchBurnInJob(std::unique_ptr<CBurnInJob> job, int32_t type, const COptionValues& options,
                                 std::string outputPath, std::string completionText)
    : m_job(std::move(job)), m_family(FindFamily(type)), m_options(options), m_outputPath(std::move(outputPath)),
      m_completionText(std::move(completionText))
{
}

CBatchBurnInJob::~CBatchBurnInJob() { Stop(); }

// Reads the live status while there is a job and the value saved by Stop after that, so the answer
// survives the job's release.
int32_t CBatchBurnInJob::VideoKind() const
{
    const BurnInStatusBlock* status = m_job ? m_job->StatusBlock() : nullptr;
    return status ? status->videoCodecFamily : m_videoKind;
}

// False means there is no job any more. A failed poll still returns true, with position 0.
bool CBatchBurnInJob::GetPosition(int64_t& position, bool& inWeightUnits)
{
    inWeightUnits = false;
    position = 0;
    if (!m_job)
        return false;
    // Once the program has ended this also posts its end message.
    if (FAILED(m_job->PollProgress(&position)))
        position = 0;
    return true;
}

// The MPEG-2 entries are the starting values and stay in force for a track kind other than 1, 2 or
// 3. The saved kind is used here because TestEnded has refreshed it and released the job by then.
std::string CBatchBurnInJob::IncompatibleText() const
{
    const COptionValues& o = m_options;
    const char* head = "Third-party MPEG-2 Video Decoder";
    const CString* name = &o.Mpeg2Name;
    const GUID* clsid = &o.Mpeg2Guid;
    const BurnInJobDecoder decoder = VideoDecoder();
    if (decoder == BurnInJobDecoder::Avc) {
        head = "Third-party AVC Video Decoder";
        name = &o.AvcVName;
        clsid = &o.AvcVGuid;
    } else if (decoder == BurnInJobDecoder::OfTrack) {
        switch (m_videoKind) {
        case 1: head = "third-party AVC Video Decoder"; name = &o.AvcVName; clsid = &o.AvcVGuid; break;
        case 2: head = "third-party HEVC Video Decoder"; name = &o.HevcVName; clsid = &o.HevcVGuid; break;
        case 3: head = "third-party MPEG-4 Video Decoder"; name = &o.Mpeg4VName; clsid = &o.Mpeg4VGuid; break;
        default: head = "third-party MPEG-2 Video Decoder"; break;
        }
    }
    return std::string(head) + " filter is not compatible with the burn-in tool:\r\n\r\nName:\t" + name->GetString() +
           "\r\nGUID:\t" + GuidText(*clsid);
}

// Call this once the program has ended: past the first check, each path stops and releases the job
// and returns true, without testing whether it is still running. A second call returns false.
bool CBatchBurnInJob::TestEnded(bool& succeeded, std::string& text)
{
    if (!m_job)
        return false;
    const BurnInStatusBlock* status = m_job->StatusBlock();
    m_videoKind = status ? status->videoCodecFamily : 0;
    m_audioType = status ? status->audioType : 0;
    BurnInJobResult result;
    // An abnormal exit is handled before anything else, and its details are copied into the result
    // before the job goes away.
    if (m_job->HasFailed() && m_job->GetResult(&result)) {
        Stop();
        succeeded = false;
        text = BurnInTaskExitText(result);
        return true;
    }
    int32_t code = 0, param = 0;
    m_job->GetCompletion(&code, &param);
    m_job->RequestStop();
    // From here to the call of Stop, whatever the messages need is copied into locals, because the
    // status block must not be read once the job has been released.
    const int64_t lost = status ? status->framesLost : 0;
    const bool corrupt = status && status->corruptDataSeen != 0;
    // A run that failed writes no end event: its HRESULT stays in the status block.
    const HRESULT failure = status ? HRESULT(status->hresult) : S_OK;
    const bool incompatible = m_job->IsDecoderIncompatible();
    int32_t aspectX = 0, aspectY = 0;
    bool interlaced = false;
    m_job->GetPlaceholderInfo(&aspectX, &aspectY, &interlaced);
    const std::string jobText = m_job->GetErrorText();
    Stop();
    succeeded = false;
    // A decoder event has a text of its own and takes precedence over a failing status.
    if (code == kDecoderEvent) {
        text = FormatDecoderEventText(code, param);
        return true;
    }
    // An incomplete output (the user-abort event) or a failing status is an error, not a completion.
    if (code == EC_ERRORABORT || code == EC_USERABORT || FAILED(failure)) {
        // Incompatibility is reported just together with the error-abort event; with a user abort
        // the flag is ignored and the status text is used.
        if (code == EC_ERRORABORT && incompatible) {
            text = IncompatibleText();
            return true;
        }
        // The status block's failure wins, then a user abort becomes E_ABORT, and otherwise the
        // event's parameter is the code. With a status of S_OK, an error abort carrying 0x80004005
        // is thus reported as E_FAIL.
        const HRESULT hr = FAILED(failure) ? failure : code == EC_USERABORT ? E_ABORT : HRESULT(param);
        // This is the one place that sets the retry flag, so crashes, decoder events and
        // incompatible decoders never ask for a retry.
        m_retry = IsQsvEncoderStatus(hr);
        text = FormatStatusCode(hr) + jobText;
        return true;
    }
    // Reached by successful runs alone, so a failed or aborted output gets no placeholder filled
    // in.
    FillBurnInAviPlaceholder(m_outputPath.c_str(), m_options.BurnFType, aspectX, aspectY, interlaced);
    succeeded = true;
    text.clear();
    // Warnings do not make the run a failure: they are put ahead of the completion text while the
    // result stays successful.
    if (m_family && m_family->burnInTellsCorruptData && corrupt)
        text += "WARNING: One or more areas of spurious or corrupt data were encountered in the input file\n";
    text += FramesLostWarning(lost);
    text += m_completionText;
    return true;
}

void CBatchBurnInJob::Stop()
{
    // Makes repeated calls harmless, which matters because TestEnded stops the job and the
    // destructor calls Stop again.
    if (!m_job)
        return;
    // The kinds must be saved before the reset, since the time-out text may be asked for when the
    // job is gone.
    const BurnInStatusBlock* status = m_job->StatusBlock();
    if (status) {
        m_videoKind = status->videoCodecFamily;
        m_audioType = status->audioType;
    }
    m_job->RequestStop();
    m_job.reset();
}

bool CBatchBurnInJob::BeepsOnTimeOut() const { return m_family && m_family->burnInBeepsOnTimeOut; }

// A job of a type no family reads, or of a family without a burn-in decoder, is told as MPEG-2's.
BurnInJobDecoder CBatchBurnInJob::VideoDecoder() const
{
    const BurnInJobDecoder decoder = m_family ? BurnInJobDecoderOf(*m_family) : BurnInJobDecoder::None;
    return decoder == BurnInJobDecoder::None ? BurnInJobDecoder::Mpeg2 : decoder;
}

std::string CBatchBurnInJob::TimeOutText() const
{
    const int32_t kind = VideoKind();
    // Families with a fixed decoder return here, and just those that depend on the track go on
    // below. VideoDecoder already turns None into Mpeg2, so that label merely completes the
    // switch.
    switch (VideoDecoder()) {
    case BurnInJobDecoder::Avc: return TimedOut("AVC", "AVC/H.264 Video Decoder");
    case BurnInJobDecoder::OfTrack: break;
    case BurnInJobDecoder::None:
    case BurnInJobDecoder::Mpeg2: return TimedOut("MPEG-2", "MPEG-2 Video Decoder");
    }
    // Kind 0, the value before a codec has been reported, falls through to MPEG-2 as other
    // unlisted kinds do.
    std::string line = kind == 1   ? TimedOut("AVC", "AVC/H.264 Video Decoder")
                       : kind == 2 ? TimedOut("HEVC", "HEVC/H.265 Video Decoder")
                       : kind == 3 ? TimedOut("MPEG-4", "MPEG-4 Part 2 Video Decoder")
                                   : TimedOut("MPEG-2", "MPEG-2 Video Decoder");
    const BurnInStatusBlock* status = m_job ? m_job->StatusBlock() : nullptr;
    const int32_t audio = status ? status->audioType : m_audioType;
    const COptionValues& o = m_options;
    // The hint about the audio decoder is added when all the conditions hold: an output type that
    // takes an AVI compressor, both audio options on, an AAC track and this very decoder selected.
    // It follows the video advice and does not replace it.
    if (BurnInTakesAviCompressor(o.BurnFType) && o.BurnIA && o.BurnUAD && audio == kAudioAac &&
        IsEqualGUID(o.AacAGuid, kDtvDvdAudioDecoder))
        line += "\r\n\r\nAlternatively, the selected AAC audio decoder is the \"Microsoft DTV/DVD Audio Decoder\" which "
                "is unreliable when used in the burn-in and time stamping tools.\r\n\r\nPlease try selecting another "
                "\"AAC Audio Decoder\" in the Tools->Options menu.";
    return line;
}
