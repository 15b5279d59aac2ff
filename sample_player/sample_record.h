// What the player asks of a record of the store's table before it plays it.
#pragma once

#include <cstdint>
#include <limits>

#include "SESampleRecord.h"

namespace korvath {

// Fewer values than this give no interval to play between two points.
constexpr int32_t MIN_PLAYABLE_LENGTH = 2;
// More than this and the guard value's index leaves the int range.
constexpr int32_t MAX_PLAYABLE_LENGTH = std::numeric_limits<int32_t>::max() - SAMPLE_GUARD_VALUES;

// A record the player can play: filled, with data and at least one interval.
inline bool IsPlayable(const SampleRecord& record) {
  return record.content_id != SAMPLE_EMPTY && record.data != nullptr &&
         record.length >= MIN_PLAYABLE_LENGTH && record.length <= MAX_PLAYABLE_LENGTH;
}

}  // namespace korvath
