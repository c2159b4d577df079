// Fuzz target: a file as a box tree, every track built, its tables walked, its media types offered
// and its first samples written through the format handlers.

#include "core/mp4/Mp4FormatHandler.h"
#include "core/mp4/Mp4Track.h"
#include "core/testsupport/Mp4TestReaders.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

using namespace Mpeg4DemuxNamespace;

namespace {

// These limits keep the work bounded when an input declares huge counts or sizes.
constexpr int kMaxNodes = 4000;
constexpr int32_t kMaxSamples = 300;
constexpr int32_t kMaxBuffer = 1 << 20;

// The node count is shared by the whole recursion, so the budget holds for the tree and not for
// each level; the depth limit bounds the stack.
void Walk(Atom* atom, int depth, int& nodes)
{
    if (depth > 8)
        return;
    const int32_t n = atom->ChildCount();
    for (int32_t i = 0; i < n && nodes < kMaxNodes; ++i, ++nodes) {
        Atom* c = atom->Child(i);
        // The hold must outlive the reads through pl, which is a view of the payload.
        AtomPayloadHold hold(c);
        const ByteRange pl = hold.Payload();
        // The volatile sink keeps the compiler from dropping the reads. With a payload under four
        // bytes the second offset falls outside it, which tries the range check of BE32.
        volatile uint32_t sink = pl.BE32(0) ^ pl.BE32(pl.Size() - 4);
        (void)sink;
        BYTE head[16];
        // Reads at most 16 bytes, fewer for a shorter box and none when the length is not
        // positive.
        c->Read(0, std::min<int64_t>(16, c->Length()) > 0 ? int32_t(std::min<int64_t>(16, c->Length())) : 0, head);
        Walk(c, depth + 1, nodes);
    }
}

void Deliver(FormatHandler& h, Mp4Track& t, AtomReader* root)
{
    const auto& index = *t.Index();
    // The buffer follows the largest declared sample but stops at 1 MiB, so a handler may be given
    // less room than it asked for.
    const int32_t capacity = std::min(h.MaxOutputSize(index.largestSampleSize), kMaxBuffer);
    std::vector<BYTE> buffer(size_t(std::max(capacity, 1)));
    h.StartStream();
    for (int32_t n = 0; n < std::min(index.sampleCount, 8); ++n)
        h.WriteData(buffer.data(), capacity, &root, index.GetSampleOffset(n), index.SampleSize(n));
}

void Exercise(Mp4Track& t)
{
    auto& index = *t.Index();
    auto& sync = *t.SyncTable();
    auto& time = *t.TimeTable();
    // The tables are walked for at most 300 samples; for shorter tracks count is also the first
    // index past the end, which the sync lookups below use.
    const int32_t count = std::min(index.sampleCount, kMaxSamples);
    for (int32_t n = 0; n < count; ++n) {
        index.SampleSize(n);
        index.GetSampleOffset(n);
        int32_t chunk, at, per;
        index.SampleChunk(n, &chunk, &at, &per);
        time.TimeOfSample(n);
        time.GetSampleDuration(n);
        int64_t num, den;
        time.GetSampleDurationFraction(n, &num, &den);
        time.CompositionOffsetOf(n);
        sync.IsSyncSample(n);
    }
    sync.SyncSampleBefore(count);
    sync.NextSyncSample(count / 2);
    const int64_t total = time.TotalDuration();
    // Times before the start, inside, at and just past the end, and both extremes. The check on
    // total avoids signed overflow in total + 1.
    for (int64_t t0 : {int64_t(-1), int64_t(0), total / 3, total, total < INT64_MAX ? total + 1 : total, INT64_MAX,
                       INT64_MIN})
        time.SampleAtTime(t0);
    // The last sample and then the first makes the lookup jump backwards after the forward walk;
    // an empty track asks for sample -1.
    time.TimeOfSample(count - 1);
    time.TimeOfSample(0);

    BYTE sample[64];
    int32_t read = 0;
    t.ReadSample(0, sample, sizeof sample, &read);
    if (index.largestSampleSize <= kMaxBuffer)
        t.ProbeDvInfo([](const BYTE* frame, int32_t size, int32_t, BYTE info[32]) {
            // The size check must come first, since the copy takes 32 bytes from the frame.
            if (size < 32 || frame[0] != 0x1F)
                return false;
            std::memcpy(info, frame, 32);
            return true;
        });

    Mp4TrackFormat& f = *t.Format();
    for (int32_t i = 0; i < 3; ++i) {
        // Zeroed for each round, and freed only after GetOutputMediaType has filled it.
        AM_MEDIA_TYPE mt{};
        if (!f.GetOutputMediaType(&mt, i))
            continue;
        // The format's own handler is used only after the type was accepted; it stays the format's
        // property, while the one from CreateHandler below is owned here.
        if (f.SetOutputMediaType(mt) && f.Handler())
            Deliver(*f.Handler(), t, t.Root());
        FreeMediaType(mt);
    }
    std::unique_ptr<FormatHandler> own(f.CreateHandler());
    if (own)
        Deliver(*own, t, t.Root());
}

void Run(AtomReader& source)
{
    auto root = mp4test::MakeRoot(source);
    int nodes = 0;
    Walk(root.get(), 0, nodes);

    Atom* moov = root->FindChild(Mp4FourCC("moov"));
    if (!moov)
        return;
    AtomPayloadHold mvhd(moov->FindChild(Mp4FourCC("mvhd")));
    const ByteRange p = mvhd.Payload();
    // Version 1 of mvhd stores its two times in 64 bits, which moves the time scale from byte 12
    // (4 + 4 + 4) to byte 20 (4 + 8 + 8).
    const int32_t scale = int32_t(p.U8(0) == 1 ? p.BE32(20) : p.BE32(12));
    int32_t ordinal = 0;
    for (int32_t i = 0; i < moov->ChildCount() && ordinal < 16; ++i) {
        Atom* trak = moov->Child(i);
        if (trak->Type() != Mp4FourCC("trak"))
            continue;
        // Only trak boxes take an ordinal, so other children of moov leave no gaps, and at most 16
        // tracks are built.
        Mp4Track track(trak, nullptr, root, scale, ordinal++);
        if (track.TrackBox())
            Exercise(track);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (4u << 20))
        return 0;
    mp4test::MemoryAtomReader file(data, size, false);
    Run(file);
    // The same bytes through a source held in memory, where boxes borrow their bytes.
    mp4test::MemoryAtomReader held(data, size, true);
    Run(held);
    return 0;
}
