#pragma once
// A tool that runs a filter graph of its own (a DV conversion, an audio extraction): the command
// runs it once it is built, and every WM_TASK_COMPLETE asks it whether its graph has ended.

#include "app/ProgressTool.h"

#include <cstdint>
#include <string>

class CGraphTool : public CProgressTool {
public:
    bool IsRunning() const override { return true; }
    virtual HRESULT Run() = 0;
    // True with the terminal event's code and first parameter once the graph ended.
    virtual bool CheckCompletion(LONG* code, LONG_PTR* param) = 0;
    // The text of the step that failed last.
    virtual std::string ErrorText() const = 0;
    // The bytes of sound the graph has written; -1 when it does not count them.
    virtual int64_t SoundWritten() const { return -1; }
};
