// Hands the DV player the MP4/MOV demultiplexer for DV carried in MOV/MP4. Every program that links
// this library has it registered before main runs: the linker is told to keep this object (see
// CMakeLists.txt).

#include "core/graph/DvMovReader.h"
#include "mp4/MP4DV25Source.h"
#include "mp4/Mpeg4Demultiplexor.h"

namespace {

Mpeg4Demultiplexor* AsDemux(IBaseFilter* filter)
{
    CLSID clsid = GUID_NULL;
    if (!filter || FAILED(filter->GetClassID(&clsid)) || clsid != CLSID_Mpeg4Demultiplexor)
        return nullptr;
    return static_cast<Mpeg4Demultiplexor*>(filter);
}

IBaseFilter* CreateDemux()
{
    auto* demux = new (std::nothrow) Mpeg4Demultiplexor();
    if (!demux)
        return nullptr;
    IBaseFilter* filter = demux;
    filter->AddRef();
    return filter;
}

int64_t RecordingTime(IBaseFilter* filter)
{
    int32_t source = 0;
    const Mpeg4Demultiplexor* demux = AsDemux(filter);
    return demux ? demux->GetRecordingTime(&source) : 0;
}

bool VideoTrack(IBaseFilter* filter, int64_t* firstSampleDuration, int64_t* sampleCount)
{
    const Mpeg4Demultiplexor* demux = AsDemux(filter);
    Mp4Track* track = demux ? demux->VideoTrack() : nullptr;
    if (!track)
        return false;
    *firstSampleDuration = track->TimeTable()->GetSampleDuration(0);
    *sampleCount = demux->VideoSamplesInFile();
    return true;
}

IBaseFilter* CreateHandleSource(HANDLE file, CRITICAL_SECTION* lock, HRESULT* hr)
{
    HRESULT created = S_OK;
    auto* source = new (std::nothrow) CMP4DV25Source(&created);
    if (!source) {
        *hr = E_OUTOFMEMORY;
        return nullptr;
    }
    IBaseFilter* filter = source;
    filter->AddRef();
    // S_FALSE (no AAUX pack in the first frames) still plays.
    *hr = FAILED(created) ? created : source->Pin()->Open(file, lock);
    if (FAILED(*hr)) {
        filter->Release();
        return nullptr;
    }
    return filter;
}

const DvMovReaderServices kServices{CreateDemux, RecordingTime, VideoTrack, CreateHandleSource};

} // namespace

extern "C" {
int kobu_mp4_registration_anchor = 0;
}
namespace {
const bool g_registered = (SetDvMovReaderServices(&kServices), true);
}
