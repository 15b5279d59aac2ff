#include "sehost/module_call.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>

#include "SEDispatchOps.h"
#include "SEEvents.h"

namespace host {

namespace {

// Appends to a fixed buffer, cutting what does not fit: names are made as
// calls begin, where nothing may be allocated.
class Text {
 public:
  Text(char* text, size_t size) : m_text(text), m_size(size) {
    if (m_size > 0) m_text[0] = '\0';
  }
  void Add(const char* format, ...) __attribute__((format(printf, 2, 3))) {
    if (m_used + 1 >= m_size) return;
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(m_text + m_used, m_size - m_used, format, args);
    va_end(args);
    if (n > 0) m_used = std::min(m_size - 1, m_used + static_cast<size_t>(n));
  }

 private:
  char* m_text;
  size_t m_size;
  size_t m_used = 0;
};

void AddOpcode(Text& text, const char* name, const char* side, int32_t opcode) {
  if (name != nullptr) {
    text.Add("%s", name);
  } else {
    text.Add("%s opcode %d", side, static_cast<int>(opcode));
  }
}

const char* TypeName(int32_t type) {
  return type == MODULE_TYPE_AUDIO ? "MODULE_TYPE_AUDIO"
         : type == MODULE_TYPE_GUI ? "MODULE_TYPE_GUI"
                                   : nullptr;
}

void AddGui(Text& text, const ModuleCall& call) {
  AddOpcode(text, GuiOpcodeName(call.opcode), "GUI", call.opcode);
  const auto* panel = static_cast<const SEPanel*>(call.ptr);
  if (call.opcode == GUIOP_PAINT && panel != nullptr) {
    text.Add(" at %dx%d", static_cast<int>(panel->width), static_cast<int>(panel->height));
  } else if (call.IsMouse()) {
    text.Add(" at %d,%d", static_cast<int>(call.index), static_cast<int>(call.value));
    if (panel != nullptr) {
      const bool outside = call.index < 0 || call.value < 0 || call.index >= panel->width ||
                           call.value >= panel->height;
      text.Add(" (%s the %dx%d panel)", outside ? "outside" : "inside",
               static_cast<int>(panel->width), static_cast<int>(panel->height));
    }
  } else if (call.opcode == GUIOP_PIN_VALUE_CHANGED) {
    text.Add(" for pin %d", static_cast<int>(call.index));
  }
}

void AddEvent(Text& text, const ModuleCall& call) {
  switch (call.opcode) {
    case EVT_PIN_STATUS:
      text.Add("a status event (status %d) for audio pin %d", static_cast<int>(call.index),
               static_cast<int>(call.value));
      break;
    case EVT_MIDI:
      text.Add("a MIDI event 0x%08x", static_cast<unsigned>(call.index));
      break;
    default:
      text.Add("an event of type %d", static_cast<int>(call.opcode));
      break;
  }
  text.Add(" at clock %u", static_cast<unsigned>(call.clock));
}

}  // namespace

ModuleCall ModuleCall::Properties(int32_t module_number) {
  ModuleCall call;
  call.kind = Kind::Properties;
  call.opcode = module_number;
  return call;
}

ModuleCall ModuleCall::Make(int32_t type) {
  ModuleCall call;
  call.kind = Kind::Make;
  call.opcode = type;
  return call;
}

ModuleCall ModuleCall::Audio(int32_t opcode, int32_t index, int32_t value, const void* ptr) {
  ModuleCall call;
  call.kind = Kind::Audio;
  call.opcode = opcode;
  call.index = index;
  call.value = value;
  call.ptr = ptr;
  return call;
}

ModuleCall ModuleCall::Gui(int32_t opcode, int32_t index, int32_t value, const void* ptr,
                           int32_t opt) {
  ModuleCall call = Audio(opcode, index, value, ptr);
  call.kind = Kind::Gui;
  call.opt = opt;
  return call;
}

ModuleCall ModuleCall::Mouse(int32_t opcode, int32_t x, int32_t y, int32_t key_bits,
                             const void* panel) {
  return Gui(opcode, x, y, panel, key_bits);
}

ModuleCall ModuleCall::Process(uint32_t clock, SEProcessEntry entry, int32_t offset, int32_t count,
                               Patch* patch) {
  ModuleCall call;
  call.kind = Kind::Process;
  call.clock = clock;
  call.entry = entry;
  call.index = offset;
  call.value = count;
  call.patch = patch;
  return call;
}

ModuleCall ModuleCall::Event(uint32_t clock, const SEModuleEvent& event, Patch* patch) {
  ModuleCall call;
  call.kind = Kind::Event;
  call.clock = clock;
  call.opcode = event.event_type;
  call.index = event.int_value;
  call.value = static_cast<int32_t>(event.ptr_value);
  call.event = &event;
  call.patch = patch;
  return call;
}

bool ModuleCall::IsMouse() const {
  return kind == Kind::Gui &&
         (opcode == GUIOP_MOUSE_DOWN || opcode == GUIOP_MOUSE_UP || opcode == GUIOP_MOUSE_MOVE);
}

void FormatCall(const ModuleCall& call, char* buffer, size_t size) {
  Text text(buffer, size);
  switch (call.kind) {
    case ModuleCall::Kind::Load:
      text.Add("loading the library (its initialisers)");
      return;
    case ModuleCall::Kind::Properties:
      text.Add("getModuleProperties(%d, info)", static_cast<int>(call.opcode));
      return;
    case ModuleCall::Kind::Make: {
      const char* type = TypeName(call.opcode);
      if (type != nullptr) {
        text.Add("makeModule(0, %s, ...)", type);
      } else {
        text.Add("makeModule(0, %d, ...)", static_cast<int>(call.opcode));
      }
      return;
    }
    case ModuleCall::Kind::Audio:
      AddOpcode(text, AudioOpcodeName(call.opcode), "audio", call.opcode);
      if (call.opcode == MODOP_GET_PIN_PROPERTIES)
        text.Add(" for pin %d", static_cast<int>(call.index));
      return;
    case ModuleCall::Kind::Gui:
      AddGui(text, call);
      return;
    case ModuleCall::Kind::Process:
      text.Add("a process call at clock %u (offset %d, count %d)",
               static_cast<unsigned>(call.clock), static_cast<int>(call.index),
               static_cast<int>(call.value));
      return;
    case ModuleCall::Kind::Event:
      AddEvent(text, call);
      return;
  }
  text.Add("a call");
}

std::string CallName(const ModuleCall& call) {
  char text[256];
  FormatCall(call, text, sizeof text);
  return text;
}

void CallKey(const ModuleCall& call, char* key, size_t size) {
  Text text(key, size);
  switch (call.kind) {
    case ModuleCall::Kind::Load:
      text.Add("the library's loading");
      return;
    case ModuleCall::Kind::Properties:
      text.Add("getModuleProperties");
      return;
    case ModuleCall::Kind::Make:
      text.Add("makeModule");
      return;
    case ModuleCall::Kind::Audio:
      AddOpcode(text, AudioOpcodeName(call.opcode), "audio", call.opcode);
      return;
    case ModuleCall::Kind::Gui:
      AddOpcode(text, GuiOpcodeName(call.opcode), "GUI", call.opcode);
      return;
    case ModuleCall::Kind::Process:
      text.Add("process");
      return;
    case ModuleCall::Kind::Event:
      text.Add("event_handler");
      return;
  }
}

std::string CallKey(const ModuleCall& call) {
  char key[CALL_KEY_SIZE];
  CallKey(call, key, sizeof key);
  return key;
}

const char* AudioOpcodeName(int32_t opcode) {
  switch (opcode) {
    case MODOP_OPEN:
      return "MODOP_OPEN";
    case MODOP_CLOSE:
      return "MODOP_CLOSE";
    case MODOP_SET_SAMPLE_RATE:
      return "MODOP_SET_SAMPLE_RATE";
    case MODOP_SET_BLOCK_SIZE:
      return "MODOP_SET_BLOCK_SIZE";
    case MODOP_GET_PIN_PROPERTIES:
      return "MODOP_GET_PIN_PROPERTIES";
    case MODOP_HOST_NOTICE:
      return "MODOP_HOST_NOTICE";
    case MODOP_HOST_MESSAGE:
      return "MODOP_HOST_MESSAGE";
    case MODOP_GET_PROCESS_ROUTINE_INFO:
      return "MODOP_GET_PROCESS_ROUTINE_INFO";
    default:
      return nullptr;
  }
}

const char* GuiOpcodeName(int32_t opcode) {
  switch (opcode) {
    case GUIOP_OPEN:
      return "GUIOP_OPEN";
    case GUIOP_CLOSE:
      return "GUIOP_CLOSE";
    case GUIOP_PAINT:
      return "GUIOP_PAINT";
    case GUIOP_MOUSE_DOWN:
      return "GUIOP_MOUSE_DOWN";
    case GUIOP_MOUSE_UP:
      return "GUIOP_MOUSE_UP";
    case GUIOP_MOUSE_MOVE:
      return "GUIOP_MOUSE_MOVE";
    case GUIOP_HOST_MESSAGE:
      return "GUIOP_HOST_MESSAGE";
    case GUIOP_PIN_VALUE_CHANGED:
      return "GUIOP_PIN_VALUE_CHANGED";
    case GUIOP_QUERY_10:
      return "GUIOP_QUERY_10";
    default:
      return nullptr;
  }
}

}  // namespace host
