#pragma once
// The SRT cues of one export: numbered from 1, each written when the next one opens or the export
// ends, so that its end time is known.

#include <cstdint>
#include <string>

class CSubtitleCueWriter {
public:
    // Opens a cue at startMs with its text lines; returns the cue it ends (the one open before),
    // ending at startMs, as text to write, or nothing.
    std::string Open(int64_t startMs, std::string lines);
    // The open cue ending at endMs as text to write; nothing when none is open.
    std::string Close(int64_t endMs);

    bool IsOpen() const { return m_open; }
    int64_t Count() const { return m_counter; }

private:
    int64_t m_counter = 0;
    bool m_open = false;
    int64_t m_start = 0;
    std::string m_lines;
};
