// What the checks of modrun validate stand on, in the child that runs them:
// reporting rows to the parent, watching the module's calls, and putting
// the module into patches that run, paint and close.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "module_driver.h"
#include "sehost/module_library.h"
#include "sehost/patch.h"
#include "validate_checks.h"
#include "validate_timing.h"

namespace modrun {
namespace validate {

using Clock = std::chrono::steady_clock;

// A process or event call takes microseconds; this much means the module
// has left real time far behind, even on a loaded machine or under Wine.
constexpr double AUDIO_CALL_BOUND = 0.25;
// A paint of 2000 x 2000 pixels or a mouse step, with the host's own work.
constexpr double GUI_CALL_BOUND = 2.0;
constexpr int32_t MAX_BLOCK = 16384;
constexpr int32_t MAX_PANEL = 2000;
// The sample rates a host may run at, from the odd lowest to the highest.
constexpr float RATES[] = {1234.5678f, 8000,  11025, 16000,  22050,  32000,  44100,
                           48000,      88200, 96000, 176400, 192000, 384000, 768000};
constexpr int RATE_COUNT = static_cast<int>(sizeof RATES / sizeof RATES[0]);
constexpr float LOWEST_RATE = RATES[0];
constexpr float HIGHEST_RATE = RATES[RATE_COUNT - 1];
// Block sizes that catch loops written for powers of two, and the largest.
constexpr int32_t AWKWARD_BLOCKS[] = {1, 10, 17, 2027, MAX_BLOCK};
// Block sizes up to this get an event at each of their offsets in turn.
constexpr int32_t SWEPT_BLOCK = 64;

// --------------------------------------------------------------- reporting

enum class Result { Pass, Fail, Skip };

// Tells the parent what starts now, for the report of a crash or a hang.
void Step(const std::string& text);
void Report(const char* check, Result result, const std::string& detail);

// Tabs and line ends out, so that a module's text stays in its field.
std::string OneLine(std::string text);
std::string Quoted(const char* text);
std::string Hex(uint32_t value);
double SecondsSince(Clock::time_point start);
// "audio pin 1 \"Out\"": an audio-side pin as every message names it.
std::string AudioPinText(const host::Patch& patch, int32_t audio_pin);
std::string OverBound(const std::string& what, double seconds, double bound);

// --------------------------------------------------------------- effort

// How much of everything a strictness asks for.
struct Effort {
  int runs;         // processing runs, each with a block size and rate of its own
  int cycles;       // make/open/close cycles
  int instances;    // audio instances alive at once
  int paints;       // paints at random sizes, besides the extreme ones
  int scripts;      // mouse scripts
  int edge_blocks;  // blocks in each edge-case run
};

Effort EffortFor(int strictness);

// The start of the loaded image that holds `address`, or null.
const void* ImageBase(const void* address);

// --------------------------------------------------------------- watching calls

// Tells the module's own work in process and event calls from the host's:
// counts allocations only while the module's code runs, times every call,
// and keeps what the module is doing for a crash report. Every other call
// is told on to validate_calls.h only.
class Watcher : public host::CallWatcher {
 public:
  struct Allocations {
    uint64_t calls = 0;
    std::string first;  // the first one, with the call it came in
  };

  explicit Watcher(bool count_allocations) : m_count_allocations(count_allocations) {}

  void CallBegins(const host::ModuleCall& call) override;
  void CallEnds(const host::ModuleCall& call) override;
  void RequestBegins() override;
  void RequestEnds() override;
  // The host's write into a pin's member: said for a crash in it, and held
  // against the module when the member lies in a block it freed.
  bool BindingBegins(int32_t description, const void* member) override;
  void BindingEnds() override;

  // A call timed from outside: the start-up, the close.
  void Time(const std::string& what, double seconds);
  // Said after every offence: the run it happened in.
  void SetContext(const std::string& context);
  // Every process and event call from here on timed into *log; null stops.
  void SetLog(std::vector<TimedCall>* log) { m_log = log; }

  const Allocations& ProcessAllocations() const { return m_process_allocations; }
  const Allocations& EventAllocations() const { return m_event_allocations; }
  double Longest() const { return m_longest; }
  const std::string& LongestWhat() const { return m_longest_what; }
  uint64_t ProcessCalls() const { return m_process_calls; }
  uint64_t EmptyCalls() const { return m_empty_calls; }
  uint64_t Events() const { return m_events; }
  const std::set<SEProcessEntry>& Called() const { return m_called; }
  // Calls that gave up the processor of their own accord (a sleep, a lock
  // waited for, a file read), with the first; natively only.

 private:
  bool m_count_allocations;
  bool m_inside = false;
  Clock::time_point m_start;
  double m_clock_start = 0.0;
  Clock::time_point m_request_start;
  std::vector<TimedCall>* m_log = nullptr;
  std::string m_context;
  Allocations m_process_allocations;
  Allocations m_event_allocations;
  double m_longest = 0.0;
  std::string m_longest_what;
  uint64_t m_process_calls = 0;
  uint64_t m_empty_calls = 0;
  uint64_t m_events = 0;
  std::set<SEProcessEntry> m_called;
  int64_t m_switches_start = 0;
};

// The times the calling thread has given up the processor of its own accord
// so far; 0 where the system does not count them.
int64_t VoluntarySwitches();

// --------------------------------------------------------------- running the module

struct Context {
  const host::ModuleLibrary& library;
  ValidatePlan plan;
  Effort effort;
  Rng rng;
  Watcher watcher;
  bool counts_allocations;
  std::string no_count_reason;
  bool counts_gdi;
  std::string no_gdi_reason;
};

// A host that answers only its version: for instances made by hand.
// Calls a check makes by hand, outside a patch, each watched as the patch's
// calls are (an InCall): makeModule(0, type) with QuietHost, an audio
// instance's and a GUI instance's opcodes.
void* MakeByHand(Context& c, int32_t type);
int32_t AudioByHand(SEModuleInstance* record, int32_t opcode, int32_t index = 0, int32_t value = 0,
                    void* ptr = nullptr, float opt = 0.0f);
int32_t GuiByHand(SEGuiInstance* record, int32_t opcode, int32_t index = 0);

int32_t SE_CDECL QuietHost(void* instance, int32_t opcode, int32_t index, int32_t value, void* ptr,
                           float opt);

// Options for a long run, watched.
host::PatchOptions Options(Context& c);
// A random block size with the extremes and odd sizes well represented.
int32_t RandomBlockSize(Rng& rng);
float RandomRate(Rng& rng);

// Patch::Create and Patch::Close, timed; the reason in *problem when they fail.
std::unique_ptr<host::Patch> Make(Context& c, const host::PatchOptions& options,
                                  std::string* problem);
bool Close(Context& c, host::Patch& patch, std::string* problem);
// GUIOP_CLOSE through the patch, under `activity`; false when it answers
// other than 1, which becomes *problem unless that already holds one.
bool CloseGui(host::Patch& patch, std::string* problem, const char* activity = "GUIOP_CLOSE");
// Make with the options of a long run, a driver started on it, one block run;
// null with the reason in *problem when any of that fails.
std::unique_ptr<host::Patch> MakeRunning(Context& c, std::unique_ptr<Driver>* driver,
                                         std::string* problem);

// The first sample of a float output that is not finite, and the subnormal
// ones: those a module made itself, in blocks whose float inputs held
// nothing near as small.
struct NonFinite {
  uint64_t samples = 0;  // samples looked at
  std::string first;     // empty while all are finite
  uint64_t subnormals = 0;
  std::string first_subnormal;
};

// `blocks` blocks of random changes, every offset of a small block in turn
// (0 and the last of a large one), with calls of 0 samples in between; the
// float outputs scanned into *scan when it is given.
bool Exercise(Context& c, host::Patch& patch, Driver& driver, int32_t blocks, NonFinite* scan,
              const std::string& context, std::string* problem);

// GUIOP_PAINT at width x height: what it left behind ("left 1 pen undeleted",
// "left a pen selected in the host's DC ..."); empty when nothing.
std::string Paint(host::Patch& patch, int32_t width, int32_t height);
// The script, one GUIOP_MOUSE_* a step; the longest step's time in *longest
// and what it was in *what, when it beats what they hold.
// `after`, when given, is called after each step.
void Mouse(host::Patch& patch, const MouseScript& script, double* longest = nullptr,
           std::string* what = nullptr, const MouseCallHook& after = nullptr);
// The GUI opened over a running patch, painted, clicked and told of pin
// changes; left open for the patch's close. True when there is no GUI.
bool ExerciseGui(Context& c, host::Patch& patch, Driver& driver, std::string* problem);

// An edge-case run: start-up with `options`, blocks, the GUI, the close. The
// number of pins the module described in *descriptions, when it is given.
bool Survive(Context& c, const host::PatchOptions& options, size_t* descriptions,
             std::string* problem);

}  // namespace validate
}  // namespace modrun
