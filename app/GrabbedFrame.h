#pragma once
// The frame a player hands out for a still picture: its header, colour table and bits in task
// memory, freed with the object. The EVR fills the header and gives the bits alone; the other
// renderers give one block that starts with the header.

#include "core/graph/PlayGraph.h"
#include "com/ObjBase.h"
#include "gdi/WinGdi.h"

class CGrabbedFrame {
public:
    CGrabbedFrame() = default;
    CGrabbedFrame(const CGrabbedFrame&) = delete;
    CGrabbedFrame& operator=(const CGrabbedFrame&) = delete;
    ~CGrabbedFrame() { CoTaskMemFree(m_memory); }

    HRESULT Take(CPlayGraph& player)
    {
        BITMAPINFOHEADER header{};
        BYTE* memory = nullptr;
        const HRESULT hr = player.GetCurrentImage(&header, &memory);
        m_memory = memory;
        if (FAILED(hr) || !memory)
            return FAILED(hr) ? hr : E_FAIL;
        m_info = {};
        if (header.biSize != 0) {
            // The header came back filled and the memory holds the bits alone.
            m_info.bmiHeader = header;
            m_bits = memory;
        } else {
            m_info.bmiHeader = *reinterpret_cast<const BITMAPINFOHEADER*>(memory);
            const BITMAPINFOHEADER& h = m_info.bmiHeader;
            DWORD colours = h.biClrUsed;
            if (colours == 0 && h.biBitCount <= 8)
                colours = 1u << h.biBitCount;
            m_bits = memory + h.biSize + colours * 4;
        }
        return S_OK;
    }

    BITMAPINFO& Info() { return m_info; }
    BITMAPINFOHEADER& Header() { return m_info.bmiHeader; }
    BYTE* Bits() { return m_bits; }

private:
    BYTE* m_memory = nullptr;
    BYTE* m_bits = nullptr;
    BITMAPINFO m_info{};
};
