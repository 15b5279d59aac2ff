// modrun midi: a MIDI module over a standard MIDI file, one track at a time.
#include <algorithm>
#include <cstdio>

#include "cli.h"
#include "commands.h"
#include "file_jobs.h"
#include "module_setup.h"
#include "output_file.h"

namespace modrun {

namespace {

const char* const HELP =
    "usage: modrun midi LIB --in IN.mid --out OUT.mid [--set PIN=VALUE ...]\n"
    "                  [--sample-rate HZ] [--quiet]\n"
    "\n"
    "Runs the MIDI module in LIB over every track of a standard MIDI file and\n"
    "writes what comes out of its first MIDI output as a file of the same form.\n"
    "\n"
    "Each track goes through a fresh instance, so tracks keep their own events.\n"
    "Channel messages go to the module's first MIDI input at the sample clock of\n"
    "their tick (the file's tempo map at the sample rate, each track's own in a\n"
    "file of format 2, SMPTE time as it is); what it sends back goes to the tick\n"
    "nearest its clock. Meta events, sysex, other chunks and End of Track stay as\n"
    "they are, and whatever the module leaves alone comes back byte for byte,\n"
    "running status included. If two ticks of a track would fall on one sample,\n"
    "the run fails and names the sample rate that keeps them apart.\n"
    "\n"
    "A damaged file fails with what is wrong. Damage that players accept is read\n"
    "with a warning: a track without End of Track (one is added), bytes after the\n"
    "last End of Track or chunk (left out), a chunk of another kind (written back\n"
    "as it is), a header that counts fewer tracks than the file holds (all are\n"
    "read).\n"
    "\n"
    "The module's panel is opened first, as the host program does, so a default\n"
    "that it sets (Tamsel's straight curve) takes effect.\n"
    "\n"
    "  --in IN.mid         the standard MIDI file to play; - reads standard input\n"
    "  --out OUT.mid       where the result goes, written whole or not at all;\n"
    "                      - writes standard output (the summary goes to standard\n"
    "                      error then); never one of the inputs\n"
    "  --set PIN=VALUE     a pin's value, by its name as `modrun info` shows it or\n"
    "                      its number; list pins take an item or its value, float\n"
    "                      pins volts; repeatable\n"
    "                      (Tamsel: --set \"shape=(0,0)(64,100)(127,127)\"; see\n"
    "                      `modrun curve` for what a shape does)\n"
    "  --sample-rate HZ    sample rate of the run (default 44100)\n"
    "  --quiet             no summary; warnings and errors still show\n"
    "\n"
    "Prints messages in and out, note-ons changed and the velocity range before\n"
    "and after, and warns when note-ons come back with velocity 0, which acts as\n"
    "a note-off. Exit status: 0 done, 1 the run failed, 2 bad usage.\n";

constexpr uint8_t NOTE_ON = 0x90;

bool IsNoteOn(const std::vector<uint8_t>& bytes) {
  return bytes.size() == 3 && (bytes[0] & 0xF0) == NOTE_ON;
}

// Bytes of a MIDI message word: status in bits 0-7, data bytes above.
std::vector<uint8_t> WordBytes(int32_t word) {
  const uint8_t status = static_cast<uint8_t>(word);
  size_t length = 0;
  if (status >= 0x80 && status < 0xF0) {
    const uint8_t kind = status & 0xF0;
    length = kind == 0xC0 || kind == 0xD0 ? 2 : 3;
  } else if (status == 0xF1 || status == 0xF3) {
    length = 2;
  } else if (status == 0xF2) {
    length = 3;
  } else if (status >= 0xF6) {
    length = 1;  // tune request and the real-time messages
  }
  std::vector<uint8_t> bytes;
  for (size_t i = 0; i < length; ++i) bytes.push_back(static_cast<uint8_t>(word >> (8 * i)));
  return bytes;
}

int32_t MessageWord(const std::vector<uint8_t>& bytes) {
  uint32_t word = 0;
  for (size_t i = 0; i < bytes.size() && i < 3; ++i) word |= uint32_t(bytes[i]) << (8 * i);
  return static_cast<int32_t>(word);
}

struct ModulePins {
  int32_t midi_in;
  int32_t midi_out;
};

ModulePins MidiPins(const host::ModuleLibrary& library,
                    const std::vector<host::PinDescription>& descriptions) {
  const std::optional<int32_t> in = FirstPin(descriptions, DT_MIDI, DR_IN);
  const std::optional<int32_t> out = FirstPin(descriptions, DT_MIDI, DR_OUT);
  if (!in || !out) {
    throw RunError(library.Path() + " has no " + (in ? "MIDI output" : "MIDI input") +
                   " pin; midi runs a module with a MIDI input and a MIDI output");
  }
  return ModulePins{*in, *out};
}

void CheckTicksApart(const std::string& path, size_t track, const std::vector<uint32_t>& ticks,
                     const TempoMap& map) {
  for (size_t i = 1; i < ticks.size(); ++i) {
    if (ticks[i] == ticks[i - 1] || map.ClockOf(ticks[i]) != map.ClockOf(ticks[i - 1])) continue;
    const uint32_t rate = map.RateForDistinctTicks();
    const std::string remedy =
        rate > MAX_SAMPLE_RATE
            ? "no sample rate up to " + std::to_string(MAX_SAMPLE_RATE) + " Hz keeps them apart"
            : "--sample-rate " + std::to_string(rate) + " or more keeps every tick";
    throw RunError(path + ": ticks " + std::to_string(ticks[i - 1]) + " and " +
                   std::to_string(ticks[i]) + " of track " + std::to_string(track + 1) +
                   " fall on one sample at " + std::to_string(map.SampleRate()) + " Hz; " + remedy);
  }
}

struct Routed {
  uint32_t tick;
  std::vector<uint8_t> bytes;
};

// One track through a fresh instance: its channel messages in, what comes
// back out, by tick.
std::vector<Routed> RunTrack(const host::ModuleLibrary& library, const MidiJob& job,
                             const std::vector<PinValue>& values, const ModulePins& pins,
                             size_t track, const std::vector<const MidiEvent*>& messages,
                             const TempoMap& map, size_t* dropped) {
  host::PatchOptions options;
  options.sample_rate = static_cast<float>(job.sample_rate);
  options.block_size = BLOCK_SIZE;
  options.record = false;  // a long song would keep every request
  std::unique_ptr<host::Patch> patch = StartPatch(library, options);
  ApplyPinValues(*patch, values);
  OpenPanelIfAny(*patch);

  uint64_t last_clock = 0;
  for (const MidiEvent* message : messages) {
    const uint64_t clock = map.ClockOf(message->tick);
    last_clock = std::max(last_clock, clock);
    if (clock > UINT32_MAX - 2 * BLOCK_SIZE) {
      throw RunError(job.in + ": tick " + std::to_string(message->tick) + " of track " +
                     std::to_string(track + 1) + " lies past the host's 32-bit sample clock at " +
                     std::to_string(job.sample_rate) + " Hz");
    }
    if (!patch->SendMidi(host::GuiPin(pins.midi_in), MessageWord(message->bytes), 0,
                         static_cast<uint32_t>(clock))) {
      throw RunError(library.Path() + ": " + patch->Error());
    }
  }
  // One block past the last event, for a module that answers at a block's end.
  const int32_t blocks = static_cast<int32_t>(last_clock / BLOCK_SIZE) + 2;
  patch->RunBlocks(blocks);

  const int32_t out_number = patch->Layout().audio_of_description[pins.midi_out];
  std::vector<Routed> routed;
  for (const host::MidiMessage& message : patch->MidiOut()) {
    if (message.pin != out_number) continue;
    std::vector<uint8_t> bytes = WordBytes(message.word);
    if (bytes.empty()) {
      ++*dropped;
      continue;
    }
    routed.push_back(Routed{map.TickOf(message.clock), std::move(bytes)});
  }
  std::stable_sort(routed.begin(), routed.end(),
                   [](const Routed& a, const Routed& b) { return a.tick < b.tick; });
  return routed;
}

// The track's own events with the module's messages in place of the channel
// messages. At one tick, the k-th message out goes where the k-th message in
// stood among the other events, so a module that changes nothing gives the
// track back as it was. A message that comes back at its own tick with its
// own status keeps the way the file wrote it (its running status).
MidiTrack Merge(const MidiTrack& in, const std::vector<const MidiEvent*>& messages,
                const std::vector<Routed>& routed) {
  MidiTrack out;
  out.end_tick = in.end_tick;
  out.end_delta_size = in.end_delta_size;
  size_t k = 0;
  size_t rank = 0;  // channel messages in before the current event
  auto take = [&] {
    MidiEvent event{routed[k].tick, routed[k].bytes};
    if (k < messages.size() && messages[k]->tick == event.tick &&
        messages[k]->bytes[0] == event.bytes[0]) {
      event.delta_size = messages[k]->delta_size;
      event.running_status = messages[k]->running_status;
    }
    out.events.push_back(std::move(event));
    ++k;
  };
  for (const MidiEvent& event : in.events) {
    if (IsChannelMessage(event)) {
      ++rank;
      continue;
    }
    while (k < routed.size() &&
           (routed[k].tick < event.tick || (routed[k].tick == event.tick && k < rank))) {
      take();
    }
    out.events.push_back(event);
  }
  while (k < routed.size()) take();
  return out;
}

void CountNotes(const std::vector<const MidiEvent*>& in, const std::vector<Routed>& out,
                MidiResult* result) {
  std::vector<const std::vector<uint8_t>*> ons_in, ons_out;
  for (const MidiEvent* event : in) {
    if (IsNoteOn(event->bytes)) ons_in.push_back(&event->bytes);
  }
  for (const Routed& routed : out) {
    if (IsNoteOn(routed.bytes)) ons_out.push_back(&routed.bytes);
  }
  result->note_ons += ons_in.size();
  auto widen = [](int* low, int* high, int v) {
    *low = *low < 0 ? v : std::min(*low, v);
    *high = std::max(*high, v);
  };
  for (size_t k = 0; k < ons_in.size() && k < ons_out.size(); ++k) {
    const std::vector<uint8_t>& a = *ons_in[k];
    const std::vector<uint8_t>& b = *ons_out[k];
    if (a != b) ++result->note_ons_changed;
    if (a[2] == 0) continue;  // a note-on of velocity 0 ends a note
    if (b[2] == 0) ++result->note_ons_silenced;
    widen(&result->velocity_in_min, &result->velocity_in_max, a[2]);
    widen(&result->velocity_out_min, &result->velocity_out_max, b[2]);
  }
  if (ons_out.size() < ons_in.size()) result->note_ons_changed += ons_in.size() - ons_out.size();
}

}  // namespace

MidiResult RunMidiSong(const MidiJob& job, MidiSong song, std::vector<std::string> warnings) {
  MidiResult result;
  result.in = std::move(song);
  result.warnings = std::move(warnings);
  const std::string name = InputName(job.in);

  const std::unique_ptr<host::ModuleLibrary> library = LoadModule(job.library);
  const std::vector<host::PinDescription> descriptions = ReadPins(*library);
  const std::vector<PinValue> values =
      ResolvePinValues(job.settings, descriptions, &result.warnings);
  const ModulePins pins = MidiPins(*library, descriptions);

  result.out = result.in;
  result.out.tracks.clear();
  for (size_t t = 0; t < result.in.tracks.size(); ++t) {
    const MidiTrack& track = result.in.tracks[t];
    const TempoMap map = TrackTempoMap(result.in, t, job.sample_rate);
    if (result.in.format == 2 || t == 0) result.tempo_changes += TempoChanges(result.in, t).size();
    std::vector<const MidiEvent*> messages;
    std::vector<uint32_t> ticks;
    uint32_t last_tick = 0;
    for (const MidiEvent& event : track.events) {
      last_tick = std::max(last_tick, event.tick);
      if (!IsChannelMessage(event)) continue;
      messages.push_back(&event);
      ticks.push_back(event.tick);
    }
    result.seconds = std::max(result.seconds, map.SecondsOf(last_tick));
    CheckTicksApart(name, t, ticks, map);
    const std::vector<Routed> routed =
        RunTrack(*library, job, values, pins, t, messages, map, &result.dropped);
    result.messages_in += messages.size();
    result.messages_out += routed.size();
    CountNotes(messages, routed, &result);
    result.out.tracks.push_back(Merge(track, messages, routed));
  }
  return result;
}

MidiResult RunMidi(const MidiJob& job) {
  RefuseInputAsOutput("--out", job.out, {{"--in", job.in}, {"LIB", job.library}});
  std::vector<std::string> warnings;
  MidiSong song = ReadMidiFile(job.in, &warnings);
  MidiResult result = RunMidiSong(job, std::move(song), std::move(warnings));
  // curve says the same in its own words.
  if (result.note_ons_silenced > 0) {
    result.warnings.push_back(std::to_string(result.note_ons_silenced) + " of " +
                              std::to_string(result.note_ons) +
                              " note-ons now have velocity 0 and act as note-offs");
  }
  result.wrote = WriteWholeFile(job.out, EncodeMidi(result.out));
  return result;
}

int MidiCommand(const std::vector<std::string>& arguments) {
  const Args args("midi", arguments,
                  {{"in", Takes::ONE_VALUE},
                   {"out", Takes::ONE_VALUE},
                   {"set", Takes::VALUES},
                   {"sample-rate", Takes::ONE_VALUE},
                   {"quiet", Takes::NOTHING}},
                  1);
  if (args.Help()) {
    std::fputs(HELP, stdout);
    return 0;
  }
  MidiJob job;
  job.library = args.Positionals()[0];
  job.in = args.Require("in");
  job.out = args.Require("out");
  job.settings = args.All("set");
  if (args.Has("sample-rate")) {
    job.sample_rate = static_cast<uint32_t>(
        ParseInteger(args.Get("sample-rate"), "--sample-rate", 1, MAX_SAMPLE_RATE));
  }
  const MidiResult r = RunMidi(job);
  for (const std::string& warning : r.warnings) Warn(warning);
  if (args.Has("quiet")) return 0;

  // Standard output may carry the file itself.
  std::FILE* summary = SummaryStream(job.out);
  std::fprintf(summary, "%s: format %d, %zu %s, %s, %zu tempo %s, %.3f s\n",
               InputName(job.in).c_str(), r.in.format, r.in.tracks.size(),
               r.in.tracks.size() == 1 ? "track" : "tracks", r.in.DivisionText().c_str(),
               r.tempo_changes, r.tempo_changes == 1 ? "change" : "changes", r.seconds);
  std::fprintf(summary, "messages: %zu in, %zu out", r.messages_in, r.messages_out);
  if (r.dropped > 0) {
    std::fprintf(summary, " (%zu more were no MIDI message and left out)", r.dropped);
  }
  std::fprintf(summary, "; %zu note-ons, %zu changed\n", r.note_ons, r.note_ons_changed);
  if (r.velocity_in_min >= 0) {
    std::fprintf(summary, "velocities: %d..%d in, %d..%d out\n", r.velocity_in_min,
                 r.velocity_in_max, r.velocity_out_min, r.velocity_out_max);
  }
  std::fprintf(summary, "%s\n", r.wrote.c_str());
  return 0;
}

}  // namespace modrun
