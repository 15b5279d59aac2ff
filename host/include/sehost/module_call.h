// One call into a module, of any kind, as the host makes it: what a watcher
// is told of, what a tool keeps of a call, and how every report names one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "SERecords.h"

struct SEModuleEvent;

namespace host {

class Patch;

// clang-format off
struct ModuleCall {
  enum class Kind : uint8_t { Load, Properties, Make, Audio, Gui, Process, Event };
  Kind kind = Kind::Load;
  int32_t opcode = 0;  // Properties: the module number; Make: the module type; Audio, Gui: the opcode; Event: the event's type
  int32_t index = 0;   // Audio, Gui: the index argument (GUIOP_PAINT: the DC; mouse: x); Process: the offset; Event: int_value
  int32_t value = 0;   // Audio, Gui: the value argument (mouse: y); Process: the count; Event: ptr_value
  int32_t opt = 0;     // Gui: the opt argument (mouse: the key bits)
  uint32_t clock = 0;  // Process, Event: the host's clock during the call
  const void* ptr = nullptr;             // Audio, Gui: the pointer argument (paint and mouse: the panel record)
  SEProcessEntry entry = nullptr;        // Process: the routine called
  const SEModuleEvent* event = nullptr;  // Event: the record delivered, valid during the call only
  Patch* patch = nullptr;                // the patch making the call, if one does

  static ModuleCall Load() { return ModuleCall{}; }
  static ModuleCall Properties(int32_t module_number);
  static ModuleCall Make(int32_t type);
  static ModuleCall Audio(int32_t opcode, int32_t index = 0, int32_t value = 0,
                          const void* ptr = nullptr);
  static ModuleCall Gui(int32_t opcode, int32_t index = 0, int32_t value = 0,
                        const void* ptr = nullptr, int32_t opt = 0);
  // A mouse opcode at panel pixel x, y with Windows' key bits (MK_LBUTTON ...).
  static ModuleCall Mouse(int32_t opcode, int32_t x, int32_t y, int32_t key_bits,
                          const void* panel = nullptr);
  static ModuleCall Process(uint32_t clock, SEProcessEntry entry, int32_t offset, int32_t count,
                            Patch* patch = nullptr);
  // The event's type and values are copied: the name outlives the record.
  static ModuleCall Event(uint32_t clock, const SEModuleEvent& event, Patch* patch = nullptr);

  // Process: the stretch, kept in index and value.
  int32_t Offset() const { return index; }
  int32_t Count() const { return value; }
  bool IsMouse() const;
  // A process or event call: the audio instance's own work in a block.
  bool IsProcessOrEvent() const { return kind == Kind::Process || kind == Kind::Event; }
};
// clang-format on
constexpr int CALL_KINDS = 7;

// The call in full, zero-ended into `text` (cut to fit): "MODOP_OPEN",
// "GUIOP_PAINT at 320x200", "a process call at clock 1024 (offset 0, count
// 64)", "a status event (status 1) for audio pin 0 at clock 0". Formats
// only, so that it may run as every call begins.
void FormatCall(const ModuleCall& call, char* text, size_t size);
std::string CallName(const ModuleCall& call);

// The kind of a call, zero-ended into `key`: "makeModule", "MODOP_OPEN",
// "GUIOP_PAINT", "process". Formats only: it runs as every call begins.
constexpr size_t CALL_KEY_SIZE = 64;
void CallKey(const ModuleCall& call, char* key, size_t size);
std::string CallKey(const ModuleCall& call);

// "MODOP_OPEN", "GUIOP_PAINT": the names of the opcodes a host sends; null
// for one without a name.
const char* AudioOpcodeName(int32_t opcode);
const char* GuiOpcodeName(int32_t opcode);

}  // namespace host
