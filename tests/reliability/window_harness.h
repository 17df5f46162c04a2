#pragma once
// The main window made headless in a folder of its own: "PenguinsB.bmp" there is whatever a
// test puts in its place, and every error the window's handlers raise is collected instead of
// shown in a box.

#include <QImage>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/temporary_folder.h"
#include "ui/Unit1.h"

namespace reliability {

// What both pictures show.
struct Pictures {
  QImage left;
  QImage right;
  friend bool operator==(const Pictures&, const Pictures&) = default;
};

class WindowHarness {
 public:
  // Writes `firstImage` as the window's file and makes the window, which runs its first
  // action from OnCreate.
  explicit WindowHarness(const std::vector<std::uint8_t>& firstImage);
  ~WindowHarness();
  WindowHarness(const WindowHarness&) = delete;
  WindowHarness& operator=(const WindowHarness&) = delete;

  TForm1& Form() { return *form_; }
  std::filesystem::path ImagePath() const { return folder_ / "PenguinsB.bmp"; }
  Pictures Shown() const;

  // Messages of the errors raised so far, oldest first.
  const std::vector<std::string>& Errors() const { return errors_; }
  void ClearErrors() { errors_.clear(); }

 private:
  test_files::TemporaryFolder folder_;
  std::filesystem::path previousDirectory_;
  std::vector<std::string> errors_;
  std::unique_ptr<TForm1> form_;
};

}  // namespace reliability
