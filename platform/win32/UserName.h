#pragma once
// The name of the user who runs the program, as the system's account database (or the login name)
// gives it.

#include "win32/WinTypes.h"

// Copies the name with its terminating zero into buffer; *size is in characters, in: the room, out: the
// characters written including the zero. FALSE with ERROR_INSUFFICIENT_BUFFER (and *size the room
// needed) when the buffer is too small, with ERROR_FILE_NOT_FOUND when no name can be found.
BOOL GetUserNameW(LPWSTR buffer, LPDWORD size);
