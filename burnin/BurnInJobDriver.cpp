// The job driver: the job block's settings into the burner, then build, the two hand-shakes, the
// run and its results, each step leaving its state and result in the status block.

#include "burnin/BurnInProgram.h"

#include "burnin/Burner.h"
#include "burnin/FamilyBurner.h"

#include "core/base/BurnInJobValues.h"
#include "core/base/BurnInOutputTypes.h"
#include "core/base/SystemMessages.h"
#include "core/text/StatusText.h"
#include "families/FamilyTable.h"
#include "win32/Kernel.h"

#include <cstdlib>

namespace {

BurnInJobView JobView()
{
    return BurnInJobView{*g_burnIn.jobView, g_burnIn.jobSize};
}

// Has no way to report a bad string, so JobStringsIntact has to pass before the first call.
std::string JobString(int index)
{
    return JobView().String(index);
}

bool JobStringsIntact()
{
    for (int i = 0; i < kJobStringCount; ++i)
        if (!BurnInJobStringAt(g_burnIn.jobView, g_burnIn.jobSize, i))
            return false;
    return true;
}

// The burner of the job: the family's, or the one of the library the environment names.
CBurner* CreateBurner(int32_t kind, const FamilyDescription& family, HRESULT* hr, std::string* text)
{
    // An unset or empty variable leads to the family's own burner below.
    if (const char* library = std::getenv(kBurnerLibraryVariable); library && *library) {
        HMODULE module = LoadLibrary(library);
        auto create = module ? reinterpret_cast<CreateBurnerProc>(GetProcAddress(module, "KobuCreateBurner")) : nullptr;
        // Covers both a library that did not load and one without the entry point; the last error
        // tells them apart.
        if (!create) {
            *hr = HRESULT_FROM_WIN32(GetLastError());
            *text = std::string("Could not load the burner library ") + library;
            return nullptr;
        }
        CBurner* burner = create(kind);  // the library stays loaded for the process
        if (!burner) {
            *hr = E_OUTOFMEMORY;
            *text = "Failed to create filter graph (memory)";
        }
        return burner;
    }
    CBurner* burner = CreateFamilyBurner(family.burnInBurner);
    if (!burner) {
        *hr = E_OUTOFMEMORY;
        *text = "Failed to create filter graph (memory)";
    }
    return burner;
}

void SetAudioSwitches(const BurnInJobBlock& job, BurnInBuildRequest& r)
{
    const BurnInSoundSwitches sound = BurnInSoundSwitchesOf(job);
    r.includeAudio = sound.include;
    r.decodeAudio = sound.decode;
    r.encodeAac = sound.encodeAac;
}

// A side-file name longer than the field holds keeps its end.
std::u16string ShortenedSideFile(const std::string& name)
{
    std::u16string s = KobuUtf8ToUtf16(name);
    // The result is 259 units long, three dots and the last 256 of the name, however long the name
    // was.
    if (s.size() > kBurnInSourceFileMax)
        s = u"..." + s.substr(s.size() - 256);
    return s;
}

// Runs before the built event is set, so whoever waits for that event finds these fields filled. A
// family with a fixed source gets its codec family and audio type from the description, and its
// side file and compressor fields are left untouched.
void WriteBuildResults(CBurner& b, BurnInStatusBlock& st, const FamilyDescription& family)
{
    std::string sideFile;
    const int32_t source = b.GetMetadataSource(&sideFile);
    StoreShared(st.metadataSource, source);
    const BurnInFixedSource* fixed = family.burnInFixedSource;
    if (!fixed) {
        SetSharedText(st.metadataSourceFile, ShortenedSideFile(sideFile));
        st.compressorClsid = b.m_compressorClsid;
    }
    StoreShared(st.frameDuration, b.m_llFrameDuration);
    int64_t total = 0;
    // When the burner cannot tell its length, the field keeps what it held, and WriteRunResults
    // later copies that value as the final position.
    if (SUCCEEDED(b.GetTotalLength(&total)))
        StoreShared(st.totalLength, total);
    StoreShared(st.videoCodecFamily, fixed ? fixed->videoCodecFamily : b.m_nVideoCodecFamily);
    StoreShared(st.audioType, fixed ? fixed->audioType : b.m_nSourceAudioType);
    StoreShared(st.outputRotation, GetOutputRotation());
    int32_t info = 0;
    bool flag = false;
    b.GetEncoderInfo(&info, &flag);
    StoreShared(st.encoderInfo, info);
    StoreShared(st.encoderInfoFlag, flag ? 1 : 0);
}

void WriteRunResults(CBurner& b, BurnInStatusBlock& st, const FamilyDescription& family, long code,
                     LONG_PTR param)
{
    // Taken from the length stored after the build, not asked of the burner. The progress thread
    // must have ended before this, or it could overwrite the value.
    StoreShared(st.position, LoadShared(st.totalLength));
    StoreShared(st.completionEvent, static_cast<int32_t>(code));
    StoreShared(st.completionParam, static_cast<int64_t>(param));
    g_burnIn.errorText = b.GetErrorText();
    StoreShared(st.frameDuration, b.m_llFrameDuration);
    StoreShared(st.framesLost, b.GetFramesLost());
    StoreShared(st.decoderIncompatible, b.IsDecoderIncompatible() ? 1 : 0);
    if (family.burnInTellsCorruptData)
        StoreShared(st.corruptDataSeen, b.HasCorruptData() ? 1 : 0);
    StoreShared(st.aspectX, b.m_nAspectX);
    StoreShared(st.aspectY, b.m_nAspectY);
    StoreShared(st.interlacedSource, b.m_nInterlace == 1 ? 1 : 0);
}

// Asks the progress thread to end and waits for it; false when it had to be terminated and did
// not end even then.
bool StopProgressThread()
{
    // The exchange makes the stop happen once. After a full run the driver calls this first and
    // EndJob calls it again; the second call just returns the recorded outcome. Without a thread
    // the outcome is the initial true.
    if (!g_burnIn.progressThread || g_burnIn.stopping.exchange(true))
        return g_burnIn.progressEnded;
    SetEvent(g_burnIn.stopEvent);
    // Takes ten seconds at most: eight for the thread to leave by itself, then two for the forced
    // end to take effect.
    if (WaitForSingleObject(g_burnIn.progressThread, 8000) != WAIT_OBJECT_0) {
        TerminateThread(g_burnIn.progressThread, 0);
        g_burnIn.progressEnded = WaitForSingleObject(g_burnIn.progressThread, 2000) == WAIT_OBJECT_0;
    }
    return g_burnIn.progressEnded;
}

// The end of every driver: stops the progress thread, copies the error text, destroys the burner.
HRESULT EndJob(CBurner* burner)
{
    BurnInStatusBlock& st = *g_burnIn.statusView;
    const bool threadEnded = StopProgressThread();
    // An empty text leaves the status field as it is; a longer one than the field holds is cut at
    // its end.
    if (!g_burnIn.errorText.empty()) {
        std::u16string text = KobuUtf8ToUtf16(g_burnIn.errorText);
        if (text.size() > kBurnInErrorTextMax)
            text.resize(kBurnInErrorTextMax);
        SetSharedText(st.errorText, text);
    }
    // The result is whatever was last stored in the status block, which is why callers store it
    // before they come here. On failure the state is not advanced, so it still names the step the
    // job had reached.
    const HRESULT hr = JobResult();
    if (SUCCEEDED(hr))
        SetJobState(kBurnInStateDriverDone);
    // A progress thread that could not be ended may still read the burner: it is left alone.
    if (threadEnded) {
        // Cleared before the delete, so that GetOutputRotation, which reads this pointer, finds
        // null and not a destroyed burner.
        g_burnIn.burner.store(nullptr);
        delete burner;
    }
    return hr;
}

} // namespace

// Runs the steps strictly in order and leaves through EndJob on each path, so the thread, the
// error text and the burner are dealt with in one place. The state is set before a step starts, so
// a failure is reported under the step that failed.
HRESULT RunBurnInJob(int32_t kind, const FamilyDescription& family)
{
    BurnInJobBlock& job = *g_burnIn.jobView;
    BurnInStatusBlock& st = *g_burnIn.statusView;
    CBurner* burner = nullptr;
    // Captures the burner variable by reference: before creation it is still null, and EndJob's
    // delete of null does nothing.
    auto fail = [&](const std::string& text, HRESULT hr) {
        g_burnIn.errorText = text;
        SetJobResult(hr);
        return EndJob(burner);
    };
    // Reads the burner, so it may be used only once creation has succeeded.
    auto failWithBurnerText = [&](HRESULT hr) {
        g_burnIn.errorText = burner->GetErrorText();
        SetJobResult(hr);
        return EndJob(burner);
    };

    if (!JobStringsIntact())
        return fail("The job's strings lie outside its block", E_INVALIDARG);
    BurnInBuildRequest request;
    request.inputPath = JobString(kJobStringInputPath);
    request.outputPath = JobString(kJobStringOutputPath);
    // The name strings lie in the order of the decoder values: a decoder with value 2 has its name
    // at kJobStringMpeg2Name + 2. Reordering either side alone would pair a class id with the
    // wrong name.
    for (const BurnInDecoderUse& use : family.burnInDecoders)
        request.decoders.push_back(
            {job.decoderClsid[use.decoder], JobString(kJobStringMpeg2Name + static_cast<int>(use.decoder))});
    request.compressorName = JobString(kJobStringCompressor);

    SetJobState(kBurnInStateCreating);
    HRESULT hr = S_OK;
    std::string text;
    burner = CreateBurner(kind, family, &hr, &text);
    if (!burner)
        return fail(text, hr);
    // Published before the settings and the build, because GetOutputRotation finds the burner
    // through this pointer.
    g_burnIn.burner.store(burner);

    SetJobState(kBurnInStateSettings);
    const std::string logoPath = JobString(kJobStringLogoPath);
    const DWORD logo = burner->SetLogoImage(logoPath.c_str(), job.logoOn != 0, job.logoPosition, job.BurnLogoH,
                                            job.BurnLogoTR);
    if (!FormatLogoLoadError(logo, logoPath, &text))
        return fail(text, E_FAIL);
    ApplyJobSettings(*burner, JobView());
    request.outputType = job.BurnFType;
    request.hdv720 = FileTypeCan(kind, kCan720pTape);
    SetAudioSwitches(job, request);

    SetJobState(kBurnInStateBuilding);
    if (IsJobStopping())
        return EndJob(burner);
    hr = burner->BuildGraph(request);
    SetJobResult(hr);
    // Stored ahead of the failure check, since a failed build is when the detail is wanted.
    if (family.burnInReportsMissingDecoder)
        StoreShared(st.buildFailureDetail, burner->m_nBuildFailureDetail);
    if (FAILED(hr))
        return failWithBurnerText(hr);
    if (IsJobStopping())
        return EndJob(burner);
    // Results, then state, then event: the event is the signal that the other two can be read.
    WriteBuildResults(*burner, st, family);

    SetJobState(kBurnInStateBuilt);
    if (!SetEvent(BurnInHandleFromWord(job.builtEvent)))
        return fail("Failed to set build event", HRESULT_FROM_WIN32(GetLastError()));

    SetJobState(kBurnInStateProgress);
    // Manual-reset, so once set it stays set even if the thread is not waiting at that moment. It
    // has to exist before the thread starts.
    g_burnIn.stopEvent = CreateEvent(nullptr, TRUE, FALSE, nullptr);
    g_burnIn.progressThread = CreateThread(nullptr, 0, ProgressThreadProc, nullptr, 0, nullptr);
    if (!g_burnIn.progressThread)
        return fail("Failed to create worker thread", HRESULT_FROM_WIN32(GetLastError()));
    if (IsJobStopping())
        return EndJob(burner);

    SetJobState(kBurnInStateWaitingGo);
    const HANDLE goWaits[2] = {BurnInHandleFromWord(job.goEvent), g_burnIn.parentProcess};
    // Waits up to ten seconds for the go. A timeout counts as a go; the end of the main program
    // (WAIT_OBJECT_0 + 1) or a failed wait does not. If both handles are signalled, the lower
    // index wins and the go is reported, so the stop check follows.
    const DWORD go = WaitForMultipleObjects(2, goWaits, FALSE, 10000);
    if (go != WAIT_OBJECT_0 && go != WAIT_TIMEOUT) {
        // Without the main program, or without a wait, the job must not go on as a success.
        SetJobResult(E_FAIL);
        return EndJob(burner);
    }
    if (IsJobStopping())
        return EndJob(burner);

    SetJobState(kBurnInStateStartingRun);
    hr = burner->Run();
    SetJobResult(hr);
    if (FAILED(hr))
        return failWithBurnerText(hr);
    if (!SetEvent(BurnInHandleFromWord(job.runningEvent)))
        return fail("Failed to set run event", HRESULT_FROM_WIN32(GetLastError()));
    SetJobState(kBurnInStateRunning);

    long code = 0;
    LONG_PTR param = 0;
    hr = burner->WaitForCompletion(g_burnIn.parentProcess, &code, &param);
    SetJobResult(hr);
    if (FAILED(hr))
        return failWithBurnerText(hr);
    // Other completion codes are no failure here: they skip the stop and reach the main program as
    // completionEvent.
    if (code == EC_COMPLETE) {
        // The writers finish their files when the graph stops: only then is the job complete.
        hr = burner->Stop();
        if (FAILED(hr)) {
            SetJobResult(hr);
            return failWithBurnerText(hr);
        }
    }
    // The final position is the last one written: the progress thread ends first.
    StopProgressThread();
    WriteRunResults(*burner, st, family, code, param);
    return EndJob(burner);
}

// The values go in first, from a copy of the view completed with what the file type and family
// say; the range and base time follow from the job block. Each of those two is applied only when
// its flag is set, otherwise the burner keeps its own.
void ApplyJobSettings(CBurner& b, const BurnInJobView& view)
{
    // What the settings that only some recordings take go by.
    BurnInJobView described = view;
    const FamilyDescription* family = FindJobFamily(view.Kind());
    if (family) {
        // Relies on each kind that has a family also having a file type entry, as the pointer is
        // not checked.
        const FileTypeDescription& type = *FindFileType(view.Kind());
        described.dateSourceOption = type.dateSourceOption;
        described.twoDigitYear = family->twoDigitYear;
        described.carriesGps = (type.can & kCanGpsTrack) != 0;
    }
    ApplyBurnInJobValues(b, described);
    const BurnInJobBlock& job = view.block;
    if (job.rangeSet) {
        const BurnInRangePoint start{job.rangeStartPosition, job.rangeStartIndex};
        const BurnInRangePoint stop{job.rangeEndPosition, job.rangeEndIndex};
        // Here the points are stored as they came and the flag is set by hand, since SetRange is
        // bypassed.
        if (family && family->burnInRangeAsPositions) {
            b.m_rangeStart = start;
            b.m_rangeStop = stop;
            b.m_bRangeSet = true;
        } else {
            b.SetRange(start, stop);
        }
    }
    if (job.baseTimeSet)
        b.SetBaseDateTime(job.baseTime);
}

// Code 222 gives the opening words, " - the file type is not a supported png, gif, jpg or tiff
// file", an empty line and then the path.
bool FormatLogoLoadError(DWORD code, const std::string& logoPath, std::string* text)
{
    if (code == 0)
        return true;
    std::string reason;
    switch (code) {
    case 1: reason = " - unknown error returned from image reader"; break;
    case 222: reason = " - the file type is not a supported png, gif, jpg or tiff file"; break;
    case ERROR_DIRECTORY: reason = " - the pathname supplied is not a file"; break;
    // The system's message can end in line breaks; they are trimmed because the text adds its own
    // before the path.
    default: {
        std::string message;
        LookupSystemMessage(code, message);
        reason = " - " + TrimTrailingLineBreaks(message);
        break;
    }
    }
    *text = "Could not open/read logo image file" + reason + "\r\n\r\n" + logoPath;
    return false;
}

// Two sources: the burner's reading of the recording, which is 0 while no burner is published, or
// the job's option.
int32_t GetOutputRotation()
{
    const FamilyDescription* family = FindJobFamily(LoadShared(g_burnIn.jobView->jobKind));
    if (family && family->burnInRotationFromSource) {
        CBurner* b = g_burnIn.burner.load();
        return b ? b->GetSourceRotation() : 0;
    }
    // Options 2 to 4 are quarter turns, 90 times the option less one, so 3 gives 180; other values
    // mean no rotation.
    switch (g_burnIn.jobView->BurnRotT) {
    case 2: return 90;
    case 3: return 180;
    case 4: return 270;
    default: return 0;
    }
}
