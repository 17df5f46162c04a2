#include "cli/progress.h"

#include <unistd.h>

#include <string_view>
#include <system_error>

namespace boxblur {
namespace {

constexpr auto kQuietStart = std::chrono::milliseconds(500);
constexpr auto kRefresh = std::chrono::milliseconds(100);
// Back to the line's start, and the rest of the line erased.
constexpr std::string_view kReturn = "\r";
constexpr std::string_view kEraseToEnd = "\x1b[K";

void WriteError(std::string_view text) {
  while (!text.empty()) {
    const ssize_t written = ::write(STDERR_FILENO, text.data(), text.size());
    if (written <= 0) return;  // a terminal that went away: nothing more to show
    text.remove_prefix(static_cast<std::size_t>(written));
  }
}

}  // namespace

Progress::Progress(bool enabled) {
  if (!enabled) return;
  try {
    thread_ = std::thread(&Progress::Show, this);
  } catch (const std::system_error&) {
    // No thread to be had (a limit on the user's processes): the work goes on without the
    // line.
  }
}

Progress::~Progress() { Finish(); }

void Progress::Stage(const char* name) {
  // Cleared before the name changes: Line() loads the name first, so a new stage never shows the
  // old share.
  total_ = 0;
  done_ = 0;
  stage_ = name;
}

void Progress::Done(std::uint64_t done, std::uint64_t total) {
  total_ = total;
  done_ = done;
}

std::string Progress::Line() const {
  std::string line = "boxblur: ";
  line += stage_.load();
  const std::uint64_t total = total_;
  // 3 of 8 gives 37%; a zero total leaves the name alone.
  if (total > 0)
    line += " " + std::to_string(std::min<std::uint64_t>(done_, total) * 100 / total) + "%";
  return line;
}

void Progress::Show() {
  std::string last;
  std::unique_lock lock(mutex_);
  while (!wake_.wait_for(lock, kRefresh, [this] { return stop_; })) {
    if (std::chrono::steady_clock::now() - start_ < kQuietStart) continue;
    const std::string line = Line();
    if (line == last) continue;
    // Erasing after the text removes the tail of a longer earlier line.
    WriteError(std::string(kReturn) + line + std::string(kEraseToEnd));
    last = line;
    shown_ = true;
  }
  if (shown_) WriteError(std::string(kReturn) + std::string(kEraseToEnd));
}

void Progress::Finish() {
  // Disabled or already finished, so the destructor may follow an explicit call.
  if (!thread_.joinable()) return;
  {
    const std::lock_guard lock(mutex_);
    stop_ = true;
  }
  wake_.notify_one();
  thread_.join();
}

}  // namespace boxblur
