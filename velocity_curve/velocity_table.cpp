#include "velocity_table.h"

#include <algorithm>
#include <limits>
#include <string_view>

#include "shape_scanner.h"

namespace tamsel {

namespace {

constexpr int64_t INT32_LOW = std::numeric_limits<int32_t>::min();
constexpr int64_t INT32_HIGH = std::numeric_limits<int32_t>::max();

bool IsBlank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// The integer conversion of the C library: blanks, a sign, digits up to the
// first non-digit, 0 without digits; beyond the int range it saturates.
int32_t ReadWholeNumber(std::string_view text) {
  size_t at = 0;
  while (at < text.size() && IsBlank(text[at])) ++at;
  bool negative = false;
  if (at < text.size() && (text[at] == '+' || text[at] == '-')) negative = text[at++] == '-';
  int64_t magnitude = 0;
  const int64_t limit = negative ? -INT32_LOW : INT32_HIGH;
  for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at) {
    magnitude = std::min(limit, magnitude * 10 + (text[at] - '0'));
  }
  return static_cast<int32_t>(negative ? -magnitude : magnitude);
}

// 1/n rounded to the nearest single-precision value, held exactly as
// q * 2^-shift, so that the products with it can be carried in integers.
struct Reciprocal {
  uint64_t q;
  int shift;
};

Reciprocal SingleReciprocal(uint64_t n) {  // 1 <= n < 2^32
  int bits = 0;
  for (uint64_t rest = n; rest != 0; rest >>= 1) ++bits;
  // 2^shift / n lies in (2^23, 2^24] : a 24-bit quotient is the float's significand.
  const int shift = bits + 23;
  const uint64_t whole = uint64_t{1} << shift;
  Reciprocal s{whole / n, shift};
  // No ties: a remainder of exactly n/2 would make n a power of two, which divides.
  if (2 * (whole % n) > n) ++s.q;
  return s;
}

// T(k * s * d + base), evaluated exactly and truncated toward zero, then held
// to the int range. k < 2^32 and |d| < 2^32, so k * |d| * q needs up to 88
// bits: it is carried as hi * 2^32 + lo.
int32_t SegmentValue(uint64_t k, int64_t d, Reciprocal s, int64_t base) {
  const uint64_t magnitude = k * static_cast<uint64_t>(d < 0 ? -d : d);
  uint64_t lo = (magnitude & 0xFFFFFFFFu) * s.q;
  const uint64_t hi = (magnitude >> 32) * s.q + (lo >> 32);
  lo &= 0xFFFFFFFFu;

  uint64_t whole;  // floor(k * |d| * s); below 2^34, since k <= n
  bool fraction;   // whether k * |d| * s has a fractional part
  if (s.shift >= 32) {
    const int h = s.shift - 32;
    whole = hi >> h;
    fraction = (hi & ((uint64_t{1} << h) - 1)) != 0 || lo != 0;
  } else {
    whole = (hi << (32 - s.shift)) | (lo >> s.shift);
    fraction = (lo & ((uint64_t{1} << s.shift) - 1)) != 0;
  }

  const int64_t w = static_cast<int64_t>(whole);
  int64_t value;
  if (d >= 0) {
    value = base + w;
    if (value < 0 && fraction) ++value;
  } else {
    value = base - w;
    if (value > 0 && fraction) --value;
  }
  return static_cast<int32_t>(std::clamp(value, INT32_LOW, INT32_HIGH));
}

// The segment from (px, py) to (x, y), clipped to the table's entries. A
// backward segment writes nothing; a vertical step writes the new point's y.
void WriteSegment(int32_t* table, int32_t px, int32_t py, int32_t x, int32_t y) {
  if (px > x) return;
  const int64_t first = std::max<int64_t>(px, 0);
  const int64_t last = std::min<int64_t>(x, VELOCITY_TABLE_ENTRIES - 1);
  if (px == x) {
    if (first <= last) table[x] = y;
    return;
  }
  const Reciprocal s = SingleReciprocal(static_cast<uint64_t>(int64_t{x} - px));
  const int64_t d = int64_t{y} - py;
  for (int64_t i = first; i <= last; ++i) {
    table[i] = SegmentValue(static_cast<uint64_t>(i - px), d, s, py);
  }
}

}  // namespace

void FillVelocityTable(const char* shape, int32_t* table) {
  std::fill(table, table + VELOCITY_TABLE_ENTRIES, 0);
  ShapeScanner scanner(shape);
  // The first point is read whatever the text holds; it only starts a segment.
  const ShapeGroup first = scanner.Take();
  int32_t px = ReadWholeNumber(first.x);
  int32_t py = ReadWholeNumber(first.y);
  ShapeGroup group;
  while (scanner.Next(&group)) {
    const int32_t x = ReadWholeNumber(group.x);
    const int32_t y = ReadWholeNumber(group.y);
    WriteSegment(table, px, py, x, y);
    px = x;
    py = y;
  }
}

}  // namespace tamsel
