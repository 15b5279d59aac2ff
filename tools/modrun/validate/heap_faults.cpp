#include "heap_faults.h"

#include <cstdio>

#include "alloc_hook.h"
#include "validate_calls.h"

namespace modrun {
namespace validate {

namespace {

std::string bounds;
std::string frees;

std::string BlockText(const alloc_hook::HeapFault& f) {
  return "a block of " + std::to_string(f.size) + " bytes from " +
         (f.function != nullptr ? f.function : "the allocator") + " made in " +
         BlockTagName(f.made_tag);
}

std::string Address(uintptr_t address) {
  char text[24];
  std::snprintf(text, sizeof text, "0x%lx", static_cast<unsigned long>(address));
  return text;
}

}  // namespace

void NoteHeapFaults(const std::string& call) {
  alloc_hook::CheckGuards();
  alloc_hook::HeapFault f;
  if (!alloc_hook::TakeNewFault(&f)) return;
  using Kind = alloc_hook::HeapFault::Kind;
  std::string& into = f.kind == Kind::Overrun ? bounds : frees;
  if (!into.empty()) return;
  switch (f.kind) {
    case Kind::Overrun:
      into = BlockText(f) + " was written at offset " + std::to_string(f.offset) +
             (f.offset < 0 ? ", before its start" : ", past its end") +
             (f.at_free ? ", found at its free in " : ", found after ") + call;
      break;
    case Kind::Twice:
      into = call + " freed " + BlockText(f) + " a second time, freed first in " +
             BlockTagName(f.freed_tag);
      break;
    case Kind::Stray:
      into = call + " freed " + Address(f.address) + " with " +
             (f.function != nullptr ? f.function : "free") +
             ", an address the allocator never handed out (not handed on)";
      break;
    case Kind::None:
      break;
  }
}

void NoteFreedBinding(int32_t description, const alloc_hook::HeapFault& block) {
  if (!bounds.empty()) return;
  char offset[48];
  std::snprintf(offset, sizeof offset, "at 0x%lx",
                static_cast<unsigned long>(block.address));
  bounds = "pin " + std::to_string(description) + "'s variable " + offset + ", where the host " +
           "writes the pin, lies in " + BlockText(block) + " that the module freed in " +
           BlockTagName(block.freed_tag) + ": the module moved or freed its pin's binding";
}

std::string FirstBoundsFault() { return bounds; }
std::string FirstFreeFault() { return frees; }

}  // namespace validate
}  // namespace modrun
