#pragma once
// The date and time picker control ("SysDateTimePick32"): its styles, messages and helpers.

#include "ui/WinUser.h"

#define DATETIMEPICK_CLASS "SysDateTimePick32"

#define DTS_UPDOWN 0x0001
#define DTS_SHOWNONE 0x0002
#define DTS_SHORTDATEFORMAT 0x0000
#define DTS_LONGDATEFORMAT 0x0004
#define DTS_TIMEFORMAT 0x0009

#define DTM_FIRST 0x1000u
#define DTM_GETSYSTEMTIME (DTM_FIRST + 1)
#define DTM_SETSYSTEMTIME (DTM_FIRST + 2)
#define DTM_SETFORMAT (DTM_FIRST + 5)
#define DTM_GETIDEALSIZE (DTM_FIRST + 15)

#define GDT_ERROR (-1)
#define GDT_VALID 0
#define GDT_NONE 1

inline DWORD DateTime_GetSystemtime(HWND w, SYSTEMTIME* time)
{
    return static_cast<DWORD>(SendMessage(w, DTM_GETSYSTEMTIME, 0, reinterpret_cast<LPARAM>(time)));
}
inline BOOL DateTime_SetSystemtime(HWND w, DWORD flag, const SYSTEMTIME* time)
{
    return static_cast<BOOL>(SendMessage(w, DTM_SETSYSTEMTIME, flag, reinterpret_cast<LPARAM>(time)));
}
// The picture of the shown text: "yyyy", "MM", "dd", "HH" (24 hours), "hh" (12 hours), "mm", "ss",
// "tt" (AM/PM); other characters stand as they are. Null goes back to the style's own format.
inline BOOL DateTime_SetFormat(HWND w, const char* format)
{
    return static_cast<BOOL>(SendMessage(w, DTM_SETFORMAT, 0, reinterpret_cast<LPARAM>(format)));
}
inline BOOL DateTime_GetIdealSize(HWND w, SIZE* size)
{
    return static_cast<BOOL>(SendMessage(w, DTM_GETIDEALSIZE, 0, reinterpret_cast<LPARAM>(size)));
}
