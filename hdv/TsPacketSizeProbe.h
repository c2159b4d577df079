#pragma once
// The HDV player's look at a transport stream before it is opened: its packet size from the first sync bytes,
// and which of the HDV streams (video, audio, camera packs; the second PID set of 720p) its first
// 2 MB carry.

#include "win32/WinTypes.h"

#include <cstddef>

struct TsStreamsFound {
    BYTE video = 0;
    BYTE audio = 0;
    BYTE cameraPacks = 0;
    BYTE secondPids = 0;
};

// head: the file's first bytes (at least 48128 of them); false when no packet size is found. The
// size found goes to *packetSize and the offset of the first sync byte to *firstSync.
bool FindTsPacketSize(const BYTE* head, size_t size, int* packetSize, size_t* firstSync);
// Walks the whole packets of data from firstSync; false when one does not start with a sync byte.
bool ScanTsStreams(const BYTE* data, size_t size, int packetSize, size_t firstSync, TsStreamsFound* found);
// The file's packet size and streams; false when it cannot be read or no packet size is found.
bool ProbeTsPacketSize(const char* path, BYTE* video, BYTE* audio, BYTE* cameraPacks, BYTE* secondPids);
