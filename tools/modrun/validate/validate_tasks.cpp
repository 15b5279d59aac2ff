// The check table of modrun validate (checks.table, made C++ at configure
// time), and a task's run in its child: the library loaded, its allocations
// and GDI objects watched, the task's function called with a generator of
// its own.
#include <algorithm>
#include <cstdio>
#include <exception>
#include <iterator>
#include <memory>

#include "alloc_hook.h"
#include "console_watch.h"
#include "gdi_watch.h"
#include "module_setup.h"
#include "validate_calls.h"
#include "validate_checks.h"
#include "validate_tasks.h"

// TASK_ROWS and CHECK_ROWS, made from checks.table.
#include "check_table.inc"

namespace modrun {

using namespace validate;

namespace {

// The tasks with their rows, in the table's order: the report read top to bottom.
std::vector<CheckTask> MakeTasks() {
  std::vector<CheckTask> tasks;
  for (const TaskRow& task : TASK_ROWS)
    tasks.push_back(CheckTask{task.name, {}, task.run, task.function, task.about});
  for (const CheckRow& row : CHECK_ROWS) tasks[row.task].rows.push_back(row.name);
  return tasks;
}

const std::vector<CheckTask> TASKS = MakeTasks();
const std::vector<CheckRow> ROWS(std::begin(CHECK_ROWS), std::end(CHECK_ROWS));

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
    const InCall loading(host::ModuleCall::Load());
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
    ReportLine(std::string(CRASH_TAG) + "\tan exception came out of the module (" +
               OneLine(e.what()) + ")\t" + Activity());
    return false;
  } catch (...) {
    ReportLine(std::string(CRASH_TAG) + "\tan exception came out of the module\t" + Activity());
    return false;
  }
  return true;
}

}  // namespace

const std::vector<CheckTask>& CheckTasks() { return TASKS; }

const std::vector<CheckRow>& CheckRows() { return ROWS; }

// A hang must be seen by the child's own watch before the task runs out.
double TaskTimeLimit(const ValidatePlan& plan) {
  return std::max(30.0 + 9.0 * plan.strictness, 3.0 * plan.hang_seconds);
}

void validate::StopBefore(const char* key) {
  ReportLine(std::string(STOPPED_TAG) + "\t" + key);
  std::_Exit(0);
}

bool RunCheckTask(const std::string& task_name, const std::string& library_path,
                  const ValidatePlan& plan, const std::vector<std::string>& not_again) {
  const CheckTask* task = nullptr;
  for (const CheckTask& candidate : TASKS) {
    if (task_name == candidate.name) task = &candidate;
  }
  if (task == nullptr) return false;
  OpenReportChannel();
  for (const std::string& key : not_again) NotAgain(key);
  InstallCrashReport();
  StartHangWatch(plan.hang_seconds);
  console_watch::Start();
  std::string error;
  std::unique_ptr<host::ModuleLibrary> library = LoadWatched(library_path, &error);
  if (library == nullptr) {
    error = ExplainLoadFailure(library_path, error);
    for (const char* check : task->rows) Report(check, Result::Fail, error);
    ReportLine(DONE_TAG);
    return true;
  }
  const void* address = reinterpret_cast<const void*>(library->GetModuleProperties());
  std::string why;
  const bool counts = alloc_hook::Available(&why) && alloc_hook::Watch(address, &why);
  std::string gdi_why;
  const bool counts_gdi = gdi_watch::Watch(address, &gdi_why);
  console_watch::Watch(address);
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
  if (gdi_watch::PumpAfterUnload()) {
    // A timer or window procedure still about, which the watch did not see
    // made, fires into a library that is gone, and the crash is named so.
    gdi_watch::EndWindowObjects();
    Step("after the checks, the library unloaded");
    SetActivity("messages pumped after the library was unloaded");
    library.reset();
    const std::string fired = gdi_watch::PumpMessages(0.06, true);
    if (!fired.empty()) {
      ReportLine(std::string(CRASH_TAG) + "\t" + fired + "\t" + Activity());
      return true;
    }
  }
  ReportLine(DONE_TAG);
  return true;
}

}  // namespace modrun
