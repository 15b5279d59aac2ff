// A host callback that records every request and answers from a small table,
// for tests that look at the framework from the host's side.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <vector>

#include "SERecords.h"

struct HostCall {
  void* instance;
  int32_t opcode;
  int32_t index;
  int32_t value;
  void* ptr;
  float opt;
};

class FakeHost {
 public:
  FakeHost();
  ~FakeHost();

  static int32_t SE_CDECL Callback(void* instance, int32_t opcode, int32_t index, int32_t value,
                                   void* ptr, float opt);

  std::vector<HostCall> calls;
  std::map<int32_t, int32_t> answers;  // opcode -> result
  // Runs inside the call, before the answer, to look at the caller's state.
  std::function<void(const HostCall&)> on_call;

  std::vector<HostCall> CallsOf(int32_t opcode) const;
};
