// Writing WMV through the WMV writer filter, as the burn-in program's output chain does:
//
//     bench_wmv_write [--folder=DIR] [--seconds=120] [--quality-index=21] [--out=FILE] [FRAMES]
//     bench_wmv_write --quantiser [--quality-index=21]
//     bench_wmv_write --hour [--folder=DIR] [--out=FILE]
//
// The first form writes SECONDS of 1280x720 RGB24 frames at 25 fps (the 100 frames of FRAMES, a raw
// BGR24 file whose rows run bottom up as RGB24 samples lay them out, which ffmpeg makes when none
// is given, over and over) with 48 kHz stereo PCM (a raw file of 4 s, over and over) into a .wmv,
// and prints the memory the process held as it went; pair it with `ffmpeg -stream_loop ... -vf vflip
// -c:v wmv2 -q:v Q -g 125 -c:a pcm_s16le` on the same files (bench/run does), Q being what
// --quantiser prints. The last form writes an hour of 640x360 frames
// whose number is drawn in them, with sound, and checks the file: duration, frame count, and that
// the frame a seek to 55:00 finds through the index is frame 82,500.

#include "BenchInput.h"

#include "com/ComPtr.h"
#include "com/OleAuto.h"
#include "dshow/base/Streams.h"
#include "fixtures/Tools.h"
#include "writers/AsfMuxFilter.h"
#include "wmf/VideoEncoder.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// Reference time counts 100 ns units, so 400,000 is 40 ms, one frame at 25 fps. Audio pieces last
// as long, which lets both pins stamp their samples with this one duration.
constexpr REFERENCE_TIME kFrame = 400000;
// 48000 * 4 / 25 = 7,680 bytes, or 1,920 stereo sample pairs.
constexpr LONG kPcmPiece = 48000 * 4 / 25;  // 40 ms of 48 kHz stereo 16-bit
// 100 frames at 25 fps last 4 s, the length of the sound MakeSound produces, so picture and sound
// come round to their starts together.
constexpr int kLoopFrames = 100;
// An hour at 25 fps is 90,000 frames: 17 bits count to 131,071, while 16 would stop at 65,535.
constexpr int kCodeBits = 17;  // enough for the frames of an hour

KOBU_DEFINE_GUID(CLSID_BenchWmvSource, 0x7A1B0312, 0x1111, 0x4222, 0x83, 0x33, 0x44, 0x44, 0x55, 0x55, 0x66, 0x52);

// Takes the VmRSS figure of the process from Linux's /proc; atol skips the blanks after the six
// characters of the label. Returns 0 when the line is not found.
long ResidentKilobytes()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return std::atol(line.c_str() + 6);
    return 0;
}

// Fills sample n of a stream: false at its end.
using Fill = std::function<bool(int n, BYTE* data)>;

// An output pin with one fixed media type whose samples all have the same size and duration. The
// streaming thread of CSourceStream calls FillBuffer repeatedly, and the Fill callback supplies
// the bytes for a running sample number, so the callbacks run on that thread and not on the one
// that called Write.
class BenchPin : public CSourceStream {
public:
    BenchPin(CSource* filter, HRESULT* phr, const char* name, const CMediaType& mt, LONG size, REFERENCE_TIME duration,
             Fill fill)
        : CSourceStream("Bench pin", phr, filter, name), m_type(mt), m_size(size), m_duration(duration),
          m_fill(std::move(fill))
    {
    }
    HRESULT GetMediaType(CMediaType* pmt) override
    {
        *pmt = m_type;
        return S_OK;
    }
    HRESULT DecideBufferSize(IMemAllocator* alloc, ALLOCATOR_PROPERTIES* props) override
    {
        props->cBuffers = 4;
        // A Fill writes a whole sample of m_size bytes at once, so no buffer may be smaller than
        // that.
        props->cbBuffer = m_size;
        props->cbAlign = 1;
        ALLOCATOR_PROPERTIES actual{};
        return alloc->SetProperties(props, &actual);
    }
    HRESULT OnThreadStartPlay() override
    {
        // Numbering restarts with each run, so content and time stamps both begin again at sample
        // 0.
        m_next = 0;
        return S_OK;
    }
    HRESULT FillBuffer(IMediaSample* sample) override
    {
        BYTE* p = nullptr;
        sample->GetPointer(&p);
        // S_FALSE makes the base class end the stream; the buffer just obtained is not delivered.
        if (!m_fill(m_next, p))
            return S_FALSE;
        sample->SetActualDataLength(m_size);
        // Times are computed from the sample number and not accumulated: sample 3 runs from
        // 1,200,000 to 1,600,000. The product is 64-bit because m_duration is.
        REFERENCE_TIME start = m_next * m_duration, stop = start + m_duration;
        sample->SetTime(&start, &stop);
        // Uncompressed samples depend on no earlier one, so each is a valid starting point.
        sample->SetSyncPoint(TRUE);
        ++m_next;
        return S_OK;
    }

private:
    CMediaType m_type;
    LONG m_size;
    REFERENCE_TIME m_duration;
    Fill m_fill;
    int m_next = 0;
};

// A source filter with a video pin and an audio pin. The order of creation fixes their indexes, 0
// and 1, which Write relies on when it pairs them with the writer's inputs.
class BenchSource : public CSource {
public:
    BenchSource(HRESULT* phr, const CMediaType& video, LONG videoSize, Fill frames, Fill sound)
        : CSource("Bench source", nullptr, CLSID_BenchWmvSource)
    {
        // The pin adds itself to the filter in its base constructor and CSource deletes its pins,
        // so the bare new needs no matching delete here.
        new BenchPin(this, phr, "Video", video, videoSize, kFrame, std::move(frames));
        // The fields agree with each other: 2 channels of 16 bits make 4-byte blocks, and 48,000
        // of these a second make 192,000 bytes. No extra format bytes follow.
        WAVEFORMATEX wfx{WAVE_FORMAT_PCM, 2, 48000, 192000, 4, 16, 0};
        CMediaType pcm;
        pcm.SetType(&MEDIATYPE_Audio);
        pcm.SetSubtype(&MEDIASUBTYPE_PCM);
        pcm.SetFormatType(&FORMAT_WaveFormatEx);
        pcm.SetFormat(reinterpret_cast<const BYTE*>(&wfx), sizeof(wfx));
        new BenchPin(this, phr, "Audio", pcm, kPcmPiece, kFrame, std::move(sound));
    }
};

// Writes the streams into out; the memory held at each tenth of the way is printed.
bool Write(const std::string& out, LONG width, LONG height, int frames, DWORD qualityIndex, const Fill& picture,
           const Fill& sound)
{
    CComPtr<IBaseFilter> filter;
    if (FAILED(CreateAsfMuxFilter(&filter)))
        return false;
    CComQIPtr<IAsfMuxFilter> control(filter);
    control->SetQualityIndex(qualityIndex);
    control->SetEndAllOnFirstEnd(FALSE);
    control->SetVideoNeverWaits(TRUE);
    if (FAILED(control->CreateFileSink(out.c_str(), TRUE, nullptr))) {
        std::fprintf(stderr, "cannot write %s\n", out.c_str());
        return false;
    }
    CMediaType video;
    KobuFillVideoType(&video, MEDIASUBTYPE_RGB24, width, height, kFrame);
    const LONG size = LONG(video.GetSampleSize());
    std::vector<long> resident;
    // Runs on the video pin's thread. It holds references to frames and resident, so both must
    // outlive the source; they do, because the graph and the source reference are declared later
    // and therefore released first.
    auto frame = [&](int n, BYTE* data) {
        if (n >= frames)
            return false;
        // 3,000 frames give a reading every 300. Below 10 frames the division yields 0, and max
        // turns that into a step of 1 to avoid a modulo by zero. A count that is no multiple of
        // ten can give an extra reading: 1,009 frames step by 100 and are read 11 times.
        if (n % std::max(frames / 10, 1) == 0)
            resident.push_back(ResidentKilobytes());
        return picture(n, data);
    };
    // Sound stops at the same sample number as the picture, and since both use 40 ms samples the
    // two streams end at the same time.
    auto audio = [&](int n, BYTE* data) { return n < frames && sound(n, data); };
    HRESULT hr = S_OK;
    auto* source = new BenchSource(&hr, video, size, frame, audio);
    // Holds a reference of its own from here on, so the raw pointer stays valid for the pin loop
    // below.
    CComPtr<IBaseFilter> sourceRef(source);
    CComPtr<IGraphBuilder> graph;
    CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&graph));
    // Without a reference clock the graph runs as fast as its filters pass samples on, not in real
    // time, which is what a speed measurement needs.
    CComQIPtr<IMediaFilter>(graph)->SetSyncSource(nullptr);
    graph->AddFilter(source, "Source");
    graph->AddFilter(filter, "WMWriter");
    // InputPin belongs to the concrete class and not to IBaseFilter. The cast holds only as long
    // as CreateAsfMuxFilter returns a CAsfMuxFilter.
    auto* asf = static_cast<CAsfMuxFilter*>(filter.p);
    for (int i = 0; i < source->GetPinCount(); ++i) {
        // The filter offers its next free input once the one before is connected.
        asf->GetPinCount();
        // Inputs are numbered from 1 and the source's pins from 0: video goes to input 1, audio to
        // input 2. ConnectDirect puts no converter between them, so the writer has to accept the
        // source's types as they are.
        CAsfMuxInputPin* in = asf->InputPin(WORD(i + 1));
        if (!in || FAILED(graph->ConnectDirect(source->GetPin(i), in, nullptr))) {
            std::fprintf(stderr, "cannot connect the source\n");
            return false;
        }
    }
    CComQIPtr<IMediaControl> control2(graph);
    CComQIPtr<IMediaEventEx> events(graph);
    if (FAILED(control2->Run()))
        return false;
    LONG code = 0;
    LONG_PTR p1, p2;
    // Each event's parameters have to be released, including those of events that are otherwise
    // ignored. The last code is kept, because it decides below between success and failure.
    while (events->GetEvent(&code, &p1, &p2, INFINITE) == S_OK) {
        events->FreeEventParams(code, p1, p2);
        if (code == EC_COMPLETE || code == EC_ERRORABORT)
            break;
    }
    // Stop comes before the readings are printed, since it ends the pin threads and nothing adds
    // to resident any more. Its result counts too: a completed run whose Stop fails is reported as
    // a failed write.
    hr = control2->Stop();
    std::printf("memory (kB) at each tenth:");
    for (long kb : resident)
        std::printf(" %ld", kb);
    std::printf("\n");
    if (code != EC_COMPLETE || FAILED(hr)) {
        std::fprintf(stderr, "writing failed: event %ld, stop 0x%08x\n", long(code), unsigned(hr));
        return false;
    }
    return true;
}

// The frame's number as kCodeBits blocks across the top of the picture (white for a one),
// bottom-up BGR24 rows.
void DrawNumber(BYTE* data, LONG width, LONG height, int n)
{
    // Rows are taken as unpadded. RGB24 rows are aligned to 4 bytes, so this holds for widths such
    // as 640, whose rows take 1,920 bytes.
    const LONG stride = width * 3;
    // 640 / 17 gives blocks of 37 pixels, 629 in all; the remaining 11 at the right keep the
    // background.
    const LONG block = width / kCodeBits;
    std::memset(data, 0x40, size_t(stride) * size_t(height));
    // The lowest bit is leftmost. Frame 82,500 is 65,536 + 16,384 + 512 + 64 + 4, so blocks 16,
    // 14, 9, 6 and 2 are white.
    for (int bit = 0; bit < kCodeBits; ++bit) {
        const BYTE value = (n >> bit) & 1 ? 0xF0 : 0x10;
        for (LONG y = 0; y < block; ++y) {
            // The picture's top row is the last in memory, so y = 0 addresses row height - 1.
            BYTE* row = data + size_t(height - 1 - y) * size_t(stride) + size_t(bit * block) * 3;
            // Two pixels (6 bytes) stay gray on either side of the block, so neighbours are 4
            // pixels apart and blurring at the edges stays away from the centre that ReadNumber
            // samples.
            std::memset(row + 6, value, size_t(block - 4) * 3);
        }
    }
}

// The number read back from a decoded gray picture.
int ReadNumber(const std::vector<BYTE>& gray, LONG width)
{
    // Must match DrawNumber's layout, so width has to be that of the drawn picture. The decoded
    // rows run top down and need no flip.
    const LONG block = width / kCodeBits;
    int n = 0;
    for (int bit = 0; bit < kCodeBits; ++bit)
        if (gray[size_t(block / 2) * size_t(width) + size_t(bit * block + block / 2)] > 128)
            n |= 1 << bit;
    return n;
}

// Returns 0 only when the frame found at 55:00 carries the expected number; the duration and
// packet counts are printed for the reader to judge.
int Hour(const benchinput::CommandLine& cl)
{
    const LONG width = 640, height = 360;
    const int frames = 3600 * 25;
    const benchinput::fs::path folder = cl.Text("--folder", "");
    const std::string out =
        cl.Text("--out", ((folder.empty() ? benchinput::fs::temp_directory_path() : folder) / "wmv_hour.wmv").string());
    const auto started = std::chrono::steady_clock::now();
    const bool ok = Write(
        out, width, height, frames, 21, [&](int n, BYTE* data) { DrawNumber(data, width, height, n); return true; },
        [&](int n, BYTE* data) {
            auto* s = reinterpret_cast<int16_t*>(data);
            // The phase follows from the absolute sample index, n * 1,920 + i, so the tone runs on
            // without a click between pieces. Over an hour the integer part, doubled, stays below
            // 345,600,000 and fits an int.
            for (int i = 0; i < kPcmPiece / 4; ++i)
                s[2 * i] = s[2 * i + 1] = int16_t(8000 * std::sin((n * (kPcmPiece / 4) + i) * 2 * M_PI * 440 / 48000));
            return true;
        });
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    if (!ok)
        return 1;
    std::printf("wrote an hour in %.1f s: %s, %.1f MB\n", seconds, out.c_str(),
                double(benchinput::fs::file_size(out)) / 1e6);
    // Counting packets reads the whole file without decoding it, which keeps this quick for an
    // hour of video.
    const auto probe = fixtures::RunProgram({"ffprobe", "-v", "error", "-count_packets", "-show_entries",
                                             "format=duration:stream=codec_type,nb_read_packets", "-of",
                                             "default=noprint_wrappers=1", out});
    std::printf("%s", probe.out.c_str());
    const std::string gray = out + ".5500.gray";
    // With -ss ahead of -i ffmpeg seeks in the input instead of decoding up to the position, so
    // the file's index is put to use.
    fixtures::RunProgram({"ffmpeg", "-v", "error", "-nostdin", "-y", "-ss", "3300", "-i", out, "-frames:v", "1", "-f",
                          "rawvideo", "-pix_fmt", "gray", gray});
    std::ifstream in(gray, std::ios::binary);
    const std::vector<BYTE> picture((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // One gray byte per pixel makes 230,400 bytes. A file that could not be opened leaves the
    // vector empty and is caught here, before ReadNumber indexes into it.
    if (picture.size() != size_t(width) * size_t(height)) {
        std::fprintf(stderr, "no frame at 55:00\n");
        return 1;
    }
    const int found = ReadNumber(picture, width);
    std::printf("the seek to 55:00 found frame %d (expected %d)\n", found, 3300 * 25);
    return found == 3300 * 25 ? 0 : 1;
}

// The flip gives the bottom-up rows an RGB24 sample needs. The file holds 100 frames of 2,764,800
// bytes.
bool MakeFrames(const benchinput::fs::path& path)
{
    return fixtures::RunProgram({"ffmpeg", "-v", "error", "-nostdin", "-y", "-f", "lavfi", "-i",
                                 "testsrc2=s=1280x720:r=25", "-frames:v", std::to_string(kLoopFrames), "-vf", "vflip",
                                 "-pix_fmt", "bgr24", "-f", "rawvideo", path.string()})
               .exitCode == 0;
}

// 4 s at 192,000 bytes a second are 768,000 bytes, exactly 100 pieces of kPcmPiece.
bool MakeSound(const benchinput::fs::path& path)
{
    return fixtures::RunProgram({"ffmpeg", "-v", "error", "-nostdin", "-y", "-f", "lavfi", "-i",
                                 "sine=f=440:r=48000:d=4", "-ac", "2", "-f", "s16le", "-c:a", "pcm_s16le",
                                 path.string()})
               .exitCode == 0;
}

} // namespace

int main(int argc, char** argv)
{
    benchinput::CommandLine cl;
    if (!cl.Parse(argc, argv, 1, {"--folder", "--seconds", "--quality-index", "--out", "--quantiser", "--hour"},
                  "bench_wmv_write [--folder=DIR] [--seconds=N] [--quality-index=N] [--out=FILE] [FRAMES] | "
                  "--quantiser [--quality-index=N] | --hour [--folder=DIR] [--out=FILE]"))
        return 2;
    const DWORD index = DWORD(cl.Number("--quality-index", 21));
    if (cl.Has("--quantiser")) {
        // The index is capped at 28, so a larger one prints that entry's quantiser instead of
        // reading further on.
        std::printf("%d\n", KobuWmvEncoder::Quantiser(CAsfMuxFilter::kWmvQualityTable[std::min<DWORD>(index, 28)]));
        return 0;
    }
    // Has to precede the creation of the filter graph in Write; the quantiser query above returns
    // without using COM.
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    if (cl.Has("--hour"))
        return Hour(cl);
    const benchinput::fs::path folder = cl.Text("--folder", "");
    const benchinput::fs::path frames = benchinput::GivenOrMade(cl.file, folder, "wmv_frames_1280x720_bottom_up.bgr", MakeFrames);
    const benchinput::fs::path sound = benchinput::GivenOrMade({}, folder, "wmv_sound_48k.pcm", MakeSound);
    if (frames.empty() || sound.empty()) {
        std::fprintf(stderr, "no input\n");
        return 1;
    }
    const LONG width = 1280, height = 720;
    const size_t frameBytes = size_t(width) * size_t(height) * 3;
    const int framesFd = open(frames.c_str(), O_RDONLY | O_CLOEXEC);
    const int soundFd = open(sound.c_str(), O_RDONLY | O_CLOEXEC);
    // The file position this moves does not matter, as the callbacks read with pread at explicit
    // offsets.
    const off_t soundBytes = lseek(soundFd, 0, SEEK_END);
    // The size test also catches a failed lseek, which returns -1, and guarantees at least one
    // whole piece, so the modulo in the sound callback never divides by zero.
    if (framesFd < 0 || soundFd < 0 || soundBytes < kPcmPiece) {
        std::fprintf(stderr, "cannot read the inputs\n");
        return 1;
    }
    const std::string out = cl.Text("--out", frames.string() + ".kobu.wmv");
    const auto started = std::chrono::steady_clock::now();
    const int count = int(cl.Number("--seconds", 120) * 25);
    const bool ok = Write(
        out, width, height, count, index,
        [&](int n, BYTE* data) {
            // Frame 250 reads frame 50 of the file, at byte 138,240,000. A given file has to hold
            // all 100 frames, because a short read returns false and ends the video.
            return pread(framesFd, data, frameBytes, off_t(n % kLoopFrames) * off_t(frameBytes)) == ssize_t(frameBytes);
        },
        [&](int n, BYTE* data) {
            // Only whole pieces are looped; a remainder at the file's end is left out.
            const off_t pieces = soundBytes / kPcmPiece;
            return pread(soundFd, data, kPcmPiece, off_t(n % pieces) * kPcmPiece) == kPcmPiece;
        });
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    // The pin threads read through these descriptors, so they are closed only after Write has
    // returned.
    close(framesFd);
    close(soundFd);
    if (!ok)
        return 1;
    std::printf("%d frames in %.2f s (%.1f frames a second) into %s\n", count, seconds, count / seconds, out.c_str());
    return 0;
}
