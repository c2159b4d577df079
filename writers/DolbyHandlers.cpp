/*
 * Passes Dolby audio samples on to AudioHandler and takes the codec configuration from the first
 * one that parses. AppendSampleData fills m_frame or m_frames, and WriteSampleEntry later packs
 * these into the 'dac3' or 'dec3' box, so a sample has to be appended before the entry is written
 * for it to hold real values. When writing an entry, the first failure is kept as the result,
 * while the inner box and then the outer one still go through CloseEntry.
 */
#include "writers/DolbyHandlers.h"

#include "writers/BitWriter.h"
#include "writers/SampleEntry.h"

namespace Mpeg4MuxNamespace {

HRESULT DolbyDigitalHandler::AppendSampleData(Atom& box, const BYTE* data, LONG length, LONG* appended)
{
    // A sample without a valid header is refused before anything is written, and m_parsed stays
    // false, so the next sample is tried instead. Once a header has been read, later samples are
    // not checked.
    if (!m_parsed) {
        if (!ParseAc3FrameHeader(data, size_t(length > 0 ? length : 0), m_frame)) {
            *appended = 0;
            return E_INVALIDARG;
        }
        m_parsed = true;
    }
    return AudioHandler::AppendSampleData(box, data, length, appended);
}

HRESULT DolbyDigitalHandler::WriteSampleEntry(Atom& stsd, int, int dataReferenceIndex, uint32_t timeScale)
{
    Atom entry(&stsd, FourCC("ac-3"));
    HRESULT result = WriteSoundEntryFields(entry, dataReferenceIndex, 2, 16, timeScale);
    BitWriter bits;
    bits.Write(uint32_t(m_frame.fscod), 2);
    bits.Write(uint32_t(m_frame.bsid), 5);
    bits.Write(uint32_t(m_frame.bsmod), 3);
    bits.Write(uint32_t(m_frame.acmod), 3);
    bits.Write(uint32_t(m_frame.lfeon), 1);
    // Frame size codes come in pairs that share one bit rate, so halving gives the rate code: 28
    // and 29 both become 14. With the five reserved bits below, the payload is 24 bits, three
    // whole bytes.
    bits.Write(uint32_t(m_frame.frmsizecod / 2), 5);
    bits.Write(0, 5);
    Atom dac3(&entry, FourCC("dac3"));
    HRESULT hr = dac3.WriteEnd(bits.Data(), LONG(bits.ByteLength()));
    if (SUCCEEDED(result))
        result = hr;
    result = CloseEntry(dac3, result);
    return CloseEntry(entry, result);
}

HRESULT DolbyDigitalPlusHandler::AppendSampleData(Atom& box, const BYTE* data, LONG length, LONG* appended)
{
    if (m_frames.empty()) {
        const size_t n = size_t(length > 0 ? length : 0);
        size_t pos = 0;
        // Collected locally, so a bad frame midway leaves m_frames empty and the next sample
        // starts afresh.
        std::vector<Eac3FrameInfo> frames;
        while (pos < n) {
            Eac3FrameInfo frame;
            if (!ParseEac3FrameHeader(data + pos, n - pos, frame)) {
                *appended = 0;
                return E_INVALIDARG;
            }
            // A frame that is not dependent and repeats a substreamid already seen starts the next
            // access unit. For independent 0, dependent 0, independent 0, the first two frames are
            // recorded.
            bool newAccessUnit = false;
            if (frame.strmtyp != 1)
                for (const Eac3FrameInfo& seen : frames)
                    newAccessUnit = newAccessUnit || seen.substreamid == frame.substreamid;
            if (newAccessUnit)
                break;
            frames.push_back(frame);
            // A frame is at least two bytes long, so the loop always advances; a last frame cut
            // short by the end of the sample just ends it.
            pos += frame.frameSize;
        }
        m_frames = std::move(frames);
    }
    return AudioHandler::AppendSampleData(box, data, length, appended);
}

std::vector<BYTE> DolbyDigitalPlusHandler::ConfigurationRecord() const
{
    uint32_t rate = 0;
    std::vector<const Eac3FrameInfo*> independent;
    for (const Eac3FrameInfo& f : m_frames) {
        rate += f.dataRate;
        if (f.strmtyp != 1)
            independent.push_back(&f);
    }
    BitWriter bits;
    // The rate covers all substreams together, in kilobits: 384000 and 192000 give 576.
    bits.Write(rate / 1000, 13);
    // The field stores the number of independent substreams less one.
    bits.Write(uint32_t(independent.empty() ? 0 : independent.size() - 1), 3);
    for (const Eac3FrameInfo* ind : independent) {
        bits.Write(uint32_t(ind->fscod), 2);
        bits.Write(uint32_t(ind->bsid), 5);
        bits.Write(uint32_t(ind->bsmod), 5);  // reserved and asvc bits 0
        bits.Write(uint32_t(ind->acmod), 3);
        bits.Write(uint32_t(ind->lfeon), 1);
        bits.Write(0, 3);
        uint32_t dependents = 0, location = 0;
        for (const Eac3FrameInfo& f : m_frames) {
            if (f.strmtyp == 1 && f.substreamid == ind->substreamid) {
                ++dependents;
                location |= (((f.chanmap >> 1) & 0x2000) | (f.chanmap & 0x1FE0)) >> 5;
            }
        }
        // Each independent substream fills whole bytes: 19 bits above, 4 for the count, then 1
        // reserved bit or 9 bits of locations, 24 or 32 in all. One substream without dependents
        // makes a five-byte record.
        bits.Write(dependents, 4);
        if (dependents)
            bits.Write(location, 9);
        else
            bits.Write(0, 1);
    }
    return std::vector<BYTE>(bits.Data(), bits.Data() + bits.ByteLength());
}

HRESULT DolbyDigitalPlusHandler::WriteSampleEntry(Atom& stsd, int, int dataReferenceIndex, uint32_t timeScale)
{
    Atom entry(&stsd, FourCC("ec-3"));
    HRESULT result = WriteSoundEntryFields(entry, dataReferenceIndex, 2, 16, timeScale);
    const std::vector<BYTE> record = ConfigurationRecord();
    Atom dec3(&entry, FourCC("dec3"));
    HRESULT hr = dec3.WriteEnd(record.data(), LONG(record.size()));
    if (SUCCEEDED(result))
        result = hr;
    result = CloseEntry(dec3, result);
    return CloseEntry(entry, result);
}

} // namespace Mpeg4MuxNamespace
