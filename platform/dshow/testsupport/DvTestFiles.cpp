/*
 * Makes DV test material and takes it apart again. The clip functions have ffmpeg encode synthetic
 * pictures and tones, or, for a type-1 AVI, push raw frames through a small filter graph.
 * ReadRawFrames and ReadAvi load the results, the latter through Walker, which descends the nested
 * chunks and fills an AviFile that StreamChunks can cut into frames. The remaining functions build
 * media types and scripts for a scripted source, and decode or measure pictures and sound for
 * comparison. Clip functions answer a failure with an empty path and the decoders with an empty
 * vector, so callers test for emptiness.
 */
#include "DvTestFiles.h"

#include "com/ComPtr.h"
#include "dshow/filters/DvDif.h"
#include "fixtures/FileContents.h"
#include "fixtures/Tools.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

namespace dvtest {

using dvdif::kFrameTime525;
using dvdif::kFrameTime625;

namespace {

// Builds the input half of an ffmpeg command line: a lavfi picture source and a lavfi sound source
// with one tone per channel. Callers append the output options. The list ends with -t after both
// inputs, so it limits the output and not one of the sources.
std::vector<std::string> Sources(bool pal, int frames, int audioRate)
{
    const std::string size = pal ? "720x576" : "720x480";
    const std::string rate = pal ? "25" : "30000/1001";
    // The length as an output option: ffmpeg's DV writer wants its audio ahead of each frame.
    char duration[32];
    // NTSC runs at 30000/1001 frames a second, so 30 frames give "1.001000" seconds, while 25 PAL
    // frames give "1.000000".
    std::snprintf(duration, sizeof duration, "%.6f", pal ? frames / 25.0 : frames * 1001.0 / 30000.0);
    return {"-f", "lavfi", "-i", "testsrc2=size=" + size + ":rate=" + rate, "-f", "lavfi", "-i",
            "aevalsrc=0.5*sin(2*PI*440*t)|0.3*sin(2*PI*660*t):s=" + std::to_string(audioRate), "-t", duration};
}

// Each byte is widened to DWORD before its shift, so a top byte of 0x80 or more does not shift
// into the sign bit of an int.
DWORD Le32(const BYTE* p) { return DWORD(p[0]) | (DWORD(p[1]) << 8) | (DWORD(p[2]) << 16) | (DWORD(p[3]) << 24); }
// Reads a four-character code in the byte order of the file, so it compares directly with an id
// from Le32: "RIFF" becomes 0x46464952. The string needs at least four characters.
DWORD Fcc(const char* s) { return Le32(reinterpret_cast<const BYTE*>(s)); }

// Recursive reader of RIFF chunks that writes into the caller's AviFile. It only refers to the
// file's bytes, which must outlive it. currentStream carries state from one chunk to the next: a
// strl list opens a stream, and the strh, strf and indx chunks that follow belong to it.
struct Walker {
    const std::vector<BYTE>& data;
    AviFile* avi;
    int currentStream = -1;

    // Reads the chunks between begin and end. listType is the type of the enclosing list, or 0 at
    // the top of the file, and decides whether a chunk with an unfamiliar id counts as stream
    // data.
    void List(size_t begin, size_t end, DWORD listType)
    {
        size_t pos = begin;
        while (pos + 8 <= end) {
            const DWORD id = Le32(&data[pos]);
            const DWORD size = Le32(&data[pos + 4]);
            const size_t body = pos + 8;
            // Chunks are padded to an even length, but the pad byte is not in the size: a chunk at
            // 0 with 5 bytes of data has its body at 8 and the next chunk at 14.
            const size_t next = body + size + (size & 1);
            // A chunk that claims more bytes than the file holds ends this list; what was gathered
            // before it stays in the AviFile.
            if (body + size > data.size())
                return;
            if (id == Fcc("LIST") || id == Fcc("RIFF")) {
                // The first four bytes of a RIFF or LIST body are its type, so the children start
                // at body + 4.
                const DWORD type = Le32(&data[body]);
                if (id == Fcc("RIFF"))
                    ++avi->riffs;
                if (type == Fcc("strl")) {
                    avi->streams.emplace_back();
                    currentStream = int(avi->streams.size()) - 1;
                }
                // INFO items are read here instead of by recursion, because their ids are free
                // names kept as text and not chunks to interpret.
                if (type == Fcc("INFO")) {
                    size_t p = body + 4;
                    while (p + 8 <= body + size) {
                        const DWORD itemSize = Le32(&data[p + 4]);
                        std::string name(reinterpret_cast<const char*>(&data[p]), 4);
                        std::string text(reinterpret_cast<const char*>(&data[p + 8]), itemSize);
                        // Going through c_str() cuts the text at its first zero byte, dropping the
                        // terminator and padding that the item's size includes.
                        text = text.c_str();
                        avi->info.emplace_back(name, text);
                        p += 8 + itemSize + (itemSize & 1);
                    }
                } else {
                    List(body + 4, body + size, type);
                }
            } else if (id == Fcc("avih")) {
                // Offsets into the AVI main header: dwTotalFrames at 16, dwWidth at 32 and
                // dwHeight at 36.
                avi->totalFrames = Le32(&data[body + 16]);
                avi->width = Le32(&data[body + 32]);
                avi->height = Le32(&data[body + 36]);
            } else if (id == Fcc("strh") && currentStream >= 0) {
                AviStream& s = avi->streams[size_t(currentStream)];
                // Offsets into the AVI stream header. Rate divided by scale is the number of units
                // per second, for instance 30000 / 1001.
                s.type = Le32(&data[body]);
                s.handler = Le32(&data[body + 4]);
                s.scale = Le32(&data[body + 20]);
                s.rate = Le32(&data[body + 24]);
                s.length = Le32(&data[body + 32]);
                s.sampleSize = Le32(&data[body + 44]);
            } else if (id == Fcc("strf") && currentStream >= 0) {
                AviStream& s = avi->streams[size_t(currentStream)];
                s.format.assign(data.begin() + long(body), data.begin() + long(body + size));
                if (currentStream == 0)
                    avi->strfOffset = pos;
            } else if (id == Fcc("indx") && currentStream >= 0) {
                avi->streams[size_t(currentStream)].superIndex = true;
            } else if (id == Fcc("dmlh")) {
                avi->dmlh = true;
                avi->dmlhFrames = Le32(&data[body]);
            } else if (id == Fcc("idx1")) {
                avi->idx1 = true;
                // An idx1 entry takes 16 bytes: id, flags, offset and size.
                avi->idx1Entries = size / 16;
            } else if (listType == Fcc("movi")) {
                // Only chunks directly inside movi reach this branch. Their ids name the stream in
                // decimal digits: "01wb" is data of stream 1, and "ix01" is the standard index of
                // that stream.
                const char* c = reinterpret_cast<const char*>(&data[pos]);
                if (c[0] == 'i' && c[1] == 'x') {
                    const size_t stream = size_t((c[2] - '0') * 10 + (c[3] - '0'));
                    // The DWORD at offset 4 of a standard index is its count of entries in use. A
                    // stream can have several such indexes, so the counts add up.
                    if (stream < avi->streams.size())
                        avi->streams[stream].indexedChunks += Le32(&data[body + 4]);
                } else if (c[0] >= '0' && c[0] <= '9' && c[1] >= '0' && c[1] <= '9') {
                    const size_t stream = size_t((c[0] - '0') * 10 + (c[1] - '0'));
                    if (stream < avi->streams.size()) {
                        AviStream& s = avi->streams[stream];
                        // The bytes of all chunks are joined and their sizes kept beside them;
                        // StreamChunks depends on both lists growing together. Empty chunks are
                        // recorded too, with size 0.
                        s.chunks.insert(s.chunks.end(), data.begin() + long(body), data.begin() + long(body + size));
                        s.chunkSizes.push_back(size);
                    }
                }
            }
            pos = next;
        }
    }
};

} // namespace

// Both the generator and the encoder get audioRate, so the tones are not resampled on the way.
std::filesystem::path RawDvClip(bool pal, int frames, int audioRate)
{
    std::vector<std::string> args = Sources(pal, frames, audioRate);
    // The -target preset chooses an audio rate of its own, so -ar comes after it to have the last
    // word.
    args.insert(args.end(), {"-target", pal ? "pal-dv" : "ntsc-dv", "-ar", std::to_string(audioRate)});
    std::string error;
    auto path = fixtures::FfmpegClip(args, ".dv", &error);
    return path ? *path : std::filesystem::path();
}

std::filesystem::path RawDvClipOfAspect(bool pal, int frames, const std::string& aspect)
{
    std::vector<std::string> args = Sources(pal, frames, 48000);
    args.insert(args.end(), {"-aspect", aspect, "-target", pal ? "pal-dv" : "ntsc-dv", "-ar", "48000"});
    auto path = fixtures::FfmpegClip(args, ".dv");
    return path ? *path : std::filesystem::path();
}

// Selects the codecs one by one, since -target would also choose the raw DV container. The pixel
// format follows the DV variant: 4:2:0 for 625 lines and 4:1:1 for 525.
std::filesystem::path Type2AviClip(bool pal, int frames)
{
    std::vector<std::string> args = Sources(pal, frames, 48000);
    args.insert(args.end(), {"-c:v", "dvvideo", "-pix_fmt", pal ? "yuv420p" : "yuv411p", "-c:a", "pcm_s16le", "-ac",
                             "2", "-ar", "48000"});
    auto path = fixtures::FfmpegClip(args, ".avi");
    return path ? *path : std::filesystem::path();
}

// Runs ScriptSource into the AVI Mux and the File Writer. Interleaved DV goes into the mux as one
// stream, which is what makes the file type 1. An empty path means that no raw frames were there,
// that a connection failed or that the run did not end with EC_COMPLETE.
std::filesystem::path Type1AviClip(bool pal, int frames)
{
    auto raw = ReadRawFrames(RawDvClip(pal, frames));
    auto path = fixtures::ScratchDir(pal ? "type1-pal" : "type1-ntsc") / "clip.avi";
    if (raw.empty())
        return {};
    scripted::Graph graph;
    HRESULT hr = S_OK;
    // The buffer size of 144000 bytes is that of a 625-line DV frame, which leaves room for the
    // 120000 bytes of a 525-line one.
    auto* source = new scripted::ScriptSource(&hr, InterleavedType(raw[0]),
                                              FrameScript(raw, pal ? kFrameTime625 : kFrameTime525), 4, 144000);
    // A new filter starts with a reference count of zero, so this reference keeps the source alive
    // until the graph holds its own.
    CComPtr<IBaseFilter> sourceRef(source);
    CComPtr<IBaseFilter> mux, writer;
    CoCreateInstance(CLSID_AviDest, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&mux));
    CoCreateInstance(CLSID_FileWriter, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&writer));
    CComPtr<IFileSinkFilter2> sink;
    writer->QueryInterface(IID_PPV_ARGS(&sink));
    sink->SetFileName(path.string().c_str(), nullptr);
    sink->SetMode(AM_FILE_OVERWRITE);
    graph.Add(source, "Source");
    graph.Add(mux, "AVI Mux");
    graph.Add(writer, "Writer");
    if (FAILED(graph.Connect(source->Output(), scripted::PinOf(mux, PINDIR_INPUT))) ||
        FAILED(graph.Connect(scripted::PinOf(mux, PINDIR_OUTPUT), scripted::PinOf(writer, PINDIR_INPUT))) ||
        graph.RunToEnd() != EC_COMPLETE)
        return {};
    // EC_COMPLETE leaves the graph running. It is stopped here so that the file is no longer held
    // open for writing when the caller reads it.
    graph.control->Stop();
    return path;
}

// Cuts a raw DV file into frames of equal size. The first frame decides between 525 and 625 lines
// for the whole file, and an incomplete frame at the end is dropped: 300000 bytes of 144000-byte
// frames give two.
std::vector<Frame> ReadRawFrames(const std::filesystem::path& path)
{
    std::vector<BYTE> data = fixtures::FileContents<std::vector<BYTE>>(path);
    std::vector<Frame> frames;
    // The smaller of the two frame sizes is the least that IsPal gets to look at.
    if (data.size() < size_t(dvdif::kFrameSize525))
        return frames;
    const size_t size = size_t(dvdif::FrameSize(dvdif::IsPal(data.data())));
    for (size_t pos = 0; pos + size <= data.size(); pos += size)
        frames.emplace_back(data.begin() + long(pos), data.begin() + long(pos + size));
    return frames;
}

bool ReadAvi(const std::filesystem::path& path, AviFile* avi)
{
    *avi = AviFile{};
    std::vector<BYTE> data = fixtures::FileContents<std::vector<BYTE>>(path);
    // Twelve bytes are the RIFF id, its size and the form type.
    if (data.size() < 12 || Le32(&data[0]) != Fcc("RIFF"))
        return false;
    Walker w{data, avi};
    // The whole file is walked as a row of chunks, so the AVIX parts of an OpenDML file are found
    // after the first RIFF. If that first RIFF claims more than the file holds, none is counted
    // and the result is false.
    w.List(0, data.size(), 0);
    return avi->riffs > 0;
}

std::vector<Frame> StreamChunks(const AviStream& stream)
{
    std::vector<Frame> frames;
    size_t pos = 0;
    for (size_t size : stream.chunkSizes) {
        frames.emplace_back(stream.chunks.begin() + long(pos), stream.chunks.begin() + long(pos + size));
        pos += size;
    }
    return frames;
}

// The format block is a DVINFO that ReadDvInfo fills from the frame, so the type describes that
// very material.
CMediaType InterleavedType(const Frame& firstFrame)
{
    CMediaType mt;
    mt.SetType(&MEDIATYPE_Interleaved);
    mt.SetSubtype(&MEDIASUBTYPE_dvsd);
    mt.SetFormatType(&FORMAT_DvInfo);
    mt.SetSampleSize(1);
    DVINFO info;
    dvdif::ReadDvInfo(firstFrame.data(), LONG(firstFrame.size()), &info);
    mt.SetFormat(reinterpret_cast<const BYTE*>(&info), sizeof(info));
    return mt;
}

// Describes the video-only form of DV, with a VIDEOINFOHEADER and a fixed sample size of one whole
// frame.
CMediaType DvVideoType(bool pal)
{
    CMediaType mt;
    mt.SetType(&MEDIATYPE_Video);
    mt.SetSubtype(&MEDIASUBTYPE_dvsd);
    mt.SetFormatType(&FORMAT_VideoInfo);
    mt.SetSampleSize(ULONG(dvdif::FrameSize(pal)));
    VIDEOINFOHEADER vih{};
    vih.AvgTimePerFrame = pal ? dvdif::kFrameTime625 : dvdif::kFrameTime525;
    vih.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    vih.bmiHeader.biWidth = 720;
    vih.bmiHeader.biHeight = pal ? 576 : 480;
    vih.bmiHeader.biPlanes = 1;
    vih.bmiHeader.biBitCount = 24;
    // The first field of a FOURCC-based subtype GUID is the FOURCC itself.
    vih.bmiHeader.biCompression = MEDIASUBTYPE_dvsd.Data1;
    vih.bmiHeader.biSizeImage = DWORD(dvdif::FrameSize(pal));
    mt.SetFormat(reinterpret_cast<const BYTE*>(&vih), sizeof(vih));
    return mt;
}

// Times are multiplied out from the index, so each stop equals the next start: at a frameTime of
// 400000, frame 2 runs from 800000 to 1200000.
std::vector<scripted::Sample> FrameScript(const std::vector<Frame>& frames, REFERENCE_TIME frameTime)
{
    std::vector<scripted::Sample> script;
    for (size_t i = 0; i < frames.size(); ++i)
        script.push_back(scripted::Timed(frames[i], REFERENCE_TIME(i) * frameTime, REFERENCE_TIME(i + 1) * frameTime));
    return script;
}

// width and height are those of the decoded output, so a caller that uses lowres passes the
// reduced size. A wrong size would cut the data at the wrong places.
std::vector<std::vector<BYTE>> FfmpegPictures(const std::filesystem::path& path, int width, int height, int lowres,
                                              const std::string& pixelFormat)
{
    std::vector<std::vector<BYTE>> pictures;
    const bool rgb = pixelFormat == "bgra";
    // -lowres stands before -i because it is an option of the decoder, not of the output.
    std::vector<std::string> args = {"-lowres", std::to_string(lowres), "-i", path.string()};
    if (rgb)
        args.insert(args.end(), {"-vf", "vflip"});
    args.insert(args.end(), {"-f", "rawvideo", "-pix_fmt", pixelFormat});
    auto out = fixtures::FfmpegClip(args, "." + pixelFormat);
    if (!out)
        return pictures;
    std::vector<BYTE> data = fixtures::FileContents<std::vector<BYTE>>(*out);
    const bool planar = pixelFormat == "yuv420p" || pixelFormat == "yuv411p";
    // Bytes per pixel in halves, to stay in integers: 8/2 for bgra, 3/2 for the planar formats,
    // 4/2 for packed 4:2:2. A 720x576 picture takes 1658880, 622080 or 829440 bytes.
    const size_t size = size_t(width) * size_t(height) * (rgb ? 8 : planar ? 3 : 4) / 2;
    for (size_t pos = 0; pos + size <= data.size(); pos += size)
        pictures.emplace_back(data.begin() + long(pos), data.begin() + long(pos + size));
    return pictures;
}

std::vector<int16_t> FfmpegAudio(const std::filesystem::path& path)
{
    std::vector<int16_t> samples;
    auto out = fixtures::FfmpegClip({"-i", path.string(), "-vn", "-f", "s16le", "-acodec", "pcm_s16le"}, ".s16");
    if (!out)
        return samples;
    std::vector<char> data = fixtures::FileContents<std::vector<char>>(*out);
    samples.resize(data.size() / 2);
    // The bytes are copied as they are, which relies on a little-endian host to match s16le.
    std::memcpy(samples.data(), data.data(), samples.size() * 2);
    return samples;
}

// A mean squared error of 25, such as a difference of 5 in every byte, gives 10 * log10(65025 /
// 25), about 34.2 dB.
double Psnr(const BYTE* a, const BYTE* b, size_t bytes, bool alpha)
{
    double sum = 0;
    size_t n = 0;
    for (size_t i = 0; i < bytes; ++i) {
        // In BGRA the alpha byte is at index 3 of each four.
        if (alpha && (i & 3) == 3)
            continue;
        const double d = double(a[i]) - double(b[i]);
        sum += d * d;
        ++n;
    }
    if (n == 0)
        return 0;
    // Equal pictures would divide by zero, so they get the fixed value 100. With no byte compared
    // the result is 0.
    if (sum == 0)
        return 100;
    return 10 * std::log10(255.0 * 255.0 / (sum / double(n)));
}

// Keeps three bytes for each 80-byte DIF block: the section type, the DIF sequence number and the
// block number. The masks drop the low bits of the first two ID bytes, which are not part of the
// position.
std::vector<BYTE> DifLayout(const Frame& frame)
{
    std::vector<BYTE> layout;
    for (size_t pos = 0; pos + 80 <= frame.size(); pos += 80) {
        layout.push_back(frame[pos] & 0xF0);
        layout.push_back(frame[pos + 1] & 0xF0);
        layout.push_back(frame[pos + 2]);
    }
    return layout;
}

// Fills one frame per call. The caller passes the same `at` again for the next frame, so the waves
// go on without a jump at the frame border.
void WriteFourChannelSound(std::vector<uint8_t>& frame, int samples, int64_t& at)
{
    std::vector<int16_t> pair[2];
    for (int p = 0; p < 2; ++p)
        for (int i = 0; i < samples; ++i)
            for (int c = 0; c < 2; ++c)
                pair[p].push_back(int16_t(9000 * std::sin(double(at + i) * (p + 1) * (c + 2) * 0.01)));
    at += samples;
    // Taken only after both vectors are full, since push_back may move their storage.
    const int16_t* stereo[2] = {pair[0].data(), pair[1].data()};
    dvdif::WriteAudio(frame.data(), LONG(frame.size()), 32000, 2, stereo, samples);
}

}  // namespace dvtest
