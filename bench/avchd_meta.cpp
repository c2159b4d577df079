// The camera data (MDPM) of every frame of an AVCHD clip, read by the demultiplexer (its camera-data
// pin into a renderer that counts the records; the video pin connected, as the records come from the
// video), whole process, to pair with "exiftool -ee -n FILE" (paired-bench):
//
//   bench_avchd_meta FILE                       prints the frames with camera data
//   bench_avchd_meta --make FILE [--minutes=N]  writes a 1080i clip of N minutes (default 10)

#include "AvchdGraph.h"
#include "avchd/AvcMetaSample.h"
#include "dshow/Renderer.h"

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

} // namespace

int main(int argc, char** argv)
{
    if (argc >= 3 && std::strcmp(argv[1], "--make") == 0) {
        double minutes = 10;
        for (int i = 3; i < argc; ++i)
            if (std::strncmp(argv[i], "--minutes=", 10) == 0)
                minutes = std::atof(argv[i] + 10);
        fixtures::AvchdClipPlan plan;
        plan.video = fixtures::AvchdVideo::Mbaff1080i;
        plan.frames = 60;
        plan.gop = 15;
        plan.qp = 30;
        plan.mdpm = fixtures::DefaultCameraTable();
        plan.repeat = int(minutes * 60 * 30000 / 1001 / plan.frames + 0.5);
        return avchdbench::MakeClip(plan, argv[2]);
    }
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FILE | --make FILE [--minutes=N]\n", argv[0]);
        return 2;
    }
    HRESULT hr = S_OK;
    auto* counter = new MetaCounter(&hr);
    CComPtr<IBaseFilter> ref(counter);
    const bool pins[3] = {true, false, true};
    if (!avchdbench::PlayThrough(argv[1], pins, counter))
        return 1;
    std::printf("%ld frames, %ld with a recording date\n", counter->frames.load(), counter->dated.load());
    return 0;
}
