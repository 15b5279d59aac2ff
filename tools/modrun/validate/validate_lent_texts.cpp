// Texts the host lends the GUI (GUIHOSTOP_GET_PIN_TEXT), each flush against
// an inaccessible page and taken back once the outermost call returns: a
// panel that reads past one, or keeps its pointer, crashes here with the
// text named.
#include <cstdio>
#include <memory>

#include "child_process.h"
#include "validate_tasks.h"

namespace modrun {
namespace validate {

namespace {

const host::Patch* lending = nullptr;

bool NameLentText(uintptr_t address, bool write, char* text, size_t size) {
  int32_t pin = -1;
  bool after_return = false, past_end = false;
  if (lending == nullptr || !lending->LentGuiTexts().NameAddress(address, &pin, &after_return,
                                                                  &past_end)) {
    return false;
  }
  std::snprintf(text, size, "a %s of the text of pin %d lent by GUIHOSTOP_GET_PIN_TEXT, %s",
                write ? "write" : "read", static_cast<int>(pin),
                past_end       ? "past its end"
                : after_return ? "after the call it was lent in had returned"
                               : "while lent");
  return true;
}

}  // namespace

void CheckLentTexts(Context& c) {
  Step("the GUI over a running patch, its pin texts lent flush against inaccessible pages");
  std::string problem;
  host::PatchOptions options = Options(c);
  options.guard_lent_texts = true;
  std::unique_ptr<host::Patch> patch = Make(c, options, &problem);
  std::unique_ptr<Driver> driver;
  if (patch != nullptr) {
    driver = std::make_unique<Driver>(*patch, c.rng);
    if (!driver->Start() || !patch->RunBlocks(1)) problem = driver->Problem();
  }
  lending = patch.get();
  SetFaultNamer(&NameLentText);
  // Twice over, so that a pointer kept from the first round is read in the second.
  for (int round = 0; round < 2 && patch != nullptr && problem.empty(); ++round)
    ExerciseGui(c, *patch, *driver, &problem);
  const uint64_t lent = patch != nullptr ? patch->LentGuiTexts().Count() : 0;
  if (patch != nullptr) {
    std::string closing;
    if (!Close(c, *patch, &closing) && problem.empty()) problem = closing;
  }
  SetFaultNamer(nullptr);
  lending = nullptr;
  if (!problem.empty()) {
    Report("lent texts", Result::Fail, problem);
  } else if (lent == 0) {
    Report("lent texts", Result::Skip, "the GUI asked for no pin text");
  } else {
    Report("lent texts", Result::Pass,
           std::to_string(lent) +
               " pin texts lent by GUIHOSTOP_GET_PIN_TEXT, each flush against an inaccessible "
               "page and taken back when its call returned: none read past its end or later");
  }
}

}  // namespace validate
}  // namespace modrun
