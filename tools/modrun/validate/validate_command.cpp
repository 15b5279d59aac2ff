// modrun validate: a battery of checks on any module library of this
// interface, each task in a child process of its own, so that a crash, an
// abort or a hang is one failed check and the run goes on.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <optional>

#include "child_process.h"
#include "cli.h"
#include "commands.h"
#include "validate_checks.h"

namespace modrun {

namespace {

const char* const HELP_HEAD =
    "usage: modrun validate LIB [--strictness 1..10] [--seed N]\n"
    "       modrun validate --list\n"
    "\n"
    "Runs a battery of checks on a module library the way a demanding host\n"
    "would, and prints a table: check, PASS / FAIL / SKIP, detail.\n"
    "\n";

const char* const HELP_TAIL =
    "\n"
    "Each group of checks runs in a child process: a crash, an abort or a hang\n"
    "there fails its checks with a line that says what the module was doing; a\n"
    "call that has not returned within 5 s counts as hung.\n"
    "\n"
    "  --strictness N   1 to 10, how much of everything (default 5; 10 makes\n"
    "                   100 make/open/close cycles)\n"
    "  --seed N         the random choices (default: from the clock, and shown)\n"
    "  --list           every check: what it holds the module to, and an example\n"
    "                   of its failure (a Markdown table)\n"
    "\n"
    "Exit status: 0 no check failed, 1 a check failed or LIB is missing, 2 bad usage.\n";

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
  return text + HELP_TAIL;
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

struct Row {
  std::string check;
  std::string result;
  std::string detail;
};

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

bool StartsWith(const std::string& text, const char* prefix) {
  return text.compare(0, std::strlen(prefix), prefix) == 0;
}

// A sanitizer's "==123==ERROR: AddressSanitizer: ..." without its process number.
std::string Clip(std::string line) {
  if (StartsWith(line, "==")) {
    const size_t end = line.find("==", 2);
    if (end != std::string::npos) line.erase(0, end + 2);
  }
  if (line.size() > LONGEST_QUOTE) line = line.substr(0, LONGEST_QUOTE) + "...";
  return line;
}

// What the child said on its standard output.
struct ChildReport {
  std::vector<Row> rows;
  std::string step;       // what it started last
  std::string crash_how;  // its crash report's, when it wrote one
  std::string crash_activity;
  std::string sanitizer;  // a sanitizer's first error line
  std::string assertion;  // the module's first failed assertion
  bool done = false;
};

ChildReport ReadReport(const std::string& output) {
  ChildReport report;
  size_t start = 0;
  while (start < output.size()) {
    size_t end = output.find('\n', start);
    if (end == std::string::npos) end = output.size();
    std::string line = output.substr(start, end - start);
    start = end + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const std::vector<std::string> fields = Fields(line);
    if (fields[0] == STEP_TAG && fields.size() >= 2) {
      report.step = fields[1];
    } else if (fields[0] == ROW_TAG && fields.size() >= 4) {
      report.rows.push_back(Row{fields[1], fields[2], fields[3]});
    } else if (fields[0] == DONE_TAG) {
      report.done = true;
    } else if (fields[0] == CRASH_TAG && fields.size() >= 3) {
      report.crash_how = fields[1];
      report.crash_activity = fields[2];
    } else if (report.assertion.empty() && line.find("Assertion failed:") != std::string::npos) {
      report.assertion = "the module reported \"" + Clip(line) + "\" during: " + report.step;
    } else if (report.sanitizer.empty() &&
               (line.find("ERROR: AddressSanitizer") != std::string::npos ||
                line.find("ERROR: LeakSanitizer") != std::string::npos ||
                line.find("runtime error:") != std::string::npos)) {
      report.sanitizer = Clip(line);
    }
  }
  return report;
}

// How the child died, with what it was doing; nothing when it ended well.
std::optional<std::string> Death(const ChildResult& child, const ChildReport& report,
                                 double time_limit) {
  const std::string& crash_how = report.crash_how;
  std::optional<std::string> death;
  switch (child.end) {
    case ChildResult::End::NotStarted:
      death = child.how;
      break;
    case ChildResult::End::TimedOut:
      death = "hung: no end within " + std::to_string(static_cast<int>(time_limit)) + " s";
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
      } else if (!report.done) {
        death = "ended early (" + child.how + ")";
      }
      break;
  }
  if (death) {
    if (!report.crash_activity.empty()) *death += " in " + report.crash_activity;
    if (!report.step.empty()) *death += "; during: " + report.step;
  }
  return death;
}

// The task's rows as the child reported them; a child that died fails every
// row it did not report, or its last one, with how it died and what it was
// doing; a diagnostic the module printed fails a row too.
std::vector<Row> CollectRows(const CheckTask& task, const ChildResult& child, double time_limit) {
  const ChildReport report = ReadReport(child.output);
  const std::optional<std::string> death = Death(child, report, time_limit);
  std::vector<Row> rows;
  for (const char* check : task.rows) {
    Row row{check, "FAIL", death ? *death : "not reported"};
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
  return rows;
}

void PrintRow(const Row& row) {
  std::printf("%-30s %-6s %s\n", row.check.c_str(), row.result.c_str(), row.detail.c_str());
  std::fflush(stdout);
}

// Every task in a child of its own, each row printed as it comes; the
// exit status.
int RunTasks(const std::string& path, const ValidatePlan& plan) {
  std::printf("modrun validate %s: strictness %d, seed %u\n\n", path.c_str(), plan.strictness,
              static_cast<unsigned>(plan.seed));
  PrintRow(Row{"check", "result", "detail"});
  const std::vector<std::string> common{"validate",     path,
                                        "--strictness", std::to_string(plan.strictness),
                                        "--seed",       std::to_string(plan.seed),
                                        "--run-check"};
  int passed = 0, failed = 0, skipped = 0;
  bool loaded = true;
  for (const CheckTask& task : CheckTasks()) {
    std::vector<Row> rows;
    if (loaded) {
      std::vector<std::string> child_arguments = common;
      child_arguments.push_back(task.name);
      const double limit = TaskTimeLimit(plan);
      rows = CollectRows(task, RunSelf(child_arguments, limit), limit);
    } else {
      for (const char* check : task.rows)
        rows.push_back(Row{check, "SKIP", "the library does not load"});
    }
    for (const Row& row : rows) {
      PrintRow(row);
      passed += row.result == "PASS";
      failed += row.result == "FAIL";
      skipped += row.result == "SKIP";
    }
    if (std::string(task.name) == "load" && rows.front().result != "PASS") loaded = false;
  }
  std::printf("\n%d checks: %d passed, %d failed, %d skipped", passed + failed + skipped, passed,
              failed, skipped);
  if (failed > 0) std::printf(" (--seed %u repeats this run)", static_cast<unsigned>(plan.seed));
  std::printf("\n");
  return failed > 0 ? 1 : 0;
}

}  // namespace

int ValidateCommand(const std::vector<std::string>& arguments) {
  // --run-check names the task a child runs; people never give it.
  const bool listing = std::find(arguments.begin(), arguments.end(), "--list") != arguments.end();
  const Args args("validate", arguments,
                  {{"strictness", Takes::ONE_VALUE},
                   {"seed", Takes::ONE_VALUE},
                   {"run-check", Takes::ONE_VALUE},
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

  if (args.Has("run-check")) {
    if (!RunCheckTask(args.Get("run-check"), path, plan)) {
      throw UsageError("no check task " + Quote(args.Get("run-check")));
    }
    return 0;
  }

  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) {
    throw CannotOpen(path);
  }
  std::fclose(file);
  return RunTasks(path, plan);
}

}  // namespace modrun
