#include "output_file.h"

#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include "cli.h"

namespace modrun {

namespace {

// The temporary files in progress, where a signal handler can reach them:
// fixed storage, written with the signals blocked.
constexpr int MAX_OUTPUTS = 8;
char g_temporary[MAX_OUTPUTS][PATH_MAX];
volatile sig_atomic_t g_in_use[MAX_OUTPUTS];

constexpr int CLEANUP_SIGNALS[] = {SIGINT, SIGTERM, SIGHUP};

void RemoveTemporariesAndDie(int signal_number) {
  RemoveTemporaries();
  std::signal(signal_number, SIG_DFL);
  raise(signal_number);
}

class SignalsBlocked {
 public:
  SignalsBlocked() {
    sigset_t set;
    sigemptyset(&set);
    for (int s : CLEANUP_SIGNALS) sigaddset(&set, s);
    sigprocmask(SIG_BLOCK, &set, &m_before);
  }
  ~SignalsBlocked() { sigprocmask(SIG_SETMASK, &m_before, nullptr); }
  SignalsBlocked(const SignalsBlocked&) = delete;
  SignalsBlocked& operator=(const SignalsBlocked&) = delete;

 private:
  sigset_t m_before;
};

std::string Directory(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string BaseName(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

mode_t CreationMode() {
  const mode_t mask = umask(0);
  umask(mask);
  return 0666 & ~mask;
}

}  // namespace

bool WriteAll(int fd, const void* data, size_t size) {
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t done = write(fd, p, size);
    if (done < 0 && errno == EINTR) continue;
    if (done <= 0) {
      // A write that takes nothing sets no errno: the device is full.
      if (done == 0) errno = ENOSPC;
      return false;
    }
    p += done;
    size -= static_cast<size_t>(done);
  }
  return true;
}

void RemoveTemporaries() {
  for (int i = 0; i < MAX_OUTPUTS; ++i) {
    if (g_in_use[i]) unlink(g_temporary[i]);
  }
}

void InstallOutputCleanup() {
  for (int s : CLEANUP_SIGNALS) std::signal(s, RemoveTemporariesAndDie);
  std::signal(SIGXFSZ, SIG_IGN);
  std::signal(SIGPIPE, SIG_IGN);
}

OutputFile::OutputFile(const std::string& path) : m_path(path), m_target(path) {
  std::string pattern;
  if (ToStandardOutput()) {
    const char* tmp = std::getenv("TMPDIR");
    pattern = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/modrun-output.XXXXXX";
  } else {
    struct stat info {};
    if (stat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode) && !S_ISDIR(info.st_mode)) {
      // A device or a pipe is written as it is: nothing to put in place.
      m_fd = open(path.c_str(), O_WRONLY | O_TRUNC);
      if (m_fd < 0) Fail(errno);
      return;
    }
    mode_t mode = CreationMode();
    if (lstat(path.c_str(), &info) == 0) {
      m_replaces = true;
      // Through a symbolic link the file it names is replaced, not the link.
      char resolved[PATH_MAX];
      if (S_ISLNK(info.st_mode) && realpath(path.c_str(), resolved) != nullptr) {
        m_target = resolved;
      }
      // The file replaced keeps its permissions, as one written in place would.
      struct stat target {};
      if (stat(m_target.c_str(), &target) == 0) mode = target.st_mode & 07777;
    }
    m_mode = mode;
    pattern = Directory(m_target) + "/." + BaseName(m_target) + ".XXXXXX";
  }
  if (pattern.size() >= PATH_MAX) Fail(ENAMETOOLONG);
  SignalsBlocked blocked;
  for (int i = 0; i < MAX_OUTPUTS && m_slot < 0; ++i) {
    if (!g_in_use[i]) m_slot = i;
  }
  if (m_slot < 0) Fail(EMFILE);
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  m_fd = mkstemp(name.data());
  if (m_fd < 0) Fail(errno);
  m_temporary = name.data();
  std::memcpy(g_temporary[m_slot], name.data(), name.size());
  g_in_use[m_slot] = 1;
  // mkstemp's 0600 would outlast the rename; standard output's copy needs none.
  if (!ToStandardOutput()) fchmod(m_fd, m_mode);
}

OutputFile::~OutputFile() {
  SignalsBlocked blocked;
  if (m_fd >= 0) close(m_fd);
  if (!m_temporary.empty()) unlink(m_temporary.c_str());
  if (m_slot >= 0) g_in_use[m_slot] = 0;
}

void OutputFile::Fail(int error) const {
  throw RunError("cannot write " + (ToStandardOutput() ? std::string("standard output") : m_path) +
                 ": " + std::strerror(error));
}

void OutputFile::Write(const void* data, size_t size) {
  if (!WriteAll(m_fd, data, size)) Fail(errno);
}

void OutputFile::Commit() {
  if (ToStandardOutput()) {
    if (lseek(m_fd, 0, SEEK_SET) != 0) Fail(errno);
    char block[65536];
    for (ssize_t got; (got = read(m_fd, block, sizeof block)) != 0;) {
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) Fail(errno);
      if (!WriteAll(STDOUT_FILENO, block, static_cast<size_t>(got))) Fail(errno);
    }
  }
  const int fd = m_fd;
  m_fd = -1;
  if (close(fd) != 0) Fail(errno);
  if (m_slot < 0) return;  // written in place
  SignalsBlocked blocked;
  if (ToStandardOutput()) {
    unlink(m_temporary.c_str());
  } else if (rename(m_temporary.c_str(), m_target.c_str()) != 0) {
    Fail(errno);
  }
  m_temporary.clear();
  g_in_use[m_slot] = 0;
  m_slot = -1;
}

std::string WriteWholeFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  OutputFile file(path);
  file.Write(bytes.data(), bytes.size());
  file.Commit();
  return WroteText(file);
}

void RefuseInputAsOutput(const std::string& out_option, const std::string& out,
                         const std::vector<std::pair<std::string, std::string>>& inputs) {
  if (out == "-") return;
  struct stat target {};
  if (stat(out.c_str(), &target) != 0) return;  // not there yet: no input can be it
  for (const auto& [option, path] : inputs) {
    struct stat input {};
    const int got = path == "-" ? fstat(STDIN_FILENO, &input) : stat(path.c_str(), &input);
    if (got == 0 && input.st_dev == target.st_dev && input.st_ino == target.st_ino) {
      throw UsageError(out_option + " " + Quote(out) + " is the file that " + option + " " +
                       Quote(path) + " reads; the output needs a file of its own");
    }
  }
}

std::string WroteText(const OutputFile& file) {
  if (file.ToStandardOutput()) return "wrote standard output";
  return (file.Replaces() ? "replaced " : "wrote ") + file.Path();
}

}  // namespace modrun
