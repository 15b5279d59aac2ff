// modrun render: a sample player fed by the sample store stand-in, its
// Left and Right outputs into a stereo float WAV.
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>

#include "cli.h"
#include "commands.h"
#include "module_setup.h"
#include "progress.h"
#include "sehost/sample_store.h"
#include "sound_file.h"

namespace modrun {

namespace {

const char* const HELP =
    "usage: modrun render LIB --sample A.wav [--sample B.wav ...] --out OUT.wav\n"
    "                     [--seconds S] [--rate R|FILE] [--gate STEPS|FILE]\n"
    "                     [--set PIN=VALUE ...] [--sample-rate HZ]\n"
    "\n"
    "Plays sample files through the sample player in LIB, as a sample store\n"
    "connected to its link pin would hold them, and writes its Left and Right\n"
    "outputs as a stereo 32-bit float WAV.\n"
    "\n"
    "  --sample FILE[:loop=F]  a mono or stereo sound file (WAV, AIFF, FLAC, ...):\n"
    "                      the first goes into slot 1 of the store, the next into\n"
    "                      slot 2, and so on; \"Sample #\" picks the one that plays\n"
    "                      (default 1). F, 0 <= F < 1, is the fraction of a value\n"
    "                      by which the loop reaches past the last whole value. A\n"
    "                      file at another sample rate plays at its own pitch.\n"
    "  --out OUT.wav       where the result goes\n"
    "  --seconds S         length of the result (default: the longest sample at the\n"
    "                      given rate, after the last gate step)\n"
    "  --rate R|FILE       the playback rate as a ratio (2 plays an octave up), or a\n"
    "                      sound file whose first channel streams into the rate pin\n"
    "                      sample by sample, as a signal (0.1 is a ratio of 1)\n"
    "  --gate STEPS|FILE   gate steps TIME:VOLTS,... in seconds (\"0:10,1.5:0\" holds\n"
    "                      it for 1.5 s), or a sound file whose first channel streams\n"
    "                      into the gate pin; above 0 is held (default: held all along)\n"
    "  --set PIN=VALUE     a pin's value, by its name as `modrun info` shows it or\n"
    "                      its number; list pins take an item or its value, float\n"
    "                      pins volts; repeatable. \"Active\" is set ON unless given\n"
    "                      here (\"Playback Mode=Repeat\", \"Sample #=2\")\n"
    "  --sample-rate HZ    sample rate of the run and the result (default 44100)\n"
    "\n"
    "Streaming files are read at their own sample rate, each value held until the\n"
    "next. The player needs the pins \">Qorv_Sample Link\", \"Gate/Trigger\",\n"
    "\"Left\" and \"Right\" (and \"Playback Rate (ratio)\" for --rate).\n"
    "Exit status: 0 done, 1 the run failed, 2 bad usage.\n";

namespace pin {
constexpr const char* LINK = ">Qorv_Sample Link";
constexpr const char* RATE = "Playback Rate (ratio)";
constexpr const char* GATE = "Gate/Trigger";
constexpr const char* LEFT = "Left";
constexpr const char* RIGHT = "Right";
constexpr const char* ACTIVE = "Active";
}  // namespace pin

// Held, at full scale.
constexpr double GATE_HELD_VOLTS = 10.0;
// A loop fraction of 0.25 becomes 1073741824 units.
constexpr double LOOP_UNITS = 4294967296.0;  // the loop fraction counts 2^-32 of a value

// Insists on the float type and the direction as well as the name, so a pin of the right name but
// another kind counts as absent. The text in why ends the error's sentence, as in "which render
// needs for the result".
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

// Turns a decoded file into what a store slot holds. The channel count and length are checked
// first, so front() below has a value to read.
host::SampleContent Content(const SampleFile& file, const Sound& sound, uint32_t sample_rate) {
  if (sound.channels < 1 || sound.channels > 2) {
    throw RunError(file.path + " has " + std::to_string(sound.channels) +
                   " channels; a sample is mono or stereo");
  }
  if (sound.Frames() < 2) throw RunError(file.path + " is too short: a sample needs two frames");
  host::SampleContent content;
  content.left = sound.Channel(0);
  // A mono file leaves right empty, and right_after is then 0.
  if (sound.channels == 2) content.right = sound.Channel(1);
  // The value read after the last is the first, so a loop closes on the start.
  content.left_after = content.left.front();
  content.right_after = content.right.empty() ? 0.0f : content.right.front();
  // Makes up for a file rate that differs from the run's: a 48000 Hz file in a 44100 Hz run gets
  // about 1.088, so it advances faster and keeps its pitch.
  content.rate_factor = static_cast<float>(double(sound.sample_rate) / double(sample_rate));
  // The cap matters for fractions just below 1: 0.9999999999 rounds to 4294967296 units, one more
  // than 32 bits hold, and becomes 4294967295.
  content.loop_fraction =
      static_cast<uint32_t>(std::min(std::round(file.loop * LOOP_UNITS), LOOP_UNITS - 1.0));
  return content;
}

// A sound file's first channel as a stream, each value held for its own
// sample period at the run's rate; the last holds after the end.
std::function<float(uint32_t)> FileStream(const std::string& path, uint32_t sample_rate) {
  const Sound sound = ReadSound(path);
  if (sound.Frames() == 0) throw RunError(path + " holds no samples");
  // Shared between copies of the returned function, which keeps the values alive after this call
  // and spares a copy of them each time the function itself is copied.
  auto values = std::make_shared<std::vector<float>>(sound.Channel(0));
  const uint64_t file_rate = sound.sample_rate;
  return [values, file_rate, sample_rate](uint32_t clock) {
    // With a 22050 Hz file in a 44100 Hz run, clocks 100 and 101 both give value 50. The product
    // needs 64 bits: at a file rate of 44100 it passes 32 bits after clock 97391, little more than
    // two seconds in.
    const uint64_t k = uint64_t(clock) * file_rate / sample_rate;
    return k < values->size() ? (*values)[k] : values->back();
  };
}

// Turns a false answer from a patch call into a RunError that carries the patch's own reason, with
// what naming the option or pin concerned.
void Check(bool done, const host::Patch& patch, const std::string& what) {
  if (!done) throw RunError(what + ": " + patch.Error());
}

// "1.5:0" gives {1.5, 0}. Only the time is kept from being negative; the level may have either
// sign.
std::pair<double, double> ParseGateStep(const std::string& step) {
  const size_t colon = step.find(':');
  if (colon == std::string::npos) {
    throw UsageError("--gate: step " + Quote(step) + " is not TIME:VOLTS");
  }
  const double time = ParseNumber(step.substr(0, colon), "--gate: time of " + Quote(step));
  const double level = ParseNumber(step.substr(colon + 1), "--gate: level of " + Quote(step));
  if (time < 0.0) throw UsageError("--gate: step " + Quote(step) + " lies before 0");
  return {time, level};
}

SampleFile ParseSampleFile(const std::string& argument) {
  const std::string marker = ":loop=";
  // The last marker counts, so a path that itself contains ":loop=" can still be given by adding
  // another one. "a.wav:loop=0.5" gives the path a.wav and the fraction 0.5.
  const size_t at = argument.rfind(marker);
  if (at == std::string::npos) return SampleFile{argument, 0.0};
  const std::string what = "--sample " + Quote(argument) + ": loop";
  const double loop = ParseNumber(argument.substr(at + marker.size()), what);
  if (loop < 0.0 || loop >= 1.0) throw UsageError(what + " must lie in 0 <= F < 1");
  return SampleFile{argument.substr(0, at), loop};
}

}  // namespace

// Fills the store, checks the pins and the options against each other, starts the player, sets its
// inputs, and only then opens the output file and runs it block by block. Most bad input therefore
// throws before the output is touched.
RenderResult RunRender(const RenderJob& job) {
  if (job.samples.size() > static_cast<size_t>(host::STORE_SLOTS)) {
    throw UsageError("render takes at most " + std::to_string(host::STORE_SLOTS) + " samples");
  }
  std::string error;
  // Declared before the patch, so when an exception unwinds this function the patch still goes
  // first and the store after it.
  std::unique_ptr<host::SampleStore> store = host::SampleStore::Create(&error);
  if (store == nullptr) throw RunError("the sample store: " + error);
  double longest = 0.0;
  for (size_t slot = 0; slot < job.samples.size(); ++slot) {
    const SampleFile& file = job.samples[slot];
    const Sound sound = ReadSound(file.path);
    // Slots count from 0 here and from 1 in the help and the summary.
    if (!store->Fill(static_cast<int32_t>(slot), Content(file, sound, job.sample_rate))) {
      throw RunError(file.path + ": " + store->Error());
    }
    // Seconds at the file's own rate: 88200 frames at 44100 Hz count as 2.
    longest = std::max(longest, double(sound.Frames()) / sound.sample_rate);
  }

  const std::unique_ptr<host::ModuleLibrary> library = LoadModule(job.library);
  const std::vector<host::PinDescription> pins = ReadPins(*library);
  const std::vector<PinValue> values = ResolvePinValues(job.settings, pins);
  const int32_t link = RequirePin(*library, pins, pin::LINK, DR_IN, "for the sample store");
  const int32_t gate = RequirePin(*library, pins, pin::GATE, DR_IN, "for the gate");
  const int32_t left = RequirePin(*library, pins, pin::LEFT, DR_OUT, "for the result");
  const int32_t right = RequirePin(*library, pins, pin::RIGHT, DR_OUT, "for the result");
  const bool rate_given = job.rate.has_value() || !job.rate_file.empty();
  // The -1 is a placeholder; the uses of rate below happen only when a rate was given.
  const int32_t rate = rate_given ? RequirePin(*library, pins, pin::RATE, DR_IN, "for --rate") : -1;
  const bool gate_given = !job.gate_steps.empty() || !job.gate_file.empty();
  // A pin driven by the store, --gate or --rate must not be set by --set too, or one of the two
  // values would be lost without a word.
  for (const PinValue& value : values) {
    const std::string what = "--set " + Quote(value.argument) + ": ";
    if (value.pin == link) throw UsageError(what + "the sample store drives " + Quote(pin::LINK));
    if (gate_given && value.pin == gate) throw UsageError(what + "--gate sets " + Quote(pin::GATE));
    if (rate_given && value.pin == rate) throw UsageError(what + "--rate sets " + Quote(pin::RATE));
  }

  host::PatchOptions options;
  options.sample_rate = static_cast<float>(job.sample_rate);
  options.block_size = BLOCK_SIZE;
  options.record = false;  // the result goes to the file a block at a time
  std::unique_ptr<host::Patch> patch = StartPatch(*library, options);
  ApplyPinValues(*patch, values);
  const std::optional<int32_t> active = FindPin(pins, pin::ACTIVE, DT_ENUM, DR_IN);
  // ON is looked up in the pin's own list, with 1 as the fallback. A module without such a pin is
  // left alone.
  if (active && !SetsPin(values, *active)) {
    Check(patch->SetInt(host::GuiPin(*active), pins[*active].ListValue("ON").value_or(1)), *patch,
          pin::ACTIVE);
  }
  if (!store->Connect(*patch, host::GuiPin(link)))
    throw RunError("the sample store: " + store->Error());

  if (job.rate) {
    // The pin takes a signal, not a ratio: by the help text a ratio of 1 is 0.1, so 2 becomes 0.2.
    Check(
        patch->SetFloat(host::GuiPin(rate), static_cast<float>(*job.rate / VOLTS_PER_SAMPLE_UNIT)),
        *patch, "--rate");
    // A 2 s sample lasts 4 s at a ratio of 0.5. The sign does not matter for the length, and a
    // ratio of 0 leaves it as it was, since dividing by it gives no usable time.
    if (*job.rate != 0.0) longest /= std::fabs(*job.rate);
  } else if (!job.rate_file.empty()) {
    Check(patch->SetStream(host::GuiPin(rate), FileStream(job.rate_file, job.sample_rate)), *patch,
          "--rate");
  }
  double last_step = 0.0;
  if (!job.gate_file.empty()) {
    Check(patch->SetStream(host::GuiPin(gate), FileStream(job.gate_file, job.sample_rate)), *patch,
          "--gate");
  } else if (!job.gate_steps.empty()) {
    for (const auto& [time, volts] : job.gate_steps) {
      // Tested on the double, before the conversion to 32 bits below could lose the high part. A
      // block's worth of clocks is kept free at the top.
      if (time * job.sample_rate >= double(UINT32_MAX - BLOCK_SIZE)) {
        throw UsageError("--gate: a step at " + std::to_string(time) +
                         " s lies past the host's 32-bit sample clock");
      }
      // A step at 1.5 s in a 44100 Hz run lands on clock 66150.
      const uint32_t clock = static_cast<uint32_t>(std::llround(time * job.sample_rate));
      Check(patch->SetFloat(host::GuiPin(gate), static_cast<float>(volts / VOLTS_PER_SAMPLE_UNIT),
                            clock),
            *patch, "--gate");
      // The maximum, not the last entry, because the steps need not be given in order of time.
      last_step = std::max(last_step, time);
    }
  } else if (!SetsPin(values, gate)) {
    // Reached when neither --gate nor --set speaks for the gate; the note is then held for the
    // whole run.
    Check(patch->SetFloat(host::GuiPin(gate),
                          static_cast<float>(GATE_HELD_VOLTS / VOLTS_PER_SAMPLE_UNIT)),
          *patch, "--gate");
  }
  OpenPanelIfAny(*patch);

  RenderResult result;
  result.sample_rate = job.sample_rate;
  // With the steps "0:10,1.5:0" and a 2 s sample at its own rate, the default is 1.5 + 2 = 3.5 s,
  // or 154350 frames at 44100 Hz. A rate file does not change this length.
  const double seconds = job.seconds.value_or(last_step + longest);
  result.frames = static_cast<uint64_t>(std::llround(seconds * job.sample_rate));
  // The player runs in whole blocks, so the last one may reach past the result's end; the margin
  // keeps that within the clock too.
  if (result.frames >= UINT32_MAX - BLOCK_SIZE) {
    throw UsageError("--seconds: the run would pass the host's 32-bit sample clock");
  }
  SoundWriter writer(job.out, job.sample_rate, 2);
  Progress progress("rendering " + job.out, result.frames);
  // Room for one block of interleaved left and right values.
  std::vector<float> frames(2 * BLOCK_SIZE);
  for (uint64_t done = 0; done < result.frames;) {
    patch->RunBlocks(1);
    const host::PinBuffer& l = patch->LastBlock(host::GuiPin(left));
    const host::PinBuffer& r = patch->LastBlock(host::GuiPin(right));
    // The last block is cut to what is still wanted: a result of two and a half blocks runs three
    // and writes half of the third.
    const size_t count = static_cast<size_t>(std::min<uint64_t>(BLOCK_SIZE, result.frames - done));
    for (size_t i = 0; i < count; ++i) {
      frames[2 * i] = l[i];
      frames[2 * i + 1] = r[i];
      result.peak_left = std::max(result.peak_left, std::fabs(l[i]));
      result.peak_right = std::max(result.peak_right, std::fabs(r[i]));
      // Any value other than exact zero in either channel counts as sound. first_sound stays unset
      // through a silent run, which is how RenderCommand tells silence.
      if (l[i] != 0.0f || r[i] != 0.0f) {
        if (!result.first_sound) result.first_sound = done + i;
        result.last_sound = done + i;
      }
    }
    writer.Write(frames.data(), count);
    done += count;
    progress.Update(done);
  }
  // Closed explicitly, since a failure to finish the file throws here but would go unnoticed in
  // the writer's destructor.
  writer.Close();
  patch.reset();  // the store's samples outlive the player that reads them
  return result;
}

// Turns the arguments into a RenderJob, runs it and prints a summary. An option that is absent
// leaves the job's own default in place.
int RenderCommand(const std::vector<std::string>& arguments) {
  const Args args("render", arguments,
                  {{"sample", true, true},
                   {"out", true, false},
                   {"seconds", true, false},
                   {"rate", true, false},
                   {"gate", true, false},
                   {"set", true, true},
                   {"sample-rate", true, false}},
                  1);
  if (args.Help()) {
    std::fputs(HELP, stdout);
    return 0;
  }
  RenderJob job;
  job.library = args.Positionals()[0];
  for (const std::string& sample : args.All("sample"))
    job.samples.push_back(ParseSampleFile(sample));
  if (job.samples.empty())
    throw UsageError("render needs --sample FILE (see modrun render --help)");
  job.out = args.Require("out");
  if (args.Has("seconds")) {
    job.seconds = ParseNumber(args.Get("seconds"), "--seconds");
    if (*job.seconds <= 0.0) throw UsageError("--seconds must be above 0");
  }
  if (args.Has("sample-rate")) {
    job.sample_rate = static_cast<uint32_t>(
        ParseInteger(args.Get("sample-rate"), "--sample-rate", 1, MAX_SAMPLE_RATE));
  }
  if (args.Has("rate")) {
    const std::string rate = args.Get("rate");
    // A number is a ratio; anything else names a file.
    if (rate.find_first_not_of("0123456789.+-eE") == std::string::npos) {
      job.rate = ParseNumber(rate, "--rate");
    } else {
      job.rate_file = rate;
    }
  }
  if (args.Has("gate")) {
    const std::string gate = args.Get("gate");
    // An existing file is a file; other text with a colon is steps.
    if (access(gate.c_str(), F_OK) != 0 && gate.find(':') != std::string::npos) {
      size_t start = 0;
      // The comparison includes size() so that a trailing comma counts: "0:10," leaves an empty
      // last step, which ParseGateStep refuses. After the real last step start is size() + 1 and
      // the loop ends.
      while (start <= gate.size()) {
        const size_t comma = std::min(gate.find(',', start), gate.size());
        job.gate_steps.push_back(ParseGateStep(gate.substr(start, comma - start)));
        start = comma + 1;
      }
    } else {
      // Text without a colon lands here even if no such file exists, and ReadSound then reports it
      // as missing.
      job.gate_file = gate;
    }
  }
  job.settings = args.All("set");
  const RenderResult r = RunRender(job);

  std::printf("samples:");
  for (size_t slot = 0; slot < job.samples.size(); ++slot) {
    std::printf(" %zu=%s", slot + 1, job.samples[slot].path.c_str());
  }
  std::printf(
      "\nwrote %s: %llu frames (%.3f s) at %u Hz, stereo float; peak %.3f left, %.3f right\n",
      job.out.c_str(), static_cast<unsigned long long>(r.frames), double(r.frames) / r.sample_rate,
      r.sample_rate, r.peak_left, r.peak_right);
  if (r.first_sound) {
    // last_sound is the index of the last sounding frame, so one is added to give the time at
    // which that frame ends.
    std::printf("sound from %.3f s to %.3f s\n", double(*r.first_sound) / r.sample_rate,
                double(*r.last_sound + 1) / r.sample_rate);
  } else {
    std::printf("silent throughout\n");
  }
  return 0;
}

}  // namespace modrun
