#include "validate_calls.h"

#include <xmmintrin.h>

#include <cstdio>
#include <cstring>

#include "SEDispatchOps.h"
#include "alloc_hook.h"
#include "child_process.h"
#include "console_watch.h"
#include "gdi_watch.h"
#include "heap_faults.h"
#include "process_state.h"

namespace modrun {
namespace validate {

namespace {

// The control bits only. The sticky exception flags (bits 0 to 5) record
// what arithmetic happened, which is the module's business: raising
// "inexact" is what every float sum does, and clearing them harms nobody.
constexpr uint32_t MXCSR_CONTROL = 0xFFC0;
// The complement of MXCSR_CONTROL within the low 16 bits: when a changed state is undone, these
// bits come from after the call and the others from before it.
constexpr uint32_t MXCSR_FLAGS = 0x003F;
constexpr uint32_t MXCSR_DAZ = 0x0040;
// Bits 7 to 12, so a shift right by 7 puts them in the order MaskNames reads.
constexpr uint32_t MXCSR_MASKS = 0x1F80;
constexpr uint32_t MXCSR_ROUNDING = 0x6000;
constexpr uint32_t MXCSR_FTZ = 0x8000;
// The x87 exception masks, precision and rounding; the infinity bit means
// nothing since the 387, and the rest is reserved.
constexpr uint16_t X87_CONTROL = 0x0F3F;
constexpr uint16_t X87_MASKS = 0x003F;
constexpr uint16_t X87_PRECISION = 0x0300;
constexpr uint16_t X87_ROUNDING = 0x0C00;

// Nested calls (a pin notice inside a GUI request) go no deeper than this.
constexpr int DEPTH = 64;

struct Frame {
  host::ModuleCall call;
  CpuState state;
  bool inside;  // whether the module's code ran when this call began
  bool armed;   // a failing allocation was asked for in it
};

// Entries 0 to depth - 1 are the calls now running, outermost first.
Frame frames[DEPTH];
int depth = 0;
// Frames past DEPTH are counted but not kept.
int overflow = 0;
// Whether the module's code runs now: inside a call and not in a request.
bool inside = false;
// The value of `inside` before each open request, so that a request made within a nested call
// gives back the right one.
bool inside_stack[DEPTH];
int request_depth = 0;
uint64_t watched[CALL_KINDS] = {};
// Set once and then kept: later changes are still undone, but not recorded.
std::optional<StateChange> first_change;

struct Armed {
  bool on = false;
  host::ModuleCall::Kind kind = host::ModuleCall::Kind::Make;
  int32_t opcode = 0;
  int64_t n = 0;
};
Armed armed;
bool failure_happened = false;

// fldcw loads from memory only, hence the local copy for the "m" operand.
void WriteCpuState(const CpuState& state) {
  _mm_setcsr(state.mxcsr);
  const uint16_t x87 = state.x87;
  __asm__ volatile("fldcw %0" : : "m"(x87));
}

// Takes the field already shifted down to bit 0 and ignores what lies above it. SSE and x87 encode
// rounding alike, so one table serves both: 0x6000 >> 13 and 0x0C00 >> 10 both give 3, "toward
// zero".
std::string RoundingName(uint32_t bits) {
  static const char* const NAMES[] = {"to nearest", "down", "up", "toward zero"};
  return NAMES[bits & 3];
}

std::string PrecisionName(uint32_t bits) {
  static const char* const NAMES[] = {"24 bits", "reserved", "53 bits", "64 bits"};
  return NAMES[bits & 3];
}

// "invalid, division by zero" for the mask bits set in `bits` (x87 and SSE
// share their order: invalid, denormal, zero divide, overflow, underflow,
// precision).
std::string MaskNames(uint32_t bits) {
  static const char* const NAMES[] = {"invalid",  "denormal",  "division by zero",
                                      "overflow", "underflow", "inexact"};
  std::string text;
  for (int k = 0; k < 6; ++k) {
    if ((bits & (1u << k)) == 0) continue;
    if (!text.empty()) text += ", ";
    text += NAMES[k];
  }
  return text;
}

void Add(std::string* text, const std::string& part) {
  if (!text->empty()) *text += ", ";
  *text += part;
}

}  // namespace

uint32_t BlockTag(const host::ModuleCall& call) {
  return static_cast<uint32_t>(call.kind) << 16 | (static_cast<uint32_t>(call.opcode) & 0xFFFF);
}

std::string BlockTagName(uint32_t tag) {
  host::ModuleCall call;
  call.kind = static_cast<host::ModuleCall::Kind>(tag >> 16);
  call.opcode = static_cast<int16_t>(tag & 0xFFFF);
  switch (call.kind) {
    case host::ModuleCall::Kind::Process:
      return "a process call";
    case host::ModuleCall::Kind::Event:
      return "an event call";
    case host::ModuleCall::Kind::Audio:
    case host::ModuleCall::Kind::Gui:
      return host::CallKey(call);
    default:
      return host::CallName(call);
  }
}

namespace {

// The kinds of call that hung in an earlier task, which this child must
// not make again.
constexpr int MOST_NOT_AGAIN = 16;
char not_again[MOST_NOT_AGAIN][CALL_KEY_SIZE];
int not_again_count = 0;

// The key of each frame, for the call the child is in once an inner one ends.
char frame_keys[DEPTH][CALL_KEY_SIZE];

}  // namespace

void NotAgain(const std::string& key) {
  if (not_again_count == MOST_NOT_AGAIN) return;
  std::snprintf(not_again[not_again_count++], CALL_KEY_SIZE, "%s", key.c_str());
}

void SetActivityTo(const host::ModuleCall& call) {
  char name[160];
  host::FormatCall(call, name, sizeof name);
  SetActivity("%s", name);
}

void CallBegins(const host::ModuleCall& call) {
  char key[CALL_KEY_SIZE];
  host::CallKey(call, key, sizeof key);
  for (int k = 0; k < not_again_count; ++k) {
    if (std::strcmp(key, not_again[k]) == 0) StopBefore(key);
  }
  if (depth < DEPTH) std::memcpy(frame_keys[depth], key, sizeof key);
  SetCallKey(key);
  ++watched[static_cast<int>(call.kind)];
  if (depth >= DEPTH) {
    ++overflow;
    return;
  }
  Frame& frame = frames[depth];
  frame.call = call;
  frame.state = ReadCpuState();
  frame.inside = inside;
  frame.armed = armed.on && depth == 0 && armed.kind == call.kind && armed.opcode == call.opcode;
  ++depth;
  // The host's own work first, while its allocations are still its own.
  if (depth == 1) {
    gdi_watch::CallBegins();
    process_state::Before();
    console_watch::Before();
  }
  if (call.kind == host::ModuleCall::Kind::Gui && call.opcode == GUIOP_PAINT)
    gdi_watch::PaintBegins(reinterpret_cast<const void*>(static_cast<intptr_t>(call.index)));
  // The loader runs the library's initialisers among its own work: its
  // blocks are no business of the module's heap.
  inside = call.kind != host::ModuleCall::Kind::Load;
  alloc_hook::SetInside(inside, BlockTag(call));
  if (frame.armed) {
    armed.on = false;
    alloc_hook::FailAllocation(armed.n);
  }
}

void CallEnds() {
  if (overflow > 0) {
    --overflow;
    return;
  }
  if (depth == 0) return;
  const Frame frame = frames[--depth];
  SetCallKey(depth > 0 ? frame_keys[depth - 1] : "");
  const CpuState after = ReadCpuState();
  if (frame.armed) {
    failure_happened = alloc_hook::FailureHappened();
    alloc_hook::FailAllocation(-1);
  }
  inside = frame.inside;
  alloc_hook::SetInside(inside, depth > 0 ? BlockTag(frames[depth - 1].call) : 0);
  if ((after.mxcsr & MXCSR_CONTROL) != (frame.state.mxcsr & MXCSR_CONTROL) ||
      (after.x87 & X87_CONTROL) != (frame.state.x87 & X87_CONTROL)) {
    // Undone, the flags as the call left them: the host runs on as its own.
    WriteCpuState(CpuState{(frame.state.mxcsr & MXCSR_CONTROL) | (after.mxcsr & MXCSR_FLAGS),
                           frame.state.x87});
    if (!first_change) first_change = StateChange{host::CallName(frame.call), frame.state, after};
  }
  const bool gui =
      frame.call.kind == host::ModuleCall::Kind::Gui ||
      (frame.call.kind == host::ModuleCall::Kind::Make && frame.call.opcode == MODULE_TYPE_GUI);
  const bool paint =
      frame.call.kind == host::ModuleCall::Kind::Gui && frame.call.opcode == GUIOP_PAINT;
  if (depth == 0) {
    const std::string changed = process_state::After();
    if (!changed.empty()) process_state::Note(host::CallName(frame.call), changed);
    NoteHeapFaults(host::CallName(frame.call));
    const std::string wrote = console_watch::After();
    if (!wrote.empty()) console_watch::Note(host::CallName(frame.call), wrote);
  }
  if (paint) gdi_watch::PaintEnds();
  if (depth == 0 && gdi_watch::CallEnds()) {
    using gdi_watch::Side;
    gdi_watch::NameNewObjects(host::CallName(frame.call), paint ? Side::Paint
                                                          : gui ? Side::Gui
                                                                : Side::Audio);
  }
}

// While the host serves a request its allocations are its own, so the hook is switched off with
// tag 0. A call the host makes meanwhile sets `inside` again and, at its end, returns it to false.
void RequestBegins() {
  if (request_depth < DEPTH) inside_stack[request_depth] = inside;
  ++request_depth;
  inside = false;
  alloc_hook::SetInside(false, 0);
}

// The tag is rebuilt from the innermost kept call, as the one that made the request is still
// running.
void RequestEnds() {
  if (request_depth == 0) return;
  --request_depth;
  if (request_depth < DEPTH) inside = inside_stack[request_depth];
  alloc_hook::SetInside(inside, depth > 0 ? BlockTag(frames[depth - 1].call) : 0);
}

uint64_t CallsWatched(host::ModuleCall::Kind kind) { return watched[static_cast<int>(kind)]; }

void FailInNextCall(host::ModuleCall::Kind kind, int32_t opcode, int64_t n) {
  armed = Armed{n >= 0, kind, opcode, n};
  failure_happened = false;
}

bool FailureHappenedInCall() { return failure_happened; }

// fnstcw is the form that does not wait for pending x87 exceptions, so reading the state cannot
// raise one.
CpuState ReadCpuState() {
  uint16_t x87 = 0;
  __asm__ volatile("fnstcw %0" : "=m"(x87));
  return CpuState{_mm_getcsr(), x87};
}

const std::optional<StateChange>& FirstStateChange() { return first_change; }

// Empty when no control bit named here differs. Sticky flags are left out of both the comparison
// and the printed values.
std::string StateDifference(const CpuState& before, const CpuState& after) {
  std::string sse, x87;
  const uint32_t b = before.mxcsr, a = after.mxcsr;
  if ((b & MXCSR_ROUNDING) != (a & MXCSR_ROUNDING))
    Add(&sse, "rounding " + RoundingName(b >> 13) + " -> " + RoundingName(a >> 13));
  if ((b & MXCSR_FTZ) != (a & MXCSR_FTZ))
    Add(&sse, std::string("flush-to-zero ") + ((a & MXCSR_FTZ) ? "on" : "off"));
  if ((b & MXCSR_DAZ) != (a & MXCSR_DAZ))
    Add(&sse, std::string("denormals-are-zero ") + ((a & MXCSR_DAZ) ? "on" : "off"));
  // A set bit masks an exception, so one that was set and is now clear means unmasked. From 0x1F80
  // to 0x1D80 the lost bit is 0x0200; shifted by 7 it is 4, bit 2, "division by zero".
  const uint32_t unmasked = (b & ~a & MXCSR_MASKS) >> 7, masked = (a & ~b & MXCSR_MASKS) >> 7;
  if (unmasked != 0) Add(&sse, "exceptions unmasked: " + MaskNames(unmasked));
  if (masked != 0) Add(&sse, "exceptions masked: " + MaskNames(masked));
  const uint32_t xb = before.x87, xa = after.x87;
  // For example 0x037F to 0x027F: the fields are 3 and 2, which reads "precision 64 bits -> 53
  // bits".
  if ((xb & X87_PRECISION) != (xa & X87_PRECISION))
    Add(&x87, "precision " + PrecisionName(xb >> 8) + " -> " + PrecisionName(xa >> 8));
  if ((xb & X87_ROUNDING) != (xa & X87_ROUNDING))
    Add(&x87, "rounding " + RoundingName(xb >> 10) + " -> " + RoundingName(xa >> 10));
  // An x87 mask bit set means the exception is masked, as in the MXCSR.
  const uint32_t x87_unmasked = xb & ~xa & X87_MASKS, x87_masked = xa & ~xb & X87_MASKS;
  if (x87_unmasked != 0) Add(&x87, "exceptions unmasked: " + MaskNames(x87_unmasked));
  if (x87_masked != 0) Add(&x87, "exceptions masked: " + MaskNames(x87_masked));
  char registers[96];
  std::string text;
  if (!sse.empty()) {
    std::snprintf(registers, sizeof registers, "the SSE control register 0x%04x -> 0x%04x (",
                  static_cast<unsigned>(b & MXCSR_CONTROL),
                  static_cast<unsigned>(a & MXCSR_CONTROL));
    text = registers + sse + ")";
  }
  if (!x87.empty()) {
    std::snprintf(registers, sizeof registers, "the x87 control word 0x%04x -> 0x%04x (",
                  static_cast<unsigned>(xb & X87_CONTROL), static_cast<unsigned>(xa & X87_CONTROL));
    text += (text.empty() ? "" : "; ") + std::string(registers) + x87 + ")";
  }
  return text;
}

}  // namespace validate
}  // namespace modrun
