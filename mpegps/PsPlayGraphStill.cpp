/*
 * Gathers the panel's first-frame snapshot and the date source into a still frame, or returns null
 * without a panel.
 */
#include "mpegps/PSPlayGraph.h"

#include "mpegps/PsStillFrame.h"

std::unique_ptr<CStillFrame> CPSPlayGraph::TakeStillFrame()
{
    auto f = std::make_unique<PsStillFrame>();
    BYTE* record = nullptr;
    if (!GetCurrentMetadata(f->header, &record, &f->date, &f->thm))
        return nullptr;
    // The still frame now owns the record buffer.
    f->record.reset(record);
    bool valid = false;
    int64_t base = 0;
    GetDateSource(&f->dateMode, &valid, &base);
    return f;
}
