// modrun demo: Tamsel and Korvath on built-in material, each result checked.
#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>

#include "cli.h"
#include "commands.h"
#include "demo_material.h"
#include "file_jobs.h"
#include "module_setup.h"
#include "output_file.h"

namespace modrun {

namespace {

const char* const HELP =
    "usage: modrun demo [--out DIR] [--lib-dir DIR]\n"
    "\n"
    "Makes a short MIDI phrase, a few samples and two rate signals, runs Tamsel\n"
    "over the phrase with its default, a soft and a hard curve and with a curve\n"
    "edited by mouse, paints its editor, and plays the samples through Korvath in\n"
    "End, Repeat and Osc mode at a few fixed rates and a modulated one, and plays\n"
    "the phrase through both: Tamsel first, then Korvath voices. Writes\n"
    "everything into DIR and prints a table of the files with a check of each.\n"
    "\n"
    "  --out DIR       where the files go (default out/demo), made beside it and\n"
    "                  put there whole once written: an earlier demo's folder is\n"
    "                  replaced, one that holds other files refused\n"
    "  --lib-dir DIR   where Tamsel.so and Korvath.so are (default: the lib folder\n"
    "                  beside modrun's bin folder)\n"
    "\n"
    "Exit status: 0 every check passed, 1 a check failed or a run failed,\n"
    "2 bad usage.\n";

// Both shapes join three points given as (velocity in, velocity out). The middle point sets the
// character: here 40 goes out as 80, above the diagonal, while the hard curve sends 80 out as 40.
// The lifts and lowers checks in AddTamselRows rely on the curves staying on those sides.
constexpr const char* SOFT_SHAPE = "(0,0)(40,80)(127,127)";
constexpr const char* HARD_SHAPE = "(0,0)(80,40)(127,127)";
// EDIT_SCRIPT is written for this size: its 160,120 is the centre of a 320 by 240 panel. Change
// the two together.
constexpr int32_t PANEL_WIDTH = 320, PANEL_HEIGHT = 240;
// Off between two wraps of the loop at each rate, so that a pass plays out.
constexpr double REPEAT_GATE_OFF = 0.99;
// A point added in the middle of the diagonal by a double click, dragged up.
constexpr const char* EDIT_SCRIPT =
    "click 160,120; click 160,120; press 160,120; move 160,60; release 160,60";

// One line of the printed table. DemoCommand compares status with the exact strings "FAIL" and
// "in" to count failures and choose the exit status, so a new spelling would slip past both
// counts.
struct Row {
  std::string file;
  std::string status;  // "in" for material, "ok" or "FAIL" for results
  std::string check;
};

std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
// The attribute on the declaration has the compiler check the arguments against the format. Text
// longer than 511 characters is cut off, not refused.
std::string Format(const char* format, ...) {
  char text[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  return text;
}

void MakeDirectory(const std::string& path) {
  // A path that already exists counts as made, so a second run can write into the same folder.
  if (mkdir(path.c_str(), 0777) != 0 && errno != EEXIST) {
    throw RunError("cannot make " + path + ": " + std::strerror(errno));
  }
}

void MakeDirectories(const std::string& path) {
  // The search starts at index 1 so that the leading slash of an absolute path does not ask for a
  // directory with an empty name. For out/demo/samples the loop makes out and out/demo, and the
  // call after it makes the whole path.
  for (size_t slash = path.find('/', 1); slash != std::string::npos;
       slash = path.find('/', slash + 1)) {
    MakeDirectory(path.substr(0, slash));
  }
  MakeDirectory(path);
}

// Takes the running program's own path and strips two components: /opt/x/bin/modrun gives
// /opt/x/bin, then /opt/x, then /opt/x/lib. The working directory does not matter unless the link
// cannot be read, when the relative path lib is used.
std::string DefaultLibDir() {
  char self[4096];
  const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
  if (length <= 0) return "lib";
  // readlink writes no terminating zero, so the string is built from the returned length.
  std::string path(self, static_cast<size_t>(length));
  path = path.substr(0, path.rfind('/'));  // .../bin
  return path.substr(0, path.rfind('/')) + "/lib";
}

// ------------------------------------------------------------ Tamsel

// Velocity in -> out of every note-on, after checking that everything else
// came back as it went in: every event and tick, and each note-on's channel
// and note. Empty with *why on a difference.
std::map<int, int> VelocityMap(const MidiSong& in, const MidiSong& out, std::string* why) {
  std::map<int, int> velocities;
  if (in.tracks.size() != out.tracks.size()) {
    *why = "the track count changed";
    return {};
  }
  for (size_t t = 0; t < in.tracks.size(); ++t) {
    const std::vector<MidiEvent>& a = in.tracks[t].events;
    const std::vector<MidiEvent>& b = out.tracks[t].events;
    // Equal event counts are settled here, before the inner loop uses one index for both tracks.
    if (a.size() != b.size() || in.tracks[t].end_tick != out.tracks[t].end_tick) {
      *why = Format("track %zu changed length", t + 1);
      return {};
    }
    for (size_t i = 0; i < a.size(); ++i) {
      const bool note_on = a[i].bytes.size() == 3 && (a[i].bytes[0] & 0xF0) == 0x90;
      // The whole status byte is compared, so a note-on that moved to another channel or came back
      // as a note-off is a difference. Only the third byte, the velocity, may change.
      const bool same = note_on ? b[i].bytes.size() == 3 && b[i].bytes[0] == a[i].bytes[0] &&
                                      b[i].bytes[1] == a[i].bytes[1]
                                : b[i].bytes == a[i].bytes;
      if (a[i].tick != b[i].tick || !same) {
        *why = Format("event %zu of track %zu changed", i + 1, t + 1);
        return {};
      }
      // Keyed by the velocity sent, so a velocity that occurs more than once keeps its last
      // answer. The phrase plays 16 as its second and its sixteenth note, and the map has one
      // entry for both.
      if (note_on) velocities[a[i].bytes[2]] = b[i].bytes[2];
    }
  }
  return velocities;
}

// Lists the pairs in the order of shown, not of the map, and leaves out a velocity that the song
// never used.
std::string Mapping(const std::map<int, int>& velocities, std::initializer_list<int> shown) {
  std::string text;
  for (int v : shown) {
    auto found = velocities.find(v);
    if (found == velocities.end()) continue;
    text += (text.empty() ? "" : ", ") + Format("%d -> %d", v, found->second);
  }
  return text;
}

// One Tamsel run and what is expected of it. The name goes into file names, so two runs with the
// same name would overwrite each other's output.
struct CurveRun {
  std::string name;   // the files are tamsel_NAME.mid and tamsel_editor_NAME.png
  std::string shape;  // empty: the editor's default
  // Whether velocity v going out as w is right for this curve.
  std::function<bool(int v, int w)> fits;
  std::string description;
};

// Runs the phrase through the module, then reads the written file back from disk and compares that
// with the input song, so that the file itself is what gets checked. An empty velocity map means a
// difference was found, and the row then shows the reason instead of the mapping.
Row TamselRow(const std::string& library, const std::string& dir, const std::string& phrase,
              const CurveRun& curve) {
  const std::string file = "tamsel_" + curve.name + ".mid";
  MidiJob job;
  job.library = library;
  job.in = dir + "/" + phrase;
  job.out = dir + "/" + file;
  if (!curve.shape.empty()) job.settings = {"shape=" + curve.shape};
  const MidiResult result = RunMidi(job);
  std::string why;
  std::vector<std::string> warnings;
  const std::map<int, int> velocities =
      VelocityMap(result.in, ReadMidiFile(job.out, &warnings), &why);
  bool ok = !velocities.empty();
  // The map iterates in ascending order of the velocity in, which is what lets one previous value
  // show a fall. Starting at -1 lets the first velocity go out as 0.
  int previous = -1;
  for (const auto& [v, w] : velocities) {
    ok = ok && curve.fits(v, w) && w >= previous;  // a curve of rising points never falls
    previous = w;
  }
  const std::string text = velocities.empty()
                               ? why
                               : "velocities " + Mapping(velocities, {127, 96, 64, 40, 16, 1}) +
                                     " on the " + curve.description + "; all else kept";
  return Row{file, ok ? "ok" : "FAIL", text};
}

// The editor's picture: with a shape given it only shows it; without, it
// writes its default, or what the mouse script made of that.
Row EditorRow(const std::string& library, const std::string& dir, const std::string& file,
              const std::string& shape, const std::string& script, std::string* written_shape) {
  PaintJob job;
  job.library = library;
  job.out = dir + "/" + file;
  job.size = {PANEL_WIDTH, PANEL_HEIGHT};
  if (!shape.empty()) job.settings = {"shape=" + shape};
  job.mouse = ParseMouseScript(script);
  const PaintResult result = RunPaint(job);
  // Counts the pixels of each colour. A picture of one or two colours is taken as not drawn; a
  // third is needed to pass.
  std::map<uint32_t, size_t> colours;
  for (uint32_t p : result.image.pixels) ++colours[p];
  const bool drawn = colours.size() > 2;
  // Cleared first, so the caller gets an empty string when the editor wrote no shape. If the pin
  // was written more than once, the last text is kept.
  written_shape->clear();
  for (const PinText& pin : result.written) {
    if (pin.name == "shape") *written_shape = pin.text;
  }
  const std::string& written = *written_shape;
  if (!shape.empty()) {
    // With a shape given and no mouse input to change it, the editor has no reason to write the
    // pin, so any text written here fails the row.
    const bool ok = drawn && written.empty();
    return Row{file, ok ? "ok" : "FAIL",
               Format("%dx%d, %zu colours: the editor shows %s", result.image.width,
                      result.image.height, colours.size(), shape.c_str())};
  }
  // A point's text has one opening bracket, so counting them counts points: (0,0)(127,127) gives
  // 2. The default must have its two end points, and the edited curve one more from the double
  // click.
  const size_t points = static_cast<size_t>(std::count(written.begin(), written.end(), '('));
  const bool ok = drawn && points == (script.empty() ? 2u : 3u);
  const std::string what =
      script.empty() ? "the editor wrote its default " : "the mouse edit wrote ";
  return Row{file, ok ? "ok" : "FAIL", what + (written.empty() ? "nothing" : written)};
}

// ------------------------------------------------------------ Korvath

using demo::MeanFrequency;
using demo::RisingCrossings;

// One run of Korvath. AddKorvathRows fills this by position, so the order of the fields matters.
// Either rate holds a fixed ratio, or it is empty and rate_file names the signal that modulates
// it.
struct Render {
  std::string file;
  std::string sample;  // the file in samples/
  double loop = 0.0;
  const char* mode;
  std::optional<double> rate;
  std::string rate_file;  // in samples/
  double gate_off;        // seconds
  double seconds;
};

RenderResult RenderFile(const std::string& library, const std::string& dir, const Render& r) {
  RenderJob job;
  job.library = library;
  job.samples = {SampleFile{dir + "/samples/" + r.sample, r.loop}};
  job.out = dir + "/" + r.file;
  job.seconds = r.seconds;
  job.rate = r.rate;
  if (!r.rate_file.empty()) job.rate_file = dir + "/samples/" + r.rate_file;
  job.gate_steps = {{0.0, 10.0}};
  // The gate is raised at time 0 and gets a falling step only if that lies within the render. The
  // End rows pass 1.5 for both times, so their gate stays up to the end.
  if (r.gate_off < r.seconds) job.gate_steps.push_back({r.gate_off, 0.0});
  job.settings = {std::string("Playback Mode=") + r.mode};
  return RunRender(job);
}

std::string RateText(const Render& r) {
  // A modulated run is named after its signal, without the extension: rate_sweep.wav becomes
  // rate_sweep.
  return r.rate ? Format("rate %g", *r.rate) : r.rate_file.substr(0, r.rate_file.find('.'));
}

// End: the sample plays once, and the sound lasts as long as the position
// takes to reach the last value at the rate given.
Row EndRow(const std::string& library, const std::string& dir, const Render& r, const Sound& sample,
           const Sound& rate_signal) {
  const RenderResult result = RenderFile(library, dir, r);
  // Source frames advanced per output frame at ratio 1. A 22050 Hz sample rendered at 44100 Hz
  // moves on by 0.5.
  const double factor = double(sample.sample_rate) / result.sample_rate;
  const double end = double(sample.Frames() - 1);
  uint64_t expected = 0;
  // Steps through the sample one output frame at a time, since a changing ratio gives no simple
  // quotient. With the 13230 frames of the pluck, factor 0.5 and rate 1, the position reaches
  // 13229 after 26458 frames, about 0.6 s.
  for (double position = 0.0; position < end; ++expected) {
    const double ratio =
        r.rate ? *r.rate
               : 10.0 * rate_signal.samples[std::min<size_t>(expected, rate_signal.Frames() - 1)];
    // The rate signal holds a tenth of the ratio, hence the factor of 10 above, and its last
    // sample is held if the sound outlasts it.
    position += ratio * factor;
  }
  // last_sound is the index of a frame, so one more gives the length. A render without sound has
  // an empty first_sound, which does not equal 0, and so fails.
  const double heard = result.last_sound ? double(*result.last_sound + 1) : 0.0;
  const bool ok = result.first_sound == 0u && std::fabs(heard - double(expected)) <= 2.0;
  return Row{
      r.file, ok ? "ok" : "FAIL",
      Format("End, %s: plays %s once, %.3f s of sound (expected %.3f s)", RateText(r).c_str(),
             r.sample.c_str(), heard / result.sample_rate, double(expected) / result.sample_rate)};
}

// Repeat: the fractional loop repeats at the wave's own frequency times the
// rate while the gate is held, and the sound stops within a pass after it falls.
Row RepeatRow(const std::string& library, const std::string& dir, const Render& r) {
  const RenderResult result = RenderFile(library, dir, r);
  std::vector<std::string> warnings;
  const Sound sound = ReadSound(dir + "/" + r.file, &warnings);
  const uint32_t rate = result.sample_rate;
  const size_t off = static_cast<size_t>(r.gate_off * rate);
  const std::vector<double> crossings = RisingCrossings(sound, 0, 0, off);
  // Only crossings before the gate falls are used, so that the release does not disturb the
  // measured pitch.
  const double mean = MeanFrequency(crossings, rate);
  // Length of one pass of the loop in output frames: 100 whole steps between the 101 frames of the
  // cycle, plus the fraction, divided by the ratio. Rate 0.5 doubles it. For the vibrato the
  // lowest ratio is used, because it gives the longest pass.
  const double pass =
      (demo::CYCLE_LOOP_FRACTION + 100.0) / (r.rate ? *r.rate : 1.0 - demo::VIBRATO_DEPTH);
  const bool stops = result.last_sound && double(*result.last_sound) < double(off) + pass + 2.0;
  if (r.rate) {
    const double expected = demo::CYCLE_FREQUENCY * *r.rate;
    // At 440 Hz the tolerance is 0.044 Hz. That is tight enough to tell the fractional loop from
    // one rounded to 100 frames, which would sound at 441 Hz.
    const bool ok = stops && std::fabs(mean - expected) < expected * 1e-4;
    return Row{
        r.file, ok ? "ok" : "FAIL",
        Format("Repeat, %s: %.2f Hz (expected %.2f) while held; plays out %.1f ms after release",
               RateText(r).c_str(), mean, expected,
               result.last_sound ? 1000.0 * (double(*result.last_sound + 1) - off) / rate : 0.0)};
  }
  // The lowest and highest frequency of any single period show how far the pitch swings. With
  // fewer than two crossings low stays at 1e9, and the check below fails.
  double low = 1e9, high = 0.0;
  for (size_t i = 1; i < crossings.size(); ++i) {
    const double f = rate / (crossings[i] - crossings[i - 1]);
    low = std::min(low, f);
    high = std::max(high, f);
  }
  const double f = demo::CYCLE_FREQUENCY, d = demo::VIBRATO_DEPTH;
  // Held for about five periods of the vibrato: on average, hardly a change.
  const bool ok = stops && std::fabs(mean - f) < 0.5 && low < f * (1 - d / 2) &&
                  high > f * (1 + d / 2) && low > f * (1 - 2 * d) && high < f * (1 + 2 * d);
  return Row{r.file, ok ? "ok" : "FAIL",
             Format("Repeat, %s: %.1f..%.1f Hz around %.2f Hz (expected %.0f +- %.0f%%)",
                    RateText(r).c_str(), low, high, mean, f, 100 * d)};
}

// Osc: the sample keeps cycling after the gate falls, on both sides.
Row OscRow(const std::string& library, const std::string& dir, const Render& r) {
  const RenderResult result = RenderFile(library, dir, r);
  std::vector<std::string> warnings;
  const Sound sound = ReadSound(dir + "/" + r.file, &warnings);
  bool differ = false;
  // The chord has different notes on its two sides, so identical channels would mean that one side
  // was lost. The first differing frame settles it.
  for (size_t i = 0; i < sound.Frames() && !differ; ++i)
    differ = sound.samples[2 * i] != sound.samples[2 * i + 1];
  // A window is used and not the last frame, because the chord fades to zero at the ends of a
  // pass. At rate 1 the 1.5 s render ends just as the third half-second pass does.
  const uint64_t tail = result.frames - result.sample_rate / 100;  // sound within the last 10 ms
  const bool ok = differ && result.last_sound && *result.last_sound >= tail;
  return Row{r.file, ok ? "ok" : "FAIL",
             Format("Osc, %s: cycles %s past the release at %.2f s, to %.3f s; left %s right",
                    RateText(r).c_str(), r.sample.c_str(), r.gate_off,
                    result.last_sound ? double(*result.last_sound + 1) / result.sample_rate : 0.0,
                    differ ? "differs from" : "EQUALS")};
}

std::string Describe(const Sound& s) {
  return Format("%s, %u Hz, %zu frames (%.3f s)", s.channels == 1 ? "mono" : "stereo",
                s.sample_rate, s.Frames(), double(s.Frames()) / s.sample_rate);
}

void Print(const std::string& dir, const std::vector<Row>& rows) {
  // Starts at 4, the length of the heading "file", so that the heading fits even above shorter
  // names.
  size_t width = 4;
  for (const Row& row : rows) width = std::max(width, row.file.size());
  std::printf("wrote into %s:\n\n  %-4s  %-*s  %s\n", dir.c_str(), "", static_cast<int>(width),
              "file", "check");
  for (const Row& row : rows) {
    std::printf("  %-4s  %-*s  %s\n", row.status.c_str(), static_cast<int>(width), row.file.c_str(),
                row.check.c_str());
  }
}

// The sounds the Korvath rows play, and check against.
struct Material {
  Sound pluck, cycle, chord, sweep, vibrato;
};

// The input files, each with a row saying what it holds.
Material WriteMaterial(const std::string& dir, std::vector<Row>* rows) {
  const MidiSong phrase = demo::Phrase();
  WriteWholeFile(dir + "/phrase.mid", EncodeMidi(phrase));
  size_t note_ons = 0;
  // Track 1 is the melody; track 0 carries only the tempo. The note-ons of velocity 0 that end the
  // chord are counted too: 16 + 3 + 3 = 22.
  for (const MidiEvent& e : phrase.tracks[1].events)
    note_ons += (e.bytes[0] & 0xF0) == 0x90 ? 1 : 0;
  rows->push_back({"phrase.mid", "in",
                   Format("%zu tracks, %zu note-ons, velocities 1..127, 120 then 90 a minute",
                          phrase.tracks.size(), note_ons)});
  Material sounds{demo::Pluck(), demo::Cycle(), demo::Chord(), demo::RateSweep(),
                  demo::RateVibrato()};
  const struct {
    const char* name;
    const Sound* sound;
    std::string note;
    // clang-format off
  } material[] = {
      {"pluck.wav", &sounds.pluck, ""},
      {"cycle440.wav", &sounds.cycle,
       Format("; one cycle, loop=%.4f repeats it at 440 Hz", demo::CYCLE_LOOP_FRACTION)},
      {"chord.wav", &sounds.chord, ""},
      {"rate_sweep.wav", &sounds.sweep,
       Format("; ratio %.1f rising to %.0f", demo::SWEEP_FROM, demo::SWEEP_TO)},
      {"rate_vibrato.wav", &sounds.vibrato,
       Format("; ratio 1 +- %.0f%%, %.0f times a second", 100 * demo::VIBRATO_DEPTH,
              demo::VIBRATO_HZ)},
  };
  // clang-format on
  for (const auto& m : material) {
    // The samples folder must exist by now; DemoCommand makes it before calling this.
    WriteSound(dir + "/samples/" + m.name, *m.sound);
    rows->push_back({std::string("samples/") + m.name, "in", Describe(*m.sound) + m.note});
  }
  return sounds;
}

// Tamsel: three curves, then one edited by mouse in its editor.
void AddTamselRows(const std::string& tamsel, const std::string& dir, std::vector<Row>* rows) {
  // The default curve gives every velocity but 0 one less; a soft curve
  // lifts velocities from there, a hard one lowers them.
  const auto plain = [](int v) { return std::max(v - 1, 0); };
  // Both checks compare with the default curve, not with the diagonal: velocity 40 has the plain
  // answer 39, so the soft curve's 80 passes. Equality is allowed, since near the end points the
  // curves may meet.
  const auto lifts = [plain](int v, int w) { return w >= plain(v); };
  const auto lowers = [plain](int v, int w) { return w <= plain(v); };
  // clang-format off
  const CurveRun curves[] = {
      {"default", "", [plain](int v, int w) { return w == plain(v); }, "default curve"},
      {"soft", SOFT_SHAPE, lifts, std::string("soft curve ") + SOFT_SHAPE},
      {"hard", HARD_SHAPE, lowers, std::string("hard curve ") + HARD_SHAPE},
  };
  // clang-format on
  for (const CurveRun& curve : curves) {
    rows->push_back(TamselRow(tamsel, dir, "phrase.mid", curve));
    std::string written;
    rows->push_back(
        EditorRow(tamsel, dir, "tamsel_editor_" + curve.name + ".png", curve.shape, "", &written));
  }
  std::string edited;
  rows->push_back(EditorRow(tamsel, dir, "tamsel_editor_edited.png", "", EDIT_SCRIPT, &edited));
  // Must follow the editor's row, which fills in edited; this runs the phrase with the very text
  // the editor wrote. If it wrote nothing, the default curve runs here and the FAIL shows in the
  // editor's row.
  rows->push_back(
      TamselRow(tamsel, dir, "phrase.mid", {"edited", edited, lifts, "curve edited by mouse"}));
}

// Korvath: each mode at three fixed rates and a modulated one.
void AddKorvathRows(const std::string& korvath, const std::string& dir, const Material& sounds,
                    std::vector<Row>* rows) {
  // The slowest rate sets the length of the render: at 0.5 the 0.6 s pluck lasts 1.2 s, which fits
  // into 1.5 s.
  for (double rate : {0.5, 1.0, 2.0}) {
    rows->push_back(EndRow(
        korvath, dir,
        {Format("korvath_end_rate%g.wav", rate), "pluck.wav", 0.0, "End", rate, "", 1.5, 1.5},
        sounds.pluck, sounds.sweep));
  }
  rows->push_back(EndRow(
      korvath, dir,
      {"korvath_end_sweep.wav", "pluck.wav", 0.0, "End", std::nullopt, "rate_sweep.wav", 1.5, 1.5},
      sounds.pluck, sounds.sweep));
  // The render runs 0.21 s past the release, far more than one pass of the loop, so an early stop
  // can be told from a sound that goes on.
  for (double rate : {0.5, 1.0, 1.5}) {
    rows->push_back(
        RepeatRow(korvath, dir,
                  {Format("korvath_repeat_rate%g.wav", rate), "cycle440.wav",
                   demo::CYCLE_LOOP_FRACTION, "Repeat", rate, "", REPEAT_GATE_OFF, 1.2}));
  }
  rows->push_back(
      RepeatRow(korvath, dir,
                {"korvath_repeat_vibrato.wav", "cycle440.wav", demo::CYCLE_LOOP_FRACTION, "Repeat",
                 std::nullopt, "rate_vibrato.wav", REPEAT_GATE_OFF, 1.2}));
  // The gate falls at 0.5 s and the render ends at 1.5 s. Even at rate 0.5 the half-second chord
  // is over after 1 s, so sound at the end needs another pass.
  for (double rate : {0.5, 1.0, 2.0}) {
    rows->push_back(OscRow(
        korvath, dir,
        {Format("korvath_osc_rate%g.wav", rate), "chord.wav", 0.0, "Osc", rate, "", 0.5, 1.5}));
  }
  rows->push_back(OscRow(korvath, dir,
                         {"korvath_osc_vibrato.wav", "chord.wav", 0.0, "Osc", std::nullopt,
                          "rate_vibrato.wav", 0.5, 1.5}));
}

// The phrase through Tamsel's soft curve, then played by Korvath voices: every
// note that the curve leaves sounding takes a voice, and the sound lasts to
// the song's end at least.
Row PlayRow(const std::string& libs, const std::string& dir) {
  PlayJob job;
  job.library = libs + "/Korvath.so";
  job.in = dir + "/phrase.mid";
  job.out = dir + "/played_phrase.wav";
  job.samples = {dir + "/samples/pluck.wav"};
  job.root = 57;  // the pluck's 220 Hz
  job.through = libs + "/Tamsel.so";
  job.through_settings = {std::string("shape=") + SOFT_SHAPE};
  job.progress = false;
  const PlayResult result = RunPlay(job);
  std::vector<std::string> warnings;
  uint64_t sounding = 0;
  for (const MidiTrack& track : ReadMidiFile(dir + "/tamsel_soft.mid", &warnings).tracks) {
    for (const MidiEvent& e : track.events) {
      sounding += e.bytes.size() == 3 && (e.bytes[0] & 0xF0) == 0x90 && e.bytes[2] > 0 ? 1 : 0;
    }
  }
  const double seconds = double(result.frames) / result.sample_rate;
  const bool ok = result.counts.notes == sounding && result.counts.unmapped == 0 &&
                  seconds >= result.seconds && result.peak > 0.0f;
  return Row{"played_phrase.wav", ok ? "ok" : "FAIL",
             Format("Tamsel's soft curve, then Korvath: %llu notes (%llu expected), at most %zu "
                    "voices at once, %.3f s for a song of %.3f s",
                    static_cast<unsigned long long>(result.counts.notes),
                    static_cast<unsigned long long>(sounding), result.counts.most, seconds,
                    result.seconds)};
}

// Removes a folder and what it holds; the demo's folders hold files and
// folders only.
void RemoveTree(const std::string& path) {
  nftw(
      path.c_str(), [](const char* name, const struct stat*, int, FTW*) { return remove(name); },
      16, FTW_DEPTH | FTW_PHYS);
}

// The demo's folder, made whole beside where it goes and put in place at
// the end, so that a run that fails leaves no part of it.
class PartialFolder {
 public:
  explicit PartialFolder(const std::string& target) : m_target(target) {
    const size_t slash = target.find_last_not_of('/');
    std::string parent = target.substr(0, slash + 1);
    parent = parent.find('/') == std::string::npos ? "." : parent.substr(0, parent.rfind('/'));
    if (!parent.empty()) MakeDirectories(parent);
    std::string name = target.substr(0, slash + 1) + ".partial-XXXXXX";
    if (mkdtemp(name.data()) == nullptr) {
      throw RunError("cannot make a folder beside " + target + ": " + std::strerror(errno));
    }
    m_path = name;
  }
  ~PartialFolder() {
    if (!m_path.empty()) RemoveTree(m_path);
  }
  PartialFolder(const PartialFolder&) = delete;
  PartialFolder& operator=(const PartialFolder&) = delete;

  const std::string& Path() const { return m_path; }

  // In place of the target, which may be missing or hold only the files of
  // an earlier demo (`files`, relative): anything else in it is refused.
  void PutInPlace(const std::vector<Row>& rows) {
    struct stat status {};
    if (stat(m_target.c_str(), &status) != 0) {
      if (rename(m_path.c_str(), m_target.c_str()) != 0) Fail();
      m_path.clear();
      return;
    }
    if (!S_ISDIR(status.st_mode)) throw RunError("--out " + m_target + " is not a folder");
    std::vector<std::string> names{"samples"};
    for (const Row& row : rows) names.push_back(row.file);
    for (const char* folder : {"", "/samples"}) {
      DIR* listing = opendir((m_target + folder).c_str());
      if (listing == nullptr) continue;
      std::string stranger;
      for (dirent* entry; (entry = readdir(listing)) != nullptr;) {
        const std::string name = entry->d_name;
        const std::string file = *folder ? std::string("samples/") + name : name;
        if (name != "." && name != ".." &&
            std::find(names.begin(), names.end(), file) == names.end() && stranger.empty()) {
          stranger = file;
        }
      }
      closedir(listing);
      if (!stranger.empty()) {
        throw RunError("--out " + m_target + " holds " + stranger +
                       ", which the demo does not write; it replaces a folder that holds "
                       "nothing else: name a new or empty one");
      }
    }
    // Swapped in one step where the system can; else the old one is moved
    // aside first, which leaves an instant without either.
    if (renameat2(AT_FDCWD, m_path.c_str(), AT_FDCWD, m_target.c_str(), RENAME_EXCHANGE) != 0) {
      const std::string aside = m_path + ".old";
      if (rename(m_target.c_str(), aside.c_str()) != 0) Fail();
      if (rename(m_path.c_str(), m_target.c_str()) != 0) {
        const int error = errno;
        rename(aside.c_str(), m_target.c_str());
        errno = error;
        Fail();
      }
      RemoveTree(aside);
      m_path.clear();
      return;
    }
    // m_path holds the earlier demo now, removed with the object.
  }

 private:
  [[noreturn]] void Fail() const {
    throw RunError("cannot put the demo's folder in place at " + m_target + ": " +
                   std::strerror(errno));
  }

  std::string m_target;
  std::string m_path;
};

}  // namespace

int DemoCommand(const std::vector<std::string>& arguments) {
  const Args args("demo", arguments, {{"out", Takes::ONE_VALUE}, {"lib-dir", Takes::ONE_VALUE}}, 0);
  if (args.Help()) {
    std::fputs(HELP, stdout);
    return 0;
  }
  const std::string target = args.Get("out", "out/demo");
  const std::string libs = args.Get("lib-dir", DefaultLibDir());
  // Both modules first: a demo that cannot run writes nothing.
  for (const char* module : {"/Tamsel.so", "/Korvath.so"}) LoadModule(libs + module);
  PartialFolder partial(target);
  const std::string dir = partial.Path();
  MakeDirectories(dir + "/samples");
  std::vector<Row> rows;
  const Material sounds = WriteMaterial(dir, &rows);
  AddTamselRows(libs + "/Tamsel.so", dir, &rows);
  AddKorvathRows(libs + "/Korvath.so", dir, sounds, &rows);
  rows.push_back(PlayRow(libs, dir));

  partial.PutInPlace(rows);
  Print(target, rows);
  const size_t failed = static_cast<size_t>(
      std::count_if(rows.begin(), rows.end(), [](const Row& r) { return r.status == "FAIL"; }));
  const size_t checked = static_cast<size_t>(
      std::count_if(rows.begin(), rows.end(), [](const Row& r) { return r.status != "in"; }));
  if (failed > 0) {
    std::printf("\n%zu of %zu checks FAILED\n", failed, checked);
    return 1;
  }
  std::printf("\nall %zu checks passed\n", checked);
  return 0;
}

}  // namespace modrun
