#pragma once
// How many processors this process may run on: the processors of its affinity mask, not the
// machine's, so that a program started under taskset or in a container with fewer cores sizes its
// worker pools to what it really gets.

// At least 1.
int KobuAffinityProcessorCount();
