// Whether a range of this process's memory can be read without a fault,
// asked of the system, so that no signal or exception handler is needed.
// For event time only: a few system calls per question, whatever the size.
#pragma once

#include <cstdint>

namespace korvath {

enum class Readability {
  READABLE,
  NOT_READABLE,
  // The system would not answer (a sandbox's filter, a kernel without the
  // call): the caller goes on as it would without asking.
  CANNOT_ASK,
};

// Whether every byte of `begin` .. `begin + bytes` is committed and readable
// now; a range that runs past the address space is not.
Readability AskReadable(uint64_t begin, uint64_t bytes);

// True only when the system says so.
inline bool IsReadable(uint64_t begin, uint64_t bytes) {
  return AskReadable(begin, bytes) == Readability::READABLE;
}

// True unless the system says the range cannot be read.
inline bool MayRead(uint64_t begin, uint64_t bytes) {
  return AskReadable(begin, bytes) != Readability::NOT_READABLE;
}

}  // namespace korvath
