/*
 * Appends the log's text through Write, which takes the lock for one string at a time and does
 * nothing while no file is open, so the event methods need no open check. Create closes an earlier
 * log before it picks a new name. Text is handed to the system as it comes; FileClosed and Close
 * also flush it, so a finished file's block is pushed out before the next one starts.
 */
#include "capture/split/SplitLog.h"

#include "capture/split/SplitNaming.h"
#include "core/base/FileHelpers.h"
#include "core/text/StatusText.h"
#include "win32/Kernel.h"
#include "win32/Locale.h"

#include <cctype>

CSplitLog::~CSplitLog() { Close(); }

bool CSplitLog::Create(const std::string& base)
{
    Close();
    m_path = ComposeSplitPath(base, "", ".log", true);
    m_file = CreateWriteFile(m_path.c_str());
    return m_file != nullptr;
}

void CSplitLog::Close()
{
    std::lock_guard<std::mutex> guard(m_writeLock);
    if (m_file) {
        FlushFileBuffers(m_file);
        CloseHandle(m_file);
        m_file = nullptr;
    }
}

void CSplitLog::Write(const std::string& text)
{
    std::lock_guard<std::mutex> guard(m_writeLock);
    if (m_file)
        WriteAnsiText(m_file, text.c_str(), static_cast<int>(text.size()));
}

std::string CSplitLog::NowText()
{
    SYSTEMTIME now{};
    GetLocalTime(&now);
    char date[128] = "";
    char time[128] = "";
    // If either call returns zero, the fixed text takes the place of the date, so the started or
    // ended line is still written.
    if (!GetDateFormat(LOCALE_USER_DEFAULT, DATE_SHORTDATE, &now, nullptr, date, sizeof date) ||
        !GetTimeFormat(LOCALE_USER_DEFAULT, 0, &now, nullptr, time, sizeof time))
        return "Invalid DateTime";
    return std::string(date) + " at " + time;
}

void CSplitLog::Started() { Write(std::string("\r\n") + m_word + " started on " + NowText() + "\r\n\r\n"); }

void CSplitLog::FileCreated(int number, const std::string& path, const std::string& startTimecode)
{
    // Each of the three lines takes the lock by itself, so a line from another thread can land
    // between them.
    Write(std::string(m_word) + " file #" + std::to_string(number) + " created\r\n");
    Write("File name: " + path + "\r\n");
    Write("Start TC: " + startTimecode + "\r\n");
}

void CSplitLog::FileClosed(const std::string& endTimecode)
{
    Write("End TC: " + endTimecode + "\r\n\r\n");
    // Write has already released the lock here. std::mutex is not recursive, so calling Write
    // while holding this guard would deadlock.
    std::lock_guard<std::mutex> guard(m_writeLock);
    if (m_file)
        FlushFileBuffers(m_file);
}

void CSplitLog::DiscardedByPreroll(const std::string& startTimecode, const std::string& endTimecode)
{
    Write("Frames discarded by preroll delay\r\n");
    Write("Start TC: " + startTimecode + "\r\n");
    Write("End TC: " + endTimecode + "\r\n\r\n");
}

void CSplitLog::Error(const std::string& message, HRESULT hr)
{
    std::string line = "\r\nError: " + message;
    // A success code adds nothing to the message. Line breaks at the end of the status text are
    // trimmed so that the entry keeps its single blank line.
    if (FAILED(hr))
        line += " - " + TrimTrailingLineBreaks(FormatStatusCode(hr));
    Write(line + "\r\n\r\n");
}

void CSplitLog::NoFiles()
{
    std::string word = m_word;
    // The cast to unsigned char is needed because tolower is undefined for negative char values.
    // "Split" gives "No split files were created".
    word[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(word[0])));
    Write("No " + word + " files were created because no video frames were encountered\r\n\r\n");
}

void CSplitLog::Ended() { Write(std::string(m_word) + " ended on " + NowText() + "\r\n\r\n"); }

void CSplitLog::Line(const std::string& text) { Write(text + "\r\n"); }
