#include "cli.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace modrun {

Args::Args(const std::string& command, const std::vector<std::string>& args,
           const std::vector<OptionRule>& options, size_t positionals)
    : m_command(command) {
  // Help wins wherever it stands, even after "--" or where an option's value would be. The object
  // then holds no values or positionals, so callers must test Help() before they read them.
  for (const std::string& arg : args) {
    if (arg == "--help" || arg == "-h") {
      m_help = true;
      return;
    }
  }
  const std::string hint = " (see modrun " + command + " --help)";
  bool options_end = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // A lone "-" counts as positional, as do an empty string and whatever follows "--".
    if (options_end || arg.size() < 2 || arg[0] != '-') {
      m_positionals.push_back(arg);
      continue;
    }
    if (arg == "--") {
      options_end = true;
      continue;
    }
    if (arg.compare(0, 2, "--") != 0) throw UsageError("unknown option " + arg + hint);
    const size_t equals = arg.find('=');
    // In "--size=300x200" the "=" is at 6, so the name is the 4 characters from 2: "size".
    const std::string name =
        arg.substr(2, equals == std::string::npos ? std::string::npos : equals - 2);
    const OptionRule* rule = nullptr;
    for (const OptionRule& option : options) {
      if (name == option.name) rule = &option;
    }
    if (rule == nullptr) throw UsageError("unknown option --" + name + hint);
    std::string value;
    if (rule->takes != Takes::NOTHING) {
      if (equals != std::string::npos) {
        value = arg.substr(equals + 1);
      } else if (i + 1 < args.size()) {
        // The next argument is taken unseen, so a value may begin with "-", as in "--set -1".
        value = args[++i];
      } else {
        throw UsageError("--" + name + " needs a value" + hint);
      }
    } else if (equals != std::string::npos) {
      throw UsageError("--" + name + " takes no value" + hint);
    }
    // A switch stores an empty string here, which lets Has find it and keeps front() in Get valid.
    std::vector<std::string>& values = m_values[name];
    if (!values.empty() && rule->takes != Takes::VALUES)
      throw UsageError("--" + name + " given twice" + hint);
    values.push_back(value);
  }
  if (m_positionals.size() > positionals) {
    throw UsageError("unexpected argument " + Quote(m_positionals[positionals]) + hint);
  }
  if (m_positionals.size() < positionals) {
    throw UsageError(positionals == 1 ? "no LIB given" + hint : "missing arguments" + hint);
  }
}

std::string Args::Get(const std::string& name, const std::string& fallback) const {
  auto found = m_values.find(name);
  return found != m_values.end() ? found->second.front() : fallback;
}

std::string Args::Require(const std::string& name) const {
  if (!Has(name)) {
    throw UsageError(m_command + " needs --" + name + " (see modrun " + m_command + " --help)");
  }
  return Get(name);
}

std::vector<std::string> Args::All(const std::string& name) const {
  auto found = m_values.find(name);
  return found != m_values.end() ? found->second : std::vector<std::string>{};
}

double ParseNumber(const std::string& text, const std::string& what) {
  const char* begin = text.c_str();
  char* end = nullptr;
  errno = 0;
  const double value = std::strtod(begin, &end);
  // Empty text needs its own test, since strtod then stops at the terminator as if all was read.
  // The isfinite test refuses "inf" and "nan", which strtod accepts.
  if (text.empty() || *end != '\0' || errno != 0 || !std::isfinite(value)) {
    throw UsageError(what + ": " + Quote(text) + " is not a number");
  }
  return value;
}

int64_t ParseInteger(const std::string& text, const std::string& what, int64_t low, int64_t high) {
  const char* begin = text.c_str();
  char* end = nullptr;
  // strtoll leaves errno alone on success, so an old error would otherwise look like an overflow.
  errno = 0;
  // Base 0: colours read best in hexadecimal (0x...).
  const long long value = std::strtoll(begin, &end, 0);
  if (text.empty() || *end != '\0' || errno != 0) {
    throw UsageError(what + ": " + Quote(text) + " is not an integer");
  }
  if (value < low || value > high) {
    throw UsageError(what + ": " + text + " is out of range " + std::to_string(low) + ".." +
                     std::to_string(high));
  }
  return value;
}

std::pair<int32_t, int32_t> ParsePanelSize(const std::string& text) {
  const size_t x = text.find('x');
  if (x == std::string::npos)
    throw UsageError("--size " + Quote(text) + ": expected WxH, as 300x200");
  const int32_t width =
      static_cast<int32_t>(ParseInteger(text.substr(0, x), "--size: width", 1, MAX_PANEL_SIDE));
  // The split is at the first "x", so "300x200x1" leaves "200x1" as the height and ParseInteger
  // refuses it.
  const int32_t height =
      static_cast<int32_t>(ParseInteger(text.substr(x + 1), "--size: height", 1, MAX_PANEL_SIDE));
  return {width, height};
}

std::string InputName(const std::string& path) { return path == "-" ? "standard input" : path; }

RunError CannotOpen(const std::string& path) {
  return RunError(errno == ENOENT ? "no such file: " + path
                                  : "cannot read " + path + ": " + std::strerror(errno));
}

std::string ReadWholeFile(const std::string& path) {
  const bool standard_input = path == "-";
  std::FILE* file = standard_input ? stdin : std::fopen(path.c_str(), "rb");
  if (file == nullptr) {
    throw CannotOpen(path);
  }
  std::string bytes;
  char block[65536];
  size_t got;
  // MIDI files and mouse scripts run to megabytes; past this it is no such
  // file (/dev/zero), and a 32-bit string would give up with no clear word.
  constexpr size_t MOST = size_t(256) << 20;
  bool too_large = false;
  while (!too_large && (got = std::fread(block, 1, sizeof block, file)) > 0) {
    too_large = bytes.size() + got > MOST;
    if (!too_large) bytes.append(block, got);
  }
  const bool failed = std::ferror(file) != 0;
  if (too_large) {
    if (!standard_input) std::fclose(file);
    throw RunError("cannot read " + InputName(path) + ": larger than 256 MiB, more than it reads");
  }
  const int error = errno;
  if (!standard_input) std::fclose(file);
  if (failed) throw RunError("cannot read " + InputName(path) + ": " + std::strerror(error));
  return bytes;
}

std::string Quote(const std::string& text) { return "\"" + text + "\""; }

namespace {
std::string g_command = "modrun";
}  // namespace

void SetCommandName(const std::string& name) { g_command = "modrun " + name; }

void Warn(const std::string& text) {
  std::string line = text;
  for (char& c : line) c = c == '\n' ? ' ' : c;
  std::fprintf(stderr, "%s: warning: %s\n", g_command.c_str(), line.c_str());
}

}  // namespace modrun
