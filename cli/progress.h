#pragma once
// The progress line: while the tool works for more than half a second with a terminal on
// standard error, one line there names the stage and, where it is known, how far it is,
// rewritten in place and cleared at the end.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

namespace boxblur {

class Progress {
 public:
  // Shows nothing when `enabled` is false (no terminal, or --quiet).
  explicit Progress(bool enabled);
  Progress(const Progress&) = delete;
  Progress& operator=(const Progress&) = delete;
  // Same as Finish().
  ~Progress();

  // A new stage, its share unknown.
  void Stage(const char* name);
  // How much of the current stage is done.
  void Done(std::uint64_t done, std::uint64_t total);
  // Clears the line and stops; what is printed next starts on a clean line.
  void Finish();

 private:
  void Show();
  std::string Line() const;

  std::atomic<const char*> stage_{""};
  std::atomic<std::uint64_t> done_{0};
  std::atomic<std::uint64_t> total_{0};
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stop_ = false;
  bool shown_ = false;
  std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
  std::thread thread_;
};

}  // namespace boxblur
