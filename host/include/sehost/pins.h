// Pin descriptions as the host reads them, and the two pin numberings a
// module lives with: the audio side numbers only the pins it gets an SEPin
// for, the GUI side numbers every description.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "SEPin.h"

namespace host {

// The host shows a float pin in volts; its sample value is a tenth of that
// (a default text "1.000" is the sample 0.1).
constexpr double VOLTS_PER_SAMPLE_UNIT = 10.0;

// One choice of a list pin: the text shown to the user and the value the
// module's 16-bit member takes.
struct ListItem {
  std::string text;
  int32_t value;

  bool operator==(const ListItem& other) const {
    return text == other.text && value == other.value;
  }
};

// Parses a list text: items separated by commas, "Osc=5" gives value 5, an
// item without "=" takes the previous value + 1 (the first one 0). Blanks and
// tabs around an item only lay the list out and are dropped; items that are
// empty after that are skipped.
std::vector<ListItem> ParseListText(const std::string& text);

// A description as the module gave it, with its texts copied at once.
struct PinDescription {
  std::string name;
  int32_t direction = DR_IN;
  int32_t datatype = DT_ENUM;
  int32_t flags = 0;
  std::optional<std::string> default_text;  // absent when the module gave none
  std::optional<std::string> list_text;     // datatype_extra
  std::vector<ListItem> list;               // list_text parsed
  void* variable_ptr = nullptr;             // the module member the host writes, or null

  // The framework gives the audio side an SEPin for this description.
  bool AudioSide() const;
  // The GUI side is told about value changes of this pin.
  bool GuiSide() const { return (flags & IO_UI_COMMUNICATION) != 0; }
  // The value of the list item with this text.
  std::optional<int32_t> ListValue(const std::string& item_text) const;
};

PinDescription CopyDescription(const SEPinProperties& properties);

// Where an audio-side pin comes from.
struct AudioPinInfo {
  int32_t description;  // the description it follows
  bool repeated;        // a repeat of the last description: own storage, no member
};

// The audio-side pins as the framework's Open builds them for a host pin count.
struct PinLayout {
  // By audio-side pin number: only the pins Open initialises. With a count
  // beyond the descriptions and no repeatable last one, the pins past these
  // are allocated by the module but have no meaning.
  std::vector<AudioPinInfo> audio;
  // By description number: its audio-side number, or -1 (GUI-only, or past
  // the host's count).
  std::vector<int32_t> audio_of_description;
};

// The host's pin count when nothing overrides it: one per audio-side description.
int32_t AudioSideCount(const std::vector<PinDescription>& descriptions);

PinLayout LayOutPins(const std::vector<PinDescription>& descriptions, int32_t pin_count);

}  // namespace host
