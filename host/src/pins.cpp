/*
 * Turns the pin descriptions a module reports into the host's own records and works out which
 * audio pins they give. WalkPinDescriptions asks for one index after another until the module
 * answers 0, and CopyDescription can turn each answer into a PinDescription with its list text
 * parsed. LayOutPins then maps a number of audio pins onto those descriptions.
 */
#include "sehost/pins.h"

#include <cstdlib>
#include <cstring>

#include "SEDispatchOps.h"

namespace host {

namespace {

std::string Trim(const std::string& text) {
  const char* const blanks = " \t\r\n";
  const size_t first = text.find_first_not_of(blanks);
  if (first == std::string::npos) return std::string();
  const size_t last = text.find_last_not_of(blanks);
  return text.substr(first, last - first + 1);
}

}  // namespace

std::vector<ListItem> ParseListText(const std::string& text) {
  std::vector<ListItem> items;
  int32_t next_value = 0;
  size_t start = 0;
  // With <=, empty text and text after a trailing comma still get one pass; the blank item is
  // dropped below.
  while (start <= text.size()) {
    size_t end = text.find(',', start);
    if (end == std::string::npos) end = text.size();
    const std::string item = text.substr(start, end - start);
    const size_t equals = item.find('=');
    ListItem parsed{Trim(item.substr(0, equals)), next_value};
    if (equals != std::string::npos) {
      parsed.value = static_cast<int32_t>(std::strtol(item.c_str() + equals + 1, nullptr, 10));
    }
    if (!parsed.text.empty() || equals != std::string::npos) {
      items.push_back(parsed);
      // Numbering goes on from the last kept item: "a,b=5,c" gives 0, 5 and 6. A blank item uses
      // up no value, while "=3" is kept with empty text.
      next_value = parsed.value + 1;
    }
    start = end + 1;
  }
  return items;
}

bool PinDescription::AudioSide() const { return IsAudioSidePin(flags); }

std::optional<int32_t> PinDescription::ListValue(const std::string& item_text) const {
  for (const ListItem& item : list) {
    if (item.text == item_text) return item.value;
  }
  return std::nullopt;
}

PinDescription CopyDescription(const SEPinProperties& properties) {
  PinDescription d;
  d.name = properties.name != nullptr ? properties.name : "";
  d.direction = properties.direction;
  d.datatype = properties.datatype;
  d.flags = properties.flags;
  if (properties.default_value != nullptr) d.default_text = properties.default_value;
  // Without extra text list_text stays as it was constructed and the list stays empty.
  if (properties.datatype_extra != nullptr) {
    d.list_text = properties.datatype_extra;
    d.list = ParseListText(*d.list_text);
  }
  d.variable_ptr = properties.variable_ptr;
  return d;
}

int32_t AudioSideCount(const std::vector<PinDescription>& descriptions) {
  int32_t count = 0;
  for (const PinDescription& d : descriptions) count += d.AudioSide() ? 1 : 0;
  return count;
}

// Descriptions that get no audio pin keep -1. For an audio pin, a GUI pin and a repeatable audio
// pin with pin_count 4, the audio pins come from descriptions 0, 2, 2 and 2, the last two marked
// as repeats.
PinLayout LayOutPins(const std::vector<PinDescription>& descriptions, int32_t pin_count) {
  PinLayout layout;
  layout.audio_of_description.assign(descriptions.size(), -1);
  const int32_t n = pin_count > 0 ? pin_count : 0;
  int32_t j = 0;
  for (; j < static_cast<int32_t>(descriptions.size()); ++j) {
    if (static_cast<int32_t>(layout.audio.size()) >= n) break;
    if (descriptions[j].AudioSide()) {
      layout.audio_of_description[j] = static_cast<int32_t>(layout.audio.size());
      layout.audio.push_back({j, false});
    }
  }
  // Only a walk that reached the end with pins to spare repeats, and only
  // the very last description.
  if (j == static_cast<int32_t>(descriptions.size()) && j > 0) {
    const PinDescription& last = descriptions[j - 1];
    if (last.AudioSide() && (last.flags & IO_REPEATABLE) != 0) {
      while (static_cast<int32_t>(layout.audio.size()) < n) layout.audio.push_back({j - 1, true});
    }
  }
  return layout;
}

int32_t WalkPinDescriptions(const AskDescription& ask, const TakeDescription& take) {
  for (int32_t j = 0; j < MAX_DESCRIPTIONS; ++j) {
    SEPinProperties properties;
    // Cleared for each index, so a field the module leaves alone reads as zero or null, not as the
    // previous pin's value.
    std::memset(&properties, 0, sizeof properties);
    // The first refused index is also the number of descriptions taken.
    if (ask(j, &properties) == 0) return j;
    if (take) take(j, properties);
  }
  return MAX_DESCRIPTIONS;
}

int32_t WalkPinDescriptions(SEModuleInstance* record, const TakeDescription& take) {
  return WalkPinDescriptions(
      [record](int32_t index, SEPinProperties* properties) {
        return record->dispatcher(record, MODOP_GET_PIN_PROPERTIES, index, 0, properties, 0.0f);
      },
      take);
}

}  // namespace host
