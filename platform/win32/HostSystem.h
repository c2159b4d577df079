#pragma once
// What the programs really run on, for their own reports (the batch log, About): the Windows
// version the platform answers with is what the Windows-facing code decides by; this is the host.

#include <string>

// "Linux 6.1.0-18-amd64 (x86_64)": the system's name, release and machine.
std::string KobuHostSystemText();
// The bits of the host's machine word (64 on x86_64 and aarch64) and of this program's.
int KobuHostSystemBits();
constexpr int KobuProgramBits() { return int(sizeof(void*) * 8); }
