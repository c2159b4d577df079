#pragma once
// A SYSTEMTIME as the struct tm the custom date and time formats take, weekday and day of the year
// filled in.

#include "win32/WinTypes.h"

#include <ctime>

struct tm CalendarTime(const SYSTEMTIME& st);
