// Paint output as a PNG file through libpng.
#pragma once

#include <string>

#include "sehost/image.h"

namespace modrun {

// 8-bit RGB, written whole or not at all; "wrote PATH" or "replaced PATH".
// RunError naming the file when it cannot be written.
std::string WritePng(const std::string& path, const host::Image& image);

// UsageError naming `option` unless `path` ends in .png (any case), is "-"
// or is a stream without an extension (/dev/stdout, a FIFO): a name that
// promises another format would get a PNG under it.
void RequirePngName(const std::string& path, const std::string& option);

}  // namespace modrun
