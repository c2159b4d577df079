#pragma once
// The widest vector instructions the pixel kernels may use. They take the processor's own by
// default; a lower level runs the narrower code on the same machine, so every path can be checked.

enum class KobuSimdLevel { None, Ssse3, Avx2, Avx512 };

KobuSimdLevel KobuProcessorSimdLevel();
