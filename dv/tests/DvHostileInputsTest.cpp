// The AVI demultiplexer's loading (its index, or the walk of the chunks of a file without one) on
// every hostile file of core/testsupport/HostileInputs.h.

#include "com/ComPtr.h"
#include "core/testsupport/DvTestSupport.h"
#include "core/testsupport/HostileInputs.h"
#include "dv/AVIDemultiplexor.h"
#include "dv/DVModifyJob.h"
#include "fixtures/DvFileWriter.h"

#include <string>

namespace {

namespace fs = std::filesystem;
using fixtures::DvAviIndex;
using fixtures::DvContainer;
using testsupport::HostileReader;
using testsupport::Insane;
using testsupport::MaximizeFieldAfter;

bool LoadAvi(const fs::path& path)
{
    auto* demux = new AVIDemultiplexor();
    CComPtr<IBaseFilter> ref(demux);
    int32_t reason = 0;
    if (FAILED(demux->Load(path.c_str(), &reason)))
        return false;
    const auto size = static_cast<int64_t>(fs::file_size(path));
    for (int k = 0; k < 2; ++k) {
        const AviStreamIndex& s = demux->GetStreamIndex(k);
        if (int64_t(s.map.size()) > size / 8 + 1)
            Insane("stream " + std::to_string(k) + " of " + std::to_string(s.map.size()) + " chunks");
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
    options.streamListChunks.push_back(fixtures::RiffChunk("vprp", std::vector<uint8_t>(100, 0)));
    return fixtures::WriteDvFile(path, fixtures::DvSystem::Pal, 4,
                                 [&](int64_t, std::vector<uint8_t>& frame) { frame = blank; }, options);
}

// Modify DV Metadata's aspect change into a new file, which rewrites the header's video properties.
bool ModifyAspect(const fs::path& path)
{
    CDVModifyJob job;
    job.m_displayFlagChange = true;
    const fs::path out = fs::path(path).replace_extension(".wide.avi");
    job.SetInputFile(path.c_str());
    job.SetOutputFile(out.c_str());
    const bool done = job.OpenInput() && job.Start() && job.Wait();
    std::error_code ec;
    fs::remove(out, ec);
    return done;
}

std::vector<HostileReader> DvReaders()
{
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
    };
    // The sizes of the first chunk of the 'movi' list and of the header list, at 0 and at their largest.
    struct Size {
        const char* name;
        const char* tag;
        std::ptrdiff_t distance;
    };
    for (const DvContainer container : {DvContainer::Avi1, DvContainer::Avi2})
        for (const Size& s : {Size{"FirstChunkSize", "movi", 8}, Size{"HeaderListSize", "hdrl", -4}})
            for (const bool zero : {true, false}) {
                const std::string name = std::string("AviDemuxType") + (container == DvContainer::Avi1 ? "1" : "2") +
                                         s.name + (zero ? "Zero" : "");
                const std::string tag = s.tag;
                const std::ptrdiff_t distance = s.distance;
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
