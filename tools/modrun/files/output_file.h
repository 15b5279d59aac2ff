// Outputs written whole or not at all: into a temporary file beside the
// target, renamed over it once everything is written, and removed on any
// failure and on the signals that end a program. "-" is standard output.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdio>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace modrun {

// Once, before any output: SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGXCPU,
// SIGALRM, SIGUSR1 and SIGUSR2 remove every temporary file before they end
// the program, and a file size limit (SIGXFSZ) or a closed pipe (SIGPIPE)
// become write errors with their reason.
void InstallOutputCleanup();
// Removes every temporary file in progress; safe in a signal handler.
void RemoveTemporaries();

// True for a name under /dev/ or /proc/ (/dev/stdout, /dev/fd/3), and for
// anything there that is neither a file nor a folder (a device, a FIFO): an
// output there is written in place, as a stream.
bool IsStreamPath(const std::string& path);

// The name's extension in lower case ("WAV" -> "wav"), empty when it has none.
std::string NameExtension(const std::string& path);

class OutputFile {
 public:
  // RunError "cannot write PATH: why" when the temporary file cannot be made.
  // Standard output goes through a temporary file in TMPDIR (else /tmp),
  // so that it gets a whole file or nothing; so does a stream that cannot go
  // back when `needs_seek` says the writer will go back.
  //
  // A file replaced keeps its permissions and its group (and, run as root,
  // its owner); where the system does not allow that, a warning says what
  // changed. Through a symbolic link the file it names is written, created
  // if the link dangles, as a shell's > would.
  explicit OutputFile(const std::string& path, bool needs_seek = false);
  ~OutputFile();  // removes the temporary file unless committed
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  int Descriptor() const { return m_fd; }
  const std::string& Path() const { return m_path; }
  bool ToStandardOutput() const { return m_path == "-"; }
  // Whether a file stood at the path before (and is replaced on Commit).
  bool Replaces() const { return m_replaces; }
  // Whether the descriptor can go back (pwrite, lseek): false only for a
  // stream written in place.
  bool Seekable() const { return m_seekable; }

  void Write(const void* data, size_t size);  // RunError on failure
  // Renames the whole file over the target, or copies it to its stream.
  void Commit();  // RunError on failure
  // RunError "cannot write PATH: " and the reason of errno value `error`;
  // while the copy in TMPDIR is written, the message names that instead.
  [[noreturn]] void Fail(int error) const;

 private:
  void KeepOwnership(const struct stat& replaced);

  std::string m_path;
  std::string m_target;     // the file the rename replaces: m_path, or where its link points
  std::string m_temporary;  // empty once committed or removed
  int m_fd = -1;
  int m_sink = -1;  // where a copy in TMPDIR goes on Commit: standard output or a stream
  int m_slot = -1;  // in the cleanup list
  bool m_replaces = false;
  bool m_seekable = true;
  bool m_copying = false;  // Commit is writing to the sink
  mode_t m_mode = 0;  // the permissions the file gets: a replaced file's, else a new file's
};

// All `size` bytes to the descriptor, retried after a signal; false with
// errno set when the system takes no more.
bool WriteAll(int fd, const void* data, size_t size);

// The bytes as the file at `path`, whole or not at all; WroteText of it.
std::string WriteWholeFile(const std::string& path, const std::vector<uint8_t>& bytes);

// UsageError when `out` is the same file as one of the inputs, by device and
// inode, so that hard links, symbolic links and other spellings of a name are
// caught too. Inputs are (option, path) pairs; "-" is standard input.
void RefuseInputAsOutput(const std::string& out_option, const std::string& out,
                         const std::vector<std::pair<std::string, std::string>>& inputs);

// Where a command's summary goes: standard error when `out` writes standard
// output, by "-" or by any other name for it (/dev/stdout), else standard output.
std::FILE* SummaryStream(const std::string& out);

// "wrote PATH" or "replaced PATH", for the summaries.
std::string WroteText(const OutputFile& file);

}  // namespace modrun
