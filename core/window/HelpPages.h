#pragma once
// Help pages: every dialog and option page opens one page of the HTML help, shown by the separate
// help viewer program that lies beside the main program.

#include "win32/WinTypes.h"

#include <string>

// Opens the page (which may carry a query such as "?anchor=mpg") in the help viewer. Returns the
// owner window on success, null on failure; a missing viewer shows "Help file not found".
HWND ShowHelpPage(HWND owner, LPCTSTR page);
// Opens the page of a numbered help topic (message boxes with a Help button); an unknown id shows
// "Topic identifier not found".
HWND ShowHelpTopic(HWND owner, DWORD topicId);

// The viewer beside a program file: the program's path without its ".exe" and without a final
// "-32", followed by "_Help" (programs here have no ".exe"; one is kept off when present).
std::string HelpViewerPath(const std::string& programPath);
// The page of a topic id, null for an id not in the table.
const char* HelpTopicPage(DWORD topicId);
// ShowHelpPage with the viewer of the given program file.
HWND ShowHelpPageFor(const std::string& programPath, HWND owner, LPCTSTR page);
