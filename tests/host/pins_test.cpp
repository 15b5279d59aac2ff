/*
 * Two table-driven tests feed short inputs to the host's list-text parser and to its pin layout,
 * then compare the results with expected rows. The first also parses the 128-entry sample number
 * list, and the second builds its descriptions from a string of letters, so each row reads beside
 * its layout. Value checks use EXPECT, so one bad row doesn't hide the rest, while size checks
 * that guard indexing use ASSERT and end the test.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sample_number_list.h"
#include "sehost/pins.h"

using host::AudioPinInfo;
using host::ListItem;
using host::PinDescription;

TEST(ListText, ItemsTakeTheirOwnValueOrThePreviousPlusOne) {
  struct Case {
    std::string text;
    // Tabs around a name are dropped. In "a=-2,b,,c" the values run -2, -1, 0, because the empty
    // entry yields no item and uses up no number.
    std::vector<ListItem> items;
  };
  // clang-format off
  const Case cases[] = {
      {"End=3,Repeat=4,Osc=5", {{"End", 3}, {"Repeat", 4}, {"Osc", 5}}},
      {"OFF,ON", {{"OFF", 0}, {"ON", 1}}},
      {"Normal=1", {{"Normal", 1}}},
      {"\tCopy,Sleep=5,\t\tSwitch", {{"Copy", 0}, {"Sleep", 5}, {"Switch", 6}}},
      {"a=-2,b,,c\t\t", {{"a", -2}, {"b", -1}, {"c", 0}}},
      {"", {}},
  };
  // clang-format on
  for (const Case& c : cases) {
    EXPECT_EQ(host::ParseListText(c.text), c.items) << "list \"" << c.text << "\"";
  }

  // Korvath's "Sample #" list, with its tabs for the host's menu layout.
  const std::vector<ListItem> items = host::ParseListText(SampleNumberListText());
  // The loop below indexes up to 127, so a list of another size has to end the test here.
  ASSERT_EQ(items.size(), 128u);
  for (int k = 0; k < 128; ++k) {
    EXPECT_EQ(items[k], (ListItem{std::to_string(k + 1), k})) << "item " << k;
  }
}

TEST(PinLayout, NumbersAudioPinsAsTheFrameworksOpenDoes) {
  // Descriptions by letter: A audio, S UI-communication shared with the audio
  // side, G GUI-only, R audio and repeatable, Q GUI-only and repeatable.
  auto describe = [](const std::string& kinds) {
    std::vector<PinDescription> descriptions;
    for (char kind : kinds) {
      PinDescription d;
      d.datatype = DT_FSAMPLE;
      if (kind == 'S') d.flags = IO_UI_COMMUNICATION | IO_UI_DSP_SHARED;
      if (kind == 'G') d.flags = IO_UI_COMMUNICATION;
      if (kind == 'R') d.flags = IO_REPEATABLE;
      if (kind == 'Q') d.flags = IO_UI_COMMUNICATION | IO_REPEATABLE;
      descriptions.push_back(d);
    }
    return descriptions;
  };
  struct Case {
    std::string kinds;
    int32_t pin_count;
    int32_t default_count;
    // Spare pins repeat the last description only if it is repeatable and on the audio side: "AAR"
    // with 5 pins adds two repeats of description 2, while "ARG" with 4 pins stays at two.
    std::vector<AudioPinInfo> audio;
    // Gives each description's first audio pin, or -1 if it is GUI-only or the pin count ran out
    // before it.
    std::vector<int32_t> audio_of_description;
  };
  // clang-format off
  const Case cases[] = {
      {"GAA", 2, 2, {{1, false}, {2, false}}, {-1, 0, 1}},
      {"AGS", 2, 2, {{0, false}, {2, false}}, {0, -1, 1}},
      {"AAR", 5, 3, {{0, false}, {1, false}, {2, false}, {2, true}, {2, true}}, {0, 1, 2}},
      {"AA", 4, 2, {{0, false}, {1, false}}, {0, 1}},
      {"ARG", 4, 2, {{0, false}, {1, false}}, {0, 1, -1}},
      {"AQ", 3, 1, {{0, false}}, {0, -1}},
      {"AAR", 2, 3, {{0, false}, {1, false}}, {0, 1, -1}},
      {"GRA", 1, 2, {{1, false}}, {-1, 0, -1}},
      {"RA", 0, 2, {}, {-1, -1}},
      {"R", -1, 1, {}, {-1}},
      {"", 3, 0, {}, {}},
  };
  // clang-format on
  for (const Case& c : cases) {
    const std::vector<PinDescription> descriptions = describe(c.kinds);
    const host::PinLayout layout = host::LayOutPins(descriptions, c.pin_count);
    const std::string row = "\"" + c.kinds + "\" with " + std::to_string(c.pin_count) + " pins";
    EXPECT_EQ(host::AudioSideCount(descriptions), c.default_count) << row;
    ASSERT_EQ(layout.audio.size(), c.audio.size()) << row;
    for (size_t i = 0; i < c.audio.size(); ++i) {
      EXPECT_EQ(layout.audio[i].description, c.audio[i].description) << row << ", pin " << i;
      EXPECT_EQ(layout.audio[i].repeated, c.audio[i].repeated) << row << ", pin " << i;
    }
    EXPECT_EQ(layout.audio_of_description, c.audio_of_description) << row;
  }
}
