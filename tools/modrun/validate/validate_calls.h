// Every call into the module, watched from the child that runs the checks:
// the processor state each one leaves behind, which heap blocks are the
// module's (alloc_hook), which GDI objects it made and what a paint leaves
// in the host's DC (gdi_watch). The watcher of validate_run.h tells of the
// calls a patch makes; a check that calls the module by hand says so with
// an InCall.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "sehost/patch.h"

namespace modrun {
namespace validate {

struct Call {
  enum class Kind : uint8_t { Load, Properties, Make, Audio, Gui, Process, Event };
  Kind kind;
  int32_t opcode = 0;  // Make: the module type; Audio, Gui: the opcode; Event: the event type
  int32_t index = 0;   // Audio, Gui: the index argument (GUIOP_PAINT: the DC); Process: the offset
  int32_t value = 0;   // Audio, Gui: the value argument; Process: the count
  uint32_t clock = 0;  // Process, Event: the host's clock
  const void* ptr = nullptr;  // Gui: the panel record of paint and mouse calls
};
constexpr int CALL_KINDS = 7;

Call FromEntry(const host::ModuleEntry& entry);
Call FromModuleCall(const host::ModuleCall& call);

// "MODOP_OPEN", "GUIOP_PAINT at 320x200", "process (offset 0, count 64) at clock 1024".
std::string CallName(const Call& call);

// The kind of a call, zero-ended into `key`: "makeModule", "MODOP_OPEN",
// "GUIOP_PAINT", "process". Formats only: it runs as every call begins.
constexpr size_t CALL_KEY_SIZE = 64;
void CallKey(const Call& call, char* key, size_t size);

// A kind of call that hung in an earlier task: the child ends (StopBefore)
// when it would make one again, instead of hanging in it once more.
void NotAgain(const std::string& key);
// Says so on the report channel and ends the child.
[[noreturn]] void StopBefore(const char* key);

// What the module's heap blocks are marked with: the kind of call and its
// opcode, all that fits beside a block.
uint32_t BlockTag(const Call& call);
std::string BlockTagName(uint32_t tag);

void CallBegins(const Call& call);
void CallEnds();
// A request of the module to the host: the host's own work until it ends.
void RequestBegins();
void RequestEnds();

// A call a check makes by hand, watched as the patch's are.
class InCall {
 public:
  explicit InCall(const Call& call) { CallBegins(call); }
  ~InCall() { CallEnds(); }
  InCall(const InCall&) = delete;
  InCall& operator=(const InCall&) = delete;
};

// Calls watched so far, of each kind.
uint64_t CallsWatched(Call::Kind kind);

// In the next outermost call of this kind and opcode (Make: the module
// type), the module's `n`th allocation (0: its first) fails; negative: none.
void FailInNextCall(Call::Kind kind, int32_t opcode, int64_t n);
// Whether it did, in the call armed last.
bool FailureHappenedInCall();

// --------------------------------------------------------------- processor state

// The SSE control and status register and the x87 control word.
struct CpuState {
  uint32_t mxcsr;
  uint16_t x87;
};
CpuState ReadCpuState();

struct StateChange {
  std::string call;
  CpuState before;
  CpuState after;
};

// The first call that left the processor's control state other than it
// found it. Each such change is undone once seen, so that the host and the
// later calls run as they would without it.
const std::optional<StateChange>& FirstStateChange();

// "the SSE rounding nearest -> toward zero, flush-to-zero on", or empty when
// the control bits agree.
std::string StateDifference(const CpuState& before, const CpuState& after);

// "MODOP_OPEN", "GUIOP_PAINT": the names of the opcodes a host sends; null
// for one without a name.
const char* AudioOpcodeName(int32_t opcode);
const char* GuiOpcodeName(int32_t opcode);

}  // namespace validate
}  // namespace modrun
