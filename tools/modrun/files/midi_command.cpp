// modrun midi: a MIDI module over a standard MIDI file, one track at a time.
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>

#include "cli.h"
#include "commands.h"
#include "file_jobs.h"
#include "module_setup.h"
#include "output_file.h"

namespace modrun {

namespace {

const char* const HELP =
    "usage: modrun midi LIB --in IN.mid --out OUT.mid [--set PIN=VALUE ...]\n"
    "                  [--sample-rate HZ] [--force] [--quiet]\n"
    "       modrun midi LIB --in A.mid [--in B.mid ...] --out-dir DIR [...]\n"
    "\n"
    "Runs the MIDI module in LIB over every track of a standard MIDI file and\n"
    "writes what comes out of its first MIDI output as a file of the same form.\n"
    "\n"
    "Each track goes through a fresh instance, so tracks keep their own events.\n"
    "Channel messages go to the module's first MIDI input at the sample clock of\n"
    "their tick (the file's tempo map at the sample rate, each track's own in a\n"
    "file of format 2, SMPTE time as it is). What the module sends back at the\n"
    "clock a message went in at takes that message's tick, the k-th sent there\n"
    "the k-th that went in, at any sample rate; only a message at a clock where\n"
    "none went in gets its tick from the clock, the first tick of that sample.\n"
    "Meta events, sysex, other chunks and End of Track stay as they are, and\n"
    "whatever the module leaves alone comes back byte for byte, running status\n"
    "included.\n"
    "\n"
    "A damaged file fails with what is wrong. Damage that players accept is read\n"
    "with a warning: a track without End of Track (one is added), bytes after the\n"
    "last End of Track or chunk (left out), a chunk of another kind (written back\n"
    "as it is), a second header inside the file (left out, the tracks after it\n"
    "read), a header that counts fewer tracks than the file holds (all are read),\n"
    "more than one track in format 0 (written as format 1), data bytes above 127\n"
    "(the module gets 127). A file the format cannot hold (a delta time or a\n"
    "length past 28 bits, more than 65535 tracks) is never written.\n"
    "\n"
    "The module's panel is opened first, as the host program does, so a default\n"
    "that it sets (Tamsel's straight curve) takes effect.\n"
    "\n"
    "  --in IN.mid         the standard MIDI file to play, or RIFF MIDI (.rmi) that\n"
    "                      holds one; - reads standard input\n"
    "  --out OUT.mid       where the result goes, written whole or not at all;\n"
    "                      - writes standard output (the summary goes to standard\n"
    "                      error then); never one of the inputs. A name in .rmi is\n"
    "                      written as RIFF MIDI, one in .mid, .midi, .smf or .kar as a\n"
    "                      plain MIDI file; any other (and -) in the input's own\n"
    "                      container, RIFF chunks beside the MIDI data kept\n"
    "  --out-dir DIR       each --in (it may repeat) into DIR under its own name\n"
    "                      (DIR is made if missing), one summary line each; a\n"
    "                      failed one is said and the others go on, exit status 1\n"
    "  --set PIN=VALUE     a pin's value, by its name as `modrun info` shows it or\n"
    "                      its number; list pins take an item or its value, float\n"
    "                      pins volts; repeatable\n"
    "                      (Tamsel: --set \"shape=(0,0)(64,100)(127,127)\"; see\n"
    "                      `modrun curve` for what a shape does)\n"
    "  --sample-rate HZ    sample rate of the run (default 44100)\n"
    "  --force             run even when the module reads a --set text otherwise\n"
    "                      than it was written (a shape that is not all points\n"
    "                      (x,y), an empty one that the panel fills): warnings then\n"
    "  --quiet             no summary; warnings and errors still show\n"
    "\n"
    "Prints messages in and out, note-ons changed and how many of them became\n"
    "note-offs (velocity 0), and the velocity range before and after. Exit\n"
    "status: 0 done, 1 the run failed, 2 bad usage.\n";

constexpr uint8_t NOTE_ON = 0x90;
constexpr uint8_t MAX_DATA_BYTE = 0x7F;

// The low four bits of the status are the channel, so 0x90 to 0x9F all count. A velocity of 0
// passes too, although it ends a note; CountNotes tells those apart itself.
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
  // A file holds system messages only as an escape, F7 and the bytes.
  if (status > 0xF0 && length > 0) bytes.push_back(0xF7);
  for (size_t i = 0; i < length; ++i) bytes.push_back(static_cast<uint8_t>(word >> (8 * i)));
  return bytes;
}

// The way back from WordBytes for channel messages: 90 3C 64 becomes 0x643C90. Bytes that a
// shorter message lacks stay 0, so C3 05 becomes 0x0005C3.
int32_t MessageWord(const std::vector<uint8_t>& bytes) {
  uint32_t word = 0;
  for (size_t i = 0; i < bytes.size() && i < 3; ++i) word |= uint32_t(bytes[i]) << (8 * i);
  return static_cast<int32_t>(word);
}

// Both numbers count by pin description. The output's has to go through the patch's layout before
// it can be compared with the pin of a message; RunTrack does that.
struct ModulePins {
  int32_t midi_in;
  int32_t midi_out;
};

ModulePins MidiPins(const host::ModuleLibrary& library,
                    const std::vector<host::PinDescription>& descriptions,
                    const std::string& command) {
  const std::optional<int32_t> in = FirstPin(descriptions, DT_MIDI, DR_IN);
  const std::optional<int32_t> out = FirstPin(descriptions, DT_MIDI, DR_OUT);
  if (!in || !out) {
    throw RunError(library.Path() + " has no " + (in ? "MIDI output" : "MIDI input") + " pin; " +
                   command + " runs a module with a MIDI input and a MIDI output");
  }
  return ModulePins{*in, *out};
}

}  // namespace

std::vector<PlacedMessage> PlaceByClock(const std::vector<host::MidiMessage>& sent,
                                        const std::vector<const MidiEvent*>& messages,
                                        const TempoMap& map, MidiResult* result, size_t* by_clock) {
  std::vector<uint64_t> clocks;  // of the messages in, which never decrease
  for (const MidiEvent* message : messages) clocks.push_back(map.ClockOf(message->tick));
  std::vector<PlacedMessage> routed;
  uint32_t last_tick = 0;
  uint64_t clock = UINT64_MAX;
  size_t next = 0, end = 0;  // the messages in at `clock` not yet answered
  for (const host::MidiMessage& message : sent) {
    std::vector<uint8_t> bytes = WordBytes(message.word);
    if (bytes.empty()) {
      ++result->dropped;
      continue;
    }
    // Data bytes are seven bits: more would read as a status in the file.
    bool clamped = false;
    for (size_t i = 1; i < bytes.size() && bytes[0] < 0xF0; ++i) {
      clamped = clamped || bytes[i] > MAX_DATA_BYTE;
      bytes[i] = std::min(bytes[i], MAX_DATA_BYTE);
    }
    result->clamped += clamped ? 1 : 0;
    if (message.clock != clock) {
      clock = message.clock;
      next = size_t(std::lower_bound(clocks.begin(), clocks.end(), clock) - clocks.begin());
      end = size_t(std::upper_bound(clocks.begin(), clocks.end(), clock) - clocks.begin());
    }
    uint32_t tick;
    if (next < end) {
      tick = messages[next++]->tick;
    } else if (end > 0 && clocks[end - 1] == clock) {
      tick = messages[end - 1]->tick;
    } else {
      tick = map.TickOf(clock);
      ++*by_clock;
    }
    // What the module sent later never lands before what it sent earlier.
    last_tick = std::max(last_tick, tick);
    routed.push_back(PlacedMessage{last_tick, std::move(bytes)});
  }
  return routed;
}

namespace {

// One track through a fresh instance: its channel messages in, what comes
// back out, by tick.
std::vector<PlacedMessage> RunTrack(const host::ModuleLibrary& library, const MidiJob& job,
                                    const std::vector<PinValue>& values, const ModulePins& pins,
                                    size_t track, const std::vector<const MidiEvent*>& messages,
                                    const TempoMap& map, MidiResult* result, size_t* by_clock) {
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
  std::vector<host::MidiMessage> sent;
  for (const host::MidiMessage& message : patch->MidiOut()) {
    if (message.pin == out_number) sent.push_back(message);
  }
  std::stable_sort(
      sent.begin(), sent.end(),
      [](const host::MidiMessage& a, const host::MidiMessage& b) { return a.clock < b.clock; });
  return PlaceByClock(sent, messages, map, result, by_clock);
}

// The track's own events with the module's messages in place of the channel
// messages. At one tick, the k-th message out goes where the k-th message in
// stood among the other events, so a module that changes nothing gives the
// track back as it was. A message that comes back at its own tick with its
// own status keeps the way the file wrote it (its running status).
MidiTrack Merge(const MidiTrack& in, const std::vector<const MidiEvent*>& messages,
                const std::vector<PlacedMessage>& routed) {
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

void CountNotes(const std::vector<const MidiEvent*>& in, const std::vector<PlacedMessage>& out,
                MidiResult* result) {
  std::vector<const std::vector<uint8_t>*> ons_in, ons_out;
  for (const MidiEvent* event : in) {
    if (IsNoteOn(event->bytes)) ons_in.push_back(&event->bytes);
  }
  for (const PlacedMessage& routed : out) {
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

// The doubts about the --set texts, from a patch set up as each track's is.
std::vector<std::string> MidiSettingDoubts(const host::ModuleLibrary& library,
                                           const std::vector<PinValue>& values) {
  const bool texts = std::any_of(values.begin(), values.end(),
                                 [](const PinValue& v) { return v.datatype == DT_TEXT; });
  if (!texts) return {};
  std::unique_ptr<host::Patch> patch = StartPatch(library, host::PatchOptions{});
  ApplyPinValues(*patch, values);
  OpenPanelIfAny(*patch);
  return SettingDoubts(*patch, values);
}

}  // namespace

MidiResult RunMidiSong(const MidiJob& job, MidiSong song, std::vector<std::string> warnings) {
  MidiResult result;
  result.in = std::move(song);
  result.warnings = std::move(warnings);

  const std::unique_ptr<host::ModuleLibrary> library = LoadModule(job.library);
  const std::vector<host::PinDescription> descriptions = ReadPins(*library);
  const std::vector<PinValue> values = ResolvePinValues(job.settings, descriptions, nullptr);
  for (const std::string& note : ReadingNotes(values)) result.warnings.push_back(note);
  const ModulePins pins = MidiPins(*library, descriptions, job.command);
  ActOnDoubts(MidiSettingDoubts(*library, values), job.force, &result.warnings);

  result.out = result.in;
  result.out.tracks.clear();
  // The rate that gives every tick of the tracks with messages placed by
  // their clocks a sample of its own; 0: none needs one.
  uint32_t rate_needed = 0;
  for (size_t t = 0; t < result.in.tracks.size(); ++t) {
    const MidiTrack& track = result.in.tracks[t];
    const TempoMap map = TrackTempoMap(result.in, t, job.sample_rate);
    if (result.in.format == 2 || t == 0) result.tempo_changes += TempoChanges(result.in, t).size();
    std::vector<const MidiEvent*> messages;
    uint32_t last_tick = 0;
    for (const MidiEvent& event : track.events) {
      last_tick = std::max(last_tick, event.tick);
      if (IsChannelMessage(event)) messages.push_back(&event);
    }
    result.seconds = std::max(result.seconds, map.SecondsOf(last_tick));
    size_t by_clock = 0;
    const std::vector<PlacedMessage> routed =
        RunTrack(*library, job, values, pins, t, messages, map, &result, &by_clock);
    result.placed_by_clock += by_clock;
    if (by_clock > 0 && map.RateForDistinctTicks() > job.sample_rate) {
      rate_needed = std::max(rate_needed, map.RateForDistinctTicks());
    }
    result.messages_in += messages.size();
    result.messages_out += routed.size();
    CountNotes(messages, routed, &result);
    result.out.tracks.push_back(Merge(track, messages, routed));
  }
  if (rate_needed > 0) {
    const uint32_t rate = rate_needed;
    result.warnings.push_back(
        std::to_string(result.placed_by_clock) +
        " messages came back at clocks where none went in, each put at the first tick of its "
        "sample; " +
        (rate > MAX_SAMPLE_RATE
             ? "no sample rate up to " + std::to_string(MAX_SAMPLE_RATE) +
                   " Hz gives every tick a sample of its own"
             : "--sample-rate " + std::to_string(rate) + " or more gives every tick its own"));
  }
  if (result.clamped > 0) {
    result.warnings.push_back(std::to_string(result.clamped) +
                              " messages from the module carried data bytes above 127, "
                              "written as 127");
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
  ChooseContainer(job, &result);
  result.wrote = WriteWholeFile(job.out, EncodeMidi(result.out));
  return result;
}

namespace {

std::string Extension(const std::string& path) {
  const size_t slash = path.rfind('/');
  const size_t dot = path.rfind('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
  std::string extension = path.substr(dot);
  for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return extension;
}

std::string BaseName(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// One line for a run of several: the input, what changed, where it went.
void PrintOneLine(const MidiJob& job, const MidiResult& r) {
  std::printf("%s: format %d%s, %zu %s, %zu note-ons, %zu changed, %zu of them to note-offs; %s\n",
              job.in.c_str(), r.in.format, r.in.riff ? " in RIFF" : "", r.in.tracks.size(),
              r.in.tracks.size() == 1 ? "track" : "tracks", r.note_ons, r.note_ons_changed,
              r.note_ons_silenced, r.wrote.c_str());
}

// midi --in A --in B --out-dir D: each input into D under its own name, one
// after the other; a failed one is said and the others go on.
int RunEach(const MidiJob& common, const std::vector<std::string>& ins, const std::string& dir,
            bool quiet) {
  std::vector<MidiJob> jobs;
  std::map<std::string, std::string> by_name;
  for (const std::string& in : ins) {
    if (in == "-") throw UsageError("--out-dir takes files: standard input has no name to keep");
    MidiJob job = common;
    job.in = in;
    job.out = dir + "/" + BaseName(in);
    const auto [seen, fresh] = by_name.emplace(BaseName(in), in);
    if (!fresh) {
      throw UsageError("--in " + Quote(seen->second) + " and --in " + Quote(in) +
                       " would both go to " + job.out);
    }
    RefuseInputAsOutput("--out-dir", job.out, {{"--in", in}, {"LIB", job.library}});
    jobs.push_back(job);
  }
  struct stat status {};
  if (stat(dir.c_str(), &status) != 0) {
    if (mkdir(dir.c_str(), 0777) != 0) {
      throw RunError("cannot make the folder " + dir + ": " + std::strerror(errno));
    }
  } else if (!S_ISDIR(status.st_mode)) {
    throw RunError("--out-dir " + dir + " is not a folder");
  }
  size_t failed = 0;
  for (const MidiJob& job : jobs) {
    MidiResult r;
    try {
      r = RunMidi(job);
    } catch (const UsageError&) {
      throw;  // the same for every input
    } catch (const std::exception& e) {
      ++failed;
      std::string why = e.what();
      if (why.find(job.in) == std::string::npos) why = job.in + ": " + why;
      std::fprintf(stderr, "modrun midi: %s\n", why.c_str());
      if (!quiet) std::printf("%s: failed, nothing written\n", job.in.c_str());
      continue;
    }
    for (const std::string& warning : r.warnings) {
      Warn(warning.find(job.in) == std::string::npos ? job.in + ": " + warning : warning);
    }
    if (!quiet) PrintOneLine(job, r);
  }
  return failed > 0 ? 1 : 0;
}

}  // namespace

void ChooseContainer(const MidiJob& job, MidiResult* result) {
  const std::string extension = Extension(job.out);
  if (extension == ".rmi") {
    if (!result->out.riff) result->out.riff = RiffMidi{};
  } else if (result->out.riff && (extension == ".mid" || extension == ".midi" ||
                                  extension == ".smf" || extension == ".kar")) {
    if (!result->out.riff->others.empty()) {
      std::string types;
      for (const std::string& type : result->out.riff->others) {
        types += (types.empty() ? "" : ", ") + type;
      }
      result->warnings.push_back(InputName(job.in) + ": its RIFF chunks beside the MIDI data (" +
                                 types + ") are left out of " + job.out +
                                 ", a plain MIDI file by its name; a name in .rmi keeps them");
    }
    result->out.riff.reset();
  }
}

int MidiCommand(const std::vector<std::string>& arguments) {
  const Args args("midi", arguments,
                  {{"in", Takes::VALUES},
                   {"out", Takes::ONE_VALUE},
                   {"out-dir", Takes::ONE_VALUE},
                   {"set", Takes::VALUES},
                   {"sample-rate", Takes::ONE_VALUE},
                   {"force", Takes::NOTHING},
                   {"quiet", Takes::NOTHING}},
                  1);
  if (args.Help()) {
    std::fputs(HELP, stdout);
    return 0;
  }
  MidiJob job;
  job.library = args.Positionals()[0];
  const std::vector<std::string> ins = args.All("in");
  if (ins.empty()) args.Require("in");
  job.settings = args.All("set");
  job.force = args.Has("force");
  if (args.Has("sample-rate")) {
    job.sample_rate = static_cast<uint32_t>(
        ParseInteger(args.Get("sample-rate"), "--sample-rate", 1, MAX_SAMPLE_RATE));
  }
  if (args.Has("out-dir")) {
    if (args.Has("out")) throw UsageError("--out and --out-dir: give one of them");
    return RunEach(job, ins, args.Get("out-dir"), args.Has("quiet"));
  }
  if (ins.size() > 1) {
    throw UsageError("several --in need --out-dir DIR, where each goes under its own name");
  }
  job.in = ins.front();
  job.out = args.Require("out");
  const MidiResult r = RunMidi(job);
  for (const std::string& warning : r.warnings) Warn(warning);
  if (args.Has("quiet")) return 0;

  // Standard output may carry the file itself.
  std::FILE* summary = SummaryStream(job.out);
  std::fprintf(summary, "%s: format %d%s, %zu %s, %s, %zu tempo %s, %.3f s\n",
               InputName(job.in).c_str(), r.in.format, r.in.riff ? " in RIFF" : "",
               r.in.tracks.size(), r.in.tracks.size() == 1 ? "track" : "tracks",
               r.in.DivisionText().c_str(), r.tempo_changes,
               r.tempo_changes == 1 ? "change" : "changes", r.seconds);
  std::fprintf(summary, "messages: %zu in, %zu out", r.messages_in, r.messages_out);
  if (r.dropped > 0) {
    std::fprintf(summary, " (%zu more were no MIDI message and left out)", r.dropped);
  }
  std::fprintf(summary, "; %zu note-ons, %zu changed, %zu of them to note-offs\n", r.note_ons,
               r.note_ons_changed, r.note_ons_silenced);
  if (r.velocity_in_min >= 0) {
    std::fprintf(summary, "velocities: %d..%d in, %d..%d out\n", r.velocity_in_min,
                 r.velocity_in_max, r.velocity_out_min, r.velocity_out_max);
  }
  std::fprintf(summary, "%s\n", r.wrote.c_str());
  return 0;
}

}  // namespace modrun
