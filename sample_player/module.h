// The sample player's audio module: plays one record of the sample store's
// table while its gate is held, choosing one processing routine per
// combination of inputs so that the sample loops test no setting.
#pragma once

#include <cstdint>

#include "SEModule_base.h"
#include "position_span.h"
#include "sample_record.h"

namespace korvath {

// Audio-side pin numbers; the descriptions come in the same order.
enum PinNumber : int32_t {
  PIN_LINK = 0,
  PIN_RATE = 1,
  PIN_GATE = 2,
  PIN_SAMPLE = 3,
  PIN_MODE = 4,
  PIN_LEFT = 5,
  PIN_RIGHT = 6,
  PIN_ROOT = 7,
  PIN_ACCURACY = 8,
  PIN_QUALITY = 9,
  PIN_ACTIVE = 10,
  PIN_COUNT = 11,
};

// Playback modes, as the "Playback Mode" list gives them.
enum PlaybackMode : int32_t {
  MODE_END = 3,
  MODE_REPEAT = 4,
  MODE_OSC = 5,
};

// Play states. 3 to 5 equal the modes: the wrap stores the mode as the state.
enum PlayState : int32_t {
  PLAY_IDLE = 0,
  PLAY_HELD = 1,
  PLAY_RELEASED = 2,
  PLAY_END = 3,
  PLAY_REPEAT = 4,
  PLAY_OSC = 5,
  PLAY_OSC_RELEASED = 6,
};

// The host versions that get pins.
constexpr int32_t HOST_VERSION_FIRST = 100267;
constexpr int32_t HOST_VERSION_LAST = 200024;

constexpr float RATIO_PER_VALUE = 10.0f;  // a "(ratio)" sample of 0.1 is a ratio of 1

class Module : public SEModule_base {
 public:
  Module(SEHostCallback callback, int32_t host_handle);
  ~Module() override;

  void OnInputStatusChange(SEPin* pin) override;
  void Open() override;
  void SetBlockSize(int32_t size) override;
  bool DescribePin(int32_t index, SEPinProperties* properties) override;

  void SelectRecord();
  void ApplyMode();
  void UpdateIncrement();
  void ChooseRoutine();

  // Processing routines; the host calls the installed one directly.
  void ProcessSilence(int32_t start, int32_t count);
  void ProcessGateSplit(int32_t start, int32_t count);
  void ProcessCopyMono(int32_t start, int32_t count);
  void ProcessCopyStereo(int32_t start, int32_t count);
  void ProcessLerpMono(int32_t start, int32_t count);
  void ProcessLerpStereo(int32_t start, int32_t count);
  void ProcessLerpModMono(int32_t start, int32_t count);
  void ProcessLerpModStereo(int32_t start, int32_t count);

 private:
  friend class ModuleProbe;  // tests look inside; nothing here depends on it

  struct PinRow;
  static const PinRow PINS[PIN_COUNT];

  // The shared frame of the playing routines.
  bool BeginCall(int32_t start, int32_t count);
  template <typename Play>
  void RunSegments(int32_t start, int32_t count, Play&& play);
  bool StepState(int32_t first);
  void Start(int32_t first);
  void SilentPath(int32_t start, int32_t count);
  void ReportOutputs(int32_t clock, int32_t status);
  bool HasAllPins() const { return m_left_pin != nullptr; }
  int64_t LoopLength() const;
  void StorePosition(int64_t position);
  bool WrapsAt(int32_t index, double position);
  void CarryPosition(int32_t index, double position);
  void SetIncrement(double increment);
  void TakeTable(uint32_t table);
  void FinishInputChange(bool increment_changed, bool gate_changed);
  void UpdateCopyEligibility(bool new_increment, bool gate_changed);

  template <bool Stereo>
  void ProcessCopy(int32_t start, int32_t count);
  template <bool Stereo>
  int32_t PlayCopy(int32_t start, int32_t count, bool backward);
  template <bool Stereo>
  void ProcessLerp(int32_t start, int32_t count);
  template <bool Stereo>
  int32_t PlayLerp(int32_t start, int32_t count, int64_t increment, bool backward);
  template <bool Stereo>
  void ProcessLerpMod(int32_t start, int32_t count);
  template <bool Stereo>
  int32_t PlayLerpMod(int32_t start, int32_t count);

  float* m_gate_buf = nullptr;      // "Gate/Trigger" buffer
  float* m_left_buf = nullptr;      // "Left" buffer
  float* m_right_buf = nullptr;     // "Right" buffer
  float* m_rate_buf = nullptr;      // "Playback Rate (ratio)" buffer
  float* m_root_buf = nullptr;      // "Root Pitch Adjust (ratio)" buffer
  float* m_link_buf = nullptr;      // link buffer: bits, not sound
  float m_prev_gate_sample = 0.0f;  // last gate sample the splitter saw
  float m_gate_level = 0.0f;        // held while > 0.0
  float m_record_factor = 0.0f;     // rate_factor of the selected record
  float m_root_ratio = 0.0f;        // 10 x root pitch
  float m_rate_ratio = 0.0f;        // 10 x rate
  float m_copy_increment = 0.0f;    // |increment| where copy play may start; 0 forces interpolation
  double m_increment = 0.0;         // values of the sample per output sample; < 0 plays backward
  int32_t m_position = 0;           // index into the selected record's data
  uint32_t m_fraction = 0;          // position's fraction, 2^-32 units
  int64_t m_increment_fixed = 0;    // m_increment in 32.32
  const float* m_data = nullptr;    // data of the selected record
  int32_t m_play_end = 0;           // current playing end, exclusive: m_last or m_held_end
  uint32_t m_loop_fraction = 0;     // loop length's fraction in force; 0 in End mode
  int32_t m_right_offset = 0;       // right_offset of the selected record
  uint32_t m_clock = 0;             // sample clock of the next output sample; wraps after 2^32
  int32_t m_held_end = 0;           // the playing end while held in Repeat and Osc mode
  int32_t m_last = 0;               // index of the last value: length - 1
  uint32_t m_record_loop_fraction = 0;  // loop_fraction of the selected record
  bool m_gate_streaming = false;
  bool m_rate_streaming = false;
  int32_t m_rate_status = 0;  // as the fixed-rate routines consume it: 0, 1 or 2
  int32_t m_play_state = PLAY_IDLE;
  int32_t m_record_id = 0;       // content_id as selected; SAMPLE_EMPTY = none
  int32_t m_mode = 0;            // playback mode in force
  uint32_t m_table = 0;          // bits of the last link value taken
  int32_t m_block_size = 0;      // the host's block size at Open
  int32_t m_idle_countdown = 0;  // silent samples left before settling and sleeping
  bool m_may_sleep = false;
  const SampleRecord* m_record = nullptr;  // selected record; null for none
  // The table at m_table once it passed the readability check; null for none.
  const SampleRecord* m_checked_table = nullptr;
  ProcessRoutine m_inner_routine{};  // what the splitter runs per gate segment
  SEPin* m_left_pin = nullptr;       // null unless the host gave all the pins
  SEPin* m_right_pin = nullptr;
  int16_t m_prev_sample_index = 0;   // "Sample #" at the last selection
  int16_t m_sample_index = 0;        // "Sample #"
  int16_t m_active = 0;              // "Active"
  int16_t m_mode_setting = 0;        // "Playback Mode"
  int16_t m_accuracy = 0;            // "Playback Mod Accuracy"
  int16_t m_wave_quality = 0;        // "Wave Quality", never read
  uint32_t m_host_rounding = 0;      // the rounding control at Open, restored after modulated play
  bool m_increment_pending = false;  // a selection asks the handler's tail for a new increment
  PositionSpan m_span;               // modulated play's positions, worked out a stretch ahead
};

}  // namespace korvath
