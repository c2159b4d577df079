#pragma once
// DV material for the DV filter tests: clips that Debian's ffmpeg makes (raw DV, DV in AVI), a
// small reader of raw DV and of AVI files (type 1 and 2, idx1 and OpenDML), the media types a DV
// source offers, and ffmpeg's own decode of what the filters decode, for comparison.

#include "dshow/testsupport/ScriptedFilters.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace dvtest {

using Frame = std::vector<BYTE>;

// A clip of that many frames with moving pictures and a different tone in each channel.
std::filesystem::path RawDvClip(bool pal, int frames, int audioRate = 48000);
// A raw clip whose frames say the display aspect given ("4:3" or "16:9").
std::filesystem::path RawDvClipOfAspect(bool pal, int frames, const std::string& aspect);
// The same as a type-2 AVI that ffmpeg writes.
std::filesystem::path Type2AviClip(bool pal, int frames);
// The raw clip as a type-1 AVI written by the AVI Mux (a fresh file in a scratch folder).
std::filesystem::path Type1AviClip(bool pal, int frames);

std::vector<Frame> ReadRawFrames(const std::filesystem::path& path);

struct AviStream {
    DWORD type = 0;     // fccType
    DWORD handler = 0;  // fccHandler
    DWORD scale = 0;
    DWORD rate = 0;
    DWORD length = 0;
    DWORD sampleSize = 0;
    std::vector<BYTE> format;          // strf
    std::vector<BYTE> chunks;          // all data, one after the other
    std::vector<size_t> chunkSizes;
    bool superIndex = false;           // an indx in its stream list
    DWORD indexedChunks = 0;           // entries of its standard indexes
};
struct AviFile {
    DWORD totalFrames = 0;  // avih
    DWORD width = 0;
    DWORD height = 0;
    std::vector<AviStream> streams;
    int riffs = 0;          // RIFF AVI plus RIFF AVIX
    bool idx1 = false;
    DWORD idx1Entries = 0;
    bool dmlh = false;
    DWORD dmlhFrames = 0;
    std::vector<std::pair<std::string, std::string>> info;  // LIST INFO items
    size_t strfOffset = 0;  // of the first stream's strf chunk header
};
bool ReadAvi(const std::filesystem::path& path, AviFile* avi);
// The chunks of one stream as frames.
std::vector<Frame> StreamChunks(const AviStream& stream);

CMediaType InterleavedType(const Frame& firstFrame);
CMediaType DvVideoType(bool pal);

// Samples of those frames, time-stamped from 0 with the frame duration, with media times.
std::vector<scripted::Sample> FrameScript(const std::vector<Frame>& frames, REFERENCE_TIME frameTime);

// ffmpeg's decode of every frame as bottom-up BGRA pictures (the layout of the renderers' images),
// top-down packed 4:2:2 with pixelFormat "yuyv422" or "uyvy422", or the planes of "yuv420p" or
// "yuv411p". With lowres, at that reduced
// resolution (1: half, 2: quarter).
std::vector<std::vector<BYTE>> FfmpegPictures(const std::filesystem::path& path, int width, int height, int lowres = 0,
                                              const std::string& pixelFormat = "bgra");
// ffmpeg's decode of the audio as interleaved 16-bit stereo.
std::vector<int16_t> FfmpegAudio(const std::filesystem::path& path);
// Peak signal-to-noise ratio of two pictures of equal size in dB over the colour bytes
// (every fourth byte, alpha, left out; every byte with alpha false).
double Psnr(const BYTE* a, const BYTE* b, size_t bytes, bool alpha = true);

// The DIF block ids of every block of a frame, for comparing layouts.
std::vector<BYTE> DifLayout(const Frame& frame);

// Writes a camera's 12-bit four-channel sound at 32 kHz into a frame: two stereo pairs of distinct
// tones, `samples` of them from the running sample count `at`, which it advances.
void WriteFourChannelSound(std::vector<uint8_t>& frame, int samples, int64_t& at);

}  // namespace dvtest
