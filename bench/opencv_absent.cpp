// Stands in for the OpenCV peers in a build without OpenCV: the run goes ahead without
// them and says so at the top.

#include <iostream>

#include "bench/bench_cases.h"

namespace bench {

void RegisterOpenCvCandidates(ImageSize, std::int32_t) {}

void DescribeOpenCvCandidates() {
  std::cerr << "boxblur-bench: built without OpenCV; cv_blur and cv_blur3 are left out\n";
  benchmark::AddCustomContext("opencv", "absent: cv_blur and cv_blur3 left out");
}

}  // namespace bench
