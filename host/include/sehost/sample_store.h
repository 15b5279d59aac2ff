// A stand-in for the companion sample store: it keeps a table of 128
// sample records (SESampleRecord.h), fills slots from float data,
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

#include "SESampleRecord.h"
#include "sehost/patch.h"

namespace host {

// clang-format off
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
// clang-format on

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
  SampleRecord& Record(int32_t slot);

  // New content with a new content_id; its samples stay readable for the
  // store's life, since a player may read them until it has seen the change.
  // False (see Error()) for a slot out of range, unequal channels, or guarded
  // channels that do not fill whole pages.
  bool Fill(int32_t slot, const SampleContent& content);
  bool Empty(int32_t slot);

  // Room for up to `capacity` values a channel and the value after each,
  // written in place by the caller, so that a long sample is held once and
  // never copied. The room lives as long as the store, on pages of its own.
  struct Room {
    float* left = nullptr;
    float* right = nullptr;  // null for mono
    size_t capacity = 0;     // values a channel, not counting the value after
  };
  // False (see Error()) when the memory cannot be had, or when a record
  // cannot count that many values.
  bool Reserve(size_t capacity, bool stereo, Room* room);
  // The first `length` values of each of the room's channels (at most its
  // capacity) as new content of `slot`, as Fill makes it; the value after
  // each channel's last, at index `length`, is the caller's to write.
  bool Fill(int32_t slot, const Room& room, size_t length, float rate_factor,
            uint32_t loop_fraction);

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
  bool Publish(int32_t slot, const float* left, const float* right, size_t length,
               float rate_factor, uint32_t loop_fraction);
  const float* Place(const std::vector<float>& values, float after, bool guarded);

  SampleRecord* m_table = nullptr;
  std::unique_ptr<Block> m_table_block;
  std::list<Block> m_sample_blocks;
  int32_t m_next_id = 1;
  Patch* m_patch = nullptr;
  PinId m_link{PinId::Side::Audio, -1};
  std::string m_error;
};

}  // namespace host
