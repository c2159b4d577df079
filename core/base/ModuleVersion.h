#pragma once
// The version of a program module file, as a crash record and the crash report name it.

#include <cstdint>

// The four parts of the file's version: major, minor, build, revision, from the file's version
// information (crash/WinVer.h: the system's own programs and libraries carry a version note, other
// shared objects have theirs in their file name after ".so.", missing parts 0); false for a file
// without one or that cannot be found.
bool GetModuleFileVersion(const char* path, uint16_t* major, uint16_t* minor, uint16_t* build, uint16_t* revision);
