#include "fake_host.h"

// Only one fake host is alive at a time; the C callback finds it here.
static FakeHost* current = nullptr;

FakeHost::FakeHost() { current = this; }
FakeHost::~FakeHost() { current = nullptr; }

int32_t SE_CDECL FakeHost::Callback(void* instance, int32_t opcode, int32_t index, int32_t value,
                                    void* ptr, float opt) {
  HostCall call{instance, opcode, index, value, ptr, opt};
  current->calls.push_back(call);
  if (current->on_call) current->on_call(call);
  auto found = current->answers.find(opcode);
  return found != current->answers.end() ? found->second : 0;
}

std::vector<HostCall> FakeHost::CallsOf(int32_t opcode) const {
  std::vector<HostCall> out;
  for (const HostCall& c : calls)
    if (c.opcode == opcode) out.push_back(c);
  return out;
}
