#include <sys/uio.h>
#include <unistd.h>

#include <cstdint>

#include "readable_memory.h"

#if defined(SE_SANITIZED)
#include <sanitizer/asan_interface.h>
#endif

namespace korvath {

namespace {

// Pages asked about in one system call.
constexpr int PAGES_PER_CALL = 64;

}  // namespace

// The kernel reads one byte of every page for us from our own address space:
// a page it cannot read ends the copy short, without a signal.
bool IsReadable(uint64_t begin, uint64_t bytes) {
  const uint64_t end = begin + bytes;
  if (end < begin || end > uint64_t(UINTPTR_MAX) + 1) return false;
  const uint64_t page = uint64_t(sysconf(_SC_PAGESIZE));
  const pid_t self = getpid();
  char sink[PAGES_PER_CALL];
  iovec local{sink, 0};
  iovec remote[PAGES_PER_CALL];
  for (uint64_t at = begin; at < end;) {
    int n = 0;
    for (; n < PAGES_PER_CALL && at < end; ++n) {
      remote[n] = iovec{reinterpret_cast<void*>(uintptr_t(at)), 1};
      at = (at / page + 1) * page;
    }
    local.iov_len = size_t(n);
    if (process_vm_readv(self, &local, 1, remote, unsigned(n), 0) != ssize_t(n)) return false;
  }
#if defined(SE_SANITIZED)
  // Under AddressSanitizer its own shadow memory is readable too, but an
  // instrumented read of it faults, and a poisoned byte is a report.
  if (bytes > 0 &&
      __asan_region_is_poisoned(reinterpret_cast<void*>(uintptr_t(begin)), size_t(bytes))) {
    return false;
  }
#endif
  return true;
}

}  // namespace korvath
