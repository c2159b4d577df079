#pragma once
// A YUY2 picture its decoder left unmade: the rows are made from the decoded 4:2:0 frame only when
// a filter needs them. The burn-in's converter makes the YUY2 of the rows the layer draws on; the
// encoder, which wants 4:2:0 again, takes every other row straight from the frame's planes, so most
// of a picture never goes to YUY2 and back. The picture rides with its sample (SampleAttachment.h);
// a decoder hands it on only to a pin that says it takes it (IDeferredYuy2Taker), as every other
// filter reads the buffer as it lies.

#include "com/Unknwn.h"

struct IDeferredYuy2Rows : IUnknown {
    // Makes the rows [first, first + count) of the picture (clipped to it) that are not yet made.
    virtual HRESULT STDMETHODCALLTYPE FillRows(LONG first, LONG count) = 0;
    // The frame's Y, U and V planes, the bytes from one row of each to the next, and its rows.
    virtual HRESULT STDMETHODCALLTYPE GetPlanes(const BYTE* planes[3], LONG strides[3], LONG* rows) = 0;
};
KOBU_INTERFACE_ID(IDeferredYuy2Rows, 0x2A6E0C57, 0x94B1, 0x4C3A, 0x8E, 0x0D, 0x51, 0x7F, 0xC2, 0x39, 0xA4, 0x66);

// Asked of the input pin a decoder delivers to.
struct IDeferredYuy2Taker : IUnknown {
    // Whether the pin's filter makes the rows it reads (IDeferredYuy2Rows) before reading them.
    virtual BOOL STDMETHODCALLTYPE TakesDeferredYuy2() = 0;
};
KOBU_INTERFACE_ID(IDeferredYuy2Taker, 0x7C31D8E4, 0x0B5F, 0x4A92, 0xB6, 0x27, 0x3E, 0xC1, 0x58, 0x94, 0x0F, 0xAD);
