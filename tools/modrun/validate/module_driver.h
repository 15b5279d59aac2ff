// Driving any module of this interface from its pin descriptions, as a busy
// patch would: every input gets values its data type allows (list pins their
// items, float pins finite values and streams in turn, MIDI pins messages),
// changed at random sample clocks; the panel gets mouse scripts. The one
// module-aware part: a sample player's link pin gets a sample store.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "mouse_script.h"
#include "sehost/patch.h"
#include "sehost/sample_store.h"

namespace modrun {

// A small generator of our own, so that a seed gives the same run with every
// compiler and standard library.
class Rng {
 public:
  explicit Rng(uint64_t seed);
  uint32_t Next();
  uint32_t Below(uint32_t n);                  // 0 .. n - 1; n > 0
  int32_t Between(int32_t low, int32_t high);  // low .. high
  double Unit();                               // [0, 1)
  double Uniform(double low, double high);
  bool Chance(double p);
  // A generator of its own, seeded from two draws of this one.
  Rng Fork();

 private:
  uint64_t m_state;
};

// An input the driver gives values, as the patch names it.
struct DrivenPin {
  host::PinId id;
  int32_t description;
};

// Where the driver's time axis lies on the patch's clock, and what it may
// give: the checks that compare runs on a time axis shift it, stretch it and
// keep float inputs still.
struct DriverTime {
  uint32_t origin = 0;  // the patch's clock at the axis's 0
  uint32_t scale = 1;   // patch samples per sample of the axis
  // Float inputs take values only, no streams: a module may read a streaming
  // input once per call, which a host's splits then move.
  bool still_floats = false;
  // A value that would stand still comes as a stream holding it: the same
  // samples, told as streaming, which must give the same sound.
  bool static_as_streams = false;
  // The chance that a float value is NaN, +inf or -inf, held 1..64 samples.
  double non_finite = 0.0;
  // Half the changes go to a MIDI input, most of them notes on and off over
  // a few keys, so that notes meet their ends.
  bool notes = false;
};

// Controllers 64 (sustain), 66 (sostenuto) and 69 (hold 2): down at 64 and
// above, they keep notes sounding after their note-offs.
constexpr uint32_t PEDALS[] = {64, 66, 69};
constexpr int PEDAL_COUNT = 3;

class Driver {
 public:
  Driver(host::Patch& patch, Rng& rng);
  ~Driver();
  Driver(const Driver&) = delete;
  Driver& operator=(const Driver&) = delete;

  // Values for the first sample, and the sample store on a link pin. False,
  // with Error(), when the patch refuses one.
  bool Start();
  // Changes due within the next block: at `must_offset` when it is not
  // negative, and at a few random offsets; a stored slot now and then.
  bool ScheduleBlock(int32_t must_offset);
  // The changes of ScheduleBlock without the store's, due within `length`
  // samples of the time axis from `start` (DriverTime), however the host
  // will split them.
  bool ScheduleSpan(uint32_t start, int32_t length, int32_t must_offset = -1);
  // Set before Start.
  void SetTime(const DriverTime& time) { m_time = time; }
  // A new value for a pin that the GUI side is told about, effective now.
  bool ChangeGuiPin();

  // Float outputs of the audio side, as the patch names them.
  const std::vector<host::PinId>& FloatOutputs() const { return m_float_outputs; }
  // Changes made or scheduled so far: values, events, store actions.
  uint64_t Changes() const { return m_changes; }
  // Whether a sample store feeds a link pin of this module.
  bool FeedsSampleStore() const { return !m_stores.empty(); }
  const std::string& Error() const { return m_error; }
  // The driver's error, or else the patch's: what stopped a step that drove
  // the patch too.
  std::string Problem() const { return m_error.empty() ? m_patch.Error() : m_error; }

 private:
  struct Store;

  bool Change(const DrivenPin& pin, std::optional<uint32_t> clock);
  bool ChangeFloat(const DrivenPin& pin, const host::PinDescription& d,
                   std::optional<uint32_t> clock);
  uint32_t ClockAt(uint32_t time) const { return m_time.origin + m_time.scale * time; }
  bool Fail(const std::string& why);
  float StaticSample(const host::PinDescription& d);
  std::function<float(uint32_t)> Stream(const host::PinDescription& d);
  int32_t ListValue(const host::PinDescription& d);
  std::string Text(const DrivenPin& pin, const host::PinDescription& d);
  int32_t MidiWord();
  host::SampleContent Content();
  bool FillSlot(Store& store, int32_t slot);
  bool Connect(Store& store);

  host::Patch& m_patch;
  Rng& m_rng;
  std::vector<DrivenPin> m_inputs;    // the pins random values go to
  std::vector<DrivenPin> m_gui_pins;  // of those, the ones the GUI is told about
  std::vector<host::PinId> m_float_outputs;
  std::vector<std::unique_ptr<Store>> m_stores;
  uint64_t m_changes = 0;
  std::string m_error;
  DriverTime m_time;
};

// Presses, drags, double clicks, modifier clicks (Control, Shift) and strays
// outside the panel, `steps` of them, over a width x height panel.
MouseScript RandomMouseScript(Rng& rng, int32_t width, int32_t height, int32_t steps);

}  // namespace modrun
