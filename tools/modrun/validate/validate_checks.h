// The checks of modrun validate, in tasks: each task runs in a child process
// of its own (validate_command.cpp) and reports one row per check. Which
// checks there are, and which task reports each, is checks.table.
//
// The child speaks in lines on its report channel (child_process.h), after
// its token, a tab between fields:
//   @step <what it starts now>
//   @row  <check> <PASS|FAIL|SKIP> <detail>
//   @stopped <kind of call>
//   @crash <how> <activity>
//   @done
// Its standard output and error are the module's own (or a sanitizer's).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace modrun {

constexpr const char* STEP_TAG = "@step";
constexpr const char* ROW_TAG = "@row";
constexpr const char* DONE_TAG = "@done";
// The child stopped before a kind of call that hung in an earlier task.
constexpr const char* STOPPED_TAG = "@stopped";

struct ValidatePlan {
  int strictness = 5;  // 1 .. 10: how much of everything
  uint32_t seed = 0;
  double hang_seconds = 5.0;  // a call that has not returned within this has hung
};

namespace validate {
struct Context;
}

// A row of the check table (checks.table): a check as the report names it,
// what it holds the module to, and an example of its failure's detail.
struct CheckRow {
  const char* name;
  int task;            // into TASK_ROWS: the task that reports it
  const char* holds;   // Markdown: `code` in backquotes
  const char* fails;
};

// A task of the check table: its checks run in one child process, by `run`.
struct TaskRow {
  const char* name;  // as the child is asked for it
  void (*run)(validate::Context& c);
  const char* function;  // run's name, for --list
  const char* about;     // its line in --help; empty: said with the next task's
};

struct CheckTask {
  const char* name;
  std::vector<const char*> rows;  // the checks it reports, in order
  void (*run)(validate::Context& c);
  const char* function;
  const char* about;
};

// Every task, in the order of the report; "load" comes first.
const std::vector<CheckTask>& CheckTasks();
// Every check, in the order of the report.
const std::vector<CheckRow>& CheckRows();

// How long a task's child may run before it counts as hung, in seconds.
double TaskTimeLimit(const ValidatePlan& plan);

// The whole run's budget: tasks not started within it are not run.
constexpr double RUN_BUDGET_SECONDS = 120.0;
constexpr double RUN_BUDGET_PER_STEP = 30.0;
inline double RunBudget(const ValidatePlan& plan) {
  return RUN_BUDGET_SECONDS + RUN_BUDGET_PER_STEP * plan.strictness;
}

// How long one call into the module may go without returning before the
// child reports it hung, in seconds, unless --hang says: far beyond any
// call's budget, far short of a task's limit.
constexpr double HANG_SECONDS = 5.0;

// In the child: runs one task on the library, reporting on the report
// channel, and stopping before any call of a kind in `not_again`. False for
// a name no task has.
bool RunCheckTask(const std::string& task, const std::string& library, const ValidatePlan& plan,
                  const std::vector<std::string>& not_again);

}  // namespace modrun
