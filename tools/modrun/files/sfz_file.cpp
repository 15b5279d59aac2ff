#include "sfz_file.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "cli.h"

namespace modrun {

namespace {

struct Opcode {
  std::string value;
  size_t line;
};
using Level = std::map<std::string, Opcode>;

// The levels a region inherits from, outermost first.
enum LevelIndex { CONTROL, GLOBAL, MASTER, GROUP, REGION, LEVELS };

// Headers whose opcodes say nothing a voice of one record plays.
const std::set<std::string> SKIPPED_HEADERS = {"curve", "effect", "midi", "sample"};

bool IsNameChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }
bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v'; }

class Reader {
 public:
  Reader(const std::string& name, std::vector<std::string>* warnings)
      : m_name(name), m_warnings(warnings) {}

  SfzInstrument Read(const std::string& text) {
    const std::string plain = WithoutBlockComments(text);
    size_t line = 1;
    for (size_t start = 0; start <= plain.size(); ++line) {
      const size_t end = std::min(plain.find('\n', start), plain.size());
      ReadLine(plain.substr(start, end - start), line);
      start = end + 1;
    }
    FinishRegion();
    if (!m_unknown.empty()) {
      std::string names;
      for (const std::string& n : m_unknown) names += (names.empty() ? "" : ", ") + n;
      m_warnings->push_back(m_name + ": not read, left out: " + names);
    }
    return std::move(m_instrument);
  }

 private:
  [[noreturn]] void Fail(size_t line, const std::string& what) const {
    throw RunError(m_name + ":" + std::to_string(line) + ": " + what);
  }

  // Block comments become spaces, their line feeds kept, so lines keep their numbers.
  std::string WithoutBlockComments(const std::string& text) const {
    std::string out;
    out.reserve(text.size());
    size_t line = 1;
    for (size_t i = 0; i < text.size(); ++i) {
      if (text[i] == '/' && i + 1 < text.size() && text[i + 1] == '*') {
        const size_t close = text.find("*/", i + 2);
        if (close == std::string::npos) Fail(line, "a comment /* is never closed");
        for (size_t k = i; k < close + 2; ++k) {
          if (text[k] == '\n') ++line;
          out += text[k] == '\n' ? '\n' : ' ';
        }
        i = close + 1;
        continue;
      }
      if (text[i] == '\n') ++line;
      out += text[i];
    }
    return out;
  }

  std::string Substitute(const std::string& text) const {
    if (m_defines.empty() || text.find('$') == std::string::npos) return text;
    std::string out;
    for (size_t i = 0; i < text.size();) {
      if (text[i] == '$') {
        size_t k = i + 1;
        while (k < text.size() && IsNameChar(text[k])) ++k;
        const auto found = m_defines.find(text.substr(i, k - i));
        if (found != m_defines.end()) {
          out += found->second;
          i = k;
          continue;
        }
      }
      out += text[i++];
    }
    return out;
  }

  void ReadLine(std::string text, size_t line) {
    const size_t comment = text.find("//");
    if (comment != std::string::npos) text.resize(comment);
    size_t i = 0;
    while (i < text.size() && IsSpace(text[i])) ++i;
    if (i < text.size() && text[i] == '#') {
      ReadDirective(text.substr(i), line);
      return;
    }
    text = Substitute(text);
    while (true) {
      while (i < text.size() && IsSpace(text[i])) ++i;
      if (i >= text.size()) return;
      if (text[i] == '<') {
        const size_t close = text.find('>', i);
        if (close == std::string::npos) Fail(line, "a header < is never closed");
        Header(text.substr(i + 1, close - i - 1), line);
        i = close + 1;
        continue;
      }
      size_t k = i;
      while (k < text.size() && IsNameChar(text[k])) ++k;
      if (k == i || k >= text.size() || text[k] != '=') {
        size_t word_end = i;
        while (word_end < text.size() && !IsSpace(text[word_end])) ++word_end;
        Fail(line, Quote(text.substr(i, word_end - i)) + " is neither a header nor opcode=value");
      }
      const std::string opcode = text.substr(i, k - i);
      const size_t value_start = k + 1;
      size_t value_end = ValueEnd(text, value_start, opcode == "sample");
      Opcode value{text.substr(value_start, value_end - value_start), line};
      while (!value.value.empty() && IsSpace(value.value.back())) value.value.pop_back();
      if (value.value.empty()) Fail(line, opcode + " has no value");
      Store(opcode, std::move(value));
      i = value_end;
    }
  }

  // A value ends at white space; a sample's name may hold spaces and ends
  // where the next opcode or header begins, or with the line.
  static size_t ValueEnd(const std::string& text, size_t start, bool spaces_allowed) {
    size_t k = start;
    if (!spaces_allowed) {
      while (k < text.size() && !IsSpace(text[k])) ++k;
      return k;
    }
    for (; k < text.size(); ++k) {
      if (!IsSpace(text[k])) continue;
      size_t next = k;
      while (next < text.size() && IsSpace(text[next])) ++next;
      if (next < text.size() && text[next] == '<') return k;
      size_t name_end = next;
      while (name_end < text.size() && IsNameChar(text[name_end])) ++name_end;
      if (name_end > next && name_end < text.size() && text[name_end] == '=') return k;
    }
    return k;
  }

  void ReadDirective(const std::string& text, size_t line) {
    std::istringstream words(text);
    std::string directive, name, value;
    words >> directive >> name;
    std::getline(words, value);
    value.erase(0, value.find_first_not_of(" \t"));
    while (!value.empty() && IsSpace(value.back())) value.pop_back();
    if (directive == "#define") {
      if (name.size() < 2 || name[0] != '$' ||
          !std::all_of(name.begin() + 1, name.end(), IsNameChar) || value.empty()) {
        Fail(line, "#define takes $NAME and a value");
      }
      m_defines[name] = value;
      return;
    }
    if (directive == "#include") Fail(line, "#include is not read: give the instrument whole");
    Fail(line, Quote(directive) + " is no directive (#define)");
  }

  void Header(const std::string& header, size_t line) {
    if (header.empty() || !std::all_of(header.begin(), header.end(), IsNameChar)) {
      Fail(line, "<" + header + "> is no header");
    }
    FinishRegion();
    m_skipping = false;
    if (header == "control") {
      m_level = CONTROL;
      m_levels[CONTROL].clear();
    } else if (header == "global") {
      m_level = GLOBAL;
      for (int l = GLOBAL; l < LEVELS; ++l) m_levels[l].clear();
    } else if (header == "master") {
      m_level = MASTER;
      for (int l = MASTER; l < LEVELS; ++l) m_levels[l].clear();
    } else if (header == "group") {
      m_level = GROUP;
      m_levels[GROUP].clear();
    } else if (header == "region") {
      m_level = REGION;
      m_levels[REGION].clear();
      m_region_line = line;
      m_in_region = true;
    } else if (SKIPPED_HEADERS.count(header) != 0) {
      m_skipping = true;
      m_unknown.insert("<" + header + ">");
    } else {
      Fail(line, "<" + header + "> is no header of an instrument");
    }
  }

  void Store(const std::string& opcode, Opcode value) {
    if (m_skipping) return;
    if (m_level < 0) m_level = GLOBAL;  // opcodes before any header count for all
    m_levels[m_level][opcode] = std::move(value);
  }

  int Key(const Opcode& o, const std::string& opcode) const {
    int key = 0;
    if (!ParseKey(o.value, &key)) Fail(o.line, opcode + "=" + o.value + " is no key (0..127, c4)");
    return key;
  }

  double Number(const Opcode& o, const std::string& opcode, double low, double high) const {
    char* end = nullptr;
    errno = 0;
    const double v = std::strtod(o.value.c_str(), &end);
    if (*end != '\0' || errno != 0 || !(v >= low && v <= high)) {
      Fail(o.line, opcode + "=" + o.value + " is no number in " + FormatNumber(low) + ".." +
                       FormatNumber(high));
    }
    return v;
  }

  int64_t Whole(const Opcode& o, const std::string& opcode, double low, double high) const {
    const double v = Number(o, opcode, low, high);
    if (v != std::floor(v)) Fail(o.line, opcode + "=" + o.value + " is no whole number");
    return static_cast<int64_t>(v);
  }

  static std::string FormatNumber(double v) {
    std::ostringstream text;
    text << v;
    return text.str();
  }

  void FinishRegion() {
    if (!m_in_region) return;
    m_in_region = false;
    Level merged;
    for (const Level& level : m_levels) {
      for (const auto& [opcode, value] : level) merged[opcode] = value;
    }
    SfzRegion r;
    r.line = m_region_line;
    const auto get = [&](const char* a, const char* b = nullptr) -> const Opcode* {
      auto found = merged.find(a);
      if (found == merged.end() && b != nullptr) found = merged.find(b);
      return found == merged.end() ? nullptr : &found->second;
    };
    std::string path;
    if (const Opcode* o = get("default_path")) path = o->value;
    const Opcode* sample = get("sample");
    if (sample == nullptr) Fail(m_region_line, "the region has no sample");
    r.sample = path + sample->value;
    std::replace(r.sample.begin(), r.sample.end(), '\\', '/');
    if (const Opcode* o = get("key")) r.lokey = r.hikey = r.keycenter = Key(*o, "key");
    if (const Opcode* o = get("lokey")) r.lokey = Key(*o, "lokey");
    if (const Opcode* o = get("hikey")) r.hikey = Key(*o, "hikey");
    if (const Opcode* o = get("pitch_keycenter")) r.keycenter = Key(*o, "pitch_keycenter");
    if (const Opcode* o = get("lovel")) r.lovel = static_cast<int>(Whole(*o, "lovel", 0, 127));
    if (const Opcode* o = get("hivel")) r.hivel = static_cast<int>(Whole(*o, "hivel", 0, 127));
    if (const Opcode* o = get("transpose"))
      r.transpose = static_cast<int>(Whole(*o, "transpose", -127, 127));
    if (const Opcode* o = get("tune")) r.tune = Number(*o, "tune", -9600, 9600);
    if (const Opcode* o = get("volume")) r.volume = Number(*o, "volume", -144, 48);
    if (const Opcode* o = get("amp_veltrack"))
      r.amp_veltrack = Number(*o, "amp_veltrack", -100, 100);
    if (const Opcode* o = get("loop_start", "loopstart"))
      r.loop_start = Whole(*o, "loop_start", 0, 4294967295.0);
    if (const Opcode* o = get("loop_end", "loopend"))
      r.loop_end = Whole(*o, "loop_end", 0, 4294967295.0);
    if (const Opcode* o = get("loop_mode", "loopmode")) {
      static const std::map<std::string, LoopMode> MODES = {
          {"no_loop", LoopMode::NoLoop},
          {"one_shot", LoopMode::OneShot},
          {"loop_continuous", LoopMode::Continuous},
          {"loop_sustain", LoopMode::Sustain}};
      const auto mode = MODES.find(o->value);
      if (mode == MODES.end()) {
        Fail(o->line, "loop_mode=" + o->value +
                          " is none of no_loop, one_shot, loop_continuous, loop_sustain");
      }
      r.loop_mode = mode->second;
      r.loop_mode_given = true;
    }
    if (r.lokey > r.hikey) {
      Fail(m_region_line, "the region's lokey " + std::to_string(r.lokey) +
                              " lies above its hikey " + std::to_string(r.hikey));
    }
    if (r.lovel > r.hivel) {
      Fail(m_region_line, "the region's lovel " + std::to_string(r.lovel) +
                              " lies above its hivel " + std::to_string(r.hivel));
    }
    if (r.loop_start >= 0 && r.loop_end >= 0 && r.loop_start > r.loop_end) {
      Fail(m_region_line, "the region's loop_start lies after its loop_end");
    }
    for (const auto& entry : merged) {
      if (KNOWN.count(entry.first) == 0) m_unknown.insert(entry.first);
    }
    m_instrument.regions.push_back(std::move(r));
  }

  static const std::set<std::string> KNOWN;

  const std::string m_name;
  std::vector<std::string>* m_warnings;
  SfzInstrument m_instrument;
  Level m_levels[LEVELS];
  int m_level = -1;
  bool m_in_region = false;
  bool m_skipping = false;
  size_t m_region_line = 0;
  std::map<std::string, std::string> m_defines;
  std::set<std::string> m_unknown;
};

const std::set<std::string> Reader::KNOWN = {
    "sample",  "lokey",     "hikey",    "key",        "pitch_keycenter", "lovel",
    "hivel",   "loop_mode", "loopmode", "loop_start", "loopstart",       "loop_end",
    "loopend", "transpose", "tune",     "volume",     "amp_veltrack",    "default_path"};

}  // namespace

bool ParseKey(const std::string& text, int* key) {
  if (text.empty()) return false;
  if (std::isdigit(static_cast<unsigned char>(text[0]))) {
    if (text.size() > 3 || !std::all_of(text.begin(), text.end(), [](char c) {
          return std::isdigit(static_cast<unsigned char>(c));
        })) {
      return false;
    }
    *key = std::atoi(text.c_str());
    return *key <= 127;
  }
  static const int STEPS[] = {9, 11, 0, 2, 4, 5, 7};  // a b c d e f g
  const char letter = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
  if (letter < 'a' || letter > 'g') return false;
  int semitone = STEPS[letter - 'a'];
  size_t i = 1;
  if (i < text.size() && (text[i] == '#' || text[i] == 'b')) {
    semitone += text[i] == '#' ? 1 : -1;
    ++i;
  }
  const bool negative = i < text.size() && text[i] == '-';
  if (negative) ++i;
  if (i + 1 != text.size() || !std::isdigit(static_cast<unsigned char>(text[i]))) return false;
  const int octave = (text[i] - '0') * (negative ? -1 : 1);
  const int value = (octave + 1) * 12 + semitone;  // c4 is 60
  if (value < 0 || value > 127) return false;
  *key = value;
  return true;
}

SfzInstrument ParseSfz(const std::string& text, const std::string& name,
                       std::vector<std::string>* warnings) {
  return Reader(name, warnings).Read(text);
}

SfzInstrument ReadSfzFile(const std::string& path, std::vector<std::string>* warnings) {
  std::ifstream file(path, std::ios::binary);
  if (!file) throw CannotOpen(path);
  std::ostringstream text;
  text << file.rdbuf();
  if (file.bad()) throw RunError("cannot read " + path);
  return ParseSfz(text.str(), path, warnings);
}

}  // namespace modrun
