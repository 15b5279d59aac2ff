// Whole pages of memory, and pages that nobody may touch: for host memory
// that a module reading or writing past its end must fault on at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

namespace host {

size_t PageSize();
// Readable and writable pages, zeroed, at `address` exactly when one is
// given; null when they cannot be had.
void* MapPages(std::optional<uint32_t> address, size_t size);
void UnmapPages(void* base, size_t size);
// Makes the pages inaccessible; false when the system refuses.
bool ForbidPages(void* base, size_t size);

}  // namespace host
