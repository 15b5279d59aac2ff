#include "validate_run.h"

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <optional>

#include "alloc_hook.h"
#include "child_process.h"
#include "gdi_watch.h"
#include "heap_faults.h"
#include "validate_calls.h"

#if defined(_WIN32)
#include "import_patch.h"
#else
#include <dlfcn.h>
#include <sys/resource.h>
#endif

namespace modrun {
namespace validate {

namespace {

const char* ResultText(Result result) {
  switch (result) {
    case Result::Pass:
      return "PASS";
    case Result::Fail:
      return "FAIL";
    default:
      return "SKIP";
  }
}

}  // namespace

// --------------------------------------------------------------- reporting

std::string OneLine(std::string text) {
  // Each character is replaced one for one, so the length stays the same: "a\tb\n" becomes "a b ".
  for (char& c : text) {
    if (c == '\t' || c == '\n' || c == '\r') c = ' ';
  }
  return text;
}

void Step(const std::string& text) {
  ReportLine(std::string(STEP_TAG) + "\t" + OneLine(text));
  SetActivity("%s", "");
}

void Report(const char* check, Result result, const std::string& detail) {
  ReportLine(std::string(ROW_TAG) + "\t" + check + "\t" + ResultText(result) + "\t" +
             OneLine(detail));
}

std::string Quoted(const char* text) {
  // A null pointer gives the bare word null, which stays distinct from the text "null" in its
  // quotes.
  return text != nullptr ? "\"" + std::string(text) + "\"" : std::string("null");
}

std::string Hex(uint32_t value) {
  // The longest result, 0xffffffff, takes 11 characters with its terminator.
  char text[16];
  std::snprintf(text, sizeof text, "0x%x", static_cast<unsigned>(value));
  return text;
}

double SecondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

std::string AudioPinText(const host::Patch& patch, int32_t audio_pin) {
  // The audio pin's number is not its description's number: the layout maps one to the other.
  // Neither index is checked here, so audio_pin must be a pin of this patch.
  const int32_t description = patch.Layout().audio[audio_pin].description;
  return "audio pin " + std::to_string(audio_pin) + " " +
         Quoted(patch.Descriptions()[description].name.c_str());
}

std::string OverBound(const std::string& what, double seconds, double bound) {
  return what + " took " + Milliseconds(seconds) + ", over the bound of " + Milliseconds(bound);
}

Effort EffortFor(int strictness) {
  // In the order of Effort's fields. Strictness 1 gives 4 runs, 10 cycles, 3 instances, 2 paints,
  // 2 scripts and 5 edge blocks; strictness 5 gives 12, 50, 5, 10, 10 and 9. The halving rounds
  // up, so instances grow at every odd strictness.
  return Effort{2 + 2 * strictness, 10 * strictness, 2 + (strictness + 1) / 2,
                2 * strictness,     2 * strictness,  4 + strictness};
}

const void* ImageBase(const void* address) {
#if defined(_WIN32)
  return LibraryHolding(address);
#else
  Dl_info info;
  // dladdr answers 0 when no loaded image holds the address, and then info is not filled in.
  if (dladdr(address, &info) == 0) return nullptr;
  return info.dli_fbase;
#endif
}

// --------------------------------------------------------------- watching calls

void Watcher::CallBegins(const host::ModuleCall& call) {
  if (!call.IsProcessOrEvent()) {
    validate::CallBegins(call);
    return;
  }
  SetActivityTo(call);
  validate::CallBegins(call);
  m_inside = true;
  m_switches_start = VoluntarySwitches();
  m_start = Clock::now();
  m_clock_start = CallClockSeconds();
  alloc_hook::SetCounting(m_count_allocations);
}

void Watcher::CallEnds(const host::ModuleCall& call) {
  if (!call.IsProcessOrEvent()) {
    validate::CallEnds();
    return;
  }
  alloc_hook::SetCounting(false);
  const double used = CallClockSeconds() - m_clock_start;
  const double seconds = SecondsSince(m_start);
  const int64_t switches = VoluntarySwitches() - m_switches_start;
  validate::CallEnds();
  m_inside = false;
  const bool process = call.kind == host::ModuleCall::Kind::Process;
  if (m_log != nullptr) {
    m_log->push_back(TimedCall{call, used, switches, seconds});
  }
  const alloc_hook::Tally tally = alloc_hook::Take();
  if (tally.calls > 0) {
    Allocations& allocations = process ? m_process_allocations : m_event_allocations;
    if (allocations.calls == 0) {
      allocations.first =
          std::string(tally.first_function) +
          (tally.first_size > 0 ? "(" + std::to_string(tally.first_size) + " bytes)" : "") +
          " in " + Activity() + m_context;
    }
    allocations.calls += tally.calls;
  }
  Time(Activity(), seconds);
  if (process) {
    ++m_process_calls;
    if (call.Count() == 0) ++m_empty_calls;
    m_called.insert(call.entry);
  } else {
    ++m_events;
  }
  SetActivity("%s", "");
}

// The host's own work in a request is not the module's: neither its
// allocations nor its time count.
void Watcher::RequestBegins() {
  validate::RequestBegins();
  // Requests also come during calls that EntryBegins announced; no count or clock is running then,
  // so there is nothing to pause.
  if (!m_inside) return;
  alloc_hook::SetCounting(false);
  m_request_start = Clock::now();
}

// Timed on the cheap clock, as a module may make thousands of requests in
// one call; a request that lost the processor only flatters the module.
void Watcher::RequestEnds() {
  validate::RequestEnds();
  if (!m_inside) return;
  // Moving the start forward by the request's length takes it out of the difference: a call of 10
  // ms with a request of 3 ms inside comes out as 7 ms.
  m_clock_start += SecondsSince(m_request_start);
  alloc_hook::SetCounting(m_count_allocations);
}

// A write into a block the module freed is left out: it would corrupt
// whatever the heap put there since, and be blamed on another check.
bool Watcher::BindingBegins(int32_t description, const void* member) {
  SetActivity("the host's write into pin %d's variable at %p, where the module bound the pin",
              static_cast<int>(description), member);
  alloc_hook::HeapFault freed;
  if (!m_count_allocations || !alloc_hook::FreedBlockHolding(member, &freed)) return true;
  NoteFreedBinding(description, freed);
  return false;
}

void Watcher::BindingEnds() { SetActivity("%s", ""); }

void Watcher::Time(const std::string& what, double seconds) {
  // A tie keeps the earlier call. The context is added at this moment, so a later SetContext does
  // not alter the text already held.
  if (seconds <= m_longest) return;
  m_longest = seconds;
  m_longest_what = what + m_context;
}

void Watcher::SetContext(const std::string& context) {
  m_context = context.empty() ? "" : ", " + context;
}

int64_t VoluntarySwitches() {
#if defined(_WIN32)
  return 0;
#else
  rusage usage;
  if (getrusage(RUSAGE_THREAD, &usage) != 0) return 0;
  return usage.ru_nvcsw;
#endif
}

// --------------------------------------------------------------- running the module

int32_t SE_CDECL QuietHost(void*, int32_t opcode, int32_t, int32_t, void*, float) {
  return opcode == HOSTOP_GET_HOST_VERSION ? host::PatchOptions{}.host_version : 0;
}

void* MakeByHand(Context& c, int32_t type) {
  const InCall in(host::ModuleCall::Make(type));
  return c.library.MakeModule()(0, type, &QuietHost, 1);
}

int32_t AudioByHand(SEModuleInstance* record, int32_t opcode, int32_t index, int32_t value,
                    void* ptr, float opt) {
  const InCall in(host::ModuleCall::Audio(opcode, index, value, ptr));
  return record->dispatcher(record, opcode, index, value, ptr, opt);
}

int32_t GuiByHand(SEGuiInstance* record, int32_t opcode, int32_t index) {
  const InCall in(host::ModuleCall::Gui(opcode, index));
  return record->dispatcher(record, opcode, index, 0, nullptr, 0);
}

host::PatchOptions Options(Context& c) {
  host::PatchOptions options;
  options.record = false;  // long runs: recordings would only grow
  // The patch gets a pointer to the context's own watcher, so the context has to outlive the
  // patch.
  options.watcher = &c.watcher;
  return options;
}

int32_t RandomBlockSize(Rng& rng) {
  const double pick = rng.Unit();
  if (pick < 0.35) return rng.Between(1, SWEPT_BLOCK);
  // Setting the lowest bit makes the size odd: a draw of 500 becomes 501, and an odd draw stays as
  // it is.
  if (pick < 0.70) return rng.Between(SWEPT_BLOCK + 1, 1024) | 1;
  return rng.Between(1025, MAX_BLOCK);
}

float RandomRate(Rng& rng) {
  if (rng.Chance(0.6)) return RATES[rng.Below(RATE_COUNT)];
  return static_cast<float>(rng.Uniform(LOWEST_RATE, HIGHEST_RATE));
}

std::unique_ptr<host::Patch> Make(Context& c, const host::PatchOptions& options,
                                  std::string* problem) {
  SetActivity("makeModule, MODOP_GET_PIN_PROPERTIES and MODOP_OPEN");
  const Clock::time_point start = Clock::now();
  std::string error;
  std::unique_ptr<host::Patch> patch = host::Patch::Create(c.library, options, &error);
  // Recorded before the result is looked at, so a start-up that fails is timed as well.
  c.watcher.Time("the start-up (makeModule, pin descriptions, MODOP_OPEN)", SecondsSince(start));
  SetActivity("%s", "");
  if (patch == nullptr) *problem = error;
  return patch;
}

std::unique_ptr<host::Patch> MakeRunning(Context& c, std::unique_ptr<Driver>* driver,
                                         std::string* problem) {
  std::unique_ptr<host::Patch> patch = Make(c, Options(c), problem);
  if (patch == nullptr) return nullptr;
  *driver = std::make_unique<Driver>(*patch, c.rng);
  // The driver works on the patch object itself; handing back the unique_ptr moves only the
  // pointer, so the driver's patch stays where it is.
  if (!(*driver)->Start() || !patch->RunBlocks(1)) {
    *problem = (*driver)->Problem();
    return nullptr;
  }
  return patch;
}

bool Close(Context& c, host::Patch& patch, std::string* problem) {
  SetActivity("MODOP_CLOSE and GUIOP_CLOSE");
  const Clock::time_point start = Clock::now();
  const bool closed = patch.Close();
  c.watcher.Time("MODOP_CLOSE", SecondsSince(start));
  SetActivity("%s", "");
  if (!closed) *problem = "a close opcode answered other than 1";
  return closed;
}

bool CloseGui(host::Patch& patch, std::string* problem, const char* activity) {
  SetActivity("%s", activity);
  if (patch.CloseGui()) return true;
  // An earlier problem is kept, as it is the likelier cause; Close, in contrast, overwrites what
  // is there.
  if (problem->empty()) *problem = "GUIOP_CLOSE answered other than 1";
  return false;
}

namespace {

// process(object, offset, 0), which must do nothing, between two blocks.
void EmptyCall(Context& c, host::Patch& patch) {
  const int32_t size = patch.BlockSize();
  // Offset 0 comes up in at least 30% of calls and the block size, one past the last sample, in at
  // least 21%; the rest are drawn from the whole range.
  const int32_t offset = c.rng.Chance(0.3) ? 0 : c.rng.Chance(0.3) ? size : c.rng.Between(0, size);
  patch.RunEmptyCall(offset);
}

// An input this small times anything below 1 may be subnormal: the
// module's outputs may then be too without the module being their source.
constexpr float TINY_INPUT = FLT_MIN * 4294967296.0f;

bool InputsHoldTinyValues(host::Patch& patch) {
  for (size_t i = 0; i < patch.Layout().audio.size(); ++i) {
    const host::PinId pin = host::AudioPin(static_cast<int32_t>(i));
    const host::PinBuffer* buffer = patch.Buffer(pin);
    // A pin whose buffer is the very one LastBlock returns is passed over, so a module's own
    // output does not count as input.
    if (buffer == nullptr || buffer == &patch.LastBlock(pin)) continue;
    for (float sample : *buffer) {
      // Exact zeros do not count as tiny, or silence on an input would excuse every subnormal
      // output.
      if (sample != 0.0f && std::fabs(sample) < TINY_INPUT) return true;
    }
  }
  return false;
}

void ScanOutputs(host::Patch& patch, const Driver& driver, NonFinite* scan,
                 const std::string& context) {
  // Worked out at the first subnormal sample and kept for the rest of this call, so blocks without
  // any never pay for reading the inputs.
  std::optional<bool> inputs_tiny;
  for (const host::PinId& pin : driver.FloatOutputs()) {
    const host::PinBuffer& block = patch.LastBlock(pin);
    scan->samples += block.size();
    auto where = [&](size_t k) {
      return "on " + AudioPinText(patch, pin.number) + " at clock " +
             std::to_string(patch.BlockStart() + k) + ", " + context;
    };
    for (size_t k = 0; k < block.size(); ++k) {
      if (std::fpclassify(block[k]) == FP_SUBNORMAL) {
        if (!inputs_tiny) inputs_tiny = InputsHoldTinyValues(patch);
        // With tiny inputs the increment is never reached and the sample goes uncounted. Otherwise
        // each one counts, and only the first is described.
        if (!*inputs_tiny && scan->subnormals++ == 0) {
          char value[32];
          std::snprintf(value, sizeof value, "%g", static_cast<double>(block[k]));
          scan->first_subnormal = std::string(value) + " " + where(k);
        }
      } else if (!std::isfinite(block[k]) && scan->first.empty()) {
        const char* what = std::isnan(block[k]) ? "NaN" : block[k] > 0 ? "+inf" : "-inf";
        scan->first = std::string(what) + " " + where(k);
      }
    }
  }
}

}  // namespace

bool Exercise(Context& c, host::Patch& patch, Driver& driver, int32_t blocks, NonFinite* scan,
              const std::string& context, std::string* problem) {
  const int32_t size = patch.BlockSize();
  for (int32_t b = 0; b < blocks; ++b) {
    int32_t must = -1;
    if (size <= SWEPT_BLOCK) {
      // With a block size of 10, block 13 must hold an event at offset 3; all offsets are reached
      // only when there are at least as many blocks as samples in one.
      must = b % size;
    } else if (b < 2) {
      must = b == 0 ? 0 : size - 1;
    }
    // Changes are scheduled before the block that is to carry them, and the scan follows the run
    // directly, while LastBlock still holds that block.
    if (!driver.ScheduleBlock(must)) {
      *problem = driver.Error();
      return false;
    }
    if (!patch.RunBlocks(1)) {
      *problem = patch.Error();
      return false;
    }
    if (scan != nullptr) ScanOutputs(patch, driver, scan, context);
    if (b == 0 || c.rng.Chance(0.25)) EmptyCall(c, patch);
    // A module that slow would only run into the task's time limit.
    if (c.watcher.Longest() > AUDIO_CALL_BOUND) {
      *problem = OverBound(c.watcher.LongestWhat(), c.watcher.Longest(), AUDIO_CALL_BOUND);
      return false;
    }
  }
  return true;
}

std::string Paint(host::Patch& patch, int32_t width, int32_t height) {
  const SEPanel size{width, height};
  SetActivityTo(host::ModuleCall::Gui(GUIOP_PAINT, 0, 0, &size));
  gdi_watch::Begin();
  const int32_t redraws = patch.RedrawRequests();
  patch.Paint(width, height);
  SetActivity("%s", "");
  // A host repaints after a redraw request: asked from a paint, it paints for ever.
  if (patch.RedrawRequests() != redraws)
    return "asked for a redraw (GUIHOSTOP_REDRAW) from inside the paint, so it paints for ever";
  // What it left in the host's DC alone, when it did: the deletes that then
  // fail (its own, and the host's of its bitmap) follow from it.
  const std::string left = gdi_watch::DcLeftover();
  if (!left.empty()) return left;
  const std::string undeleted = gdi_watch::Outstanding();
  return undeleted.empty() ? undeleted : "left " + undeleted + " undeleted";
}

void Mouse(host::Patch& patch, const MouseScript& script, double* longest, std::string* what,
           const MouseCallHook& after) {
  Clock::time_point start;
  PlayMouseScript(
      patch, script,
      [&start](const host::ModuleCall& step) {
        SetActivityTo(step);
        start = Clock::now();
      },
      [&](const host::ModuleCall& step) {
        const double seconds = SecondsSince(start);
        if (longest != nullptr && seconds > *longest) {
          *longest = seconds;
          *what = Activity();
        }
        if (after) after(step);
      });
  SetActivity("%s", "");
}

bool ExerciseGui(Context& c, host::Patch& patch, Driver& driver, std::string* problem) {
  SetActivity("makeModule for the GUI and GUIOP_OPEN");
  if (!patch.OpenGui()) return true;
  for (int round = 0; round < 3; ++round) {
    const int32_t width = c.rng.Between(1, 400);
    const int32_t height = c.rng.Between(1, 400);
    Paint(patch, width, height);
    Mouse(patch, RandomMouseScript(c.rng, width, height, c.rng.Between(2, 12)));
    if (!driver.ChangeGuiPin() || !patch.RunBlocks(1)) {
      *problem = driver.Problem();
      return false;
    }
  }
  return true;
}

bool Survive(Context& c, const host::PatchOptions& options, size_t* descriptions,
             std::string* problem) {
  std::unique_ptr<host::Patch> patch = Make(c, options, problem);
  if (patch == nullptr) return false;
  // Stored before anything is run, so the caller has the number even when a later stage fails.
  if (descriptions != nullptr) *descriptions = patch->Descriptions().size();
  Driver driver(*patch, c.rng);
  if (!driver.Start()) {
    *problem = driver.Error();
    return false;
  }
  // No scan is passed, so the outputs are not looked at. The close comes last because ExerciseGui
  // leaves the GUI open.
  return Exercise(c, *patch, driver, c.effort.edge_blocks, nullptr, "", problem) &&
         ExerciseGui(c, *patch, driver, problem) && Close(c, *patch, problem);
}

}  // namespace validate
}  // namespace modrun
