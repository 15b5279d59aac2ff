#include "output_file.h"

#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include "cli.h"

namespace modrun {

namespace {

// The temporary files in progress, where a signal handler can reach them:
// fixed storage, written with the signals blocked.
constexpr int MAX_OUTPUTS = 8;
// Links followed before a chain counts as a loop, as Linux counts them.
constexpr int MAX_LINK_HOPS = 40;
char g_temporary[MAX_OUTPUTS][PATH_MAX];
volatile sig_atomic_t g_in_use[MAX_OUTPUTS];

// Every signal that ends a program by default and that a user, a shell or
// a limit sends; a core dump's SIGQUIT included, whose temporary file would
// otherwise be left as large as what was written.
constexpr int CLEANUP_SIGNALS[] = {SIGINT,  SIGTERM, SIGHUP,  SIGQUIT,
                                   SIGXCPU, SIGALRM, SIGUSR1, SIGUSR2};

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
  // Puts back the mask found before, not an empty one, so a signal the caller had blocked stays
  // blocked.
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
  // umask can be read only by setting it, so it is 0 for a moment and put back at once. A mask of
  // 022 gives 0666 & ~022 = 0644.
  const mode_t mask = umask(0);
  umask(mask);
  return 0666 & ~mask;
}

// The file a chain of symbolic links ends at, whether it exists or not: an
// output through a dangling link creates what the link names. Empty for a
// chain that never ends, as the system counts it.
std::string FollowLinks(const std::string& path) {
  std::string at = path;
  for (int hops = 0; hops <= MAX_LINK_HOPS; ++hops) {
    char target[PATH_MAX];
    const ssize_t size = readlink(at.c_str(), target, sizeof target - 1);
    if (size < 0) return at;  // not a link (or gone): the end of the chain
    target[size] = '\0';
    at = target[0] == '/' ? std::string(target) : Directory(at) + "/" + target;
  }
  return "";
}

// ".NAME.XXXXXX" within the folder's longest name: a long NAME is cut (at a
// character, not inside one) so that any name the folder takes can be written.
std::string TemporaryPattern(const std::string& target) {
  const std::string dir = Directory(target), base = BaseName(target);
  const long name_max = pathconf(dir.c_str(), _PC_NAME_MAX);
  const size_t longest = name_max > 0 ? size_t(name_max) : size_t(NAME_MAX);
  const size_t added = std::strlen(".") + std::strlen(".XXXXXX");
  size_t keep = std::min(base.size(), longest > added ? longest - added : 0);
  while (keep > 0 && keep < base.size() && (base[keep] & 0xC0) == 0x80) --keep;
  return dir + "/." + base.substr(0, keep) + ".XXXXXX";
}

std::string SpoolDirectory() {
  const char* tmp = std::getenv("TMPDIR");
  return tmp != nullptr && *tmp != '\0' ? tmp : "/tmp";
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

// The descriptor that /dev/stdout, /dev/stderr, /dev/fd/N or
// /proc/self/fd/N names, or -1.
int NamedDescriptor(const std::string& path) {
  if (path == "/dev/stdout") return STDOUT_FILENO;
  if (path == "/dev/stderr") return STDERR_FILENO;
  for (const char* folder : {"/dev/fd/", "/proc/self/fd/"}) {
    const size_t size = std::strlen(folder);
    if (path.compare(0, size, folder) != 0 || path.size() == size) continue;
    char* end = nullptr;
    const long fd = std::strtol(path.c_str() + size, &end, 10);
    const bool digits = std::isdigit(static_cast<unsigned char>(path[size])) && *end == '\0';
    if (digits && fd >= 0 && fd <= INT_MAX) return static_cast<int>(fd);
  }
  return -1;
}

std::string NameExtension(const std::string& path) {
  const size_t dot = path.rfind('.');
  const size_t slash = path.rfind('/');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
  std::string extension = path.substr(dot + 1);
  for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return extension;
}

bool IsStreamPath(const std::string& path) {
  if (NamedDescriptor(path) >= 0) return true;
  struct stat info {};
  return stat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode) && !S_ISDIR(info.st_mode);
}

OutputFile::OutputFile(const std::string& path, bool needs_seek)
    : m_path(path), m_target(path) {
  std::string pattern;
  if (ToStandardOutput()) {
    m_sink = STDOUT_FILENO;
  } else if (IsStreamPath(path)) {
    // A device, a pipe or an open descriptor is written as it is, with
    // nothing to put in place. A descriptor is taken where it stands (at
    // the shell's offset, appending if it appends), so never gone back on.
    const int named = NamedDescriptor(path);
    m_fd = named >= 0 ? fcntl(named, F_DUPFD_CLOEXEC, 0)
                      : open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    if (m_fd < 0) Fail(errno);
    m_seekable = named < 0 && lseek(m_fd, 0, SEEK_CUR) >= 0;
    if (m_seekable || !needs_seek) return;
    // One that cannot go back gets a whole copy, when the writer must.
    m_sink = m_fd;
    m_fd = -1;
    m_seekable = true;
  }
  struct stat replaced {};
  if (m_sink >= 0) {
    pattern = SpoolDirectory() + "/modrun-output.XXXXXX";
  } else {
    m_target = FollowLinks(path);
    if (m_target.empty()) Fail(ELOOP);
    m_replaces = stat(m_target.c_str(), &replaced) == 0;
    // The file replaced keeps its permissions, as one written in place would.
    m_mode = m_replaces ? replaced.st_mode & 07777 : CreationMode();
    pattern = TemporaryPattern(m_target);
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
  if (m_sink >= 0) return;  // the copy's own permissions never show
  if (m_replaces) KeepOwnership(replaced);
  // mkstemp's 0600 would outlast the rename; after the owner, whose change
  // clears the set-ID bits.
  fchmod(m_fd, m_mode);
}

// Group (and, as root, owner) as the file had them: in a shared folder the
// file's owner would otherwise lose the write access that its group gave.
void OutputFile::KeepOwnership(const struct stat& replaced) {
  const bool root = geteuid() == 0;
  // Whether it was allowed shows in what the file has now.
  (void)!fchown(m_fd, root ? replaced.st_uid : uid_t(-1), replaced.st_gid);
  struct stat now {};
  if (fstat(m_fd, &now) != 0) return;
  if (now.st_uid != replaced.st_uid) {
    Warn(m_path + " belonged to user " + std::to_string(replaced.st_uid) +
         "; the new file belongs to user " + std::to_string(now.st_uid) +
         ", as only root may give a file away");
  }
  if (now.st_gid != replaced.st_gid) {
    Warn(m_path + " had group " + std::to_string(replaced.st_gid) + "; the new file has group " +
         std::to_string(now.st_gid) + ", since this user may not give a file that group");
  }
}

OutputFile::~OutputFile() {
  SignalsBlocked blocked;
  if (m_fd >= 0) close(m_fd);
  if (m_sink > STDOUT_FILENO) close(m_sink);
  if (!m_temporary.empty()) unlink(m_temporary.c_str());
  if (m_slot >= 0) g_in_use[m_slot] = 0;
}

void OutputFile::Fail(int error) const {
  const std::string name = ToStandardOutput() ? std::string("standard output") : m_path;
  if (m_sink >= 0 && !m_copying) {
    // Nothing reached the stream yet: what failed is the copy kept for it.
    throw RunError("cannot keep the copy of " + name + " in " + SpoolDirectory() +
                   " (TMPDIR): " + std::strerror(error));
  }
  throw RunError("cannot write " + name + ": " + std::strerror(error));
}

void OutputFile::Write(const void* data, size_t size) {
  if (!WriteAll(m_fd, data, size)) Fail(errno);
}

void OutputFile::Commit() {
  const bool copy = m_sink >= 0;
  if (copy) {
    if (lseek(m_fd, 0, SEEK_SET) != 0) Fail(errno);
    char block[65536];
    for (ssize_t got; (got = read(m_fd, block, sizeof block)) != 0;) {
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) Fail(errno);
      m_copying = true;
      if (!WriteAll(m_sink, block, static_cast<size_t>(got))) Fail(errno);
      m_copying = false;
    }
  }
  const int fd = m_fd;
  m_fd = -1;
  if (close(fd) != 0) Fail(errno);
  if (m_sink > STDOUT_FILENO) {
    const int sink = m_sink;
    m_sink = -1;  // a failure now is the stream's
    if (close(sink) != 0) Fail(errno);
  }
  if (m_slot < 0) return;  // written in place
  SignalsBlocked blocked;
  if (copy) {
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

std::FILE* SummaryStream(const std::string& out) {
  if (out == "-") return stderr;
  struct stat standard {};
  struct stat target {};
  const bool same = fstat(STDOUT_FILENO, &standard) == 0 && stat(out.c_str(), &target) == 0 &&
                    standard.st_dev == target.st_dev && standard.st_ino == target.st_ino;
  return same ? stderr : stdout;
}

std::string WroteText(const OutputFile& file) {
  if (file.ToStandardOutput()) return "wrote standard output";
  return (file.Replaces() ? "replaced " : "wrote ") + file.Path();
}

}  // namespace modrun
