// modrun curve: what a MIDI module does to each of the 128 velocities,
// without a MIDI file: one note-on of each, through the module as midi runs it.
#include <cstdio>
#include <string>

#include "cli.h"
#include "commands.h"
#include "file_jobs.h"

namespace modrun {

namespace {

const char* const HELP =
    "usage: modrun curve LIB [--set PIN=VALUE ...] [--force]\n"
    "\n"
    "Sends a note-on of every velocity from 0 to 127 through the MIDI module in\n"
    "LIB, as `modrun midi` runs a file, and prints the velocity that comes back\n"
    "for each, in -> out, eight to a line. Lists how many sounding velocities\n"
    "come back as 0, which makes their note-ons act as note-offs.\n"
    "\n"
    "  --set PIN=VALUE     a pin's value, as for midi; repeatable\n"
    "                      (Tamsel: --set \"shape=(0,0)(40,80)(127,127)\")\n"
    "  --force             run even when the module reads a --set text otherwise\n"
    "                      than it was written, as for midi\n"
    "\n"
    "Exit status: 0 done, 1 the run failed, 2 bad usage.\n";

constexpr int VELOCITIES = 128;
constexpr int PER_LINE = 8;
constexpr uint8_t NOTE_ON = 0x90, MIDDLE_C = 60;
constexpr uint32_t TICKS_APART =
    10;  // about 5 ms at 120 beats a minute: a sample apart at any rate

}  // namespace

int CurveCommand(const std::vector<std::string>& arguments) {
  const Args args("curve", arguments, {{"set", Takes::VALUES}, {"force", Takes::NOTHING}}, 1);
  if (args.Help()) {
    std::fputs(HELP, stdout);
    return 0;
  }
  MidiJob job;
  job.library = args.Positionals()[0];
  job.in = "the velocities 0..127";
  job.settings = args.All("set");
  job.force = args.Has("force");
  job.command = "curve";
  MidiSong song;
  song.tracks.resize(1);
  for (int v = 0; v < VELOCITIES; ++v) {
    song.tracks[0].events.push_back(
        MidiEvent{TICKS_APART * v, {NOTE_ON, MIDDLE_C, static_cast<uint8_t>(v)}});
  }
  song.tracks[0].end_tick = TICKS_APART * VELOCITIES;
  const MidiResult r = RunMidiSong(job, song, {});
  for (const std::string& warning : r.warnings) Warn(warning);

  // The k-th note-on back answers the k-th one sent.
  std::vector<int> out;
  for (const MidiEvent& event : r.out.tracks[0].events) {
    const std::vector<uint8_t>& b = event.bytes;
    if (b.size() == 3 && (b[0] & 0xF0) == NOTE_ON) out.push_back(b[2]);
  }
  if (out.size() != VELOCITIES) {
    throw RunError(job.library + " sent back " + std::to_string(out.size()) + " of " +
                   std::to_string(VELOCITIES) + " note-ons; curve needs one for each");
  }
  std::printf("velocity in -> out through %s\n", job.library.c_str());
  for (int v = 0; v < VELOCITIES; ++v) {
    std::printf("%s%3d->%3d", v % PER_LINE == 0 ? "" : "  ", v, out[v]);
    if (v % PER_LINE == PER_LINE - 1) std::printf("\n");
  }
  // The sounding velocities that come back as 0, as runs "1..40, 90".
  std::string runs;
  int silenced = 0;
  for (int v = 1; v < VELOCITIES; ++v) {
    if (out[v] != 0) continue;
    int last = v;
    while (last + 1 < VELOCITIES && out[last + 1] == 0) ++last;
    runs += (runs.empty() ? "" : ", ") + std::to_string(v) +
            (last > v ? ".." + std::to_string(last) : "");
    silenced += last - v + 1;
    v = last;
  }
  if (silenced == 0) {
    std::printf("no sounding velocity comes back as 0\n");
  } else {
    std::printf("%d sounding %s back as 0 (%s): their note-ons act as note-offs\n", silenced,
                silenced == 1 ? "velocity comes" : "velocities come", runs.c_str());
  }
  return 0;
}

}  // namespace modrun
