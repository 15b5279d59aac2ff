#include "sehost/sample_store.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "sehost/pages.h"

namespace host {

namespace {

// In the fields the player does not read, so that nothing comes to depend on them.
constexpr int32_t STORE_OWN_PATTERN = 0x5A5A5A5A;

}  // namespace

// Owns either heap floats or a mapping. Copying is barred because two owners would unmap the same
// pages twice.
struct SampleStore::Block {
  Block() = default;
  Block(const Block&) = delete;
  Block& operator=(const Block&) = delete;
  ~Block() {
    if (mapped != nullptr) UnmapPages(mapped, mapped_size);
  }

  std::vector<float> heap;
  void* mapped = nullptr;
  size_t mapped_size = 0;
};

std::unique_ptr<SampleStore> SampleStore::Create(std::string* error,
                                                 std::optional<uint32_t> table_address) {
  std::unique_ptr<SampleStore> store(new SampleStore());
  store->m_table_block.reset(new Block());
  Block& block = *store->m_table_block;
  const size_t bytes = sizeof(SampleRecord) * SAMPLE_RECORD_COUNT;
  if (table_address) {
    block.mapped_size = (bytes + PageSize() - 1) / PageSize() * PageSize();
    block.mapped = MapPages(table_address, block.mapped_size);
    if (block.mapped == nullptr) {
      *error = "the address " + std::to_string(*table_address) + " is not free";
      return nullptr;
    }
    store->m_table = static_cast<SampleRecord*>(block.mapped);
  } else {
    block.heap.resize(bytes / sizeof(float));
    store->m_table = reinterpret_cast<SampleRecord*>(block.heap.data());
  }
  for (int32_t slot = 0; slot < SAMPLE_RECORD_COUNT; ++slot) {
    SampleRecord& record = store->m_table[slot];
    std::memset(&record, 0, sizeof record);
    // The id alone marks a slot as empty; the other fields then carry no meaning.
    record.content_id = SAMPLE_EMPTY;
    for (int32_t& word : record.store_own0) word = STORE_OWN_PATTERN;
    record.store_own1 = STORE_OWN_PATTERN;
  }
  return store;
}

SampleStore::~SampleStore() = default;

uint32_t SampleStore::TableAddress() const {
  return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(m_table));
}

SampleRecord& SampleStore::Record(int32_t slot) { return m_table[slot]; }

// Copies the values into a new block with the float `after` right behind them. Old blocks are not
// dropped here, so pointers in earlier records stay good while the store lives.
const float* SampleStore::Place(const std::vector<float>& values, float after, bool guarded) {
  m_sample_blocks.emplace_back();
  Block& block = m_sample_blocks.back();
  float* first;
  if (guarded) {
    const size_t page = PageSize();
    const size_t bytes = (values.size() + 1) * sizeof(float);
    // One forbidden page on each side. The second begins right after the data, which is why Fill
    // insists on whole pages.
    block.mapped_size = bytes + 2 * page;
    block.mapped = MapPages(std::nullopt, block.mapped_size);
    if (block.mapped == nullptr) return nullptr;
    unsigned char* base = static_cast<unsigned char*>(block.mapped);
    if (!ForbidPages(base, page) || !ForbidPages(base + page + bytes, page)) return nullptr;
    first = reinterpret_cast<float*>(base + page);
  } else {
    block.heap.resize(values.size() + 1);
    first = block.heap.data();
  }
  // An empty channel has no data to copy from (its data() may be null).
  std::copy(values.begin(), values.end(), first);
  first[values.size()] = after;
  return first;
}

bool SampleStore::Fill(int32_t slot, const SampleContent& content) {
  if (slot < 0 || slot >= SAMPLE_RECORD_COUNT) {
    m_error = "no slot " + std::to_string(slot);
    return false;
  }
  const bool stereo = !content.right.empty();
  if (stereo && content.right.size() != content.left.size()) {
    m_error = "the channels differ in length";
    return false;
  }
  if (content.guarded && (content.left.size() + 1) * sizeof(float) % PageSize() != 0) {
    m_error = "guarded channels must fill whole pages";
    return false;
  }
  const float* left = Place(content.left, content.left_after, content.guarded);
  const float* right = stereo ? Place(content.right, content.right_after, content.guarded) : left;
  if (left == nullptr || right == nullptr) {
    m_error = "no memory for the samples";
    return false;
  }
  return Publish(slot, left, right, content.left.size(), content.rate_factor,
                 content.loop_fraction);
}

bool SampleStore::Reserve(size_t capacity, bool stereo, Room* room) {
  // The record counts in 32 bits, and the right channel lies a 32-bit
  // count of values after the left.
  const uint64_t values = uint64_t(capacity) + 1;
  const uint64_t bytes = values * (stereo ? 2 : 1) * sizeof(float);
  if (values > uint64_t(INT32_MAX) || bytes > SIZE_MAX) {
    m_error = std::to_string(capacity) + " values a channel are more than a record counts";
    return false;
  }
  m_sample_blocks.emplace_back();
  Block& block = m_sample_blocks.back();
  block.mapped_size = size_t(bytes);
  block.mapped = MapPages(std::nullopt, block.mapped_size);
  if (block.mapped == nullptr) {
    m_sample_blocks.pop_back();
    m_error = "no memory for " + std::to_string(bytes >> 20) + " MiB of samples";
    return false;
  }
  room->left = static_cast<float*>(block.mapped);
  room->right = stereo ? room->left + values : nullptr;
  room->capacity = capacity;
  return true;
}

bool SampleStore::Fill(int32_t slot, const Room& room, size_t length, float rate_factor,
                       uint32_t loop_fraction) {
  if (slot < 0 || slot >= SAMPLE_RECORD_COUNT) {
    m_error = "no slot " + std::to_string(slot);
    return false;
  }
  if (room.left == nullptr || length > room.capacity) {
    m_error = "more values than the room holds";
    return false;
  }
  return Publish(slot, room.left, room.right != nullptr ? room.right : room.left, length,
                 rate_factor, loop_fraction);
}

bool SampleStore::Publish(int32_t slot, const float* left, const float* right, size_t length,
                          float rate_factor, uint32_t loop_fraction) {
  SampleRecord& record = m_table[slot];
  record.data = left;
  record.rate_factor = rate_factor;
  const intptr_t apart =
      static_cast<intptr_t>(reinterpret_cast<uintptr_t>(right) - reinterpret_cast<uintptr_t>(left));
  record.right_offset = static_cast<int32_t>(apart / static_cast<intptr_t>(sizeof(float)));
  record.length = static_cast<int32_t>(length);
  record.content_id = m_next_id++;
  record.loop_fraction = loop_fraction;
  return Signal();
}

bool SampleStore::Empty(int32_t slot) {
  if (slot < 0 || slot >= SAMPLE_RECORD_COUNT) {
    m_error = "no slot " + std::to_string(slot);
    return false;
  }
  m_table[slot].content_id = SAMPLE_EMPTY;
  return Signal();
}

bool SampleStore::Connect(Patch& patch, PinId link) {
  // Only the address is kept: the patch has to outlive every later Fill and Empty.
  m_patch = &patch;
  m_link = link;
  return Signal();
}

bool SampleStore::Signal() {
  if (m_patch == nullptr) return true;
  // The bits go in through memory, never through float arithmetic.
  const uint32_t bits = TableAddress();
  float value;
  std::memcpy(&value, &bits, sizeof value);
  if (!m_patch->SetFloat(m_link, value)) {
    m_error = m_patch->Error();
    return false;
  }
  return true;
}

}  // namespace host
