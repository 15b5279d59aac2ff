// A test's view into the module: reads its state and, for direct tests,
// sets up what a host would otherwise have to bring about.
#pragma once

#include "module.h"

namespace korvath {

class ModuleProbe {
 public:
  explicit ModuleProbe(Module& module) : m(module) {}

  ProcessRoutine& Inner() { return m.m_inner_routine; }
  int32_t& PlayState() { return m.m_play_state; }
  float& GateLevel() { return m.m_gate_level; }
  float& PrevGateSample() { return m.m_prev_gate_sample; }
  int32_t& IdleCountdown() { return m.m_idle_countdown; }
  bool MaySleep() const { return m.m_may_sleep; }
  double Increment() const { return m.m_increment; }
  int64_t IncrementFixed() const { return m.m_increment_fixed; }
  int32_t HeldEnd() const { return m.m_held_end; }
  int32_t RecordId() const { return m.m_record_id; }
  const SampleRecord* Record() const { return m.m_record; }
  uint32_t Table() const { return m.m_table; }
  int16_t SampleIndex() const { return m.m_sample_index; }
  const SEPin* LeftPin() const { return m.m_left_pin; }
  const SEPin* RightPin() const { return m.m_right_pin; }
  float*& GateBuffer() { return m.m_gate_buf; }
  int32_t PositionRoom() const { return m.m_span.Capacity(); }

 private:
  Module& m;
};

}  // namespace korvath
