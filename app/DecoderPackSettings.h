#pragma once
// The settings the program writes at start into decoder packages of other makers, when they are
// installed: LAV Filters and ffdshow are made to accept the formats the program plays and to put
// out the picture formats its graphs connect. Every step ignores its own failure.

// programName: the running program's file name, which ffdshow's white list must hold.
void ApplyDecoderPackSettings(const char* programName);
