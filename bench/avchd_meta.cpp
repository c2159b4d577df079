// The camera data (MDPM) of every frame of an AVCHD clip, read by the demultiplexer (its camera-data
// pin into a renderer that counts the records; the video pin connected, as the records come from the
// video), whole process, to pair with "exiftool -ee -n FILE" (paired-bench):
//
//   bench_avchd_meta [FILE] [--folder=DIR]      prints the frames with camera data (FILE made when
//                                               none is given)
//   bench_avchd_meta --make FILE [--minutes=N]  writes a 1080i clip of N minutes (default 10)

#include "AvchdGraph.h"
#include "BenchInput.h"
#include "avchd/AvcMetaSample.h"
#include "dshow/base/Renderer.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

namespace {

// Counts the records that carry a recording date.
class MetaCounter : public CBaseRenderer {
public:
    explicit MetaCounter(HRESULT* phr) : CBaseRenderer(GUID_NULL, "MetaCounter", nullptr, phr) {}
    HRESULT CheckMediaType(const CMediaType* pmt) override { return pmt->majortype == MEDIATYPE_Stream ? S_OK : S_FALSE; }
    HRESULT DoRenderSample(IMediaSample* sample) override
    {
        BYTE* data = nullptr;
        sample->GetPointer(&data);
        AvcMetaSample record{};
        std::memcpy(&record, data, std::min<size_t>(size_t(sample->GetActualDataLength()), sizeof record));
        MetaTagTable table;
        table.Fill(record.list, record.listLength);
        ++frames;
        if (table.Find(0x18) && table.Find(0x19))
            ++dated;
        return S_OK;
    }
    std::atomic<long> frames{0}, dated{0};
};

fixtures::AvchdClipPlan Plan(double minutes)
{
    fixtures::AvchdClipPlan plan;
    plan.video = fixtures::AvchdVideo::Mbaff1080i;
    plan.frames = 60;
    plan.gop = 15;
    plan.qp = 30;
    plan.mdpm = fixtures::DefaultCameraTable();
    plan.repeat = int(minutes * 60 * 30000 / 1001 / plan.frames + 0.5);
    return plan;
}

} // namespace

int main(int argc, char** argv)
{
    benchinput::CommandLine args;
    if (!args.Parse(argc, argv, 1, {"--make", "--minutes", "--folder"},
                    "bench_avchd_meta [--folder=DIR] [--minutes=N] [FILE] | --make FILE [--minutes=N]"))
        return 2;
    const double minutes = args.Number("--minutes", 10);
    if (args.Has("--make"))
        return args.file.empty() ? 2 : avchdbench::MakeClip(Plan(minutes), args.file.c_str());
    const std::filesystem::path file = benchinput::GivenOrMade(
        args.file, args.Text("--folder"), "avchd_meta_bench.m2ts",
        [&](const std::filesystem::path& p) { return avchdbench::MakeClip(Plan(minutes), p.c_str()) == 0; });
    if (file.empty())
        return 1;
    HRESULT hr = S_OK;
    auto* counter = new MetaCounter(&hr);
    CComPtr<IBaseFilter> ref(counter);
    const bool pins[3] = {true, false, true};
    if (!avchdbench::PlayThrough(file.c_str(), pins, counter))
        return 1;
    std::printf("%ld frames, %ld with a recording date\n", counter->frames.load(), counter->dated.load());
    return 0;
}
