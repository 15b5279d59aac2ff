// What the library offers the host: the module's identity, its audio and
// panel instances and the two exports.
#include "SEExports.h"
#include "note_shift_module.h"
#include "shift_panel.h"

namespace note_shift {

namespace {

int32_t DescribeModule(int32_t module_number, SEModuleInfo* info) {
  if (module_number != 0) return 0;
  info->name = "Example Note Shift";
  info->id = "se_sdk2 example note shift";
  info->about = "Example Note Shift\nShifts every note by the semitones its panel shows.";
  info->sdk_version = SE_SDK_VERSION;
  return 1;
}

constexpr SEMakeInstanceFn MakeInstance = &SENewInstance<NoteShiftModule, ShiftPanel>;

}  // namespace

}  // namespace note_shift

SE_MODULE_EXPORTS(note_shift::DescribeModule, note_shift::MakeInstance)
