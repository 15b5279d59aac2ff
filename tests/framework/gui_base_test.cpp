#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>
#include <string>

#include "SEGUI_base.h"
#include "fake_host.h"

namespace {

class TestGui : public SEGUI_base {
 public:
  TestGui(SEHostCallback callback, int32_t handle, bool* destroyed = nullptr)
      : SEGUI_base(callback, handle), m_destroyed(destroyed) {}
  ~TestGui() override {
    if (m_destroyed != nullptr) *m_destroyed = true;
  }
  void GuiOpen(bool flag) override { log += std::string("Open(") + (flag ? "1" : "0") + ");"; }
  void GuiClose() override { log += "Close;"; }
  void Paint(HDC dc, const int32_t* panel) override {
    log += "Paint(" + std::to_string(reinterpret_cast<intptr_t>(dc)) + ");";
    last_panel = panel;
  }
  void OnMouseDown(const int32_t* panel, int32_t keys, POINT p) override {
    Mouse("Down", panel, keys, p);
  }
  void OnMouseUp(const int32_t* panel, int32_t keys, POINT p) override {
    Mouse("Up", panel, keys, p);
  }
  void OnMouseMove(const int32_t* panel, int32_t keys, POINT p) override {
    Mouse("Move", panel, keys, p);
  }
  void OnGuiPinValueChange(SEGuiPin* pin) override {
    log += "Pin(" + std::to_string(pin->m_pin_index) +
           (pin->m_module == this ? ",self);" : ",other);");
  }
  void OnHostMessage(int32_t value, int32_t index, void*) override {
    log += "Message(" + std::to_string(value) + "," + std::to_string(index) + ");";
  }

  std::string log;
  const int32_t* last_panel = nullptr;
  bool mouse_throws = false;  // the mouse hooks throw once they have logged

 private:
  void Mouse(const char* what, const int32_t* panel, int32_t keys, POINT p) {
    log += std::string(what) + "(" + std::to_string(p.x) + "," + std::to_string(p.y) + "," +
           std::to_string(keys) + ");";
    last_panel = panel;
    if (mouse_throws) throw std::runtime_error("a mouse hook failed");
  }
  bool* m_destroyed;
};

int32_t Dispatch(TestGui* gui, int32_t opcode, int32_t index = 0, int32_t value = 0,
                 void* ptr = nullptr, int32_t opt = 0) {
  // Goes through the function pointer in the record, as the host would, not through a direct call.
  return gui->Instance()->dispatcher(gui->Instance(), opcode, index, value, ptr, opt);
}

TEST(GuiRecord, FreshInstanceHoldsItsInitialValues) {
  FakeHost host;
  auto* gui = new TestGui(&FakeHost::Callback, 0x77);
  SEGuiInstance* r = gui->Instance();
  uint8_t magic_bytes[4];
  // Copied as bytes because the order in memory is what counts: 0x5345504D is stored as 4D 50 45
  // 53, "MPES", on a little-endian machine.
  std::memcpy(magic_bytes, &r->magic, 4);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(magic_bytes), 4), "MPES");
  EXPECT_EQ(r->version, 1);
  EXPECT_EQ(r->host_handle, 0x77);
  // Cast to the base first, since the record holds the address of the SEGUI_base part.
  EXPECT_EQ(r->object, static_cast<void*>(static_cast<SEGUI_base*>(gui)));
  for (int32_t word : r->reserved) EXPECT_EQ(word, 0);
  // Construction alone must not call the host.
  EXPECT_TRUE(host.calls.empty());
  Dispatch(gui, GUIOP_CLOSE);
}

TEST(GuiDispatcher, OpcodesReachTheirHooksWithTheirArguments) {
  SEPanel panel{120, 80};
  struct Row {
    int32_t opcode, index, value, opt;
    const char* log;
    int32_t result;
    bool hook_throws = false;
  };
  // clang-format off
  const Row rows[] = {
      {GUIOP_OPEN, 1, 0, 0, "Open(1);", 0},
      {GUIOP_OPEN, 0, 0, 0, "Open(0);", 0},
      {GUIOP_OPEN, 2, 0, 0, "Open(0);", 0},
      {GUIOP_PAINT, 0x4321, 0, 0, "Paint(17185);", 0},
      {GUIOP_MOUSE_DOWN, 10, 20, 8, "Down(10,20,8);", 0},
      {GUIOP_MOUSE_UP, -3, 7, 1, "Up(-3,7,1);", 0},
      {GUIOP_MOUSE_MOVE, 5, 6, 0, "Move(5,6,0);", 0},
      // Nothing unwinds into the host: the dispatch answers 0.
      {GUIOP_MOUSE_DOWN, 10, 20, 8, "Down(10,20,8);", 0, true},
      {GUIOP_PIN_VALUE_CHANGED, 4, 0, 0, "Pin(4,self);", 0},
      {GUIOP_HOST_MESSAGE, 2, 9, 0, "Message(9,2);", 0},
      {GUIOP_QUERY_10, 0, 0, 0, "", 0},
      {GUIOP_NOTICE_8, 0, 0, 0, "", 0}, {GUIOP_NOTICE_12, 0, 0, 0, "", 0},
      {13, 0, 0, 0, "", 0}, {100, 0, 0, 0, "", 0}, {-1, 0, 0, 0, "", 0},
  };
  // clang-format on
  FakeHost host;
  for (const Row& row : rows) {
    auto* gui = new TestGui(&FakeHost::Callback, 0);
    gui->mouse_throws = row.hook_throws;
    int32_t result = -1;
    EXPECT_NO_THROW(result = Dispatch(gui, row.opcode, row.index, row.value, &panel, row.opt))
        << "opcode " << row.opcode;
    EXPECT_EQ(result, row.result) << "opcode " << row.opcode;
    EXPECT_EQ(gui->log, row.log) << "opcode " << row.opcode;
    if (row.opcode >= GUIOP_PAINT && row.opcode <= GUIOP_MOUSE_MOVE) {
      EXPECT_EQ(gui->last_panel, reinterpret_cast<const int32_t*>(&panel))
          << "the panel record passes unchanged";
    }
    Dispatch(gui, GUIOP_CLOSE);
  }
}

TEST(GuiDispatcher, CloseRunsGuiCloseThenDestroysTheObject) {
  bool destroyed = false;
  // Closing has to work without a host callback too.
  auto* gui = new TestGui(nullptr, 0, &destroyed);
  // Close answers 1, unlike the opcodes in the table above. The object must not be touched after
  // this call.
  EXPECT_EQ(Dispatch(gui, GUIOP_CLOSE), 1);
  EXPECT_TRUE(destroyed);
}

TEST(GuiPin, RequestsCarryThePinNumberAndTheTextIsCopied) {
  FakeHost host;
  TestGui gui(&FakeHost::Callback, 0);
  char host_text[] = "(0,0)";
  // The host returns a text as its address in the 32-bit result.
  host.answers[GUIHOSTOP_GET_PIN_TEXT] =
      static_cast<int32_t>(reinterpret_cast<intptr_t>(host_text));
  // An integer value comes back through ptr instead, so the fake host writes it during the call.
  host.on_call = [](const HostCall& c) {
    if (c.opcode == GUIHOSTOP_GET_PIN_VALUE) *static_cast<int32_t*>(c.ptr) = 0x00FF8040;
  };
  const std::string text = gui.Pin(2).GetValueText();
  // Changing the host's buffer after the read shows whether the text was copied or only pointed
  // to.
  host_text[1] = 'X';
  EXPECT_EQ(text, "(0,0)") << "the module owns its copy";
  EXPECT_EQ(gui.Pin(3).GetValueInt(), 0x00FF8040);
  gui.Pin(0).SetValueText("(1,2)");
  // One request for each pin operation, in the order they were made.
  ASSERT_EQ(host.calls.size(), 3u);
  EXPECT_EQ(host.calls[0].opcode, GUIHOSTOP_GET_PIN_TEXT);
  EXPECT_EQ(host.calls[0].index, 2);
  EXPECT_EQ(host.calls[1].opcode, GUIHOSTOP_GET_PIN_VALUE);
  EXPECT_EQ(host.calls[1].index, 3);
  EXPECT_EQ(host.calls[2].opcode, GUIHOSTOP_SET_PIN_TEXT);
  EXPECT_EQ(host.calls[2].index, 0);
  EXPECT_STREQ(static_cast<const char*>(host.calls[2].ptr), "(1,2)");
  EXPECT_EQ(host.calls[0].instance, gui.Instance());

  // A result of 0 is a null address, which must not be read as a string.
  host.answers[GUIHOSTOP_GET_PIN_TEXT] = 0;
  EXPECT_EQ(gui.Pin(0).GetValueText(), "") << "a null text reads as empty";
}

TEST(GuiPin, NullCallbackYieldsZero) {
  TestGui gui(nullptr, 0);
  EXPECT_EQ(gui.CallHost(GUIHOSTOP_IS_MOUSE_CAPTURED), 0);
  // With no host to write through ptr, the value must already start at 0.
  EXPECT_EQ(gui.Pin(1).GetValueInt(), 0);
  EXPECT_EQ(gui.Pin(1).GetValueText(), "");
}

}  // namespace
