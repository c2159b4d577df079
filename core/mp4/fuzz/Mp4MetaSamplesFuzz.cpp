// Fuzz target: the samples of one timed metadata track, wrapped into a movie beside a video track.
// The first byte chooses the kind of track; the rest is split into samples at 0xFE 0xFE 0xFE 0xFE.

#include "core/mp4/Mp4Movie.h"
#include "core/testsupport/Mp4TestReaders.h"
#include "fixtures/GpsFixtures.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

using namespace Mpeg4DemuxNamespace;

namespace {

struct Kind {
    const char* handler;
    const char* entry;
};
// The order is part of the input format: the first byte modulo 5 picks the row, so 7 picks gpmd.
// The seeds of MetaFuzzSeedsTest use the same numbers and must follow a reordering.
constexpr Kind kKinds[] = {{"text", "text"}, {"meta", "rtmd"}, {"meta", "gpmd"}, {"camm", "camm"}, {"meta", "fdsc"}};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > (1u << 20))
        return 0;
    const Kind& kind = kKinds[data[0] % (sizeof kKinds / sizeof kKinds[0])];
    // One sample exists from the start, so back() is valid and an input of the selector alone
    // gives one empty sample.
    std::vector<fixtures::Bytes> samples(1);
    static const uint8_t kSplit[4] = {0xFE, 0xFE, 0xFE, 0xFE};
    for (size_t i = 1; i < size; ++i) {
        // Once there are 16 samples, further separators stay in the last one as data.
        if (i + 4 <= size && std::memcmp(data + i, kSplit, 4) == 0 && samples.size() < 16) {
            samples.emplace_back();
            // With the loop's own increment this passes the four separator bytes.
            i += 3;
            continue;
        }
        samples.back().push_back(data[i]);
    }
    fixtures::Mp4MovieSpec plan;
    plan.tracks.push_back(fixtures::PlaceholderVideoTrack(4));
    plan.tracks.push_back(fixtures::MetadataTrack(kind.handler, kind.entry, samples, 1000, 500));
    mp4test::MemoryAtomReader source(fixtures::BuildMovie(plan));
    Mp4Movie movie(mp4test::MakeRoot(source));
    if (movie.tracks.size() < 2)
        return 0;
    Mp4Track& t = *movie.tracks.back();
    GpsFixValues fix;
    RtmdValues values;
    for (int32_t n = 0; n < int32_t(samples.size()); ++n) {
        // Each reader gets each sample whatever the track's kind, so it also meets data meant for
        // another.
        t.ParseNmeaSample(n, &fix);
        int32_t y, mo, d, h, mi;
        double s;
        bool valid;
        t.ReadDateTextSample(n, &y, &mo, &d, &h, &mi, &s, &valid);
        t.ParseRtmdSample(n, &values, &fix);
        t.ReadCammFix(n, n, &fix);
        const int32_t fixes = t.GpmfFixCount(n);
        // First, middle, last and one past the last; without fixes these become 0, 0, -1 and 0.
        for (int32_t m : {0, fixes / 2, fixes - 1, fixes})
            t.ParseGpmfGps5(n, m, &fix);
        // The start, middle and last unit of a 5000000-unit span: sample 2 is asked at 10000000,
        // 12500000 and 14999999.
        for (int64_t at : {int64_t(0), int64_t(2500000), int64_t(4999999)})
            t.ParseGpmfSample(n * 5000000LL + at, &fix);
    }
    return 0;
}
