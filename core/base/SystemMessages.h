#pragma once
// The platform's message tables as the error formatter reads them: the system's messages (Win32
// errors and the general COM codes) and the media frameworks' texts.

#include "win32/WinTypes.h"

#include <cstdint>
#include <string>

// The system's message for a Win32 error or an HRESULT (a FACILITY_WIN32 HRESULT reads as its
// Win32 error); like the platform's table, a message ends in "\r\n". A code a failing system call
// gives reads as this system says its errno (strerror). False when none is known.
bool LookupSystemMessage(uint32_t code, std::string& text);

// The media frameworks' description of a code. False when none is known.
bool LookupMediaErrorText(HRESULT code, std::string& text);
