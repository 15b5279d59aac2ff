// Protocol facts the host can hold a module to while it runs: the routine
// information names the calling instance's handle, holding the entry the
// record has; MIDI and status reports leave the audio instance only from
// inside its process and event calls.
#include <cstdio>
#include <cstring>
#include <map>

#include "validate_calls.h"
#include "validate_tasks.h"

namespace modrun {
namespace validate {

namespace {

// A handle bigger than this is no routine handle.
constexpr int32_t LARGEST_HANDLE = 64;
// The handle lies inside its instance, this near the object's start.
constexpr uintptr_t FARTHEST_MEMBER = 64 * 1024;

// The opcode's name, or what it is where it has none.
const char* NameOr(const char* name) { return name != nullptr ? name : "a dispatcher call"; }

std::string Address(uintptr_t address) { return Hex(static_cast<uint32_t>(address)); }

// MODOP_GET_PROCESS_ROUTINE_INFO on every instance, after every block.
class RoutineInfoWatch {
 public:
  // False, with the fault, when the record does not fit the instance.
  bool Look(SEModuleInstance* record, int instance, const std::string& context) {
    if (!m_fault.empty()) return false;
    ++m_requests;
    SetActivityTo(host::ModuleCall::Audio(MODOP_GET_PROCESS_ROUTINE_INFO));
    const int32_t answer = AudioByHand(record, MODOP_GET_PROCESS_ROUTINE_INFO);
    SetActivity("%s", "");
    const std::string on = "MODOP_GET_PROCESS_ROUTINE_INFO on instance " +
                           std::to_string(instance) + ", " + context + ": ";
    if (answer == 0) return Fail(on + "answered 0, no record");
    SEProcessRoutineInfo info;
    std::memcpy(&info, reinterpret_cast<const void*>(static_cast<intptr_t>(answer)), sizeof info);
    if (info.kind != 1 || info.reserved != 0) {
      return Fail(on + "kind " + std::to_string(info.kind) + " and reserved " +
                  std::to_string(info.reserved) + ", not 1 and 0");
    }
    if (info.size < 4 || info.size > LARGEST_HANDLE || info.size % 4 != 0) {
      return Fail(on + "a handle of " + std::to_string(info.size) +
                  " bytes, not a whole number of 32-bit words up to " +
                  std::to_string(LARGEST_HANDLE));
    }
    const uintptr_t object = reinterpret_cast<uintptr_t>(record->object);
    const uintptr_t address = reinterpret_cast<uintptr_t>(info.address);
    // Not read before it is known to lie in the calling instance: another
    // instance's handle may be freed memory by now.
    if (address < object || address - object >= FARTHEST_MEMBER) {
      return Fail(on + "the handle at " + Address(address) +
                  " lies outside the calling instance, whose object starts at " + Address(object));
    }
    const uintptr_t offset = address - object;
    if (m_offset < 0) {
      m_offset = static_cast<intptr_t>(offset);
      m_size = info.size;
    } else if (static_cast<intptr_t>(offset) != m_offset || info.size != m_size) {
      return Fail(on + "a handle of " + std::to_string(info.size) + " bytes " +
                  std::to_string(offset) +
                  " bytes into the instance, where the first instance "
                  "asked had one of " +
                  std::to_string(m_size) + " bytes " + std::to_string(m_offset) + " bytes into it");
    }
    const uintptr_t record_at = reinterpret_cast<uintptr_t>(record);
    if (address < record_at + sizeof(SEModuleInstance) && record_at < address + info.size) {
      return Fail(on + "the handle overlaps the instance record");
    }
    std::vector<uint32_t> words(static_cast<size_t>(info.size) / 4);
    std::memcpy(words.data(), info.address, static_cast<size_t>(info.size));
    const uint32_t entry = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(record->process));
    bool holds = false;
    for (uint32_t word : words) holds = holds || word == entry;
    if (!holds) {
      return Fail(on + "the handle does not hold the entry " + Address(entry) +
                  " that the record's process holds; its first word is " + Address(words[0]));
    }
    // One entry, one handle: a size that reaches past the handle takes in
    // members that change on their own.
    auto seen = m_handles.emplace(entry, words);
    if (!seen.second && seen.first->second != words) {
      return Fail(on + "the handle of the entry " + Address(entry) +
                  " reads differently from before: its size takes in more than the handle");
    }
    return true;
  }

  const std::string& Fault() const { return m_fault; }
  uint64_t Requests() const { return m_requests; }
  size_t Entries() const { return m_handles.size(); }
  int32_t Size() const { return m_size; }
  intptr_t Offset() const { return m_offset; }

 private:
  bool Fail(const std::string& why) {
    m_fault = why;
    return false;
  }

  std::string m_fault;
  uint64_t m_requests = 0;
  intptr_t m_offset = -1;
  int32_t m_size = 0;
  std::map<uint32_t, std::vector<uint32_t>> m_handles;
};

// The instances of the check, each with its driver and GUI.
struct Placed {
  // The drivers first, so that their sample stores outlive the patches' closes.
  std::vector<std::unique_ptr<Driver>> drivers;
  std::vector<std::unique_ptr<host::Patch>> patches;
  int guis = 0;
};

// `count` instances started, the routine information asked after each
// open, a GUI opened on each that makes one.
void PlaceInstances(Context& c, int count, Placed* placed, RoutineInfoWatch* info,
                    std::string* problem) {
  for (int k = 0; k < count && problem->empty(); ++k) {
    host::PatchOptions options = Options(c);
    options.block_size = RandomBlockSize(c.rng);
    options.sample_rate = RandomRate(c.rng);
    placed->patches.push_back(Make(c, options, problem));
    if (placed->patches.back() == nullptr) {
      placed->patches.pop_back();
      break;
    }
    placed->drivers.push_back(std::make_unique<Driver>(*placed->patches.back(), c.rng));
    if (!placed->drivers.back()->Start()) *problem = placed->drivers.back()->Error();
    info->Look(placed->patches.back()->AudioRecord(), k + 1, "after MODOP_OPEN");
    SetActivity("makeModule for the GUI and GUIOP_OPEN");
    if (placed->patches.back()->OpenGui()) ++placed->guis;
    SetActivity("%s", "");
  }
}

// Rounds of one block each, the routine information after every block, the
// GUIs painted, clicked and told of pin changes in between.
void DriveRounds(Context& c, int rounds, Placed* placed, RoutineInfoWatch* info,
                 std::string* problem) {
  for (int round = 0; round < rounds && problem->empty(); ++round) {
    for (size_t k = 0; k < placed->patches.size() && problem->empty(); ++k) {
      host::Patch& patch = *placed->patches[k];
      Driver& driver = *placed->drivers[k];
      if (!Exercise(c, patch, driver, 1, nullptr, "", problem)) break;
      info->Look(patch.AudioRecord(), static_cast<int>(k + 1),
                 "after block " + std::to_string(round + 1));
      if (patch.GuiRecord() == nullptr) continue;
      const int32_t width = c.rng.Between(20, 400), height = c.rng.Between(20, 400);
      Paint(patch, width, height);
      Mouse(patch, RandomMouseScript(c.rng, width, height, c.rng.Between(4, 20)));
      if (!driver.ChangeGuiPin()) *problem = driver.Error();
    }
  }
}

// "HOSTOP_PIN_STATUS for pin 1 from audio instance 2 at clock 0, during ..."
std::string StrayText(const host::StraySend& send, size_t instance) {
  const std::string during =
      send.gui_opcode >= 0 ? std::string("during ") + NameOr(host::GuiOpcodeName(send.gui_opcode)) +
                                 " of the GUI instance"
      : send.audio_opcode >= 0
          ? std::string("during ") + NameOr(host::AudioOpcodeName(send.audio_opcode))
          : std::string("while none of its own calls ran, its panel's included");
  return std::string(send.opcode == HOSTOP_SEND_MIDI ? "HOSTOP_SEND_MIDI" : "HOSTOP_PIN_STATUS") +
         " for pin " + std::to_string(send.pin) + " from audio instance " +
         std::to_string(instance) + " at clock " + std::to_string(send.clock) + ", " + during +
         ", outside its process and event calls";
}

// What the instances sent, and of that what came from outside their calls.
struct Sends {
  uint64_t sent = 0, stray = 0;
  std::string first_stray;
};

Sends GatherSends(const Placed& placed) {
  Sends sends;
  for (size_t k = 0; k < placed.patches.size(); ++k) {
    const host::Patch& patch = *placed.patches[k];
    sends.sent += patch.MidiOut().size() + patch.StatusReports().size();
    if (patch.StraySendCount() > 0 && sends.first_stray.empty())
      sends.first_stray = StrayText(patch.StraySends().front(), k + 1);
    sends.stray += patch.StraySendCount();
  }
  return sends;
}

}  // namespace

void CheckProtocol(Context& c) {
  const int count = 2 + c.plan.strictness / 3;
  const int rounds = 6 + c.plan.strictness;
  Placed placed;
  std::string problem;
  RoutineInfoWatch info;
  Step(std::to_string(count) +
       " instances with their GUIs, the routine information after every "
       "block");
  PlaceInstances(c, count, &placed, &info, &problem);
  DriveRounds(c, rounds, &placed, &info, &problem);
  // Gathered before the close, which may send its own.
  const Sends sends = GatherSends(placed);
  for (auto& patch : placed.patches) {
    if (problem.empty()) Close(c, *patch, &problem);
  }

  if (!info.Fault().empty()) {
    Report("routine info", Result::Fail, info.Fault());
  } else if (!problem.empty()) {
    Report("routine info", Result::Fail, problem);
  } else {
    Report("routine info", Result::Pass,
           std::to_string(info.Requests()) + " requests on " + std::to_string(count) +
               " instances: kind 1, a handle of " + std::to_string(info.Size()) + " bytes " +
               std::to_string(info.Offset()) +
               " bytes into the calling instance, holding the entry in the record each time (" +
               std::to_string(info.Entries()) + " entries, each with one handle)");
  }
  if (sends.stray > 0) {
    Report("sends inside calls", Result::Fail,
           sends.first_stray +
               (sends.stray > 1 ? "; " + std::to_string(sends.stray) + " such requests" : ""));
  } else {
    Report("sends inside calls", problem.empty() ? Result::Pass : Result::Skip,
           std::to_string(sends.sent) + " MIDI messages and status reports from " +
               std::to_string(count) + " instances, each inside a process or event call; " +
               std::to_string(placed.guis) +
               " GUIs painted, clicked and told of pin changes in between sent none");
  }
}

}  // namespace validate
}  // namespace modrun
