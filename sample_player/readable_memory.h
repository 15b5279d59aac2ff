// Whether a range of this process's memory can be read without a fault,
// asked of the system, so that no signal or exception handler is needed.
// For event time only: a system call or more per question.
#pragma once

#include <cstdint>

namespace korvath {

// True when every byte of `begin` .. `begin + bytes` is committed and
// readable now; a range that runs past the address space is not.
bool IsReadable(uint64_t begin, uint64_t bytes);

}  // namespace korvath
