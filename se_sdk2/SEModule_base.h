// The audio module base: turns the host's opcodes into virtual operations,
// builds the pins on open, and lets the module choose the routine the host
// calls for every stretch of samples.
#pragma once

#include <cstdint>

#include "SEAssert.h"
#include "SEDispatchOps.h"
#include "SEEvents.h"
#include "SEHostOps.h"
#include "SEPin.h"
#include "SERecords.h"

// Each deliverable sets these when it compiles the framework in.
#ifndef SE_AUDIO_MAGIC
#error "SE_AUDIO_MAGIC names the deliverable's audio-instance magic"
#endif
#ifndef SE_ROUTINE_HANDLE_WORDS
#error "SE_ROUTINE_HANDLE_WORDS gives the byte size of a routine handle in 32-bit words"
#endif
static_assert(SE_ROUTINE_HANDLE_WORDS >= 1, "a routine handle holds at least its entry");

// A processing routine as the framework hands it to the host: the entry that
// the host calls directly with (object, buffer offset, sample count), padded
// to the handle size the deliverable's host expects. Handles are equal when
// all their words are.
struct ProcessRoutine {
  SEProcessEntry entry;
#if SE_ROUTINE_HANDLE_WORDS > 1
  int32_t reserved[SE_ROUTINE_HANDLE_WORDS - 1];
#endif
  bool operator==(const ProcessRoutine& other) const;
  bool operator!=(const ProcessRoutine& other) const { return !(*this == other); }
};
static_assert(sizeof(ProcessRoutine) == 4 * SE_ROUTINE_HANDLE_WORDS, "routine handle size");

namespace se_detail {
template <typename T>
struct RoutineClass;
template <typename C>
struct RoutineClass<void (C::*)(int32_t, int32_t)> {
  using type = C;
};

// The entry the host calls: the member routine itself, inlined behind the C
// calling convention.
template <auto Member>
void SE_CDECL RoutineEntry(void* object, int32_t buffer_offset, int32_t sample_count) {
  using C = typename RoutineClass<decltype(Member)>::type;
  (static_cast<C*>(static_cast<SEModule_base*>(object))->*Member)(buffer_offset, sample_count);
}
}  // namespace se_detail

// The handle of a module's member routine `void C::Routine(int32_t, int32_t)`:
// SetProcessRoutine(Routine<&C::ProcessSomething>()).
// A routine itself is [process] may: host, routine, send, HOSTOP_SLEEP.
// must not: alloc, lock, system calls, a test of a setting per sample. It
// fills every output for exactly its stretch, also when it sleeps.
template <auto Member>
constexpr ProcessRoutine Routine() {
  ProcessRoutine routine{};
  routine.entry = &se_detail::RoutineEntry<Member>;
  return routine;
}

// Call rules. Each hook and service below carries one line: when the host
// calls it, and what the code there may and must not do.
//   [open]     inside MODOP_OPEN
//   [between]  a dispatcher opcode, before or after open, never during a
//              processing or an event call
//   [event]    inside an event call, between two stretches, with the
//              sample clock at the event's time
//   [process]  inside a processing call, for one stretch of samples
//   [any]      any of these; [never] nothing calls it; an opcode or export
//              name: inside that call only
//   alloc: allocate or free memory; host: send requests (CallHost);
//   routine: SetProcessRoutine; send: HOSTOP_SEND_MIDI and pin status
// The host calls one instance one entry at a time, so hooks and routines
// share the module's fields without locks; instances share nothing.
class SEModule_base {
 public:
  // [makeModule] may: alloc. must not: send. The base keeps the callback and asks nothing.
  SEModule_base(SEHostCallback callback, int32_t host_handle);

  // Virtual operations, in the slot order the host interface knows them by.
  // [MODOP_CLOSE] may: alloc (free), host. must not: send. Runs after Close().
  virtual ~SEModule_base();
  // [event] may: host, routine, send. must not: alloc, lock, block. Choose the routine here.
  virtual void OnInputStatusChange(SEPin* pin);
  // [event] may: host, routine, send. must not: alloc. Override only to see every event first.
  virtual void HandleEvent(SEModuleEvent* e);
  // [between] may: alloc, host, routine. must not: send. Pass unknown opcodes to the base.
  virtual int32_t Dispatch(int32_t opcode, int32_t index, int32_t value, void* ptr, float opt);
  // [open] may: alloc, host, routine. must not: send, read pin values. Call the base once.
  virtual void Open();
  // [between] may: alloc (free), host. must not: send. The object is deleted right after.
  virtual void Close();
  // [never] the framework never calls it.
  virtual void Reserved6(int32_t, int32_t);
  // [between] may: alloc, routine. must not: send. Any time and again, before or after open.
  virtual void SetSampleRate(float rate);
  // [between] may: alloc, routine. must not: send. Any time and again, up to the host's largest.
  virtual void SetBlockSize(int32_t size);
  // [any] may: nothing but read. must not: host.
  virtual float SampleRate();
  // [any] may: nothing but read. must not: host.
  virtual int32_t BlockSize();
  // [between, open] may: host (its version). must not: alloc, send. False for -1, past the last.
  virtual bool DescribePin(int32_t index, SEPinProperties* properties);
  // [never] the framework never calls it.
  virtual bool Reserved12(int32_t);
  // [never] the framework never calls it.
  virtual bool Reserved13(int32_t);
  // [between] may: alloc, host, routine. must not: send.
  virtual void OnHostNotice();
  // [between] may: alloc, host, routine. must not: send. After OnHostNotice, index > 0 only.
  virtual void OnHostNoticeValue(int32_t value);
  // [event] may: host, routine, send. must not: alloc, lock, block. Send at `time_stamp`.
  virtual void OnMidiData(int32_t time_stamp, int32_t message, int16_t extra);
  // [between] may: alloc, host, routine. must not: send.
  virtual void OnHostMessage(int32_t value, int32_t index, void* ptr);

  // [open, between, event, process] the request reaches the host, or yields 0 without a callback.
  int32_t CallHost(int32_t opcode, int32_t index = 0, int32_t value = 0, void* ptr = nullptr,
                   float opt = 0.0f);
  // [event, process] asks the host every time; in a routine, the clock of offset 0 only.
  int32_t SampleClock();
  // [open, between, event, process] after Open, with a number below the host's pin count.
  SEPin* GetPin(int32_t index);
  // [open, between, event, process] one compare, one store, one request; allocates nothing.
  void SetProcessRoutine(const ProcessRoutine& routine);

  SEModuleInstance* Instance() { return &m_instance; }
  const ProcessRoutine& CurrentRoutine() const { return m_process_routine; }
  // Pins that Open initialised: numbers 0 .. InitialisedPinCount() - 1.
  int32_t InitialisedPinCount() const { return m_initialised_pins; }

 protected:
  SEHostCallback m_host_callback;
  SEModuleInstance m_instance;
  SEPin* m_pins = nullptr;
  ProcessRoutine m_process_routine;

 private:
  void ProcessNothing(int32_t buffer_offset, int32_t sample_count);

  int32_t m_initialised_pins = 0;
};

// What the audio `dispatcher` and `event_handler` entries of a record forward to.
int32_t SE_CDECL SEAudioDispatch(SEModuleInstance* instance, int32_t opcode, int32_t index,
                                 int32_t value, void* ptr, float opt);
void SE_CDECL SEAudioEvent(void* object, SEModuleEvent* event);
