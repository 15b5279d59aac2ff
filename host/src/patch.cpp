#include "sehost/patch.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace host {

namespace {

// Clocks within half the 32-bit range ahead of now count as still to come.
constexpr uint32_t FUTURE_WINDOW = 0x80000000u;
// The host never hands out a smaller shared block, whatever the request says.
constexpr size_t MIN_SHARED_ENTRIES = 128;
// Protocol faults kept in full; the rest only counted.
constexpr uint64_t MAX_KEPT = 16;
constexpr int32_t SPLIT = -2;  // a scheduled split that delivers nothing
// Events waiting at once in a usual run; the queue grows past it when needed.
constexpr size_t QUEUE_ROOM = 64;

bool IsInteger(int32_t datatype) {
  return datatype == DT_ENUM || datatype == DT_INT || datatype == DT_BYTE || datatype == DT_WORD32;
}
bool IsText(int32_t datatype) { return datatype == DT_TEXT; }
bool IsFloat(int32_t datatype) { return datatype == DT_FSAMPLE; }
bool IsMidi(int32_t datatype) { return datatype == DT_MIDI; }

// Pins of these types have a value that start-up can announce; MIDI pins have none, so
// ScheduleStartup passes them by.
bool CarriesValue(int32_t datatype) {
  return IsInteger(datatype) || IsText(datatype) || IsFloat(datatype);
}

// A call into the module, told to the watcher around it.
template <typename Call>
auto Watched(Patch* patch, CallWatcher* watcher, ModuleCall entry, Call call) {
  entry.patch = patch;
  if (watcher != nullptr) watcher->CallBegins(entry);
  const auto result = call();
  if (watcher != nullptr) watcher->CallEnds(entry);
  return result;
}

}  // namespace

// The constructor merely stores settings, while Start talks to the module and can fail. A patch
// that fails is destroyed here, and its destructor sends MODOP_CLOSE if the audio instance had
// already been accepted. `error` must point at a string; it is written on failure and left alone
// on success.
std::unique_ptr<Patch> Patch::Create(const ModuleLibrary& library, const PatchOptions& options,
                                     std::string* error) {
  if (options.block_size <= 0) {
    *error = "the block size must be positive";
    return nullptr;
  }
  // With this ruled out, BuildPins asks for room of exactly block_size samples whenever guard
  // pages are on: 64 with a maximum of 0 or 64 passes, 64 with a maximum of 128 does not.
  if (options.guard_input_pages && options.max_block_size > options.block_size) {
    *error = "a guard page sits after the first block size's last sample; there is no room beyond";
    return nullptr;
  }
  std::unique_ptr<Patch> patch(new Patch(library, options));
  if (!patch->Start()) {
    *error = patch->m_error;
    return nullptr;
  }
  return patch;
}

Patch::Patch(const ModuleLibrary& library, const PatchOptions& options)
    : m_library(library),
      m_options(options),
      m_clock(options.start_clock),
      m_block_start(options.start_clock),
      m_sample_rate(options.sample_rate),
      m_block_size(options.block_size) {
  m_queue.reserve(QUEUE_ROOM);
}

// Close sets both instance pointers to null, so a module that was closed explicitly is not told a
// second time.
Patch::~Patch() { Close(); }

// Returns false so that callers can leave with `return Fail(...)`. The text is that of the latest
// failure; a later success does not clear it.
bool Patch::Fail(const std::string& why) {
  m_error = why;
  return false;
}

// The handle is this object's own address in 32 bits, which the two callbacks turn back into a
// Patch. The address must fit that width, and the object must stay where it is while an instance
// lives.
int32_t Patch::InstanceHandle() const {
  return static_cast<int32_t>(reinterpret_cast<intptr_t>(this));
}

bool Patch::Start() {
  SEHostCallback callback = m_options.null_callback ? nullptr : &Patch::AudioCallback;
  void* made = MakeInstance(MODULE_TYPE_AUDIO, callback);
  if (made == nullptr) return Fail("makeModule(0, MODULE_TYPE_AUDIO, ...) answered null");
  SEModuleInstance* record = static_cast<SEModuleInstance*>(made);
  if (record->dispatcher == nullptr || record->event_handler == nullptr) {
    return Fail("the audio instance record has no dispatcher or no event entry");
  }
  m_audio = record;
  m_announced = record->process;
  auto settings = [this] {
    CallAudio(MODOP_SET_SAMPLE_RATE, 0, 0, nullptr, m_sample_rate);
    CallAudio(MODOP_SET_BLOCK_SIZE, 0, m_block_size, nullptr, 0.0f);
  };
  if (!m_options.settings_after_open) settings();
  if (!ReadDescriptions()) return false;
  // Without a callback the module cannot ask for its pins and has none.
  m_pin_count =
      m_options.null_callback ? 0 : m_options.pin_count.value_or(AudioSideCount(m_descriptions));
  m_layout = LayOutPins(m_descriptions, m_pin_count);
  BuildPins();
  CallAudio(MODOP_OPEN, 0, 0, nullptr, 0.0f);
  if (m_options.settings_after_open) settings();
  for (Pin& pin : m_pins) {
    if (pin.audio_number >= 0 && IsFloat(pin.datatype) && pin.member != nullptr) {
      if (BindingWritable(pin)) *static_cast<float**>(pin.member) = pin.buffer.data();
      if (m_options.watcher != nullptr) m_options.watcher->BindingEnds();
    }
  }
  return true;
}

bool Patch::ReadDescriptions() {
  const int32_t read = WalkPinDescriptions(
      [this](int32_t index, SEPinProperties* properties) {
        return CallAudio(MODOP_GET_PIN_PROPERTIES, index, 0, properties, 0.0f);
      },
      [this](int32_t, const SEPinProperties& properties) {
        m_descriptions.push_back(CopyDescription(properties));
      });
  if (read == MAX_DESCRIPTIONS) {
    return Fail("the module describes more than " + std::to_string(MAX_DESCRIPTIONS) + " pins");
  }
  return true;
}

// Puts one pin per description into m_pins, at the description's index, and the repeated audio
// pins behind them; m_audio_pins turns an audio number into an index there. Say description 0 is
// GUI-only and the audio layout is 1, 2 and 2 repeated: m_pins gets four entries and m_audio_pins
// becomes 1, 2, 3.
void Patch::BuildPins() {
  auto initial_value = [](const PinDescription& d) {
    Value value;
    const char* text = d.default_text ? d.default_text->c_str() : "";
    if (IsText(d.datatype)) value.text = text;
    // Parsing stops at the first character that does not fit, so "12abc" gives 12, and text that
    // starts with no number gives 0. The same holds for the float below, whose text is in volts
    // and is scaled to sample units.
    if (IsInteger(d.datatype)) value.integer = static_cast<int32_t>(std::strtol(text, nullptr, 10));
    if (IsFloat(d.datatype))
      value.sample = static_cast<float>(std::strtod(text, nullptr) / VOLTS_PER_SAMPLE_UNIT);
    return value;
  };
  auto make_pin = [&](int32_t description, int32_t gui_number, int32_t audio_number, void* member) {
    const PinDescription& d = m_descriptions[description];
    Pin pin{description, gui_number,       audio_number, d.datatype, d.direction, d.GuiSide(),
            member,      initial_value(d), {},           {},         {},          {},
            0.0f};
    // Three copies with separate lives: `initial` is what start-up delivers, `value` is the latest
    // one set, and `audio` is the one last delivered to the audio instance.
    pin.value = pin.initial;
    pin.audio = pin.initial;
    if (audio_number >= 0 && IsFloat(d.datatype)) {
      // The larger of the two sizes is set aside at once so that SetBlockSize can grow the buffer
      // in place: a block size of 64 with a maximum of 256 gives room for 256 samples, of which 64
      // are in use.
      const int32_t room = std::max(m_options.block_size, m_options.max_block_size);
      pin.buffer =
          PinBuffer(static_cast<size_t>(room), m_options.guard_input_pages && d.direction == DR_IN);
      pin.buffer.Resize(static_cast<size_t>(m_block_size));
    }
    return pin;
  };

  // Built once: texts and buffers handed to the module must never move.
  m_pins.reserve(m_descriptions.size() + m_layout.audio.size());
  for (int32_t j = 0; j < static_cast<int32_t>(m_descriptions.size()); ++j) {
    const int32_t audio_number = m_layout.audio_of_description[j];
    // A GUI-only pin's member, if it names one, is no business of the audio side.
    void* member = audio_number >= 0 ? m_descriptions[j].variable_ptr : nullptr;
    m_pins.push_back(make_pin(j, j, audio_number, member));
  }
  m_audio_pins.assign(m_layout.audio.size(), -1);
  for (int32_t i = 0; i < static_cast<int32_t>(m_layout.audio.size()); ++i) {
    const AudioPinInfo& info = m_layout.audio[i];
    if (info.repeated) {
      m_audio_pins[i] = static_cast<int32_t>(m_pins.size());
      // A repeated pin has values of its own but no GUI number and no member: the member its
      // description names already belongs to the pin built from that description above.
      m_pins.push_back(make_pin(info.description, -1, i, nullptr));
    } else {
      m_audio_pins[i] = info.description;
    }
  }
}

bool Patch::OpenGui() {
  if (m_gui != nullptr) return Fail("the GUI is open already");
  SEHostCallback callback = m_options.null_callback ? nullptr : &Patch::GuiCallback;
  void* made = MakeInstance(MODULE_TYPE_GUI, callback);
  if (made == nullptr) return Fail("makeModule(0, MODULE_TYPE_GUI, ...) answered null");
  SEGuiInstance* record = static_cast<SEGuiInstance*>(made);
  if (record->dispatcher == nullptr) return Fail("the GUI instance record has no dispatcher");
  // Set before the open call, which dispatches through it. Going through DispatchGui also means
  // that notices held back while the GUI opens are sent as soon as the open call returns.
  m_gui = record;
  DispatchGui(GUIOP_OPEN, 1, 0, nullptr, 0);
  return true;
}

// True when each instance that was still open answered 1 to its close call. CloseGui stands to the
// left of && so that the GUI is closed even if the audio side reported a failure.
bool Patch::Close() {
  bool closed = true;
  if (m_audio != nullptr) {
    closed = CallAudio(MODOP_CLOSE, 0, 0, nullptr, 0.0f) == 1;
    m_audio = nullptr;
    m_queue.clear();
  }
  return CloseGui() && closed;
}

bool Patch::CloseGui() {
  if (m_gui == nullptr) return true;
  // Calls the GUI directly, because DispatchGui would go on to send the pending notices to an
  // instance that has just been closed. They are dropped below instead.
  const bool closed = CallGui(GUIOP_CLOSE, 0, 0, nullptr, 0) == 1;
  m_gui = nullptr;
  m_pending_notices.clear();
  return closed;
}

// ---------------------------------------------------------------- pins

std::optional<PinId> Patch::FindPin(const std::string& name) const {
  // The first description with the name wins where names repeat. The answer is a GUI-side id,
  // whose number is the description's index.
  for (size_t j = 0; j < m_descriptions.size(); ++j) {
    if (m_descriptions[j].name == name) return GuiPin(static_cast<int32_t>(j));
  }
  return std::nullopt;
}

Patch::Pin* Patch::Resolve(PinId id) {
  return const_cast<Pin*>(static_cast<const Patch*>(this)->Resolve(id));
}

// GUI numbers index m_pins directly because BuildPins puts the described pins first; audio numbers
// go through m_audio_pins. The GUI bound is the count of descriptions, not of pins, so with three
// descriptions GUI number 3 gives null even if a repeated pin sits at index 3.
const Patch::Pin* Patch::Resolve(PinId id) const {
  if (id.number < 0) return nullptr;
  const size_t n = static_cast<size_t>(id.number);
  if (id.side == PinId::Side::Audio)
    return n < m_audio_pins.size() ? &m_pins[m_audio_pins[n]] : nullptr;
  return n < m_descriptions.size() ? &m_pins[n] : nullptr;
}

Patch::Pin* Patch::AudioPinAt(int32_t number) { return Resolve(AudioPin(number)); }

// Common gate of the setters: the pin must exist, have an accepted type and be an input. On null
// the reason is already recorded, so the caller has nothing to add and just returns false.
Patch::Pin* Patch::ValuePin(PinId id, bool (*accepts)(int32_t), const char* kind) {
  const std::string name = std::string(id.side == PinId::Side::Audio ? "audio" : "GUI") + " pin " +
                           std::to_string(id.number);
  Pin* pin = Resolve(id);
  if (pin == nullptr) {
    Fail("there is no " + name);
    return nullptr;
  }
  if (!accepts(pin->datatype)) {
    Fail(name + " (" + m_descriptions[pin->description].name + ") takes no " + kind);
    return nullptr;
  }
  if (pin->direction != DR_IN) {
    Fail(name + " (" + m_descriptions[pin->description].name + ") is an output");
    return nullptr;
  }
  return pin;
}

// Unsigned subtraction carries this over the wrap of the 32-bit clock. With m_clock at 0xFFFFFFF0,
// clock 0x10 is 0x20 ahead and still to come, while 0xFFFFFFEF gives 0xFFFFFFFF and has passed.
// The current clock itself counts as still to come.
bool Patch::IsFuture(uint32_t clock) const { return clock - m_clock < FUTURE_WINDOW; }

bool Patch::Assign(Pin* pin, Value value, std::optional<uint32_t> clock) {
  const uint32_t at = clock.value_or(m_clock);
  const bool reaches_audio = pin->audio_number >= 0 && m_audio != nullptr;
  // Checked before anything is stored, so a refused change leaves the pin as it was. A pin with no
  // audio side, or a patch whose audio instance is closed, has no schedule to miss, and its clock
  // is ignored.
  if (reaches_audio && !IsFuture(at)) {
    return Fail("clock " + std::to_string(at) + " has passed; the next sample is " +
                std::to_string(m_clock));
  }
  // Text, Int and the GUI see the new value from here on, even when the audio side is to get it at
  // a later clock.
  pin->value = value;
  if (reaches_audio) {
    // Before the first run a change for the current clock replaces the initial value, so the
    // module hears of the pin once at start-up instead of twice. Setting 1 and then 2 before
    // running delivers just the 2; a change for a later clock is queued even then.
    if (!m_running && at == m_clock) {
      pin->initial = std::move(value);
    } else {
      // The item carries the pin's index in m_pins; raw events carry -1 there, which is how
      // Deliver tells the two apart.
      Schedule(Scheduled{at, static_cast<int32_t>(pin - m_pins.data()), std::move(value), {}});
    }
  }
  // Scheduled first: a GUI that answers the notice with a write of its own
  // must have the last word on the audio side too.
  NotifyGui(*pin);
  return true;
}

bool Patch::SetText(PinId id, const std::string& text, std::optional<uint32_t> clock) {
  Pin* pin = ValuePin(id, &IsText, "text");
  if (pin == nullptr) return false;
  Value value;
  value.text = text;
  return Assign(pin, std::move(value), clock);
}

bool Patch::SetInt(PinId id, int32_t integer, std::optional<uint32_t> clock) {
  Pin* pin = ValuePin(id, &IsInteger, "integer");
  if (pin == nullptr) return false;
  Value value;
  value.integer = integer;
  return Assign(pin, std::move(value), clock);
}

bool Patch::SetFloat(PinId id, float sample, std::optional<uint32_t> clock) {
  Pin* pin = ValuePin(id, &IsFloat, "float");
  if (pin == nullptr) return false;
  Value value;
  value.sample = sample;
  return Assign(pin, std::move(value), clock);
}

// The function receives the absolute clock of the sample it is asked for, not an offset into the
// block or the stream. An empty function is refused because a Value without one stands for a
// constant sample.
bool Patch::SetStream(PinId id, std::function<float(uint32_t)> samples,
                      std::optional<uint32_t> clock) {
  Pin* pin = ValuePin(id, &IsFloat, "float");
  if (pin == nullptr) return false;
  if (!samples) return Fail("a stream needs a function");
  Value value;
  value.stream = std::move(samples);
  return Assign(pin, std::move(value), clock);
}

bool Patch::SetStream(PinId id, std::vector<float> samples, std::optional<uint32_t> clock) {
  if (samples.empty()) return Fail("a stream needs at least one sample");
  // Fixed once, so that the table's first sample and the scheduled change share the same clock
  // even when none was given.
  const uint32_t start = clock.value_or(m_clock);
  return SetStream(
      id,
      [samples = std::move(samples), start](uint32_t at) {
        // Past its end the table holds its last sample. With three samples from clock 100 on,
        // clock 101 gives samples[1] and clock 105, where k is 5, gives samples[2].
        const uint32_t k = at - start;
        return k < samples.size() ? samples[k] : samples.back();
      },
      start);
}

std::optional<std::string> Patch::Text(PinId id) const {
  const Pin* pin = Resolve(id);
  if (pin == nullptr || !IsText(pin->datatype)) return std::nullopt;
  return pin->value.text;
}

std::optional<int32_t> Patch::Int(PinId id) const {
  const Pin* pin = Resolve(id);
  if (pin == nullptr || !IsInteger(pin->datatype)) return std::nullopt;
  return pin->value.integer;
}

const std::string* Patch::AudioText(PinId id) const {
  const Pin* pin = Resolve(id);
  if (pin == nullptr || pin->audio_number < 0 || !IsText(pin->datatype) || pin->member == nullptr ||
      *static_cast<char* const*>(pin->member) != AudioTextOf(*pin)) {
    return nullptr;
  }
  return &pin->audio.text;
}

// ---------------------------------------------------------------- events

bool Patch::SendMidi(PinId id, int32_t word, int32_t int_value2, std::optional<uint32_t> clock) {
  Pin* pin = ValuePin(id, &IsMidi, "MIDI");
  if (pin == nullptr) return false;
  // A GUI-side id can name a pin that has no audio number, and the event addresses its pin by that
  // number.
  if (pin->audio_number < 0) return Fail("MIDI pin " + std::to_string(id.number) + " is GUI-only");
  const uint32_t at = clock.value_or(m_clock);
  return SendEvent(
      SEModuleEvent{static_cast<int32_t>(at), EVT_MIDI, word, int_value2, pin->audio_number}, at);
}

// The event goes to the module as given: `clock` decides when it is delivered and is not written
// into the event's own clock field.
bool Patch::SendEvent(const SEModuleEvent& event, uint32_t clock) {
  if (m_audio == nullptr) return Fail("the audio instance is closed");
  if (!IsFuture(clock)) {
    return Fail("clock " + std::to_string(clock) + " has passed; the next sample is " +
                std::to_string(m_clock));
  }
  Schedule(Scheduled{clock, -1, {}, event});
  return true;
}

bool Patch::SplitAt(uint32_t clock) {
  if (m_audio == nullptr) return Fail("the audio instance is closed");
  if (!IsFuture(clock)) {
    return Fail("clock " + std::to_string(clock) + " has passed; the next sample is " +
                std::to_string(m_clock));
  }
  Schedule(Scheduled{clock, SPLIT, {}, {}});
  return true;
}

// Keeps the queue sorted by distance from m_clock rather than by raw clock, which would go wrong
// at the wrap: with m_clock at 0xFFFFFFF0, an item at 4 is 20 ahead and belongs behind one at
// 0xFFFFFFF8, which is 8 ahead. upper_bound puts an item after those with the same clock, so they
// are delivered in the order they were scheduled.
void Patch::Schedule(Scheduled item) {
  const uint32_t distance = item.clock - m_clock;
  auto position = std::upper_bound(
      m_queue.begin(), m_queue.end(), distance,
      [this](uint32_t d, const Scheduled& queued) { return d < queued.clock - m_clock; });
  m_queue.insert(position, std::move(item));
}

void Patch::ScheduleStartup() {
  std::vector<Scheduled> startup;
  for (int32_t index : m_audio_pins) {
    const Pin& pin = m_pins[index];
    if (pin.direction != DR_IN || !CarriesValue(pin.datatype)) continue;
    startup.push_back(Scheduled{m_clock, index, pin.initial, {}});
  }
  // The front is the right place in the order, as nothing queued is due before m_clock. It also
  // lets the module learn its initial inputs, by rising audio number, before any other event for
  // the same clock.
  m_queue.insert(m_queue.begin(), startup.begin(), startup.end());
  // From now on Assign queues a change for the current clock instead of altering the initial
  // value.
  m_running = true;
}

// ---------------------------------------------------------------- running

bool Patch::RunBlocks(int32_t count) {
  if (m_audio == nullptr) return Fail("the audio instance is closed");
  // Put off until the first run, so that values set after Create can still become initial ones.
  // This happens even for a count of 0.
  if (!m_running) ScheduleStartup();
  for (int32_t block = 0; block < count; ++block) RunBlock();
  return true;
}

bool Patch::SetSampleRate(float rate) {
  if (m_audio == nullptr) return Fail("the audio instance is closed");
  m_sample_rate = rate;
  CallAudio(MODOP_SET_SAMPLE_RATE, 0, 0, nullptr, rate);
  return true;
}

bool Patch::SetBlockSize(int32_t size) {
  if (m_audio == nullptr) return Fail("the audio instance is closed");
  for (Pin& pin : m_pins) {
    if (pin.audio_number < 0 || !IsFloat(pin.datatype)) continue;
    if (size <= 0 || !pin.buffer.Resize(static_cast<size_t>(size))) {
      return Fail("block size " + std::to_string(size) + " is beyond the buffers' room of " +
                  std::to_string(pin.buffer.Capacity()));
    }
    pin.holds_static = false;  // the new room holds nothing yet
  }
  m_block_size = size;
  CallAudio(MODOP_SET_BLOCK_SIZE, 0, size, nullptr, 0.0f);
  return true;
}

void Patch::RunBlock() {
  const uint32_t start = m_clock;
  const uint32_t size = static_cast<uint32_t>(m_block_size);
  m_block_start = start;
  FillInputs();
  uint32_t offset = 0;
  while (offset < size) {
    m_clock = start + offset;
    while (!m_queue.empty() && m_queue.front().clock == m_clock) {
      Scheduled item = std::move(m_queue.front());
      m_queue.erase(m_queue.begin());
      if (item.pin != SPLIT) Deliver(item);
    }
    uint32_t end = size;
    if (!m_queue.empty() && m_queue.front().clock - start < size)
      end = m_queue.front().clock - start;
    RunStretch(offset, end - offset);
    offset = end;
  }
  m_clock = start + size;
  for (Pin& pin : m_pins) {
    if (pin.audio_number < 0 || !IsFloat(pin.datatype) || pin.direction != DR_OUT) continue;
    if (m_options.record) {
      pin.recording.insert(pin.recording.end(), pin.buffer.begin(), pin.buffer.end());
    }
    pin.last_sample = pin.buffer.back();
  }
}

void Patch::FillInputs() {
  const uint32_t size = static_cast<uint32_t>(m_block_size);
  auto fill = [this](Pin& pin, const Value& value, uint32_t from, uint32_t to) {
    for (uint32_t k = from; k < to; ++k) {
      pin.buffer[k] = value.stream ? value.stream(m_block_start + k) : value.sample;
    }
  };
  // The whole block at once, changes included, as an upstream module would
  // have produced it: what a buffer holds does not depend on event order.
  for (size_t index = 0; index < m_pins.size(); ++index) {
    Pin& pin = m_pins[index];
    if (pin.audio_number < 0 || !IsFloat(pin.datatype) || pin.direction != DR_IN) continue;
    const Value* value = &pin.audio;
    uint32_t from = 0;
    for (const Scheduled& item : m_queue) {
      const uint32_t offset = item.clock - m_block_start;
      if (offset >= size) break;
      if (item.pin != static_cast<int32_t>(index)) continue;
      fill(pin, *value, from, offset);
      value = &item.value;
      from = offset;
    }
    // Nothing scheduled for it in this block, and the buffer holds its value already.
    if (value == &pin.audio && !value->stream && pin.holds_static &&
        !m_options.refill_static_inputs) {
      continue;
    }
    fill(pin, *value, from, size);
    pin.holds_static = from == 0 && !value->stream;
  }
}

void Patch::RunStretch(uint32_t offset, uint32_t count) {
  m_clock = m_block_start + offset;
  // A sleeping module is not called, and its outputs stand still at their last sample: a stretch
  // from offset 16 repeats sample 15, and one from offset 0 repeats the last sample of the block
  // before. Deliver ends the sleep with the next event.
  if (m_sleeping && !m_options.keep_calling_after_sleep) {
    for (Pin& pin : m_pins) {
      if (pin.audio_number < 0 || !IsFloat(pin.datatype) || pin.direction != DR_OUT) continue;
      const float hold = offset > 0 ? pin.buffer[offset - 1] : pin.last_sample;
      std::fill(pin.buffer.begin() + offset, pin.buffer.begin() + offset + count, hold);
    }
    return;
  }
  const int32_t first = static_cast<int32_t>(offset);
  const int32_t samples = static_cast<int32_t>(count);
  if (m_options.record) {
    m_process_calls.push_back(ProcessCall{m_clock, first, samples, m_audio->process});
  }
  CallProcess(first, samples);
}

// Calls the process routine with no samples to make. It bypasses RunStretch, so a sleeping module
// is called too, and the call is not entered in m_process_calls.
void Patch::RunEmptyCall(int32_t offset) {
  if (m_audio == nullptr) return;
  CallProcess(offset, 0);
}

void Patch::CallProcess(int32_t offset, int32_t count) {
  // Read every time: the module may have switched routines since the last call.
  const SEProcessEntry entry = m_audio->process;
  // A host that reads the entry only when told would have run another one.
  if (entry != m_announced && m_unannounced_count++ < MAX_KEPT) {
    m_unannounced.push_back(UnannouncedCall{m_clock, entry, m_announced});
  }
  const ModuleCall call = ModuleCall::Process(m_clock, entry, offset, count, this);
  if (m_options.watcher != nullptr) m_options.watcher->CallBegins(call);
  m_in_module_call = true;
  m_call = CallStretch{m_clock, count};
  entry(m_audio->object, offset, count);
  m_call = CallStretch{};
  m_in_module_call = false;
  if (m_options.watcher != nullptr) m_options.watcher->CallEnds(call);
}

void Patch::Deliver(Scheduled& item) {
  m_clock = item.clock;
  m_sleeping = false;
  SEModuleEvent event = item.event;
  if (item.pin >= 0) {
    Pin& pin = m_pins[item.pin];
    const int32_t status = item.value.stream ? PIN_STATUS_STREAMING : PIN_STATUS_CHANGED;
    pin.audio = std::move(item.value);
    WriteMember(pin);
    event = SEModuleEvent{static_cast<int32_t>(item.clock), EVT_PIN_STATUS, status, 0,
                          pin.audio_number};
  }
  if (m_options.record) m_delivered.push_back(event);
  const ModuleCall call = ModuleCall::Event(m_clock, event, this);
  if (m_options.watcher != nullptr) m_options.watcher->CallBegins(call);
  m_in_module_call = true;
  m_call = CallStretch{m_clock, CallStretch::EVENT_CALL};
  // The record is lent for the call alone.
  SEModuleEvent* lent = nullptr;
  if (m_options.guard_lent_texts) {
    const int32_t of = item.pin >= 0 ? m_pins[item.pin].audio_number : -1;
    lent = static_cast<SEModuleEvent*>(m_lent_events.LendBytes(&event, sizeof event, of));
  }
  m_audio->event_handler(m_audio->object, lent != nullptr ? lent : &event);
  if (lent != nullptr) m_lent_events.TakeBack(lent);
  m_call = CallStretch{};
  m_in_module_call = false;
  if (m_options.watcher != nullptr) m_options.watcher->CallEnds(call);
}

// The variable's text: its lent copy when there is one.
char* Patch::AudioTextOf(const Pin& pin) const {
  return pin.lent_text != nullptr ? pin.lent_text : const_cast<char*>(pin.audio.text.data());
}

// A fresh copy for the pin's new value, and the copy it replaces taken back:
// a module that kept the old pointer faults on it.
void Patch::LendText(Pin& pin) {
  char* previous = pin.lent_text;
  pin.lent_text = const_cast<char*>(m_lent_audio_texts.Lend(pin.audio.text, pin.audio_number));
  if (previous != nullptr) m_lent_audio_texts.TakeBack(previous);
}

void Patch::WriteMember(Pin& pin) {
  if (pin.member == nullptr) return;
  if (BindingWritable(pin)) WriteValue(pin);
  if (m_options.watcher != nullptr) m_options.watcher->BindingEnds();
}

bool Patch::BindingWritable(const Pin& pin) {
  return m_options.watcher == nullptr ||
         m_options.watcher->BindingBegins(pin.description, pin.member);
}

void Patch::WriteValue(Pin& pin) {
  switch (pin.datatype) {
    case DT_TEXT:
      if (m_options.guard_lent_texts) LendText(pin);
      *static_cast<char**>(pin.member) = AudioTextOf(pin);
      break;
    case DT_ENUM: {
      const int16_t v = static_cast<int16_t>(pin.audio.integer);
      std::memcpy(pin.member, &v, sizeof v);
      break;
    }
    case DT_BYTE: {
      const int8_t v = static_cast<int8_t>(pin.audio.integer);
      std::memcpy(pin.member, &v, sizeof v);
      break;
    }
    case DT_INT:
    case DT_WORD32:
      std::memcpy(pin.member, &pin.audio.integer, sizeof pin.audio.integer);
      break;
    default:
      break;  // float members hold the buffer, bound once at start-up
  }
}

// ---------------------------------------------------------------- calls into the module

void* Patch::MakeInstance(int32_t type, SEHostCallback callback) {
  return Watched(this, m_options.watcher, ModuleCall::Make(type),
                 [&] { return m_library.MakeModule()(0, type, callback, InstanceHandle()); });
}

// The opcode in progress stays known meanwhile, so that what the module
// sends from inside it is told apart from what it sends outside any call.
int32_t Patch::CallAudio(int32_t opcode, int32_t index, int32_t value, void* ptr, float opt) {
  const int32_t outer = m_audio_opcode;
  m_audio_opcode = opcode;
  const int32_t result =
      Watched(this, m_options.watcher, ModuleCall::Audio(opcode, index, value, ptr),
              [&] { return m_audio->dispatcher(m_audio, opcode, index, value, ptr, opt); });
  m_audio_opcode = outer;
  return result;
}

int32_t Patch::CallGui(int32_t opcode, int32_t index, int32_t value, void* ptr, int32_t opt) {
  return Watched(this, m_options.watcher, ModuleCall::Gui(opcode, index, value, ptr, opt),
                 [&] { return m_gui->dispatcher(m_gui, opcode, index, value, ptr, opt); });
}

// ---------------------------------------------------------------- GUI

int32_t Patch::DispatchGui(int32_t opcode, int32_t index, int32_t value, void* ptr, int32_t opt) {
  if (m_gui_depth == 0) m_gui_opcode = opcode;
  ++m_gui_depth;
  const int32_t result = CallGui(opcode, index, value, ptr, opt);
  --m_gui_depth;
  if (m_gui_depth == 0) m_gui_opcode = -1;
  if (m_gui_depth == 0) m_lent_texts.TakeBack();
  // Deferred notices go out once the outermost call has returned, as a
  // message queue would deliver them.
  while (m_gui_depth == 0 && !m_pending_notices.empty()) {
    const int32_t pin = m_pending_notices.front();
    m_pending_notices.pop_front();
    ++m_gui_depth;
    CallGui(GUIOP_PIN_VALUE_CHANGED, pin, 0, nullptr, 0);
    --m_gui_depth;
    m_lent_texts.TakeBack();
  }
  return result;
}

// With notify_gui_inside_set the notice reaches the GUI while it is still inside its own set call;
// otherwise it waits until the outermost GUI call is over. Waiting notices are not merged, so a
// pin set twice is announced twice. Pins without a GUI side or number are passed over.
void Patch::NotifyGui(const Pin& pin) {
  if (m_gui == nullptr || !pin.gui_side || pin.gui_number < 0) return;
  if (m_options.notify_gui_inside_set || m_gui_depth == 0) {
    DispatchGui(GUIOP_PIN_VALUE_CHANGED, pin.gui_number, 0, nullptr, 0);
  } else {
    m_pending_notices.push_back(pin.gui_number);
  }
}

int32_t Patch::GuiSetsText(int32_t index, const void* text) {
  Pin* pin = Resolve(GuiPin(index));
  if (pin == nullptr || !IsText(pin->datatype) || text == nullptr) return 0;
  Value value;
  // Copied into a string, so the module's text need not outlive this call.
  value.text = static_cast<const char*>(text);
  // The next block boundary is the next sample: the GUI only runs between blocks.
  return Assign(pin, std::move(value), std::nullopt) ? 1 : 0;
}

bool Patch::MouseDown(int32_t x, int32_t y, int32_t key_bits) {
  if (m_gui == nullptr) return Fail("no GUI is open");
  // The position travels in the index and value arguments and the key bits in the last one. The
  // pointer leads to the panel size, which GUIHOSTOP_SET_SIZE updates.
  DispatchGui(GUIOP_MOUSE_DOWN, x, y, &m_panel.size, key_bits);
  return true;
}

bool Patch::MouseMove(int32_t x, int32_t y, int32_t key_bits) {
  if (m_gui == nullptr) return Fail("no GUI is open");
  // Sent whether or not the GUI has captured the mouse; m_mouse_captured is not consulted here.
  DispatchGui(GUIOP_MOUSE_MOVE, x, y, &m_panel.size, key_bits);
  return true;
}

bool Patch::MouseUp(int32_t x, int32_t y, int32_t key_bits) {
  if (m_gui == nullptr) return Fail("no GUI is open");
  DispatchGui(GUIOP_MOUSE_UP, x, y, &m_panel.size, key_bits);
  return true;
}

// ---------------------------------------------------------------- requests

int32_t SE_CDECL Patch::AudioCallback(void* instance, int32_t opcode, int32_t index, int32_t value,
                                      void* ptr, float opt) {
  if (instance == nullptr) return 0;
  SEModuleInstance* record = static_cast<SEModuleInstance*>(instance);
  // Relies on the module having stored the handle from makeModule in its record before it first
  // calls the host.
  Patch* patch = reinterpret_cast<Patch*>(static_cast<intptr_t>(record->host_handle));
  return patch->OnAudioRequest(record, opcode, index, value, ptr, opt);
}

int32_t SE_CDECL Patch::GuiCallback(void* instance, int32_t opcode, int32_t index, int32_t value,
                                    void* ptr, float opt) {
  if (instance == nullptr) return 0;
  SEGuiInstance* record = static_cast<SEGuiInstance*>(instance);
  Patch* patch = reinterpret_cast<Patch*>(static_cast<intptr_t>(record->host_handle));
  return patch->OnGuiRequest(opcode, index, value, ptr, opt);
}

int32_t Patch::OnAudioRequest(SEModuleInstance* record, int32_t opcode, int32_t index,
                              int32_t value, void* ptr, float opt) {
  if (m_options.watcher != nullptr) m_options.watcher->RequestBegins();
  // Logged before it is handled, so that the log keeps the order of calls.
  const size_t entry = m_callbacks.size();
  if (m_options.record) {
    m_callbacks.push_back(CallbackEntry{Caller::Audio, opcode, index, value,
                                        reinterpret_cast<intptr_t>(ptr), opt, m_clock, 0});
  }
  int32_t result = 0;
  switch (opcode) {
    case HOSTOP_PIN_STATUS:
      NoteSend(opcode, index);
      if (m_options.keep_reports)
        m_status_reports.push_back(StatusReport{
            index, value, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(ptr)), m_call});
      break;
    case HOSTOP_GET_SAMPLE_CLOCK:
      result = static_cast<int32_t>(m_clock);
      break;
    case HOSTOP_SEND_MIDI:
      NoteSend(opcode, index);
      if (m_options.keep_reports)
        m_midi_out.push_back(MidiMessage{
            index, value, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(ptr)), m_call});
      break;
    case HOSTOP_GET_PIN_BUFFER: {
      Pin* pin = AudioPinAt(index);
      if (pin != nullptr && IsFloat(pin->datatype)) {
        result = static_cast<int32_t>(reinterpret_cast<intptr_t>(pin->buffer.data()));
      }
      break;
    }
    case HOSTOP_GET_BLOCK_START_CLOCK:
      result = static_cast<int32_t>(m_block_start);
      break;
    case HOSTOP_SLEEP:
      m_sleeping = true;
      if (m_options.keep_reports) {
        m_sleep_requests.push_back(m_clock);
        m_sleep_calls.push_back(m_call);
      }
      break;
    case HOSTOP_GET_PIN_COUNT:
      result = m_pin_count;
      break;
    case HOSTOP_GET_INSTANCE_HANDLE:
      result = InstanceHandle();
      break;
    case HOSTOP_GET_SHARED_BLOCK:
      result = ProvideSharedBlock(index, value, ptr);
      break;
    case HOSTOP_PROCESS_ROUTINE_CHANGED:
      // The record is the caller's: during makeModule the host has not seen it yet.
      if (m_options.keep_reports)
        m_routine_changes.push_back(RoutineChange{m_clock, record->process});
      if (record == m_audio) m_announced = record->process;
      break;
    case HOSTOP_GET_HOST_VERSION:
      result = m_options.host_version;
      break;
    default:
      break;
  }
  if (m_options.record) m_callbacks[entry].result = result;
  if (m_options.watcher != nullptr) m_options.watcher->RequestEnds();
  return result;
}

// Notes a send made outside the process routine and the event entry, with the GUI and audio
// opcodes in progress at the time. The count covers them all, the details just the first MAX_KEPT.
void Patch::NoteSend(int32_t opcode, int32_t pin) {
  if (m_in_module_call) return;
  if (m_stray_send_count++ < MAX_KEPT) {
    m_stray_sends.push_back(
        StraySend{opcode, pin, m_clock, m_gui_depth > 0 ? m_gui_opcode : -1, m_audio_opcode});
  }
}

// Finds or makes the block of that name and stores its address in the module's pointer, so
// requests with one name share the same memory. A first request for 100 entries gets 128; a later
// one for 120 gets the same block, and one for 200 is refused with 0.
int32_t Patch::ProvideSharedBlock(int32_t member_address, int32_t entries, const void* name) {
  const std::string key = name != nullptr ? static_cast<const char*>(name) : "";
  // Logged ahead of the checks, so that refused requests show up as well.
  m_shared_block_requests.push_back(key);
  if (m_options.no_shared_block || member_address == 0) return 0;
  // A negative count is raised to 0 first; cast straight to size_t it would become an enormous
  // size.
  const size_t wanted = std::max(MIN_SHARED_ENTRIES, static_cast<size_t>(std::max(entries, 0)));
  auto block = m_shared_blocks.find(key);
  if (block == m_shared_blocks.end()) {
    // The entries start at zero, and the SHARED_ZONE words behind them carry the mark, which a
    // module writing past its entries would overwrite.
    std::vector<int32_t> words(wanted + SHARED_ZONE, SHARED_ZONE_MARK);
    std::fill(words.begin(), words.begin() + static_cast<std::ptrdiff_t>(wanted), 0);
    block = m_shared_blocks.emplace(key, std::move(words)).first;
  } else if (block->second.size() - SHARED_ZONE < wanted) {
    return 0;  // a handed-out block cannot grow without moving under its users
  }
  int32_t* address = block->second.data();
  // member_address is the address of a pointer variable in the module, passed as an integer; what
  // is copied there is the block's address, not its contents.
  std::memcpy(reinterpret_cast<void*>(static_cast<intptr_t>(member_address)), &address,
              sizeof address);
  return 1;
}

// Gives the whole vector, marked zone included, whereas the views from SharedBlocks count just the
// entries.
const std::vector<int32_t>* Patch::SharedBlock(const std::string& name) const {
  auto block = m_shared_blocks.find(name);
  return block != m_shared_blocks.end() ? &block->second : nullptr;
}

std::vector<SharedBlockView> Patch::SharedBlocks() {
  std::vector<SharedBlockView> views;
  for (auto& [name, words] : m_shared_blocks) {
    // The view points at the live words, so it shows what the module writes later too.
    views.push_back(SharedBlockView{name, words.data(), words.size() - SHARED_ZONE});
  }
  return views;
}

namespace {

bool IsGuiChange(int32_t opcode) {
  return opcode == GUIHOSTOP_SET_SIZE || opcode == GUIHOSTOP_OPTION_4 ||
         opcode == GUIHOSTOP_SET_PIN_TEXT || opcode == GUIHOSTOP_CAPTURE_MOUSE ||
         opcode == GUIHOSTOP_RELEASE_MOUSE;
}

}  // namespace

int32_t Patch::OnGuiRequest(int32_t opcode, int32_t index, int32_t value, void* ptr, float opt) {
  if (m_options.watcher != nullptr) m_options.watcher->RequestBegins();
  const size_t entry = m_callbacks.size();
  if (m_options.record) {
    m_callbacks.push_back(CallbackEntry{Caller::Gui, opcode, index, value,
                                        reinterpret_cast<intptr_t>(ptr), opt, m_clock, 0});
  }
  int32_t result = 0;
  if (IsGuiChange(opcode)) {
    ++m_gui_change_requests;
    const bool text = opcode == GUIHOSTOP_SET_PIN_TEXT && ptr != nullptr;
    m_last_gui_change = GuiChange{opcode, index, value,
                                  text ? std::string(static_cast<const char*>(ptr)) : ""};
  }
  switch (opcode) {
    case GUIHOSTOP_REDRAW:
      ++m_redraw_requests;
      break;
    case GUIHOSTOP_SET_SIZE:
      m_size_requests.push_back(PanelSize{index, value});
      m_panel.size = SEPanel{index, value};
      break;
    case GUIHOSTOP_OPTION_4:
      m_option4_requests.push_back(index);
      break;
    case GUIHOSTOP_SET_PIN_TEXT:
      result = GuiSetsText(index, ptr);
      break;
    case GUIHOSTOP_GET_PIN_TEXT: {
      const Pin* pin = Resolve(GuiPin(index));
      if (pin != nullptr && IsText(pin->datatype)) {
        const char* text = m_options.guard_lent_texts ? m_lent_texts.Lend(pin->value.text, index)
                                                      : nullptr;
        // More texts in one call than the copies kept: the text itself, unguarded.
        if (text == nullptr) text = pin->value.text.c_str();
        result = static_cast<int32_t>(reinterpret_cast<intptr_t>(text));
      }
      break;
    }
    case GUIHOSTOP_GET_PIN_VALUE: {
      const Pin* pin = Resolve(GuiPin(index));
      if (pin != nullptr && IsInteger(pin->datatype) && ptr != nullptr) {
        std::memcpy(ptr, &pin->value.integer, sizeof pin->value.integer);
        result = 1;
      }
      break;
    }
    case GUIHOSTOP_CAPTURE_MOUSE:
      m_mouse_captured = true;
      break;
    case GUIHOSTOP_RELEASE_MOUSE:
      m_mouse_captured = false;
      break;
    case GUIHOSTOP_IS_MOUSE_CAPTURED:
      result = m_mouse_captured ? 1 : 0;
      break;
    default:
      break;
  }
  if (m_options.record) m_callbacks[entry].result = result;
  if (m_options.watcher != nullptr) m_options.watcher->RequestEnds();
  return result;
}

// ---------------------------------------------------------------- recordings

std::vector<CallbackEntry> Patch::Callbacks(Caller caller, int32_t opcode) const {
  std::vector<CallbackEntry> chosen;
  // Keeps the order in which the calls were made. The log is filled only when recording is on, so
  // without it the answer is empty.
  for (const CallbackEntry& entry : m_callbacks) {
    if (entry.caller == caller && entry.opcode == opcode) chosen.push_back(entry);
  }
  return chosen;
}

const std::vector<float>& Patch::Output(PinId id) const {
  // Stands in for a pin that does not exist or has no audio side, so that a reference can be
  // returned in that case too.
  static const std::vector<float> none;
  const Pin* pin = Resolve(id);
  return pin != nullptr && pin->audio_number >= 0 ? pin->recording : none;
}

const PinBuffer& Patch::LastBlock(PinId id) const {
  static const PinBuffer none;
  const Pin* pin = Resolve(id);
  // Inputs are left out here and give the empty buffer; Buffer below serves both directions. The
  // contents last until the next block is run.
  const bool output = pin != nullptr && pin->audio_number >= 0 && IsFloat(pin->datatype) &&
                      pin->direction == DR_OUT;
  return output ? pin->buffer : none;
}

// The live buffer, open to writing. What is written to an input's buffer is replaced by FillInputs
// when the next block starts.
PinBuffer* Patch::Buffer(PinId id) {
  Pin* pin = Resolve(id);
  return pin != nullptr && pin->audio_number >= 0 && IsFloat(pin->datatype) ? &pin->buffer
                                                                            : nullptr;
}

}  // namespace host
