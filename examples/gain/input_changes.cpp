// Input changes: take the new value or streaming state, and install the one
// routine that fits, so that no routine tests a setting per sample.
#include "gain_module.h"

namespace gain {

GainModule::GainModule(SEHostCallback callback, int32_t host_handle)
    : SEModule_base(callback, host_handle) {}

void GainModule::Open() {
  SEModule_base::Open();
  // Until the first status events arrive both inputs read as static 0.
  ChooseRoutine();
}

void GainModule::OnInputStatusChange(SEPin* pin) {
  const bool streaming = pin->m_status == PIN_STATUS_STREAMING;
  // SampleValue reads the sample at the event's clock: right for a value
  // that now holds, meaningless for a stream, whose routine reads its buffer.
  const float value = streaming ? 0.0f : pin->SampleValue();
  switch (pin->m_pin_index) {
    case PIN_IN:
      m_in_streaming = streaming;
      m_in_value = value;
      break;
    case PIN_GAIN:
      m_gain_streaming = streaming;
      m_gain_value = value;
      break;
    default:
      return;
  }
  m_clock = static_cast<uint32_t>(SampleClock());
  // Whatever changed, "Out" changes from here on: streaming until the
  // static routine has held its new value for a block.
  ReportOut(PIN_STATUS_STREAMING);
  ChooseRoutine();
}

void GainModule::ChooseRoutine() {
  if (InitialisedPinCount() < PIN_COUNT) {
    SetProcessRoutine(Routine<&GainModule::ProcessWithoutPins>());
  } else if (m_in_streaming && m_gain_streaming) {
    SetProcessRoutine(Routine<&GainModule::ProcessBothStreaming>());
  } else if (m_in_streaming) {
    SetProcessRoutine(Routine<&GainModule::ProcessInStreaming>());
  } else if (m_gain_streaming) {
    SetProcessRoutine(Routine<&GainModule::ProcessGainStreaming>());
  } else {
    // The block size now, not at open: the host may change it between blocks.
    m_hold_countdown = BlockSize();
    SetProcessRoutine(Routine<&GainModule::ProcessStatic>());
  }
}

void GainModule::ReportOut(int32_t status) {
  if (status == m_out_status || InitialisedPinCount() <= PIN_OUT) return;
  m_out_status = status;
  GetPin(PIN_OUT)->TransmitStatusChange(static_cast<int32_t>(m_clock), status);
}

}  // namespace gain
