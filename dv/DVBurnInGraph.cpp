/*
 * Builds the burn-in graph for a DV AVI and tells the engine where the bytes of each frame lie. In
 * place, the frames come from a CDVAVISource on the caller's file model; otherwise they come from
 * the AVI demultiplexer. Build takes the expected frame size from the file model, and LocateFrame
 * later compares each chunk's stored size with it before accepting the frame.
 */
#include "dv/DVBurnInGraph.h"

#include "core/text/StatusText.h"
#include "core/videofile/VideoFile.h"
#include "dv/DVAVISource.h"

#include <algorithm>

CDVBurnInGraph::CDVBurnInGraph()
    : CDvBurnEngine({"Could not connect AVI splitter to Meta grabber", "Could not connect AVI source to Meta grabber",
                     "DV AVI Out", "Could not create AVI out filter", "Could not add Avi out",
                     "Could not connect DV enc to Avi out"})
{
}

// Called here and not left to the base destructor, because once this destructor has ended a
// virtual call no longer reaches LocateFrame.
CDVBurnInGraph::~CDVBurnInGraph() { Shutdown(); }

HRESULT CDVBurnInGraph::Build(const char* sourcePath, const char* outputPath, CVideoFile* videoFile)
{
    HRESULT hr = BeginBuild(sourcePath, outputPath, videoFile);
    if (FAILED(hr))
        return hr;

    CComPtr<IBaseFilter> source;
    if (m_inPlace) {
        HRESULT created = S_OK;
        auto* avi = new (std::nothrow) CDVAVISource(&created);
        source = avi;
        // The file is set before the filter is connected, as the pin's media type comes from the
        // first frame.
        if (!avi || FAILED(created) || !avi->Pin()->SetVideoFile(m_pVideo, &m_engineLock))
            return Fail(avi ? created : E_OUTOFMEMORY, "Could not create the AVI Source");
        if (FAILED(hr = AddFilter(source, "AVI Source", "Could not add AVI Source")))
            return hr;
    } else if (FAILED(hr = AddAviSource(m_sourcePath.c_str(), source))) {
        return hr;
    }
    if (FAILED(hr = BuildDecodeChain(source)))
        return hr;

    if (!m_pVideo->BuildFrameIndex())
        return Fail(E_FAIL, "Could not read file - " + m_pVideo->GetFailureText());
    const auto& index = m_pVideo->GetFrameIndex();
    // With an empty index, or one whose entries are all negative, the size is 0 and LocateFrame
    // skips every frame.
    m_expectedFrameSize =
        static_cast<uint32_t>(!index.empty() && *std::max_element(index.begin(), index.end()) >= 0
                                  ? m_pVideo->GetFrameSize()
                                  : 0);
    SetFrames(m_pVideo->GetFrameCount(), m_frameHeight == 576 ? 400000 : 333666, m_expectedFrameSize);
    if (FAILED(hr = CreateOutput()))
        return hr;
    return FinishBuild();
}

CDvBurnEngine::FrameSpot CDVBurnInGraph::LocateFrame(int64_t n, int64_t* offset, uint32_t* size)
{
    // A negative offset is a missing frame; one below 8 leaves no space for a chunk's id and size
    // before the data. The size is the four bytes just before it.
    const int64_t at = m_pVideo->GetFrameOffset(n);
    if (at < 8)
        return FrameSpot::Skip;
    BYTE field[4];
    if (!ReadInput(at - 4, field, 4))
        return FrameSpot::ReadFailed;
    const uint32_t stored =
        uint32_t(field[0]) | uint32_t(field[1]) << 8 | uint32_t(field[2]) << 16 | uint32_t(field[3]) << 24;
    // A frame of another size than the file's DV frames is left as it is.
    if (stored == 0 || stored != m_expectedFrameSize)
        return FrameSpot::Skip;
    *offset = at;
    *size = stored;
    return FrameSpot::Found;
}
