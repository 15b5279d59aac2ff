// modrun validate: a battery of checks on any module library of this
// interface, each task in a child process of its own, so that a crash, an
// abort or a hang is one failed check and the run goes on.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <optional>

#include <sys/stat.h>

#include "child_process.h"
#include "cli.h"
#include "commands.h"
#include "validate_checks.h"

namespace modrun {

namespace {

const char* const HELP_HEAD =
    "usage: modrun validate LIB [--strictness 1..10] [--seed N] [--budget S] [--hang S]\n"
    "       modrun validate --list\n"
    "\n"
    "Runs a battery of checks on a module library the way a demanding host\n"
    "would, and prints a table: check, PASS / FAIL / SKIP, detail.\n"
    "\n";

// Said after the checks: how a child's end counts, and the run's budget.
std::string HelpTail() {
  const auto seconds = [](double value) { return std::to_string(static_cast<int>(value)) + " s"; };
  ValidatePlan at5, at10;
  at5.strictness = 5;
  at10.strictness = 10;
  return "\n"
         "Each group of checks runs in a child process of its own (a process group,\n"
         "a job object on Windows): a crash, an abort, an exit or a hang there fails\n"
         "its checks with a line that says what the module was doing, and every\n"
         "process the module started ends with it. The child reports on a channel\n"
         "of its own, so nothing the module prints counts as a row. A call that has\n"
         "not returned within " + seconds(HANG_SECONDS) +
         " counts as hung (--hang sets another time); the\n"
         "checks after it that would make that kind of call again are not run.\n"
         "The whole run has a budget of " + seconds(RUN_BUDGET_SECONDS) + " plus " +
         seconds(RUN_BUDGET_PER_STEP) + " per step of strictness\n(" + seconds(RunBudget(at5)) +
         " at 5, " + seconds(RunBudget(at10)) +
         " at 10): checks not started by then are not run, and the\n"
         "table is printed (--budget sets another).\n"
         "\n"
         "  --strictness N   1 to 10, how much of everything (default 5; 10 makes\n"
         "                   100 make/open/close cycles)\n"
         "  --seed N         the random choices (default: from the clock, and shown)\n"
         "  --budget S       the whole run's budget in seconds\n"
         "  --hang S         seconds a call may go without returning before it has\n"
         "                   hung (default 5; longer on a slow machine or emulator)\n"
         "  --list           every check: what it holds the module to, and an example\n"
         "                   of its failure (a Markdown table)\n"
         "\n"
         "Exit status: 0 no check failed, 1 a check failed or LIB is missing, 2 bad usage.\n";
}

constexpr size_t HELP_WIDTH = 78;
constexpr size_t HELP_INDENT = 8;

// `text` in lines of HELP_WIDTH at most, each after `indent` spaces, with
// the Markdown backquotes of the table dropped.
std::string Wrapped(const std::string& text, size_t indent) {
  std::string out;
  std::string line;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find(' ', start);
    if (end == std::string::npos) end = text.size();
    std::string word = text.substr(start, end - start);
    start = end + 1;
    word.erase(std::remove(word.begin(), word.end(), '`'), word.end());
    if (word.empty()) continue;
    if (!line.empty() && indent + line.size() + 1 + word.size() > HELP_WIDTH) {
      out += std::string(indent, ' ') + line + "\n";
      line.clear();
    }
    line += (line.empty() ? "" : " ") + word;
  }
  if (!line.empty()) out += std::string(indent, ' ') + line + "\n";
  return out;
}

// The checks of every task since the last one with an about text, then
// that text: one paragraph of the help per group of tasks.
std::string HelpText() {
  std::string text = HELP_HEAD;
  std::string names;
  for (const CheckTask& task : CheckTasks()) {
    for (const char* row : task.rows) names += (names.empty() ? "" : ", ") + std::string(row);
    if (task.about[0] == '\0') continue;
    text += Wrapped(names, 2) + Wrapped(task.about, HELP_INDENT);
    names.clear();
  }
  if (!names.empty()) text += Wrapped(names, 2);
  return text + HelpTail();
}

// A table cell: a '|' would end it.
std::string Cell(const std::string& text) {
  std::string cell;
  for (char c : text) {
    if (c == '|') cell += '\\';
    cell += c;
  }
  return cell;
}

// The check table, as the README shows it.
void PrintList() {
  std::printf("| check | what it holds the module to | a failure says, for example | run by |\n");
  std::printf("|---|---|---|---|\n");
  for (const CheckRow& row : CheckRows()) {
    std::printf("| `%s` | %s | `%s` | `%s` |\n", row.name, Cell(row.holds).c_str(),
                Cell(row.fails).c_str(), CheckTasks()[row.task].function);
  }
}

constexpr int DEFAULT_STRICTNESS = 5;
constexpr size_t LONGEST_QUOTE = 240;  // of a module's or a sanitizer's line

// One line of the printed table. `result` holds the word itself, PASS, FAIL or SKIP, because it
// comes straight from the child's text; RunTasks counts by comparing these words, so a row with
// another word is printed but not counted.
struct Row {
  std::string check;
  std::string result;
  std::string detail;
};

// Splits a line at its tabs. There is at least one field even for an empty line, which is why
// ReadReport may look at fields[0] unchecked. Empty fields are kept: "a", two tabs and "b" give
// "a", "" and "b".
std::vector<std::string> Fields(const std::string& line) {
  std::vector<std::string> fields;
  size_t start = 0;
  for (;;) {
    const size_t tab = line.find('\t', start);
    fields.push_back(
        line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
    if (tab == std::string::npos) return fields;
    start = tab + 1;
  }
}

// A text shorter than the prefix compares unequal, so no length check is needed first.
bool StartsWith(const std::string& text, const char* prefix) {
  return text.compare(0, std::strlen(prefix), prefix) == 0;
}

// A sanitizer's "==123==ERROR: AddressSanitizer: ..." without its process number.
std::string Clip(std::string line) {
  // For "==123==ERROR: x" the search from position 2 finds the second "==" at 5, and erasing 7
  // characters leaves "ERROR: x". A line with no second "==" is kept as it is.
  if (StartsWith(line, "==")) {
    const size_t end = line.find("==", 2);
    if (end != std::string::npos) line.erase(0, end + 2);
  }
  if (line.size() > LONGEST_QUOTE) line = line.substr(0, LONGEST_QUOTE) + "...";
  return line;
}

// What the child said on its report channel, and what the module's own
// output gave away.
struct ChildReport {
  std::vector<Row> rows;
  std::string step;       // what it started last
  std::string crash_how;  // its crash report's, when it wrote one
  std::string crash_activity;
  std::string stopped;    // the kind of call it stopped before, which hung earlier
  std::string sanitizer;  // a sanitizer's first error line
  std::string assertion;  // the module's first failed assertion
  // Tells a child that finished its task from one that left with status 0 halfway through, for
  // instance because the module called exit.
  bool done = false;
};

// The module's output, line by line as it comes: only a sanitizer's error
// and a failed assertion matter here.
void ScanOutput(const std::string& line, ChildReport* report) {
  if (report->assertion.empty() && line.find("Assertion failed:") != std::string::npos) {
    report->assertion = Clip(line);
  } else if (report->sanitizer.empty() &&
             (line.find("ERROR: AddressSanitizer") != std::string::npos ||
              line.find("ERROR: LeakSanitizer") != std::string::npos ||
              line.find("runtime error:") != std::string::npos)) {
    report->sanitizer = Clip(line);
  }
}

// The report lines; a check's first row is its row.
void ReadReport(const std::vector<std::string>& lines, ChildReport* report) {
  for (const std::string& line : lines) {
    const std::vector<std::string> fields = Fields(line);
    if (fields[0] == STEP_TAG && fields.size() >= 2) {
      report->step = fields[1];
    } else if (fields[0] == ROW_TAG && fields.size() >= 4) {
      bool known = false;
      for (const Row& row : report->rows) known = known || row.check == fields[1];
      if (!known) report->rows.push_back(Row{fields[1], fields[2], fields[3]});
    } else if (fields[0] == DONE_TAG) {
      report->done = true;
    } else if (fields[0] == STOPPED_TAG && fields.size() >= 2) {
      report->stopped = fields[1];
    } else if (fields[0] == CRASH_TAG && fields.size() >= 3 && report->crash_how.empty()) {
      report->crash_how = fields[1];
      report->crash_activity = fields[2];
    }
  }
  if (!report->assertion.empty()) {
    report->assertion = "the module reported \"" + report->assertion + "\" during: " + report->step;
  }
}

// The time a task's child was given, and why that much.
struct TimeLimit {
  double seconds;
  bool budget;  // the rest of the run's budget, shorter than a task's own limit
};

std::string Plural(uint64_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

// How the child died, with what it was doing; nothing when it ended well.
std::optional<std::string> Death(const ChildResult& child, const ChildReport& report,
                                 const TimeLimit& limit, double budget) {
  const std::string& crash_how = report.crash_how;
  std::optional<std::string> death;
  // What it did as it was ended, when it could not say so itself.
  std::string activity = report.crash_activity;
  switch (child.end) {
    case ChildResult::End::NotStarted:
      death = child.how;
      break;
    case ChildResult::End::TimedOut:
      death = limit.budget
                  ? "not finished when the run's budget of " +
                        std::to_string(static_cast<int>(budget)) + " s ran out"
                  : "hung: no end within " + std::to_string(static_cast<int>(limit.seconds)) + " s";
      activity = child.activity;
      break;
    case ChildResult::End::Silent:
      death = "hung: the whole child froze (no heartbeat for " +
              std::to_string(static_cast<int>(SILENCE_SECONDS)) + " s)";
      activity = child.activity;
      break;
    case ChildResult::End::Crashed:
      death = StartsWith(crash_how, "hung")
                  ? crash_how
                  : "crashed: " + (crash_how.empty() ? child.how : crash_how);
      break;
    case ChildResult::End::Exited:
      if (StartsWith(crash_how, "hung")) {
        death = crash_how;
      } else if (!crash_how.empty()) {
        death = "crashed: " + crash_how;
      } else if (child.status != 0) {
        death = child.how + (report.sanitizer.empty() ? "" : ": " + report.sanitizer);
      } else if (!report.done && report.stopped.empty()) {
        death = "ended early (" + child.how + ")";
      }
      break;
  }
  if (death) {
    if (!activity.empty()) *death += " in " + activity;
    if (!report.step.empty()) *death += "; during: " + report.step;
    if (child.output_bytes > OUTPUT_KEPT) {
      *death += "; it wrote " + Plural(child.output_bytes, "byte", "bytes") + " of output";
    }
  }
  return death;
}

// The kinds of call that hung, each with the check whose row says so.
using Hangs = std::vector<std::pair<std::string, std::string>>;

// The task's rows as the child reported them; a child that died fails every
// row it did not report, or its last one, with how it died and what it was
// doing; a diagnostic the module printed fails a row too, and so do
// processes of the module's that outlived its child. A child that stopped
// before a call that hung earlier leaves the rest not run.
std::vector<Row> CollectRows(const CheckTask& task, const ChildResult& child,
                             const ChildReport& report, const std::optional<std::string>& death,
                             const Hangs& hangs) {
  std::string not_run;
  for (const auto& hang : hangs) {
    if (hang.first == report.stopped) {
      not_run = "not run: it would call " + hang.first + " again, which hung in \"" +
                hang.second + "\"";
    }
  }
  std::vector<Row> rows;
  for (const char* check : task.rows) {
    Row row{check, "FAIL", death ? *death : "not reported"};
    if (!death && !not_run.empty()) row = Row{check, "SKIP", not_run};
    for (const Row& r : report.rows) {
      if (r.check == check) row = r;
    }
    rows.push_back(row);
  }
  const bool all_reported = report.rows.size() >= task.rows.size();
  if (death && all_reported) {
    rows.back().result = "FAIL";
    rows.back().detail = "after its checks, the child " + *death;
  }
  if (!report.assertion.empty()) {
    for (Row& row : rows) {
      if (row.result == "FAIL") break;
      if (row.result == "PASS") {
        row.result = "FAIL";
        row.detail = report.assertion;
        break;
      }
    }
  }
  if (child.leftovers > 0) {
    const std::string left = "the module left " +
                             Plural(child.leftovers, "process", "processes") +
                             " of its own running, ended with the task";
    Row& last = rows.back();
    last.detail = last.result == "FAIL" ? last.detail + "; " + left : "after its checks, " + left;
    last.result = "FAIL";
  }
  return rows;
}

// Flushed row by row, so that a piped or redirected report also grows while later tasks are still
// running. Longer names push the columns along and are not cut.
void PrintRow(const Row& row) {
  std::printf("%-30s %-6s %s\n", row.check.c_str(), row.result.c_str(), row.detail.c_str());
  std::fflush(stdout);
}

// A task's child: its rows, and the kind of call it hung in, if it did.
std::vector<Row> RunTask(const CheckTask& task, const std::vector<std::string>& common,
                         const TimeLimit& limit, double budget, Hangs* hangs) {
  std::vector<std::string> arguments = common;
  arguments.push_back(task.name);
  for (const auto& hang : *hangs) {
    arguments.push_back("--not-again");
    arguments.push_back(hang.first);
  }
  ChildReport report;
  const ChildResult child = RunSelf(arguments, limit.seconds, [&report](const std::string& line) {
    ScanOutput(line, &report);
  });
  ReadReport(child.report, &report);
  const std::optional<std::string> death = Death(child, report, limit, budget);
  std::vector<Row> rows = CollectRows(task, child, report, death, *hangs);
  const bool hung = StartsWith(report.crash_how, "hung") ||
                    (child.end == ChildResult::End::TimedOut && !limit.budget) ||
                    child.end == ChildResult::End::Silent;
  if (hung && !child.call.empty()) {
    for (const Row& row : rows) {
      if (row.result == "FAIL") {
        hangs->emplace_back(child.call, row.check);
        break;
      }
    }
  }
  return rows;
}

// "1.5" for 1.5: as a child reads it back.
std::string Seconds(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.17g", value);
  return text;
}

// Every task in a child of its own, each row printed as it comes; the
// exit status.
int RunTasks(const std::string& path, const ValidatePlan& plan, double budget) {
  std::printf("modrun validate %s: strictness %d, seed %u\n\n", path.c_str(), plan.strictness,
              static_cast<unsigned>(plan.seed));
  PrintRow(Row{"check", "result", "detail"});
  const std::vector<std::string> common{"validate",     path,
                                        "--strictness", std::to_string(plan.strictness),
                                        "--seed",       std::to_string(plan.seed),
                                        "--hang",       Seconds(plan.hang_seconds),
                                        "--run-check"};
  const auto start = std::chrono::steady_clock::now();
  Hangs hangs;
  int passed = 0, failed = 0, skipped = 0;
  bool loaded = true;
  std::string not_loaded = "the library does not load";
  for (const CheckTask& task : CheckTasks()) {
    const double spent =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const TimeLimit limit{std::min(TaskTimeLimit(plan), budget - spent),
                          budget - spent < TaskTimeLimit(plan)};
    std::vector<Row> rows;
    if (!loaded) {
      for (const char* check : task.rows) rows.push_back(Row{check, "SKIP", not_loaded});
    } else if (limit.seconds <= 0.0) {
      for (const char* check : task.rows) {
        rows.push_back(Row{check, "SKIP",
                           "not run: the run's budget of " +
                               std::to_string(static_cast<int>(budget)) + " s was spent"});
      }
    } else {
      rows = RunTask(task, common, limit, budget, &hangs);
    }
    for (const Row& row : rows) {
      PrintRow(row);
      passed += row.result == "PASS";
      failed += row.result == "FAIL";
      skipped += row.result == "SKIP";
    }
    if (std::string(task.name) == "load" && rows.front().result != "PASS") {
      loaded = false;
      // A library that loads but lacks the entries or refuses module 0 is
      // a library without a module, which is the user's question.
      const std::string& why = rows.front().detail;
      if (why.find(" exports no ") != std::string::npos ||
          why.find("holds no module") != std::string::npos)
        not_loaded = "the library loads but holds no module";
    }
  }
  std::printf("\n%d checks: %d passed, %d failed, %d skipped", passed + failed + skipped, passed,
              failed, skipped);
  if (failed > 0) std::printf(" (--seed %u repeats this run)", static_cast<unsigned>(plan.seed));
  std::printf("\n");
  return failed > 0 ? 1 : 0;
}

}  // namespace

int ValidateCommand(const std::vector<std::string>& arguments) {
  // --run-check names the task a child runs, --not-again the kinds of call
  // that hung before it; people never give them.
  const bool listing = std::find(arguments.begin(), arguments.end(), "--list") != arguments.end();
  const Args args("validate", arguments,
                  {{"strictness", Takes::ONE_VALUE},
                   {"seed", Takes::ONE_VALUE},
                   {"run-check", Takes::ONE_VALUE},
                   {"not-again", Takes::VALUES},
                   {"budget", Takes::ONE_VALUE},
                   {"hang", Takes::ONE_VALUE},
                   {"list", Takes::NOTHING}},
                  listing ? 0 : 1);
  if (args.Help()) {
    std::fputs(HelpText().c_str(), stdout);
    return 0;
  }
  if (listing) {
    PrintList();
    return 0;
  }
  ValidatePlan plan;
  plan.strictness = static_cast<int>(ParseInteger(
      args.Get("strictness", std::to_string(DEFAULT_STRICTNESS)), "--strictness", 1, 10));
  plan.seed =
      args.Has("seed")
          ? static_cast<uint32_t>(ParseInteger(args.Get("seed"), "--seed", 0, UINT32_MAX))
          : static_cast<uint32_t>(std::chrono::system_clock::now().time_since_epoch().count());
  const std::string& path = args.Positionals()[0];
  const double budget = args.Has("budget") ? ParseNumber(args.Get("budget"), "--budget")
                                            : RunBudget(plan);
  if (!(budget > 0.0)) throw UsageError("--budget must be more than 0 seconds");
  if (args.Has("hang")) {
    plan.hang_seconds = ParseNumber(args.Get("hang"), "--hang");
    // Past a task's own limit a hang would end the task before the watch saw it.
    if (!(plan.hang_seconds > 0.0) || plan.hang_seconds > 60.0) {
      throw UsageError("--hang must be more than 0 and at most 60 seconds");
    }
  }

  if (args.Has("run-check")) {
    if (!RunCheckTask(args.Get("run-check"), path, plan, args.All("not-again"))) {
      throw UsageError("no check task " + Quote(args.Get("run-check")));
    }
    return 0;
  }

  // Opening a FIFO to look at it would block before any check ran.
  struct stat entry {};
  if (stat(path.c_str(), &entry) == 0 && !S_ISREG(entry.st_mode)) {
    throw RunError(path + " is not a loadable library: not a regular file");
  }
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) {
    throw CannotOpen(path);
  }
  std::fclose(file);
  return RunTasks(path, plan, budget);
}

}  // namespace modrun
