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

#include "sehost/module_call.h"

namespace modrun {
namespace validate {

// Every call is a host::ModuleCall (sehost/module_call.h), named by
// host::CallName and host::CallKey.
using host::CALL_KEY_SIZE;
using host::CALL_KINDS;

// A kind of call that hung in an earlier task: the child ends (StopBefore)
// when it would make one again, instead of hanging in it once more.
void NotAgain(const std::string& key);
// Says so on the report channel and ends the child.
[[noreturn]] void StopBefore(const char* key);

// What the module's heap blocks are marked with: the kind of call and its
// opcode, all that fits beside a block; named as CallKey names the call,
// with a process call's or an event's own words.
uint32_t BlockTag(const host::ModuleCall& call);
std::string BlockTagName(uint32_t tag);

// The call as the child's activity (SetActivity), by its one name; formats
// only.
void SetActivityTo(const host::ModuleCall& call);

void CallBegins(const host::ModuleCall& call);
void CallEnds();
// A request of the module to the host: the host's own work until it ends.
void RequestBegins();
void RequestEnds();

// A call a check makes by hand, watched as the patch's are.
class InCall {
 public:
  explicit InCall(const host::ModuleCall& call) { CallBegins(call); }
  ~InCall() { CallEnds(); }
  InCall(const InCall&) = delete;
  InCall& operator=(const InCall&) = delete;
};

// Calls watched so far, of each kind.
uint64_t CallsWatched(host::ModuleCall::Kind kind);

// In the next outermost call of this kind and opcode (Make: the module
// type), the module's `n`th allocation (0: its first) fails; negative: none.
void FailInNextCall(host::ModuleCall::Kind kind, int32_t opcode, int64_t n);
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

}  // namespace validate
}  // namespace modrun
