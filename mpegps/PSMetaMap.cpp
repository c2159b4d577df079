/*
 * Turns a sample's bytes, a header with an optional camera record behind it, into a PsFrameRecord
 * and files it in the store. The IMediaSample version of Put only fetches pointer, start time and
 * length for the byte version, which checks the lengths. MakePsFrameRecord does the copying and
 * relies on its caller for a complete header.
 */
#include "mpegps/PSMetaMap.h"

#include "dshow/base/Interfaces.h"
#include "mpegps/MetaSample307.h"

#include <algorithm>
#include <cstring>
#include <memory>

PsFrameRecord MakePsFrameRecord(int64_t key, const BYTE* header, const BYTE* record, int32_t recordLength)
{
    PsFrameRecord r{};
    r.key = key;
    int32_t block = 0, type = 0;
    std::memcpy(&block, header + MetaField::Block, sizeof block);
    std::memcpy(&r.position, header + MetaField::Position, sizeof r.position);
    std::memcpy(&r.pts90k, header + MetaField::StreamPts, sizeof r.pts90k);
    std::memcpy(&type, header + MetaField::PictureType, sizeof type);
    r.block = uint64_t(uint32_t(block));
    r.frameType = BYTE(type);
    if (record && recordLength > 0) {
        std::memcpy(r.record, record, size_t(std::min(recordLength, kAriRecordSize)));
        r.hasRecord = 1;
    }
    return r;
}

void CPSMetaMap::Put(int64_t start, const BYTE* data, int32_t length)
{
    if (!data || length < MetaField::Header)
        return;
    int32_t recordLength = 0;
    std::memcpy(&recordLength, data + MetaField::RecordLength, sizeof recordLength);
    // The stated length is cut to the bytes present: a 100-byte sample has 40 behind its header,
    // so 247 becomes 40.
    recordLength = std::min(recordLength, length - MetaField::Header);
    auto record = std::make_unique<PsFrameRecord>(
        MakePsFrameRecord(start, data, recordLength > 0 ? data + MetaField::Header : nullptr, recordLength));
    Insert(uint64_t(start), std::move(record));
}

void CPSMetaMap::Put(IMediaSample* sample)
{
    BYTE* data = nullptr;
    REFERENCE_TIME start = 0, stop = 0;
    if (!sample || FAILED(sample->GetPointer(&data)) || FAILED(sample->GetTime(&start, &stop)))
        return;
    Put(start, data, sample->GetActualDataLength());
}
