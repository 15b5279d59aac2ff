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
template <auto Member>
constexpr ProcessRoutine Routine() {
  ProcessRoutine routine{};
  routine.entry = &se_detail::RoutineEntry<Member>;
  return routine;
}

class SEModule_base {
 public:
  SEModule_base(SEHostCallback callback, int32_t host_handle);

  // Virtual operations, in the slot order the host interface knows them by.
  virtual ~SEModule_base();
  virtual void OnInputStatusChange(SEPin* pin);
  virtual void HandleEvent(SEModuleEvent* e);
  virtual int32_t Dispatch(int32_t opcode, int32_t index, int32_t value, void* ptr, float opt);
  virtual void Open();
  virtual void Close();
  virtual void Reserved6(int32_t, int32_t);
  virtual void SetSampleRate(float rate);
  virtual void SetBlockSize(int32_t size);
  virtual float SampleRate();
  virtual int32_t BlockSize();
  virtual bool DescribePin(int32_t index, SEPinProperties* properties);
  virtual bool Reserved12(int32_t);
  virtual bool Reserved13(int32_t);
  virtual void OnHostNotice();
  virtual void OnHostNoticeValue(int32_t value);
  virtual void OnMidiData(int32_t time_stamp, int32_t message, int16_t extra);
  virtual void OnHostMessage(int32_t value, int32_t index, void* ptr);

  // The request reaches the host, or yields 0 without a callback.
  int32_t CallHost(int32_t opcode, int32_t index = 0, int32_t value = 0, void* ptr = nullptr,
                   float opt = 0.0f);
  int32_t SampleClock();
  SEPin* GetPin(int32_t index);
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
