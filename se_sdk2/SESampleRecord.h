// One record of the sample store's table: the type that the sample player
// reads through its link pin and that a store lays out. The store owns the
// table and the samples; the player only reads them.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr int32_t SAMPLE_RECORD_COUNT = 128;  // records in every table
constexpr int32_t SAMPLE_RECORD_BYTES = 48;   // distance between two records
constexpr uint32_t SAMPLE_TABLE_BYTES = uint32_t(SAMPLE_RECORD_COUNT) * SAMPLE_RECORD_BYTES;
constexpr int32_t SAMPLE_EMPTY = -1;  // content_id of an empty slot
// Each channel has this many readable values after its last counted one: the
// second point of an interpolation at the last value.
constexpr int32_t SAMPLE_GUARD_VALUES = 1;

// clang-format off
struct SampleRecord {
  const float* data;       // first value of the left (or only) channel
  float rate_factor;       // multiplies the playback increment
  int32_t right_offset;    // right value i lies at data + right_offset + i; 0 = mono
  int32_t length;          // counted values per channel
  int32_t content_id;      // SAMPLE_EMPTY, or names the slot's current content: new for every fill
  int32_t store_own0[5];   // the store's own; the player never reads them
  uint32_t loop_fraction;  // loop end's fraction, in 2^-32 of a value step; 0 = whole values
  int32_t store_own1;      // the store's own
};
// clang-format on
static_assert(sizeof(SampleRecord) == SAMPLE_RECORD_BYTES, "SampleRecord layout");
static_assert(offsetof(SampleRecord, data) == 0, "SampleRecord layout");
static_assert(offsetof(SampleRecord, rate_factor) == 4, "SampleRecord layout");
static_assert(offsetof(SampleRecord, right_offset) == 8, "SampleRecord layout");
static_assert(offsetof(SampleRecord, length) == 12, "SampleRecord layout");
static_assert(offsetof(SampleRecord, content_id) == 16, "SampleRecord layout");
static_assert(offsetof(SampleRecord, loop_fraction) == 40, "SampleRecord layout");
