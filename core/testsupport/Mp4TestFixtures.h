#pragma once
// MP4/MOV recordings for the box-tree, track, sample-description and format-handler tests: clips
// made with ffmpeg for every kind it can write, and files laid out box by box for the rest.

#include "core/mp4/Mp4Track.h"
#include "core/testsupport/Mp4TestReaders.h"
#include "fixtures/Mp4BoxWriter.h"

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace mp4test {

struct ClipSpec {
    std::string name;
    std::vector<std::string> args;  // ffmpeg arguments without the output
    std::string extension;
};

// Every ffmpeg-made clip, by name.
const std::vector<ClipSpec>& FfmpegClips();
std::optional<std::filesystem::path> FfmpegClipByName(const std::string& name, std::string* error = nullptr);

// Files written with the box writer, each made once per test program from ffmpeg-made samples.
// Names: "bw-size0-mdat", "bw-large", "bw-uuid", "bw-empty-edit", "bw-rotation", "bw-odd-stsc",
// "bw-zero-length".
const std::vector<std::string>& WriterClipNames();
std::optional<std::filesystem::path> WriterClipByName(const std::string& name, std::string* error = nullptr);

// Any of the two.
std::optional<std::filesystem::path> ClipByName(const std::string& name, std::string* error = nullptr);

// A file opened as a box tree with its tracks built.
struct OpenedMovie {
    std::unique_ptr<FileAtomReader> reader;
    std::shared_ptr<Mpeg4DemuxNamespace::Atom> root;
    std::vector<std::unique_ptr<Mp4Track>> tracks;  // one per "trak", built or not
    int32_t timeScale = 0;
};
std::unique_ptr<OpenedMovie> OpenMovie(const std::filesystem::path& path);

// The length-prefixed H.264 samples, SPS and PPS of the small H.264 clip.
struct AvcStream {
    std::vector<fixtures::Mp4Sample> samples;
    fixtures::Bytes sps, pps;
    uint16_t width = 0, height = 0;
    uint32_t timeScale = 0;
};
std::optional<AvcStream> SmallAvcStream();

// One packet as ffprobe lists it.
struct ProbePacket {
    int stream = 0;
    int64_t pts = 0, dts = 0;
    int64_t size = 0, pos = 0;
    bool key = false;
};
std::vector<ProbePacket> FfprobePackets(const std::filesystem::path& path, bool ignoreEditList);

// A stream as ffprobe reports it: its fields by name and its codec configuration bytes.
struct ProbeStream {
    int index = 0;
    int64_t timeBaseNum = 1, timeBaseDen = 1;
    std::string codecType, codecName, codecTag;
    std::map<std::string, std::string> fields;
    fixtures::Bytes extradata;

    int64_t Int(const std::string& key) const;
};
std::vector<ProbeStream> FfprobeStreams(const std::filesystem::path& path);

} // namespace mp4test
