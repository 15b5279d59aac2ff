// The library's face to the host: its two exports, the module's texts
// (stable across calls, other numbers and types refused) and its pin
// descriptions, read on two instances made by hand, every text parsing.
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "validate_calls.h"
#include "validate_tasks.h"

namespace modrun {
namespace validate {

namespace {

// Calls the library's two exports directly and turns the answers into three reports. For the
// identity, ReadModuleInfo and CheckRefusals add to one list of problems, and the report names the
// first of them. For the pins, ReadPins gathers four readings from two instances made one after
// the other, CheckPins compares them, and DescriptionProblem then judges the first reading pin by
// pin, passing its texts to ListProblem or DefaultProblem. Those helpers return the reason as
// text, and an empty result means no objection.
constexpr int UNWRITTEN_BYTE = 0xA5;
constexpr int IDENTITY_CALLS = 3;

// getModuleProperties and makeModule called here, watched as every other
// call into the module is.
int32_t PropertiesWatched(Context& c, int32_t number, SEModuleInfo* info) {
  const InCall in(host::ModuleCall::Properties(number));
  return c.library.GetModuleProperties()(number, info);
}

void* MakeWatched(Context& c, int32_t number, int32_t type) {
  const InCall in(host::ModuleCall::Make(type));
  return c.library.MakeModule()(number, type, &QuietHost, 1);
}

// getModuleProperties(0) three times: every text there, and the same each
// time. The first answer, or a record without texts when one failed.
SEModuleInfo ReadModuleInfo(Context& c, std::vector<std::string>* problems) {
  SEModuleInfo first{};
  std::string texts[IDENTITY_CALLS];
  for (int call = 0; call < IDENTITY_CALLS; ++call) {
    // A record full of a pattern shows fields the module leaves unwritten.
    SEModuleInfo info;
    std::memset(&info, UNWRITTEN_BYTE, sizeof info);
    const char* unwritten = info.name;
    SetActivityTo(host::ModuleCall::Properties(0));
    if (PropertiesWatched(c, 0, &info) != 1) {
      problems->push_back("getModuleProperties(0) answered other than 1");
    }
    std::string missing;
    for (const auto& [field, text] : {std::pair<const char*, const char*>{"name", info.name},
                                      {"id", info.id},
                                      {"about", info.about}}) {
      if (text == nullptr) missing += std::string(missing.empty() ? "" : ", ") + field + " is null";
      if (text == unwritten)
        missing += std::string(missing.empty() ? "" : ", ") + field + " is not written";
    }
    if (!missing.empty()) {
      problems->push_back("getModuleProperties(0): " + missing);
      break;
    }
    if (info.sdk_version != SE_SDK_VERSION) {
      problems->push_back("sdk_version is " + std::to_string(info.sdk_version) + ", not " +
                          std::to_string(SE_SDK_VERSION));
    }
    texts[call] = std::string(info.name) + "\n" + info.id + "\n" + info.about;
    if (call == 0) first = info;
    if (texts[call] != texts[0] || info.sdk_version != first.sdk_version) {
      problems->push_back("call " + std::to_string(call + 1) + " describes the module differently");
    }
  }
  return first;
}

// Module numbers other than 0, and types other than audio and GUI, refused.
void CheckRefusals(Context& c, std::vector<std::string>* problems) {
  SEModuleInfo other{};
  for (int32_t number : {1, -1}) {
    SetActivityTo(host::ModuleCall::Properties(number));
    if (PropertiesWatched(c, number, &other) != 0) {
      problems->push_back("getModuleProperties(" + std::to_string(number) +
                          ") answered other than 0");
    }
  }
  struct Refused {
    int32_t number, type;
  };
  for (const Refused& call :
       {Refused{1, MODULE_TYPE_AUDIO}, Refused{1, MODULE_TYPE_GUI}, Refused{0, 0}, Refused{0, 3}}) {
    SetActivity("makeModule(%d, %d, ...)", call.number, call.type);
    if (MakeWatched(c, call.number, call.type) != nullptr) {
      problems->push_back("makeModule(" + std::to_string(call.number) + ", " +
                          std::to_string(call.type) + ") made something");
    }
  }
}

// Decimal, as the host reads defaults and list values: "0x10" is 0 to the
// host, so it is no integer here either.
bool IsInteger(const std::string& text, long low, long high) {
  char* end = nullptr;
  // strtol sets errno on overflow but does not clear it on success, so an old ERANGE would refuse
  // a good number.
  errno = 0;
  const long value = std::strtol(text.c_str(), &end, 10);
  // An empty text must be refused by name, since strtol leaves end at its terminator and gives 0.
  // "0x10" stops at the x and fails the end test. ERANGE matters where long has 32 bits: a huge
  // number is clamped to LONG_MAX, which would pass a bound of INT32_MAX.
  return !text.empty() && *end == '\0' && errno != ERANGE && value >= low && value <= high;
}

// What a list pin's texts must be: items, each "text" or "text=value" with
// a 16-bit value, and a default that is one item's value.
std::string ListProblem(const SEPinProperties& p, const std::string& standard) {
  if (p.datatype_extra == nullptr) return "is a list without a list text";
  const std::vector<host::ListItem> items = host::ParseListText(p.datatype_extra);
  if (items.empty()) return "has a list text without items: " + Quoted(p.datatype_extra);
  const std::string list = p.datatype_extra;
  for (size_t start = 0; start <= list.size();) {
    size_t end = list.find(',', start);
    if (end == std::string::npos) end = list.size();
    const std::string item = list.substr(start, end - start);
    const size_t equals = item.find('=');
    if (equals != std::string::npos) {
      std::string value = item.substr(equals + 1);
      value.erase(0, value.find_first_not_of(" \t"));
      value.erase(value.find_last_not_of(" \t") + 1);
      if (!IsInteger(value, INT16_MIN, INT16_MAX))
        return "has a list item " + Quoted(item.c_str()) + " whose value does not parse";
    }
    start = end + 1;
  }
  // Two items alike leave the host's menu or its stored value ambiguous.
  for (size_t i = 0; i < items.size(); ++i) {
    for (size_t k = 0; k < i; ++k) {
      if (items[k].text == items[i].text)
        return "has the item text " + Quoted(items[i].text.c_str()) + " twice in its list";
      if (items[k].value == items[i].value) {
        return "has the items " + Quoted(items[k].text.c_str()) + " and " +
               Quoted(items[i].text.c_str()) + " both worth " + std::to_string(items[i].value);
      }
    }
  }
  // Without a default the host starts the pin at 0.
  if (standard.empty() &&
      std::none_of(items.begin(), items.end(), [](const host::ListItem& item) { return item.value == 0; }))
    return "has no default, so it starts at 0, which is no item's value";
  if (!standard.empty()) {
    const bool listed = IsInteger(standard, INT16_MIN, INT16_MAX) &&
                        std::any_of(items.begin(), items.end(), [&](const host::ListItem& item) {
                          return item.value == std::strtol(standard.c_str(), nullptr, 10);
                        });
    if (!listed) return "has the default " + Quoted(p.default_value) + ", which is no item's value";
  }
  return std::string();
}

// A number pin's default must be a number of its kind.
std::string DefaultProblem(const SEPinProperties& p, const std::string& standard) {
  if (p.datatype == DT_FSAMPLE && !standard.empty()) {
    char* end = nullptr;
    const double value = std::strtod(standard.c_str(), &end);
    // Both tests are needed: "0.5dB" stops at the d, while "inf", "nan" and an overflowing "1e400"
    // are consumed whole and only isfinite refuses them.
    if (*end != '\0' || !std::isfinite(value))
      return "has the default " + Quoted(p.default_value) + ", which is no number";
  }
  // The three integer types share one range, that of a signed 32-bit number. Types named in
  // neither test pass without a look at their default.
  if ((p.datatype == DT_INT || p.datatype == DT_WORD32 || p.datatype == DT_BYTE) &&
      !standard.empty() && !IsInteger(standard, INT32_MIN, INT32_MAX)) {
    return "has the default " + Quoted(p.default_value) + ", which is no integer";
  }
  return std::string();
}

// What one description must be for the host to use it.
std::string DescriptionProblem(const SEPinProperties& p) {
  if (p.name == nullptr) return "has no name";
  if (p.direction != DR_IN && p.direction != DR_OUT)
    return "has direction " + std::to_string(p.direction);
  // Relies on DT_ENUM being the lowest and DT_INT the highest data type; a type added outside that
  // range would be refused here.
  if (p.datatype < DT_ENUM || p.datatype > DT_INT)
    return "has data type " + std::to_string(p.datatype);
  // A null pointer must not reach the std::string constructor, so it is replaced first.
  const std::string standard = p.default_value != nullptr ? p.default_value : "";
  const std::string texts =
      p.datatype == DT_ENUM ? ListProblem(p, standard) : DefaultProblem(p, standard);
  if (!texts.empty()) return texts;
  if (p.datatype == DT_TEXT && p.direction == DR_IN && IsAudioSidePin(p.flags) &&
      p.variable_ptr == nullptr) {
    return "is a text input bound to no member, so the host cannot hand it a text";
  }
  // Either IO_PRIVATE or IO_UI_COMMUNICATION is enough to satisfy this rule, and output pins are
  // not subject to it.
  if ((p.flags & IO_PATCH_STORE) != 0 && (p.flags & IO_PRIVATE) == 0 && p.direction == DR_IN &&
      (p.flags & IO_UI_COMMUNICATION) == 0) {
    return "is an input stored with the patch that is neither private nor a GUI pin";
  }
  return std::string();
}

// A description as it can be compared between instances: its member as an
// offset into the object.
struct Comparable {
  host::PinDescription copy;
  // INTPTR_MIN stands for a pin bound to no member, because 0 is a real offset.
  intptr_t member;
  bool operator==(const Comparable& o) const {
    return copy.name == o.copy.name && copy.direction == o.copy.direction &&
           copy.datatype == o.copy.datatype && copy.flags == o.copy.flags &&
           copy.default_text == o.copy.default_text && copy.list_text == o.copy.list_text &&
           member == o.member;
  }
};

Comparable ComparableOf(const SEPinProperties& p, const SEModuleInstance* record) {
  // Two instances live at different addresses, so raw pointers could not be compared. A member at
  // 0x1010 of an object at 0x1000 and one at 0x5010 of an object at 0x5000 both give 16.
  const intptr_t member = p.variable_ptr != nullptr ? static_cast<const char*>(p.variable_ptr) -
                                                          static_cast<const char*>(record->object)
                                                    : INTPTR_MIN;
  return Comparable{host::CopyDescription(p), member};
}

// What two instances made by hand describe, each read twice.
struct PinReadings {
  // In order: both readings of the first instance, then both of the second. Index 0 is the one
  // CheckPins holds the others against.
  std::vector<std::vector<Comparable>> readings;
  std::vector<SEPinProperties> raw;  // the first reading, as the module gave it
  int32_t minus_one = 0;             // what pin -1 answered, on either instance
};

// The reason when an instance could not be made; empty when both were.
std::string ReadPins(Context& c, PinReadings* read) {
  for (int instance = 0; instance < 2; ++instance) {
    SetActivityTo(host::ModuleCall::Make(MODULE_TYPE_AUDIO));
    auto* record = static_cast<SEModuleInstance*>(MakeByHand(c, MODULE_TYPE_AUDIO));
    if (record == nullptr) return "makeModule(0, MODULE_TYPE_AUDIO) answered null";
    for (int reading = 0; reading < 2; ++reading) {
      std::vector<Comparable> pins;
      host::WalkPinDescriptions(
          [record](int32_t j, SEPinProperties* p) {
            SetActivityTo(host::ModuleCall::Audio(MODOP_GET_PIN_PROPERTIES, j));
            return AudioByHand(record, MODOP_GET_PIN_PROPERTIES, j, 0, p);
          },
          [&](int32_t, const SEPinProperties& p) {
            if (instance == 0 && reading == 0) read->raw.push_back(p);
            pins.push_back(ComparableOf(p, record));
          });
      read->readings.push_back(pins);
    }
    SEPinProperties p;
    std::memset(&p, 0, sizeof p);
    SetActivityTo(host::ModuleCall::Audio(MODOP_GET_PIN_PROPERTIES, -1));
    read->minus_one |= AudioByHand(record, MODOP_GET_PIN_PROPERTIES, -1, 0, &p);
    SetActivityTo(host::ModuleCall::Audio(MODOP_CLOSE));
    AudioByHand(record, MODOP_CLOSE);
  }
  return std::string();
}

}  // namespace

// Has no failing branch: the context already holds the library when this runs, and the name is
// read only for the report.
void CheckLoad(Context& c) {
  SEModuleInfo info{};
  c.library.Describe(&info);
  Report("load", Result::Pass,
         Quoted(info.name) + ": exports getModuleProperties and makeModule; module 0 is described");
}

void CheckIdentity(Context& c) {
  Step("getModuleProperties and makeModule with every kind of argument");
  std::vector<std::string> problems;
  const SEModuleInfo first = ReadModuleInfo(c, &problems);
  // With no problem so far, call 0 passed the null and unwritten tests, so both pointers can be
  // read. The order of the condition matters.
  if (problems.empty() && (*first.name == '\0' || *first.id == '\0'))
    problems.push_back("the name or id is empty");
  CheckRefusals(c, &problems);
  SetActivity("%s", "");
  if (!problems.empty()) {
    Report("identity", Result::Fail, problems.front());
    return;
  }
  Report("identity", Result::Pass,
         Quoted(first.name) + ", id " + Quoted(first.id) + ", sdk_version " +
             std::to_string(first.sdk_version) +
             ", the same on 3 calls; module 1 and types 0 and 3 refused");
}

void CheckPins(Context& c) {
  Step("MODOP_GET_PIN_PROPERTIES on two instances made by hand");
  PinReadings read;
  std::string problem = ReadPins(c, &read);
  SetActivity("%s", "");
  const std::vector<std::vector<Comparable>>& readings = read.readings;
  // Starts at 1 because reading 0 is the reference. A difference at r = 1 lies within one
  // instance, one first seen at r = 2 or 3 lies between the two. Vectors of unequal length count
  // as different.
  for (size_t r = 1; r < readings.size() && problem.empty(); ++r) {
    if (!(readings[r] == readings[0])) {
      problem = "reading " + std::to_string(r + 1) + " describes the pins differently (" +
                std::to_string(readings[r].size()) + " pins against " +
                std::to_string(readings[0].size()) + ")";
    }
  }
  if (problem.empty() && read.minus_one != 0)
    problem = "MODOP_GET_PIN_PROPERTIES for pin -1 answered 1";
  const std::vector<SEPinProperties>& raw = read.raw;
  // Reaching the limit on descriptions is taken as a walk that found no end. This replaces an
  // earlier problem and keeps the loop below from running.
  if (raw.size() == static_cast<size_t>(host::MAX_DESCRIPTIONS))
    problem = "it describes pins without end";
  int32_t inputs = 0, lists = 0;
  for (size_t j = 0; j < raw.size() && problem.empty(); ++j) {
    const std::string why = DescriptionProblem(raw[j]);
    if (!why.empty()) problem = "pin " + std::to_string(j) + " " + Quoted(raw[j].name) + " " + why;
    // Outputs are reported as the total less the inputs, which holds because DescriptionProblem
    // refuses other directions. The counts may be partial after a problem, but only the passing
    // report uses them.
    inputs += raw[j].direction == DR_IN ? 1 : 0;
    lists += raw[j].datatype == DT_ENUM ? 1 : 0;
  }
  if (!problem.empty()) {
    Report("pin descriptions", Result::Fail, problem);
    return;
  }
  Report("pin descriptions", Result::Pass,
         std::to_string(raw.size()) + " pins (" + std::to_string(inputs) + " in, " +
             std::to_string(raw.size() - inputs) + " out, " + std::to_string(lists) +
             " lists), the same on 4 readings of 2 instances; every text there, "
             "lists and defaults parse; pin -1 answers 0");
}

}  // namespace validate
}  // namespace modrun
