#pragma once
// A graph around the multiplexer for tests: scripted sources into its inputs, its output into the
// file writer, and the external tools that judge the file.

#include "ElementaryStreams.h"

#include "com/ComPtr.h"
#include "com/OleAuto.h"
#include "fixtures/Tools.h"
#include "writers/Mpeg4Mux.h"

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace muxtest {

struct MuxGraph {
    scripted::Graph graph;
    Mpeg4MuxNamespace::Mpeg4Mux* mux = nullptr;
    CComPtr<IBaseFilter> muxRef;
    CComPtr<IMuxFilter> control;
    CComPtr<IBaseFilter> writer;
    std::vector<CComPtr<IBaseFilter>> sources;

    // overwrite: the file writer's mode that truncates at each run.
    explicit MuxGraph(const std::filesystem::path& output, bool overwrite = true);
    // A source into the mux's free input.
    HRESULT AddSource(const CMediaType& mt, std::vector<scripted::Sample> script, LONG bufferSize = 1 << 20,
                      LONG buffers = 4);
    HRESULT ConnectWriter();
    // Runs to EC_COMPLETE and stops; the completion code (0 on time-out) and Stop's result.
    LONG RunAndStop(HRESULT* stopResult = nullptr, LONG timeoutMs = 20000);
    IPin* FreeInput();
};

// A clip made by ffmpeg from the arguments (cached); a failure fails the test.
std::filesystem::path Clip(const std::vector<std::string>& args, const std::string& extension);

// The mux's input pins' names in order.
std::vector<std::string> InputNames(Mpeg4MuxNamespace::Mpeg4Mux* mux);

// Tools.
std::string Probe(const std::filesystem::path& file, const std::vector<std::string>& args);
// "key=value" lines of ffprobe -show_entries for one stream selector ("v:0", "a:0", "s:0"), with
// the frames counted (or, for subtitles, whose frame count ffprobe does not finish, the packets).
std::map<std::string, std::string> ProbeStream(const std::filesystem::path& file, const std::string& selector,
                                               const std::string& entries);
// The frame hashes (and sizes) of decoding a stream, in order.
std::vector<std::string> FrameHashes(const std::filesystem::path& file, const std::string& selector,
                                     const std::string& decoder = {});
std::string MediaInfo(const std::filesystem::path& file, const std::string& inform);
std::string ExifTool(const std::filesystem::path& file, const std::vector<std::string>& tags);

struct ProbedPacket {
    int64_t pts = 0, dts = 0, duration = 0;
    int64_t size = 0, pos = 0;
    bool key = false;
    std::string hash;
};
std::vector<ProbedPacket> ProbePackets(const std::filesystem::path& file, const std::string& selector);

} // namespace muxtest
