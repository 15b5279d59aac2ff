// What a module tells the host must be what it does: a static status holds
// its output still, a sleep leaves nothing to compute, its MIDI goes to MIDI
// outputs, stamped inside the call that sends it, and ends every note it
// started once the inputs' notes have ended.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>

#include "validate_axis.h"
#include "validate_tasks.h"

namespace modrun {
namespace validate {

namespace {

// Control changes 120 (all sound off) and 123 (all notes off) end a channel's notes.
bool EndsChannel(int32_t word) {
  const int32_t controller = (word >> 8) & 0xFF;
  return (word & 0xF0) == 0xB0 && (controller == 120 || controller == 123);
}

std::string CallText(const host::CallStretch& call) {
  if (call.count == host::CallStretch::EVENT_CALL)
    return "an event call at clock " + std::to_string(call.clock);
  return "a process call at clock " + std::to_string(call.clock) + " (count " +
         std::to_string(call.count) + ")";
}

struct Tally {
  uint64_t reports = 0, sleeps = 0, held = 0, midi = 0, notes = 0;
  uint64_t streamed = 0;  // runs given again with every still input streamed, and the same
  bool store_fed = false;  // a sample player: that comparison not made
  std::set<std::string> silent;  // outputs that never reported
};

// ------------------------------------------------------------ statuses and sleep

// The first sample a static report or a sleep said would hold and did not.
std::string StatusFault(AxisRun& run, const AxisPlan& plan, Tally* tally) {
  host::Patch& patch = run.Patch();
  const std::vector<host::StatusReport>& reports = patch.StatusReports();
  tally->reports += reports.size();
  for (size_t p = 0; p < run.FloatOutputs().size(); ++p) {
    const int32_t pin = run.FloatOutputs()[p].number;
    const std::vector<float>& out = run.Got().samples[p];
    // Reports apply from their clocks on; at one clock the last one sent stands.
    std::vector<std::pair<uint32_t, const host::StatusReport*>> mine;
    for (const host::StatusReport& r : reports) {
      if (r.pin == pin && r.clock - plan.start < out.size())
        mine.emplace_back(r.clock - plan.start, &r);
    }
    if (mine.empty()) {
      tally->silent.insert(AudioPinText(patch, pin));
      continue;
    }
    std::stable_sort(mine.begin(), mine.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    size_t next = 0;
    const host::StatusReport* held_by = nullptr;
    float held = 0.0f;
    for (size_t i = 0; i < out.size(); ++i) {
      while (next < mine.size() && mine[next].first == i) {
        const host::StatusReport* r = mine[next++].second;
        held_by = r->status == PIN_STATUS_STREAMING ? nullptr : r;
        held = out[i];
      }
      if (held_by == nullptr || SameBits(out[i], held)) continue;
      return AudioPinText(patch, pin) + " gives " + SampleText(out[i]) + " at clock " +
             std::to_string(i) + ", " + AxisText(plan) + ", after the module reported it " +
             (held_by->status == PIN_STATUS_CHANGED ? "changed" : "static") + " (status " +
             std::to_string(held_by->status) + ") at clock " +
             std::to_string(held_by->clock - plan.start) + " with " + SampleText(held) + ", from " +
             CallText(held_by->call) + ", and nothing streaming since";
    }
  }
  // After a sleep the host would hold each output's last sample until the
  // module's next event; kept calling here, the module must give just that.
  const std::vector<host::CallStretch>& sleeps = patch.SleepCalls();
  const std::vector<SEModuleEvent>& events = patch.DeliveredEvents();
  tally->sleeps += sleeps.size();
  // A module may sleep thousands of times in a long run of small blocks: the
  // events' clocks sorted once, and for every sample where the run of equal
  // samples it starts ends, so that each sleep costs a look-up, not a scan.
  std::vector<uint32_t> times;
  times.reserve(events.size());
  for (const SEModuleEvent& e : events)
    times.push_back(static_cast<uint32_t>(e.time_stamp) - plan.start);
  std::sort(times.begin(), times.end());
  std::vector<std::vector<size_t>> run_ends(run.FloatOutputs().size());
  for (size_t p = 0; p < run.FloatOutputs().size(); ++p) {
    const std::vector<float>& out = run.Got().samples[p];
    std::vector<size_t>& ends = run_ends[p];  // the first later sample unlike sample k
    ends.assign(out.size(), out.size());
    for (size_t k = out.size(); k-- > 1;) {
      ends[k - 1] = SameBits(out[k], out[k - 1]) ? ends[k] : k;
    }
  }
  for (const host::CallStretch& call : sleeps) {
    if (call.count == host::CallStretch::NO_CALL) continue;  // the protocol check's
    const bool in_event = call.count == host::CallStretch::EVENT_CALL;
    const uint32_t from =
        call.clock - plan.start + (in_event ? 0u : static_cast<uint32_t>(call.count));
    if (from == 0) continue;
    const auto same = std::equal_range(times.begin(), times.end(), from);
    const size_t at_same = in_event ? static_cast<size_t>(same.second - same.first) : 0;
    const auto next = std::lower_bound(times.begin(), times.end(), from + (in_event ? 1u : 0u));
    const uint32_t until = next == times.end() ? UINT32_MAX : *next;
    // Which of several events at one clock slept is not known: the next may have woken it.
    if (in_event && at_same > 1) continue;
    for (size_t p = 0; p < run.FloatOutputs().size(); ++p) {
      const std::vector<float>& out = run.Got().samples[p];
      if (from >= out.size()) continue;
      const size_t limit = std::min<size_t>(out.size(), until);
      const size_t unlike = run_ends[p][from - 1];
      if (unlike >= limit) {
        if (limit > from) tally->held += limit - from;
        continue;
      }
      tally->held += unlike - from + 1;
      const float held = out[from - 1];
      const size_t i = unlike;
      return AudioPinText(patch, run.FloatOutputs()[p].number) + " gives " + SampleText(out[i]) +
             " at clock " + std::to_string(i) + ", " + AxisText(plan) +
             ", after HOSTOP_SLEEP from " + CallText(call) + "; the host would have held " +
             SampleText(held) + " until the next event" +
             (until == UINT32_MAX ? std::string() : " at clock " + std::to_string(until)) +
             ": the module slept with work left to do";
    }
  }
  return std::string();
}

// ------------------------------------------------------------ MIDI out

bool IsOutputOf(const host::Patch& patch, int32_t pin, int32_t datatype) {
  if (pin < 0 || pin >= static_cast<int32_t>(patch.Layout().audio.size())) return false;
  const host::PinDescription& d = patch.Descriptions()[patch.Layout().audio[pin].description];
  return d.direction == DR_OUT && (datatype < 0 || d.datatype == datatype);
}

std::string PinText(const host::Patch& patch, int32_t pin) {
  if (pin < 0 || pin >= static_cast<int32_t>(patch.Layout().audio.size()))
    return "pin " + std::to_string(pin) + ", which the module does not have";
  return AudioPinText(patch, pin);
}

std::string MidiFault(AxisRun& run, const AxisPlan& plan, Tally* tally) {
  host::Patch& patch = run.Patch();
  for (const host::StatusReport& r : patch.StatusReports()) {
    if (IsOutputOf(patch, r.pin, -1)) continue;
    return "HOSTOP_PIN_STATUS for " + PinText(patch, r.pin) + ", which is no output, from " +
           CallText(r.call) + ", " + AxisText(plan);
  }
  // What the inputs did to each note at each clock.
  std::set<std::tuple<uint32_t, int32_t>> input_offs, input_ons;  // (clock, channel and key)
  for (const SEModuleEvent& e : patch.DeliveredEvents()) {
    if (e.event_type != EVT_MIDI || !ValidNote(e.int_value)) continue;
    const int32_t note = NoteOf(e.int_value);
    const uint32_t t = static_cast<uint32_t>(e.time_stamp);
    if (IsNoteOff(e.int_value)) input_offs.emplace(t, note);
    if (IsNoteOn(e.int_value)) input_ons.emplace(t, note);
  }
  const std::vector<host::MidiMessage>& midi = patch.MidiOut();
  tally->midi += midi.size();
  std::map<std::pair<int32_t, int32_t>, uint32_t> sounding;  // (pin, note) -> clock turned on
  std::set<std::pair<int32_t, int32_t>> pedals;                // (pin, channel | controller << 8)
  std::map<std::pair<int32_t, int32_t>, uint32_t> pressed;     // the same -> clock put down
  for (size_t k = 0; k < midi.size(); ++k) {
    const host::MidiMessage& m = midi[k];
    const std::string said = "HOSTOP_SEND_MIDI " + WordText(m.word) + " (message " +
                             std::to_string(k + 1) + ") from " + CallText(m.call) + ", " +
                             AxisText(plan);
    if (!IsOutputOf(patch, m.pin, DT_MIDI)) {
      return said + " went to " + PinText(patch, m.pin) + ", which is no MIDI output";
    }
    const host::CallStretch& call = m.call;
    if (call.count >= 0 && (m.clock - call.clock >= static_cast<uint32_t>(call.count))) {
      return said + " is stamped at clock " + std::to_string(m.clock) +
             ", outside the call's stretch " + std::to_string(call.clock) + ".." +
             std::to_string(call.clock + static_cast<uint32_t>(call.count) - 1);
    }
    if (call.count == host::CallStretch::EVENT_CALL && m.clock != call.clock) {
      return said + " is stamped at clock " + std::to_string(m.clock) + ", not at the event's";
    }
    if (k > 0 && static_cast<int32_t>(m.clock - midi[k - 1].clock) < 0) {
      return said + " is stamped at clock " + std::to_string(m.clock) +
             ", before the message sent ahead of it (clock " + std::to_string(midi[k - 1].clock) +
             ")";
    }
    if (EndsChannel(m.word)) {
      for (auto it = sounding.begin(); it != sounding.end();) {
        it = it->first.first == m.pin && (it->first.second & 0x0F) == (m.word & 0x0F)
                 ? sounding.erase(it)
                 : std::next(it);
      }
    }
    TrackPedal(m.pin, m.word, &pedals);
    for (const auto& pedal : pedals) pressed.emplace(pedal, m.clock);
    for (auto it = pressed.begin(); it != pressed.end();)
      it = pedals.count(it->first) == 0 ? pressed.erase(it) : std::next(it);
    if (!ValidNote(m.word)) continue;
    const int32_t note = NoteOf(m.word);
    if (IsNoteOn(m.word)) {
      ++tally->notes;
      if (input_offs.count({m.clock, note}) > 0 && input_ons.count({m.clock, note}) == 0) {
        return said + " is a note-on with velocity " + std::to_string((m.word >> 16) & 0x7F) +
               " where the input had a note-off of that channel and key at that clock";
      }
      sounding[{m.pin, note}] = m.clock;
    } else if (IsNoteOff(m.word)) {
      sounding.erase({m.pin, note});
    }
  }
  if (!sounding.empty()) {
    const auto& [key, clock] = *sounding.begin();
    char note[64];
    std::snprintf(note, sizeof note, "channel %d, key %d", (key.second & 0x0F) + 1,
                  key.second >> 8);
    return std::to_string(sounding.size()) + " note" + (sounding.size() == 1 ? "" : "s") +
           " still sounding on " + AudioPinText(patch, key.first) +
           " after every input note ended at clock " + std::to_string(run.NotesEnd()) +
           " and a tail, " + AxisText(plan) + "; the first " + note + ", turned on at clock " +
           std::to_string(clock) + ": a stuck note";
  }
  if (!pressed.empty()) {
    const auto& [key, clock] = *pressed.begin();
    char pedal[64];
    std::snprintf(pedal, sizeof pedal, "channel %d, controller %d", (key.second & 0x0F) + 1,
                  key.second >> 8);
    return std::to_string(pressed.size()) + " pedal" + (pressed.size() == 1 ? "" : "s") +
           " still down on " + AudioPinText(patch, key.first) +
           " after every input note ended and every input pedal came up at clock " +
           std::to_string(run.NotesEnd()) + " and a tail, " + AxisText(plan) + "; the first " +
           pedal + ", put down at clock " + std::to_string(clock) +
           ": a stuck pedal, which keeps the notes after it sounding";
  }
  return std::string();
}

// ------------------------------------------------------------ input statuses

// Whether the module takes a sample store's link (a float input named ">...").
bool FedFromStore(const host::Patch& patch) {
  for (const host::PinDescription& d : patch.Descriptions()) {
    if (d.direction == DR_IN && d.datatype == DT_FSAMPLE && !d.name.empty() && d.name[0] == '>')
      return true;
  }
  return false;
}

// A static status is the host's word that an input's samples stand still; it
// may save the module work, never change what it gives. The run again with
// every still value given as a stream of the same samples: what differs, with
// the sleep that came before it in the first run, which is where a module
// that trusts the status over the samples goes wrong most often.
std::string InputStatusFault(Context& c, AxisRun& run, const AxisPlan& plan, const Rng& draws,
                             bool* judged) {
  *judged = false;
  // A sample player follows a streaming rate with other arithmetic than a
  // fixed one (Korvath: per sample, against one increment), by design.
  if (FedFromStore(run.Patch())) return std::string();
  AxisPlan streamed = plan;
  streamed.time.static_as_streams = true;
  Step("statuses, sleep and MIDI: every still input streamed, " + AxisText(plan));
  AxisRun again;
  if (!again.Run(c, streamed, draws)) return std::string();  // its failure is another check's
  const std::string apart = Difference(run.Patch(), run.Got(), again.Got(),
                                       "with the same samples on every input told as streaming");
  if (apart.empty()) {
    *judged = true;
    return apart;
  }
  std::string why;
  if (!Reproduces(c, plan, draws, run.Got(), &why)) return std::string();
  *judged = true;
  size_t first = SIZE_MAX;
  for (size_t p = 0; p < run.Got().samples.size() && p < again.Got().samples.size(); ++p) {
    const std::vector<float>& a = run.Got().samples[p];
    const std::vector<float>& b = again.Got().samples[p];
    for (size_t k = 0; k < a.size() && k < b.size() && k < first; ++k) {
      if (!SameBits(a[k], b[k])) first = k;
    }
  }
  std::string slept;
  for (const host::CallStretch& call : run.Patch().SleepCalls()) {
    if (call.count == host::CallStretch::NO_CALL || call.clock - plan.start > first) continue;
    slept = "; told static, it had slept after " + CallText(call);
  }
  return apart + ", " + AxisText(plan) + slept +
         ": the sound depends on what the host says of an input, not on its samples";
}

}  // namespace

void CheckStatusesAndMidi(Context& c) {
  const uint32_t cases = 3 + c.plan.strictness / 2;
  Tally tally;
  std::string status_fault, midi_fault, problem;
  for (uint32_t k = 0; k < cases && problem.empty(); ++k) {
    AxisPlan plan;
    plan.rate = RATES[c.rng.Below(RATE_COUNT)];
    plan.block = c.rng.Chance(0.4) ? AWKWARD_BLOCKS[c.rng.Below(4)] : RandomBlockSize(c.rng);
    plan.length = AxisLength(
        plan.block,
        std::max<uint32_t>(std::min<uint32_t>(static_cast<uint32_t>(plan.rate / 10.0f), 1u << 15),
                           4 * static_cast<uint32_t>(std::min(plan.block, 2048))));
    plan.end_notes = true;
    plan.time.notes = true;
    Step("statuses, sleep and MIDI: " + AxisText(plan));
    const Rng draws = c.rng.Fork();
    AxisRun run;
    if (!run.Run(c, plan, draws)) {
      problem = AxisText(plan) + ": " + run.Problem();
      break;
    }
    if (status_fault.empty()) status_fault = StatusFault(run, plan, &tally);
    if (status_fault.empty()) {
      bool judged = false;
      status_fault = InputStatusFault(c, run, plan, draws, &judged);
      if (judged) ++tally.streamed;
      tally.store_fed = FedFromStore(run.Patch());
    }
    if (midi_fault.empty()) midi_fault = MidiFault(run, plan, &tally);
  }
  std::string silent;
  for (const std::string& pin : tally.silent) silent += (silent.empty() ? "" : ", ") + pin;
  if (!problem.empty()) {
    Report("statuses and sleep", Result::Fail, problem);
    Report("MIDI out", Result::Fail, problem);
    return;
  }
  if (!status_fault.empty()) {
    Report("statuses and sleep", Result::Fail, status_fault);
  } else if (tally.reports + tally.held == 0 && silent.empty()) {
    Report("statuses and sleep", Result::Skip,
           "the module has no float outputs and reported no status (" +
               std::to_string(tally.sleeps) + " sleeps, with nothing to hold)");
  } else {
    Report("statuses and sleep", Result::Pass,
           std::to_string(cases) + " runs, kept calling after HOSTOP_SLEEP: " +
               std::to_string(tally.reports) + " status reports and " +
               std::to_string(tally.sleeps) + " sleeps, every static stretch and " +
               std::to_string(tally.held) + " samples after a sleep held their value; " +
               (tally.store_fed
                    ? std::string("still inputs not given again as streams (a sample player "
                                  "follows a streaming rate with other arithmetic)")
                    : std::to_string(tally.streamed) +
                          " runs gave the same again with every still input streamed") +
               (silent.empty() ? std::string()
                               : "; never reported a status, so taken as streaming: " + silent));
  }
  if (!midi_fault.empty()) {
    Report("MIDI out", Result::Fail, midi_fault);
  } else if (tally.midi == 0) {
    Report("MIDI out", Result::Pass,
           std::to_string(cases) + " runs: the module sent no MIDI; " +
               std::to_string(tally.reports) + " status reports, all to outputs");
  } else {
    Report("MIDI out", Result::Pass,
           std::to_string(cases) +
               " runs, each ended with a note-off for every input note and a tail: " +
               std::to_string(tally.midi) + " MIDI messages (" + std::to_string(tally.notes) +
               " note-ons), all to MIDI outputs, stamped inside their calls in order, none left "
               "sounding and no pedal left down, none a note-on where the input had a note-off; "
               "statuses only to outputs");
  }
}

}  // namespace validate
}  // namespace modrun
