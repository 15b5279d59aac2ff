// What the library tells the host about itself: identity, pins, and the
// host versions that get them.
#include <cstdint>  // before SEHostOps.h, which uses int32_t without including it
#include <cstring>
#include <string>

#include "SEDispatchOps.h"
#include "SEHostOps.h"
#include "rig.h"
#include "sample_number_list.h"

namespace korvath_test {
namespace {

// Calls the library's entries directly where a raw record or return value matters, and goes
// through a Rig where the host's reading of the pins or the panel is what counts. Property records
// are filled with a byte pattern before a direct call, so that a field left alone can be told from
// one that was written. The tests move from the module's description to making instances, then to
// the pin table and the host versions that receive it.
TEST(Identity, ModuleZeroDescribesItselfAndNoOtherNumberWritesAnything) {
  SEModuleInfo info;
  std::memset(&info, 0xAB, sizeof info);
  const SEModuleInfo untouched = info;
  ASSERT_EQ(Library().GetModuleProperties()(0, &info), 1);
  EXPECT_STREQ(info.name, "Qorv_Korvath");
  EXPECT_STREQ(info.id, "Korvath_Qorv2007");
  EXPECT_EQ(info.sdk_version, 2230);
  EXPECT_EQ(info.flags, untouched.flags) << "flags are not written";
  EXPECT_EQ(info.reserved, untouched.reserved);
  const std::string about = info.about;
  EXPECT_EQ(about.substr(0, about.find('\n')), "Korvath (Using Reskel)");
  // Index of the first character of the second line, from which the searches below start.
  const size_t second = about.find('\n') + 1;
  EXPECT_EQ(about.compare(second, 7, "Ver:2.0"), 0) << about;
  // Four newlines in a row: the first ends the second line, the other three are the empty lines.
  const size_t notice = about.find("\n\n\n\n", second);
  ASSERT_NE(notice, std::string::npos) << "three empty lines before the notice";
  // The first newline after the start of line two is also where the run of four begins, so no
  // further line stands between them.
  EXPECT_EQ(about.find('\n', second), notice) << "the notice follows the second line";
  EXPECT_GT(about.size(), notice + 4) << "a notice follows";
  EXPECT_NE(about[notice + 4], '\n') << "exactly three empty lines";

  for (int32_t number : {1, -1, 7}) {
    SEModuleInfo other = untouched;
    EXPECT_EQ(Library().GetModuleProperties()(number, &other), 0);
    EXPECT_EQ(std::memcmp(&other, &untouched, sizeof other), 0) << number;
  }
}

TEST(Identity, MakesAudioAndEmptyGuiInstancesOfModuleZeroOnly) {
  const SEMakeModuleFn make = Library().MakeModule();
  EXPECT_EQ(make(0, 3, nullptr, 0), nullptr);
  EXPECT_EQ(make(1, MODULE_TYPE_AUDIO, nullptr, 0), nullptr);
  EXPECT_EQ(make(1, MODULE_TYPE_GUI, nullptr, 0), nullptr);

  // Made without a callback, since only the instance's own fields are read before it is closed
  // through its dispatcher.
  auto* audio = static_cast<SEModuleInstance*>(make(0, MODULE_TYPE_AUDIO, nullptr, 0x1234));
  ASSERT_NE(audio, nullptr);
  EXPECT_EQ(audio->magic, 0x0008E845u);
  EXPECT_EQ(audio->host_handle, 0x1234);
  EXPECT_EQ(audio->dispatcher(audio, MODOP_CLOSE, 0, 0, nullptr, 0.0f), 1);

  Rig rig({});
  ASSERT_TRUE(rig.ok()) << rig.error();
  ASSERT_TRUE(rig.patch().OpenGui()) << rig.patch().Error();
  const host::Image image = rig.patch().Paint(40, 30);
  for (uint32_t pixel : image.pixels) ASSERT_EQ(pixel, 0x00FFFFFFu) << "the panel stays empty";
  EXPECT_EQ(rig.patch().Callbacks(host::Caller::Gui, GUIHOSTOP_REDRAW).size(), 0u);
  EXPECT_TRUE(rig.patch().Close());
}

TEST(Pins, TheElevenPinsAsTheHostReadsThem) {
  Rig rig({});
  ASSERT_TRUE(rig.ok()) << rig.error();
  struct Row {
    const char* name;
    int32_t direction, datatype;
    const char* default_text;  // null: none
    std::string list;          // empty: none
  };
  // clang-format off
  const Row rows[] = {
      {pin::LINK, DR_IN, DT_FSAMPLE, "", ""},
      {pin::RATE, DR_IN, DT_FSAMPLE, "1.000", ""},
      {pin::GATE, DR_IN, DT_FSAMPLE, "0.000", ""},
      {pin::SAMPLE, DR_IN, DT_ENUM, "0", SampleNumberListText()},
      {pin::MODE, DR_IN, DT_ENUM, "3", "End=3,Repeat=4,Osc=5"},
      {pin::LEFT, DR_OUT, DT_FSAMPLE, nullptr, ""},
      {pin::RIGHT, DR_OUT, DT_FSAMPLE, nullptr, ""},
      {pin::ROOT, DR_IN, DT_FSAMPLE, "1.000", ""},
      {pin::ACCURACY, DR_IN, DT_ENUM, "1", "Low,High"},
      {pin::QUALITY, DR_IN, DT_ENUM, "1", "Normal=1"},
      {pin::ACTIVE, DR_IN, DT_ENUM, "0", "OFF,ON"},
  };
  // clang-format on
  const auto& described = rig.patch().Descriptions();
  ASSERT_EQ(described.size(), std::size(rows));
  for (size_t k = 0; k < std::size(rows); ++k) {
    const Row& row = rows[k];
    const host::PinDescription& d = described[k];
    EXPECT_EQ(d.name, row.name) << k;
    EXPECT_EQ(d.direction, row.direction) << row.name;
    EXPECT_EQ(d.datatype, row.datatype) << row.name;
    EXPECT_EQ(d.flags, 0) << row.name;
    // A null default and an empty one are different answers: LINK must give an empty text, while
    // LEFT and RIGHT must give none.
    EXPECT_EQ(d.default_text.has_value(), row.default_text != nullptr) << row.name;
    if (row.default_text != nullptr && d.default_text) {
      EXPECT_EQ(*d.default_text, row.default_text) << row.name;
    }
    // Here a missing list and an empty list count as the same.
    EXPECT_EQ(d.list_text.value_or(""), row.list) << row.name;
    EXPECT_NE(d.variable_ptr, nullptr) << row.name << " is bound to a field";
  }
  const host::PinDescription& samples = described[3];
  EXPECT_EQ(samples.list_text->size(), 469u);
  ASSERT_EQ(samples.list.size(), 128u);
  // Texts count from 1 and values from 0, so "1" selects record 0 and "128" selects record 127.
  for (int32_t k = 0; k < 128; ++k) {
    EXPECT_EQ(samples.list[k].text, std::to_string(k + 1));
    EXPECT_EQ(samples.list[k].value, k) << "\"" << k + 1 << "\" selects record " << k;
  }
}

// The host reads no pins at either version outside the window, but the library behaves differently
// there: at 100266 it leaves the record alone, while at 200025 it fills the record and still
// answers 0. The dispatcher is therefore called directly as well, to tell the two apart.
TEST(Pins, OnlyHostsFrom100267To200024GetThem) {
  struct Row {
    int32_t version;
    size_t pins;       // descriptions the host reads
    bool fills_first;  // the record for index 0 gets written
  };
  const Row rows[] = {
      {100266, 0, false}, {100267, 11, true}, {200024, 11, true}, {200025, 0, true}};
  for (const Row& row : rows) {
    host::PatchOptions options = Options();
    options.host_version = row.version;
    Rig rig({}, options);
    ASSERT_TRUE(rig.ok()) << rig.error();
    EXPECT_EQ(rig.patch().Descriptions().size(), row.pins) << row.version;

    SEModuleInstance* record = rig.patch().AudioRecord();
    // The first and last valid index, then the nearest invalid one on each side.
    for (int32_t index : {0, 10, 11, -1}) {
      SEPinProperties p;
      std::memset(&p, 0xCD, sizeof p);
      const int32_t answer =
          record->dispatcher(record, MODOP_GET_PIN_PROPERTIES, index, 0, &p, 0.0f);
      const bool exists = index >= 0 && index <= 10;
      EXPECT_EQ(answer, exists && row.pins > 0 ? 1 : 0) << row.version << " index " << index;
      const bool filled = exists && row.fills_first;
      // The name pointer still holds the fill pattern if nothing was written; comparing it with
      // 0xCDCDCDCD relies on four-byte pointers.
      EXPECT_EQ(p.name != reinterpret_cast<const char*>(0xCDCDCDCD), filled)
          << row.version << " index " << index;
      EXPECT_EQ(p.flags, int32_t(0xCDCDCDCD)) << "flags are never written";
    }
  }
}

}  // namespace
}  // namespace korvath_test
