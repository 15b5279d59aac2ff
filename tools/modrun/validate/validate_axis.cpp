#include "validate_axis.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <set>

#include "child_process.h"

namespace modrun {
namespace validate {

namespace {

// The schedule is drawn a span of the axis at a time, the same spans for
// every block size.
constexpr int32_t SPAN = 128;

}  // namespace

bool IsNoteOn(int32_t word) { return (word & 0xF0) == 0x90 && ((word >> 16) & 0xFF) != 0; }
bool IsNoteOff(int32_t word) {
  return (word & 0xF0) == 0x80 || ((word & 0xF0) == 0x90 && ((word >> 16) & 0xFF) == 0);
}
bool ValidNote(int32_t word) { return ((word >> 8) & 0x80) == 0 && ((word >> 16) & 0x80) == 0; }

std::vector<int32_t> DrivenFloatInputs(const host::Patch& patch) {
  std::vector<int32_t> pins;
  for (size_t i = 0; i < patch.Layout().audio.size(); ++i) {
    const host::PinDescription& d = patch.Descriptions()[patch.Layout().audio[i].description];
    if (d.direction == DR_IN && d.datatype == DT_FSAMPLE && (d.name.empty() || d.name[0] != '>'))
      pins.push_back(static_cast<int32_t>(i));
  }
  return pins;
}

uint32_t AxisLength(int32_t block, uint32_t wanted) {
  return std::max<uint32_t>(2048, std::min(wanted, 512 * static_cast<uint32_t>(block)));
}

std::string AxisText(const AxisPlan& plan) {
  char text[96];
  std::snprintf(text, sizeof text, "block size %d, %g Hz", static_cast<int>(plan.block),
                static_cast<double>(plan.rate));
  std::string said = text;
  if (plan.start != 0) said += ", from clock " + std::to_string(plan.start);
  return said;
}

bool AxisRun::Fail(const std::string& why) {
  if (m_problem.empty()) m_problem = why;
  return false;
}

void AxisRun::ScanInputs() {
  host::Patch& patch = *m_patch;
  const size_t at = m_bad_input.size();
  m_bad_input.resize(at + static_cast<size_t>(patch.BlockSize()), 0);
  for (int32_t pin : DrivenFloatInputs(patch)) {
    const host::PinBuffer* buffer = patch.Buffer(host::AudioPin(pin));
    if (buffer == nullptr) continue;
    for (int32_t k = 0; k < patch.BlockSize(); ++k) {
      if (!std::isfinite((*buffer)[static_cast<size_t>(k)])) m_bad_input[at + k] = 1;
    }
  }
}

std::set<std::pair<int32_t, int32_t>> PedalsDown(const std::vector<SEModuleEvent>& events) {
  std::set<std::pair<int32_t, int32_t>> down;
  for (const SEModuleEvent& e : events) {
    if (e.event_type == EVT_MIDI) TrackPedal(static_cast<int32_t>(e.ptr_value), e.int_value, &down);
  }
  return down;
}

void TrackPedal(int32_t pin, int32_t word, std::set<std::pair<int32_t, int32_t>>* down) {
  if ((word & 0xF0) != 0xB0 || !ValidNote(word)) return;
  const int32_t controller = (word >> 8) & 0x7F;
  if (controller == 121) {  // reset all controllers: every pedal of the channel up
    for (auto it = down->begin(); it != down->end();) {
      it = it->first == pin && (it->second & 0x0F) == (word & 0x0F) ? down->erase(it)
                                                                     : std::next(it);
    }
    return;
  }
  if (std::find(std::begin(PEDALS), std::end(PEDALS), static_cast<uint32_t>(controller)) ==
      std::end(PEDALS))
    return;
  const std::pair<int32_t, int32_t> pedal{pin, (word & 0x0F) | controller << 8};
  if (((word >> 16) & 0x7F) >= 64) {
    down->insert(pedal);
  } else {
    down->erase(pedal);
  }
}

// Every note the inputs turned on and did not turn off, turned off at the
// next sample.
// A key byte beyond MIDI's counts too, as it came: a module that masks it
// to 7 bits made a note of it, and masks the note-off alike.
bool AxisRun::EndNotes(const AxisPlan& plan) {
  std::set<std::pair<int32_t, int32_t>> sounding;  // (MIDI input, status low nibble and key byte)
  for (const SEModuleEvent& event : m_patch->DeliveredEvents()) {
    if (event.event_type != EVT_MIDI) continue;
    const auto key = std::make_pair(static_cast<int32_t>(event.ptr_value),
                                    (event.int_value & 0x0F) | (event.int_value & 0xFF00));
    if (IsNoteOn(event.int_value)) sounding.insert(key);
    if (IsNoteOff(event.int_value)) sounding.erase(key);
  }
  const uint32_t at = m_patch->Clock();
  for (const auto& [pin, note] : sounding) {
    const SEModuleEvent off{static_cast<int32_t>(at), EVT_MIDI, 0x80 | note | 0x400000, 0, pin};
    if (!m_patch->SendEvent(off, at)) return Fail(m_patch->Error());
  }
  // And every pedal they left down comes up.
  for (const auto& [pin, pedal] : PedalsDown(m_patch->DeliveredEvents())) {
    const SEModuleEvent up{static_cast<int32_t>(at), EVT_MIDI, 0xB0 | pedal, 0, pin};
    if (!m_patch->SendEvent(up, at)) return Fail(m_patch->Error());
  }
  const double tail = plan.tail_seconds * plan.rate + 2.0 * plan.block;
  const int32_t blocks = static_cast<int32_t>(std::ceil(tail / plan.block));
  for (int32_t b = 0; b < blocks; ++b) {
    if (!m_patch->RunBlocks(1)) return Fail(m_patch->Error());
    ScanInputs();
  }
  // A MIDI delay or echo ends its notes later than the inputs did: the tail
  // goes on while the outputs still sound, up to a second of it.
  std::set<std::pair<int32_t, int32_t>> still;  // (MIDI output, channel and key)
  size_t seen = 0;
  const auto outputs_sound = [&] {
    const std::vector<host::MidiMessage>& midi = m_patch->MidiOut();
    for (; seen < midi.size(); ++seen) {
      const int32_t word = midi[seen].word;
      if (!ValidNote(word)) continue;
      if (IsNoteOn(word)) still.insert({midi[seen].pin, NoteOf(word)});
      if (IsNoteOff(word)) still.erase({midi[seen].pin, NoteOf(word)});
    }
    return !still.empty();
  };
  const int32_t longest = static_cast<int32_t>(std::ceil(plan.rate / plan.block));
  for (int32_t b = 0; b < longest && outputs_sound(); ++b) {
    if (!m_patch->RunBlocks(1)) return Fail(m_patch->Error());
    ScanInputs();
  }
  return true;
}

void AxisRun::CallBegins(const host::ModuleCall& call) {
  if (m_poison && call.kind == host::ModuleCall::Kind::Process && call.patch != nullptr) {
    host::Patch& patch = *call.patch;
    m_kept.clear();
    for (int32_t pin : DrivenFloatInputs(patch)) {
      host::PinBuffer* buffer = patch.Buffer(host::AudioPin(pin));
      if (buffer == nullptr) continue;
      const size_t end = static_cast<size_t>(call.Offset() + call.Count());
      float* const ahead = buffer->begin() + std::min(end, buffer->size());
      m_kept.emplace_back(ahead, buffer->end());
      std::fill(ahead, buffer->end(), NAN);
    }
  }
  m_inner->CallBegins(call);
}

void AxisRun::CallEnds(const host::ModuleCall& call) {
  m_inner->CallEnds(call);
  if (m_poison && call.kind == host::ModuleCall::Kind::Process && call.patch != nullptr) {
    host::Patch& patch = *call.patch;
    size_t kept = 0;
    for (int32_t pin : DrivenFloatInputs(patch)) {
      if (kept == m_kept.size()) break;
      host::PinBuffer* buffer = patch.Buffer(host::AudioPin(pin));
      if (buffer == nullptr) continue;
      const std::vector<float>& samples = m_kept[kept++];
      std::copy(samples.begin(), samples.end(), buffer->end() - samples.size());
    }
  }
}

bool AxisRun::Run(Context& c, const AxisPlan& plan, const Rng& draws) {
  host::PatchOptions options = Options(c);
  m_inner = options.watcher;
  m_poison = plan.poison_ahead;
  options.watcher = this;
  options.sample_rate = plan.rate;
  options.block_size = plan.block;
  options.start_clock = plan.start;
  options.record = true;
  // When a module sleeps is the statuses check's business; here it must
  // keep giving what it gives.
  options.keep_calling_after_sleep = true;
  SetActivity("the start-up at %s", AxisText(plan).c_str());
  m_patch = host::Patch::Create(c.library, options, &m_problem);
  SetActivity("%s", "");
  if (m_patch == nullptr) return false;
  Rng rng = draws;
  m_driver = std::make_unique<Driver>(*m_patch, rng);
  DriverTime time = plan.time;
  time.origin = plan.start;
  m_driver->SetTime(time);
  if (!m_driver->Start()) return Fail(m_driver->Error());
  for (uint32_t t = 0; t < plan.length; t += SPAN) {
    const int32_t span = static_cast<int32_t>(std::min<uint32_t>(SPAN, plan.length - t));
    if (!m_driver->ScheduleSpan(t, span)) return Fail(m_driver->Problem());
  }
  for (uint32_t t : plan.splits) {
    if (!m_patch->SplitAt(plan.start + time.scale * t)) return Fail(m_patch->Error());
  }
  const uint64_t samples = uint64_t{plan.length} * time.scale;
  const int32_t blocks = static_cast<int32_t>((samples + plan.block - 1) / plan.block);
  for (int32_t b = 0; b < blocks; ++b) {
    if (!m_patch->RunBlocks(1)) return Fail(m_patch->Error());
    ScanInputs();
  }
  m_notes_end = m_patch->Clock() - plan.start;
  if (plan.end_notes && !EndNotes(plan)) return false;
  m_outputs = m_driver->FloatOutputs();
  for (const host::PinId& pin : m_outputs) m_got.samples.push_back(m_patch->Output(pin));
  m_got.midi = m_patch->MidiOut();
  // The last block may run past the axis; what lies beyond differs with its size.
  if (!plan.end_notes) {
    for (std::vector<float>& pin : m_got.samples) pin.resize(std::min<size_t>(pin.size(), samples));
    m_got.midi.erase(
        std::remove_if(m_got.midi.begin(), m_got.midi.end(),
                       [&](const host::MidiMessage& m) { return m.clock - plan.start >= samples; }),
        m_got.midi.end());
  }
  return Close(c, *m_patch, &m_problem) && m_problem.empty();
}

std::string StatusDifference(host::Patch& patch, const std::vector<host::StatusReport>& got,
                             const std::vector<host::StatusReport>& expected,
                             const std::string& expected_name) {
  auto said = [&](const host::StatusReport& r) {
    return "status " + std::to_string(r.status) + " for " +
           (r.pin >= 0 && r.pin < static_cast<int32_t>(patch.Layout().audio.size())
                ? AudioPinText(patch, r.pin)
                : "pin " + std::to_string(r.pin)) +
           " at clock " + std::to_string(r.clock);
  };
  for (size_t k = 0; k < got.size() && k < expected.size(); ++k) {
    const host::StatusReport& a = got[k];
    const host::StatusReport& b = expected[k];
    if (a.pin == b.pin && a.status == b.status && a.clock == b.clock) continue;
    return "status report " + std::to_string(k + 1) + " is " + said(a) + ", against " + said(b) +
           " " + expected_name;
  }
  if (got.size() != expected.size()) {
    return std::to_string(got.size()) + " status reports, against " +
           std::to_string(expected.size()) + " " + expected_name;
  }
  return std::string();
}

bool Reproduces(Context& c, const AxisPlan& plan, const Rng& draws, const Outputs& first,
                std::string* why) {
  Step("the same inputs again, at " + AxisText(plan));
  AxisRun again;
  if (!again.Run(c, plan, draws)) return true;  // the failure stands as it is
  *why = Difference(again.Patch(), again.Got(), first, "the first time");
  return why->empty();
}

bool ReadsOnlyItsStretch(Context& c, const AxisPlan& plan, const Rng& draws, const Outputs& first) {
  Step("the same inputs with the samples after each call's stretch poisoned, at " + AxisText(plan));
  AxisPlan poisoned = plan;
  poisoned.poison_ahead = true;
  AxisRun again;
  if (!again.Run(c, poisoned, draws)) return true;
  return Difference(again.Patch(), again.Got(), first, "").empty();
}

}  // namespace validate
}  // namespace modrun
