/*
 * Turns a fuzz input into a random walk through a module's audio and GUI entry points. LoadOnce
 * and ReadOptions supply what a patch is started with; a ProtocolDriver on that patch then takes
 * one action for each Step until the bytes run out. The actions share the input, the patch and its
 * clock, so each draw decides how later bytes are read, and events or values are stamped a little
 * ahead of the blocks that will reach them. GUI actions have an effect only after a step has
 * opened the GUI. Routine information and GDI objects left by painting are checked on the spot.
 */
#include "protocol_driver.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <vector>

#include "fuzz_check.h"
#include "paint_check.h"

namespace {

constexpr int32_t MAX_BLOCK = 4096;
// Samples an input may run: long blocks, but not many of them.
constexpr uint32_t MAX_SAMPLES = 1 << 16;

// Gives three kinds of size equal weight: ordinary, zero and anything up to INT32_MAX. The result
// is never negative.
int32_t PanelSize(FuzzedDataProvider& in) {
  switch (in.ConsumeIntegralInRange(0, 2)) {
    case 0:
      return in.ConsumeIntegralInRange(0, 400);
    case 1:
      return 0;
    default:
      return in.ConsumeIntegralInRange<int32_t>(0, INT32_MAX);
  }
}

// Any finite float: mostly the range of audio signals, sometimes anything
// from the lowest float to the highest.
float FiniteSample(FuzzedDataProvider& in) {
  if (in.ConsumeBool()) return in.ConsumeFloatingPointInRange(-2.0f, 2.0f);
  return in.ConsumeFloatingPoint<float>();
}

}  // namespace

const host::ModuleLibrary& LoadOnce(const char* path) {
  static std::unique_ptr<host::ModuleLibrary> library;
  // Only the first call's path counts: later calls return the library already held, whatever they
  // name.
  if (library == nullptr) {
    std::string error;
    library = host::ModuleLibrary::Load(path, &error);
    if (library == nullptr) {
      std::fprintf(stderr, "cannot load %s: %s\n", path, error.c_str());
      // Ending the process here lets callers use the reference without a check.
      std::exit(1);
    }
  }
  return *library;
}

host::PatchOptions ReadOptions(FuzzedDataProvider& in) {
  host::PatchOptions options;
  options.sample_rate = in.ConsumeFloatingPointInRange(8000.0f, 192000.0f);
  // Mostly short blocks, so that an input covers many of them.
  options.block_size =
      in.ConsumeBool() ? in.ConsumeIntegralInRange(1, 64) : in.ConsumeIntegralInRange(1, MAX_BLOCK);
  // When the bool is false, the option keeps the default that PatchOptions gives it, here and for
  // the pin count.
  if (in.ConsumeBool()) options.host_version = in.ConsumeIntegral<int32_t>();
  if (in.ConsumeBool()) options.pin_count = in.ConsumeIntegralInRange(0, 40);
  options.start_clock = in.ConsumeIntegral<uint32_t>();
  options.null_callback = in.ConsumeIntegralInRange(0, 15) == 0;
  options.no_shared_block = in.ConsumeBool();
  options.notify_gui_inside_set = in.ConsumeBool();
  return options;
}

// Both references are kept, so the input and the patch must outlive the driver.
ProtocolDriver::ProtocolDriver(FuzzedDataProvider& in, host::Patch& patch)
    : m_in(in), m_patch(patch), m_start(patch.Clock()) {}

uint32_t ProtocolDriver::NearClock() {
  // With blocks of 64 at clock 1000 this gives 1000 to 1128. The unsigned sum may wrap past
  // UINT32_MAX, as start_clock can be any value.
  return m_patch.Clock() + m_in.ConsumeIntegralInRange<uint32_t>(0, 2 * m_patch.BlockSize());
}

bool ProtocolDriver::Step() {
  // An exhausted provider keeps answering with the lowest value of a range, so without this test
  // further steps would go on taking case 0.
  if (m_in.remaining_bytes() == 0) return false;
  switch (m_in.ConsumeIntegralInRange(0, 8)) {
    case 0: {
      const int32_t blocks = m_in.ConsumeIntegralInRange(1, 3);
      // The budget is tested before the run, so the last run may exceed it by up to three blocks.
      // Unsigned subtraction survives a wrap: from 0xFFFFFF00 to 0x00000100 is 512 samples.
      if (m_patch.Clock() - m_start < MAX_SAMPLES) m_patch.RunBlocks(blocks);
      break;
    }
    case 1:
      SendAnyEvent();
      break;
    case 2:
    case 3:
      SetAnyValue();
      break;
    case 4:
      CallAudioOpcode();
      break;
    case 5:
      // PaintGui uses the GUI record without testing it, so this test has to come first.
      if (m_patch.GuiRecord() == nullptr) {
        m_patch.OpenGui();
      } else {
        PaintGui();
      }
      break;
    case 6:
    case 7:
      UseMouse();
      break;
    default:
      CallGuiOpcode();
      break;
  }
  return true;
}

void ProtocolDriver::SendAnyEvent() {
  // Stamped with the sample it is due at, as the host does; any type, any
  // pin number. An event also splits its block there.
  const uint32_t clock = NearClock();
  const int32_t types[] = {EVT_PIN_STATUS, EVT_MIDI, EVT_CALL_ROUTINE,
                           m_in.ConsumeIntegral<int32_t>()};
  SEModuleEvent event{};
  // The cast keeps the 32 bits: a clock of 0x80000000 or more becomes a negative stamp, and
  // casting back to uint32_t recovers it.
  event.time_stamp = static_cast<int32_t>(clock);
  // The fourth entry can happen to equal a named type, so the choice of ptr_value below tests the
  // type itself and not which entry was drawn.
  event.event_type = types[m_in.ConsumeIntegralInRange(0, 3)];
  event.int_value = m_in.ConsumeIntegral<int32_t>();
  event.int_value2 = m_in.ConsumeIntegral<int32_t>();
  // A routine address is one the module gave; the host never makes one up.
  event.ptr_value = event.event_type == EVT_CALL_ROUTINE
                        ? 0
                        : (m_in.ConsumeBool() ? m_in.ConsumeIntegralInRange(-2, 16)
                                              : m_in.ConsumeIntegral<int32_t>());
  m_patch.SendEvent(event, clock);
}

void ProtocolDriver::SetAnyValue() {
  const auto& descriptions = m_patch.Descriptions();
  // With no pins, size() - 1 would wrap and give the provider an invalid range, on which it
  // aborts.
  if (descriptions.empty()) return;
  const int32_t j = m_in.ConsumeIntegralInRange<int32_t>(0, descriptions.size() - 1);
  // A reserved pin uses up the step without setting anything.
  if (m_reserved.count(j) != 0) return;
  const host::PinDescription& d = descriptions[j];
  const host::PinId pin = host::GuiPin(j);
  std::optional<uint32_t> clock;
  if (m_in.ConsumeBool()) clock = NearClock();
  switch (d.datatype) {
    case DT_TEXT:
      m_patch.SetText(pin, m_in.ConsumeRandomLengthString(64), clock);
      break;
    case DT_ENUM:
    case DT_INT:
    case DT_BYTE:
    case DT_WORD32:
      // Half the draws pick a listed value; the others take any integer, including ones the list
      // lacks. The empty test must come first, since size() - 1 would wrap.
      if (!d.list.empty() && m_in.ConsumeBool()) {
        m_patch.SetInt(pin, d.list[m_in.ConsumeIntegralInRange<size_t>(0, d.list.size() - 1)].value,
                       clock);
      } else {
        m_patch.SetInt(pin, m_in.ConsumeIntegral<int32_t>(), clock);
      }
      break;
    case DT_FSAMPLE:
      if (m_in.ConsumeBool()) {
        m_patch.SetFloat(pin, FiniteSample(m_in), clock);
      } else {
        std::vector<float> samples(m_in.ConsumeIntegralInRange(1, 16));
        for (float& sample : samples) sample = FiniteSample(m_in);
        m_patch.SetStream(pin, std::move(samples), clock);
      }
      break;
    case DT_MIDI: {
      // Drawn in its own statement because C++ leaves the order of argument evaluation open: two
      // draws inside one call could give different values for the same input under another
      // compiler.
      const int32_t word = m_in.ConsumeIntegral<int32_t>();
      m_patch.SendMidi(pin, word, m_in.ConsumeIntegral<int32_t>(), clock);
      break;
    }
    default:
      break;
  }
}

void ProtocolDriver::CallAudioOpcode() {
  SEModuleInstance* record = m_patch.AudioRecord();
  if (record == nullptr) return;
  // Open and close are the lifecycle, sample rate and block size come with
  // the start-up (the buffers are sized by them), and 7 and 10 are traps
  // that a diagnostic build reports by design.
  const int32_t opcodes[] = {MODOP_GET_PIN_PROPERTIES,
                             MODOP_HOST_NOTICE,
                             MODOP_HOST_MESSAGE,
                             MODOP_GET_PROCESS_ROUTINE_INFO,
                             4,
                             5,
                             9,
                             11,
                             14,
                             m_in.ConsumeIntegralInRange(15, INT32_MAX),
                             m_in.ConsumeIntegralInRange(INT32_MIN, -1)};
  // The two random entries stay outside 0 to 14, so they cannot land on 7 or 10. Every draw in the
  // table is consumed whichever entry is chosen.
  const int32_t opcode = opcodes[m_in.ConsumeIntegralInRange<size_t>(0, std::size(opcodes) - 1)];
  const int32_t index =
      m_in.ConsumeBool() ? m_in.ConsumeIntegralInRange(-2, 16) : m_in.ConsumeIntegral<int32_t>();
  const int32_t value = m_in.ConsumeIntegral<int32_t>();
  const float opt = m_in.ConsumeFloatingPoint<float>();
  SEPinProperties properties{};
  // Only the pin properties call gets a record to fill in; the other opcodes are sent a null
  // pointer.
  void* ptr = opcode == MODOP_GET_PIN_PROPERTIES ? &properties : nullptr;
  const int32_t result = record->dispatcher(record, opcode, index, value, ptr, opt);
  if (opcode == MODOP_GET_PROCESS_ROUTINE_INFO) {
    // The 32-bit result carries an address, which works only where addresses fit in 32 bits.
    const auto* info = reinterpret_cast<const SEProcessRoutineInfo*>(static_cast<intptr_t>(result));
    FUZZ_CHECK(info != nullptr && info->kind == 1 && info->address != nullptr,
               "no routine information");
    // The address points to a stored entry, not to the routine's code, so the entry's bytes are
    // copied out before the comparison.
    SEProcessEntry entry;
    std::memcpy(&entry, info->address, sizeof entry);
    FUZZ_CHECK(entry == record->process,
               "the routine information names another routine than the record's");
  }
}

void ProtocolDriver::PaintGui() {
  SEGuiInstance* record = m_patch.GuiRecord();
  SEPanel panel{PanelSize(m_in), PanelSize(m_in)};
  int left;
  // The limit of 400 keeps the host's DC to at most 160,000 pixels. Empty or larger panels go to
  // the small fixed surface below, with the panel record still giving the drawn size.
  if (m_in.ConsumeBool() && panel.width > 0 && panel.height > 0 && panel.width <= 400 &&
      panel.height <= 400) {
    // The host's own paint, into a DC of the panel's size.
    left = ObjectsLeftBy([&] { m_patch.Paint(panel.width, panel.height); });
  } else {
    left = PaintLeftovers([&](HDC dc) {
      record->dispatcher(record, GUIOP_PAINT, static_cast<int32_t>(reinterpret_cast<intptr_t>(dc)),
                         0, &panel, 0);
    });
  }
  // A negative count fails as well: objects alive before the paint are then gone.
  FUZZ_CHECK(left == 0, "painting a %d x %d panel left %d GDI objects", panel.width, panel.height,
             left);
}

void ProtocolDriver::UseMouse() {
  SEGuiInstance* record = m_patch.GuiRecord();
  if (record == nullptr) return;
  // The panel is kept between steps, so a press, a move and a release can see the same size; half
  // the calls replace it.
  if (m_in.ConsumeBool()) {
    m_panel = SEPanel{PanelSize(m_in), PanelSize(m_in)};
  }
  const int32_t opcodes[] = {GUIOP_MOUSE_DOWN, GUIOP_MOUSE_MOVE, GUIOP_MOUSE_UP};
  const int32_t opcode = opcodes[m_in.ConsumeIntegralInRange(0, 2)];
  // Half the positions fall on or within 20 pixels of a panel of up to 400; the rest can be any
  // integer, negative ones included. Presses and releases need not pair up.
  const int32_t x =
      m_in.ConsumeBool() ? m_in.ConsumeIntegralInRange(-20, 420) : m_in.ConsumeIntegral<int32_t>();
  const int32_t y =
      m_in.ConsumeBool() ? m_in.ConsumeIntegralInRange(-20, 420) : m_in.ConsumeIntegral<int32_t>();
  record->dispatcher(record, opcode, x, y, &m_panel, m_in.ConsumeIntegral<uint8_t>());
}

void ProtocolDriver::CallGuiOpcode() {
  SEGuiInstance* record = m_patch.GuiRecord();
  if (record == nullptr) return;
  // Open and close are the lifecycle; paint needs a DC (PaintGui).
  const int32_t opcodes[] = {GUIOP_HOST_MESSAGE,
                             GUIOP_PIN_VALUE_CHANGED,
                             GUIOP_NOTICE_8,
                             GUIOP_NOTICE_9,
                             GUIOP_QUERY_10,
                             GUIOP_NOTICE_11,
                             GUIOP_NOTICE_12,
                             m_in.ConsumeIntegralInRange(13, INT32_MAX),
                             m_in.ConsumeIntegralInRange(INT32_MIN, -1)};
  // The random entries leave out 0 to 12, so they cannot repeat a number in that range that the
  // table omits on purpose.
  const int32_t opcode = opcodes[m_in.ConsumeIntegralInRange<size_t>(0, std::size(opcodes) - 1)];
  const int32_t index =
      m_in.ConsumeBool() ? m_in.ConsumeIntegralInRange(-2, 16) : m_in.ConsumeIntegral<int32_t>();
  const int32_t value = m_in.ConsumeIntegral<int32_t>();
  record->dispatcher(record, opcode, index, value, nullptr, m_in.ConsumeIntegral<int32_t>());
}
