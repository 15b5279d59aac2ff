// Counting the GDI objects a module makes and does not delete: on Windows
// through its imports of GDI32's Create* functions and DeleteObject/DeleteDC,
// on Linux through the drawing layer's count of live objects.
#pragma once

#include <string>

namespace modrun {
namespace gdi_watch {

// Makes the GDI calls of the library that holds `address` countable. False,
// with the reason, when they cannot be reached.
bool Watch(const void* address, std::string* why);

// From here on, count.
void Begin();
// Objects made since Begin and still alive, as "1 pen, 2 brushes"; empty when
// there are none.
std::string Outstanding();

}  // namespace gdi_watch
}  // namespace modrun
