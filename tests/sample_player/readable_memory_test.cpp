// The readability question the player asks of a link's table and of a
// record's samples, against memory of every kind the link can name.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <vector>

#include "readable_memory.h"
#include "sehost/pages.h"
#if !defined(_WIN32)
#include "readable_memory_posix.h"
#endif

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
#if !defined(_WIN32)
  // Each way of asking Linux gives the same answers, and none is refused here.
  const struct {
    const char* name;
    MemoryQuestion way;
  } ways[] = {{"mapping query", MemoryQuestion::MAPPING_QUERY},
              {"mapping list", MemoryQuestion::MAPPING_LIST},
              {"page reads", MemoryQuestion::PAGE_READS}};
  for (const auto& way : ways) {
    for (const Row& row : rows) {
      EXPECT_EQ(AskReadableBy(way.way, row.begin, row.bytes),
                row.readable ? Readability::READABLE : Readability::NOT_READABLE)
          << way.name << ": " << row.what;
    }
  }
#endif
  host::UnmapPages(base, 4 * page);
}

#if !defined(_WIN32)
// The answer must not cost more for a longer sample: asking about the
// first page of a mapping of 16384 pages and about all of it takes as many
// calls.
TEST(ReadableMemory, AsksOncePerMappingWhateverTheSize) {
  const uint64_t page = host::PageSize();
  const size_t pages = 16384;
  void* big = host::MapPages(std::nullopt, pages * page);
  ASSERT_NE(big, nullptr);
  for (MemoryQuestion way : {MemoryQuestion::MAPPING_QUERY, MemoryQuestion::MAPPING_LIST}) {
    uint64_t calls[2];
    const uint64_t sizes[2] = {page, pages * page};
    for (int k = 0; k < 2; ++k) {
      const uint64_t before = MemoryQuestionCallsForTest();
      ASSERT_EQ(AskReadableBy(way, At(big), sizes[k]), Readability::READABLE);
      calls[k] = MemoryQuestionCallsForTest() - before;
    }
    EXPECT_EQ(calls[0], calls[1]) << "way " << int(way);
  }
  // AskReadable takes one of those ways here, not a call per page.
  const uint64_t before = MemoryQuestionCallsForTest();
  EXPECT_EQ(AskReadable(At(big), pages * page), Readability::READABLE);
  EXPECT_LT(MemoryQuestionCallsForTest() - before, 64u);
  host::UnmapPages(big, pages * page);
}

// A sandbox's filter or an old kernel refuses the calls: that is no answer,
// never "not readable", for readable and unreadable memory alike.
TEST(ReadableMemory, ARefusedQuestionIsNoAnswer) {
  const uint64_t page = host::PageSize();
  auto* base = static_cast<unsigned char*>(host::MapPages(std::nullopt, 2 * page));
  ASSERT_NE(base, nullptr);
  ASSERT_TRUE(host::ForbidPages(base + page, page));
  for (int error : {ENOSYS, EPERM, EACCES, ENOTTY}) {
    RefuseMemoryQuestionsForTest(error);
    for (uint64_t at : {At(base), At(base) + page}) {
      for (MemoryQuestion way : {MemoryQuestion::MAPPING_QUERY, MemoryQuestion::MAPPING_LIST,
                                 MemoryQuestion::PAGE_READS}) {
        EXPECT_EQ(AskReadableBy(way, at, 16), Readability::CANNOT_ASK)
            << "error " << error << ", way " << int(way) << ", at " << at - At(base);
      }
      EXPECT_EQ(AskReadable(at, 16), Readability::CANNOT_ASK) << "error " << error;
      EXPECT_TRUE(MayRead(at, 16)) << "error " << error;
      EXPECT_FALSE(IsReadable(at, 16)) << "error " << error;
    }
    RefuseMemoryQuestionsForTest(0);
  }
  EXPECT_EQ(AskReadable(At(base), 16), Readability::READABLE);
  EXPECT_EQ(AskReadable(At(base) + page, 16), Readability::NOT_READABLE);
  EXPECT_FALSE(MayRead(At(base) + page, 16));
  host::UnmapPages(base, 2 * page);
}
#endif

}  // namespace
}  // namespace korvath
