#pragma once
// The hot loops are plain C++ that the compiler vectorises. Built for the baseline x86-64
// alone they would get 128-bit vectors without the byte-widening, float conversions and
// fused multiply-adds that newer processors have, so each function marked with this is
// compiled three times, for x86-64-v4 (AVX-512), x86-64-v3 (AVX2) and the baseline, and the
// loader picks the one the processor runs. `flatten` pulls the loops the function calls
// into each copy. BLUR_BASELINE_ONLY builds the baseline copy alone, so that tests on a
// newer processor can check it too.

#if defined(__GNUC__) && !defined(__clang__) && defined(__x86_64__) && !defined(BLUR_BASELINE_ONLY)
#define BLUR_VECTOR_CLONES \
  __attribute__((target_clones("arch=x86-64-v4", "arch=x86-64-v3", "default"), flatten))
#else
#define BLUR_VECTOR_CLONES
#endif
