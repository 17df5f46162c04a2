#pragma once
// The hot loops are plain C++ that the compiler vectorises. Built for the baseline x86-64
// alone they would get 128-bit vectors without the byte-widening, float conversions and
// fused multiply-adds that newer processors have, so each function marked with this is
// compiled three times, for x86-64-v4 (AVX-512), x86-64-v3 (AVX2) and the baseline, and the
// loader picks the one the processor runs. `flatten` pulls the loops the function calls
// into each copy. BLUR_ONE_PATH builds one copy alone, for the processor the compiler is
// told to target (see BLUR_VECTOR_PATH in blur/CMakeLists.txt), so that each copy can be
// tested and timed on a processor that would pick another.

#if defined(__GNUC__) && !defined(__clang__) && defined(__x86_64__) && !defined(BLUR_ONE_PATH)
#define BLUR_VECTOR_CLONES \
  __attribute__((target_clones("arch=x86-64-v4", "arch=x86-64-v3", "default"), flatten))
#define BLUR_VECTOR_CLONES_PICKED_BY_LOADER 1
#else
#define BLUR_VECTOR_CLONES
#endif
