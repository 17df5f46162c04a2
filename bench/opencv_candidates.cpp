// OpenCV's box filter as the peer: one box of 2r + 1 for the running-sum blur, three boxes
// of 2r - 1, 2r - 1 and 2r + 1 for the three-pass blur, replicated border, on one thread,
// each call into a fresh destination as our filters return a fresh bitmap. OpenCV rounds
// where our filters truncate, so these are timings only, not reference bytes.

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "bench/bench_cases.h"
#include "bench/synthetic_image.h"

namespace bench {
namespace {

cv::Mat BoxOf(const cv::Mat& source, int side) {
  cv::Mat blurred;
  cv::blur(source, blurred, cv::Size(side, side), cv::Point(-1, -1), cv::BORDER_REPLICATE);
  return blurred;
}

cv::Mat OneBox(const cv::Mat& source, std::int32_t r) { return BoxOf(source, 2 * r + 1); }

cv::Mat ThreeBoxes(const cv::Mat& source, std::int32_t r) {
  return BoxOf(BoxOf(BoxOf(source, 2 * r - 1), 2 * r - 1), 2 * r + 1);
}

template <typename Blur>
void RegisterOpenCvCase(const char* candidate, ImageSize size, std::int32_t radius, Blur blur) {
  RegisterCase(CaseName(candidate, size, radius), [size, radius, blur](benchmark::State& state) {
    cv::setNumThreads(1);
    const ReadLock source(SyntheticImage(size));
    const auto& data = source.Data();
    const cv::Mat image(size.height, size.width, CV_8UC4, data.Scan0,
                        static_cast<std::size_t>(data.Stride));
    for (auto _ : state) {
      cv::Mat blurred = blur(image, radius);
      benchmark::DoNotOptimize(blurred.data);
    }
    CountPixels(state, size);
  });
}

}  // namespace

void RegisterOpenCvCandidates(ImageSize size, std::int32_t radius) {
  RegisterOpenCvCase("cv_blur", size, radius, OneBox);
  RegisterOpenCvCase("cv_blur3", size, radius, ThreeBoxes);
}

void DescribeOpenCvCandidates() { benchmark::AddCustomContext("opencv", CV_VERSION); }

}  // namespace bench
