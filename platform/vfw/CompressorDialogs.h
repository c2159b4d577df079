#pragma once
// The dialogs of the platform's compressors: the About box, and Motion JPEG's quality.

#include "win32/WinTypes.h"

void KobuShowCompressorAbout(HWND parent, const char* description);
// OK stores the quality for the instances opened afterwards.
void KobuShowMotionJpegSettings(HWND parent, const char* description);
