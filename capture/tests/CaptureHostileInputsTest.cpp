// The virtual camera's reader of the file it plays, through every hostile file of
// core/testsupport/HostileInputs.h: it ends with frames or an error, never with more frames than
// the file holds.

#include "platform/capture/DvFileFrames.h"

#include "core/testsupport/HostileInputs.h"
#include "dshow/filters/DvDif.h"
#include "fixtures/DvFileWriter.h"

namespace {

namespace fs = std::filesystem;
using testsupport::HostileReader;
using testsupport::Insane;
using testsupport::MaximizeFieldAfter;

bool PlayFile(const fs::path& path)
{
    DvFileFrames file;
    std::string error;
    if (!file.Open(path, &error))
        return false;
    std::error_code ec;
    const uintmax_t size = fs::file_size(path, ec);
    if (uintmax_t(file.Count()) * dvdif::kFrameSize525 > size)
        Insane(std::to_string(file.Count()) + " frames in a file of " + std::to_string(size) + " bytes");
    // The camera reads a frame at a time as it plays: the first ones and the last.
    std::vector<BYTE> frame;
    for (LONGLONG n : {LONGLONG(0), LONGLONG(1), file.Count() - 1})
        if (n >= 0 && n < file.Count() && file.Read(n, &frame) && frame.size() > size)
            Insane("a frame larger than its file");
    return true;
}

bool WriteClip(const fs::path& path, fixtures::DvContainer container)
{
    fixtures::DvFileOptions o;
    o.container = container;
    std::vector<std::vector<uint8_t>> frames;
    for (int n = 0; n < 4; ++n) {
        fixtures::DvFrameDesc d;
        d.system = fixtures::DvSystem::Pal;
        d.timecode = fixtures::DvTimecode{0, 0, 0, n};
        frames.push_back(fixtures::MakeDvFrame(d));
    }
    return fixtures::WriteDvFile(path, fixtures::DvSystem::Pal, frames, o);
}

std::vector<HostileReader> CaptureReaders()
{
    return {
        {"VirtualCameraAvi", "tape.avi", [](const fs::path& p) { return WriteClip(p, fixtures::DvContainer::Avi2); },
         [](std::vector<uint8_t>& f) { MaximizeFieldAfter(f, "movi", -4, 4); }, PlayFile},
        {"VirtualCameraRaw", "tape.dv", [](const fs::path& p) { return WriteClip(p, fixtures::DvContainer::Raw); },
         nullptr, PlayFile},
    };
}

} // namespace

KOBU_HOSTILE_INPUT_TESTS(CaptureHostileInputs, CaptureReaders);
