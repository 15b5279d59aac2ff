#include "shape_scanner.h"

#include <cstddef>
#include <cstdint>

namespace tamsel {

namespace {

// Positions count as -1 when a search finds nothing.
int64_t Find(std::string_view text, char c) {
  const size_t at = text.find(c);
  return at == std::string_view::npos ? -1 : static_cast<int64_t>(at);
}

// `count` characters from `pos`, fewer if the text ends first; a negative
// count means to the end. `pos` is never beyond the end.
std::string_view Substring(std::string_view text, int64_t pos, int64_t count) {
  const std::string_view from = text.substr(static_cast<size_t>(pos));
  return count < 0 ? from : from.substr(0, static_cast<size_t>(count));
}

}  // namespace

ShapeScanner::ShapeScanner(const char* text)
    : m_rest(text != nullptr ? std::string_view(text) : std::string_view()) {}

ShapeGroup ShapeScanner::Take() {
  const int64_t p = Find(m_rest, '(');
  const int64_t c = Find(m_rest, ',');
  const int64_t r = Find(m_rest, ')');
  const ShapeGroup group{Substring(m_rest, p + 1, c - p - 1), Substring(m_rest, c + 1, r - c - 1)};
  m_rest = Substring(m_rest, r + 1, -1);
  return group;
}

bool ShapeScanner::Next(ShapeGroup* group) {
  if (m_rest.empty() || Find(m_rest, ')') < 1) return false;
  *group = Take();
  return true;
}

}  // namespace tamsel
