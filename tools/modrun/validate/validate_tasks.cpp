// The check table of modrun validate, and a task's run in its child: the
// library loaded, its allocations and GDI objects watched, the task's
// function called with a generator of its own.
#include <cstdio>
#include <exception>
#include <memory>

#include "alloc_hook.h"
#include "gdi_watch.h"
#include "validate_calls.h"
#include "validate_checks.h"
#include "validate_tasks.h"

namespace modrun {

using namespace validate;

namespace {

// Each task runs in a child of its own and reports its rows in this order;
// the report is the table read top to bottom.
// clang-format off
const std::vector<CheckTask> TASKS{
//  task                 rows it reports                                            run by
  {"load",              {"load"},                                                   &CheckLoad},
  {"identity",          {"identity"},                                               &CheckIdentity},
  {"pins",              {"pin descriptions"},                                       &CheckPins},
  // The lifecycle.
  {"cycles",            {"make/open/close cycles"},                                 &CheckCycles},
  {"instances",         {"instances at once"},                                      &CheckInstances},
  {"gui-audio",         {"GUI and audio together"},                                 &CheckGuiAndAudio},
  {"close-unopened",    {"close without open"},                                     &CheckCloseUnopened},
  // Processing, the buffers the host lends, time, latitude, instances, the protocol.
  {"processing",        {"processing", "process entries", "no allocation in process",
                         "no allocation in event hooks", "finite outputs",
                         "no subnormal outputs", "call time"},                      &CheckProcessing},
  {"buffers",           {"output stretches", "lent memory"},                        &CheckBuffers},
  {"input-reads",       {"input reads"},                                            &CheckInputReads},
  {"latitude",          {"host latitude"},                                          &CheckLatitude},
  {"instances-alone",   {"instances independent"},                                  &CheckInstancesAlone},
  {"protocol",          {"routine info", "sends inside calls"},                     &CheckProtocol},
  // What any sound module keeps, and what its reports must say.
  {"reproducible",      {"reproducible"},                                           &CheckReproducible},
  {"splits",            {"splits and sizes"},                                       &CheckSplits},
  {"rate",              {"rate"},                                                   &CheckRate},
  {"clock",             {"the clock"},                                              &CheckClock},
  {"input-edges",       {"input edges"},                                            &CheckInputEdges},
  {"statuses",          {"statuses and sleep", "MIDI out"},                         &CheckStatusesAndMidi},
  // The host's edge cases.
  {"null-callback",     {"null callback"},                                          &CheckNullCallback},
  {"pin-count-short",   {"pin count 0 or short"},                                   &CheckPinCountShort},
  {"pin-count-beyond",  {"pin count beyond descriptions"},                          &CheckPinCountBeyond},
  {"host-versions",     {"host versions"},                                          &CheckHostVersions},
  {"no-shared-block",   {"no shared block"},                                        &CheckNoSharedBlock},
  // The GUI.
  {"gui",               {"GUI paint", "GUI mouse", "GUI close"},                    &CheckGui},
  // What the module leaves behind, and the reference host's records of its manners.
  {"processor-state",   {"processor state"},                                        &CheckProcessorState},
  {"heap",              {"fresh memory", "leak over cycles",
                         "close after a failed open"},                              &CheckHeap},
  {"gui-life",          {"GUI objects until close", "mouse capture"},               &CheckGuiLife},
  {"modules-at-once",   {"modules at once"},                                        &CheckModulesAtOnce},
  {"description-texts", {"description texts"},                                      &CheckDescriptionTexts},
};
// clang-format on

// Each task draws from a generator of its own, so that tasks do not depend
// on each other's order or number: the seed salted with the task's name.
uint64_t TaskSalt(const std::string& task) {
  uint64_t salt = 1469598103934665603ull;
  for (char ch : task) salt = (salt ^ static_cast<unsigned char>(ch)) * 1099511628211ull;
  return salt;
}

std::unique_ptr<host::ModuleLibrary> LoadWatched(const std::string& path, std::string* error) {
  Step("loading the library");
  SetActivity("loading the library and getModuleProperties(0, info)");
  std::unique_ptr<host::ModuleLibrary> library;
  {
    const InCall loading(Call{Call::Kind::Load});
    library = host::ModuleLibrary::Load(path, error);
  }
  SetActivity("%s", "");
  return library;
}

// The task's function. Our own code throws nothing here: an exception came
// out of the module, which in the host program ends the process too. False
// when one did, reported as a crash.
bool RunCaught(const CheckTask& task, Context& context) {
  try {
    task.run(context);
  } catch (const std::exception& e) {
    std::printf("%s\tan exception came out of the module (%s)\t%s\n", CRASH_TAG,
                OneLine(e.what()).c_str(), Activity());
    std::fflush(stdout);
    return false;
  } catch (...) {
    std::printf("%s\tan exception came out of the module\t%s\n", CRASH_TAG, Activity());
    std::fflush(stdout);
    return false;
  }
  return true;
}

}  // namespace

const std::vector<CheckTask>& CheckTasks() { return TASKS; }

double TaskTimeLimit(const ValidatePlan& plan) { return 30.0 + 9.0 * plan.strictness; }

bool RunCheckTask(const std::string& task_name, const std::string& library_path,
                  const ValidatePlan& plan) {
  const CheckTask* task = nullptr;
  for (const CheckTask& candidate : TASKS) {
    if (task_name == candidate.name) task = &candidate;
  }
  if (task == nullptr) return false;
  InstallCrashReport();
  StartHangWatch(HANG_SECONDS);
  std::string error;
  const std::unique_ptr<host::ModuleLibrary> library = LoadWatched(library_path, &error);
  if (library == nullptr) {
    for (const char* check : task->rows) Report(check, Result::Fail, error);
    std::printf("%s\n", DONE_TAG);
    return true;
  }
  const void* address = reinterpret_cast<const void*>(library->GetModuleProperties());
  std::string why;
  const bool counts = alloc_hook::Available(&why) && alloc_hook::Watch(address, &why);
  std::string gdi_why;
  const bool counts_gdi = gdi_watch::Watch(address, &gdi_why);
  Context context{*library,
                  plan,
                  EffortFor(plan.strictness),
                  Rng(plan.seed ^ TaskSalt(task_name)),
                  Watcher(counts),
                  counts,
                  why,
                  counts_gdi,
                  gdi_why};
  if (!RunCaught(*task, context)) return true;
  std::printf("%s\n", DONE_TAG);
  std::fflush(stdout);
  return true;
}

}  // namespace modrun
