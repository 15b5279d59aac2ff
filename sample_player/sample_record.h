// One record of the sample store's table, as the player reads it. The store
// owns the table and the samples; the player only reads them through the link.
#pragma once

#include <cstddef>
#include <cstdint>

namespace korvath {

constexpr int32_t RECORD_COUNT = 128;       // records in every table
constexpr int32_t RECORD_BYTES = 48;        // distance between two records
constexpr int32_t SAMPLE_EMPTY = -1;        // content_id of an empty slot
// Each channel has this many readable values after its last counted one: the
// second point of an interpolation at the last value.
constexpr int32_t RECORD_GUARD_VALUES = 1;
// Fewer values than this give no interval to play between two points.
constexpr int32_t MIN_PLAYABLE_LENGTH = 2;
// More than this and the guard value's index leaves the int range.
constexpr int32_t MAX_PLAYABLE_LENGTH = INT32_MAX - RECORD_GUARD_VALUES;
constexpr uint32_t TABLE_BYTES = uint32_t(RECORD_COUNT) * RECORD_BYTES;

struct SampleRecord {
  const float* data;       // first value of the left (or only) channel
  float rate_factor;       // multiplies the playback increment
  int32_t right_offset;    // right value i lies at data + right_offset + i; 0 = mono
  int32_t length;          // counted values per channel
  int32_t content_id;      // SAMPLE_EMPTY, or names the slot's current content
  int32_t unread0[5];      // the store's own
  uint32_t loop_fraction;  // loop end's fraction, in 2^-32 of a value step; 0 = whole values
  int32_t unread1;         // the store's own
};
static_assert(sizeof(SampleRecord) == RECORD_BYTES, "SampleRecord layout");
static_assert(offsetof(SampleRecord, data) == 0, "SampleRecord layout");
static_assert(offsetof(SampleRecord, rate_factor) == 4, "SampleRecord layout");
static_assert(offsetof(SampleRecord, right_offset) == 8, "SampleRecord layout");
static_assert(offsetof(SampleRecord, length) == 12, "SampleRecord layout");
static_assert(offsetof(SampleRecord, content_id) == 16, "SampleRecord layout");
static_assert(offsetof(SampleRecord, loop_fraction) == 40, "SampleRecord layout");

// A record the player can play: filled, with data and at least one interval.
inline bool IsPlayable(const SampleRecord& record) {
  return record.content_id != SAMPLE_EMPTY && record.data != nullptr &&
         record.length >= MIN_PLAYABLE_LENGTH && record.length <= MAX_PLAYABLE_LENGTH;
}

}  // namespace korvath
