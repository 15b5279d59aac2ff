// Shared by the host's tests: where the test libraries are, a patch of the
// probe module, and the probe's reports decoded.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "probe_protocol.h"
#include "sehost/patch.h"

inline std::string TestLibrary(const std::string& name) {
  return std::string(SEHOST_TEST_LIB_DIR) + "/" + name + SEHOST_TEST_LIB_SUFFIX;
}

// GoogleTest builds a new fixture for each test, so SetUp loads the probe library again every
// time.
class ProbeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    m_library = host::ModuleLibrary::Load(TestLibrary("ProbeModule"), &error);
    ASSERT_TRUE(m_library) << error;
  }

  // A failed creation is recorded and null is returned, since ASSERT_TRUE works only in functions
  // returning void. Check the result before dereferencing it.
  std::unique_ptr<host::Patch> MakePatch(const host::PatchOptions& options = {}) {
    std::string error;
    std::unique_ptr<host::Patch> patch = host::Patch::Create(*m_library, options, &error);
    EXPECT_TRUE(patch) << error;
    return patch;
  }

  // A patch held as a local of a test body is destroyed before the fixture, and so before this
  // library.
  std::unique_ptr<host::ModuleLibrary> m_library;
};

// The probe sends its 32-bit clock in a pointer argument. Narrowing undoes the sign extension of a
// 64-bit build: 0x80000000 arrives as 0xFFFFFFFF80000000 and becomes 0x80000000 again.
inline uint32_t AsClock(intptr_t ptr) { return static_cast<uint32_t>(ptr); }

// REPORT_STATUS followed by its REPORT_VALUE.
struct StatusSeen {
  int32_t pin;
  int32_t status;
  uint32_t clock;
  int32_t datatype;
  // Holds the number for enum and integer pins and a hash for text. It is 0 for sample pins, whose
  // reading is in sample.
  int32_t value;
  float sample;
};

// Pairs the k-th status with the k-th value. This relies on ProbeAudio::OnInputStatusChange
// sending one REPORT_VALUE for each REPORT_STATUS, in the same order.
inline std::vector<StatusSeen> StatusesSeen(const host::Patch& patch) {
  const auto statuses = patch.Callbacks(host::Caller::Audio, probe::REPORT_STATUS);
  const auto values = patch.Callbacks(host::Caller::Audio, probe::REPORT_VALUE);
  std::vector<StatusSeen> seen;
  for (size_t k = 0; k < statuses.size() && k < values.size(); ++k) {
    seen.push_back(StatusSeen{statuses[k].index, statuses[k].value, AsClock(statuses[k].ptr),
                              static_cast<int32_t>(statuses[k].opt), values[k].value,
                              values[k].opt});
  }
  return seen;
}

inline std::vector<StatusSeen> StatusesSeenOn(const host::Patch& patch, int32_t pin) {
  std::vector<StatusSeen> chosen;
  for (const StatusSeen& s : StatusesSeen(patch)) {
    if (s.pin == pin) chosen.push_back(s);
  }
  return chosen;
}

// REPORT_PROCESS.
struct ProcessSeen {
  int32_t offset;
  int32_t count;
  uint32_t clock;
  int32_t routine;

  // Together with the stream operator below, this lets EXPECT_EQ compare whole vectors of calls
  // and print them readably on failure.
  bool operator==(const ProcessSeen& o) const {
    return offset == o.offset && count == o.count && clock == o.clock && routine == o.routine;
  }
};

inline std::ostream& operator<<(std::ostream& out, const ProcessSeen& p) {
  return out << "{offset " << p.offset << ", count " << p.count << ", clock " << p.clock
             << ", routine " << p.routine << "}";
}

inline std::vector<ProcessSeen> ProcessesSeen(const host::Patch& patch) {
  std::vector<ProcessSeen> seen;
  for (const host::CallbackEntry& e : patch.Callbacks(host::Caller::Audio, probe::REPORT_PROCESS)) {
    seen.push_back(ProcessSeen{e.index, e.value, AsClock(e.ptr), static_cast<int32_t>(e.opt)});
  }
  return seen;
}

// Text is reported only as a hash, so expected strings go through the probe's own function before
// comparison.
inline int32_t Hash(const std::string& text) {
  return static_cast<int32_t>(probe::TextHash(text.c_str()));
}

// Must format the name as ProbeAudio::AttachBlock does, or a test would look up a different shared
// block.
inline std::string BlockName(const host::Patch& patch) {
  char name[32];
  std::snprintf(name, sizeof name, probe::BLOCK_NAME_FORMAT,
                static_cast<unsigned>(patch.InstanceHandle()));
  return name;
}
