// The host protocol against the built Tamsel library (protocol_driver.h),
// with what Tamsel adds to it: every MIDI event that reaches the audio side
// leaves on "MIDI Out" once, in its order and at its own time stamp; a
// message that is no note-on leaves unchanged, a note-on with its status and
// note and a velocity of at most 127.
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_check.h"
#include "gdi_debug.h"
#include "protocol_driver.h"

namespace {

constexpr int MAX_STEPS = 48;
constexpr int32_t MIDI_OUT = 2;  // the third of Tamsel's six pins

void CheckMidi(const host::Patch& patch) {
  std::vector<SEModuleEvent> midi_in;
  for (const SEModuleEvent& event : patch.DeliveredEvents()) {
    if (event.event_type == EVT_MIDI) midi_in.push_back(event);
  }
  const std::vector<host::MidiMessage>& midi_out = patch.MidiOut();
  FUZZ_CHECK(midi_out.size() == midi_in.size(), "%zu MIDI events in, %zu messages out",
             midi_in.size(), midi_out.size());
  for (size_t k = 0; k < midi_in.size(); ++k) {
    const auto in = static_cast<uint32_t>(midi_in[k].int_value);
    const auto out = static_cast<uint32_t>(midi_out[k].word);
    FUZZ_CHECK(midi_out[k].pin == MIDI_OUT, "message %zu left on pin %d", k, midi_out[k].pin);
    FUZZ_CHECK(midi_out[k].clock == static_cast<uint32_t>(midi_in[k].time_stamp),
               "message %zu came at %u and left at %u", k,
               static_cast<uint32_t>(midi_in[k].time_stamp), midi_out[k].clock);
    const bool note_on = (in & 0xF0) == 0x90;
    const bool remapped = note_on && (out & 0xFFFF) == (in & 0xFFFF) && (out >> 16) <= 127;
    FUZZ_CHECK(out == in || remapped, "message %zu, %08x, left as %08x", k, in, out);
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  gdi::SetLogging(false);  // the call log only grows
  LoadOnce(TAMSEL_LIBRARY);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  const host::PatchOptions options = ReadOptions(in);
  std::string error;
  std::unique_ptr<host::Patch> patch =
      host::Patch::Create(LoadOnce(TAMSEL_LIBRARY), options, &error);
  FUZZ_CHECK(patch != nullptr, "the host could not start Tamsel: %s", error.c_str());
  ProtocolDriver driver(in, *patch);
  for (int step = 0; step < MAX_STEPS && driver.Step(); ++step) {
  }
  // Without a callback the module cannot send anything.
  if (!options.null_callback) CheckMidi(*patch);
  FUZZ_CHECK(patch->Close(), "a close did not answer 1");
  return 0;
}
