#include "mp4/Mp4MuxLog.h"

#include "shell/ShlObj.h"
#include "win32/Kernel.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <ctime>
#include <string>

namespace {

constexpr char kLogName[] = "MP4Mux.txt";

std::string Joined(const std::string& folder, const char* name)
{
    return !folder.empty() && folder.back() == '/' ? folder + name : folder + "/" + name;
}

} // namespace

Mp4MuxLog::~Mp4MuxLog()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

void Mp4MuxLog::Open()
{
    char documents[MAX_PATH] = {};
    // S_FALSE: the folder does not exist, so neither does the log in it.
    const bool found = SHGetFolderPath(nullptr, CSIDL_PERSONAL, nullptr, SHGFP_TYPE_CURRENT, documents) == S_OK;
    OpenIn(found ? documents : "", "/");
}

bool Mp4MuxLog::OpenFile(const std::string& path)
{
    // Never created: only a file that is there already is opened, for appending.
    m_fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    return m_fd >= 0;
}

bool Mp4MuxLog::OpenIn(const std::string& documents, const std::string& root)
{
    if (m_fd >= 0)
        return true;
    if (!(!documents.empty() && OpenFile(Joined(documents, kLogName))) && !OpenFile(Joined(root, kLogName)))
        return false;
    m_startTick = timeGetTime();
    const time_t now = time(nullptr);
    std::tm t{};
    localtime_r(&now, &t);
    WriteLine("Started %04d-%02d-%02d %02d:%02d:%02d", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min,
              t.tm_sec);
    return true;
}

void Mp4MuxLog::WriteLine(const char* format, ...)
{
    if (m_fd < 0)
        return;
    char text[kLineBytes];
    const int prefix = std::snprintf(text, sizeof text, "%d:\t", int(timeGetTime() - m_startTick));
    va_list args;
    va_start(args, format);
    std::vsnprintf(text + prefix, sizeof text - size_t(prefix), format, args);
    va_end(args);
    // The file holds UTF-16 code units: the buffer holds half as many as bytes, one for the end.
    constexpr size_t kUnits = kLineBytes / sizeof(char16_t);
    std::u16string line = KobuUtf8ToUtf16(text);
    if (line.size() > kUnits - 1)
        line.resize(kUnits - 1);
    if ((kUnits - 1 - line.size()) * sizeof(char16_t) >= 4)
        line += u"\r\n";
    std::string bytes(line.size() * 2, '\0');
    for (size_t i = 0; i < line.size(); ++i) {
        bytes[i * 2] = char(line[i] & 0xFF);
        bytes[i * 2 + 1] = char(line[i] >> 8);
    }
    std::lock_guard<std::mutex> lock(m_lock);
    [[maybe_unused]] const ssize_t written = ::write(m_fd, bytes.data(), bytes.size());
}

Mp4MuxLog& TheMp4MuxLog()
{
    static Mp4MuxLog log;
    return log;
}

// Every program that links the family opens the log while it starts.
extern "C" {
int kobu_mp4_log_anchor = 0;
}

namespace {

const bool g_opened = [] {
    TheMp4MuxLog().Open();
    return true;
}();

} // namespace
