#pragma once
// The hot loops are plain C++ that the compiler vectorises. Built for the baseline x86-64
// alone they would get 128-bit vectors without the byte-widening and 32-bit multiplies
// that newer processors have, so each function marked with this is compiled twice, for
// x86-64-v3 (AVX2) and for the baseline, and the loader picks the one the processor runs.
// `flatten` pulls the loops the function calls into each copy.

#if defined(__GNUC__) && !defined(__clang__) && defined(__x86_64__)
#define BLUR_VECTOR_CLONES __attribute__((target_clones("arch=x86-64-v3", "default"), flatten))
#else
#define BLUR_VECTOR_CLONES
#endif
