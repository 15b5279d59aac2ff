// Gain: "Out" is "In" times "Gain", sample by sample. A routine for each
// combination of streaming and static inputs, chosen when an input changes;
// with both inputs static the output holds one value, is reported as such
// after a block, and the module sleeps.
#pragma once

#include <cstdint>

#include "SEModule_base.h"

namespace gain {

// Every output lies within +-OUTPUT_LIMIT: a product of two large values
// overflows to infinity, which nothing downstream can use.
constexpr float OUTPUT_LIMIT = 1000.0f;

enum PinNumber : int32_t {
  PIN_IN = 0,
  PIN_GAIN = 1,
  PIN_OUT = 2,
  PIN_COUNT = 3,
};

class GainModule : public SEModule_base {
 public:
  GainModule(SEHostCallback callback, int32_t host_handle);

  bool DescribePin(int32_t index, SEPinProperties* properties) override;
  void Open() override;
  void OnInputStatusChange(SEPin* pin) override;

 private:
  struct PinRow;
  static const PinRow PINS[PIN_COUNT];

  void ChooseRoutine();
  void ReportOut(int32_t status);

  // One routine per combination of the inputs' streaming.
  void ProcessBothStreaming(int32_t buffer_offset, int32_t sample_count);
  void ProcessInStreaming(int32_t buffer_offset, int32_t sample_count);
  void ProcessGainStreaming(int32_t buffer_offset, int32_t sample_count);
  void ProcessStatic(int32_t buffer_offset, int32_t sample_count);
  // A host that gave fewer pins than described bound no buffers to write.
  void ProcessWithoutPins(int32_t buffer_offset, int32_t sample_count);

  float* m_in = nullptr;  // the pins' buffers, bound by the host
  float* m_gain = nullptr;
  float* m_out = nullptr;
  // A static input's value, read when it changed; a streaming input's is in its buffer.
  float m_in_value = 0.0f;
  float m_gain_value = 0.0f;
  bool m_in_streaming = false;
  bool m_gain_streaming = false;
  int32_t m_out_status = PIN_STATUS_STATIC;
  // The sample clock of the next sample the static routine writes.
  uint32_t m_clock = 0;  // wraps after 2^32, as the host's clock does
  // Samples of the held value still to write before "Out" is reported static.
  int32_t m_hold_countdown = 0;
};

}  // namespace gain
