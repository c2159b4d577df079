/*
 * Builds a DirectShow graph of scripted sources, the multiplexer and the system file writer, and
 * reads the resulting file back through ffprobe, ffmpeg, mediainfo and exiftool. A test constructs
 * MuxGraph, adds its sources, connects the writer and then calls RunAndStop. The helpers for the
 * tools run each program and reduce its text output to strings, maps or packet records that tests
 * can compare. They work on paths alone, so they serve source clips as well as multiplexed files.
 */
#include "MuxGraph.h"

#include <gtest/gtest.h>

#include <sstream>

namespace muxtest {

using namespace Mpeg4MuxNamespace;

MuxGraph::MuxGraph(const std::filesystem::path& output, bool overwrite)
{
    HRESULT hr = S_OK;
    mux = new Mpeg4Mux(nullptr, &hr);
    // A filter from the base classes starts with a reference count of zero. This reference has to
    // exist before QueryInterface and the graph add and release theirs, or the first release could
    // destroy the filter; the plain pointer stays for calls on the class itself.
    muxRef = mux;
    muxRef->QueryInterface(IID_PPV_ARGS(&control));
    graph.Add(mux, "MP4 Mux");
    CoCreateInstance(CLSID_FileWriter, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&writer));
    CComPtr<IFileSinkFilter2> sink;
    writer->QueryInterface(IID_PPV_ARGS(&sink));
    sink->SetFileName(output.string().c_str(), nullptr);
    // Without this mode the file writer opens an existing file and writes over it from the start,
    // leaving its old length in place.
    if (overwrite)
        sink->SetMode(AM_FILE_OVERWRITE);
    graph.Add(writer, "File writer");
}

// Gives the first input without a peer, or null when all are connected. Sources therefore take the
// inputs in the order in which they are added.
IPin* MuxGraph::FreeInput()
{
    for (int i = 0; IPin* p = scripted::PinOf(mux, PINDIR_INPUT, i); ++i) {
        CComPtr<IPin> peer;
        if (p->ConnectedTo(&peer) == VFW_E_NOT_CONNECTED)
            return p;
    }
    return nullptr;
}

HRESULT MuxGraph::AddSource(const CMediaType& mt, std::vector<scripted::Sample> script, LONG bufferSize, LONG buffers)
{
    HRESULT hr = S_OK;
    auto* source = new scripted::ScriptSource(&hr, mt, std::move(script), buffers, bufferSize);
    // Stored before the name is made, so the first source is called "Source 1". A source whose
    // connection fails stays in the list and in the graph.
    sources.emplace_back(source);
    graph.Add(source, ("Source " + std::to_string(sources.size())).c_str());
    return graph.Connect(source->Output(), FreeInput());
}

HRESULT MuxGraph::ConnectWriter()
{
    return graph.Connect(scripted::PinOf(mux, PINDIR_OUTPUT), scripted::PinOf(writer, PINDIR_INPUT));
}

LONG MuxGraph::RunAndStop(HRESULT* stopResult, LONG timeoutMs)
{
    const LONG code = graph.RunToEnd(timeoutMs);
    // Stop is called whatever code the run ended with, and its result is reported separately, so a
    // failure while stopping is not hidden behind EC_COMPLETE.
    const HRESULT hr = graph.control->Stop();
    if (stopResult)
        *stopResult = hr;
    return code;
}

std::filesystem::path Clip(const std::vector<std::string>& args, const std::string& extension)
{
    std::string error;
    auto clip = fixtures::FfmpegClip(args, extension, &error);
    EXPECT_TRUE(clip) << error;
    // A failed encode marks the test as failed and returns an empty path; the caller goes on and
    // has to check what it reads.
    return clip ? *clip : std::filesystem::path();
}

std::vector<std::string> InputNames(Mpeg4Mux* mux)
{
    std::vector<std::string> names;
    for (int i = 0; IPin* p = scripted::PinOf(mux, PINDIR_INPUT, i); ++i) {
        PIN_INFO info{};
        p->QueryPinInfo(&info);
        // QueryPinInfo adds a reference to the filter it reports, which would keep the multiplexer
        // alive if it were not released here.
        if (info.pFilter)
            info.pFilter->Release();
        names.push_back(info.achName);
    }
    return names;
}

std::string Probe(const std::filesystem::path& file, const std::vector<std::string>& args)
{
    std::vector<std::string> argv{"ffprobe", "-v", "error"};
    argv.insert(argv.end(), args.begin(), args.end());
    argv.push_back(file.string());
    return fixtures::RunProgram(argv).out;
}

std::map<std::string, std::string> ProbeStream(const std::filesystem::path& file, const std::string& selector,
                                               const std::string& entries)
{
    std::map<std::string, std::string> values;
    // Subtitle streams are counted by packets, the others by decoded frames, so callers ask for
    // nb_read_packets or nb_read_frames to match. The selector must not be empty.
    const std::string count = selector[0] == 's' ? "-count_packets" : "-count_frames";
    std::istringstream in(Probe(file, {count, "-select_streams", selector, "-show_entries", entries,
                                       "-of", "default=noprint_wrappers=1"}));
    std::string line;
    while (std::getline(in, line)) {
        // Splits at the first equals sign only, so a value may contain more of them. Tags keep
        // their prefix, as in TAG:make, and a repeated key keeps its last value.
        const size_t eq = line.find('=');
        if (eq != std::string::npos)
            values[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return values;
}

std::vector<std::string> FrameHashes(const std::filesystem::path& file, const std::string& selector,
                                     const std::string& decoder)
{
    std::vector<std::string> argv{"ffmpeg", "-v", "error", "-nostdin"};
    // The decoder option has to stand before -i to apply to the input; "v:0" turns into "-c:v".
    if (!decoder.empty())
        argv.insert(argv.end(), {"-c:" + selector.substr(0, 1), decoder});
    argv.insert(argv.end(), {"-i", file.string(), "-map", "0:" + selector, "-f", "framemd5", "-"});
    auto r = fixtures::RunProgram(argv);
    std::vector<std::string> hashes;
    std::istringstream in(r.out);
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#')
            continue;
        // stream, dts, pts, duration, size, hash: keep size and hash.
        std::vector<std::string> fields;
        std::istringstream f(line);
        std::string field;
        // The columns are padded with spaces, which are cut so that equal values compare equal.
        // Timestamps are left out because the clip and the output may use different time bases.
        while (std::getline(f, field, ','))
            fields.push_back(field.substr(field.find_first_not_of(' ')));
        if (fields.size() >= 6)
            hashes.push_back(fields[4] + " " + fields[5]);
    }
    return hashes;
}

std::string MediaInfo(const std::filesystem::path& file, const std::string& inform)
{
    auto r = fixtures::RunProgram({"mediainfo", "--Inform=" + inform, file.string()});
    while (!r.out.empty() && (r.out.back() == '\n' || r.out.back() == '\r'))
        r.out.pop_back();
    return r.out;
}

std::string ExifTool(const std::filesystem::path& file, const std::vector<std::string>& tags)
{
    // Doubling -s prints lines of the form "Tag: value" with short tag names, and -n keeps values
    // numeric, such as a duration in seconds.
    std::vector<std::string> argv{"exiftool", "-s", "-s", "-n"};
    for (const std::string& t : tags)
        argv.push_back("-" + t);
    argv.push_back(file.string());
    return fixtures::RunProgram(argv).out;
}

std::vector<ProbedPacket> ProbePackets(const std::filesystem::path& file, const std::string& selector)
{
    std::vector<ProbedPacket> packets;
    std::istringstream in(Probe(file, {"-select_streams", selector, "-show_data_hash", "MD5", "-show_entries",
                                       "packet=pts,dts,duration,size,pos,flags,data_hash", "-of", "csv=p=0"}));
    std::string line;
    while (std::getline(in, line)) {
        std::vector<std::string> f;
        std::istringstream s(line);
        std::string field;
        while (std::getline(s, field, ','))
            f.push_back(field);
        // The columns are read by position, so a line without all seven is skipped.
        if (f.size() < 7)
            continue;
        ProbedPacket p;
        p.pts = f[0] == "N/A" ? 0 : std::stoll(f[0]);
        p.dts = f[1] == "N/A" ? 0 : std::stoll(f[1]);
        p.duration = f[2] == "N/A" ? 0 : std::stoll(f[2]);
        p.size = std::stoll(f[3]);
        // An unknown position becomes -1, which cannot be mistaken for a real file offset as 0
        // could.
        p.pos = f[4] == "N/A" ? -1 : std::stoll(f[4]);
        p.key = f[5].find('K') != std::string::npos;
        p.hash = f[6];
        packets.push_back(p);
    }
    return packets;
}

} // namespace muxtest
