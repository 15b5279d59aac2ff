#include "SEModule_base.h"

#include <cstring>
#include <new>

[[maybe_unused]] static const char* const kSource = "SEModule_base";

// One record for the whole library; every request overwrites it.
static SEProcessRoutineInfo routine_info;

bool ProcessRoutine::operator==(const ProcessRoutine& other) const {
  return std::memcmp(this, &other, sizeof *this) == 0;
}

int32_t SE_CDECL SEAudioDispatch(SEModuleInstance* instance, int32_t opcode, int32_t index,
                                 int32_t value, void* ptr, float opt) {
  // Nothing may unwind into the host.
  try {
    return static_cast<SEModule_base*>(instance->object)->Dispatch(opcode, index, value, ptr, opt);
  } catch (...) {
    return 0;
  }
}

void SE_CDECL SEAudioEvent(void* object, SEModuleEvent* event) {
  // The status and MIDI hooks are the module's: nothing of theirs may
  // unwind into the host either. An event whose hook throws is lost.
  try {
    static_cast<SEModule_base*>(object)->HandleEvent(event);
  } catch (...) {
  }
}

SEModule_base::SEModule_base(SEHostCallback callback, int32_t host_handle)
    : m_host_callback(callback) {
  std::memset(&m_instance, 0, offsetof(SEModuleInstance, sample_rate));
  m_instance.magic = SE_AUDIO_MAGIC;
  m_instance.version = 1;
  m_instance.host_handle = host_handle;
  m_instance.object = this;
  m_instance.dispatcher = &SEAudioDispatch;
  m_instance.event_handler = &SEAudioEvent;
  m_instance.sample_rate = 44100.0f;
  m_instance.block_size = 1024;
  m_process_routine = Routine<&SEModule_base::ProcessNothing>();
  m_instance.process = m_process_routine.entry;
}

SEModule_base::~SEModule_base() { delete[] m_pins; }

void SEModule_base::ProcessNothing(int32_t, int32_t) {}

int32_t SEModule_base::Dispatch(int32_t opcode, int32_t index, int32_t value, void* ptr,
                                float opt) {
  switch (opcode) {
    case MODOP_OPEN:
      Open();
      return 0;
    case MODOP_CLOSE:
      Close();
      delete this;
      return 1;
    case MODOP_SET_SAMPLE_RATE:
      SetSampleRate(opt);
      return 0;
    case MODOP_SET_BLOCK_SIZE:
      SetBlockSize(value);
      return 0;
    case MODOP_GET_PIN_PROPERTIES: {
      const bool exists = DescribePin(index, static_cast<SEPinProperties*>(ptr));
      // An input that is not private and is stored with the patch must be a
      // UI-communication pin.
      // The report quotes the expression as written here, spaces and all.
      // clang-format off
      SE_ASSERT(kSource, (((SEPinProperties*)ptr)->flags & IO_PATCH_STORE) == 0 || (((SEPinProperties*)ptr)->flags & IO_PRIVATE) != 0 || ((SEPinProperties*)ptr)->direction == DR_OUT || ( ( (SEPinProperties*)ptr)->flags & IO_UI_COMMUNICATION) != 0);
      // clang-format on
      return exists ? 1 : 0;
    }
    case MODOP_INVALID_7:
    case MODOP_INVALID_10:
      SE_ASSERT(kSource, false);
      return 0;
    case MODOP_HOST_NOTICE:
      OnHostNotice();
      if (index > 0) OnHostNoticeValue(index);
      return 0;
    case MODOP_HOST_MESSAGE:
      OnHostMessage(value, index, ptr);
      return 0;
    case MODOP_GET_PROCESS_ROUTINE_INFO:
      routine_info.kind = 1;
      routine_info.size = sizeof(ProcessRoutine);
      routine_info.address = &m_process_routine;
      routine_info.reserved = 0;
      return static_cast<int32_t>(reinterpret_cast<intptr_t>(&routine_info));
    default:
      return 0;
  }
}

int32_t SEModule_base::CallHost(int32_t opcode, int32_t index, int32_t value, void* ptr,
                                float opt) {
  if (m_host_callback == nullptr) return 0;
  return m_host_callback(&m_instance, opcode, index, value, ptr, opt);
}

int32_t SEModule_base::SampleClock() { return CallHost(HOSTOP_GET_SAMPLE_CLOCK); }

SEPin* SEModule_base::GetPin(int32_t index) {
  SE_ASSERT(kSource, m_pins != 0);
  return &m_pins[index];
}

void SEModule_base::SetProcessRoutine(const ProcessRoutine& routine) {
  if (routine == m_process_routine) return;
  m_process_routine = routine;
  // The record changes before the host is told, so it reads the new entry.
  m_instance.process = routine.entry;
  CallHost(HOSTOP_PROCESS_ROUTINE_CHANGED);
}

void SEModule_base::Open() {
  // A host that opens twice gets the pins built anew, not a second array.
  delete[] m_pins;
  m_pins = nullptr;
  m_initialised_pins = 0;
  const int32_t n = CallHost(HOSTOP_GET_PIN_COUNT);
  if (n > 0) m_pins = new (std::nothrow) SEPin[n];
  const int32_t pin_count = m_pins != nullptr ? n : 0;

  SEPinProperties properties;
  int32_t j = 0;
  int32_t i = 0;
  for (;;) {
    std::memset(&properties, 0, sizeof properties);
    if (!DescribePin(j, &properties) || i >= pin_count) break;
    if (IsAudioSidePin(properties.flags)) {
      m_pins[i].Init(this, i, properties.datatype, properties.variable_ptr);
      ++i;
    }
    ++j;
  }

  // Pins beyond the descriptions repeat the last one when it allows it.
  std::memset(&properties, 0, sizeof properties);
  DescribePin(j - 1, &properties);
  if (IsAudioSidePin(properties.flags) && (properties.flags & IO_REPEATABLE) != 0) {
    for (; i < pin_count; ++i) m_pins[i].Init(this, i, properties.datatype, nullptr);
  }
  m_initialised_pins = i;
}

void SEModule_base::HandleEvent(SEModuleEvent* e) {
  SE_ASSERT(kSource, e->time_stamp == SampleClock());
  switch (e->event_type) {
    case EVT_PIN_STATUS:
      // A pin that Open did not initialise has no module to call; a
      // diagnostic build still reports the host that sends such events.
      if (e->ptr_value < 0 || e->ptr_value >= m_initialised_pins) {
        SE_ASSERT(kSource, m_pins != 0);
        if (m_pins != 0) SE_ASSERT(kSource, e->ptr_value >= 0 && e->ptr_value < m_initialised_pins);
        return;
      }
      GetPin(static_cast<int32_t>(e->ptr_value))->OnStatusUpdate(e->int_value);
      return;
    case EVT_MIDI:
      OnMidiData(e->time_stamp, e->int_value, static_cast<int16_t>(e->int_value2 & 0xFFFF));
      return;
    case EVT_CALL_ROUTINE:
      if (e->ptr_value != 0) reinterpret_cast<SEEventRoutine>(e->ptr_value)(this);
      return;
    default:
      return;
  }
}

void SEModule_base::OnInputStatusChange(SEPin*) {}
void SEModule_base::Close() {}
void SEModule_base::Reserved6(int32_t, int32_t) {}
void SEModule_base::SetSampleRate(float rate) { m_instance.sample_rate = rate; }
void SEModule_base::SetBlockSize(int32_t size) { m_instance.block_size = size; }
float SEModule_base::SampleRate() { return m_instance.sample_rate; }
int32_t SEModule_base::BlockSize() { return m_instance.block_size; }
bool SEModule_base::DescribePin(int32_t, SEPinProperties*) { return false; }
bool SEModule_base::Reserved12(int32_t) { return false; }
bool SEModule_base::Reserved13(int32_t) { return false; }
void SEModule_base::OnHostNotice() {}
void SEModule_base::OnHostNoticeValue(int32_t) {}
void SEModule_base::OnMidiData(int32_t, int32_t, int16_t) {}
void SEModule_base::OnHostMessage(int32_t, int32_t, void*) {}
