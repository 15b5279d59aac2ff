// The module's heap without a sanitizer, through the blocks alloc_hook keeps
// of it: memory it reads before writing (one script, fresh blocks filled
// with one pattern and then another, must give the same results), bytes it
// keeps over make/open/close cycles, and closes after an open whose
// allocations failed.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "alloc_hook.h"
#include "child_process.h"
#include "validate_calls.h"
#include "validate_tasks.h"
#include "validate_transcript.h"

namespace modrun {
namespace validate {

namespace {

// What memory the allocator hands out holds when nobody wrote it: often 0,
// on a heap that has been in use anything at all.
constexpr int FILL_PLAIN = 0x00;
constexpr int FILL_GARBAGE = 0xA5;

std::string HexByte(int value) {
  char text[8];
  std::snprintf(text, sizeof text, "0x%02x", value);
  return text;
}

std::string Blocks(uint64_t count) {
  return std::to_string(count) + (count == 1 ? " block" : " blocks");
}

std::string BlockText(const alloc_hook::Block& block) {
  return std::string(block.function) + "(" + std::to_string(block.size) + " bytes) in " +
         BlockTagName(block.tag);
}

// ------------------------------------------------------------------ fresh memory

// A patch driven from `seed` alone, GUI included, everything it produced
// written down. False, with *problem, when the patch refuses its driving.
bool Script(Context& c, uint64_t seed, int fill, Transcript* t, std::string* problem) {
  Rng rng(seed);
  host::PatchOptions options = Options(c);
  options.record = true;
  options.block_size = rng.Between(1, 300);
  options.sample_rate = 48000.0f;
  alloc_hook::SetFill(fill);
  std::unique_ptr<host::Patch> patch = Make(c, options, problem);
  if (patch == nullptr) {
    alloc_hook::SetFill(-1);
    return false;
  }
  Driver driver(*patch, rng);
  bool fine = driver.Start();
  for (int b = 0; b < 24 && fine; ++b) fine = driver.ScheduleBlock(-1) && patch->RunBlocks(1);
  SetActivity("makeModule for the GUI and GUIOP_OPEN");
  if (fine && patch->OpenGui()) {
    for (int round = 0; round < 3 && fine; ++round) {
      const int32_t width = rng.Between(20, 300), height = rng.Between(20, 300);
      AddImage(t, patch->Paint(width, height), "in round " + std::to_string(round + 1));
      Mouse(*patch, RandomMouseScript(rng, width, height, rng.Between(4, 16)));
      fine = driver.ChangeGuiPin() && patch->RunBlocks(2);
      AddImage(t, patch->Paint(width, height),
               "after the mouse script of round " + std::to_string(round + 1));
    }
  }
  if (!fine) *problem = driver.Problem();
  for (const host::PinId& pin : driver.FloatOutputs()) {
    const std::vector<float>& samples = patch->Output(pin);
    Record record{AudioPinText(*patch, pin.number), Record::Unit::Sample,
                  std::vector<uint32_t>(samples.size())};
    std::memcpy(record.words.data(), samples.data(), samples.size() * sizeof(float));
    t->push_back(std::move(record));
  }
  Record midi{"the MIDI sent", Record::Unit::Entry};
  midi.per_entry = 3;
  for (const host::MidiMessage& m : patch->MidiOut())
    midi.words.insert(midi.words.end(),
                      {static_cast<uint32_t>(m.pin), static_cast<uint32_t>(m.word), m.clock});
  t->push_back(std::move(midi));
  Record status{"the output statuses reported", Record::Unit::Entry};
  status.per_entry = 3;
  for (const host::StatusReport& s : patch->StatusReports())
    status.words.insert(status.words.end(),
                        {static_cast<uint32_t>(s.pin), static_cast<uint32_t>(s.status), s.clock});
  t->push_back(std::move(status));
  Record sleeps{"the HOSTOP_SLEEP requests", Record::Unit::Entry, patch->SleepRequests()};
  t->push_back(std::move(sleeps));
  AddTexts(t, *patch, "at the end");
  Close(c, *patch, problem);
  alloc_hook::SetFill(-1);
  return problem->empty();
}

void CheckFreshMemory(Context& c) {
  Step("one script run with fresh blocks filled with " + HexByte(FILL_PLAIN) + " and " +
       HexByte(FILL_GARBAGE));
  const uint64_t seed = c.rng.Next();
  std::string problem;
  // A first run for whatever the library sets up once; then the fills.
  Transcript warm, plain, garbage, again;
  const bool ran = Script(c, seed, FILL_PLAIN, &warm, &problem) &&
                   Script(c, seed, FILL_PLAIN, &plain, &problem) &&
                   Script(c, seed, FILL_GARBAGE, &garbage, &problem) &&
                   Script(c, seed, FILL_PLAIN, &again, &problem);
  if (!ran) {
    Report("fresh memory", Result::Fail, problem);
    return;
  }
  const std::string with_plain = " with " + HexByte(FILL_PLAIN);
  const std::string drift = Difference(plain, again, with_plain, " on the next run");
  if (!drift.empty()) {
    Report(
        "fresh memory", Result::Skip,
        "the same script gave other results on its next run with the same fill (" + drift +
            "): something besides its inputs steers the module, so fresh memory cannot be judged");
    return;
  }
  const std::string difference =
      Difference(plain, garbage, with_plain, " with " + HexByte(FILL_GARBAGE));
  if (!difference.empty()) {
    Report("fresh memory", Result::Fail,
           "the results depend on what fresh memory held, so the module reads memory it never "
           "wrote: " +
               difference);
    return;
  }
  size_t samples = 0, paints = 0;
  for (const Record& record : plain) {
    if (record.unit == Record::Unit::Sample) samples += record.words.size();
    if (record.unit == Record::Unit::Pixel) ++paints;
  }
  Report("fresh memory", Result::Pass,
         "one script, its fresh blocks filled with " + HexByte(FILL_PLAIN) + " and then " +
             HexByte(FILL_GARBAGE) + ": the same " + std::to_string(samples) + " output samples, " +
             std::to_string(paints) + " paints, MIDI, statuses and pin texts");
}

// ------------------------------------------------------------------ leaks

struct Shape {
  int32_t block_size;
  float sample_rate;
};

// Open, a few blocks, the GUI over them, the close; an audio and a GUI
// instance made and closed unopened beside it.
bool Cycle(Context& c, const Shape& shape, std::string* problem) {
  host::PatchOptions options = Options(c);
  options.block_size = shape.block_size;
  options.sample_rate = shape.sample_rate;
  std::unique_ptr<host::Patch> patch = Make(c, options, problem);
  if (patch == nullptr) return false;
  Driver driver(*patch, c.rng);
  if (!driver.Start()) {
    *problem = driver.Error();
    return false;
  }
  if (!Exercise(c, *patch, driver, c.rng.Between(2, 6), nullptr, "", problem) ||
      !ExerciseGui(c, *patch, driver, problem)) {
    return false;
  }
  CloseGui(*patch, problem);
  if (!problem->empty() || !Close(c, *patch, problem)) return false;
  if (auto* audio = static_cast<SEModuleInstance*>(MakeByHand(c, MODULE_TYPE_AUDIO))) {
    AudioByHand(audio, MODOP_CLOSE);
  }
  if (auto* gui = static_cast<SEGuiInstance*>(MakeByHand(c, MODULE_TYPE_GUI))) {
    GuiByHand(gui, GUIOP_CLOSE);
  }
  return true;
}

void CheckLeaks(Context& c) {
  // A few shapes in turn: what the module sets up once for a shape, it has
  // set up after the first round.
  std::vector<Shape> shapes;
  for (int k = 0; k < 3; ++k) shapes.push_back(Shape{RandomBlockSize(c.rng), RandomRate(c.rng)});
  const int rounds = 4 + c.plan.strictness / 2;
  std::string problem;
  uint64_t after_first = 0, after_half = 0, mark = 0;
  alloc_hook::Held held;
  for (int round = 0; round <= rounds && problem.empty(); ++round) {
    for (size_t k = 0; k < shapes.size() && problem.empty(); ++k) {
      Step("leak cycle " + std::to_string(round * shapes.size() + k + 1) + ": block size " +
           std::to_string(shapes[k].block_size));
      Cycle(c, shapes[k], &problem);
    }
    held = alloc_hook::HeldSince(0);
    if (round == 0) {
      after_first = held.bytes;
      mark = alloc_hook::Made();
    }
    if (round == rounds / 2) after_half = held.bytes;
  }
  const int cycles = rounds * static_cast<int>(shapes.size());
  if (!problem.empty()) {
    Report("leak over cycles", Result::Fail, problem);
  } else if (!held.complete) {
    Report("leak over cycles", Result::Skip,
           "the module held more blocks than could be kept track of");
  } else if (held.bytes > after_first && held.bytes > after_half) {
    const alloc_hook::Held since = alloc_hook::HeldSince(mark);
    const uint64_t grown = held.bytes - after_first;
    std::string detail = "every instance closed, the module holds " + std::to_string(grown) +
                         " bytes more after " + std::to_string(cycles) +
                         " more cycles than after the first " + std::to_string(shapes.size()) +
                         " (" + std::to_string(grown / cycles) + " bytes a cycle)";
    if (since.blocks > 0) {
      detail += "; " + Blocks(since.blocks) + " made since are held, the largest " +
                BlockText(since.largest);
    }
    Report("leak over cycles", Result::Fail, detail);
  } else {
    Report("leak over cycles", Result::Pass,
           std::to_string(cycles + static_cast<int>(shapes.size())) +
               " cycles of makeModule, MODOP_OPEN, blocks, the GUI and the closes, and instances "
               "closed unopened: " +
               std::to_string(held.bytes) + " bytes held at the end, " +
               std::to_string(after_first) + " after the first " + std::to_string(shapes.size()));
  }
}

// ------------------------------------------------------------------ failed opens

// One attempt: the patch, and the GUI for the GUI's targets, with allocation
// n of the target call failing (none for a negative n), then everything
// closed; the module's blocks made since and still held in *held. False when
// the target call made fewer allocations, or on a problem.
bool Attempt(Context& c, const host::ModuleCall& target, int64_t n, alloc_hook::Held* held,
             std::string* problem) {
  const uint64_t mark = alloc_hook::Made();
  FailInNextCall(target.kind, target.opcode, n);
  std::string refused;
  std::unique_ptr<host::Patch> patch = Make(c, Options(c), &refused);
  bool happened = FailureHappenedInCall();
  const bool gui = target.kind == host::ModuleCall::Kind::Gui || target.opcode == MODULE_TYPE_GUI;
  if (patch != nullptr && gui) {
    FailInNextCall(target.kind, target.opcode, n);
    SetActivity("makeModule for the GUI and GUIOP_OPEN, allocation %d failing",
                static_cast<int>(n));
    patch->OpenGui();
    happened = FailureHappenedInCall();
    CloseGui(*patch, problem, "GUIOP_CLOSE after a failed allocation");
  }
  FailInNextCall(target.kind, target.opcode, -1);
  if (patch != nullptr) {
    SetActivity("MODOP_CLOSE after a failed allocation");
    if (!patch->Close() && problem->empty()) *problem = "MODOP_CLOSE answered other than 1";
  } else if (refused.find("answered null") == std::string::npos) {
    *problem = refused;  // the start-up failed otherwise than a refusal
  }
  if (!problem->empty()) {
    *problem += n < 0 ? " with no allocation failing"
                      : " after a " + host::CallName(target) + " whose allocation " +
                            std::to_string(n + 1) + " failed";
    return false;
  }
  *held = alloc_hook::HeldSince(mark);
  return happened;
}

void CheckFailedOpen(Context& c) {
  const host::ModuleCall targets[] = {
      host::ModuleCall::Make(MODULE_TYPE_AUDIO), host::ModuleCall::Audio(MODOP_OPEN),
      host::ModuleCall::Make(MODULE_TYPE_GUI), host::ModuleCall::Gui(GUIOP_OPEN)};
  // Far more allocations than an open needs; one that makes more is tried this far.
  const int64_t most = 16 + 4 * c.plan.strictness;
  std::string problem, tried;
  for (const host::ModuleCall& target : targets) {
    const std::string name = host::CallName(target);
    Step("allocations failing in " + name);
    // What a make and open that fail nothing leave held is the leak check's.
    alloc_hook::Held normal, held;
    Attempt(c, target, -1, &normal, &problem);
    Attempt(c, target, -1, &normal, &problem);
    int64_t n = 0;
    // Twice each: what the runtime sets up once (the unwinder's tables, on
    // the first exception a failed new throws) stays for good, and is no leak.
    while (n < most && problem.empty() && Attempt(c, target, n, &held, &problem) &&
           Attempt(c, target, n, &held, &problem)) {
      if (held.bytes > normal.bytes) {
        problem = "after a " + name + " whose allocation " + std::to_string(n + 1) +
                  " failed and the closes, " + std::to_string(held.bytes) + " bytes in " +
                  Blocks(held.blocks) + " are still held (" + std::to_string(normal.bytes) +
                  " when nothing fails); the largest " + BlockText(held.largest);
      }
      ++n;
    }
    if (!problem.empty()) break;
    tried += (tried.empty() ? "" : ", ") + std::to_string(n) + " of " + name;
  }
  if (!problem.empty()) {
    Report("close after a failed open", Result::Fail, problem);
    return;
  }
  Report("close after a failed open", Result::Pass,
         "each allocation failing in turn (" + tried +
             "): every make answered null or an instance that closed with 1, and every byte "
             "came back once the runtime had set itself up");
}

}  // namespace

void CheckHeap(Context& c) {
  if (!c.counts_allocations) {
    for (const char* check : {"fresh memory", "leak over cycles", "close after a failed open"})
      Report(check, Result::Skip, c.no_count_reason);
    return;
  }
  CheckFreshMemory(c);
  CheckLeaks(c);
  CheckFailedOpen(c);
}

}  // namespace validate
}  // namespace modrun
