// A stand-in for the companion sample store: it keeps a table of 128
// sample records in the store's 32-bit layout, fills slots from float data,
// and puts the table's address on a player's link pin, signalling every
// change of content there.
#pragma once

#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "sehost/patch.h"

namespace host {

// One record as the store lays it out; fields the player does not read
// carry a pattern, so that nothing comes to depend on them.
struct StoreRecord {
  uint32_t data;           // address of the left (or only) channel's first value
  float rate_factor;       // multiplies the playback increment
  int32_t right_offset;    // right value i at data + right_offset + i values; 0 = mono
  int32_t length;          // counted values per channel
  int32_t content_id;      // -1 = empty; new for every fill
  int32_t private0[5];
  uint32_t loop_fraction;  // loop end's fraction in 2^-32 of a value step
  int32_t private1;
};
static_assert(sizeof(StoreRecord) == 48, "StoreRecord layout");
static_assert(offsetof(StoreRecord, rate_factor) == 4, "StoreRecord layout");
static_assert(offsetof(StoreRecord, right_offset) == 8, "StoreRecord layout");
static_assert(offsetof(StoreRecord, length) == 12, "StoreRecord layout");
static_assert(offsetof(StoreRecord, content_id) == 16, "StoreRecord layout");
static_assert(offsetof(StoreRecord, loop_fraction) == 40, "StoreRecord layout");

constexpr int32_t STORE_SLOTS = 128;
constexpr int32_t STORE_EMPTY = -1;

struct SampleContent {
  std::vector<float> left;   // the counted values: the record's length
  std::vector<float> right;  // empty for mono, else as many values as left
  float left_after = 0.0f;   // the readable value after each channel's last
  float right_after = 0.0f;
  float rate_factor = 1.0f;
  uint32_t loop_fraction = 0;
  // Each channel alone between two inaccessible pages, flush against both:
  // any read outside 0 .. length crashes. Needs (length + 1) floats to fill
  // whole pages.
  bool guarded = false;
};

class SampleStore {
 public:
  // The table on the heap, or at exactly `table_address` (a multiple of
  // 64 KiB), for addresses whose bit pattern matters. Null with *error when
  // that address cannot be had.
  static std::unique_ptr<SampleStore> Create(std::string* error,
                                             std::optional<uint32_t> table_address = std::nullopt);
  SampleStore(const SampleStore&) = delete;
  SampleStore& operator=(const SampleStore&) = delete;
  ~SampleStore();

  uint32_t TableAddress() const;
  // The raw record, for states the store itself never makes.
  StoreRecord& Record(int32_t slot);

  // New content with a new content_id; its samples stay readable for the
  // store's life, since a player may read them until it has seen the change.
  // False (see Error()) for a slot out of range, unequal channels, or guarded
  // channels that do not fill whole pages.
  bool Fill(int32_t slot, const SampleContent& content);
  bool Empty(int32_t slot);

  // The link value from the patch's next sample on: the table's address bits
  // as a static sample. Every later Fill and Empty sets it again, which the
  // player sees as a change of its link input. A static value, because a
  // stream's samples come back from a function as floats, and on 32-bit x86
  // a float return passes the x87 unit, which quietens signalling-NaN bits.
  bool Connect(Patch& patch, PinId link);

  const std::string& Error() const { return m_error; }

 private:
  struct Block;  // memory the store owns, freed with it

  SampleStore() = default;
  bool Signal();
  const float* Place(const std::vector<float>& values, float after, bool guarded);

  StoreRecord* m_table = nullptr;
  std::unique_ptr<Block> m_table_block;
  std::list<Block> m_sample_blocks;
  int32_t m_next_id = 1;
  Patch* m_patch = nullptr;
  PinId m_link{PinId::Side::Audio, -1};
  std::string m_error;
};

}  // namespace host
