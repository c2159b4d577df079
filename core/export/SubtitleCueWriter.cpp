/*
 * Holds one cue back until its end is known: Open first closes the held cue at the new start, so
 * its end and the next start match.
 */
#include "core/export/SubtitleCueWriter.h"

#include "core/export/ExportTexts.h"
#include "core/text/Printf.h"

std::string CSubtitleCueWriter::Open(int64_t startMs, std::string lines)
{
    // Close must run first, as it still reads the old start and lines.
    std::string ended = Close(startMs);
    m_open = true;
    m_start = startMs;
    m_lines = std::move(lines);
    return ended;
}

std::string CSubtitleCueWriter::Close(int64_t endMs)
{
    if (!m_open)
        return {};
    m_open = false;
    ++m_counter;
    return Printf("%lld\r\n", static_cast<long long>(m_counter)) + CueTimeText(m_start) + " --> " + CueTimeText(endMs) +
           "\r\n" + m_lines;
}
