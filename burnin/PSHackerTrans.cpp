/*
 * Rewrites display sizes in place in the 2048-byte packs of a program stream. The first sample
 * that yields data is scanned once, up to its first picture, to derive the replacement bytes and
 * decide whether to patch at all. After that the packs are walked in stream order, because an
 * extension may be split between an untimed video packet and the timed one after it; m_window
 * carries the tail across, even between samples.
 */
#include "burnin/PSHackerTrans.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr long kPack = 2048;
constexpr int kScanPositions = 512;

bool StartCode(const uint8_t* p, uint8_t code)
{
    return p[0] == 0 && p[1] == 0 && p[2] == 1 && p[3] == code;
}

// A sequence extension start code whose extension is the sequence display extension.
bool DisplayExtension(const uint8_t* p)
{
    return StartCode(p, 0xB5) && (p[4] >> 4) == 2;
}

// The first video packet of a pack and the offset of its last byte from its first, bounded by the
// end of the pack; null when the pack carries none.
uint8_t* VideoPacket(uint8_t* pack, long* last)
{
    // The low three bits of byte 13 count the stuffing after the 14-byte pack header, so the next
    // start code lies at offset 14 to 21.
    long o = 14 + (pack[13] & 7);
    if (o + 4 > kPack || pack[o] != 0)
        return nullptr;
    if (StartCode(pack + o, 0xBB)) {
        if (o + 6 > kPack)
            return nullptr;
        o += 6 + ((long(pack[o + 4]) << 8) | pack[o + 5]);
    }
    if (o + 9 > kPack || !StartCode(pack + o, 0xE0))
        return nullptr;
    const long length = (long(pack[o + 4]) << 8) | pack[o + 5];
    // The length field counts from byte 6 on: a length of 100 puts the last byte at offset 105.
    // Zero gives no length, so the pack's end is taken.
    const long toPackEnd = kPack - o - 1;
    *last = length == 0 ? toPackEnd : std::min(length + 5, toPackEnd);
    return pack + o;
}

} // namespace

CPSHackerTrans::CPSHackerTrans(HRESULT* phr) : CTransInPlaceFilter(nullptr, nullptr, CLSID_PSHackerTrans, phr, true) {}

std::array<uint8_t, 4> CPSHackerTrans::DisplayBytes(int32_t h, int32_t v)
{
    // Two 14-bit sizes with a marker bit (the 2) between them: 1440 x 1080 gives 16 82 21 C0 in
    // hex.
    return {uint8_t(h >> 6), uint8_t(((h * 4) & 0xFF) | ((v >> 13) & 1) | 2), uint8_t((v >> 5) & 0xFF),
            uint8_t((v * 8) & 0xFF)};
}

HRESULT CPSHackerTrans::CheckInputType(const CMediaType* mtIn)
{
    if (!mtIn)
        return E_POINTER;
    return *mtIn->Type() == MEDIATYPE_Stream && *mtIn->Subtype() == MEDIASUBTYPE_MPEG2_PROGRAM
               ? S_OK
               : VFW_E_TYPE_NOT_ACCEPTED;
}

void CPSHackerTrans::Scan(uint8_t* data, long packs)
{
    for (long n = 0; n < packs; ++n) {
        long last = 0;
        uint8_t* packet = VideoPacket(data + n * kPack, &last);
        if (!packet || !(packet[7] & 0x80))
            continue;
        // Start codes are looked for only inside the packet: nothing past its end is read.
        const long first = 9 + packet[8];
        // Keeps p[8], the furthest byte read below, at or before the packet's last byte.
        const long end = std::min<long>(first + kScanPositions, last - 7);
        for (long i = first; i < end; ++i) {
            const uint8_t* p = packet + i;
            if (p[0] != 0 || p[1] != 0 || p[2] != 1)
                continue;
            if (p[3] == 0xB3) {
                m_nHorizontal = p[4] * 16 + (p[5] >> 4);
                m_nVertical = (p[5] & 15) * 256 + p[6];
                m_display = DisplayBytes(m_nHorizontal, m_nVertical);
            } else if (DisplayExtension(p) && p[8] == 0xA0) {
                m_bPatchNeeded = true;
            } else if (p[3] == 0x00) {
                // A picture start code ends the whole scan, not just this packet's.
                return;
            }
        }
    }
}

void CPSHackerTrans::PatchTimedPacket(uint8_t* packet, long last)
{
    const long payload = 9 + packet[8];
    if (payload + 11 > last + 1)
        return;
    // Bytes 0 to 10 still hold the tail saved by PatchUntimedPacket, so an extension that starts
    // there is found whole.
    std::memcpy(m_window.data() + 11, packet + payload, 11);
    for (int i = 0; i <= 10; ++i) {
        if (!DisplayExtension(m_window.data() + i))
            continue;
        // The fields lie at window bytes i + 8 to i + 11; those before the payload belong to the
        // packet before and were patched with it.
        for (int k = 0; k < 4; ++k) {
            const int at = i - 3 + k;
            if (at >= 0)
                packet[payload + at] = m_display[size_t(k)];
        }
        return;
    }
    for (long o = 0; o < last - 10; ++o) {
        if (DisplayExtension(packet + o)) {
            std::memcpy(packet + o + 8, m_display.data(), 4);
            return;
        }
    }
}

void CPSHackerTrans::PatchUntimedPacket(uint8_t* packet, long last)
{
    for (long o = std::max<long>(last - 63, 0); o < last - 7; ++o) {
        if (DisplayExtension(packet + o)) {
            // An extension at last - 9 has room for two field bytes here; PatchTimedPacket then
            // finds it at window byte 1 and writes the other two at payload bytes 0 and 1.
            const long count = std::min<long>(4, last - o - 7);
            for (long k = 0; k < count; ++k)
                packet[o + 8 + k] = m_display[size_t(k)];
            break;
        }
    }
    if (last >= 10)
        std::memcpy(m_window.data(), packet + last - 10, 11);
}

void CPSHackerTrans::Patch(uint8_t* data, long packs)
{
    for (long n = 0; n < packs; ++n) {
        long last = 0;
        uint8_t* packet = VideoPacket(data + n * kPack, &last);
        if (!packet)
            continue;
        if (packet[7] >= 0x40)
            PatchTimedPacket(packet, last);
        else
            PatchUntimedPacket(packet, last);
    }
}

HRESULT CPSHackerTrans::Transform(IMediaSample* pSample)
{
    BYTE* data = nullptr;
    if (FAILED(pSample->GetPointer(&data)) || !data)
        return S_OK;
    const long packs = std::max<long>(pSample->GetActualDataLength(), 0) / kPack;
    if (!m_bAnalysed) {
        Scan(data, packs);
        m_bAnalysed = true;
    }
    if (m_bPatchNeeded)
        Patch(data, packs);
    return S_OK;
}
