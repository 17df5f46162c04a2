#pragma once
// Which copy of the kernels' vector code this program runs, for the benchmark to report
// and the tests to check that they test what they mean to.

namespace blur {

// "avx512" (x86-64-v4), "avx2" (x86-64-v3) or "baseline".
const char* VectorPath();

// Whether this processor can run that copy: a build for one path alone may target
// instructions it lacks.
bool VectorPathRuns();

}  // namespace blur
