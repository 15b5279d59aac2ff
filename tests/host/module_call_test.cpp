// The one name of a call into a module, of every kind, and the watcher told
// of every call a patch makes through the one pair.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "probe_fixture.h"
#include "sehost/module_call.h"

namespace {

using host::ModuleCall;

struct NameRow {
  ModuleCall call;
  const char* name;
  const char* key;
};

const SEPanel PANEL{320, 200};
const SEModuleEvent STATUS{0, EVT_PIN_STATUS, PIN_STATUS_STREAMING, 0, 2};
const SEModuleEvent MIDI{0, EVT_MIDI, 0x00403C90, 0, 0};
const SEModuleEvent ROUTINE{0, EVT_CALL_ROUTINE, 0, 0, 0};

TEST(ModuleCall, OneNameAndOneKeyForEveryKind) {
  // clang-format off
  const NameRow rows[] = {
      {ModuleCall::Load(),                        "loading the library (its initialisers)", "the library's loading"},
      {ModuleCall::Properties(1),                 "getModuleProperties(1, info)",           "getModuleProperties"},
      {ModuleCall::Make(MODULE_TYPE_GUI),         "makeModule(0, MODULE_TYPE_GUI, ...)",    "makeModule"},
      {ModuleCall::Make(3),                       "makeModule(0, 3, ...)",                  "makeModule"},
      {ModuleCall::Audio(MODOP_OPEN),             "MODOP_OPEN",                             "MODOP_OPEN"},
      {ModuleCall::Audio(MODOP_GET_PIN_PROPERTIES, 4), "MODOP_GET_PIN_PROPERTIES for pin 4", "MODOP_GET_PIN_PROPERTIES"},
      {ModuleCall::Audio(4),                      "audio opcode 4",                         "audio opcode 4"},
      {ModuleCall::Gui(GUIOP_PAINT, 0x1234, 0, &PANEL), "GUIOP_PAINT at 320x200",           "GUIOP_PAINT"},
      {ModuleCall::Gui(GUIOP_PIN_VALUE_CHANGED, 2), "GUIOP_PIN_VALUE_CHANGED for pin 2",    "GUIOP_PIN_VALUE_CHANGED"},
      {ModuleCall::Gui(99),                       "GUI opcode 99",                          "GUI opcode 99"},
      {ModuleCall::Mouse(GUIOP_MOUSE_DOWN, 10, 20, 1), "GUIOP_MOUSE_DOWN at 10,20",         "GUIOP_MOUSE_DOWN"},
      {ModuleCall::Mouse(GUIOP_MOUSE_UP, 319, 199, 0, &PANEL), "GUIOP_MOUSE_UP at 319,199 (inside the 320x200 panel)", "GUIOP_MOUSE_UP"},
      {ModuleCall::Mouse(GUIOP_MOUSE_MOVE, 320, -1, 1, &PANEL), "GUIOP_MOUSE_MOVE at 320,-1 (outside the 320x200 panel)", "GUIOP_MOUSE_MOVE"},
      {ModuleCall::Process(4294967295u, nullptr, 16, 48), "a process call at clock 4294967295 (offset 16, count 48)", "process"},
      {ModuleCall::Event(64, STATUS),             "a status event (status 2) for audio pin 2 at clock 64", "event_handler"},
      {ModuleCall::Event(7, MIDI),                "a MIDI event 0x00403c90 at clock 7",     "event_handler"},
      {ModuleCall::Event(7, ROUTINE),             "an event of type 21 at clock 7",         "event_handler"},
  };
  // clang-format on
  for (const NameRow& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(host::CallName(row.call), row.name);
    char key[host::CALL_KEY_SIZE];
    host::CallKey(row.call, key, sizeof key);
    EXPECT_STREQ(key, row.key);
    EXPECT_EQ(host::CallKey(row.call), row.key);
  }
}

TEST(ModuleCall, ANameCutToItsBufferStaysZeroEnded) {
  const ModuleCall call = ModuleCall::Process(1024, nullptr, 0, 64);
  char text[12];
  std::memset(text, 'x', sizeof text);
  host::FormatCall(call, text, sizeof text);
  EXPECT_STREQ(text, "a process c");
  char one[1] = {'x'};
  host::FormatCall(call, one, sizeof one);
  EXPECT_EQ(one[0], '\0');
}

// Every call a patch makes, kept as its key, with the depth it began at.
class KeyWatcher : public host::CallWatcher {
 public:
  void CallBegins(const host::ModuleCall& call) override {
    keys.push_back(host::CallKey(call));
    if (call.patch == nullptr) keys.back() += " without its patch";
    ++depth;
  }
  void CallEnds(const host::ModuleCall&) override {
    if (--depth < 0) unbalanced = true;
  }
  void RequestBegins() override {}
  void RequestEnds() override {}

  std::vector<std::string> keys;
  int depth = 0;
  bool unbalanced = false;
};

bool Holds(const std::vector<std::string>& keys, const std::vector<std::string>& in_order) {
  size_t next = 0;
  for (const std::string& key : keys) {
    if (next < in_order.size() && key == in_order[next]) ++next;
  }
  return next == in_order.size();
}

TEST_F(ProbeTest, TheWatcherIsToldOfEveryKindOfCallThroughOnePair) {
  KeyWatcher watcher;
  host::PatchOptions options;
  options.watcher = &watcher;
  {
    const auto patch = MakePatch(options);
    ASSERT_TRUE(patch);
    ASSERT_TRUE(patch->RunBlocks(1));
    ASSERT_TRUE(patch->OpenGui());
    patch->Paint(40, 30);
    ASSERT_TRUE(patch->MouseDown(5, 6, 0));
    ASSERT_TRUE(patch->Close());
  }
  EXPECT_TRUE(
      Holds(watcher.keys, {"makeModule", "MODOP_SET_SAMPLE_RATE", "MODOP_GET_PIN_PROPERTIES",
                           "MODOP_OPEN", "event_handler", "process", "makeModule", "GUIOP_OPEN",
                           "GUIOP_PAINT", "GUIOP_MOUSE_DOWN", "MODOP_CLOSE"}))
      << ::testing::PrintToString(watcher.keys);
  for (const std::string& key : watcher.keys)
    EXPECT_EQ(key.find("without"), std::string::npos) << key;
  EXPECT_EQ(watcher.depth, 0);
  EXPECT_FALSE(watcher.unbalanced);
}

}  // namespace
