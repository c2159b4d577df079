#pragma once
// The date and time a recording started, as the family's recording-date option finds it (the
// camera's own date, a companion file or the file's times): where the main window's new time stamp
// starts, and, with the user's date correction, what the batch's file date and name operations set.

#include "app/common/OptionValues.h"
#include "win32/WinTypes.h"

#include <cstdint>
#include <string>

// The start as local date and time, corrected as the options say; false when the recording gives none.
bool RecordingStartTime(const std::string& path, int32_t type, const COptionValues& options, SYSTEMTIME* start);
// The start as it was recorded, as a FILETIME value of the local date and time; 0 when none.
int64_t RecordingStartFileTime(const std::string& path, int32_t type, const COptionValues& options);
