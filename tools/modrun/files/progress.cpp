/*
 * Draws a text bar on standard error, redrawn in place by a carriage return and held back by a
 * start delay and a redraw interval.
 */
#include "progress.h"

#include <unistd.h>

#include <cstdio>

namespace modrun {

namespace {
constexpr auto DELAY = std::chrono::seconds(1);
constexpr auto REDRAW = std::chrono::milliseconds(100);
constexpr int WIDTH = 30;
}  // namespace

Progress::Progress(std::string label, uint64_t total)
    : m_label(std::move(label)),
      m_total(total),
      m_terminal(isatty(STDERR_FILENO) != 0),
      m_start(Clock::now()),
      m_drawn(m_start) {}

Progress::~Progress() {
  if (m_shown) std::fputs("\r\033[K", stderr);
}

void Progress::Update(uint64_t done) {
  // A total of 0 turns the bar off and keeps the divisions below from dividing by zero.
  if (!m_terminal || m_total == 0) return;
  const Clock::time_point now = Clock::now();
  if (now - m_start < DELAY || (m_shown && now - m_drawn < REDRAW)) return;
  m_shown = true;
  m_drawn = now;
  // 50 of 200 gives 30 * 50 / 200 = 7 marks and 23 dots, at 25%.
  const int filled = static_cast<int>(WIDTH * done / m_total);
  std::string bar(static_cast<size_t>(filled), '#');
  bar.resize(WIDTH, '.');
  std::fprintf(stderr, "\r%s [%s] %3d%%", m_label.c_str(), bar.c_str(),
               static_cast<int>(100 * done / m_total));
  std::fflush(stderr);
}

}  // namespace modrun
