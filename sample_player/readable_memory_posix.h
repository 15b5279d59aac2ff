// The ways Linux answers whether memory is readable, one by one, so that
// tests hold each to the same cases and see what a refusal gives.
#pragma once

#include <cstdint>

#include "readable_memory.h"

namespace korvath {

enum class MemoryQuestion {
  MAPPING_QUERY,  // PROCMAP_QUERY on /proc/self/maps: one ioctl per mapping (Linux 6.11 on)
  MAPPING_LIST,   // /proc/self/maps read as text up to the range's end
  PAGE_READS,     // process_vm_readv of one byte per page
};

// CANNOT_ASK when this way is refused or missing.
Readability AskReadableBy(MemoryQuestion way, uint64_t begin, uint64_t bytes);

// From now on every system call the questions make fails with `error`, as a
// sandbox's filter would make it fail; 0 ends it. For tests only.
void RefuseMemoryQuestionsForTest(int error);
// Calls that asked the system so far (open, ioctl, read, process_vm_readv),
// refused ones included.
uint64_t MemoryQuestionCallsForTest();

}  // namespace korvath
