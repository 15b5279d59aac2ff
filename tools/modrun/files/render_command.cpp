// modrun render: a sample player fed by the sample store stand-in, its
// Left and Right outputs into a stereo float WAV.
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>

#include "cli.h"
#include "commands.h"
#include "file_jobs.h"
#include "module_setup.h"
#include "output_file.h"
#include "player_facts.h"
#include "progress.h"
#include "sample_loading.h"
#include "sehost/sample_store.h"
#include "sound_file.h"

namespace modrun {

namespace {

const char* const HELP =
    "usage: modrun render LIB --sample A.wav [--sample B.wav ...] --out OUT.wav\n"
    "                     [--format F] [--seconds S] [--rate R|FILE] [--gate STEPS|FILE]\n"
    "                     [--set PIN=VALUE ...] [--sample-rate HZ] [--quiet]\n"
    "                     [--bits 16|24|32] [--encoding E] [--dither|--no-dither]\n"
    "\n"
    "Plays sample files through the sample player in LIB, as a sample store\n"
    "connected to its link pin would hold them, and writes its Left and Right\n"
    "outputs as a stereo sound file.\n"
    "\n"
    "  --sample FILE[:loop=F][:channels=A[,B]]  a sound file (WAV, AIFF, FLAC, ...):\n"
    "                      the first goes into slot 1 of the store, the next into\n"
    "                      slot 2, and so on; \"Sample #\" picks the one that plays\n"
    "                      (default 1; the items count from 1, their values from 0).\n"
    "                      F, 0 <= F < 1, is the fraction of a value by which the\n"
    "                      loop, always the whole sample, reaches past the last\n"
    "                      whole value (loop points in a WAV's smpl chunk are not\n"
    "                      used: a warning says how to get that loop). A file at\n"
    "                      another sample rate plays at its own pitch. A sample is\n"
    "                      mono or stereo: channels= names the file's channels\n"
    "                      (from 1) that make it, one or two; a file of more\n"
    "                      without it is mixed down to stereo as sox does (odd\n"
    "                      channels to the left, even to the right), with a warning\n"
    "  --out OUT.wav       where the result goes, written whole or not at all; the\n"
    "                      name gives the format: .wav 32-bit float (up to 4 GiB),\n"
    "                      .aiff or .aif 32-bit float, .flac 24-bit (what lies\n"
    "                      beyond full scale is clipped, with a warning), .ogg\n"
    "                      Vorbis; - writes WAV to standard output (the summary\n"
    "                      goes to standard error then); a device or FIFO\n"
    "                      (/dev/stdout too) is written as a stream, WAV when its\n"
    "                      name has no extension; never one of the inputs\n"
    "  --format F          wav, aiff, flac or ogg, for a name without the extension\n"
    "  --bits N            the output's sample depth, as sox takes it: 16, 24 or 32\n"
    "                      for WAV and AIFF, 16 or 24 for FLAC (none for Ogg)\n"
    "  --encoding E        signed-integer (the default with --bits) or\n"
    "                      floating-point (32 bits; WAV and AIFF): --encoding\n"
    "                      float alone is the 32-bit float that WAV and AIFF are\n"
    "                      by default. Integers are rounded to the nearest, what\n"
    "                      lies beyond full scale clipped, with a warning\n"
    "  --dither, --no-dither  TPDF dither of one step before rounding: on by\n"
    "                      default for 16 bits, as sox has it, off for more; from\n"
    "                      a fixed seed, so that a run repeats to the bit\n"
    "  --seconds S         length of the result. By default, what plays: in End\n"
    "                      mode one pass of the selected sample at its increment\n"
    "                      (--rate, the rate and root pitch set with --set, the\n"
    "                      file's own sample rate) from the gate's last rise, or\n"
    "                      to the last gate step if that is later; in Repeat and\n"
    "                      Osc mode, where the gate decides, the last gate step\n"
    "                      plus one pass (one pass when the gate is held all along)\n"
    "  --rate R|FILE       the playback rate as a ratio (2 plays an octave up), or a\n"
    "                      sound file whose first channel streams into the rate pin\n"
    "                      sample by sample, as a signal (0.1 is a ratio of 1)\n"
    "  --gate STEPS|FILE   gate steps TIME:VOLTS,... in seconds, in order of time\n"
    "                      (\"0:10,1.5:0\" holds it for 1.5 s; a step at the time of\n"
    "                      the one before replaces it), or a sound file whose first\n"
    "                      channel streams into the gate pin; above 0 is held\n"
    "                      (default: held all along). Without --seconds, a gate that\n"
    "                      is never held is refused\n"
    "  --set PIN=VALUE     a pin's value, by its name as `modrun info` shows it or\n"
    "                      its number; list pins take an item or its value, float\n"
    "                      pins volts; repeatable. \"Active\" is set ON unless given\n"
    "                      here (\"Playback Mode=Repeat\", \"Sample #=2\")\n"
    "  --sample-rate HZ    sample rate of the run and the result (default 44100)\n"
    "  --quiet             no summary and no progress bar; warnings and errors still\n"
    "                      show\n"
    "\n"
    "Samples are held once, as 32-bit floats: a minute of stereo at 48 kHz takes\n"
    "22 MiB, and all samples together may take up to about 2.5 GiB (some 110\n"
    "minutes of stereo at 48 kHz) in this 32-bit program. The result is written\n"
    "as it is made, a block at a time.\n"
    "\n"
    "Streaming files are read at their own sample rate, each value held until the\n"
    "next. The player needs the pins \">Qorv_Sample Link\", \"Gate/Trigger\",\n"
    "\"Left\" and \"Right\" (and \"Playback Rate (ratio)\" for --rate).\n"
    "Exit status: 0 done, 1 the run failed, 2 bad usage.\n";

namespace pin = player::pin;

// Held, at full scale.
constexpr double GATE_HELD_VOLTS = 10.0;
constexpr int32_t LAST_SLOT = player::SLOT_COUNT - 1;
// Frames past this would pass the host's 32-bit sample clock.
constexpr double MAX_FRAMES = double(UINT32_MAX - BLOCK_SIZE);

int32_t RequirePin(const host::ModuleLibrary& library,
                   const std::vector<host::PinDescription>& pins, const char* name,
                   int32_t direction, const char* why) {
  std::optional<int32_t> found = FindPin(pins, name, DT_FSAMPLE, direction);
  if (!found) {
    throw RunError(library.Path() + " has no float " + (direction == DR_IN ? "input " : "output ") +
                   Quote(name) + ", which render needs " + why);
  }
  return *found;
}

// A sound file's first channel, each value held for its own sample period at
// the run's rate; the last holds after the end.
struct Signal {
  // Shared, so that the copies of a Signal captured by the streaming callbacks use one set of
  // values and keep it alive. It must not be empty, since At falls back on the last value;
  // ReadSignal refuses a file without samples for that reason.
  std::shared_ptr<std::vector<float>> values;
  uint64_t file_rate;
  uint32_t run_rate;

  float At(uint32_t clock) const {
    // Widened to 64 bits before the multiplication, which at common rates would overflow 32 bits
    // within seconds. At 22050 Hz in a 44100 Hz run, clocks 0 and 1 give value 0 and clocks 2 and
    // 3 give value 1; Start rounds the other way, so Start(1) = 2.
    const uint64_t k = uint64_t(clock) * file_rate / run_rate;
    return k < values->size() ? (*values)[k] : values->back();
  }
  // The first clock at which value k holds.
  uint64_t Start(uint64_t k) const { return (k * run_rate + file_rate - 1) / file_rate; }
  double Seconds() const { return double(values->size()) / double(file_rate); }
};

Signal ReadSignal(const std::string& path, uint32_t sample_rate,
                  std::vector<std::string>* warnings) {
  const Sound sound = ReadSound(path, warnings);
  if (sound.Frames() == 0) throw RunError(path + " holds no samples");
  return Signal{std::make_shared<std::vector<float>>(sound.Channel(0)), sound.sample_rate,
                sample_rate};
}

// Patch's setters report failure by their result and leave the reason in Error(); this turns it
// into the RunError that ends the run, headed by the option or pin concerned.
void Check(bool done, const host::Patch& patch, const std::string& what) {
  if (!done) throw RunError(what + ": " + patch.Error());
}

std::pair<double, double> ParseGateStep(const std::string& step) {
  // Splits at the first colon, so `1.5:0` is 0 volts at 1.5 s. No upper bound is tested here
  // because the sample rate is not known to this function; StartPlayer does that when it turns
  // seconds into clocks.
  const size_t colon = step.find(':');
  if (colon == std::string::npos) {
    throw UsageError("--gate: step " + Quote(step) + " is not TIME:VOLTS");
  }
  const double time = ParseNumber(step.substr(0, colon), "--gate: time of " + Quote(step));
  const double level = ParseNumber(step.substr(colon + 1), "--gate: level of " + Quote(step));
  if (time < 0.0) throw UsageError("--gate: step " + Quote(step) + " lies before 0");
  return {time, level};
}

// FILE[:loop=F][:channels=A[,B]], the options in any order after the name,
// which may hold colons of its own.
SampleFile ParseSampleFile(const std::string& argument) {
  SampleFile file{argument, 0.0};
  bool loop_given = false;
  for (size_t colon = file.path.rfind(':'); colon != std::string::npos && colon > 0;
       colon = file.path.rfind(':')) {
    const std::string option = file.path.substr(colon + 1);
    const std::string what = "--sample " + Quote(argument) + ": ";
    if (option.rfind("loop=", 0) == 0 && !loop_given) {
      file.loop = ParseNumber(option.substr(5), what + "loop");
      if (file.loop < 0.0 || file.loop >= 1.0)
        throw UsageError(what + "loop must lie in 0 <= F < 1");
      loop_given = true;
    } else if (option.rfind("channels=", 0) == 0 && file.channels.empty()) {
      for (size_t start = 9; start <= option.size();) {
        const size_t comma = std::min(option.find(',', start), option.size());
        file.channels.push_back(static_cast<int>(
            ParseInteger(option.substr(start, comma - start), what + "channels", 1, 1024)));
        start = comma + 1;
      }
      if (file.channels.size() > 2) {
        throw UsageError(what + "a sample is mono or stereo: name one channel or two");
      }
    } else {
      break;
    }
    file.path.resize(colon);
  }
  return file;
}

std::string Join(const std::vector<std::string>& parts, const char* between) {
  std::string text;
  for (const std::string& part : parts) text += (text.empty() ? "" : between) + part;
  return text;
}

bool Exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

// Text that strtod reads whole: meant as a number, finite or not.
bool LooksLikeNumber(const std::string& text) {
  // `2x` stops strtod at the x and is no number, while `nan` and `inf` are read whole and count as
  // numbers, so that ParseNumber judges them and they are not mistaken for file names.
  char* end = nullptr;
  std::strtod(text.c_str(), &end);
  return !text.empty() && *end == '\0';
}

// ------------------------------------------------- the default length

// A float pin's sample value as --set gives it, or as its default text does.
float SampleValueOf(const std::vector<host::PinDescription>& pins,
                    const std::vector<PinValue>& values, const char* name, std::string* set_by) {
  const std::optional<int32_t> pin = FindPin(pins, name, DT_FSAMPLE, DR_IN);
  // Without the pin the value is a ratio of 1, which drops out of the increment's product.
  if (!pin) return 0.1f;
  // *set_by is written only on a match here. DefaultFrames takes an empty string to mean that no
  // --set gave the value, both for its messages and to tell a set gate from an untouched one.
  for (const PinValue& value : values) {
    if (value.pin == *pin) {
      *set_by = "--set " + Quote(value.argument);
      return value.sample;
    }
  }
  const std::string text = pins[*pin].default_text.value_or("0");
  return static_cast<float>(std::strtod(text.c_str(), nullptr) / VOLTS_PER_SAMPLE_UNIT);
}

int32_t ListValueOf(const std::vector<host::PinDescription>& pins,
                    const std::vector<PinValue>& values, const char* name) {
  const std::optional<int32_t> pin = FindPin(pins, name, DT_ENUM, DR_IN);
  // 0 as a list value means the first slot for `Sample #` and a mode other than End for `Playback
  // Mode`, so a player without these pins is still measured.
  if (!pin) return 0;
  for (const PinValue& value : values) {
    if (value.pin == *pin) return value.integer;
  }
  return static_cast<int32_t>(
      std::strtol(pins[*pin].default_text.value_or("0").c_str(), nullptr, 0));
}

// When the gate rises for the last time and when it last changes, in
// seconds; no rise when it is never held.
struct GateTimes {
  std::optional<double> last_rise;
  double last_change = 0.0;
};

GateTimes Gate(const RenderJob& job, const std::optional<Signal>& gate_signal, float set_level,
               bool gate_set) {
  GateTimes times;
  if (gate_signal) {
    const std::vector<float>& v = *gate_signal->values;
    for (size_t k = 0; k < v.size(); ++k) {
      if (v[k] > 0.0f && (k == 0 || !(v[k - 1] > 0.0f))) {
        times.last_rise = double(gate_signal->Start(k)) / job.sample_rate;
      }
    }
    times.last_change = gate_signal->Seconds();
  } else if (!job.gate_steps.empty()) {
    bool held = false;
    for (const auto& [time, volts] : job.gate_steps) {
      if (volts > 0.0 && !held) times.last_rise = time;
      held = volts > 0.0;
      times.last_change = time;
    }
  } else if (!gate_set || set_level > 0.0f) {
    times.last_rise = 0.0;  // held all along
  }
  return times;
}

// What makes the increment, for the message when it will not do.
struct Increment {
  float rate_ratio;  // the rate pin's ratio, unless a file streams it
  float root_ratio;
  float record_factor;
  std::vector<std::string> sources;  // the options that set any of them
};

double FixedIncrement(float rate_ratio, const Increment& inc) {
  return player::FixedIncrement(rate_ratio, inc.root_ratio, inc.record_factor);
}

// Frames the position takes to move through `length` values from clock
// `start` on: a fixed increment, or a streaming rate followed value by value.
// Infinity when it never gets there.
double PassFrames(size_t length, const Increment& inc, const std::optional<Signal>& rate,
                  uint32_t start) {
  const double distance = double(length) * player::FIXED_ONE;
  if (!rate) {
    const double step = FixedIncrement(inc.rate_ratio, inc);
    return step > 0.0 ? std::ceil(distance / step) : HUGE_VAL;
  }
  const std::vector<float>& v = *rate->values;
  double moved = 0.0;
  uint64_t clock = start;
  for (uint64_t k = uint64_t(clock) * rate->file_rate / rate->run_rate; k < v.size(); ++k) {
    const double step = FixedIncrement(player::Ratio(v[k]), inc);
    const uint64_t until = k + 1 < v.size() ? rate->Start(k + 1) : UINT64_MAX;
    const double frames = double(until - clock);
    if (until != UINT64_MAX && moved + frames * step < distance) {
      moved += frames * step;
      clock = until;
      if (double(clock - start) > MAX_FRAMES) return HUGE_VAL;
      continue;
    }
    if (step == 0.0) return HUGE_VAL;
    return double(clock - start) + std::ceil((distance - moved) / step);
  }
  return HUGE_VAL;
}

// The player's pins that render drives, found by name; a --set for a pin
// that an option drives is bad usage.
struct PlayerPins {
  int32_t link, gate, left, right;
  int32_t rate = -1;  // only when --rate is given
};

PlayerPins FindPlayerPins(const RenderJob& job, const host::ModuleLibrary& library,
                          const std::vector<host::PinDescription>& pins,
                          const std::vector<PinValue>& values) {
  PlayerPins p{};
  p.link = RequirePin(library, pins, pin::LINK, DR_IN, "for the sample store");
  p.gate = RequirePin(library, pins, pin::GATE, DR_IN, "for the gate");
  p.left = RequirePin(library, pins, pin::LEFT, DR_OUT, "for the result");
  p.right = RequirePin(library, pins, pin::RIGHT, DR_OUT, "for the result");
  const bool rate_given = job.rate.has_value() || !job.rate_file.empty();
  // A player without this pin still renders as long as --rate is not given; p.rate then stays -1.
  if (rate_given) p.rate = RequirePin(library, pins, pin::RATE, DR_IN, "for --rate");
  const bool gate_given = !job.gate_steps.empty() || !job.gate_file.empty();
  // A pin driven by an option would be written twice and one of the two settings lost, so the
  // clash is refused. The rate and gate tests apply only when their options are given, which
  // leaves --set free to set these pins otherwise.
  for (const PinValue& value : values) {
    const std::string what = "--set " + Quote(value.argument) + ": ";
    if (value.pin == p.link) throw UsageError(what + "the sample store drives " + Quote(pin::LINK));
    if (gate_given && value.pin == p.gate)
      throw UsageError(what + "--gate sets " + Quote(pin::GATE));
    if (rate_given && value.pin == p.rate)
      throw UsageError(what + "--rate sets " + Quote(pin::RATE));
  }
  return p;
}

// The inputs of a run: the store with the samples, and the signal files.
struct RenderInputs {
  std::unique_ptr<host::SampleStore> store;
  std::vector<LoadedSample> samples;  // slot by slot
  std::optional<Signal> rate_signal, gate_signal;
};

RenderInputs ReadInputs(const RenderJob& job, std::vector<std::string>* warnings) {
  RenderInputs in;
  std::string error;
  in.store = host::SampleStore::Create(&error);
  if (in.store == nullptr) throw RunError("the sample store: " + error);
  for (size_t slot = 0; slot < job.samples.size(); ++slot) {
    in.samples.push_back(LoadSample(*in.store, static_cast<int32_t>(slot), job.samples[slot],
                                    job.sample_rate, warnings));
  }
  if (!job.rate_file.empty()) in.rate_signal = ReadSignal(job.rate_file, job.sample_rate, warnings);
  if (!job.gate_file.empty()) in.gate_signal = ReadSignal(job.gate_file, job.sample_rate, warnings);
  return in;
}

// The length when --seconds gives none: what the selected slot plays at its
// increment, from the gate's times; bad usage when that is for ever or
// nothing.
uint64_t DefaultFrames(const RenderJob& job, const std::vector<host::PinDescription>& pins,
                       const std::vector<PinValue>& values, const RenderInputs& in, int32_t slot) {
  const bool slot_filled = static_cast<size_t>(slot) < in.samples.size();
  Increment inc{};
  std::string rate_by, root_by, gate_by;
  inc.rate_ratio = player::Ratio(SampleValueOf(pins, values, pin::RATE, &rate_by));
  if (job.rate) {
    inc.rate_ratio = player::Ratio(static_cast<float>(*job.rate / VOLTS_PER_SAMPLE_UNIT));
    rate_by = "--rate " + Quote(job.rate_text);
  } else if (in.rate_signal) {
    rate_by = "--rate " + Quote(job.rate_file);
  }
  inc.root_ratio = player::Ratio(SampleValueOf(pins, values, pin::ROOT, &root_by));
  for (const std::string* by : {&rate_by, &root_by}) {
    if (!by->empty()) inc.sources.push_back(*by);
  }
  const float gate_level = SampleValueOf(pins, values, pin::GATE, &gate_by);
  const GateTimes times = Gate(job, in.gate_signal, gate_level, !gate_by.empty());
  double seconds = times.last_change;
  if (slot_filled && times.last_rise) {
    const LoadedSample& sample = in.samples[static_cast<size_t>(slot)];
    inc.record_factor = sample.rate_factor;
    const bool end_mode = ListValueOf(pins, values, pin::MODE) == player::MODE_END;
    const double from = end_mode ? *times.last_rise : times.last_change;
    const uint32_t start = static_cast<uint32_t>(std::min(from * job.sample_rate, MAX_FRAMES));
    const double pass = PassFrames(sample.length, inc, in.rate_signal, start);
    if (!(from * job.sample_rate + pass < MAX_FRAMES)) {
      const std::string what = inc.sources.empty() ? "--sample " + Quote(job.samples[slot].path)
                                                   : Join(inc.sources, " with ");
      throw UsageError(
          what + ": slot " + std::to_string(slot + 1) + " would play " +
          (pass == HUGE_VAL ? std::string("for ever") : "past the host's 32-bit sample clock") +
          " at this increment; --seconds gives a length");
    }
    seconds = std::max(seconds, from + pass / job.sample_rate);
  } else if (!times.last_rise || times.last_change == 0.0) {
    std::string why =
        gate_by.empty() ? "--gate: the gate is never held" : gate_by + ": the gate is never held";
    for (const PinValue& value : values) {
      if (!slot_filled && pins[value.pin].name == pin::SAMPLE) {
        why = "--set " + Quote(value.argument) + ": slot " + std::to_string(slot + 1) +
              " holds no sample";
      }
    }
    throw UsageError(why + ", so nothing plays to take a length from; --seconds gives one");
  }
  return static_cast<uint64_t>(std::ceil(seconds * job.sample_rate - 1e-9));
}

uint64_t GivenFrames(const RenderJob& job) {
  // Expects job.seconds to be set. The range test comes before llround, whose result would be
  // unspecified for a number too large.
  if (!(*job.seconds * job.sample_rate < MAX_FRAMES)) {
    throw UsageError("--seconds: the run would pass the host's 32-bit sample clock");
  }
  // Rounds to the nearest frame, so 0.00001 s at 44100 Hz, 0.441 frames, becomes 0 and is refused.
  const uint64_t frames = static_cast<uint64_t>(std::llround(*job.seconds * job.sample_rate));
  if (frames == 0) throw UsageError("--seconds: less than one sample");
  return frames;
}

// The player in a patch with its settings, "Active" ON unless set, the store
// on its link, and the rate and gate as the options give them.
std::unique_ptr<host::Patch> StartPlayer(const RenderJob& job, const host::ModuleLibrary& library,
                                         const std::vector<host::PinDescription>& pins,
                                         const std::vector<PinValue>& values, const PlayerPins& p,
                                         const RenderInputs& in) {
  host::PatchOptions options;
  options.sample_rate = static_cast<float>(job.sample_rate);
  options.block_size = BLOCK_SIZE;
  options.record = false;  // the result goes to the file a block at a time
  std::unique_ptr<host::Patch> patch = StartPatch(library, options);
  // The --set values go in first; FindPlayerPins has already refused those for pins that the
  // store, --rate or --gate drives, so the options below do not overwrite them.
  ApplyPinValues(*patch, values);
  const std::optional<int32_t> active = FindPin(pins, pin::ACTIVE, DT_ENUM, DR_IN);
  if (active && !SetsPin(values, *active)) {
    // The number is taken from the pin's own list by the name ON, and 1 is used when the list has
    // no such item.
    Check(patch->SetInt(host::GuiPin(*active), pins[*active].ListValue("ON").value_or(1)), *patch,
          pin::ACTIVE);
  }
  if (!in.store->Connect(*patch, host::GuiPin(p.link)))
    throw RunError("the sample store: " + in.store->Error());

  if (job.rate) {
    Check(patch->SetFloat(host::GuiPin(p.rate),
                          static_cast<float>(*job.rate / VOLTS_PER_SAMPLE_UNIT)),
          *patch, "--rate");
  } else if (in.rate_signal) {
    // The callback captures its own copy, so it does not depend on `in` or on this function's
    // locals once it returns.
    const Signal signal = *in.rate_signal;
    Check(patch->SetStream(host::GuiPin(p.rate),
                           [signal](uint32_t clock) { return signal.At(clock); }),
          *patch, "--rate");
  }
  if (in.gate_signal) {
    const Signal signal = *in.gate_signal;
    Check(patch->SetStream(host::GuiPin(p.gate),
                           [signal](uint32_t clock) { return signal.At(clock); }),
          *patch, "--gate");
  } else if (!job.gate_steps.empty()) {
    for (const auto& [time, volts] : job.gate_steps) {
      // Tested before the conversion to a 32-bit clock, which could not hold a later time. A step
      // at 1.5 s in a 44100 Hz run lands on clock 66150.
      if (!(time * job.sample_rate < MAX_FRAMES)) {
        throw UsageError("--gate: a step at " + std::to_string(time) +
                         " s lies past the host's 32-bit sample clock");
      }
      const uint32_t clock = static_cast<uint32_t>(std::llround(time * job.sample_rate));
      Check(patch->SetFloat(host::GuiPin(p.gate), static_cast<float>(volts / VOLTS_PER_SAMPLE_UNIT),
                            clock),
            *patch, "--gate");
    }
  } else if (!SetsPin(values, p.gate)) {
    // With neither --gate nor --set the gate is held from the start, as Gate assumes for the
    // default length; the two have to agree.
    Check(patch->SetFloat(host::GuiPin(p.gate),
                          static_cast<float>(GATE_HELD_VOLTS / VOLTS_PER_SAMPLE_UNIT)),
          *patch, "--gate");
  }
  OpenPanelIfAny(*patch);
  return patch;
}

// Dither where sox has it by default: integers of fewer than 24 bits.
bool Dithered(const RenderJob& job, const SoundFormat& format) {
  return format.bits > 0 && job.dither.value_or(format.bits < 24);
}

// Block after block into the file, Left and Right interleaved, with the
// peaks and where the sound starts and ends.
void WriteBlocks(const RenderJob& job, host::Patch& patch, const PlayerPins& p,
                 const SoundFormat& format, RenderResult* result) {
  SoundWriter writer(job.out, format, job.sample_rate, 2, result->frames);
  Progress progress("rendering " + job.out, job.progress ? result->frames : 0);
  std::vector<float> frames(2 * BLOCK_SIZE);
  std::optional<Quantizer> integers;
  if (format.bits > 0) integers.emplace(format.bits, Dithered(job, format));
  std::vector<int32_t> rounded(integers ? 2 * BLOCK_SIZE : 0);
  for (uint64_t done = 0; done < result->frames;) {
    patch.RunBlocks(1);
    const host::PinBuffer& l = patch.LastBlock(host::GuiPin(p.left));
    const host::PinBuffer& r = patch.LastBlock(host::GuiPin(p.right));
    const size_t count = static_cast<size_t>(std::min<uint64_t>(BLOCK_SIZE, result->frames - done));
    for (size_t i = 0; i < count; ++i) {
      frames[2 * i] = l[i];
      frames[2 * i + 1] = r[i];
      result->peak_left = std::max(result->peak_left, std::fabs(l[i]));
      result->peak_right = std::max(result->peak_right, std::fabs(r[i]));
      if (l[i] != 0.0f || r[i] != 0.0f) {
        if (!result->first_sound) result->first_sound = done + i;
        result->last_sound = done + i;
      }
    }
    if (integers) {
      integers->Convert(frames.data(), rounded.data(), 2 * count);
      writer.WriteInt(rounded.data(), count);
    } else {
      writer.Write(frames.data(), count);
    }
    done += count;
    progress.Update(done);
  }
  writer.Close();
  result->wrote = writer.Wrote();
}

}  // namespace

RenderResult RunRender(const RenderJob& job) {
  if (job.samples.size() > static_cast<size_t>(SAMPLE_RECORD_COUNT)) {
    throw UsageError("render takes at most " + std::to_string(SAMPLE_RECORD_COUNT) + " samples");
  }
  std::vector<std::pair<std::string, std::string>> inputs{{"LIB", job.library}};
  for (const SampleFile& file : job.samples) inputs.push_back({"--sample", file.path});
  if (!job.rate_file.empty()) inputs.push_back({"--rate", job.rate_file});
  if (!job.gate_file.empty()) inputs.push_back({"--gate", job.gate_file});
  RefuseInputAsOutput("--out", job.out, inputs);
  const SoundFormat format =
      WithDepth(OutputFormat(job.out, "--out", job.out_format), job.bits, job.encoding);
  if (job.dither && format.bits == 0) {
    throw UsageError(std::string(*job.dither ? "--dither" : "--no-dither") + ": a " +
                     format.description + " holds floats, which take no dither");
  }

  RenderResult result;
  const std::unique_ptr<host::ModuleLibrary> library = LoadModule(job.library);
  const std::vector<host::PinDescription> pins = ReadPins(*library);
  const std::vector<PinValue> values = ResolvePinValues(job.settings, pins, &result.warnings);
  const PlayerPins p = FindPlayerPins(job, *library, pins, values);
  // Only a sample player is worth the decoding, which takes long for long files.
  const RenderInputs in = ReadInputs(job, &result.warnings);

  // What plays: the selected slot, at what increment, for how long.
  const int32_t slot = std::clamp(ListValueOf(pins, values, pin::SAMPLE), 0, LAST_SLOT);
  if (static_cast<size_t>(slot) >= in.samples.size()) {
    result.warnings.push_back(Quote(pin::SAMPLE) + " picks slot " + std::to_string(slot + 1) +
                              ", which holds no sample (" + std::to_string(job.samples.size()) +
                              " given with --sample): the player stays silent");
  }
  result.frames = job.seconds ? GivenFrames(job) : DefaultFrames(job, pins, values, in, slot);
  if (double(result.frames) * 2 * sizeof(float) > double(format.max_bytes)) {
    throw UsageError("--out " + Quote(job.out) + ": a " + format.description + " holds " +
                     std::to_string(format.max_bytes / (2 * sizeof(float))) +
                     " stereo frames at most, the run would make " + std::to_string(result.frames) +
                     " (--seconds gives a shorter length)");
  }

  std::unique_ptr<host::Patch> patch = StartPlayer(job, *library, pins, values, p, in);
  result.sample_rate = job.sample_rate;
  result.format = std::string(format.description) + (Dithered(job, format) ? ", dithered" : "");
  WriteBlocks(job, *patch, p, format, &result);
  const float peak = std::max(result.peak_left, result.peak_right);
  if (format.clips && peak > 1.0f) {
    result.warnings.push_back("the peak of " + std::to_string(peak) +
                              " lies beyond full scale: clipped in the " + format.description);
  } else if (format.decoders_clip && peak > 1.0f) {
    result.warnings.push_back("the peak of " + std::to_string(peak) +
                              " lies beyond full scale: the " + format.description +
                              " keeps it, but players clip it when they decode");
  }
  patch.reset();  // the store's samples outlive the player that reads them
  return result;
}

namespace {

RenderJob ParseRenderJob(const Args& args) {
  RenderJob job;
  job.library = args.Positionals()[0];
  for (const std::string& sample : args.All("sample"))
    job.samples.push_back(ParseSampleFile(sample));
  if (job.samples.empty())
    throw UsageError("render needs --sample FILE (see modrun render --help)");
  job.out = args.Require("out");
  if (args.Has("format")) job.out_format = args.Get("format");
  if (args.Has("seconds")) {
    job.seconds = ParseNumber(args.Get("seconds"), "--seconds");
    if (*job.seconds <= 0.0) throw UsageError("--seconds must be above 0");
  }
  if (args.Has("sample-rate")) {
    job.sample_rate = static_cast<uint32_t>(
        ParseInteger(args.Get("sample-rate"), "--sample-rate", 1, MAX_SAMPLE_RATE));
  }
  if (args.Has("rate")) {
    // A number is a ratio; an existing file streams; anything else is a mistake.
    const std::string rate = args.Get("rate");
    if (LooksLikeNumber(rate)) {
      job.rate = ParseNumber(rate, "--rate");
      job.rate_text = rate;
    } else if (Exists(rate)) {
      job.rate_file = rate;
    } else {
      throw UsageError("--rate " + Quote(rate) + " is neither a number nor a file");
    }
  }
  if (args.Has("gate")) {
    // An existing file is a file; other text with a colon is steps.
    const std::string gate = args.Get("gate");
    if (Exists(gate)) {
      job.gate_file = gate;
    } else if (gate.find(':') != std::string::npos) {
      size_t start = 0;
      std::string before;
      while (start <= gate.size()) {
        const size_t comma = std::min(gate.find(',', start), gate.size());
        const std::string step = gate.substr(start, comma - start);
        const std::pair<double, double> parsed = ParseGateStep(step);
        std::vector<std::pair<double, double>>& steps = job.gate_steps;
        // Steps out of order are a slip, never a wish; one at the time of
        // the step before replaces it, as the pin would only see the last.
        if (!steps.empty() && parsed.first < steps.back().first) {
          throw UsageError("--gate: step " + Quote(step) + " comes before the step ahead of it, " +
                           Quote(before) + "; give the steps in order of time");
        }
        if (!steps.empty() && parsed.first == steps.back().first) steps.pop_back();
        steps.push_back(parsed);
        before = step;
        start = comma + 1;
      }
    } else {
      throw UsageError("--gate " + Quote(gate) + " is neither steps TIME:VOLTS,... nor a file");
    }
  }
  job.settings = args.All("set");
  job.progress = !args.Has("quiet");
  job.bits = args.Get("bits");
  job.encoding = args.Get("encoding");
  if (args.Has("dither") && args.Has("no-dither")) {
    throw UsageError("--dither and --no-dither: give one of them");
  }
  if (args.Has("dither") || args.Has("no-dither")) job.dither = args.Has("dither");
  return job;
}

void PrintSummary(const RenderJob& job, const RenderResult& r) {
  std::FILE* summary = SummaryStream(job.out);
  std::fprintf(summary, "samples:");
  for (size_t slot = 0; slot < job.samples.size(); ++slot) {
    std::fprintf(summary, " %zu=%s", slot + 1, job.samples[slot].path.c_str());
  }
  std::fprintf(
      summary, "\n%s: %llu frames (%.3f s) at %u Hz, stereo %s; peak %.3f left, %.3f right\n",
      r.wrote.c_str(), static_cast<unsigned long long>(r.frames), double(r.frames) / r.sample_rate,
      r.sample_rate, r.format.c_str(), r.peak_left, r.peak_right);
  if (r.first_sound) {
    std::fprintf(summary, "sound from %.3f s to %.3f s\n", double(*r.first_sound) / r.sample_rate,
                 double(*r.last_sound + 1) / r.sample_rate);
  } else {
    std::fprintf(summary, "silent throughout\n");
  }
}

}  // namespace

int RenderCommand(const std::vector<std::string>& arguments) {
  const Args args("render", arguments,
                  {{"sample", Takes::VALUES},
                   {"out", Takes::ONE_VALUE},
                   {"format", Takes::ONE_VALUE},
                   {"seconds", Takes::ONE_VALUE},
                   {"rate", Takes::ONE_VALUE},
                   {"gate", Takes::ONE_VALUE},
                   {"set", Takes::VALUES},
                   {"sample-rate", Takes::ONE_VALUE},
                   {"quiet", Takes::NOTHING},
                   {"bits", Takes::ONE_VALUE},
                   {"encoding", Takes::ONE_VALUE},
                   {"dither", Takes::NOTHING},
                   {"no-dither", Takes::NOTHING}},
                  1);
  if (args.Help()) {
    std::fputs(HELP, stdout);
    return 0;
  }
  const RenderJob job = ParseRenderJob(args);
  const RenderResult r = RunRender(job);
  for (const std::string& warning : r.warnings) Warn(warning);
  if (!args.Has("quiet")) PrintSummary(job, r);
  return 0;
}

}  // namespace modrun
