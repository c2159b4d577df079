// Opening a DV AVI whose legacy index is damaged: its size field flipped to 0xFFFFFFF0 in a file of
// 8 GB (sparse), as the player opens it: the file model's frame index, then the AVI demultiplexer's
// load. Prints the time of each, the peak resident set, and what the indexes give.
//
//   bench_dv_index_damaged [FILE] [--folder=DIR]
//   bench_dv_index_damaged --make FILE     (only makes the file)
//
// Without FILE such a type 2 file with an idx1 index is made (and kept). Peer (bench/run pairs
// them): ffprobe -v error -show_entries format=duration FILE

#include "BenchInput.h"
#include "com/ComPtr.h"
#include "core/videofile/VideoFile.h"
#include "dv/AVIDemultiplexor.h"
#include "fixtures/DvFileWriter.h"

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

bool MakeDamagedFile(const fs::path& path)
{
    using namespace fixtures;
    DvFileOptions options;
    options.container = DvContainer::Avi2;
    options.index = DvAviIndex::Idx1;
    const std::vector<uint8_t> blank = MakeBlankDvFrame(DvSystem::Pal);
    std::string error;
    if (!WriteDvFile(path, DvSystem::Pal, 250, [&](int64_t, std::vector<uint8_t>& frame) { frame = blank; }, options,
                     &error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return false;
    }
    std::vector<char> bytes(fs::file_size(path));
    std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
    f.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    const std::string needle = "idx1";
    const auto at = std::search(bytes.begin(), bytes.end(), needle.begin(), needle.end());
    if (at == bytes.end())
        return false;
    f.seekp(at - bytes.begin() + 4);
    const unsigned char size[4] = {0xF0, 0xFF, 0xFF, 0xFF};
    f.write(reinterpret_cast<const char*>(size), 4);
    f.close();
    fs::resize_file(path, uint64_t{8} << 30);
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 3 && std::strcmp(argv[1], "--make") == 0)
        return MakeDamagedFile(argv[2]) ? 0 : 1;
    benchinput::CommandLine args;
    if (!args.Parse(argc, argv, 1, {"--folder"}, "bench_dv_index_damaged [--folder=DIR] [FILE] | --make FILE"))
        return 2;
    const fs::path path =
        benchinput::GivenOrMade(args.file, args.Text("--folder"), "dv_index_damaged_bench.avi", MakeDamagedFile);
    if (path.empty())
        return 1;
    using Clock = std::chrono::steady_clock;
    const auto start = Clock::now();
    CVideoFile file;
    const bool opened = file.Open(path.c_str(), false) != nullptr;
    const bool built = opened && file.BuildFrameIndex();
    const auto indexed = Clock::now();
    auto* demux = new AVIDemultiplexor;
    CComPtr<IBaseFilter> hold(demux);
    int32_t reason = -1;
    demux->Load(path.c_str(), &reason);
    const auto loaded = Clock::now();
    auto seconds = [](Clock::time_point a, Clock::time_point b) {
        return std::chrono::duration<double>(b - a).count();
    };
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("opened in %.3f s, peak resident %.1f MB\n"
                "  file model: index %s in %.3f s; frames %lld, present %lld, largest block %lld, error %d\n"
                "  AVI demultiplexer: reason %d in %.3f s; video chunks %lld, audio chunks %lld\n",
                seconds(start, loaded), usage.ru_maxrss / 1024.0, built ? "built" : "refused",
                seconds(start, indexed), static_cast<long long>(file.GetFrameCount()),
                static_cast<long long>(file.GetPresentCount()), static_cast<long long>(file.GetLargestBlock()),
                file.GetLastError(), int(reason), seconds(indexed, loaded),
                static_cast<long long>(demux->GetStreamIndex(0).map.size()),
                static_cast<long long>(demux->GetStreamIndex(1).map.size()));
    file.Close();
    return opened && reason == AviLoaded ? 0 : 1;
}
