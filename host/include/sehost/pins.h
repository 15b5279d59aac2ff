// Pin descriptions as the host reads them, and the two pin numberings a
// module lives with: the audio side numbers only the pins it gets an SEPin
// for, the GUI side numbers every description.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "SEPin.h"
#include "SERecords.h"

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
// clang-format off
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
// clang-format on

PinDescription CopyDescription(const SEPinProperties& properties);

// A module that never stops describing pins is broken, not large.
constexpr int32_t MAX_DESCRIPTIONS = 4096;

// One MODOP_GET_PIN_PROPERTIES for description `index` into `properties`,
// made the caller's way (watched, or named for a crash report); answers what
// the module answered.
using AskDescription = std::function<int32_t(int32_t index, SEPinProperties* properties)>;
// Each description as it comes, before the next is asked for: a host copies
// the texts the moment it gets them.
using TakeDescription = std::function<void(int32_t index, const SEPinProperties& properties)>;

// The walk a host makes over the descriptions: 0, 1, 2 ... each into a
// zeroed record, until the module answers 0. The number of descriptions;
// MAX_DESCRIPTIONS for a module that has not stopped by then, asked no
// further.
int32_t WalkPinDescriptions(const AskDescription& ask, const TakeDescription& take = nullptr);
// The same walk through the dispatcher of an instance made by hand.
int32_t WalkPinDescriptions(SEModuleInstance* record, const TakeDescription& take = nullptr);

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
