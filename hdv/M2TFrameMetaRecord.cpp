/*
 * Packs a frame's header values and camera packs into the fixed-size record and unpacks them
 * again. Each five-byte slot keeps the pack's id in its first byte, so the reading side can put it
 * back without knowing which field it came from; an id of 0xFF marks an empty slot.
 */
#include "hdv/M2TFrameMetaRecord.h"

#include <cstring>

namespace {

// Leaves the slot untouched when the table has no such pack, which relies on the caller having
// filled it with 0xFF.
void PutSlot(BYTE slot[5], const DvPackTable& table, BYTE id)
{
    if (const BYTE* pack = table.Find(id))
        std::memcpy(slot, pack, 5);
}

void TakeSlot(DvPackTable& table, const BYTE slot[5])
{
    // The id byte is also the index of the table entry to fill.
    if (slot[0] != 0xFF)
        std::memcpy(table.entries[slot[0]], slot, 5);
}

} // namespace

M2TFrameMeta M2TFrameMetaOf(const M2TMetaHeader& header, const DvPackTable& main, const DvPackTable& frame,
                            bool shortPayload, int32_t rateType)
{
    M2TFrameMeta r;
    // Must come before the slots are filled, since this is what marks the absent ones.
    std::memset(&r, 0xFF, sizeof r);
    r.streamTime = header.streamTime;
    r.progress = header.chunk;
    r.position = header.position;
    r.dateTime = header.streamTime;
    r.rateType = rateType;
    r.pictureType = BYTE(header.pictureType);
    r.shortPayload = shortPayload ? 1 : 0;
    PutSlot(r.timecode, main, DvPackTimecode);
    PutSlot(r.userBits, main, DvPackBinaryGroup);
    PutSlot(r.date, main, DvPackRecDate);
    PutSlot(r.time, main, DvPackRecTime);
    PutSlot(r.camera1, main, 0x70);
    PutSlot(r.camera2, main, 0x71);
    PutSlot(r.shutter, main, 0x7F);
    PutSlot(r.frameCamera1, frame, 0x70);
    PutSlot(r.frameCamera2, frame, 0x71);
    PutSlot(r.frameShutter, frame, 0x7F);
    return r;
}

void ReadM2TFrameMeta(const M2TFrameMeta& record, HdvPackSet* set)
{
    set->main.Reset();
    set->frame.Reset();
    for (const BYTE* slot : {record.timecode, record.userBits, record.date, record.time, record.camera1,
                             record.camera2, record.shutter})
        TakeSlot(set->main, slot);
    for (const BYTE* slot : {record.frameCamera1, record.frameCamera2, record.frameShutter})
        TakeSlot(set->frame, slot);
    set->rateType = record.rateType >= 1 && record.rateType <= 8 ? record.rateType : 4;
    set->shortPayload = record.shortPayload == 1;
    set->linePeriod = HdvLinePeriod(set->rateType, set->shortPayload);
    set->pictureType = record.pictureType;
    set->hasVideoRecord = true;
    set->hd720 = false;
    // The pack set gets the time belonging to the date, not the record's own streamTime;
    // M2TFrameMetaOf sets both alike.
    set->streamTime = record.dateTime;
}
