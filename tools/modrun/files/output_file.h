// Outputs written whole or not at all: into a temporary file beside the
// target, renamed over it once everything is written, and removed on any
// failure and on SIGINT, SIGTERM and SIGHUP. "-" is standard output.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace modrun {

// Once, before any output: the signals above remove every temporary file
// before they end the program, and a file size limit (SIGXFSZ) or a closed
// pipe (SIGPIPE) become write errors with their reason.
void InstallOutputCleanup();
// Removes every temporary file in progress; safe in a signal handler.
void RemoveTemporaries();

class OutputFile {
 public:
  // RunError "cannot write PATH: why" when the temporary file cannot be made.
  // Standard output goes through a temporary file too, since a sound file is
  // finished by going back to its header.
  explicit OutputFile(const std::string& path);
  ~OutputFile();  // removes the temporary file unless committed
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  int Descriptor() const { return m_fd; }
  const std::string& Path() const { return m_path; }
  bool ToStandardOutput() const { return m_path == "-"; }
  // Whether a file stood at the path before (and is replaced on Commit).
  bool Replaces() const { return m_replaces; }

  void Write(const void* data, size_t size);  // RunError on failure
  // Renames the whole file over the target, or copies it to standard output.
  void Commit();  // RunError on failure
  // RunError "cannot write PATH: " and the reason of errno value `error`.
  [[noreturn]] void Fail(int error) const;

 private:
  std::string m_path;
  std::string m_target;     // the file the rename replaces: m_path, or where its link points
  std::string m_temporary;  // empty once committed or removed
  int m_fd = -1;
  int m_slot = -1;  // in the cleanup list
  bool m_replaces = false;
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

// "wrote PATH" or "replaced PATH", for the summaries.
std::string WroteText(const OutputFile& file);

}  // namespace modrun
