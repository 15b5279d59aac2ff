/*
 * Steps the play state from the gate level before a segment plays, and fills silent stretches with
 * zeros. RunSegments stores m_mode in m_play_state once a segment passes the playing end, so the
 * next StepState acts on that mode. m_clock advances by the samples produced, because status
 * reports carry it.
 */
#include <algorithm>

#include "fixed_point.h"
#include "frame.h"

namespace korvath {

bool Module::BeginCall(int32_t start, int32_t count) {
  // A call without samples produces nothing and changes nothing.
  if (count <= 0) return false;
  // Later pieces of a split block start above 0 and keep the clock that earlier pieces advanced.
  if (start == 0) m_clock = SampleClock();
  return true;
}

void Module::Start(int32_t first) {
  m_play_end = m_mode == MODE_END ? m_last : m_held_end;
  m_position = first;
  m_fraction = 0;
  m_play_state = PLAY_HELD;
}

// Answers whether the segment plays; otherwise it is silent.
bool Module::StepState(int32_t first) {
  const bool held = m_gate_level > 0.0f;
  switch (m_play_state) {
    case PLAY_IDLE:
      if (!held) return false;
      Start(first);
      ReportOutputs(m_clock, PIN_STATUS_STREAMING);
      return true;
    case PLAY_HELD:
      if (!held) {
        m_play_state = PLAY_RELEASED;
        // After the release, playing runs on past the held end to m_last.
        m_play_end = m_last;
      }
      return true;
    case PLAY_RELEASED:
    case PLAY_OSC_RELEASED:
      if (held) Start(first);
      return true;
    case PLAY_END:
      if (!held) m_play_state = PLAY_IDLE;
      return false;
    case PLAY_REPEAT:
      // The position has already wrapped, so a held gate plays on without Start.
      m_play_state = held ? PLAY_HELD : PLAY_IDLE;
      return held;
    case PLAY_OSC:
      if (!held) m_play_state = PLAY_OSC_RELEASED;
      return true;
    default:
      return true;
  }
}

void Module::SilentPath(int32_t start, int32_t count) {
  if (m_may_sleep) {
    // Stops at the run-out value, so that it never overflows.
    m_idle_countdown = m_idle_countdown > count ? m_idle_countdown - count : 0;
    if (m_idle_countdown <= 0) {
      ReportOutputs(m_clock, PIN_STATUS_CHANGED);
      CallHost(HOSTOP_SLEEP);
      m_idle_countdown = m_block_size;
    }
  }
  // Advanced only after the reports, which carry the stretch's first sample.
  m_clock += count;
  std::fill_n(m_left_buf + start, count, 0.0f);
  std::fill_n(m_right_buf + start, count, 0.0f);
}

void Module::ReportOutputs(int32_t clock, int32_t status) {
  if (!HasAllPins()) return;
  m_left_pin->TransmitStatusChange(clock, status);
  m_right_pin->TransmitStatusChange(clock, status);
}

int64_t Module::LoopLength() const { return ToFixed(m_play_end, m_loop_fraction); }

void Module::StorePosition(int64_t position) {
  m_position = IndexOf(position);
  m_fraction = FractionOf(position);
}

}  // namespace korvath
