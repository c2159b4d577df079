#pragma once
// Task memory of the graph layer: media types, format blocks, names and pin ids handed to callers.

#include <cstddef>
#include <cstdlib>

inline void* KobuTaskMemAlloc(std::size_t cb) { return std::malloc(cb ? cb : 1); }
inline void KobuTaskMemFree(void* pv) { std::free(pv); }
