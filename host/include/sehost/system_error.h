// Windows' own text for a system error code, on one line.
#pragma once

#include <string>

namespace host {

// "The specified module could not be found", or "error N" when the system
// has no text for the code.
std::string SystemErrorText(unsigned long code);

}  // namespace host
