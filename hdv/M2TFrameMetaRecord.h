#pragma once
// The compact frame record of M2TFrameMetaMap made from a frame's sample header and pack tables
// (as a still picture has them from the player's panel), and read back into the pack set the item
// texts work on.

#include "core/camera/DvPackTable.h"
#include "hdv/HdvPackSet.h"
#include "hdv/M2TFrameMetaMap.h"
#include "hdv/M2TMetaSample.h"

#include <cstdint>

// Stream time, position and picture type from the header; packs 0x13, 0x14, 0x62, 0x63, 0x70,
// 0x71 and 0x7F from the main table, 0x70, 0x71 and 0x7F from the frame's own.
M2TFrameMeta M2TFrameMetaOf(const M2TMetaHeader& header, const DvPackTable& main, const DvPackTable& frame,
                            bool shortPayload, int32_t rateType);

// The record's packs (the frame's own camera packs apart), rate, line period, picture type and
// the stream time of its date; a rate type outside 1..8 counts as 29.97 drop-frame.
void ReadM2TFrameMeta(const M2TFrameMeta& record, HdvPackSet* set);
