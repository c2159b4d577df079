/*
 * Gathers the panel's snapshot, the demultiplexer's stream facts and the date mode into one object
 * for a still. The result is null when there is no demultiplexer or no panel to take the snapshot
 * from.
 */
#include "avchd/AVCPlayGraph.h"

#include "avchd/AvcDemultiplexor.h"
#include "avchd/AvcStillFrame.h"

std::unique_ptr<CStillFrame> CAVCPlayGraph::TakeStillFrame()
{
    if (!m_pDemux)
        return nullptr;
    auto f = std::make_unique<AvcStillFrame>();
    if (!GetCurrentMetadata(&f->pts90k, &f->pictureType, &f->date, &f->tags))
        return nullptr;
    int32_t width = 0, height = 0, aspectX = 0, aspectY = 0, interlace = 0;
    m_pDemux->GetStreamInfo(&width, &height, &aspectX, &aspectY, &f->rateNum, &f->rateDen, &interlace);
    // The coded heights carry rows below the picture.
    if (height == 1088)
        height = 1080;
    else if (height == 2176)
        height = 2160;
    f->videoHeight = height;
    bool valid = false;
    int64_t base = 0;
    // Only the mode is kept; the validity and the base are fetched because the call returns all
    // three.
    GetDateSource(&f->dateMode, &valid, &base);
    return f;
}
