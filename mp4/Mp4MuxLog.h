#pragma once
// Mp4MuxLog: the opt-in diagnostic log "MP4Mux.txt". The program never creates it: a user or
// support engineer turns it on by creating the file in the Documents folder (or at the root of the
// file system). Each program opens it while it starts and writes its "Started" line; every line is
// UTF-16LE "<ms since the start>:\t<text>\r\n", appended.

#include "win32/WinTypes.h"

#include <cstdint>
#include <mutex>
#include <string>

class Mp4MuxLog {
public:
    Mp4MuxLog() = default;
    ~Mp4MuxLog();
    Mp4MuxLog(const Mp4MuxLog&) = delete;
    Mp4MuxLog& operator=(const Mp4MuxLog&) = delete;

    // Looks in the user's Documents folder, then at "/".
    void Open();
    // The same with the two folders given; true when logging is on.
    bool OpenIn(const std::string& documents, const std::string& root);
    // printf-style; nothing while logging is off. A line past the buffer is cut and has no break.
    void WriteLine(const char* format, ...) __attribute__((format(printf, 2, 3)));
    bool IsOn() const { return m_fd >= 0; }

    // The line buffer's size in bytes.
    static constexpr size_t kLineBytes = 8192;

private:
    bool OpenFile(const std::string& path);

    std::mutex m_lock;
    DWORD m_startTick = 0;
    // Opened before main, so a plain descriptor: the platform layer's handle tables may not exist
    // yet.
    int m_fd = -1;
};

// The program's one log, opened before main.
Mp4MuxLog& TheMp4MuxLog();
