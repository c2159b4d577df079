#pragma once
// An RGB32 picture its converter left unmade: the rows are made from the YUY2 picture it came from
// only when a filter needs them. A burn-in layer makes the rows it draws on; an encoder that wants
// YUV takes those rows as drawn and every other row straight from the YUY2 picture, so most of the
// picture never goes to RGB and back. The interface rides with the sample (SampleAttachment.h);
// rows are counted in the RGB buffer's memory order, which is the YUY2 picture's.

#include "com/Unknwn.h"

// A row count that takes every row from the first.
constexpr LONG kAllDeferredRows = 0x7FFFFFFF;

struct IDeferredRgbRows : IUnknown {
    // Makes the rows [first, first + count) of the picture (clipped to it) that are not yet made.
    virtual HRESULT STDMETHODCALLTYPE FillRows(LONG first, LONG count) = 0;
    // Whether every row of [first, first + count) is made.
    virtual BOOL STDMETHODCALLTYPE RowsMade(LONG first, LONG count) = 0;
    // The YUY2 picture: its first row, the bytes from one row to the next, and its rows (those of
    // the RGB picture).
    virtual HRESULT STDMETHODCALLTYPE GetSource(const BYTE** yuy2, LONG* stride, LONG* rows) = 0;
    // Where the YUY2 picture is itself unmade (DeferredYuy2Rows.h): the 4:2:0 planes it is made
    // from, as IDeferredYuy2Rows::GetPlanes gives them; S_FALSE otherwise.
    virtual HRESULT STDMETHODCALLTYPE GetSourcePlanes(const BYTE* planes[3], LONG strides[3], LONG* rows) = 0;
};
KOBU_INTERFACE_ID(IDeferredRgbRows, 0x6FD52BC1, 0x6D1F, 0x40ED, 0x8A, 0xDB, 0xA4, 0x51, 0xA8, 0x28, 0xB6, 0xDE);
