// What the host lends the module: texts to the GUI (GUIHOSTOP_GET_PIN_TEXT)
// for a call, text pins' variables until the pin's next value, event
// records for their call; each flush against an inaccessible page and taken
// back once its loan ends: a module that reads past one, or keeps its
// pointer, crashes here with the loan named.
#include <cstdio>
#include <memory>

#include "child_process.h"
#include "validate_tasks.h"

namespace modrun {
namespace validate {

namespace {

const host::Patch* lending = nullptr;

// What was lent, and when its loan ends, for each kind of loan.
struct Loan {
  const host::LentTexts& (host::Patch::*books)() const;
  const char* what;      // "the text of pin %d ..."; %d the pin
  const char* what_any;  // for a loan of no pin
  const char* ended;     // once the loan has ended
};
const Loan LOANS[] = {
    {&host::Patch::LentGuiTexts, "the text of pin %d lent by GUIHOSTOP_GET_PIN_TEXT", nullptr,
     "after the call it was lent in had returned"},
    {&host::Patch::LentAudioTexts, "the text of audio pin %d lent as the pin's variable", nullptr,
     "after the pin's next value had replaced it"},
    {&host::Patch::LentEvents, "the record of an event of audio pin %d lent to the event call",
     "the record of an event lent to the event call", "after that call had returned"},
};

bool NameLentText(uintptr_t address, bool write, char* text, size_t size) {
  for (const Loan& loan : LOANS) {
    int32_t pin = -1;
    bool after_return = false, past_end = false;
    if (lending == nullptr ||
        !(lending->*loan.books)().NameAddress(address, &pin, &after_return, &past_end)) {
      continue;
    }
    char what[160];
    std::snprintf(what, sizeof what,
                  pin < 0 && loan.what_any != nullptr ? loan.what_any : loan.what,
                  static_cast<int>(pin));
    std::snprintf(text, size, "a %s of %s, %s", write ? "write" : "read", what,
                  past_end       ? "past its end"
                  : after_return ? loan.ended
                                 : "while lent");
    return true;
  }
  return false;
}

}  // namespace

void CheckLentTexts(Context& c) {
  Step("a running patch and its GUI, what the host lends flush against inaccessible pages");
  std::string problem;
  host::PatchOptions options = Options(c);
  options.guard_lent_texts = true;
  std::unique_ptr<host::Patch> patch = Make(c, options, &problem);
  std::unique_ptr<Driver> driver;
  // From the first block on: a text pin's variable is lent from the start.
  lending = patch.get();
  SetFaultNamer(&NameLentText);
  if (patch != nullptr) {
    driver = std::make_unique<Driver>(*patch, c.rng);
    if (!driver->Start() || !patch->RunBlocks(1)) problem = driver->Problem();
  }
  // Twice over, so that a pointer kept from the first round is read in the
  // second; blocks with input changes between, so that text pins change.
  for (int round = 0; round < 2 && patch != nullptr && problem.empty(); ++round) {
    if (Exercise(c, *patch, *driver, 8 + c.plan.strictness, nullptr, "", &problem))
      ExerciseGui(c, *patch, *driver, &problem);
  }
  const uint64_t lent = patch != nullptr ? patch->LentGuiTexts().Count() : 0;
  const uint64_t audio_texts = patch != nullptr ? patch->LentAudioTexts().Count() : 0;
  const uint64_t events = patch != nullptr ? patch->LentEvents().Count() : 0;
  if (patch != nullptr) {
    std::string closing;
    if (!Close(c, *patch, &closing) && problem.empty()) problem = closing;
  }
  SetFaultNamer(nullptr);
  lending = nullptr;
  if (!problem.empty()) {
    Report("lent texts", Result::Fail, problem);
  } else if (lent + audio_texts + events == 0) {
    Report("lent texts", Result::Skip,
           "the GUI asked for no pin text, and the audio side has no text pin and got no event");
  } else {
    // Only the loans there were.
    std::string loans;
    const std::pair<uint64_t, const char*> KINDS[] = {
        {lent, " pin texts lent by GUIHOSTOP_GET_PIN_TEXT"},
        {audio_texts, " texts lent as text pins' variables"},
        {events, " event records"}};
    for (const auto& [count, what] : KINDS) {
      if (count == 0) continue;
      loans += (loans.empty() ? "" : ", ") + std::to_string(count) + what;
    }
    Report("lent texts", Result::Pass,
           loans +
               ", each flush against an inaccessible page and taken back when its loan ended: "
               "none read past its end or later");
  }
}

}  // namespace validate
}  // namespace modrun
