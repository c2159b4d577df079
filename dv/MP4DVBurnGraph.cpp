/*
 * Burns overlays into DV held in MOV or MP4, either into a copy or into the file itself. Build
 * parses the movie's sample index first, then picks the source filter, lets the engine add its
 * decoding chain, measures the frames and adds the output. Once built, LocateFrame answers from
 * the same index, bounded by the frame count Build stored. The still-picture drawing uses just the
 * overlay and its settings, so it works without a graph.
 */
#include "dv/MP4DVBurnGraph.h"

#include "core/graph/DvMovReader.h"
#include "core/graph/GraphPins.h"
#include "core/videofile/VideoFile.h"
#include "dshow/base/Errors.h"
#include "win32/Kernel.h"

#include <algorithm>
#include <memory>

CMP4DVBurnGraph::CMP4DVBurnGraph()
    : CDvBurnEngine({"Could not connect MOV reader to Meta grabber", "Could not connect MOV source to Meta grabber",
                     "DV Out", "Could not create MOV out filter", "Could not add MOV out",
                     "Could not connect DV enc to MOV out"})
{
}

// Shutdown has to run here, while m_reader and this class's overrides still exist; in the base
// destructor both would already be gone.
CMP4DVBurnGraph::~CMP4DVBurnGraph() { Shutdown(); }

HRESULT CMP4DVBurnGraph::Build(const char* sourcePath, const char* outputPath, CVideoFile* videoFile)
{
    HRESULT hr = BeginBuild(sourcePath, outputPath, videoFile);
    if (FAILED(hr))
        return hr;
    // The reader only parses here, before any source shares the handle.
    if (FAILED(hr = m_reader.Open(m_pVideo->GetFileHandle(), nullptr)))
        return Fail(hr, "Could not open MP4 reader");
    Mp4Track* video = m_reader.VideoTrack();
    if (!video || !m_reader.IsDv25())
        return Fail(VFW_E_TYPE_NOT_ACCEPTED, "Could not open MP4 reader - the file holds no DV video");

    CComPtr<IBaseFilter> source;
    // In place, one filter reads through the file model's handle; for a copy, a file reader and a
    // MOV reader are chained. Either way source ends up as the filter that delivers the DV stream.
    if (FAILED(hr = m_inPlace ? AddHandleSource(source) : AddCopySource(source)))
        return hr;
    if (FAILED(hr = BuildDecodeChain(source)))
        return hr;

    // The frames the file holds whole, as the sources deliver them: a cut file ends at its last one.
    const Mp4SampleIndex& index = *video->Index();
    m_frames = index.SamplesInFile(m_pVideo->GetFileSize());
    // Stays 0 when the file holds no whole frame; otherwise it is the size of the biggest sample
    // among the counted ones.
    int32_t largest = 0;
    for (int32_t n = 0; n < m_frames; ++n)
        largest = std::max(largest, index.SampleSize(n));
    // The frame duration is in units of 100 ns: 576 rows give 400000, which is 40 ms or 25 frames
    // a second; any other height gives 333667, about 29.97 frames a second.
    SetFrames(m_frames, m_frameHeight == 576 ? 400000 : 333667, static_cast<size_t>(largest));
    if (FAILED(hr = CreateOutput()))
        return hr;
    return FinishBuild();
}

HRESULT CMP4DVBurnGraph::AddCopySource(CComPtr<IBaseFilter>& source)
{
    CComPtr<IBaseFilter> file;
    HRESULT hr = CoCreateInstance(CLSID_AsyncReader, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&file));
    if (FAILED(hr))
        return Fail(hr, "Could not create the file reader");
    if (FAILED(hr = AddFilter(file, m_sourcePath.c_str(), "Could not add the file reader")))
        return hr;
    // When the interface is missing, hr still holds the success of AddFilter, so E_NOINTERFACE is
    // reported in its place.
    CComQIPtr<IFileSourceFilter> load(file);
    if (!load || FAILED(hr = load->Load(m_sourcePath.c_str(), nullptr)))
        return Fail(load ? hr : E_NOINTERFACE, "Could not add source filter");
    const DvMovReaderServices* mov = GetDvMovReaderServices();
    // Attach takes over the reference that create returns without adding one. A missing service
    // table or function gives null and ends in the failure below.
    source.Attach(mov && mov->create ? mov->create() : nullptr);
    if (!source)
        return Fail(E_FAIL, "Could not create the MOV reader");
    if (FAILED(hr = AddFilter(source, "MOV Reader", "Could not add MOV/MP4 reader")))
        return hr;
    if (FAILED(hr = ConnectFiltersDirect(m_pGraph, file, source)))
        return Fail(hr, "Could not connect from source filter");
    return S_OK;
}

HRESULT CMP4DVBurnGraph::AddHandleSource(CComPtr<IBaseFilter>& source)
{
    const DvMovReaderServices* mov = GetDvMovReaderServices();
    // Starts as a failure so that Fail gets an error code even when there is no service to call
    // and nothing writes hr.
    HRESULT hr = E_FAIL;
    source.Attach(mov && mov->createHandleSource
                      ? mov->createHandleSource(m_pVideo->GetFileHandle(), &m_engineLock, &hr)
                      : nullptr);
    if (!source)
        return Fail(hr, "Could not create the AVI Source");
    return AddFilter(source, "MP4 Source", "Could not add MP4 Source");
}

// Writes offset and size only when it returns Found. With 250 frames, n from 0 to 249 is looked up
// and 250 is skipped.
CDvBurnEngine::FrameSpot CMP4DVBurnGraph::LocateFrame(int64_t n, int64_t* offset, uint32_t* size)
{
    Mp4Track* video = m_reader.VideoTrack();
    if (!video || n < 0 || n >= m_frames)
        return FrameSpot::Skip;
    // Cannot lose bits: n is below m_frames, itself an int32_t.
    const int32_t sample = static_cast<int32_t>(n);
    const int64_t at = video->Index()->GetSampleOffset(sample);
    const int32_t bytes = video->Index()->SampleSize(sample);
    // A sample without a place in the file, or too small to be a frame, is copied as it is.
    if (at <= 0 || bytes <= 4)
        return FrameSpot::Skip;
    *offset = at;
    *size = static_cast<uint32_t>(bytes);
    return FrameSpot::Found;
}

HRESULT CMP4DVBurnGraph::EndBeforeRangeStop()
{
    // The stream delivers every frame the file held at Build: ending sooner means the file was cut
    // or could not be read, and a copy of it would be reported whole.
    return HRESULT_FROM_WIN32(ERROR_HANDLE_EOF);
}

void CMP4DVBurnGraph::SetOptions(int enable, int count, int unit)
{
    // Values out of range are pulled to the nearest limit, not refused: a count of 1200 becomes
    // 999, an enable of -1 becomes 0.
    SetDisplayDuration(std::clamp(enable, 0, 1), std::clamp(count, 0, 999), std::clamp(unit, 0, 1));
}

int CMP4DVBurnGraph::DrawStillImage(const char* sourcePath, BYTE* bits, int width, int height, int bitsPerPixel,
                                    int64_t n, const SYSTEMTIME& time, const DvPackTable& packs)
{
    // Only a height of 0 is refused; a negative one is passed on to the drawing unchanged.
    if (!bits || (bitsPerPixel != 24 && bitsPerPixel != 32) || width <= 0 || height == 0)
        return 0;
    Overlay().SetSourcePath(sourcePath ? sourcePath : "");
    // The entry is larger than a stack frame should carry.
    auto entry = std::make_unique<metaBufferEntry>();
    // make_unique zeroes the entry, so the fields not set here are 0.
    entry->frameNumber = n;
    entry->flag = 1;
    entry->packs = packs;
    Overlay().DrawPreview(*entry, time, bits, width, height, bitsPerPixel / 8);
    return 0;
}
