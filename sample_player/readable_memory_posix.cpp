#include "readable_memory_posix.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <initializer_list>

#if defined(SE_SANITIZED)
#include <sanitizer/asan_interface.h>
#endif

namespace korvath {

namespace {

// The kernel's query record (linux/fs.h from 6.11), spelled out for older
// headers; the same layout in 32- and 64-bit processes.
struct MappingQuery {
  uint64_t size;
  uint64_t query_flags;
  uint64_t query_addr;
  uint64_t vma_start;
  uint64_t vma_end;
  uint64_t vma_flags;
  uint64_t vma_page_size;
  uint64_t vma_offset;
  uint64_t inode;
  uint32_t dev_major;
  uint32_t dev_minor;
  uint32_t vma_name_size;
  uint32_t build_id_size;
  uint64_t vma_name_addr;
  uint64_t build_id_addr;
};
static_assert(sizeof(MappingQuery) == 104, "the kernel's procmap_query");
constexpr unsigned long MAPPING_QUERY_IOCTL = _IOWR('f', 17, MappingQuery);
constexpr uint64_t MAPPING_READABLE = 0x01;

// Pages asked about in one process_vm_readv.
constexpr int PAGES_PER_CALL = 64;

volatile int g_refusal = 0;
uint64_t g_calls = 0;

// The system calls, each failing as refused while a test asks for it.
int OpenMaps() {
  ++g_calls;
  if (g_refusal != 0) {
    errno = g_refusal;
    return -1;
  }
  return open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
}

int QueryMapping(int fd, MappingQuery* query) {
  ++g_calls;
  if (g_refusal != 0) {
    errno = g_refusal;
    return -1;
  }
  return ioctl(fd, MAPPING_QUERY_IOCTL, query);
}

ssize_t ReadSome(int fd, char* into, size_t size) {
  ++g_calls;
  if (g_refusal != 0) {
    errno = g_refusal;
    return -1;
  }
  ssize_t got;
  do got = read(fd, into, size);
  while (got < 0 && errno == EINTR);
  return got;
}

ssize_t ReadPages(const iovec* local, const iovec* remote, unsigned count) {
  ++g_calls;
  if (g_refusal != 0) {
    errno = g_refusal;
    return -1;
  }
  return process_vm_readv(getpid(), local, 1, remote, count, 0);
}

// Mappings the kernel lists one by one, walked from `begin` on: every byte
// up to `end` must lie in a readable one, with no gap between them.
class Coverage {
 public:
  Coverage(uint64_t begin, uint64_t end) : m_at(begin), m_end(end) {}
  // False once the answer is known.
  bool Take(uint64_t start, uint64_t stop, bool readable) {
    if (stop <= m_at) return true;
    if (start > m_at || !readable) {
      m_answer = Readability::NOT_READABLE;
      return false;
    }
    m_at = stop;
    if (m_at < m_end) return true;
    m_answer = Readability::READABLE;
    return false;
  }
  Readability Answer() const { return m_answer; }

 private:
  uint64_t m_at, m_end;
  Readability m_answer = Readability::NOT_READABLE;  // the list ended first
};

Readability AskMappingQuery(int fd, uint64_t begin, uint64_t end) {
  Coverage coverage(begin, end);
  for (uint64_t at = begin;;) {
    MappingQuery query{};
    query.size = sizeof query;
    query.query_addr = at;
    if (QueryMapping(fd, &query) != 0) {
      // No mapping holds the address; anything else is a kernel that
      // does not take the question.
      return errno == ENOENT ? Readability::NOT_READABLE : Readability::CANNOT_ASK;
    }
    if (!coverage.Take(query.vma_start, query.vma_end,
                       (query.vma_flags & MAPPING_READABLE) != 0)) {
      return coverage.Answer();
    }
    at = query.vma_end;
  }
}

// Lines "start-end perms ..." in rising order, read a piece at a time into
// the stack: no allocation, and it stops at the first line past the range.
Readability AskMappingList(int fd, uint64_t begin, uint64_t end) {
  Coverage coverage(begin, end);
  enum { START, STOP, PERMS, REST } field = START;
  uint64_t start = 0, stop = 0;
  char piece[4096];
  for (ssize_t got; (got = ReadSome(fd, piece, sizeof piece)) != 0;) {
    if (got < 0) return Readability::CANNOT_ASK;
    for (ssize_t k = 0; k < got; ++k) {
      const char c = piece[k];
      const int digit = c >= '0' && c <= '9'   ? c - '0'
                        : c >= 'a' && c <= 'f' ? c - 'a' + 10
                                               : -1;
      // "start-end ": two hexadecimal fields, each closed by its own character.
      if (field == START || field == STOP) {
        uint64_t& value = field == START ? start : stop;
        if (digit >= 0) {
          value = value * 16 + uint64_t(digit);
        } else if (c == (field == START ? '-' : ' ')) {
          field = field == START ? STOP : PERMS;
        } else {
          return Readability::CANNOT_ASK;  // not the list we know
        }
      } else if (field == PERMS) {
        if (!coverage.Take(start, stop, c == 'r')) return coverage.Answer();
        field = REST;
      } else if (c == '\n') {
        field = START;
        start = stop = 0;
      }
    }
  }
  return coverage.Answer();
}

// The kernel reads one byte of every page for us from our own address space:
// a page it cannot read ends the copy short, without a signal.
Readability AskPageReads(uint64_t begin, uint64_t end) {
  const uint64_t page = uint64_t(sysconf(_SC_PAGESIZE));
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
    const ssize_t got = ReadPages(&local, remote, unsigned(n));
    if (got < 0 && errno != EFAULT) return Readability::CANNOT_ASK;
    if (got != ssize_t(n)) return Readability::NOT_READABLE;
  }
  return Readability::READABLE;
}

// Past the system's answer: what the sanitizer forbids is not readable either.
Readability Sanitized(Readability answer, uint64_t begin, uint64_t bytes) {
#if defined(SE_SANITIZED)
  // Under AddressSanitizer its own shadow memory is readable too, but an
  // instrumented read of it faults, and a poisoned byte is a report.
  if (answer != Readability::NOT_READABLE && bytes > 0 &&
      __asan_region_is_poisoned(reinterpret_cast<void*>(uintptr_t(begin)), size_t(bytes))) {
    return Readability::NOT_READABLE;
  }
#else
  (void)begin;
  (void)bytes;
#endif
  return answer;
}

}  // namespace

void RefuseMemoryQuestionsForTest(int error) { g_refusal = error; }
uint64_t MemoryQuestionCallsForTest() { return g_calls; }

Readability AskReadableBy(MemoryQuestion way, uint64_t begin, uint64_t bytes) {
  const uint64_t end = begin + bytes;
  if (end < begin || end > uint64_t(UINTPTR_MAX) + 1) return Readability::NOT_READABLE;
  if (bytes == 0) return Readability::READABLE;
  if (way == MemoryQuestion::PAGE_READS) return Sanitized(AskPageReads(begin, end), begin, bytes);
  const int fd = OpenMaps();
  if (fd < 0) return Readability::CANNOT_ASK;
  const Readability answer = way == MemoryQuestion::MAPPING_QUERY
                                 ? AskMappingQuery(fd, begin, end)
                                 : AskMappingList(fd, begin, end);
  close(fd);
  return Sanitized(answer, begin, bytes);
}

// One question per mapping where the kernel takes it, so that the cost does
// not grow with the range; one per page only where neither list is there.
Readability AskReadable(uint64_t begin, uint64_t bytes) {
  for (MemoryQuestion way : {MemoryQuestion::MAPPING_QUERY, MemoryQuestion::MAPPING_LIST,
                             MemoryQuestion::PAGE_READS}) {
    const Readability answer = AskReadableBy(way, begin, bytes);
    if (answer != Readability::CANNOT_ASK) return answer;
  }
  return Readability::CANNOT_ASK;
}

}  // namespace korvath
