// Walks a shape text, "(x,y)(x,y)...", group by group. Both sides of the
// module read the text this way; they differ only in how they read the
// numbers and in whether the first group must be complete.
#pragma once

#include <string_view>

namespace tamsel {

// The texts of one group's two numbers, not yet read.
struct ShapeGroup {
  std::string_view x;  // between the first "(" and the first ","
  std::string_view y;  // between the first "," and the first ")"
};

class ShapeScanner {
 public:
  // A null text reads as empty.
  explicit ShapeScanner(const char* text);

  // Reads the next group whatever the remaining text holds, and moves past
  // its ")" (or stays put when there is none).
  ShapeGroup Take();

  // The next group, unless the text is used up or holds no ")" beyond its
  // first character.
  bool Next(ShapeGroup* group);

 private:
  // Every search runs from the start of what is left, so a stray "," between
  // groups is taken as the next group's comma.
  std::string_view m_rest;
};

}  // namespace tamsel
