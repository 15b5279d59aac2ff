// Whole pages of memory with chosen access, for stand-ins and tests that
// need memory a stray read cannot pass unnoticed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

namespace host {

size_t PageSize();

// Readable and writable pages, at `address` exactly when one is given; null
// when they cannot be had.
void* MapPages(std::optional<uint32_t> address, size_t size);
void UnmapPages(void* base, size_t size);

// No access at all: any read or write there faults.
bool ForbidPages(void* base, size_t size);
// Readable and writable again.
bool AllowPages(void* base, size_t size);

// Pages that fault once on the first touch: a Windows guard page. Other
// systems have no such state and forbid the pages instead.
bool GuardPages(void* base, size_t size);

}  // namespace host
