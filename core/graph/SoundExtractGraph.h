#pragma once
// What the sound extraction of a recording asks of its graph, whichever family builds it: built for
// the file type, cut to the marked range, run without a clock to its end event, with its progress
// and the bytes of sound it wrote, which tell an extraction that found no sound from one that did.

#include "dshow/base/DShow.h"
#include "win32/WinTypes.h"

#include <cstdint>
#include <string>

class ISoundExtractGraph {
public:
    virtual ~ISoundExtractGraph() = default;

    // The window that hears the graph's events and their message; set before Build.
    virtual void SetNotify(HWND window, UINT message) = 0;
    // type: the file model's type of the source, for a family with more than one reader.
    virtual HRESULT Build(const char* source, const char* output, int32_t type) = 0;
    // Byte positions and frame indices of the marks; a negative stop: to the end.
    virtual void SetRange(int64_t start, int32_t startFrame, int64_t stop, int32_t stopFrame) = 0;
    // The range's length and the part of it done, in the graph's own units.
    virtual HRESULT GetDuration(int64_t* total) const = 0;
    virtual HRESULT GetProgress(int64_t* done) = 0;
    // Bytes of sound written so far; 0 before Build.
    virtual int64_t BytesWritten() const = 0;
    // S_OK when the graph was never built.
    virtual HRESULT Run() = 0;
    virtual HRESULT Stop() = 0;
    // True with the code and first parameter of the first end event; false (with the last event's
    // when any was queued) otherwise.
    virtual bool GetEvent(LONG* code, LONG_PTR* param) = 0;
    virtual const std::string& LastError() const = 0;
    // Null before Build.
    virtual IGraphBuilder* Graph() const = 0;
};
