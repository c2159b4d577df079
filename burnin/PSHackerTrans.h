#pragma once
// CPSHackerTrans ("PSH"): sits between the MPEG-2 program-stream multiplexer and the file writer.
// When the video's first sequence display extension carries the marker of an encoder that writes
// a display size of its own, the display size of every such extension is set to the coded size of
// the sequence header; everything else passes unchanged, lengths, times and flags included.

#include "dshow/base/TransInPlace.h"

#include <array>
#include <cstdint>

KOBU_DEFINE_GUID(CLSID_PSHackerTrans, 0x44E904F0, 0x386C, 0x11E1, 0xB4, 0xAB, 0x37, 0x91, 0x48, 0x24, 0x01, 0x9B);

class CPSHackerTrans : public CTransInPlaceFilter {
public:
    explicit CPSHackerTrans(HRESULT* phr);

    HRESULT CheckInputType(const CMediaType* mtIn) override;
    HRESULT Transform(IMediaSample* pSample) override;

    // The four bytes written over the display size fields for a coded size of h x v.
    static std::array<uint8_t, 4> DisplayBytes(int32_t horizontal, int32_t vertical);

    bool PatchNeeded() const { return m_bPatchNeeded; }
    const std::array<uint8_t, 4>& PatchBytes() const { return m_display; }

private:
    void Scan(uint8_t* data, long packs);
    void Patch(uint8_t* data, long packs);
    void PatchTimedPacket(uint8_t* packet, long last);
    void PatchUntimedPacket(uint8_t* packet, long last);

    bool m_bAnalysed = false;
    bool m_bPatchNeeded = false;
    int32_t m_nHorizontal = 0;
    int32_t m_nVertical = 0;
    std::array<uint8_t, 4> m_display{0xFF, 0xFF, 0xFF, 0xFF};
    std::array<uint8_t, 22> m_window{};  // the last untimed packet's tail, then the timed packet's head
};
