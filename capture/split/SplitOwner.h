#pragma once
// CSplitOwner: what the splitter and the capture object give the graphs they own: the buffer of
// their last failure (at most 127 bytes, read directly by the window that shows it).

#include <cstdint>
#include <string>

class CSplitOwner {
public:
    virtual ~CSplitOwner() = default;

    char m_szError[128] = "";

    // A sample that is not a whole frame of the run's size was left out (on the reading thread).
    virtual void OnFrameRefused(int64_t /*frame*/, long /*size*/, long /*frameSize*/) {}

    // Cut to the buffer on a character boundary.
    void SetErrorText(const std::string& text);
    const char* GetErrorText() const { return m_szError; }
};
