// The module's texts (its name, id and about text, every pin's name, default
// and list text) are static: the host keeps the pointers and reads them
// again later. Each must read the same after the walk of all pins, after the
// open and after blocks and GUI calls, and a description read again must give
// the same texts.
#include "alloc_hook.h"
#include "child_process.h"
#include "validate_calls.h"
#include "validate_tasks.h"

namespace modrun {
namespace validate {

namespace {

struct Kept {
  std::string what;  // "pin 2 \"Rate\" default text"
  const char* text;  // as the module handed it out
  std::string copy;  // what it read then
};

void Keep(std::vector<Kept>* kept, const std::string& what, const char* text) {
  if (text != nullptr) kept->push_back(Kept{what, text, text});
}

void KeepDescription(std::vector<Kept>* kept, int32_t j, const SEPinProperties& p) {
  const std::string pin = "pin " + std::to_string(j) + " " + Quoted(p.name);
  Keep(kept, pin + " name", p.name);
  Keep(kept, pin + " default text", p.default_value);
  Keep(kept, pin + " list text", p.datatype_extra);
}

void KeepInfo(std::vector<Kept>* kept, const SEModuleInfo& info) {
  Keep(kept, "the module's name", info.name);
  Keep(kept, "the module's id", info.id);
  Keep(kept, "the module's about text", info.about);
}

// The first kept text that reads otherwise now.
std::string Changed(const std::vector<Kept>& kept, const std::string& when) {
  for (const Kept& k : kept) {
    if (k.copy == k.text) continue;
    return k.what + " read " + Quoted(k.copy.c_str()) + " when the module gave it and " +
           Quoted(k.text) + " " + when + " (the pointer the host keeps must stay valid)";
  }
  return std::string();
}

// The texts of a description read again against those read before.
std::string Differs(const std::vector<Kept>& before, const std::vector<Kept>& again,
                    const std::string& when) {
  for (size_t k = 0; k < before.size() && k < again.size(); ++k) {
    if (before[k].what != again[k].what || before[k].copy != again[k].copy) {
      return before[k].what + " was " + Quoted(before[k].copy.c_str()) + " and is " +
             Quoted(again[k].copy.c_str()) + " when described again " + when;
    }
  }
  if (before.size() != again.size()) return "the pins are described with other texts " + when;
  return std::string();
}

// A text the module handed out that lies in a block it has freed, looked at
// the moment the call returned: the host reads freed memory there.
std::string FreedText(const std::vector<Kept>& kept, size_t from) {
  for (size_t k = from; k < kept.size(); ++k) {
    alloc_hook::HeapFault block;
    if (!alloc_hook::FreedBlockHolding(kept[k].text, &block)) continue;
    return kept[k].what + " lies in a block of " + std::to_string(block.size) + " bytes from " +
           (block.function != nullptr ? block.function : "the allocator") + " made in " +
           BlockTagName(block.made_tag) + " that the module freed in " +
           BlockTagName(block.freed_tag) + ", before the host read it: the text was freed";
  }
  return std::string();
}

// Every description's texts; the number of pins in *pins when it is given,
// the first text handed out in freed memory in *freed.
std::vector<Kept> Describe(SEModuleInstance* record, const char* when, size_t* pins = nullptr,
                           std::string* freed = nullptr) {
  std::vector<Kept> kept;
  const int32_t read = host::WalkPinDescriptions(
      [record, when](int32_t j, SEPinProperties* p) {
        SetActivity("MODOP_GET_PIN_PROPERTIES for pin %d, %s", j, when);
        return AudioByHand(record, MODOP_GET_PIN_PROPERTIES, j, 0, p);
      },
      [&kept, freed](int32_t j, const SEPinProperties& p) {
        const size_t from = kept.size();
        KeepDescription(&kept, j, p);
        if (freed != nullptr && freed->empty()) *freed = FreedText(kept, from);
      });
  SetActivity("%s", "");
  if (pins != nullptr) *pins = static_cast<size_t>(read);
  return kept;
}

// An instance made by hand: each text copied the moment it came, as the
// host reads them; then the pointers read again after the whole walk and
// after the rate and block size. The number of pins in *pins; what read
// otherwise, or empty.
std::string WalkByHand(Context& c, size_t* pins) {
  SetActivity("makeModule(0, MODULE_TYPE_AUDIO, ...)");
  auto* record = static_cast<SEModuleInstance*>(MakeByHand(c, MODULE_TYPE_AUDIO));
  if (record == nullptr) return "makeModule(0, MODULE_TYPE_AUDIO, ...) made nothing";
  std::string problem;
  const std::vector<Kept> walk = Describe(record, "the first walk", pins, &problem);
  if (problem.empty()) problem = Changed(walk, "after the walk of all pins");
  if (problem.empty()) {
    SetActivity("MODOP_SET_SAMPLE_RATE, MODOP_SET_BLOCK_SIZE");
    AudioByHand(record, MODOP_SET_SAMPLE_RATE, 0, 0, nullptr, 22050.0f);
    AudioByHand(record, MODOP_SET_BLOCK_SIZE, 0, 77);
    problem = Changed(walk, "after the sample rate and block size were set");
  }
  if (problem.empty()) problem = Differs(walk, Describe(record, "a second walk"), "after them");
  SetActivityTo(host::ModuleCall::Audio(MODOP_CLOSE));
  AudioByHand(record, MODOP_CLOSE);
  return problem;
}

// The texts a patch copied when it started, as Kept records without pointers.
std::vector<Kept> PatchCopies(const host::Patch& patch) {
  std::vector<Kept> walked;
  for (size_t j = 0; j < patch.Descriptions().size(); ++j) {
    const host::PinDescription& d = patch.Descriptions()[j];
    const std::string pin = "pin " + std::to_string(j) + " " + Quoted(d.name.c_str());
    walked.push_back(Kept{pin + " name", nullptr, d.name});
    if (d.default_text) walked.push_back(Kept{pin + " default text", nullptr, *d.default_text});
    if (d.list_text) walked.push_back(Kept{pin + " list text", nullptr, *d.list_text});
  }
  return walked;
}

// A patch, open and running: its descriptions read again, then kept over
// blocks and GUI calls, and the module's own texts after it all. What read
// otherwise, or empty.
std::string WalkOverPatch(Context& c, const std::vector<Kept>& info_texts) {
  std::string problem;
  std::unique_ptr<host::Patch> patch = Make(c, Options(c), &problem);
  if (patch == nullptr) return problem;
  const std::vector<Kept> opened = Describe(patch->AudioRecord(), "after MODOP_OPEN");
  problem = Differs(PatchCopies(*patch), opened, "after MODOP_OPEN");
  Driver driver(*patch, c.rng);
  if (problem.empty() && !driver.Start()) problem = driver.Error();
  if (problem.empty() && Exercise(c, *patch, driver, c.effort.edge_blocks, nullptr, "", &problem) &&
      ExerciseGui(c, *patch, driver, &problem)) {
    problem = Changed(opened, "after blocks and GUI calls");
    if (problem.empty())
      problem = Differs(opened, Describe(patch->AudioRecord(), "after blocks and GUI calls"),
                        "after blocks and GUI calls");
  }
  if (problem.empty()) problem = Changed(info_texts, "after an open patch ran");
  if (problem.empty()) Close(c, *patch, &problem);
  return problem;
}

}  // namespace

void CheckDescriptionTexts(Context& c) {
  Step("the module's texts, kept and read again");
  std::vector<Kept> info_texts;
  SEModuleInfo info{};
  SetActivity("getModuleProperties(0, info)");
  c.library.GetModuleProperties()(0, &info);
  KeepInfo(&info_texts, info);

  size_t pins = 0;
  std::string problem = WalkByHand(c, &pins);
  if (problem.empty()) {
    Step("the texts over an open patch, its blocks and its GUI");
    problem = WalkOverPatch(c, info_texts);
  }
  if (problem.empty()) {
    SetActivity("getModuleProperties(0, info)");
    SEModuleInfo again{};
    c.library.GetModuleProperties()(0, &again);
    std::vector<Kept> again_texts;
    KeepInfo(&again_texts, again);
    problem = Changed(info_texts, "after every instance closed");
    if (problem.empty()) problem = Differs(info_texts, again_texts, "by getModuleProperties");
    SetActivity("%s", "");
  }
  if (!problem.empty()) {
    Report("description texts", Result::Fail, problem);
    return;
  }
  Report("description texts", Result::Pass,
         "the module's three texts and the texts of its " + std::to_string(pins) +
             " pins read the same after the walk of all pins, after MODOP_OPEN, blocks and GUI "
             "calls, and when described again");
}

}  // namespace validate
}  // namespace modrun
