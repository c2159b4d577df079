#pragma once
// What every split or captured file gets once its graph has closed it: the audio mode learned from
// its frames in a type-1 stream format, the "Tdat" list with its first time code and reel name in
// place of the placeholder, and its first frame's recording date and time as its last-write time.

#include "win32/WinTypes.h"

#include <string>

// dvInfo: the 32 bytes of the learned DVINFO, or null. Nothing is changed in a file that is not a
// DV AVI or has no 160-byte placeholder list.
void WriteOutputFileInfo(const char* path, const BYTE* dvInfo, const std::string& timecode,
                         const std::string& reelName);
void SetOutputFileTime(const char* path, int yearPivot);
