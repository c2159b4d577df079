// Fuzz target: a file parsed as a movie with its camera metadata, and every metadata track read.

#include "core/mp4/Mp4Movie.h"
#include "core/testsupport/Mp4TestReaders.h"

#include <algorithm>
#include <cstdint>

using namespace Mpeg4DemuxNamespace;

namespace {

void ReadTrack(Mp4Track& t)
{
    // Six samples for each track keep one input with a huge sample count from taking all the time.
    const int32_t count = std::min(t.Index()->sampleCount, 6);
    GpsFixValues fix;
    RtmdValues values;
    for (int32_t n = 0; n < count; ++n) {
        t.ParseNmeaSample(n, &fix);
        int32_t y, mo, d, h, mi;
        double s;
        bool valid;
        t.ReadDateTextSample(n, &y, &mo, &d, &h, &mi, &s, &valid);
        t.ParseRtmdSample(n, &values, &fix);
        t.ReadCammFix(n, n + 1, &fix);
        t.ParseGpmfGps5(n, 0, &fix);
        // A sample without fixes makes this index -1, which the parser has to turn down.
        t.ParseGpmfGps5(n, t.GpmfFixCount(n) - 1, &fix);
        const int64_t at = t.TimeTable()->TimeOfSample(n);
        // This time is off the sample's start, unlike the lookup by at below.
        t.ParseGpmfSample(at + 1234567, &fix);
        int32_t sample, index;
        t.MetaPositionAt(at, &sample, &index);
    }
}

void Run(AtomReader& source)
{
    Mp4Movie movie(mp4test::MakeRoot(source));
    int tracks = 0;
    // The counter moves only for metadata tracks, so the first four of those are read, however
    // many others lie between.
    for (const auto& t : movie.tracks)
        if (Mp4IsMetadataKind(t->GetKind()) && tracks++ < 4)
            ReadTrack(*t);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (4u << 20))
        return 0;
    mp4test::MemoryAtomReader file(data, size, false);
    Run(file);
    // The second pass repeats the run over the same bytes with the reader's last argument set,
    // which changes how boxes get at their data.
    mp4test::MemoryAtomReader held(data, size, true);
    Run(held);
    return 0;
}
