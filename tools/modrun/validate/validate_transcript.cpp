/*
 * Writes paints and pin texts down as records and names the first place where two transcripts
 * part. Records are paired by position, so two runs agree only if they append the same things in
 * the same order. Content is compared only once both records carry the same `what`, words as raw
 * bits, and only the word that differs is turned into a place and a value for the message.
 */
#include "validate_transcript.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "validate_run.h"

namespace modrun {
namespace validate {

namespace {

// Pixel 45 of a paint 20 wide is "5,2"; word 7 in entries of 3 words lies in entry 3, counted from
// 1.
std::string Where(const Record& record, size_t word) {
  switch (record.unit) {
    case Record::Unit::Sample:
      return "at clock " + std::to_string(record.first_clock + word);
    case Record::Unit::Pixel:
      return "at pixel " + std::to_string(word % record.width) + "," +
             std::to_string(word / record.width);
    default:
      return "in entry " + std::to_string(word / record.per_entry + 1);
  }
}

std::string Value(const Record& record, size_t word) {
  char text[32];
  const uint32_t bits = record.words[word];
  if (record.unit == Record::Unit::Sample) {
    float sample;
    std::memcpy(&sample, &bits, sizeof sample);
    // Nine significant digits tell any two unequal floats apart.
    std::snprintf(text, sizeof text, "%.9g", static_cast<double>(sample));
  } else if (record.unit == Record::Unit::Pixel) {
    std::snprintf(text, sizeof text, "#%06x", static_cast<unsigned>(bits));
  } else {
    std::snprintf(text, sizeof text, "%d", static_cast<int>(bits));
  }
  return text;
}

}  // namespace

void AddImage(Transcript* t, const host::Image& image, const std::string& when) {
  Record record{"the paint at " + std::to_string(image.width) + "x" + std::to_string(image.height) +
                    " " + when,
                Record::Unit::Pixel, image.pixels};
  // Where() divides by the width, so an empty image must not leave 0 here.
  record.width = std::max(image.width, 1);
  t->push_back(std::move(record));
}

void AddTexts(Transcript* t, const host::Patch& patch, const std::string& when) {
  const std::vector<host::PinDescription>& descriptions = patch.Descriptions();
  for (size_t j = 0; j < descriptions.size(); ++j) {
    const std::optional<std::string> text = patch.Text(host::GuiPin(static_cast<int32_t>(j)));
    // A pin with text in only one run shifts the later records, which Difference() reports as runs
    // that went different ways.
    if (!text) continue;
    Record record{"the text of pin " + std::to_string(j) + " " +
                      Quoted(descriptions[j].name.c_str()) + " " + when,
                  Record::Unit::Text};
    record.text = *text;
    t->push_back(std::move(record));
  }
}

std::string Difference(const Transcript& a, const Transcript& b, const std::string& label_a,
                       const std::string& label_b) {
  for (size_t k = 0; k < std::min(a.size(), b.size()); ++k) {
    const Record& ra = a[k];
    const Record& rb = b[k];
    if (ra.what != rb.what) {
      return "the runs went different ways: " + ra.what + label_a + ", " + rb.what + label_b;
    }
    if (ra.unit == Record::Unit::Text) {
      if (ra.text == rb.text) continue;
      return ra.what + " is " + Quoted(ra.text.c_str()) + label_a + ", " + Quoted(rb.text.c_str()) +
             label_b;
    }
    // Comparing bits makes 0.0 and -0.0 differ, while NaNs with the same bits agree.
    for (size_t w = 0; w < std::min(ra.words.size(), rb.words.size()); ++w) {
      if (ra.words[w] == rb.words[w]) continue;
      return ra.what + " differs " + Where(ra, w) + ": " + Value(ra, w) + label_a + ", " +
             Value(rb, w) + label_b;
    }
    // Reached only when the shared words agree, so a differing value is named before a differing
    // length.
    if (ra.words.size() != rb.words.size()) {
      auto entries = [](const Record& r) { return std::to_string(r.words.size() / r.per_entry); };
      return ra.what + " has " + entries(ra) + " entries" + label_a + ", " + entries(rb) + label_b;
    }
  }
  if (a.size() != b.size()) {
    return "the runs went different ways: " + std::to_string(a.size()) + " results" + label_a +
           ", " + std::to_string(b.size()) + label_b;
  }
  return std::string();
}

}  // namespace validate
}  // namespace modrun
