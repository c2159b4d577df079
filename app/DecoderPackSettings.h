#pragma once
// The settings the program writes at start into decoder packages of other makers, when they are
// installed: LAV Filters and ffdshow are made to accept the formats the program plays and to put
// out the picture formats its graphs connect. Every step ignores its own failure.

#include <initializer_list>

// programName: the running program's file name, which ffdshow's white list must hold.
void ApplyDecoderPackSettings(const char* programName);

// LAV's rule for one of its keys under HKEY_CURRENT_USER (made when missing): each named value
// that is a REG_DWORD of 0 becomes 1; anything else stays as it is.
void SwitchOnLavValues(const char* path, std::initializer_list<const char*> names);
