#pragma once
// The search for the "00 00 01" prefix of MPEG start codes. Compressed pictures hold a byte 01
// every few dozen bytes but a pair of zero bytes rarely, so the pairs are looked for sixteen at a
// time.

#include "win32/WinTypes.h"

// The first prefix that starts at or after `from` and ends before `end`; nullptr when none.
const BYTE* FindStartCodePrefix(const BYTE* from, const BYTE* end);
