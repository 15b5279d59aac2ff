// A progress bar on standard error, for runs that take a while: it appears
// once a run has taken a second, and only when standard error is a terminal.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace modrun {

class Progress {
 public:
  Progress(std::string label, uint64_t total);
  ~Progress();  // clears the bar
  Progress(const Progress&) = delete;
  Progress& operator=(const Progress&) = delete;

  void Update(uint64_t done);

 private:
  using Clock = std::chrono::steady_clock;

  std::string m_label;
  uint64_t m_total;
  bool m_terminal;
  bool m_shown = false;
  Clock::time_point m_start;
  Clock::time_point m_drawn;
};

}  // namespace modrun
