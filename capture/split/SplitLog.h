#pragma once
// CSplitLog: the ".log" text beside captured or split files, one per run: when the run started, a
// block per file (number, name, first and last time code), scenes lost to pre-roll, errors and the
// end. Lines end in "\r\n" and reach the file as they are written. Capture and the splitter write
// the same lines under their own word ("Capture", "Split").

#include "win32/WinTypes.h"

#include <mutex>
#include <string>

class CSplitLog {
public:
    explicit CSplitLog(const char* word) : m_word(word) {}
    ~CSplitLog();
    CSplitLog(const CSplitLog&) = delete;
    CSplitLog& operator=(const CSplitLog&) = delete;

    // base + ".log", numbered while such a file exists, created anew; false (last error set) on failure.
    bool Create(const std::string& base);
    void Close();
    bool IsOpen() const { return m_file != nullptr; }
    const std::string& Path() const { return m_path; }

    void Started();
    void FileCreated(int number, const std::string& path, const std::string& startTimecode);
    void FileClosed(const std::string& endTimecode);
    void DiscardedByPreroll(const std::string& startTimecode, const std::string& endTimecode);
    // The message and, for a failure code, its text.
    void Error(const std::string& message, HRESULT hr);
    void NoFiles();
    void Ended();
    // A line of its own.
    void Line(const std::string& text);

private:
    void Write(const std::string& text);
    static std::string NowText();

    const char* m_word;
    std::mutex m_writeLock;   // the reading thread notes refused frames
    HANDLE m_file = nullptr;
    std::string m_path;
};
