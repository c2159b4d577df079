#include "hdv/M2TPlayGraph.h"

#include "hdv/HdvStillFrame.h"
#include "hdv/M2TVideoMetaTrans.h"

std::unique_ptr<CStillFrame> CM2TPlayGraph::TakeStillFrame()
{
    // The 720p panel keeps no snapshot of its camera data: a still of such a tape gets no items.
    if (!m_pPanel1080)
        return nullptr;
    auto f = std::make_unique<HdvStillFrame>();
    m_pPanel1080->GetCurrentMetadata(&f->header, &f->main, &f->frame, &f->shortPayload, &f->rateType, &f->date);
    bool valid = false;
    int64_t base = 0;
    GetDateSource(&f->dateMode, &valid, &base);
    return f;
}
