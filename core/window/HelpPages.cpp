// Starting the help viewer with a page.

#include "core/window/HelpPages.h"
#include "win32/Kernel.h"
#include "win32/MessageBox.h"

namespace {

struct Topic {
    DWORD id;
    const char* page;
};

// The ids are searched one by one, so gaps are allowed: 1017 has no entry and gives null. Two ids
// may share a page and differ only in the anchor, as 1004 and 1005 do.
constexpr Topic kTopics[] = {
    {1001, "index.html"},
    {1002, "supported_file_types.html"},
    {1003, "options_modify_metadata.html"},
    {1004, "options_metadata_sources.html?anchor=adjust"},
    {1005, "options_metadata_sources.html"},
    {1006, "options_audio_decoders.html"},
    {1007, "options_video_decoders.html"},
    {1008, "options_display_map.html"},
    {1009, "decoders.html"},
    {1010, "decoders_decoder_recommendations.html"},
    {1011, "options_burn-in_appearance.html"},
    {1012, "options_burn-in_output.html?anchor=mpg"},
    {1013, "gps_geotagging_and_maps.html"},
    {1014, "gps_geotagging_and_maps.html?anchor=display_map"},
    {1015, "avi_video_compressors.html"},
    {1016, "hardware_acceleration.html"},
    {1018, "tools_burn-in_new_time_stamp.html"},
};

bool EndsWith(const std::string& s, const char* tail)
{
    const size_t n = std::char_traits<char>::length(tail);
    // The length is compared first, because s.size() - n would wrap around for a text shorter than
    // the tail.
    return s.size() >= n && s.compare(s.size() - n, n, tail) == 0;
}

} // namespace

std::string HelpViewerPath(const std::string& programPath)
{
    std::string path = programPath;
    // The extension has to go first, or "-32" would not be at the end: "Viewer-32.exe" becomes
    // "Viewer-32", then "Viewer", and gives "Viewer_Help".
    if (EndsWith(path, ".exe"))
        path.resize(path.size() - 4);
    if (EndsWith(path, "-32"))
        path.resize(path.size() - 3);
    // A name made up of nothing but the removed endings leaves no program to look for.
    if (path.empty())
        return {};
    return path + "_Help";
}

const char* HelpTopicPage(DWORD topicId)
{
    for (const Topic& t : kTopics)
        if (t.id == topicId)
            return t.page;
    return nullptr;
}

HWND ShowHelpPageFor(const std::string& programPath, HWND owner, LPCTSTR page)
{
    const std::string viewer = HelpViewerPath(programPath);
    if (viewer.empty() || GetFileAttributes(viewer.c_str()) == INVALID_FILE_ATTRIBUTES) {
        MessageBox(owner, "Help file not found", "Error", MB_ICONERROR);
        return nullptr;
    }
    // A null page is passed as an empty quoted argument. The string is not const because
    // CreateProcess takes a writable command line.
    std::string commandLine = viewer + " \"" + (page ? page : "") + "\"";
    STARTUPINFO si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    if (!CreateProcess(viewer.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi))
        return nullptr;
    // Closing the handles does not end the viewer, which runs on by itself.
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    return owner;
}

HWND ShowHelpPage(HWND owner, LPCTSTR page)
{
    char module[MAX_PATH];
    const DWORD n = GetModuleFileName(nullptr, module, MAX_PATH);
    // A result equal to MAX_PATH means that the path was cut off, so it is refused like a failed
    // call.
    if (n == 0 || n >= MAX_PATH)
        return nullptr;
    return ShowHelpPageFor(module, owner, page);
}

HWND ShowHelpTopic(HWND owner, DWORD topicId)
{
    const char* page = HelpTopicPage(topicId);
    if (!page) {
        MessageBox(owner, "Topic identifier not found", "Error", MB_ICONERROR);
        return nullptr;
    }
    return ShowHelpPage(owner, page);
}
