#pragma once
// Registry queries shared by the decoder checks, the batch log and the burn-in program.

#include "win32/WinError.h"

#include <string>

// The default value of HKEY_CLASSES_ROOT\subkey (a class id's registration, for example) as text.
HRESULT ReadRegDefaultValue(const char* subkey, std::string& text);

// True when the engineering settings chose the alternative Intel encoder ("Ximode" = 2).
bool IsEngineeringModeSet();

// The option section of the program's settings under HKEY_CURRENT_USER.
inline constexpr char kOptionsKeyPath[] = "Software\\KOBU\\KOBU Pro 7\\Options";
