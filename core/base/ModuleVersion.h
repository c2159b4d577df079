#pragma once
// The version of a program module file, as a crash record and the crash report name it.

#include <cstdint>

// The four parts of the file's version: major, minor, build, revision. A shared object carries
// it in its file name after ".so." (the link it is loaded through is followed first), missing
// parts are 0; false for a file without one (a program) or that cannot be found.
bool GetModuleFileVersion(const char* path, uint16_t* major, uint16_t* minor, uint16_t* build, uint16_t* revision);
