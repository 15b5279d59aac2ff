// The text of Korvath's "Sample #" list, built from its rule rather than
// copied: the identity test holds the library's own text against it, and
// the host's list reader takes it as an input met in practice.
#pragma once

#include <string>

// "1" to "128", five tabs before each tenth item, six after the last.
inline std::string SampleNumberListText() {
  std::string text;
  for (int item = 1; item <= 128; ++item) {
    if (item > 1) text += ',';
    if (item % 10 == 0) text += "\t\t\t\t\t";
    text += std::to_string(item);
  }
  return text + "\t\t\t\t\t\t";
}
