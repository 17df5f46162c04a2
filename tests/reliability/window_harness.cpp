/*
 * Makes the main window inside a temporary folder and collects its errors; the picture file,
 * working directory and error handler must be in place before the form is made.
 */
#include "tests/reliability/window_harness.h"

#include "app/classlib/extctrls.h"

namespace reliability {

WindowHarness::WindowHarness(const std::vector<std::uint8_t>& firstImage)
    : previousDirectory_(std::filesystem::current_path()) {
  test_files::WriteFile(ImagePath(), firstImage);
  std::filesystem::current_path(folder_.Path());
  vcl::Application->OnException = [this](vcl::TObject*, const std::exception& error) {
    errors_.push_back(error.what());
  };
  form_ = std::make_unique<TForm1>();
}

WindowHarness::~WindowHarness() {
  // The form goes first, while the handler that captures this harness is still installed.
  form_.reset();
  vcl::Application->OnException = nullptr;
  std::filesystem::current_path(previousDirectory_);
}

Pictures WindowHarness::Shown() const {
  return {form_->Image1->Picture()->Pixels(), form_->Image2->Picture()->Pixels()};
}

}  // namespace reliability
