// Any bytes as Tamsel's "shape" text, delivered to the audio side as the host
// delivers it: the text into the pin's member, then the pin's status event.
// The host's block holds exactly the 128 entries the module relies on, with
// guard words on both sides, so that a write past either end shows.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_check.h"
#include "library.h"
#include "tamsel_module.h"
#include "velocity_table.h"

namespace {

constexpr int32_t GUARD_WORDS = 16;
constexpr int32_t GUARD = 0x6b6b6b6b;

// The block handed out for the next HOSTOP_GET_SHARED_BLOCK.
int32_t* g_table = nullptr;

int32_t SE_CDECL Host(void*, int32_t opcode, int32_t index, int32_t, void*, float) {
  switch (opcode) {
    case HOSTOP_GET_PIN_COUNT:
      return tamsel::PIN_COUNT;
    case HOSTOP_GET_SHARED_BLOCK:
      std::memcpy(reinterpret_cast<void*>(static_cast<intptr_t>(index)), &g_table, sizeof g_table);
      return 1;
    default:
      return 0;
  }
}

void Deliver(SEModuleInstance* record, int32_t pin) {
  SEModuleEvent event{0, EVT_PIN_STATUS, PIN_STATUS_CHANGED, 0, pin};
  record->event_handler(record->object, &event);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // A zero-terminated text ends at its first zero byte.
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  const char* text = bytes.c_str();

  // On the heap and exactly sized: a write beyond the guards is AddressSanitizer's.
  std::vector<int32_t> block(GUARD_WORDS + tamsel::VELOCITY_TABLE_ENTRIES + GUARD_WORDS, GUARD);
  g_table = block.data() + GUARD_WORDS;

  SEModuleInstance* record =
      static_cast<SEModuleInstance*>(tamsel::MakeInstance(0, MODULE_TYPE_AUDIO, &Host, 0));
  record->dispatcher(record, MODOP_OPEN, 0, 0, nullptr, 0.0f);
  SEPinProperties shape{};
  FUZZ_CHECK(record->dispatcher(record, MODOP_GET_PIN_PROPERTIES, tamsel::PIN_SHAPE, 0, &shape,
                                0.0f) == 1 &&
                 shape.variable_ptr != nullptr,
             "the shape pin has no member");
  std::memcpy(shape.variable_ptr, &text, sizeof text);

  // The table may not depend on what the block held before.
  std::fill(g_table, g_table + tamsel::VELOCITY_TABLE_ENTRIES, 0x13579bdf);
  Deliver(record, tamsel::PIN_SHAPE);
  const std::vector<int32_t> first(g_table, g_table + tamsel::VELOCITY_TABLE_ENTRIES);
  std::fill(g_table, g_table + tamsel::VELOCITY_TABLE_ENTRIES, -0x2468ace0);
  Deliver(record, tamsel::PIN_SHAPE);
  for (int32_t v = 0; v < tamsel::VELOCITY_TABLE_ENTRIES; ++v) {
    FUZZ_CHECK(g_table[v] == first[v], "entry %d is %d after one build and %d after another", v,
               static_cast<int>(first[v]), static_cast<int>(g_table[v]));
  }

  for (int32_t k = 0; k < GUARD_WORDS; ++k) {
    FUZZ_CHECK(block[k] == GUARD, "entry %d, before the table, was written", k - GUARD_WORDS);
    FUZZ_CHECK(g_table[tamsel::VELOCITY_TABLE_ENTRIES + k] == GUARD,
               "entry %d, past the table, was written", tamsel::VELOCITY_TABLE_ENTRIES + k);
  }

  // A segment needs two groups, each closed by ")": with fewer, nothing but zeros.
  const size_t length = std::strlen(text);
  if (std::count(text, text + length, ')') < 2) {
    for (int32_t v = 0; v < tamsel::VELOCITY_TABLE_ENTRIES; ++v) {
      FUZZ_CHECK(g_table[v] == 0, "entry %d is %d for a text with fewer than two groups", v,
                 static_cast<int>(g_table[v]));
    }
  }

  record->dispatcher(record, MODOP_CLOSE, 0, 0, nullptr, 0.0f);
  return 0;
}
