// The sample store stand-in's two ways of taking content: from vectors, and
// written in place into a room it lends, for samples too long to hold twice.
// Both must give the player the same record.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "sehost/sample_store.h"

namespace {

// Each channel's values, the value after included, as the record shows them.
std::vector<float> Channel(const SampleRecord& record, int channel) {
  const float* first = record.data + (channel == 0 ? 0 : record.right_offset);
  return std::vector<float>(first, first + record.length + 1);
}

TEST(SampleStore, ARoomWrittenInPlaceGivesTheRecordThatFillGives) {
  const struct {
    const char* what;
    bool stereo;
    size_t capacity, length;
  } rows[] = {
      {"mono, full", false, 5, 5},
      {"stereo, full", true, 5, 5},
      {"stereo, the file held less than promised", true, 9, 5},
      {"mono, 2 values of a page's worth", false, 4096, 2},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    std::string error;
    std::unique_ptr<host::SampleStore> store = host::SampleStore::Create(&error);
    ASSERT_NE(store, nullptr) << error;
    host::SampleContent content;
    for (size_t i = 0; i < row.length; ++i) {
      content.left.push_back(0.25f * float(i));
      if (row.stereo) content.right.push_back(-0.5f * float(i) - 1.0f);
    }
    content.left_after = content.left.front();
    content.right_after = row.stereo ? content.right.front() : 0.0f;
    content.rate_factor = 0.75f;
    content.loop_fraction = 0x40000000u;
    ASSERT_TRUE(store->Fill(0, content)) << store->Error();

    host::SampleStore::Room room;
    ASSERT_TRUE(store->Reserve(row.capacity, row.stereo, &room)) << store->Error();
    EXPECT_EQ(room.capacity, row.capacity);
    EXPECT_EQ(room.right != nullptr, row.stereo);
    for (size_t i = 0; i < row.length; ++i) {
      room.left[i] = content.left[i];
      if (row.stereo) room.right[i] = content.right[i];
    }
    room.left[row.length] = content.left_after;
    if (row.stereo) room.right[row.length] = content.right_after;
    ASSERT_TRUE(store->Fill(1, room, row.length, content.rate_factor, content.loop_fraction))
        << store->Error();

    const SampleRecord& filled = store->Record(0);
    const SampleRecord& in_place = store->Record(1);
    EXPECT_EQ(in_place.length, filled.length);
    EXPECT_EQ(in_place.rate_factor, filled.rate_factor);
    EXPECT_EQ(in_place.loop_fraction, filled.loop_fraction);
    EXPECT_EQ(in_place.right_offset == 0, !row.stereo);
    EXPECT_NE(in_place.content_id, SAMPLE_EMPTY);
    EXPECT_NE(in_place.content_id, filled.content_id);
    for (int channel = 0; channel < (row.stereo ? 2 : 1); ++channel) {
      EXPECT_EQ(Channel(in_place, channel), Channel(filled, channel)) << "channel " << channel;
    }
  }
}

TEST(SampleStore, RefusesWhatARoomCannotTake) {
  std::string error;
  std::unique_ptr<host::SampleStore> store = host::SampleStore::Create(&error);
  ASSERT_NE(store, nullptr) << error;
  host::SampleStore::Room room;
  ASSERT_TRUE(store->Reserve(8, true, &room));
  const struct {
    const char* what;
    int32_t slot;
    size_t length;
    const char* error;
  } rows[] = {
      {"more values than the room holds", 0, 9, "more values than the room holds"},
      {"a slot past the table", SAMPLE_RECORD_COUNT, 8, "no slot 128"},
      {"a slot before it", -1, 8, "no slot -1"},
  };
  for (const auto& row : rows) {
    EXPECT_FALSE(store->Fill(row.slot, room, row.length, 1.0f, 0)) << row.what;
    EXPECT_EQ(store->Error(), row.error) << row.what;
  }
  EXPECT_EQ(store->Record(0).content_id, SAMPLE_EMPTY) << "a refused fill changes nothing";
  EXPECT_FALSE(store->Reserve(size_t(INT32_MAX), false, &room));
  EXPECT_EQ(store->Error(), std::to_string(INT32_MAX) + " values a channel are more than a record counts");
  EXPECT_FALSE(store->Fill(0, host::SampleStore::Room{}, 0, 1.0f, 0)) << "a room never reserved";
}

}  // namespace
