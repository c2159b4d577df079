#pragma once
// Task memory of the graph layer: media types, format blocks, names and pin ids handed to callers.

#include "com/ObjBase.h"

#include <cstddef>

inline void* KobuTaskMemAlloc(std::size_t cb) { return CoTaskMemAlloc(cb); }
inline void KobuTaskMemFree(void* pv) { CoTaskMemFree(pv); }
