// Input changes: bring the state up to date, recompute the increment and
// install the one routine that fits, so that no routine tests a setting.
#include <cmath>

#include "fixed_point.h"
#include "module.h"

namespace korvath {

void Module::OnInputStatusChange(SEPin* pin) {
  const int32_t status =
      pin->m_status == PIN_STATUS_STREAMING ? PIN_STATUS_STREAMING : PIN_STATUS_CHANGED;
  const bool streaming = status == PIN_STATUS_STREAMING;
  m_clock = SampleClock();
  bool increment_changed = false;
  bool gate_changed = false;

  switch (pin->m_pin_index) {
    case PIN_LINK: {
      // The link's bits are an address: never through a float, which could
      // quieten a signalling-NaN pattern.
      const uint32_t table = pin->SampleBits();
      if (table != m_table) {
        TakeTable(table);
      } else if (m_record == nullptr || m_record->content_id == m_record_id) {
        return;
      }
      SelectRecord();
      break;
    }
    case PIN_RATE:
      m_rate_status = status;
      m_rate_streaming = streaming;
      if (!streaming) m_rate_ratio = RATIO_PER_VALUE * pin->SampleValue();
      increment_changed = true;
      break;
    case PIN_GATE:
      m_gate_level = pin->SampleValue();
      m_gate_streaming = streaming;
      if (!streaming) {
        m_prev_gate_sample = m_gate_level;
        gate_changed = true;
        // A release shows at the playing routine's next call; nothing to choose.
        if (!(m_gate_level > 0.0f)) {
          m_may_sleep = true;
          return;
        }
      }
      break;
    case PIN_SAMPLE:
      if (m_sample_index == m_prev_sample_index) return;
      SelectRecord();
      break;
    case PIN_MODE:
      m_mode = m_mode_setting;
      ApplyMode();
      break;
    case PIN_ROOT:
      m_root_ratio = RATIO_PER_VALUE * pin->SampleValue();
      increment_changed = true;
      break;
    case PIN_ACTIVE:
      if (m_active == 0) {
        m_play_state = PLAY_IDLE;
        ReportOutputs(SampleClock(), PIN_STATUS_CHANGED);
        SetProcessRoutine(Routine<&Module::ProcessSilence>());
      }
      break;
    default:
      break;  // outputs, accuracy and wave quality only choose the routine anew
  }
  FinishInputChange(increment_changed, gate_changed);
}

// The tail of every change that may choose a routine: the increment, copy
// play's eligibility, the sleep count-down, the routine.
void Module::FinishInputChange(bool increment_changed, bool gate_changed) {
  // A selection marks the increment for the tail, as a rate change does.
  const bool new_increment = increment_changed || m_increment_pending;
  m_increment_pending = false;
  if (new_increment) UpdateIncrement();
  UpdateCopyEligibility(new_increment, gate_changed);
  m_may_sleep = !m_gate_streaming;
  m_idle_countdown = m_block_size;
  ChooseRoutine();
}

// Copy play ignores the fraction, so it may only begin where every start
// begins with a fraction of 0, and never on a loop of fractional length.
void Module::UpdateCopyEligibility(bool new_increment, bool gate_changed) {
  if (new_increment) {
    m_copy_increment = m_play_state == PLAY_IDLE ? float(std::fabs(m_increment)) : 0.0f;
  }
  if (gate_changed) {
    m_copy_increment = m_play_state == PLAY_IDLE || m_play_state == PLAY_OSC_RELEASED
                           ? float(std::fabs(m_increment))
                           : 0.0f;
  }
  if (m_mode != MODE_END && m_loop_fraction != 0) m_copy_increment = 0.0f;
}

void Module::SetIncrement(double increment) {
  if (!IncrementFits(increment)) increment = 0.0;
  m_increment = increment;
  m_increment_fixed = IncrementToFixed(increment);
}

void Module::UpdateIncrement() {
  SetIncrement(double(m_rate_ratio) * double(m_root_ratio) * double(m_record_factor));
}

void Module::ChooseRoutine() {
  if (m_record_id == SAMPLE_EMPTY) {
    SetProcessRoutine(Routine<&Module::ProcessSilence>());
    return;
  }
  if (m_active == 0) return;

  const bool stereo = m_right_offset != 0;
  ProcessRoutine play;
  if (m_rate_streaming && m_accuracy != 0) {
    play =
        stereo ? Routine<&Module::ProcessLerpModStereo>() : Routine<&Module::ProcessLerpModMono>();
  } else if (!m_rate_streaming && m_copy_increment == 1.0f) {
    play = stereo ? Routine<&Module::ProcessCopyStereo>() : Routine<&Module::ProcessCopyMono>();
  } else {
    play = stereo ? Routine<&Module::ProcessLerpStereo>() : Routine<&Module::ProcessLerpMono>();
  }

  if (m_gate_streaming) {
    m_inner_routine = play;
    SetProcessRoutine(Routine<&Module::ProcessGateSplit>());
  } else {
    SetProcessRoutine(play);
  }
}

}  // namespace korvath
