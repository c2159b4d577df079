// The splitter reading every hostile file of core/testsupport/HostileInputs.h, through to its
// outputs: it ends with files or with an error, writes no more than the input holds and leaves
// the input as it was.

#include "SplitTestSupport.h"

#include "core/testsupport/HostileInputs.h"

#include <fstream>
#include <unistd.h>

using namespace splittest;

namespace {

using testsupport::HostileReader;
using testsupport::Insane;
using testsupport::MaximizeFieldAfter;

// What a split must leave as it was: the size, the time written and the bytes (the first 16 MB
// of a larger file).
struct SourceState {
    uintmax_t size = 0;
    fs::file_time_type written;
    std::string head;
    bool operator==(const SourceState&) const = default;
};

SourceState StateOf(const fs::path& path)
{
    SourceState state;
    std::error_code ec;
    if (!fs::is_regular_file(path, ec))
        return state;
    state.size = fs::file_size(path, ec);
    state.written = fs::last_write_time(path, ec);
    std::ifstream in(path, std::ios::binary);
    state.head.resize(size_t(std::min<uintmax_t>(state.size, 16u << 20)));
    in.read(state.head.data(), std::streamsize(state.head.size()));
    state.head.resize(size_t(in.gcount()));
    return state;
}

bool SplitFile(const fs::path& path)
{
    const SourceState before = StateOf(path);
    // The file's folder may be closed to the reading process.
    std::error_code ec;
    const fs::path out = fs::temp_directory_path() / ("kobu-split-hostile-" + std::to_string(::getpid()));
    fs::remove_all(out, ec);
    if (!fs::create_directories(out, ec))
        return false;
    const SplitResult r = RunSplit(path, out / "clip.avi", {});
    uintmax_t written = 0;
    for (const auto& entry : fs::directory_iterator(out))
        if (entry.path().extension() != ".log")
            written += entry.file_size();
    fs::remove_all(out, ec);
    const uintmax_t size = fs::is_regular_file(path, ec) ? fs::file_size(path, ec) : 0;
    if (written > size + 64 * 1024)
        Insane(std::to_string(written) + " bytes written from a file of " + std::to_string(size));
    if (!(StateOf(path) == before))
        Insane("the source file changed");
    return SUCCEEDED(r.split) && SUCCEEDED(r.run) && r.finished;
}

// A few frames of one scene (blank frames carry no VAUX source pack and would not count).
bool WriteScene(const fs::path& path, DvContainer container, DvAviIndex index)
{
    fixtures::DvFileOptions o;
    o.container = container;
    o.index = index;
    std::string error;
    return fixtures::WriteDvFile(path, DvSystem::Pal, MakeFrames(DvSystem::Pal, {{4, {1, 0, 0, 0}}}, false), o,
                                 &error);
}

std::vector<HostileReader> SplitReaders()
{
    return {
        {"SplitType1", "clip.avi",
         [](const fs::path& p) { return WriteScene(p, DvContainer::Avi1, DvAviIndex::Idx1); },
         [](std::vector<uint8_t>& f) { MaximizeFieldAfter(f, "idx1", 4, 4); }, SplitFile},
        {"SplitType2OpenDml", "clip.avi",
         [](const fs::path& p) { return WriteScene(p, DvContainer::Avi2, DvAviIndex::OpenDml); },
         [](std::vector<uint8_t>& f) { MaximizeFieldAfter(f, "indx", 12, 4); }, SplitFile},
        // Frames the splitter cannot take whole (DVSplitter/DamagedFramesGraph checks what it writes).
        {"SplitFrameWithoutVaux", "clip.avi", [](const fs::path& p) { return WriteSixFramesWithDamage(p, "novaux"); },
         [](std::vector<uint8_t>& f) { MaximizeFieldAfter(f, "idx1", 4, 4); }, SplitFile},
        {"SplitShortFrame", "clip.avi", [](const fs::path& p) { return WriteSixFramesWithDamage(p, "short"); },
         [](std::vector<uint8_t>& f) { MaximizeFieldAfter(f, "idx1", 4, 4); }, SplitFile},
        {"SplitCutMidFrameIdx1Kept", "clip.avi", [](const fs::path& p) { return WriteSixFramesWithDamage(p, "cut"); },
         [](std::vector<uint8_t>& f) { MaximizeFieldAfter(f, "idx1", 4, 4); }, SplitFile},
    };
}

} // namespace

KOBU_HOSTILE_INPUT_TESTS(SplitHostileInputs, SplitReaders);
