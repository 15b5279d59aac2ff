// modrun validate: a battery of checks on any module library of this
// interface, each task in a child process of its own, so that a crash, an
// abort or a hang is one failed check and the run goes on.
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

const char* const HELP =
    "usage: modrun validate LIB [--strictness 1..10] [--seed N]\n"
    "\n"
    "Runs a battery of checks on a module library the way a demanding host\n"
    "would, and prints a table: check, PASS / FAIL / SKIP, detail.\n"
    "\n"
    "  load, identity, pin descriptions   the exports; the module's texts, stable\n"
    "        across calls; every pin's texts, list texts and defaults that parse;\n"
    "        pin -1 answers 0\n"
    "  make/open/close cycles, instances at once, GUI and audio together,\n"
    "  close without open                 the lifecycle, every close answering 1\n"
    "  processing, process entries        block sizes 1..16384, rates 1234.5678..\n"
    "        768000 Hz, changes at every offset of a block, calls of 0 samples,\n"
    "        inputs streaming and static in turn (a sample player's link pin fed\n"
    "        from a sample store), a long run at 768000 Hz (2 s at strictness\n"
    "        10); every entry that ran announced to the host\n"
    "  no allocation in process, no allocation in event hooks, finite outputs,\n"
    "  no subnormal outputs, call time    the real-time rules over those runs:\n"
    "        each call within a share of the sound it makes (CPU time on Linux),\n"
    "        no spikes from strictness 5 on; a slow call is believed when it is\n"
    "        slow again in the same run made anew\n"
    "  output stretches, lent memory      outputs written over exactly their\n"
    "        stretch; inputs, texts, event records and the spare entries after\n"
    "        shared blocks left as lent, checked after every call\n"
    "  input reads                        inputs end at an inaccessible page\n"
    "  host latitude                      rate and block size set after MODOP_OPEN\n"
    "        give what they give before it; changed while running\n"
    "  instances independent              instances in turns give what each\n"
    "        gives alone\n"
    "  routine info, sends inside calls   MODOP_GET_PROCESS_ROUTINE_INFO names the\n"
    "        calling instance's handle; MIDI and status only from process and\n"
    "        event calls\n"
    "  null callback, pin count 0 or short, pin count beyond descriptions,\n"
    "  host versions, no shared block     the host's edge cases\n"
    "  GUI paint, GUI mouse, GUI close    paints from 1x1 to 2000x2000, each\n"
    "        deleting every GDI object it made and leaving the host's DC as it\n"
    "        came (objects selected, SaveDC states); mouse scripts; the close\n"
    "  processor state                    every call leaves the SSE control bits\n"
    "        and the x87 control word as it found them\n"
    "  fresh memory, leak over cycles, close after a failed open\n"
    "                                     the heap: one script with fresh blocks\n"
    "        filled with 0x00 and 0xa5 gives the same results; no bytes kept per\n"
    "        make/open/close cycle; each allocation of an open failing in turn\n"
    "  GUI objects until close, mouse capture\n"
    "                                     GDI objects made in any GUI call deleted\n"
    "        by the close; no capture left after a release, outside the panel too\n"
    "  modules at once                    several modules' GUIs and audio driven\n"
    "        together paint and write what each does alone\n"
    "  description texts                  the module's and its pins' texts read\n"
    "        the same after the walk, the open, blocks and GUI calls\n"
    "\n"
    "Each group of checks runs in a child process: a crash, an abort or a hang\n"
    "there fails its checks with a line that says what the module was doing; a\n"
    "call that has not returned within 5 s counts as hung.\n"
    "\n"
    "  --strictness N   1 to 10, how much of everything (default 5; 10 makes\n"
    "                   100 make/open/close cycles)\n"
    "  --seed N         the random choices (default: from the clock, and shown)\n"
    "\n"
    "Exit status: 0 no check failed, 1 a check failed or LIB is missing, 2 bad usage.\n";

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
  std::string not_loaded = "the library does not load";
  for (const CheckTask& task : CheckTasks()) {
    std::vector<Row> rows;
    if (loaded) {
      std::vector<std::string> child_arguments = common;
      child_arguments.push_back(task.name);
      const double limit = TaskTimeLimit(plan);
      rows = CollectRows(task, RunSelf(child_arguments, limit), limit);
    } else {
      for (const char* check : task.rows) rows.push_back(Row{check, "SKIP", not_loaded});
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
  // --run-check names the task a child runs; people never give it.
  const Args args("validate", arguments,
                  {{"strictness", Takes::ONE_VALUE},
                   {"seed", Takes::ONE_VALUE},
                   {"run-check", Takes::ONE_VALUE}},
                  1);
  if (args.Help()) {
    std::fputs(HELP, stdout);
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
