/*
 * Runs one named group of checks against a module library, in a child process, and reports a
 * verdict for its rows. RunCheckTask looks the name up in the table of Entries, starts the crash
 * and hang guards, loads the library, sets the heap and GDI watches and hands a Context to the
 * entry's function. A check drives the module by raw dispatcher calls on instances made by hand,
 * or through a host::Patch and its Driver. Typically it keeps the first problem as text, lets that
 * text stop its loops, and ends in Report. SetActivity names the call under way, which a crash
 * record quotes.
 */
#include "validate_checks.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <map>
#include <memory>
#include <set>

#include "alloc_hook.h"
#include "child_process.h"
#include "gdi_watch.h"
#include "module_driver.h"
#include "validate_calls.h"
#include "validate_hygiene.h"
#include "validate_run.h"
#include "validate_tasks.h"

namespace modrun {

using namespace validate;

namespace {

// --------------------------------------------------------------- load, identity, pins

void CheckLoad(Context& c) {
  // The load itself has already succeeded here: RunCheckTask reports a failed one for each row of
  // the chosen task and returns before any check runs. What remains is to fetch the description so
  // that the row can name the module.
  SEModuleInfo info{};
  c.library.Describe(&info);
  Report("load", Result::Pass,
         Quoted(info.name) + ": exports getModuleProperties and makeModule; module 0 is described");
}

// Fills a record before the module sees it. A pointer made of these bytes is neither null nor a
// usable address, so a field left alone can be told from one set to null, but must not be read
// through.
constexpr int UNWRITTEN_BYTE = 0xA5;

// Collects problems in a list and reports the first. The description is read three times and
// compared with the first reading; after that come the arguments a module has to refuse: module
// numbers other than 0, and types it does not know.
void CheckIdentity(Context& c) {
  Step("getModuleProperties and makeModule with every kind of argument");
  std::vector<std::string> problems;
  SEModuleInfo first{};
  std::string texts[3];
  for (int call = 0; call < 3; ++call) {
    // A record full of a pattern shows fields the module leaves unwritten.
    SEModuleInfo info;
    std::memset(&info, UNWRITTEN_BYTE, sizeof info);
    // The pattern as a pointer, taken before the call. All bytes of the record are equal, so this
    // one value also stands for an unwritten id or about.
    const char* unwritten = info.name;
    SetActivity("getModuleProperties(0, info)");
    if (c.library.GetModuleProperties()(0, &info) != 1) {
      problems.push_back("getModuleProperties(0) answered other than 1");
    }
    std::string missing;
    for (const auto& [field, text] : {std::pair<const char*, const char*>{"name", info.name},
                                      {"id", info.id},
                                      {"about", info.about}}) {
      if (text == nullptr) missing += std::string(missing.empty() ? "" : ", ") + field + " is null";
      if (text == unwritten)
        missing += std::string(missing.empty() ? "" : ", ") + field + " is not written";
    }
    // Leaves before the texts are joined below, since building a string from a null or unwritten
    // pointer would crash the check itself. It names all the bad fields of this reading at once,
    // as in "id is null, about is not written".
    if (!missing.empty()) {
      problems.push_back("getModuleProperties(0): " + missing);
      break;
    }
    if (info.sdk_version != SE_SDK_VERSION) {
      problems.push_back("sdk_version is " + std::to_string(info.sdk_version) + ", not " +
                         std::to_string(SE_SDK_VERSION));
    }
    // The three texts joined by line breaks make one value to compare. Call 0 is compared with
    // itself and always agrees; calls 1 and 2 are the real comparisons, named "call 2" and "call
    // 3" in the message.
    texts[call] = std::string(info.name) + "\n" + info.id + "\n" + info.about;
    if (call == 0) first = info;
    if (texts[call] != texts[0] || info.sdk_version != first.sdk_version) {
      problems.push_back("call " + std::to_string(call + 1) + " describes the module differently");
    }
  }
  // The test for no problems has to come first: after an early break, first may still hold null
  // pointers, and reading its first character would crash.
  if (problems.empty() && (*first.name == '\0' || *first.id == '\0'))
    problems.push_back("the name or id is empty");
  SEModuleInfo other{};
  for (int32_t number : {1, -1}) {
    SetActivity("getModuleProperties(%d, info)", number);
    if (c.library.GetModuleProperties()(number, &other) != 0) {
      problems.push_back("getModuleProperties(" + std::to_string(number) +
                         ") answered other than 0");
    }
  }
  // Each pair is wrong in one argument only: a known type with module 1, or module 0 with a type
  // of 0 or 3. A module that checks just one of the two arguments is therefore caught.
  struct Refused {
    int32_t number, type;
  };
  for (const Refused& call :
       {Refused{1, MODULE_TYPE_AUDIO}, Refused{1, MODULE_TYPE_GUI}, Refused{0, 0}, Refused{0, 3}}) {
    SetActivity("makeModule(%d, %d, ...)", call.number, call.type);
    if (c.library.MakeModule()(call.number, call.type, &QuietHost, 1) != nullptr) {
      problems.push_back("makeModule(" + std::to_string(call.number) + ", " +
                         std::to_string(call.type) + ") made something");
    }
  }
  // Clears the activity, so that a crash from here on is not put down to the last call into the
  // module.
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

// What one description must be for the host to use it.
std::string DescriptionProblem(const SEPinProperties& p) {
  // The tests run from the basic to the particular and the first one that fails gives the answer;
  // an empty string means the description is usable. The texts are phrased to follow "pin 3
  // 'name'" in the message CheckPins builds.
  if (p.name == nullptr) return "has no name";
  if (p.direction != DR_IN && p.direction != DR_OUT)
    return "has direction " + std::to_string(p.direction);
  if (p.datatype < DT_ENUM || p.datatype > DT_INT)
    return "has data type " + std::to_string(p.datatype);
  // A null default and an empty one are treated alike from here on: both mean that no default is
  // given, and the default tests below pass over them.
  const std::string standard = p.default_value != nullptr ? p.default_value : "";
  // The whole text must be a number within the limits. Base 0 lets strtol take decimal, 0x and
  // leading-zero octal forms, so "0x10" is 16 and "010" is 8, while "12x" fails because parsing
  // stops at the x. An empty text fails too.
  auto is_integer = [](const std::string& text, long low, long high) {
    char* end = nullptr;
    const long value = std::strtol(text.c_str(), &end, 0);
    return !text.empty() && *end == '\0' && value >= low && value <= high;
  };
  if (p.datatype == DT_ENUM) {
    if (p.datatype_extra == nullptr) return "is a list without a list text";
    const std::vector<host::ListItem> items = host::ParseListText(p.datatype_extra);
    if (items.empty()) return "has a list text without items: " + Quoted(p.datatype_extra);
    // Each item is "text" or "text=value", the value a 16-bit integer.
    const std::string list = p.datatype_extra;
    // Walks the text between commas. For "a,b" the items begin at 0 and 2, then start becomes 4,
    // beyond the size of 3, and the loop ends. After a trailing comma start equals the size, which
    // gives one last empty item without a value to test.
    for (size_t start = 0; start <= list.size();) {
      size_t end = list.find(',', start);
      if (end == std::string::npos) end = list.size();
      const std::string item = list.substr(start, end - start);
      const size_t equals = item.find('=');
      if (equals != std::string::npos) {
        std::string value = item.substr(equals + 1);
        // Trims blanks around the value, so "saw = 3" gives "3". If only blanks follow the equals
        // sign, the first erase empties the string, the second works from npos + 1, which is 0,
        // and is_integer then refuses the empty text.
        value.erase(0, value.find_first_not_of(" \t"));
        value.erase(value.find_last_not_of(" \t") + 1);
        if (!is_integer(value, INT16_MIN, INT16_MAX))
          return "has a list item " + Quoted(item.c_str()) + " whose value does not parse";
      }
      start = end + 1;
    }
    if (!standard.empty()) {
      // The default of a list is an item's value, not its text or position. With "saw=3,sine=7" a
      // default of "7" passes, "4" matches no item, and "sine" fails as it is not an integer.
      const bool listed = is_integer(standard, INT16_MIN, INT16_MAX) &&
                          std::any_of(items.begin(), items.end(), [&](const host::ListItem& item) {
                            return item.value == std::strtol(standard.c_str(), nullptr, 0);
                          });
      if (!listed)
        return "has the default " + Quoted(p.default_value) + ", which is no item's value";
    }
  }
  if (p.datatype == DT_FSAMPLE && !standard.empty()) {
    char* end = nullptr;
    // strtod also accepts "inf" and "nan", and turns "1e999" into infinity, so parsing to the end
    // is not enough and the value must be finite as well.
    const double value = std::strtod(standard.c_str(), &end);
    if (*end != '\0' || !std::isfinite(value))
      return "has the default " + Quoted(p.default_value) + ", which is no number";
  }
  if ((p.datatype == DT_INT || p.datatype == DT_WORD32 || p.datatype == DT_BYTE) &&
      !standard.empty() && !is_integer(standard, INT32_MIN, INT32_MAX)) {
    return "has the default " + Quoted(p.default_value) + ", which is no integer";
  }
  // True for a pin the audio instance has a part in: one that is not a GUI pin at all, or a GUI
  // pin shared with the audio side. A pin of the GUI alone is spared the demand below for a bound
  // member.
  const bool audio_side = (p.flags & IO_UI_COMMUNICATION) == 0 || (p.flags & IO_UI_DSP_SHARED) != 0;
  if (p.datatype == DT_TEXT && p.direction == DR_IN && audio_side && p.variable_ptr == nullptr) {
    return "is a text input bound to no member, so the host cannot hand it a text";
  }
  if ((p.flags & IO_PATCH_STORE) != 0 && (p.flags & IO_PRIVATE) == 0 && p.direction == DR_IN &&
      (p.flags & IO_UI_COMMUNICATION) == 0) {
    return "is an input stored with the patch that is neither private nor a GUI pin";
  }
  return std::string();
}

// A description as it can be compared between instances: its member as an
// offset into the object.
struct Comparable {
  // Compared field by field through its texts and flags. The address of the bound member is left
  // out of the comparison here, because it differs between two instances even when both describe
  // the same pin.
  host::PinDescription copy;
  // Distance in bytes from the instance's object to the bound variable, so that two instances at
  // different addresses agree. INTPTR_MIN stands for no variable, which keeps an unbound pin apart
  // from one bound at offset 0.
  intptr_t member;
  bool operator==(const Comparable& o) const {
    return copy.name == o.copy.name && copy.direction == o.copy.direction &&
           copy.datatype == o.copy.datatype && copy.flags == o.copy.flags &&
           copy.default_text == o.copy.default_text && copy.list_text == o.copy.list_text &&
           member == o.member;
  }
};

// Reads all pins twice from each of two instances, which gives four lists. The lists must agree
// with the first, and only then are the single descriptions judged. The instances are closed
// without ever being opened, so the descriptions have to be available straight after makeModule.
void CheckPins(Context& c) {
  Step("MODOP_GET_PIN_PROPERTIES on two instances made by hand");
  std::vector<std::vector<Comparable>> readings;
  std::string problem;
  std::vector<SEPinProperties> raw;
  // Gathers the answers of both instances for pin -1. Or-ing them keeps any nonzero answer, so one
  // wrong reply is enough to fail the row after the loop.
  int32_t minus_one = 0;
  for (int instance = 0; instance < 2 && problem.empty(); ++instance) {
    SetActivity("makeModule(0, MODULE_TYPE_AUDIO, ...)");
    auto* record =
        static_cast<SEModuleInstance*>(c.library.MakeModule()(0, MODULE_TYPE_AUDIO, &QuietHost, 1));
    if (record == nullptr) {
      problem = "makeModule(0, MODULE_TYPE_AUDIO) answered null";
      break;
    }
    for (int reading = 0; reading < 2; ++reading) {
      std::vector<Comparable> pins;
      // An answer of 0 marks the end of the pins. The upper bound stops a module that never
      // answers 0; a list that reaches the full length is recognised by its size further down.
      for (int32_t j = 0; j < MAX_DESCRIPTIONS; ++j) {
        SEPinProperties p;
        // Zeroed before each call so that a field the module skips reads as null or 0, rather than
        // as what the previous pin left there. A skipped name then shows up as "has no name".
        std::memset(&p, 0, sizeof p);
        SetActivity("MODOP_GET_PIN_PROPERTIES for pin %d", j);
        if (record->dispatcher(record, MODOP_GET_PIN_PROPERTIES, j, 0, &p, 0.0f) == 0) break;
        // The raw records of the first reading only. They are what DescriptionProblem judges; the
        // other three readings matter just for being the same.
        if (instance == 0 && reading == 0) raw.push_back(p);
        const intptr_t member = p.variable_ptr != nullptr
                                    ? static_cast<const char*>(p.variable_ptr) -
                                          static_cast<const char*>(record->object)
                                    : INTPTR_MIN;
        pins.push_back(Comparable{host::CopyDescription(p), member});
      }
      readings.push_back(pins);
    }
    SEPinProperties p;
    std::memset(&p, 0, sizeof p);
    SetActivity("MODOP_GET_PIN_PROPERTIES for pin -1");
    minus_one |= record->dispatcher(record, MODOP_GET_PIN_PROPERTIES, -1, 0, &p, 0.0f);
    SetActivity("MODOP_CLOSE");
    record->dispatcher(record, MODOP_CLOSE, 0, 0, nullptr, 0.0f);
  }
  SetActivity("%s", "");
  // Reading 0 is the measure for the rest. Readings 1 and 2 in the message are those of the first
  // instance, 3 and 4 those of the second, so "reading 3" points to a difference between instances
  // rather than within one.
  for (size_t r = 1; r < readings.size() && problem.empty(); ++r) {
    if (!(readings[r] == readings[0])) {
      problem = "reading " + std::to_string(r + 1) + " describes the pins differently (" +
                std::to_string(readings[r].size()) + " pins against " +
                std::to_string(readings[0].size()) + ")";
    }
  }
  if (problem.empty() && minus_one != 0) problem = "MODOP_GET_PIN_PROPERTIES for pin -1 answered 1";
  // Replaces whatever was found before, since an endless list is the more telling message. It also
  // keeps the loop below from judging the entries one by one.
  if (raw.size() == static_cast<size_t>(MAX_DESCRIPTIONS))
    problem = "it describes pins without end";
  int32_t inputs = 0, lists = 0;
  for (size_t j = 0; j < raw.size() && problem.empty(); ++j) {
    const std::string why = DescriptionProblem(raw[j]);
    if (!why.empty()) problem = "pin " + std::to_string(j) + " " + Quoted(raw[j].name) + " " + why;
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

// --------------------------------------------------------------- lifecycle

void CheckCycles(Context& c) {
  // Each cycle makes a patch with its own random block size and rate, runs a block or two and
  // closes it again. The first problem ends the cycles, and the unique_ptr then gives up the patch
  // without a checked close.
  std::string problem;
  int gui_cycles = 0;
  for (int k = 0; k < c.effort.cycles && problem.empty(); ++k) {
    host::PatchOptions options = Options(c);
    options.block_size = RandomBlockSize(c.rng);
    options.sample_rate = RandomRate(c.rng);
    Step("cycle " + std::to_string(k + 1) + " of " + std::to_string(c.effort.cycles) +
         ": block size " + std::to_string(options.block_size));
    std::unique_ptr<host::Patch> patch = Make(c, options, &problem);
    if (patch == nullptr) break;
    Driver driver(*patch, c.rng);
    if (!driver.Start() ||
        !Exercise(c, *patch, driver, c.rng.Between(1, 2), nullptr, "", &problem)) {
      if (problem.empty()) problem = driver.Error();
      break;
    }
    // Every third cycle, beginning with the first, has a panel: with 10 cycles those are k = 0, 3,
    // 6 and 9. A module that makes no GUI is not a failure here, its count of GUI cycles just
    // stays 0.
    if (k % 3 == 0 && patch->OpenGui()) {
      ++gui_cycles;
      Paint(*patch, c.rng.Between(1, 300), c.rng.Between(1, 300));
      SetActivity("GUIOP_CLOSE");
      if (!patch->CloseGui()) problem = "GUIOP_CLOSE answered other than 1";
    }
    // Close adds the checked close of the audio instance. It is passed over after a problem, so
    // that the first message is kept.
    if (problem.empty()) Close(c, *patch, &problem);
  }
  if (!problem.empty()) {
    Report("make/open/close cycles", Result::Fail, problem);
    return;
  }
  Report("make/open/close cycles", Result::Pass,
         std::to_string(c.effort.cycles) +
             " cycles of makeModule, MODOP_OPEN, a block or two and MODOP_CLOSE, " +
             std::to_string(gui_cycles) +
             " with the GUI opened, painted and closed; every close answered 1");
}

// Keeps many patches alive together, lets them take turns in a random rotation and closes them one
// at a time, so that state shared by mistake between instances gets a chance to show. Every second
// patch also tries to open a panel, starting with the first.
void CheckInstances(Context& c) {
  Step("several instances at once");
  std::vector<std::unique_ptr<host::Patch>> patches;
  std::vector<std::unique_ptr<Driver>> drivers;
  std::string problem;
  int guis = 0;
  for (int k = 0; k < c.effort.instances && problem.empty(); ++k) {
    host::PatchOptions options = Options(c);
    options.block_size = RandomBlockSize(c.rng);
    patches.push_back(Make(c, options, &problem));
    if (patches.back() == nullptr) break;
    drivers.push_back(std::make_unique<Driver>(*patches.back(), c.rng));
    if (!drivers.back()->Start()) problem = drivers.back()->Error();
    if (k % 2 == 0 && patches.back()->OpenGui()) ++guis;
  }
  // The patches are all alive at this point, so equal object addresses cannot come from memory
  // that was freed and used again. A set smaller than the number of patches means two records hold
  // the same object.
  std::set<const void*> objects;
  for (const auto& patch : patches) {
    if (patch != nullptr) objects.insert(patch->AudioRecord()->object);
  }
  if (problem.empty() && objects.size() != patches.size())
    problem = "two instances share one object";
  const int rounds = 8 + 2 * c.plan.strictness;
  for (int round = 0; round < rounds && problem.empty(); ++round) {
    // Starts at a random patch and goes round once, so each patch runs one block per round. With
    // three patches and a start of 2 the order is 2, 0, 1.
    for (uint32_t turn = c.rng.Below(static_cast<uint32_t>(patches.size())), n = 0;
         n < patches.size() && problem.empty(); ++n, turn = (turn + 1) % patches.size()) {
      if (!Exercise(c, *patches[turn], *drivers[turn], 1, nullptr, "", &problem)) break;
      if (patches[turn]->GuiRecord() != nullptr && c.rng.Chance(0.3)) {
        Paint(*patches[turn], c.rng.Between(1, 300), c.rng.Between(1, 300));
      }
    }
  }
  // Closed in an order of their own.
  while (!patches.empty() && problem.empty()) {
    const uint32_t k = c.rng.Below(static_cast<uint32_t>(patches.size()));
    if (patches[k] != nullptr) Close(c, *patches[k], &problem);
    // Entry k of drivers belongs to entry k of patches, so both vectors lose the same index. The
    // driver goes first, because it was built on that patch.
    drivers.erase(drivers.begin() + k);
    patches.erase(patches.begin() + k);
  }
  if (!problem.empty()) {
    Report("instances at once", Result::Fail, problem);
    return;
  }
  Report("instances at once", Result::Pass,
         std::to_string(c.effort.instances) + " audio instances and " + std::to_string(guis) +
             " GUIs at once, " + std::to_string(rounds) +
             " blocks each in turns, closed in random order");
}

// Pass 0 opens the panel several times over running audio and leaves the last one open for Close;
// pass 1 opens it once and closes it before the audio. A missing GUI ends both passes and gives a
// skipped row rather than a failed one.
void CheckGuiAndAudio(Context& c) {
  std::string problem;
  const int openings = 3 + c.plan.strictness;
  bool has_gui = true;
  // The user closes and opens the panel while the audio runs; then the patch
  // closes with the panel open (audio first), and once with it closed first.
  for (int pass = 0; pass < 2 && problem.empty() && has_gui; ++pass) {
    Step(pass == 0 ? "the GUI opened and closed while the audio runs"
                   : "the GUI closed before the audio");
    std::unique_ptr<host::Patch> patch = Make(c, Options(c), &problem);
    if (patch == nullptr) break;
    Driver driver(*patch, c.rng);
    if (!driver.Start()) problem = driver.Error();
    for (int k = 0; k < (pass == 0 ? openings : 1) && problem.empty(); ++k) {
      SetActivity("makeModule for the GUI and GUIOP_OPEN");
      if (!patch->OpenGui()) {
        has_gui = false;
        break;
      }
      for (int step = 0; step < 3 && problem.empty(); ++step) {
        const int32_t width = c.rng.Between(20, 500), height = c.rng.Between(20, 500);
        Paint(*patch, width, height);
        Mouse(*patch, MouseScript(c.rng, width, height, c.rng.Between(3, 15)));
        if (!driver.ChangeGuiPin()) problem = driver.Error();
        if (problem.empty())
          Exercise(c, *patch, driver, c.rng.Between(1, 3), nullptr, "", &problem);
      }
      // Closes the panel after every opening but the last one of pass 0. At strictness 2 there are
      // 5 openings: four are closed here and the fifth is still open when Close runs. Pass 1
      // always closes here.
      if (problem.empty() && (pass == 1 || k + 1 < openings)) {
        SetActivity("GUIOP_CLOSE");
        if (!patch->CloseGui()) problem = "GUIOP_CLOSE answered other than 1";
        // Two more blocks with the panel gone, which shows whether the audio side still leans on
        // something the GUI took with it.
        if (problem.empty()) Exercise(c, *patch, driver, 2, nullptr, "", &problem);
      }
    }
    if (problem.empty()) Close(c, *patch, &problem);
  }
  if (!problem.empty()) {
    Report("GUI and audio together", Result::Fail, problem);
  } else if (!has_gui) {
    Report("GUI and audio together", Result::Skip, "the module makes no GUI instance");
  } else {
    Report("GUI and audio together", Result::Pass,
           "the GUI opened and closed " + std::to_string(openings) +
               " times over running audio, with paints, mouse scripts and pin changes; "
               "the patch closed audio first, and GUI first; every close answered 1");
  }
}

// A host may give up an instance before opening it, so the closing code of the module has to cope
// with members that the open call would have set up. The instances are made by hand, because a
// Patch would do more than these few calls.
void CheckCloseUnopened(Context& c) {
  Step("instances closed without MODOP_OPEN or GUIOP_OPEN");
  std::string problem;
  // Makes one audio instance and closes it. With describe set, it first receives a sample rate and
  // a block size and is asked for all its pins, so the close is tried both on an untouched
  // instance and on one that has answered questions.
  auto audio = [&](bool describe) {
    SetActivity("makeModule(0, MODULE_TYPE_AUDIO, ...)");
    auto* record =
        static_cast<SEModuleInstance*>(c.library.MakeModule()(0, MODULE_TYPE_AUDIO, &QuietHost, 1));
    if (record == nullptr) {
      problem = "makeModule(0, MODULE_TYPE_AUDIO) answered null";
      return;
    }
    if (describe) {
      SetActivity("MODOP_SET_SAMPLE_RATE, MODOP_SET_BLOCK_SIZE, MODOP_GET_PIN_PROPERTIES");
      record->dispatcher(record, MODOP_SET_SAMPLE_RATE, 0, 0, nullptr, 48000.0f);
      record->dispatcher(record, MODOP_SET_BLOCK_SIZE, 0, 512, nullptr, 0.0f);
      for (int32_t j = 0; j < MAX_DESCRIPTIONS; ++j) {
        SEPinProperties p;
        std::memset(&p, 0, sizeof p);
        if (record->dispatcher(record, MODOP_GET_PIN_PROPERTIES, j, 0, &p, 0.0f) == 0) break;
      }
    }
    SetActivity("MODOP_CLOSE without MODOP_OPEN");
    if (record->dispatcher(record, MODOP_CLOSE, 0, 0, nullptr, 0.0f) != 1)
      problem = "MODOP_CLOSE answered other than 1";
  };
  audio(false);
  if (problem.empty()) audio(true);
  bool gui = false;
  if (problem.empty()) {
    SetActivity("makeModule(0, MODULE_TYPE_GUI, ...)");
    auto* record =
        static_cast<SEGuiInstance*>(c.library.MakeModule()(0, MODULE_TYPE_GUI, &QuietHost, 1));
    gui = record != nullptr;
    SetActivity("GUIOP_CLOSE without GUIOP_OPEN");
    // A null record means the module has no GUI, which is no problem here. The test of gui keeps
    // the dispatcher from being called through null, and the final text then leaves the GUI out.
    if (gui && record->dispatcher(record, GUIOP_CLOSE, 0, 0, nullptr, 0) != 1)
      problem = "GUIOP_CLOSE answered other than 1";
  }
  SetActivity("%s", "");
  if (!problem.empty()) {
    Report("close without open", Result::Fail, problem);
    return;
  }
  Report("close without open", Result::Pass,
         std::string(
             "audio instances closed right after makeModule and after their pin descriptions") +
             (gui ? ", a GUI instance without GUIOP_OPEN" : "") + "; every close answered 1");
}

// --------------------------------------------------------------- the host's edge cases

void CheckNullCallback(Context& c) {
  Step("makeModule with a null callback, for the audio and the GUI instance");
  host::PatchOptions options = Options(c);
  // Only this option differs from the usual patch. Survive then takes the patch through its whole
  // life, so each place where the module calls its host without testing the pointer can show
  // itself.
  options.null_callback = true;
  std::string problem;
  if (!Survive(c, options, nullptr, &problem)) {
    Report("null callback", Result::Fail, problem);
    return;
  }
  Report("null callback", Result::Pass,
         "opened, ran " + std::to_string(c.effort.edge_blocks) +
             " blocks, took paints, mouse scripts and pin changes, closed");
}

// Tells the module of fewer pins than it describes, down to none. The full count is taken from an
// ordinary patch first, which is gone again before the trials begin; if that patch cannot be made,
// the loop stops at once and its problem is reported.
void CheckPinCountShort(Context& c) {
  std::string problem;
  int32_t full = 0;
  {
    std::unique_ptr<host::Patch> patch = Make(c, Options(c), &problem);
    if (patch != nullptr) full = patch->PinCount();
  }
  // 0, and every count short of the full one (a few of them when it is large).
  std::vector<int32_t> counts{0};
  for (int32_t n = 1; n < full; ++n) {
    // Up to 12 pins every short count is tried. Beyond that each is kept with a chance of 12 in
    // full, about twelve in all: for 40 pins that is 0.3 each over 39 counts. One short of the
    // full count is always in, being the likeliest slip.
    if (full <= 12 || c.rng.Chance(12.0 / full) || n == full - 1) counts.push_back(n);
  }
  for (int32_t n : counts) {
    if (!problem.empty()) break;
    Step("a host pin count of " + std::to_string(n));
    host::PatchOptions options = Options(c);
    options.pin_count = n;
    if (!Survive(c, options, nullptr, &problem))
      problem = "with a pin count of " + std::to_string(n) + ": " + problem;
  }
  if (!problem.empty()) {
    Report("pin count 0 or short", Result::Fail, problem);
    return;
  }
  std::string listed;
  for (int32_t n : counts) listed += (listed.empty() ? "" : ", ") + std::to_string(n);
  Report("pin count 0 or short", Result::Pass,
         "host pin counts " + listed + " of " + std::to_string(full) +
             ": each opened, ran, painted and closed");
}

void CheckPinCountBeyond(Context& c) {
  std::string problem;
  int32_t full = 0;
  {
    std::unique_ptr<host::Patch> patch = Make(c, Options(c), &problem);
    if (patch != nullptr) full = patch->PinCount();
  }
  // One too many, a random surplus of 2 to 64, and a surplus of 1000. For a module of 10 pins that
  // is 11, something from 12 to 74, and 1010.
  const int32_t counts[] = {full + 1, full + c.rng.Between(2, 64), full + 1000};
  for (int32_t n : counts) {
    if (!problem.empty()) break;
    Step("a host pin count of " + std::to_string(n));
    host::PatchOptions options = Options(c);
    options.pin_count = n;
    if (!Survive(c, options, nullptr, &problem))
      problem = "with a pin count of " + std::to_string(n) + ": " + problem;
  }
  if (!problem.empty()) {
    Report("pin count beyond descriptions", Result::Fail, problem);
    return;
  }
  Report("pin count beyond descriptions", Result::Pass,
         "host pin counts " + std::to_string(counts[0]) + ", " + std::to_string(counts[1]) +
             " and " + std::to_string(counts[2]) + " for " + std::to_string(full) +
             " pins: each opened, ran, painted and closed");
}

// Runs the module on hosts of many versions. It may offer a different number of pins from one
// version to the next; this is not judged but recorded, so the row shows at which versions the
// count changes.
void CheckHostVersions(Context& c) {
  // Far outside any window, at its likely edges, and at random.
  std::vector<int32_t> versions{INT32_MIN, -1,     0,      1,      100000, 100266,  100267,
                                150000,    200000, 200024, 200025, 300000, 1000000, INT32_MAX};
  for (int k = 0; k < 3; ++k) versions.push_back(static_cast<int32_t>(c.rng.Next()));
  std::sort(versions.begin(), versions.end());
  // Versions grouped by the number of pins seen. They are tried in ascending order, so each list
  // is ascending as well, and the detail reads like "12 pins at -1, 0; 14 pins at 300000".
  std::map<size_t, std::vector<int32_t>> by_pins;
  std::string problem;
  for (int32_t version : versions) {
    Step("a host of version " + std::to_string(version));
    host::PatchOptions options = Options(c);
    options.host_version = version;
    size_t pins = 0;
    if (!Survive(c, options, &pins, &problem)) {
      problem = "on a host of version " + std::to_string(version) + ": " + problem;
      break;
    }
    by_pins[pins].push_back(version);
  }
  if (!problem.empty()) {
    Report("host versions", Result::Fail, problem);
    return;
  }
  std::string detail =
      std::to_string(versions.size()) + " versions, each opened, ran, painted and closed:";
  for (const auto& [pins, list] : by_pins) {
    detail += " " + std::to_string(pins) + " pins at";
    for (size_t k = 0; k < list.size(); ++k)
      detail += (k ? "," : "") + std::string(" ") + std::to_string(list[k]);
    detail += ";";
  }
  // Takes off the semicolon that follows the last group. The text cannot be empty, as it begins
  // with the count of versions.
  detail.pop_back();
  Report("host versions", Result::Pass, detail);
}

void CheckNoSharedBlock(Context& c) {
  Step("a host that hands out no shared block");
  host::PatchOptions options = Options(c);
  // The module asks for the block and gets nothing stored, so it has to start from a null pointer
  // of its own and test for it; Survive brings out a use without that test.
  options.no_shared_block = true;
  std::string problem;
  if (!Survive(c, options, nullptr, &problem)) {
    Report("no shared block", Result::Fail, problem);
    return;
  }
  Report("no shared block", Result::Pass,
         "HOSTOP_GET_SHARED_BLOCK stored nothing: opened, ran " +
             std::to_string(c.effort.edge_blocks) + " blocks, painted, closed");
}

// --------------------------------------------------------------- GUI

void CheckGui(Context& c) {
  // One running patch with one panel serves three rows: paints, mouse and close. The results are
  // gathered first and the rows reported afterwards, and the ways out before that report all three
  // rows so that none goes missing.
  Step("the GUI over a running patch");
  std::string problem;
  std::unique_ptr<Driver> driver;
  std::unique_ptr<host::Patch> patch = MakeRunning(c, &driver, &problem);
  if (patch == nullptr) {
    for (const char* check : {"GUI paint", "GUI mouse", "GUI close"})
      Report(check, Result::Fail, problem);
    return;
  }
  SetActivity("makeModule for the GUI and GUIOP_OPEN");
  if (!patch->OpenGui()) {
    for (const char* check : {"GUI paint", "GUI mouse", "GUI close"}) {
      Report(check, Result::Skip, "the module makes no GUI instance");
    }
    return;
  }
  // The extremes, the panel's own size, then at random.
  std::vector<std::pair<int32_t, int32_t>> sizes{{1, 1},
                                                 {MAX_PANEL, MAX_PANEL},
                                                 {1, MAX_PANEL},
                                                 {MAX_PANEL, 1},
                                                 {patch->Panel().width, patch->Panel().height}};
  for (int k = 0; k < c.effort.paints; ++k) {
    // Half of the random sizes stay within 64 pixels. Drawn evenly up to MAX_PANEL, small panels
    // would hardly come up, and those are where margins and divisions by a width go wrong.
    const bool small = c.rng.Chance(0.5);
    sizes.push_back(
        {c.rng.Between(1, small ? 64 : MAX_PANEL), c.rng.Between(1, small ? 64 : MAX_PANEL)});
  }
  std::string leak;
  int paints = 0;
  double longest_paint = 0.0;
  std::string longest_paint_what;
  // Paints once, times it, and keeps the slowest paint and the first one that left something
  // behind, each with its size, so that the row can say which paint to repeat. An empty answer
  // from Paint means nothing was left.
  auto paint = [&](int32_t width, int32_t height) {
    const Clock::time_point start = Clock::now();
    const std::string left = Paint(*patch, width, height);
    const double seconds = SecondsSince(start);
    if (seconds > longest_paint) {
      longest_paint = seconds;
      longest_paint_what = "a paint at " + std::to_string(width) + "x" + std::to_string(height);
    }
    ++paints;
    if (!left.empty() && leak.empty()) {
      leak = "a paint at " + std::to_string(width) + "x" + std::to_string(height) + " " + left;
    }
  };
  Step("paints from 1x1 to " + std::to_string(MAX_PANEL) + "x" + std::to_string(MAX_PANEL));
  for (const auto& [width, height] : sizes) {
    // The panel's own size is the one pair not chosen here, and it is passed over when either side
    // is not positive.
    if (width > 0 && height > 0) paint(width, height);
  }

  // Mouse scripts with the audio running and pins changing between them; a
  // paint after each, as the host answers the GUI's redraw requests.
  Step("mouse scripts");
  int steps = 0;
  double longest_step = 0.0;
  std::string longest_step_what;
  for (int k = 0; k < c.effort.scripts && problem.empty(); ++k) {
    const int32_t width = c.rng.Between(1, 800), height = c.rng.Between(1, 800);
    paint(width, height);
    const std::vector<MouseAction> script = MouseScript(c.rng, width, height, c.rng.Between(5, 40));
    steps += static_cast<int>(script.size());
    // The two pointers carry the longest step and its description from script to script, so after
    // the loop they hold the slowest of all the scripts.
    Mouse(*patch, script, &longest_step, &longest_step_what);
    // A failed pin change or block ends the scripts. The driver's message is preferred, and the
    // patch's own is taken when the driver has none, as when the block itself failed.
    if (!driver->ChangeGuiPin() || !patch->RunBlocks(1))
      problem = driver->Error().empty() ? patch->Error() : driver->Error();
    paint(width, height);
  }

  if (!leak.empty()) {
    Report("GUI paint", Result::Fail, leak);
  } else if (!c.counts_gdi) {
    Report("GUI paint", Result::Skip, "GDI objects not counted: " + c.no_gdi_reason);
  } else if (longest_paint > GUI_CALL_BOUND) {
    Report("GUI paint", Result::Fail, OverBound(longest_paint_what, longest_paint, GUI_CALL_BOUND));
  } else {
    Report("GUI paint", Result::Pass,
           std::to_string(paints) + " paints from 1x1 to " + std::to_string(MAX_PANEL) + "x" +
               std::to_string(MAX_PANEL) +
               ", every GDI object deleted by the paint's end and the host's DC left as "
               "it came; the longest " +
               Milliseconds(longest_paint));
  }
  if (!problem.empty()) {
    Report("GUI mouse", Result::Fail, problem);
  } else if (longest_step > GUI_CALL_BOUND) {
    Report("GUI mouse", Result::Fail, OverBound(longest_step_what, longest_step, GUI_CALL_BOUND));
  } else {
    Report("GUI mouse", Result::Pass,
           std::to_string(c.effort.scripts) + " scripts of " + std::to_string(steps) +
               " steps (clicks, double clicks, drags, modifier keys, strays outside the panel) "
               "with pin changes and audio between them");
  }
  SetActivity("GUIOP_CLOSE");
  if (!patch->CloseGui()) {
    Report("GUI close", Result::Fail, "GUIOP_CLOSE answered other than 1");
    return;
  }
  Close(c, *patch, &problem);
  Report(
      "GUI close", problem.empty() ? Result::Pass : Result::Fail,
      problem.empty() ? "GUIOP_CLOSE answered 1, and the audio instance closed after it" : problem);
}

// --------------------------------------------------------------- the table

struct TaskEntry {
  // The task's name and the rows it answers for. The row names must match the ones its function
  // reports, because RunCheckTask uses this list to fail them all when the library does not load.
  CheckTask task;
  void (*run)(Context&);
};

// The one table of tasks, built at the first call. A new check needs a line here to be run at all,
// since both the public list and the lookup by name are taken from it.
const std::vector<TaskEntry>& Entries() {
  static const std::vector<TaskEntry> entries{
      {{"load", {"load"}}, &CheckLoad},
      {{"identity", {"identity"}}, &CheckIdentity},
      {{"pins", {"pin descriptions"}}, &CheckPins},
      {{"cycles", {"make/open/close cycles"}}, &CheckCycles},
      {{"instances", {"instances at once"}}, &CheckInstances},
      {{"gui-audio", {"GUI and audio together"}}, &CheckGuiAndAudio},
      {{"close-unopened", {"close without open"}}, &CheckCloseUnopened},
      {{"processing",
        {"processing", "process entries", "no allocation in process",
         "no allocation in event hooks", "finite outputs", "no subnormal outputs", "call time"}},
       &CheckProcessing},
      {{"buffers", {"output stretches", "lent memory"}}, &CheckBuffers},
      {{"input-reads", {"input reads"}}, &CheckInputReads},
      {{"latitude", {"host latitude"}}, &CheckLatitude},
      {{"instances-alone", {"instances independent"}}, &CheckInstancesAlone},
      {{"protocol", {"routine info", "sends inside calls"}}, &CheckProtocol},
      {{"null-callback", {"null callback"}}, &CheckNullCallback},
      {{"pin-count-short", {"pin count 0 or short"}}, &CheckPinCountShort},
      {{"pin-count-beyond", {"pin count beyond descriptions"}}, &CheckPinCountBeyond},
      {{"host-versions", {"host versions"}}, &CheckHostVersions},
      {{"no-shared-block", {"no shared block"}}, &CheckNoSharedBlock},
      {{"gui", {"GUI paint", "GUI mouse", "GUI close"}}, &CheckGui},
      // What the module leaves behind, and the reference host's records (validate_hygiene.h).
      {{"processor-state", {"processor state"}}, &CheckProcessorState},
      {{"heap", {"fresh memory", "leak over cycles", "close after a failed open"}}, &CheckHeap},
      {{"gui-life", {"GUI objects until close", "mouse capture"}}, &CheckGuiLife},
      {{"modules-at-once", {"modules at once"}}, &CheckModulesAtOnce},
      {{"description-texts", {"description texts"}}, &CheckDescriptionTexts},
  };
  return entries;
}

}  // namespace

const std::vector<CheckTask>& CheckTasks() {
  // Copies the names and rows out of the table once and leaves the function pointers behind, so
  // callers see what can be run but start it through RunCheckTask.
  static const std::vector<CheckTask> tasks = [] {
    std::vector<CheckTask> list;
    for (const TaskEntry& entry : Entries()) list.push_back(entry.task);
    return list;
  }();
  return tasks;
}

// Seconds allowed for one task, growing with the effort: 30 at strictness 0, 48 at 2 and 57 at 3.
double TaskTimeLimit(const ValidatePlan& plan) { return 30.0 + 9.0 * plan.strictness; }

// Returns false only for a name that is not in the table. Failed checks, a failed load and an
// exception from the module all return true, as they are told by the printed records instead:
// DONE_TAG for a task that ran to its end, CRASH_TAG for an exception.
bool RunCheckTask(const std::string& task, const std::string& library_path,
                  const ValidatePlan& plan) {
  const TaskEntry* entry = nullptr;
  for (const TaskEntry& candidate : Entries()) {
    if (task == candidate.task.name) entry = &candidate;
  }
  if (entry == nullptr) return false;
  // Both guards start before the library is loaded, because loading already runs the module's own
  // start-up code, which can crash or hang like any later call.
  InstallCrashReport();
  StartHangWatch(HANG_SECONDS);
  Step("loading the library");
  SetActivity("loading the library and getModuleProperties(0, info)");
  std::string error;
  std::unique_ptr<host::ModuleLibrary> library;
  {
    // The braces end the watched Load call before anything else happens, so later work is not
    // counted as part of loading.
    const InCall loading(Call{Call::Kind::Load});
    library = host::ModuleLibrary::Load(library_path, &error);
  }
  SetActivity("%s", "");
  if (library == nullptr) {
    for (const char* check : entry->task.rows) Report(check, Result::Fail, error);
    std::printf("%s\n", DONE_TAG);
    return true;
  }
  // An exported function serves as an address inside the module, by which the two watches know
  // whose calls to follow. That is why they can only be set once the library is loaded.
  const void* address = reinterpret_cast<const void*>(library->GetModuleProperties());
  std::string why;
  // Not being able to count is no error: the task still runs, and the reason travels in the
  // Context for the rows that depend on counting. CheckGui, for one, skips its paint row with the
  // GDI reason.
  const bool counts = alloc_hook::Available(&why) && alloc_hook::Watch(address, &why);
  std::string gdi_why;
  const bool counts_gdi = gdi_watch::Watch(address, &gdi_why);
  // Each task draws from a generator of its own, so that tasks do not
  // depend on each other's order or number.
  uint64_t salt = 1469598103934665603ull;
  // Mixes each character of the name into the salt; the multiplication wraps, as unsigned
  // arithmetic may. The cast keeps a character above 127 from being sign-extended over the upper
  // bits. The same seed and task name give the same draws, so a failure can be run again.
  for (char ch : task) salt = (salt ^ static_cast<unsigned char>(ch)) * 1099511628211ull;
  Context context{*library,
                  plan,
                  EffortFor(plan.strictness),
                  Rng(plan.seed ^ salt),
                  Watcher(counts),
                  counts,
                  why,
                  counts_gdi,
                  gdi_why};
  // Our own code throws nothing here: an exception came out of the module,
  // which in the host program ends the process too.
  try {
    entry->run(context);
  } catch (const std::exception& e) {
    // The record is a single line of fields parted by tabs: the tag, what happened, and the
    // activity at that moment. The exception's text therefore goes through OneLine, since a line
    // break in it would split the record.
    std::printf("%s\tan exception came out of the module (%s)\t%s\n", CRASH_TAG,
                OneLine(e.what()).c_str(), Activity());
    std::fflush(stdout);
    // No DONE_TAG follows, so a reader of the output can tell that the task broke off and that
    // some of its rows may not have been reported.
    return true;
  } catch (...) {
    std::printf("%s\tan exception came out of the module\t%s\n", CRASH_TAG, Activity());
    std::fflush(stdout);
    return true;
  }
  std::printf("%s\n", DONE_TAG);
  std::fflush(stdout);
  return true;
}

}  // namespace modrun
