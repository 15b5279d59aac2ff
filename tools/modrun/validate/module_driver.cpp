#include "module_driver.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdlib>

#include "SEGdi.h"  // the key bits of a mouse message

namespace modrun {

namespace {

constexpr double PI = 3.14159265358979323846;
// Where the values far beyond any level that a driver gives begin (sample
// units; 10 V is 1).
constexpr float BEYOND_LEVELS = 10.0f;
// Guarded sample channels fill whole 4 KiB pages: length + 1 values.
constexpr int32_t GUARDED_LENGTHS[] = {1023, 2047};

bool TakesValues(int32_t datatype) {
  return datatype == DT_ENUM || datatype == DT_TEXT || datatype == DT_BYTE ||
         datatype == DT_FSAMPLE || datatype == DT_WORD32 || datatype == DT_INT;
}

// Module-aware driving, the one piece of it: a sample player's link pin, a
// float input named with the host program's mark for a link, ">". It carries
// the address of a sample store's record table, which no random value may
// stand in for, so the reference host's SampleStore feeds it real records.
bool IsLink(const host::PinDescription& d) {
  return d.datatype == DT_FSAMPLE && d.direction == DR_IN && !d.name.empty() && d.name[0] == '>';
}

// Noise in [-1, 1) that depends on the clock alone, as a stream function
// must: an integer hash of the clock and a salt.
float ClockNoise(uint32_t clock, uint32_t salt) {
  uint32_t x = clock * 0x9E3779B1u ^ salt;
  x ^= x >> 16;
  x *= 0x85EBCA6Bu;
  x ^= x >> 13;
  x *= 0xC2B2AE35u;
  x ^= x >> 16;
  return static_cast<float>(x / 2147483648.0 - 1.0);
}

}  // namespace

// ---------------------------------------------------------------- Rng

namespace {

// splitmix64's mixing: every bit of the input moves every bit of the output.
uint64_t Mix(uint64_t z) {
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

constexpr uint64_t GOLDEN = 0x9E3779B97F4A7C15ull;

}  // namespace

// The seed is mixed before it becomes the state: a state of seed * k + c
// made Rng(s + 1) the stream of Rng(s) one step on.
Rng::Rng(uint64_t seed) : m_state(Mix(Mix(seed) + GOLDEN)) {}

uint32_t Rng::Next() { return static_cast<uint32_t>(Mix(m_state += GOLDEN) >> 32); }

Rng Rng::Fork() {
  // Two statements: the order of the draws is then the same with every compiler.
  const uint64_t low = Next();
  const uint64_t high = Next();
  return Rng(low | high << 32);
}

uint32_t Rng::Below(uint32_t n) { return static_cast<uint32_t>((uint64_t{Next()} * n) >> 32); }

int32_t Rng::Between(int32_t low, int32_t high) {
  return static_cast<int32_t>(int64_t{low} + Below(static_cast<uint32_t>(int64_t{high} - low + 1)));
}

double Rng::Unit() { return Next() / 4294967296.0; }

double Rng::Uniform(double low, double high) { return low + (high - low) * Unit(); }

bool Rng::Chance(double p) { return Unit() < p; }

// ---------------------------------------------------------------- Driver

struct Driver::Store {
  std::unique_ptr<host::SampleStore> store;
  host::PinId link;
  bool connected = false;
};

Driver::Driver(host::Patch& patch, Rng& rng) : m_patch(patch), m_rng(rng) {
  const std::vector<host::PinDescription>& descriptions = patch.Descriptions();
  const host::PinLayout& layout = patch.Layout();
  for (size_t i = 0; i < layout.audio.size(); ++i) {
    const host::AudioPinInfo& info = layout.audio[i];
    const host::PinDescription& d = descriptions[info.description];
    const host::PinId id = host::AudioPin(static_cast<int32_t>(i));
    if (d.direction == DR_OUT) {
      if (d.datatype == DT_FSAMPLE) m_float_outputs.push_back(id);
      continue;
    }
    if (IsLink(d)) {
      m_stores.push_back(std::make_unique<Store>(Store{nullptr, id, false}));
      continue;
    }
    if (!TakesValues(d.datatype) && d.datatype != DT_MIDI) continue;
    m_inputs.push_back(DrivenPin{id, info.description});
    if (d.GuiSide() && !info.repeated) m_gui_pins.push_back(m_inputs.back());
  }
  // Pins of the GUI alone: the panel is told of their changes.
  for (size_t j = 0; j < descriptions.size(); ++j) {
    const host::PinDescription& d = descriptions[j];
    if (layout.audio_of_description[j] >= 0 || !d.GuiSide() || d.direction != DR_IN ||
        !TakesValues(d.datatype)) {
      continue;
    }
    m_inputs.push_back(DrivenPin{host::GuiPin(static_cast<int32_t>(j)), static_cast<int32_t>(j)});
    m_gui_pins.push_back(m_inputs.back());
  }
}

Driver::~Driver() = default;

bool Driver::Fail(const std::string& why) {
  m_error = why;
  return false;
}

bool Driver::Start() {
  for (const DrivenPin& pin : m_inputs) {
    // Some pins keep their defaults, as in a patch just placed.
    if (m_rng.Chance(0.3)) continue;
    if (!Change(pin, std::nullopt)) return false;
  }
  for (std::unique_ptr<Store>& store : m_stores) {
    std::string error;
    store->store = host::SampleStore::Create(&error);
    if (store->store == nullptr) return Fail("no sample store: " + error);
    for (int32_t slot = 0; slot < SAMPLE_RECORD_COUNT; ++slot) {
      if (m_rng.Chance(0.8) && !FillSlot(*store, slot)) return false;
    }
    // Now and then the store is plugged in only later.
    if (m_rng.Chance(0.8) && !Connect(*store)) return false;
  }
  return true;
}

bool Driver::Connect(Store& store) {
  if (!store.store->Connect(m_patch, store.link)) {
    return Fail("the link pin refuses the store: " + store.store->Error());
  }
  store.connected = true;
  return true;
}

bool Driver::ScheduleBlock(int32_t must_offset) {
  const uint32_t time = (m_patch.Clock() - m_time.origin) / m_time.scale;
  if (!ScheduleSpan(time, m_patch.BlockSize(), must_offset)) return false;
  // The store fills and empties slots while the player plays them, and the
  // user unplugs it and plugs it in again: an open link carries 0.
  if (!m_stores.empty() && m_rng.Chance(0.03)) {
    Store& store = *m_stores[m_rng.Below(static_cast<uint32_t>(m_stores.size()))];
    const int32_t slot = static_cast<int32_t>(m_rng.Below(SAMPLE_RECORD_COUNT));
    const double pick = m_rng.Unit();
    if (!store.connected) {
      if (!Connect(store)) return false;
    } else if (pick < 0.1) {
      // Unplugged: the link carries 0 until the store is plugged in again,
      // which comes before any other change to it.
      if (!m_patch.SetFloat(store.link, 0.0f)) return Fail(m_patch.Error());
      store.connected = false;
    } else if (pick < 0.7) {
      if (!FillSlot(store, slot)) return false;
    } else if (!store.store->Empty(slot)) {
      return Fail(store.store->Error());
    }
    ++m_changes;
  }
  return true;
}

bool Driver::ScheduleSpan(uint32_t start, int32_t size, int32_t must_offset) {
  std::vector<int32_t> offsets;
  if (must_offset >= 0) offsets.push_back(must_offset);
  for (uint32_t n = m_rng.Below(4); n > 0; --n) offsets.push_back(m_rng.Between(0, size - 1));
  if (!m_inputs.empty()) {
    for (int32_t offset : offsets) {
      const DrivenPin* pin = &m_inputs[m_rng.Below(static_cast<uint32_t>(m_inputs.size()))];
      if (m_time.notes && m_rng.Chance(0.5)) {
        for (const DrivenPin& input : m_inputs) {
          if (m_patch.Descriptions()[input.description].datatype == DT_MIDI) pin = &input;
        }
      }
      if (!Change(*pin, ClockAt(start + static_cast<uint32_t>(offset)))) return false;
    }
  }
  // Event types a module does not know must pass unnoticed. An instance
  // without pins gets no events, as it has no clock to check them against.
  if (m_patch.PinCount() > 0 && m_rng.Chance(0.02)) {
    static constexpr int32_t UNKNOWN_TYPES[] = {1, 3, 6, 99};
    const uint32_t at = ClockAt(start + static_cast<uint32_t>(m_rng.Between(0, size - 1)));
    const SEModuleEvent event{
        static_cast<int32_t>(at), UNKNOWN_TYPES[m_rng.Below(4)], static_cast<int32_t>(m_rng.Next()),
        static_cast<int32_t>(m_rng.Next()), static_cast<intptr_t>(m_rng.Below(64))};
    if (!m_patch.SendEvent(event, at)) return Fail(m_patch.Error());
    ++m_changes;
  }
  return true;
}

bool Driver::ChangeGuiPin() {
  if (m_gui_pins.empty()) return true;
  return Change(m_gui_pins[m_rng.Below(static_cast<uint32_t>(m_gui_pins.size()))], std::nullopt);
}

bool Driver::Change(const DrivenPin& pin, std::optional<uint32_t> clock) {
  const host::PinDescription& d = m_patch.Descriptions()[pin.description];
  bool done = false;
  switch (d.datatype) {
    case DT_FSAMPLE:
      done = ChangeFloat(pin, d, clock);
      break;
    case DT_ENUM:
      done = m_patch.SetInt(pin.id, ListValue(d), clock);
      break;
    case DT_BYTE:
      done = m_patch.SetInt(pin.id, static_cast<int32_t>(m_rng.Below(256)), clock);
      break;
    case DT_INT:
    case DT_WORD32:
      done = m_patch.SetInt(
          pin.id, m_rng.Chance(0.5) ? static_cast<int32_t>(m_rng.Next()) : m_rng.Between(-2, 300),
          clock);
      break;
    case DT_TEXT:
      done = m_patch.SetText(pin.id, Text(pin, d), clock);
      break;
    case DT_MIDI:
      done = m_patch.SendMidi(pin.id, MidiWord(), static_cast<int32_t>(m_rng.Next()), clock);
      break;
    default:
      return true;
  }
  if (!done) return Fail(d.name + ": " + m_patch.Error());
  ++m_changes;
  return true;
}

bool Driver::ChangeFloat(const DrivenPin& pin, const host::PinDescription& d,
                         std::optional<uint32_t> clock) {
  // Half the values stand still, half stream, drawn as before the time axis came.
  const bool streams = !m_rng.Chance(0.5) && !m_time.still_floats;
  if (m_time.non_finite > 0.0 && m_rng.Chance(m_time.non_finite)) {
    static constexpr float EDGES[] = {NAN, INFINITY, -INFINITY};
    const uint32_t at = clock.value_or(m_patch.Clock());
    const uint32_t back = at + m_time.scale * static_cast<uint32_t>(m_rng.Between(1, 64));
    return m_patch.SetFloat(pin.id, EDGES[m_rng.Below(3)], clock) &&
           m_patch.SetFloat(pin.id, StaticSample(d), back);
  }
  if (!streams) {
    const float value = StaticSample(d);
    // Values far beyond any level (StaticSample's last pick) stay static: a
    // rate of a million is out of every routine's range, and two routines of
    // one module may meet that edge apart, which says nothing of statuses.
    if (!m_time.static_as_streams || !(std::fabs(value) < BEYOND_LEVELS))
      return m_patch.SetFloat(pin.id, value, clock);
    return m_patch.SetStream(pin.id, [value](uint32_t) { return value; }, clock);
  }
  std::function<float(uint32_t)> stream = Stream(d);
  // A stream is a function of the time axis: the same samples wherever it starts.
  if (m_time.origin != 0) {
    stream = [stream, origin = m_time.origin](uint32_t at) { return stream(at - origin); };
  }
  return m_patch.SetStream(pin.id, std::move(stream), clock);
}

float Driver::StaticSample(const host::PinDescription& d) {
  const double standard =
      d.default_text ? std::strtod(d.default_text->c_str(), nullptr) / host::VOLTS_PER_SAMPLE_UNIT
                     : 0.0;
  const float fallback = std::isfinite(standard) ? static_cast<float>(standard) : 0.0f;
  const double pick = m_rng.Unit();
  if (pick < 0.30) return fallback;
  if (pick < 0.40) return -fallback;
  if (pick < 0.50) return 0.0f;
  if (pick < 0.75) return static_cast<float>(m_rng.Uniform(-1.0, 1.0));
  if (pick < 0.85) return static_cast<float>(m_rng.Uniform(-0.2, 0.2));
  if (pick < 0.90) return m_rng.Chance(0.5) ? 1.0f : -1.0f;
  const float sign = m_rng.Chance(0.5) ? 1.0f : -1.0f;
  // The edges of the finite: subnormals, and values far beyond any level.
  if (pick < 0.95) return sign * (m_rng.Chance(0.5) ? FLT_MIN / 4.0f : FLT_MIN);
  return sign *
         (m_rng.Chance(0.5) ? FLT_MAX : static_cast<float>(m_rng.Uniform(BEYOND_LEVELS, 1e6)));
}

std::function<float(uint32_t)> Driver::Stream(const host::PinDescription& d) {
  const float low = StaticSample(d);
  const float high = StaticSample(d);
  const uint32_t period = m_rng.Chance(0.3) ? m_rng.Between(1, 4) : m_rng.Between(1, 4000);
  const uint32_t salt = m_rng.Next();
  switch (m_rng.Below(5)) {
    case 0:  // noise
      return [salt](uint32_t clock) { return ClockNoise(clock, salt); };
    case 1: {  // sine, up to half the sample rate
      const double cycles = m_rng.Uniform(0.0, 0.5);
      const float amplitude = static_cast<float>(m_rng.Uniform(0.0, 1.0));
      return [cycles, amplitude](uint32_t clock) {
        return amplitude * static_cast<float>(std::sin(2.0 * PI * cycles * clock));
      };
    }
    case 2:  // square: a gate held and released, down to every other sample
      return [low, high, period](uint32_t clock) { return (clock / period) % 2 == 0 ? low : high; };
    case 3:  // ramp between two levels
      return [low, high, period](uint32_t clock) {
        const float t = static_cast<float>(clock % period) / static_cast<float>(period);
        return static_cast<float>(low + (static_cast<double>(high) - low) * t);
      };
    default:  // a stream that happens to stand still
      return [low](uint32_t) { return low; };
  }
}

int32_t Driver::ListValue(const host::PinDescription& d) {
  if (d.list.empty()) return static_cast<int16_t>(m_rng.Next());
  return d.list[m_rng.Below(static_cast<uint32_t>(d.list.size()))].value;
}

std::string Driver::Text(const DrivenPin& pin, const host::PinDescription& d) {
  static const std::string NUMBERISH = "()0123456789,.-+ eE\t";
  auto random_text = [&](const std::string& alphabet, uint32_t longest) {
    std::string text(m_rng.Below(longest + 1), ' ');
    for (char& c : text) {
      c = alphabet.empty() ? static_cast<char>(m_rng.Between(1, 255))
                           : alphabet[m_rng.Below(static_cast<uint32_t>(alphabet.size()))];
    }
    return text;
  };
  const double pick = m_rng.Unit();
  if (pick < 0.15) return std::string();
  if (pick < 0.30) return d.default_text.value_or(std::string());
  if (pick < 0.50) return random_text(NUMBERISH, 80);
  if (pick < 0.65) return random_text(std::string(), 40);
  // Edits of what the pin holds now: the panel may have written it.
  std::string text = m_patch.Text(pin.id).value_or(std::string());
  for (uint32_t edits = m_rng.Between(1, 4); edits > 0; --edits) {
    const size_t at = text.empty() ? 0 : m_rng.Below(static_cast<uint32_t>(text.size()));
    switch (m_rng.Below(3)) {
      case 0:
        text.erase(at, m_rng.Below(6));
        break;
      case 1:
        text.insert(at, random_text(NUMBERISH, 6));
        break;
      default:
        text.insert(at, text.substr(at, m_rng.Below(20)));
        break;
    }
  }
  return text;
}

int32_t Driver::MidiWord() {
  if (m_time.notes && m_rng.Chance(0.7)) {
    const uint32_t channel = m_rng.Below(2);
    // The pedals that hold notes, down and up, on the notes' channels.
    if (m_rng.Chance(0.1)) {
      return static_cast<int32_t>(0xB0 | channel | PEDALS[m_rng.Below(PEDAL_COUNT)] << 8 |
                                  (m_rng.Chance(0.5) ? 127u : m_rng.Below(64)) << 16);
    }
    static constexpr uint32_t KINDS[] = {0x90, 0x90, 0x80, 0x90};  // the last: velocity 0
    const uint32_t kind = m_rng.Below(4);
    const uint32_t velocity = kind == 3 ? 0 : m_rng.Between(1, 127);
    uint32_t key = 60 + m_rng.Below(8);
    // A key in play with bit 7 set, as a damaged byte leaves it: no MIDI,
    // and where a module does not mask it, it lands on another note's place.
    if (m_rng.Chance(0.05)) key |= 0x80;
    return static_cast<int32_t>(KINDS[kind] | channel | key << 8 | velocity << 16);
  }
  const double pick = m_rng.Unit();
  if (pick < 0.15) return static_cast<int32_t>(m_rng.Next());
  const uint32_t status = pick < 0.30 ? 0xF0 + m_rng.Below(16) : 0x80 + m_rng.Below(0x70);
  // Data bytes above 127 are no MIDI, but a word may carry them.
  const uint32_t limit = m_rng.Chance(0.1) ? 256 : 128;
  return static_cast<int32_t>(status | m_rng.Below(limit) << 8 | m_rng.Below(limit) << 16);
}

host::SampleContent Driver::Content() {
  host::SampleContent content;
  int32_t length;
  const double pick = m_rng.Unit();
  if (pick < 0.25) {
    length = m_rng.Between(2, 5);
  } else if (pick < 0.35) {
    length = GUARDED_LENGTHS[m_rng.Below(2)];
    content.guarded = true;
  } else {
    length = m_rng.Between(2, 4000);
  }
  const bool stereo = m_rng.Chance(0.5);
  const double cycles = m_rng.Uniform(0.0, 0.1);
  const uint32_t salt = m_rng.Next();
  for (int32_t k = 0; k < length; ++k) {
    content.left.push_back(static_cast<float>(std::sin(2.0 * PI * cycles * k)));
    if (stereo) content.right.push_back(ClockNoise(static_cast<uint32_t>(k), salt));
  }
  content.left_after = static_cast<float>(m_rng.Uniform(-1.0, 1.0));
  content.right_after = static_cast<float>(m_rng.Uniform(-1.0, 1.0));
  content.rate_factor = m_rng.Chance(0.7) ? 1.0f : static_cast<float>(m_rng.Uniform(0.25, 4.0));
  content.loop_fraction = m_rng.Chance(0.5) ? 0u : m_rng.Next();
  // What the store tells of a sample's own rate against the host's: at a
  // host rate scale times as high, each value lasts scale times as many samples.
  content.rate_factor /= static_cast<float>(m_time.scale);
  return content;
}

bool Driver::FillSlot(Store& store, int32_t slot) {
  host::SampleContent content = Content();
  if (store.store->Fill(slot, content)) return true;
  // Pages of another size than the guarded lengths expect: unguarded then.
  content.guarded = false;
  if (store.store->Fill(slot, content)) return true;
  return Fail("the sample store refuses slot " + std::to_string(slot) + ": " +
              store.store->Error());
}

// ---------------------------------------------------------------- mouse

MouseScript RandomMouseScript(Rng& rng, int32_t width, int32_t height, int32_t steps) {
  MouseScript script;
  auto point = [&](int32_t* x, int32_t* y) {
    const double pick = rng.Unit();
    if (pick < 0.85) {
      *x = rng.Between(0, std::max(width - 1, 0));
      *y = rng.Between(0, std::max(height - 1, 0));
    } else if (pick < 0.97) {  // beside the panel, as a captured drag goes
      *x = rng.Between(-50, width + 50);
      *y = rng.Between(-50, height + 50);
    } else {
      *x = rng.Chance(0.5) ? -32768 : 32767;
      *y = rng.Between(-32768, 32767);
    }
  };
  while (static_cast<int32_t>(script.size()) < steps) {
    int32_t modifiers = 0;
    if (rng.Chance(0.2)) modifiers |= MK_CONTROL;
    if (rng.Chance(0.1)) modifiers |= MK_SHIFT;
    int32_t x, y;
    point(&x, &y);
    const double gesture = rng.Unit();
    auto add = [&](int32_t opcode, int32_t key_bits) {
      script.push_back(host::ModuleCall::Mouse(opcode, x, y, key_bits));
    };
    if (gesture < 0.30) {  // click
      add(GUIOP_MOUSE_DOWN, MK_LBUTTON | modifiers);
      add(GUIOP_MOUSE_UP, modifiers);
    } else if (gesture < 0.45) {  // double click
      for (int k = 0; k < 2; ++k) {
        add(GUIOP_MOUSE_DOWN, MK_LBUTTON | modifiers);
        add(GUIOP_MOUSE_UP, modifiers);
      }
    } else if (gesture < 0.80) {  // drag
      add(GUIOP_MOUSE_DOWN, MK_LBUTTON | modifiers);
      for (int32_t moves = rng.Between(1, 10); moves > 0; --moves) {
        point(&x, &y);
        add(GUIOP_MOUSE_MOVE, MK_LBUTTON | modifiers);
      }
      add(GUIOP_MOUSE_UP, modifiers);
    } else if (gesture < 0.90) {  // hovering
      add(GUIOP_MOUSE_MOVE, modifiers);
    } else {  // a release or a press alone, as focus changes leave them
      add(rng.Chance(0.5) ? GUIOP_MOUSE_UP : GUIOP_MOUSE_DOWN, modifiers);
    }
  }
  script.resize(static_cast<size_t>(steps));
  return script;
}

}  // namespace modrun
