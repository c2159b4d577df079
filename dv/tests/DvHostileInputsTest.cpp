// The AVI demultiplexer's loading (its index, or the walk of the chunks of a file without one) on
// every hostile file of core/testsupport/HostileInputs.h.

#include "com/ComPtr.h"
#include "core/testsupport/DvTestSupport.h"
#include "core/testsupport/HostileInputs.h"
#include "dv/AVIDemultiplexor.h"
#include "dv/DVAVIConvertGraph.h"
#include "dv/DVModifyJob.h"
#include "dv/DVToRawDVGraph.h"
#include "fixtures/DvFileWriter.h"
#include "win32/Kernel.h"

#include <chrono>
#include <memory>
#include <string>
#include <thread>

namespace {

namespace fs = std::filesystem;
using fixtures::DvAviIndex;
using fixtures::DvContainer;
using testsupport::HostileReader;
using testsupport::Insane;
using testsupport::MaximizeFieldAfter;

// Loads the file and checks that the index is plausible for its size. The checks run whenever Load
// succeeds, even if the reason then turns out not to be AviLoaded and the result is false.
bool LoadAvi(const fs::path& path)
{
    auto* demux = new AVIDemultiplexor();
    // Holds a reference for the whole function, so the demultiplexer is released on the early
    // return too. The raw pointer stays for the calls that IBaseFilter does not have.
    CComPtr<IBaseFilter> ref(demux);
    int32_t reason = 0;
    if (FAILED(demux->Load(path.c_str(), &reason)))
        return false;
    // Signed, to match the offsets and counts it is compared with.
    const auto size = static_cast<int64_t>(fs::file_size(path));
    for (int k = 0; k < 2; ++k) {
        const AviStreamIndex& s = demux->GetStreamIndex(k);
        // A RIFF chunk has at least an 8-byte header, so a file of 800 bytes can hold at most 100
        // chunks; the limit allows 101. A larger map would mean that a damaged count was believed.
        if (int64_t(s.map.size()) > size / 8 + 1)
            Insane("stream " + std::to_string(k) + " of " + std::to_string(s.map.size()) + " chunks");
        // An offset equal to the file size is already past the last byte.
        for (const auto& [time, entry] : s.map)
            if (entry.offset >= size)
                Insane("a chunk at " + std::to_string(entry.offset) + " in a file of " + std::to_string(size));
    }
    return reason == AviLoaded;
}

// A type-2 DV AVI whose stream list holds a video properties chunk.
bool WriteDvWithVprp(const fs::path& path)
{
    const auto blank = fixtures::MakeBlankDvFrame(fixtures::DvSystem::Pal);
    fixtures::DvFileOptions options = dvtest::Options(DvContainer::Avi2, DvAviIndex::Idx1);
    // The chunk has a 100-byte body of zeros. It gives ModifyAspect a video properties chunk to
    // work on and gives the size case a "vprp" tag to find.
    options.streamListChunks.push_back(fixtures::RiffChunk("vprp", std::vector<uint8_t>(100, 0)));
    return fixtures::WriteDvFile(path, fixtures::DvSystem::Pal, 4,
                                 [&](int64_t, std::vector<uint8_t>& frame) { frame = blank; }, options);
}

// Modify DV Metadata's aspect change into a new file, which rewrites the header's video properties.
bool ModifyAspect(const fs::path& path)
{
    CDVModifyJob job;
    job.m_displayFlagChange = true;
    // replace_extension changes the path in place, so it works on a copy: clip.avi becomes
    // clip.wide.avi beside the input.
    const fs::path out = fs::path(path).replace_extension(".wide.avi");
    job.SetInputFile(path.c_str());
    job.SetOutputFile(out.c_str());
    // The steps depend on one another: a job that did not open is not started, and one that did
    // not start is not waited for.
    const bool done = job.OpenInput() && job.Start() && job.Wait();
    // With an error code the removal does not throw when the job failed before it made an output
    // file.
    std::error_code ec;
    fs::remove(out, ec);
    return done;
}

// A conversion run to its end as the window runs it: true when it completed. One that says it
// completed has written the source's frames.
enum class Conversion { Type2ToRaw, Type1ToType2 };

bool Convert(const fs::path& path, Conversion kind)
{
    const fs::path out = fs::path(path).replace_extension(kind == Conversion::Type2ToRaw ? ".out.dv" : ".out.avi");
    std::unique_ptr<CDVConvertGraphBase> graph;
    // Stays null for the type 1 conversion, whose graph is given the output path instead of a
    // handle; the null tells the cleanup that there is nothing to close.
    HANDLE handle = nullptr;
    HRESULT hr = E_FAIL;
    if (kind == Conversion::Type2ToRaw) {
        handle = CreateFile(out.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (handle == INVALID_HANDLE_VALUE)
            return false;
        // Build has different parameters in the two graph classes, so it is called on the concrete
        // type before the pointer moves into the common base.
        auto toRaw = std::make_unique<CDVToRawDVGraph>();
        hr = toRaw->Build(path.c_str(), handle, 2);
        graph = std::move(toRaw);
    } else {
        auto convert = std::make_unique<CDVAVIConvertGraph>();
        hr = convert->Build(path.c_str(), out.c_str(), 2, 0);
        graph = std::move(convert);
    }
    // Stays 0 when Build or Run fails or the time runs out, so those cases return false, as does a
    // final event other than EC_COMPLETE.
    LONG code = 0;
    if (SUCCEEDED(hr) && SUCCEEDED(graph->Run())) {
        LONG_PTR param = 0;
        // A damaged file must not hang the test, so the wait ends at the deadline even without a
        // final event.
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::seconds(testsupport::kHostileSecondsAllowed);
        while (!graph->CheckCompletion(&code, &param) && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // The order matters: the graph goes first, while the handle it was given is still open, then
    // the handle is closed, and only then is the file measured and removed.
    graph.reset();
    if (handle)
        CloseHandle(handle);
    std::error_code ec;
    const auto written = fs::file_size(out, ec);
    fs::remove(out, ec);
    // Only a run that claims completion is held to a minimum size, so 119999 bytes would be
    // reported. A run that failed may leave a shorter file.
    if (code == EC_COMPLETE && written < 120000)
        Insane("a conversion that completed wrote " + std::to_string(written) + " bytes");
    return code == EC_COMPLETE;
}

std::vector<HostileReader> DvReaders()
{
    // A row holds a name, the file name, the writer of a good file, the edit that damages it and
    // the reader under test. The distances in the edits count from the first byte of the tag: 4
    // after "idx1" is that chunk's own size, while -4 from "movi" is the size of the list, which
    // RIFF stores before the list type.
    std::vector<HostileReader> rows = {
        {"AviDemuxIdx1", "clip.avi",
         [](const fs::path& p) { return dvtest::WriteBlankDv(p, DvContainer::Avi2, DvAviIndex::Idx1); },
         [](std::vector<uint8_t>& f) { MaximizeFieldAfter(f, "idx1", 4, 4); }, LoadAvi},
        {"AviDemuxType1", "clip.avi",
         [](const fs::path& p) { return dvtest::WriteBlankDv(p, DvContainer::Avi1, DvAviIndex::Idx1); },
         // The size of the 'movi' list, which the walk of a file without an index follows.
         [](std::vector<uint8_t>& f) { MaximizeFieldAfter(f, "movi", -4, 4); }, LoadAvi},
        {"AviDemuxOpenDml", "clip.avi",
         [](const fs::path& p) { return dvtest::WriteBlankDv(p, DvContainer::Avi2, DvAviIndex::OpenDml); },
         // The super index's count of entries in use.
         [](std::vector<uint8_t>& f) { MaximizeFieldAfter(f, "indx", 12, 4); }, LoadAvi},
        {"ModifyAspectVprp", "clip.avi", WriteDvWithVprp,
         [](std::vector<uint8_t>& f) { MaximizeFieldAfter(f, "vprp", 4, 4); }, ModifyAspect},
        {"ModifyAspectHeaderList", "clip.avi", WriteDvWithVprp,
         [](std::vector<uint8_t>& f) { MaximizeFieldAfter(f, "hdrl", -4, 4); }, ModifyAspect},
        // The conversions, with a first chunk whose size field says 0 as the size case.
        {"ConvertType2ToRaw", "clip.avi",
         [](const fs::path& p) { return dvtest::WriteBlankDv(p, DvContainer::Avi2, DvAviIndex::Idx1); },
         [](std::vector<uint8_t>& f) { testsupport::ClearFieldAfter(f, "movi", 8, 4); },
         [](const fs::path& p) { return Convert(p, Conversion::Type2ToRaw); }},
        {"ConvertType1ToType2", "clip.avi",
         [](const fs::path& p) { return dvtest::WriteBlankDv(p, DvContainer::Avi1, DvAviIndex::OpenDml); },
         [](std::vector<uint8_t>& f) { testsupport::ClearFieldAfter(f, "movi", 8, 4); },
         [](const fs::path& p) { return Convert(p, Conversion::Type1ToType2); }},
    };
    // The sizes of the first chunk of the 'movi' list and of the header list, at 0 and at their largest.
    struct Size {
        const char* name;
        const char* tag;
        // Counted from the start of the tag. For "movi", 8 skips the list type and the first
        // chunk's tag to reach its size; for "hdrl", -4 goes back to the size of the list.
        std::ptrdiff_t distance;
    };
    // Two containers, two fields and two values add eight rows to the seven above.
    for (const DvContainer container : {DvContainer::Avi1, DvContainer::Avi2})
        for (const Size& s : {Size{"FirstChunkSize", "movi", 8}, Size{"HeaderListSize", "hdrl", -4}})
            for (const bool zero : {true, false}) {
                // Names must be unique within the suite. An example is
                // AviDemuxType1FirstChunkSizeZero; without the ending the field is set to its
                // largest value.
                const std::string name = std::string("AviDemuxType") + (container == DvContainer::Avi1 ? "1" : "2") +
                                         s.name + (zero ? "Zero" : "");
                // The lambdas run after this loop has ended, when the Size that s refers to is
                // gone, so they capture copies of its fields.
                const std::string tag = s.tag;
                const std::ptrdiff_t distance = s.distance;
                // Unlike the fixed rows, these pass LoadAvi wrapped in WithinMemory, so a load
                // that reserves memory by a damaged size is held to a limit.
                rows.push_back({name, "clip.avi",
                                [container](const fs::path& p) {
                                    return dvtest::WriteBlankDv(p, container, DvAviIndex::Idx1);
                                },
                                [tag, distance, zero](std::vector<uint8_t>& f) {
                                    if (zero)
                                        testsupport::ClearFieldAfter(f, tag, distance, 4);
                                    else
                                        MaximizeFieldAfter(f, tag, distance, 4);
                                },
                                testsupport::WithinMemory(200, LoadAvi)});
            }
    return rows;
}

} // namespace

KOBU_HOSTILE_INPUT_TESTS(DvHostileInputs, DvReaders);
