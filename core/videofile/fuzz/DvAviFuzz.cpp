// Fuzz target: a file typed and indexed as DV AVI or raw DV, its frames and packs read, scanned with
// a CSV export, copied block by block, and its program chunks read and rewritten. The input lives
// in an anonymous memory file opened by path, as the model opens files from disk.

#include "core/videofile/VideoFile.h"
#include "tests/fixtures/MemoryFile.h"
#include "win32/Kernel.h"

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace {

// Larger inputs are turned away before anything is copied or opened, which bounds the time and
// memory of one run.
constexpr size_t kMaxInput = 4u << 20;
constexpr int64_t kMaxScanFrames = 48;
constexpr int64_t kMaxBlock = 8 << 20;

using fixtures::MemoryFile;

// Turns INVALID_HANDLE_VALUE into null, so callers can test the result with a plain if. The caller
// owns the handle and closes it. Both sharing flags are set so that the path can be open elsewhere
// at the same time.
HANDLE OpenHandle(const MemoryFile& f, bool writable)
{
    HANDLE h = CreateFile(f.path.c_str(), writable ? GENERIC_READ | GENERIC_WRITE : GENERIC_READ,
                          FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    return h == INVALID_HANDLE_VALUE ? nullptr : h;
}

void ReadFrames(CVideoFile& file)
{
    const int64_t count = file.GetFrameCount();
    std::vector<BYTE> frame(file.GetFrameSize());
    // Covers the first, second, middle and last frame and one position past each end. With 10
    // frames that is 0, 1, 5, 9, 10 and -1; with none, every position is out of range.
    for (int64_t n : {int64_t(0), int64_t(1), count / 2, count - 1, count, int64_t(-1)}) {
        bool missing = false;
        if (!file.ReadFrame(n, frame.data(), &missing))
            continue;
        // The pack steps run only on a frame that was read, since the buffer is reused from one
        // position to the next.
        file.FillPackTable();
        file.GatherPacks(frame.data(), frame.size());
        file.DecodePacks();
    }
    int32_t a, b, c, d, e, f;
    BYTE zone;
    bool drop;
    file.ReadFrameTimecode(0, &a, &b, &c, &d, &drop);
    file.ReadFrameTimecode(count - 1, &a, &b, &c, &d, &drop);
    file.ReadFrameTimecodeFromFile(file.GetFileHandle(), &a, &b, &c, &d, &drop);
    file.ReadFirstFrameMetadata(&a, &b, &c, &d, &e, &f, &zone);
    file.ReadFrameDate(count - 1, &a, &b, &c, &d);
    file.IncrementTimecode(a, b, c, d);
    file.FramesToTimecode(count, a, b, c, d);
}

void Scan(CVideoFile& file, const MemoryFile& csv)
{
    // A scan goes through the whole file, so longer inputs skip it to keep each run short.
    if (file.GetFrameCount() > kMaxScanFrames)
        return;
    HANDLE out = OpenHandle(csv, true);
    file.SetCsvExport(out, 2, 0, 0, file.GetFrameCount(), 1, 1, false);
    file.SetSceneMask(DvChangeRecDateTime | DvChangeTimecode | DvChangeRecStart);
    file.ScanWithProgress(nullptr);
    // The export is set to a null handle before the close, so the file object is not left with a
    // closed one.
    file.SetCsvExport(nullptr, 2, 0, 0, 0, 1, 0, true);
    if (out)
        CloseHandle(out);
    int64_t at = 0;
    file.GetNextSceneStart(0, &at);
    file.GetPrevSceneStart(file.GetFrameCount(), &at);
}

void CopyBlocks(CVideoFile& file)
{
    const int64_t largest = file.GetLargestBlock();
    // The block size derives from the input, so it is bounded here before it becomes an
    // allocation.
    if (largest <= 0 || largest > kMaxBlock)
        return;
    std::vector<BYTE> buffer(size_t(largest) + 16);
    DWORD size = 0;
    if (!file.ReadHeaderBlock(buffer.data(), &size))
        return;
    // Reads up to one block more than there are frames, so that the call after the last frame is
    // exercised too: 2 frames allow 3 calls. A failed read or 64 calls end it sooner.
    for (int64_t n = 0; n <= file.GetFrameCount() && n < 64 && file.ReadNextFrame(buffer.data(), &size); ++n) {
    }
    file.ReadTrailerBlock(buffer.data(), &size);
}

void ReadChunks(CVideoFile& file)
{
    file.GetReelName();
    file.GetTdatTimecode();
    file.FindInfoPlaceholder(file.GetFileHandle());
    DWORD listSize = 0;
    file.FindListChunk(0x4F464E49 /* INFO */, true, &listSize);
    file.ReadTdatChunk(&listSize);
    int64_t total = 0;
    file.CollectMetadataChunks(&total);
}

void Rewrite(const MemoryFile& input, const MemoryFile& target)
{
    CVideoFile file;
    if (!file.Open(input.path.c_str(), true))
        return;
    int64_t total = 0;
    // The copy relies on the chunks gathered by this call, so it is made only when the gathering
    // succeeds.
    if (file.CollectMetadataChunks(&total)) {
        if (HANDLE out = OpenHandle(target, true)) {
            file.CopyMetadataChunksTo(out);
            CloseHandle(out);
        }
    }
    file.RewriteTdatTimecode(1, 2, 3, 4, true);
    // Reading back after each write makes the parser work on chunks the program has just written.
    file.GetTdatTimecode();
    file.WriteTdatChunk(5, 6, 7, 8, false);
    file.GetReelName();
    file.InsertVideoPropertiesChunk(16, 9, true);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Static, so the files are created on the first call and reused by later ones.
    static const MemoryFile input("dv-avi-input"), csv("dv-avi-csv"), target("dv-avi-target");
    if (size > kMaxInput || !input.Fill(data, size))
        return 0;
    {
        // The inner block destroys this object before Rewrite opens the same path again.
        CVideoFile file;
        int32_t status = 0, type = 0;
        if (!file.Open(input.path.c_str(), false, &status, &type))
            return 0;
        if (type == VideoFileDvAvi1 || type == VideoFileDvAvi2 || type == VideoFileRawDv) {
            if (file.BuildFrameIndex()) {
                ReadFrames(file);
                Scan(file, csv);
                CopyBlocks(file);
            }
        }
        // Runs for whatever type was opened, and also when the frame index could not be built.
        ReadChunks(file);
        // Raw DV has no RIFF chunks, so only the two AVI types go on to the rewrite.
        if (type != VideoFileDvAvi1 && type != VideoFileDvAvi2)
            return 0;
    }
    // The program's own chunks are written into a copy of the input that gets every rewrite.
    if (target.Fill(data, size))
        Rewrite(input, target);
    return 0;
}
