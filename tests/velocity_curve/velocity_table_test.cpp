#include <gtest/gtest.h>

#include <array>
#include <climits>
#include <functional>

#include "velocity_table.h"

namespace tamsel {

namespace {

struct TableCase {
  const char* shape;  // nullptr: no text at all
  std::function<int32_t(int32_t v)> expected;
};

// Each row: a shape text and the entry it gives for every incoming velocity v.
// clang-format off
const TableCase TABLE_CASES[] = {
    {"", [](int32_t) { return 0; }},
    {nullptr, [](int32_t) { return 0; }},
    {"(64,100)", [](int32_t) { return 0; }},
    // 1/127 in single precision lies just below 1/127: the line falls one short.
    {"(0,0)(127.0,127.0)", [](int32_t v) { return v == 0 ? 0 : v - 1; }},
    {"(0.0,0.0)(127.0,127.0)", [](int32_t v) { return v == 0 ? 0 : v - 1; }},
    {"(0,0) (127,127)", [](int32_t v) { return v == 0 ? 0 : v - 1; }},
    {"(0,127)(127,0)", [](int32_t v) { return 127 - v; }},
    {"(0,0)(64,127)(127,127)", [](int32_t v) { return v < 64 ? v * 127 / 64 : 127; }},
    {"(0,10)(127,127)", [](int32_t v) { return v == 127 ? 126 : 10 + v * 117 / 127; }},
    // The comma between the groups is taken as the second group's comma: (127, 0).
    {"(0,0),(127,127)", [](int32_t) { return 0; }},
    // (32,0) steps backward and writes nothing; the next segment starts from it.
    {"(0,0)(64,64)(32,0)(96,64)",
     [](int32_t v) { return v < 32 ? v : v <= 96 ? v - 32 : 0; }},
    // Read as (63,31): fractions are cut off.
    {"(0,0)(63.5,31.7)(127.0,127.0)",
     [](int32_t v) { return v < 63 ? v * 31 / 63 : 31 + (v - 63) * 3 / 2; }},
    // A vertical step at the end leaves the new point's y.
    {"(0,0)(64,64)(64,100)", [](int32_t v) { return v < 64 ? v : v == 64 ? 100 : 0; }},
    // Points beyond 0..127: only the entries inside are written, unclamped.
    {"(-127,0)(127,254)", [](int32_t v) { return v + 126; }},
    {"(0,0)(1000,1000)", [](int32_t v) { return v; }},
    {"(200,0)(200,50)(300,90)", [](int32_t) { return 0; }},
    {"(0,0)(99999999999,127)", [](int32_t) { return 0; }},
    // Numbers beyond the int range saturate.
    {"(0,99999999999)(127,99999999999)", [](int32_t) { return INT_MAX; }},
    {"(0,-99999999999)(127,-99999999999)", [](int32_t) { return INT_MIN; }},
    {"(-99999999999,5)(99999999999,5)", [](int32_t) { return 5; }},
};
// clang-format on

TEST(VelocityTable, ShapeTextsGiveTheirEntries) {
  constexpr int32_t GUARD = 0x5A5A5A5A;
  for (const TableCase& row : TABLE_CASES) {
    const char* name = row.shape != nullptr ? row.shape : "(no text)";
    // One guard entry on each side catches a write outside 0..127.
    std::array<int32_t, VELOCITY_TABLE_ENTRIES + 2> block;
    block.fill(GUARD);
    FillVelocityTable(row.shape, block.data() + 1);
    EXPECT_EQ(block.front(), GUARD) << name << ": written below entry 0";
    EXPECT_EQ(block.back(), GUARD) << name << ": written above entry 127";
    for (int32_t v = 0; v < VELOCITY_TABLE_ENTRIES; ++v) {
      EXPECT_EQ(block[v + 1], row.expected(v)) << name << ": entry " << v;
    }
  }
}

TEST(VelocityTable, RebuildClearsWhatTheLastCurveWrote) {
  std::array<int32_t, VELOCITY_TABLE_ENTRIES> table;
  FillVelocityTable("(0,127)(127,0)", table.data());
  FillVelocityTable("(100,0)(116,16)", table.data());
  for (int32_t v = 0; v < VELOCITY_TABLE_ENTRIES; ++v) {
    EXPECT_EQ(table[v], v >= 100 && v <= 116 ? v - 100 : 0) << "entry " << v;
  }
}

}  // namespace

}  // namespace tamsel
