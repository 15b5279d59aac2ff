// A host for measuring and counting: it drives one audio instance of a
// loaded module library the way the host program does, and answers every
// request from a few fields. It records nothing and allocates nothing once
// the instance is open, so neither its bookkeeping nor its memory shows up in
// what the module is measured by.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "SEEvents.h"
#include "SEPin.h"
#include "SERecords.h"
#include "sehost/module_library.h"

namespace bench {

class QuietHost {
 public:
  // makeModule, the sample rate, the block size, the pin descriptions and
  // Open; then each float pin's member points at a block of the host's own.
  // Check ok() before anything else.
  QuietHost(const host::ModuleLibrary& library, int32_t block_size);
  ~QuietHost();  // MODOP_CLOSE
  QuietHost(const QuietHost&) = delete;
  QuietHost& operator=(const QuietHost&) = delete;

  bool ok() const { return m_record != nullptr; }
  const std::string& error() const { return m_error; }

  // Input changes at the current clock, delivered as EVT_PIN_STATUS.
  void SetFloat(int32_t pin, float value);   // the whole block holds it
  void SetBits(int32_t pin, uint32_t bits);  // the same for a value that is bits, not sound
  void SetList(int32_t pin, int16_t value);
  void SetText(int32_t pin, const char* text);  // borrowed: must outlive its use
  // The member points at the caller's block of samples, which streams.
  void Stream(int32_t pin, const float* samples);
  // Hands the next block's samples of a streaming input over by moving its
  // member, as a host whose buffers move does: no copy.
  void Feed(int32_t pin, const float* samples);
  // The input signals a change and keeps its value (a store's new content).
  void Signal(int32_t pin) { Status(pin, PIN_STATUS_CHANGED); }
  void Midi(int32_t pin, int32_t word);
  // Any event at the current clock.
  void Deliver(int32_t type, int32_t int_value, intptr_t ptr_value);

  // One block from offset 0. RunBlock skips the call while the module sleeps,
  // as the host program does; CallBlock calls it all the same.
  void RunBlock();
  void CallBlock();

  SEProcessEntry Entry() const { return m_record->process; }
  SEModuleInstance* Record() const { return m_record; }
  float* Buffer(int32_t pin) { return m_buffers[size_t(pin)].data(); }
  bool Asleep() const { return m_asleep; }

  // The requests that carry something out, counted.
  int32_t sleep_requests = 0;
  int32_t midi_sent = 0;

  static int32_t SE_CDECL Callback(void* instance, int32_t opcode, int32_t index, int32_t value,
                                   void* ptr, float opt);

 private:
  void Status(int32_t pin, int32_t status);
  void Deliver(SEModuleEvent event);

  std::string m_error;
  SEModuleInstance* m_record = nullptr;
  int32_t m_block_size;
  uint32_t m_clock = 0;  // the first sample of the current block
  bool m_asleep = false;
  std::vector<void*> m_members;               // per pin; null when unbound
  std::vector<std::vector<float>> m_buffers;  // per pin; empty but for float pins
  std::vector<int32_t> m_shared_block;
};

}  // namespace bench
