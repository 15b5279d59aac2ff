// The readability question the player asks of a link's table and of a
// record's samples, against memory of every kind the link can name.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "readable_memory.h"
#include "sehost/pages.h"

namespace korvath {
namespace {

uint64_t At(const void* p) { return uint64_t(reinterpret_cast<uintptr_t>(p)); }

TEST(ReadableMemory, AnswersForEveryKindOfRange) {
  const uint64_t page = host::PageSize();
  // Four pages: readable, forbidden, guard (a Windows guard page; forbidden
  // elsewhere), readable. A fifth, unmapped once mapped.
  auto* base = static_cast<unsigned char*>(host::MapPages(std::nullopt, 4 * page));
  ASSERT_NE(base, nullptr);
  ASSERT_TRUE(host::ForbidPages(base + page, page));
  ASSERT_TRUE(host::GuardPages(base + 2 * page, page));
  void* gone = host::MapPages(std::nullopt, page);
  ASSERT_NE(gone, nullptr);
  host::UnmapPages(gone, page);
  const std::vector<float> heap(1000, 1.0f);

  struct Row {
    const char* what;
    uint64_t begin, bytes;
    bool readable;
  };
  // clang-format off
  const Row rows[] = {
      {"heap block", At(heap.data()), heap.size() * sizeof(float), true},
      {"nothing at all", At(base) + 5, 0, true},
      {"a whole readable page", At(base), page, true},
      {"the last byte before a forbidden page", At(base) + page - 1, 1, true},
      {"one byte into a forbidden page", At(base) + page - 1, 2, false},
      {"inside a forbidden page", At(base) + page + 100, 48, false},
      {"inside a guard page", At(base) + 2 * page + 8, 4, false},
      {"readable pages around forbidden ones", At(base), 4 * page, false},
      {"the readable page after them", At(base) + 3 * page, page, true},
      {"an unmapped page", At(gone), 16, false},
      {"address 0", 0, 4, false},
      {"past the end of the address space", uint64_t(UINTPTR_MAX) - 3, 8, false},
      {"a length that wraps", At(heap.data()), ~uint64_t(0), false},
  };
  // clang-format on
  for (const Row& row : rows) EXPECT_EQ(IsReadable(row.begin, row.bytes), row.readable) << row.what;
  // A guard page faults only once on Windows; asking must not have spent that.
  EXPECT_FALSE(IsReadable(At(base) + 2 * page, 1)) << "the guard page, asked again";
  host::UnmapPages(base, 4 * page);
}

}  // namespace
}  // namespace korvath
