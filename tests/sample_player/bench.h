// The module object driven directly, as the host would drive it, with the
// fake host answering: for tests that look at fields and routine names.
#pragma once

#include <cstdint>
#include <vector>

#include "fake_host.h"
#include "module.h"
#include "module_probe.h"
#include "sehost/sample_store.h"

namespace korvath {

class Bench {
 public:
  // Sample buffers of `buffer_size` (0: the block size), for hosts that call
  // with more samples than the block size they gave; `null_callback` gives
  // the module no callback at all.
  explicit Bench(int32_t host_version = 200000, int32_t pin_count = PIN_COUNT,
                 int32_t block_size = 64, int32_t buffer_size = 0, bool null_callback = false);
  ~Bench();

  Module& module() { return *m_module; }
  ModuleProbe probe() { return ModuleProbe(*m_module); }
  FakeHost& host() { return m_host; }

  // Input changes at the current clock, as status events.
  void Static(int32_t pin, float value);
  void Stream(int32_t pin, const std::vector<float>& samples);
  void Choice(int32_t pin, int16_t value);
  void Link(uint32_t bits);
  // `content` as slot 0's record, its values in `values`; every other slot
  // empty. Not linked yet.
  void Load(const host::SampleContent& content);
  // Active ON, a mono or stereo record in slot 0, ratios 1, gate released.
  void Ready(bool stereo = false);

  void Process(int32_t start, int32_t count);
  ProcessRoutine Installed() { return m_module->CurrentRoutine(); }

  SampleRecord table[SAMPLE_RECORD_COUNT]{};
  std::vector<float> values;  // slot 0's samples: both channels, each with its value after
  std::vector<float> buffers[PIN_COUNT];

 private:
  void Deliver(int32_t pin, int32_t status);

  FakeHost m_host;
  Module* m_module;
  void* m_members[PIN_COUNT] = {};
};

}  // namespace korvath
