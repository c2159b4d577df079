#pragma once
// The test switch of the crash handling, the environment variable KOBU_TEST_CRASH: "program" makes
// the program fault in its own code (a write through a null pointer); "nowhere" jumps to an address
// outside every module; "library:<path>" loads the shared library and calls its exported function
// KobuCrashProbe, which faults inside the library.
// Without the variable nothing happens.

void RunCrashTestSwitch();
