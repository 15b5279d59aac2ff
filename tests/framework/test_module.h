// A module with configurable pin descriptions and counted hooks.
#pragma once

#include <stdexcept>
#include <string>
#include <vector>

#include "SEModule_base.h"

// The public vectors and strings are filled by the hooks in call order, so tests read them as a
// log; descriptions and hooks_throw are set by the test before it dispatches.
class TestModule : public SEModule_base {
 public:
  TestModule(SEHostCallback callback, int32_t handle, bool* destroyed = nullptr)
      : SEModule_base(callback, handle), m_destroyed(destroyed) {}
  ~TestModule() override {
    if (m_destroyed != nullptr) *m_destroyed = true;
  }

  bool DescribePin(int32_t index, SEPinProperties* properties) override {
    // Logged before the range check, so refused indexes such as -1 or one past the end show up in
    // the order of calls as well.
    described.push_back(index);
    if (index < 0 || index >= static_cast<int32_t>(descriptions.size())) return false;
    *properties = descriptions[index];
    return true;
  }
  void OnInputStatusChange(SEPin* pin) override {
    // The entry is stored before the possible throw, so a test can tell a hook that failed from
    // one that was not reached.
    status_seen.push_back({pin->m_pin_index, pin->m_status});
    ThrowIfAsked();
  }
  void OnMidiData(int32_t time_stamp, int32_t message, int16_t extra) override {
    midi.push_back({time_stamp, message, extra});
    ThrowIfAsked();
  }
  void Close() override { hooks += "Close;"; }
  void OnHostNotice() override {
    hooks += "Notice;";
    ThrowIfAsked();
  }
  void OnHostNoticeValue(int32_t value) override {
    hooks += "NoticeValue(" + std::to_string(value) + ");";
  }
  void OnHostMessage(int32_t value, int32_t index, void*) override {
    hooks += "Message(" + std::to_string(value) + "," + std::to_string(index) + ");";
  }

  void RoutineA(int32_t, int32_t count) { routine_a_samples += count; }
  void RoutineB(int32_t, int32_t count) { routine_b_samples += count; }

  // Gives tests the raw array, so they can tell no array from an array without initialised pins.
  SEPin* Pins() { return m_pins; }

  struct Status {
    int32_t pin, status;
  };
  struct Midi {
    int32_t time_stamp, message;
    int16_t extra;
  };

  std::vector<SEPinProperties> descriptions;
  std::vector<int32_t> described;
  std::vector<Status> status_seen;
  std::vector<Midi> midi;
  std::string hooks;
  int32_t routine_a_samples = 0;
  int32_t routine_b_samples = 0;
  bool hooks_throw = false;  // the status, MIDI and notice hooks throw once they have logged

 private:
  void ThrowIfAsked() const {
    if (hooks_throw) throw std::runtime_error("a hook failed");
  }

  // May be null. It points to a flag owned by the test, which has to outlive the module.
  bool* m_destroyed;
};

inline SEPinProperties Describe(int32_t datatype, int32_t flags = 0, void* variable = nullptr,
                                int32_t direction = DR_IN) {
  // Value initialisation zeroes the fields not set below, so two descriptions made with the same
  // arguments agree in them.
  SEPinProperties p{};
  p.variable_ptr = variable;
  p.direction = direction;
  p.datatype = datatype;
  p.name = "pin";
  p.flags = flags;
  return p;
}
