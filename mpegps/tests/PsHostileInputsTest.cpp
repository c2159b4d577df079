// The program-stream reader and the .MOI reader on every hostile file of
// core/testsupport/HostileInputs.h.

#include "com/ComPtr.h"
#include "core/testsupport/HostileInputs.h"
#include "fixtures/PsWriter.h"
#include "core/export/testsupport/ExportTestOwner.h"
#include "mpegps/PSAspectFixer.h"
#include "mpegps/PSDemultiplexor.h"
#include "mpegps/PSMetaExport.h"
#include "mpegps/PsCompanionDates.h"
#include "mpegps/PsPack.h"

#include <chrono>
#include <string>
#include <thread>

namespace {

namespace fs = std::filesystem;
using testsupport::HostileReader;
using testsupport::Insane;
using testsupport::MaximizeFieldAfter;

// Three groups of 15 pictures, 3600 ticks apart, which is 25 pictures a second on the 90 kHz
// clock. A group lasts 15 x 3600 = 54000 ticks, so the groups start at 90000, 144000 and 198000
// and the timestamps run on without a gap.
bool WriteStream(const fs::path& path)
{
    fixtures::PsSyntheticPlan s;
    for (int g = 0; g < 3; ++g) {
        const auto gop = fixtures::IbbpGop(15, 90000 + g * 15 * 3600, 3600, g > 0);
        s.pictures.insert(s.pictures.end(), gop.begin(), gop.end());
    }
    return fixtures::SaveBytes(path, fixtures::BuildSyntheticPs(s));
}

// Odd values are allowed, impossible ones are not: a file of 10 packs may report at most 11
// frames, and a start equal to the file size still passes.
void CheckGop(const PsGopInfo& gop, int64_t size, const char* which)
{
    if (gop.frameCount < 0 || gop.frameCount > size / kPsPackSize + 1)
        Insane(std::string(which) + " GOP of " + std::to_string(gop.frameCount) + " frames");
    if (gop.startPosition < 0 || gop.startPosition > size)
        Insane(std::string(which) + " GOP at " + std::to_string(gop.startPosition) + " in a file of " +
               std::to_string(size));
}

// Loads the stream, locates a few positions and walks it pack by pack with no pin connected.
bool ReadStream(const fs::path& path)
{
    auto* demux = new PSDemultiplexor();
    CComPtr<IBaseFilter> ref(demux);
    int32_t reason = -1;
    // A refusal is a normal answer to a damaged file and returns false. Past this point the reader
    // has accepted the file, so its figures must fit the size.
    if (FAILED(demux->Load(path.c_str(), &reason)) || reason != PsLoaded)
        return false;
    const auto size = static_cast<int64_t>(fs::file_size(path));
    if (demux->FileSize() != size)
        Insane("a file of " + std::to_string(size) + " bytes read as " + std::to_string(demux->FileSize()));
    CheckGop(demux->FirstGop(), size, "first");
    if (demux->LastGopIPosition() < 0 || demux->LastGopIPosition() > size)
        Insane("last GOP at " + std::to_string(demux->LastGopIPosition()) + " in a file of " + std::to_string(size));
    if (demux->LastGopFrameCount() < 0 || demux->LastGopFrameCount() > size / kPsPackSize + 1)
        Insane("last GOP of " + std::to_string(demux->LastGopFrameCount()) + " frames");
    PsGopInfo gop;
    // The start, the middle and one past the last byte. Finding no group is allowed, so gop is
    // checked just after a successful call.
    for (int64_t at : {int64_t(0), size / 2, size}) {
        if (demux->LocateGop(at, &gop))
            CheckGop(gop, size, "located");
    }
    demux->StepGop(true);
    demux->StepFrame(false);
    // Called directly, so the walk runs on this thread and has finished when the function returns.
    demux->ThreadMain();
    return true;
}

// Every kind of export of the file.
bool ExportStream(const fs::path& path)
{
    // The callback makes a fresh worker for the mode it is given; null tells the caller that Open
    // refused the file.
    return exporttest::ExportEveryKind(
        [&](int mode) -> std::unique_ptr<CMetaExportWorker> {
            auto e = std::make_unique<CPSMetaExport>();
            e->mode = mode;
            e->writeHeader = true;
            if (!e->Open(path.c_str()))
                return nullptr;
            return e;
        },
        path);
}

// Long enough for the aspect fix, which wants a whole block.
bool WriteLongStream(const fs::path& path)
{
    fixtures::PsSyntheticPlan s;
    for (int g = 0; g < 8; ++g) {
        const auto gop = fixtures::IbbpGop(15, 90000 + g * 15 * 3600, 3600, g > 0);
        s.pictures.insert(s.pictures.end(), gop.begin(), gop.end());
    }
    return fixtures::SaveBytes(path, fixtures::BuildSyntheticPs(s));
}

// The aspect fix into a copy beside the file: a whole copy of the same size, or none at all.
bool FixAspect(const fs::path& path)
{
    const fs::path out = path.string() + "-16x9.MOD";
    bool ok = false;
    {
        // This scope destroys the fixer before the copy is measured and removed; ok lives outside
        // it to carry the result.
        CPSAspectFixer fixer;
        if (!fixer.Open(path.c_str()) || !fixer.Start(out.c_str()))
            return false;
        while (fixer.IsRunning())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ok = fixer.GetErrorKind() == 0;
    }
    std::error_code ec;
    // Given an error code, file_size returns the largest value instead of throwing, so a reported
    // success without an output file also fails here.
    if (ok && fs::file_size(out, ec) != fs::file_size(path, ec))
        Insane("a fixed copy of another size");
    if (!ok && fs::exists(out))
        Insane("a failed fix left a copy");
    fs::remove(out, ec);
    return ok;
}

bool WriteMoi(const fs::path& path) { return fixtures::SaveBytes(path, fixtures::BuildMoiFile(2010, 7, 15, 14, 30, 59000)); }

// The hostile file is the .MOI, yet ReadMoiDate receives the path that CompanionPath makes with
// ".MOD". The date itself is thrown away.
bool ReadMoi(const fs::path& path)
{
    FILETIME date{};
    return ReadMoiDate(CompanionPath(path.c_str(), ".MOD").c_str(), &date);
}

// A row holds the names, the writer of a good file, a function that damages one length field, and
// the reader to run. The start code is built with an explicit length of 4 because it begins with
// zero bytes, which would otherwise end the string at once. The .MOI row passes nullptr and so has
// no field to enlarge.
std::vector<HostileReader> PsReaders()
{
    return {
        {"ProgramStream", "MOV001.MOD", WriteStream,
         // The length of the first video PES packet.
         [](std::vector<uint8_t>& f) { MaximizeFieldAfter(f, std::string("\x00\x00\x01\xE0", 4), 4, 2); },
         ReadStream},
        {"ProgramStreamExport", "MOV001.MOD", WriteStream,
         [](std::vector<uint8_t>& f) { MaximizeFieldAfter(f, std::string("\x00\x00\x01\xE0", 4), 4, 2); },
         ExportStream},
        {"AspectFix", "MOV001.MOD", WriteLongStream,
         [](std::vector<uint8_t>& f) { MaximizeFieldAfter(f, std::string("\x00\x00\x01\xE0", 4), 4, 2); },
         FixAspect},
        {"MoiFile", "MOV001.MOI", WriteMoi, nullptr, ReadMoi},
    };
}

} // namespace

KOBU_HOSTILE_INPUT_TESTS(PsHostileInputs, PsReaders);
