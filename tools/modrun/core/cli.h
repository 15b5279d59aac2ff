// What every modrun command shares: its two kinds of failure, option
// parsing and strict number parsing.
#pragma once

#include <cstdint>
#include <map>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace modrun {

// The command line is wrong: exit status 2.
struct UsageError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// The run failed (a file missing or unreadable, a library that holds no
// module, a module that refuses): exit status 1.
struct RunError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// The RunError for a file that would not open, from errno just after the
// attempt: "no such file: PATH", or "cannot read PATH: REASON".
RunError CannotOpen(const std::string& path);

// A whole file's bytes ("-": standard input); a RunError that names it when
// it cannot be opened or read (a directory opens, but reads nothing).
std::string ReadWholeFile(const std::string& path);

// How messages name an input path: "-" is "standard input".
std::string InputName(const std::string& path);

// What an option takes: nothing (a switch), one value, or a value each time
// it is given.
enum class Takes { NOTHING, ONE_VALUE, VALUES };

struct OptionRule {
  const char* name;  // without the leading "--"
  Takes takes;
};

// A command's arguments: long options ("--name VALUE" or "--name=VALUE")
// and positional arguments, in any order; "--" ends the options.
class Args {
 public:
  // Throws UsageError for an unknown option, a missing value, a repeated
  // option that may not repeat, or a positional count other than `positionals`.
  // `help` is true (and nothing else checked) when --help is among them.
  Args(const std::string& command, const std::vector<std::string>& args,
       const std::vector<OptionRule>& options, size_t positionals);

  bool Help() const { return m_help; }
  bool Has(const std::string& name) const { return m_values.count(name) != 0; }
  // The option's value, or `fallback` when it was not given.
  std::string Get(const std::string& name, const std::string& fallback = "") const;
  // The option's value; UsageError when it was not given.
  std::string Require(const std::string& name) const;
  std::vector<std::string> All(const std::string& name) const;
  const std::vector<std::string>& Positionals() const { return m_positionals; }

 private:
  std::string m_command;
  bool m_help = false;
  std::map<std::string, std::vector<std::string>> m_values;
  std::vector<std::string> m_positionals;
};

// Whole-text conversions; UsageError naming `what` and the text otherwise.
double ParseNumber(const std::string& text, const std::string& what);
int64_t ParseInteger(const std::string& text, const std::string& what, int64_t low, int64_t high);

// A panel's side in pixels at most, as --size and mouse positions take it.
constexpr int32_t MAX_PANEL_SIDE = 8192;
// --size WxH; UsageError naming --size otherwise.
std::pair<int32_t, int32_t> ParsePanelSize(const std::string& text);

// "A.wav" -> "\"A.wav\"": names in messages stay readable when they hold blanks.
std::string Quote(const std::string& text);

// A warning, one line on standard error: "modrun COMMAND: warning: TEXT".
// The run goes on. main names the command first.
void SetCommandName(const std::string& name);
void Warn(const std::string& text);

}  // namespace modrun
