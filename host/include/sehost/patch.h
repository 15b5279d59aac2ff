// One module placed in a patch: its audio instance and, on request, its GUI
// instance, driven the way the host program drives them, with everything the
// module asks of the host recorded for tests to read.
//
// Start-up (Patch::Create), in this order:
//   makeModule(0, MODULE_TYPE_AUDIO, callback, host handle)
//   MODOP_SET_SAMPLE_RATE (rate in opt), MODOP_SET_BLOCK_SIZE (size in value)
//   MODOP_GET_PIN_PROPERTIES for 0, 1, 2 ... until it answers 0, each into a
//     record cleared beforehand
//   MODOP_OPEN
//   the address of each float pin's buffer into its member
// (PatchOptions::settings_after_open moves the two settings after MODOP_OPEN.)
// The first block starts with one EVT_PIN_STATUS for every audio-side input
// pin that carries a value (every data type but MIDI), at the first sample
// and in audio pin order: PIN_STATUS_STREAMING for a streaming float input,
// PIN_STATUS_CHANGED for everything else. Whatever was scheduled for that
// sample follows, in the order it was scheduled.
//
// Values: a pin's initial value comes from its default text (absent or empty
// gives 0 or an empty text). A float pin's default text is in volts, as the
// user sees it; the sample value is a tenth of that. The host writes a value
// into the module's member when it delivers the pin's status event; a float
// input's buffer holds the new value from the event's sample on. A pin bound
// to no member keeps its value in the SEPin, out of the host's reach: it gets
// the status event only (float pins: the buffer, via HOSTOP_GET_PIN_BUFFER).
//
// Time: blocks of exactly block_size samples. Each block is split at every
// due event: process(object, offset, count) for each stretch, the events of
// one sample between two stretches, in the order they were scheduled. The
// process entry is read from the record before every call. After
// HOSTOP_SLEEP no process call is made until the module's next event, and
// the float outputs hold their last sample meanwhile.
//
// GUI: its requests name pins by description number. A text it writes
// (GUIHOSTOP_SET_PIN_TEXT) is the patch's value at once and reaches the audio
// side as an EVT_PIN_STATUS of its own at the next block's first sample.
// Every change of a GUI-side pin (IO_UI_COMMUNICATION) is told to an open
// GUI with GUIOP_PIN_VALUE_CHANGED.
//
// Requests the host does not know answer 0; every request is logged while
// PatchOptions::record is on. Whatever breaks the protocol is kept apart
// for tools to read: a process entry the module never announced, MIDI or a
// status sent outside the audio side's process and event calls.
//
// Memory lent to the module has room to spare: a float buffer has spare
// samples before and after its block (PinBuffer), a shared block spare
// entries after its own that hold SHARED_ZONE_MARK.
//
// The host handle given to makeModule is the Patch's address; the C callbacks
// find their Patch through it. HOSTOP_GET_INSTANCE_HANDLE answers the same
// value, which tells live instances apart.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// The opcodes come along: the log and the raw records are read with them.
#include "SEDispatchOps.h"
#include "SEEvents.h"
#include "SEHostOps.h"
#include "SERecords.h"
#include "sehost/image.h"
#include "sehost/lent_texts.h"
#include "sehost/module_call.h"
#include "sehost/module_library.h"
#include "sehost/pin_buffer.h"
#include "sehost/pins.h"

namespace host {

class Patch;

// What stands in every spare entry after a shared block.
constexpr int32_t SHARED_ZONE_MARK = 0x5EA1ED00;
constexpr size_t SHARED_ZONE = 64;

// Told of every call into the module and of every request either instance
// makes, so that a tool can tell the module's own work (its time, its
// allocations, what it leaves behind) from the host's. Requests come during
// start-up too, and a GUI request may bring a nested call (a pin notice).
class CallWatcher {
 public:
  virtual ~CallWatcher() = default;
  // Every kind of call the patch makes: makeModule, the opcodes of either
  // instance, process and event calls.
  virtual void CallBegins(const ModuleCall& call) = 0;
  virtual void CallEnds(const ModuleCall& call) = 0;
  virtual void RequestBegins() = 0;
  virtual void RequestEnds() = 0;
  // Around each write of the host's into a pin's member (the pointer the
  // module gave as the pin's variable): description number and address.
  // False: the write is left out (the watcher knows it would land in memory
  // the module no longer holds).
  virtual bool BindingBegins(int32_t, const void*) { return true; }
  virtual void BindingEnds() {}
};

// clang-format off
struct PatchOptions {
  float sample_rate = 44100.0f;       // MODOP_SET_SAMPLE_RATE
  int32_t block_size = 1024;          // MODOP_SET_BLOCK_SIZE; every block has exactly this many samples
  int32_t max_block_size = 0;         // room in every buffer for blocks this long (SetBlockSize); 0: block_size
  // MODOP_SET_SAMPLE_RATE and MODOP_SET_BLOCK_SIZE after MODOP_OPEN, not
  // before: the order is the host's to choose.
  bool settings_after_open = false;
  // Float inputs end at an inaccessible page, flush against the block's last
  // sample (block_size must then be the buffer's capacity).
  bool guard_input_pages = false;
  // GUIHOSTOP_GET_PIN_TEXT lends a copy flush against an inaccessible page,
  // itself made inaccessible once the outermost GUI call returns (LentTexts);
  // so is a text pin's variable once the pin's next value replaces it, and
  // the event record handed to the module once its event call returns.
  bool guard_lent_texts = false;
  int32_t host_version = 200000;      // HOSTOP_GET_HOST_VERSION
  std::optional<int32_t> pin_count;   // HOSTOP_GET_PIN_COUNT; default: one per audio-side description
  uint32_t start_clock = 0;           // clock of the first sample; near 2^32 to run across the wrap
  // makeModule gets a null callback, for the audio and the GUI instance. The
  // module then has no pins, so the host sends no status events either.
  bool null_callback = false;
  bool no_shared_block = false;       // HOSTOP_GET_SHARED_BLOCK stores nothing and answers 0
  // Process calls go on after HOSTOP_SLEEP, which a host may do: the module
  // still fills its outputs. Its choice of when to sleep then changes nothing.
  bool keep_calling_after_sleep = false;
  // GUIHOSTOP_SET_PIN_TEXT notifies the GUI (GUIOP_PIN_VALUE_CHANGED) before
  // it returns; when false, once the GUI call that made the request has returned.
  bool notify_gui_inside_set = true;
  // Keep the request log of both sides, process calls, delivered events and
  // every output sample. Off for long runs, whose recordings would grow
  // without bound: outputs are then read a block at a time (LastBlock).
  bool record = true;
  // Keep the statuses, MIDI, sleep requests and routine changes the module
  // sends. Off for a patch that plays many notes over a long run, which then
  // makes no allocation once its first blocks have run.
  bool keep_reports = true;
  // Fill every float input's buffer anew at every block. Off, a buffer that
  // already holds a static value throughout keeps it, which spares a patch
  // of many instances a write of every input in every block; a module that
  // writes into its inputs then reads its own writes back.
  bool refill_static_inputs = true;
  CallWatcher* watcher = nullptr;     // not owned; must outlive the patch
};
// clang-format on

// Names a pin. The audio side numbers only the pins it gets an SEPin for,
// which its events, requests and buffers use; the GUI side numbers every
// description. The two differ once a GUI-only description comes first.
struct PinId {
  enum class Side { Audio, Gui };
  Side side;
  int32_t number;
};
constexpr PinId AudioPin(int32_t number) { return PinId{PinId::Side::Audio, number}; }
constexpr PinId GuiPin(int32_t number) { return PinId{PinId::Side::Gui, number}; }

enum class Caller { Audio, Gui };

// One request a module made of the host.
struct CallbackEntry {
  Caller caller;
  int32_t opcode;
  int32_t index;
  int32_t value;
  intptr_t ptr;
  float opt;
  uint32_t clock;  // the host's sample clock when the request came
  int32_t result;  // what the host answered
};

struct ProcessCall {
  uint32_t clock;  // the stretch's first sample
  int32_t offset;
  int32_t count;
  SEProcessEntry entry;  // the entry called
};

// The audio instance's call a request came from: a process call's stretch
// (`count` samples from `clock`), an event call (count EVENT_CALL, at the
// event's clock), or neither (count NO_CALL).
struct CallStretch {
  static constexpr int32_t EVENT_CALL = -1;
  static constexpr int32_t NO_CALL = -2;
  uint32_t clock = 0;
  int32_t count = NO_CALL;
};

// HOSTOP_PIN_STATUS.
struct StatusReport {
  int32_t pin;
  int32_t status;
  uint32_t clock;  // the clock the module gave
  CallStretch call{};
};

// HOSTOP_SEND_MIDI.
struct MidiMessage {
  int32_t pin;
  int32_t word;
  uint32_t clock;  // the time stamp the module gave
  CallStretch call{};
};

// HOSTOP_PROCESS_ROUTINE_CHANGED, with the entry then in the record.
struct RoutineChange {
  uint32_t clock;
  SEProcessEntry entry;
};

struct PanelSize {
  int32_t width;
  int32_t height;
};

// A GUI request that changes what the host holds: a pin text written, a
// panel size or option asked for, the mouse captured or released.
struct GuiChange {
  int32_t opcode = 0;
  int32_t index = 0;
  int32_t value = 0;
  std::string text;  // GUIHOSTOP_SET_PIN_TEXT's text, as the host read it
};

// A process call whose entry the module had put in the record without
// HOSTOP_PROCESS_ROUTINE_CHANGED.
struct UnannouncedCall {
  uint32_t clock;
  SEProcessEntry entry;      // what ran
  SEProcessEntry announced;  // what the host was told last
};

// HOSTOP_SEND_MIDI or HOSTOP_PIN_STATUS from the audio instance while none of
// its process or event calls was running.
struct StraySend {
  int32_t opcode;
  int32_t pin;
  uint32_t clock;
  // The call into the module that was running then: a GUI opcode, an audio
  // dispatcher opcode, or neither (-1 for both).
  int32_t gui_opcode;
  int32_t audio_opcode;
};

// A shared block as handed out: its entries, then SHARED_ZONE spare ones.
struct SharedBlockView {
  std::string name;
  int32_t* entries;
  size_t count;
};

class Patch {
 public:
  // The start-up above. Null with *error if the module cannot be made or
  // opened; whatever was made is closed again.
  static std::unique_ptr<Patch> Create(const ModuleLibrary& library, const PatchOptions& options,
                                       std::string* error);
  Patch(const Patch&) = delete;
  Patch& operator=(const Patch&) = delete;
  ~Patch();  // closes what is open

  // makeModule(0, MODULE_TYPE_GUI, GUI callback, host handle), then GUIOP_OPEN
  // with index 1. The GUI sees the patch's current values.
  bool OpenGui();
  // GUIOP_CLOSE on the GUI instance alone, as the host does when the user
  // closes the panel; true when it answered 1. OpenGui may follow.
  bool CloseGui();
  // MODOP_CLOSE on the audio instance, GUIOP_CLOSE on the GUI instance; true
  // when each open one answered 1. Nothing reaches the module afterwards.
  bool Close();

  // --- Pins
  const std::vector<PinDescription>& Descriptions() const { return m_descriptions; }
  const PinLayout& Layout() const { return m_layout; }
  int32_t PinCount() const { return m_pin_count; }  // what HOSTOP_GET_PIN_COUNT answers
  // The first description with that name.
  std::optional<PinId> FindPin(const std::string& name) const;

  // --- Values
  // A value set here is the patch's value at once: an open GUI is sent
  // GUIOP_PIN_VALUE_CHANGED for a GUI-side pin before the call returns. The
  // audio side gets it at `clock` (no clock: the next block's first sample):
  // the member is written and EVT_PIN_STATUS delivered, PIN_STATUS_STREAMING
  // for a stream, else PIN_STATUS_CHANGED. Before the first block, a value for
  // the first sample replaces the pin's initial value instead, so the first
  // status event carries it. False (see Error()) for a pin that does not take
  // such a value, an output, or a clock that has passed.
  bool SetText(PinId pin, const std::string& text, std::optional<uint32_t> clock = std::nullopt);
  // List, DT_INT, DT_BYTE and DT_WORD32 pins; written with the member's width.
  bool SetInt(PinId pin, int32_t value, std::optional<uint32_t> clock = std::nullopt);
  // Float inputs: every sample `value` from `clock` on.
  bool SetFloat(PinId pin, float value, std::optional<uint32_t> clock = std::nullopt);
  // Float inputs: the sample at clock c is samples(c).
  bool SetStream(PinId pin, std::function<float(uint32_t clock)> samples,
                 std::optional<uint32_t> clock = std::nullopt);
  // Float inputs: samples[k] at clock + k; the last one holds after the end.
  bool SetStream(PinId pin, std::vector<float> samples,
                 std::optional<uint32_t> clock = std::nullopt);

  // The patch's value, as the GUI reads it.
  std::optional<std::string> Text(PinId pin) const;
  std::optional<int32_t> Int(PinId pin) const;
  // The text the audio side's member points at now, owned by the host; null
  // for other pins and for texts not yet delivered.
  const std::string* AudioText(PinId pin) const;

  // --- Events
  // EVT_MIDI with int_value = word, int_value2 as given and ptr_value = the
  // MIDI input's audio-side number.
  bool SendMidi(PinId pin, int32_t word, int32_t int_value2 = 0,
                std::optional<uint32_t> clock = std::nullopt);
  // Delivers `event` exactly as given (any type, pointer or time stamp) when
  // the clock reaches `clock`.
  bool SendEvent(const SEModuleEvent& event, uint32_t clock);
  // The block is split at `clock` as at an event, with nothing delivered
  // there: a host may split its work wherever it likes.
  bool SplitAt(uint32_t clock);

  // --- Running
  // Whole blocks; false once the audio instance is closed.
  bool RunBlocks(int32_t count = 1);
  // process(object, offset, 0) between blocks, which must do nothing; watched
  // and checked as every process call is.
  void RunEmptyCall(int32_t offset);
  uint32_t Clock() const { return m_clock; }             // the next sample to process
  bool Asleep() const { return m_sleeping; }             // after HOSTOP_SLEEP, until the next event
  uint32_t BlockStart() const { return m_block_start; }  // HOSTOP_GET_BLOCK_START_CLOCK
  int32_t BlockSize() const { return m_block_size; }
  float SampleRate() const { return m_sample_rate; }
  // MODOP_SET_SAMPLE_RATE and MODOP_SET_BLOCK_SIZE on the open instance,
  // between blocks. The buffers stay where they are: a block size beyond
  // their room (PatchOptions::max_block_size) is refused.
  bool SetSampleRate(float rate);
  bool SetBlockSize(int32_t size);
  int32_t InstanceHandle() const;  // HOSTOP_GET_INSTANCE_HANDLE

  // --- GUI, driven by the caller
  // Paints into a width x height memory DC with a 32 bpp top-down DIB
  // section filled with `background` (0x00RRGGBB), through GUIOP_PAINT (index
  // the HDC, ptr the panel record, which then holds this size). An empty
  // image if there is no GUI or no DC.
  Image Paint(int32_t width, int32_t height, uint32_t background = 0x00FFFFFFu);
  // As Paint, on a surface `margin` pixels larger on every side, filled with
  // `border` there: the DC's viewport origin puts the panel's (0,0) at
  // (margin, margin), as a host that paints the panel inside its window
  // does. The image is the whole surface, so what the paint drew past its
  // panel shows in the margin.
  Image PaintWithMargin(int32_t width, int32_t height, int32_t margin, uint32_t background,
                        uint32_t border);
  // GUIOP_MOUSE_* with index x, value y, ptr the panel record, opt the key
  // bits. The panel has the size of the last Paint, ResizePanel or GUI size
  // request, whichever came last; 100 x 100 before any. False without a GUI.
  bool MouseDown(int32_t x, int32_t y, int32_t key_bits = 0);
  bool MouseMove(int32_t x, int32_t y, int32_t key_bits = 0);
  bool MouseUp(int32_t x, int32_t y, int32_t key_bits = 0);
  PanelSize Panel() const { return PanelSize{m_panel.size.width, m_panel.size.height}; }
  // The user resized the panel: mouse calls carry this size from now on.
  void ResizePanel(int32_t width, int32_t height) { m_panel.size = SEPanel{width, height}; }

  // --- Recordings
  const std::vector<CallbackEntry>& Callbacks() const { return m_callbacks; }
  std::vector<CallbackEntry> Callbacks(Caller caller, int32_t opcode) const;
  const std::vector<ProcessCall>& ProcessCalls() const { return m_process_calls; }
  const std::vector<SEModuleEvent>& DeliveredEvents() const { return m_delivered; }
  // Every sample a float output produced over the run; empty for other pins.
  const std::vector<float>& Output(PinId pin) const;
  // What a float output produced in the last block, recorded or not; empty
  // for other pins.
  const PinBuffer& LastBlock(PinId pin) const;
  // The buffer of an audio-side float pin, input or output; null for others.
  PinBuffer* Buffer(PinId pin);
  const std::vector<StatusReport>& StatusReports() const { return m_status_reports; }
  const std::vector<MidiMessage>& MidiOut() const { return m_midi_out; }
  const std::vector<uint32_t>& SleepRequests() const { return m_sleep_requests; }  // their clocks
  // The call each HOSTOP_SLEEP came from, in the same order.
  const std::vector<CallStretch>& SleepCalls() const { return m_sleep_calls; }
  const std::vector<RoutineChange>& RoutineChanges() const { return m_routine_changes; }
  // The name of every HOSTOP_GET_SHARED_BLOCK request, in order.
  const std::vector<std::string>& SharedBlockRequests() const { return m_shared_block_requests; }
  // The block handed out under that name, its spare entries included, or null.
  const std::vector<int32_t>* SharedBlock(const std::string& name) const;
  std::vector<SharedBlockView> SharedBlocks();
  // The first few of each, and how many there were in all.
  const std::vector<UnannouncedCall>& UnannouncedCalls() const { return m_unannounced; }
  uint64_t UnannouncedCount() const { return m_unannounced_count; }
  const std::vector<StraySend>& StraySends() const { return m_stray_sends; }
  uint64_t StraySendCount() const { return m_stray_send_count; }
  int32_t RedrawRequests() const { return m_redraw_requests; }
  // How many GuiChange requests the GUI made, and the last of them.
  int32_t GuiChangeRequests() const { return m_gui_change_requests; }
  const GuiChange& LastGuiChange() const { return m_last_gui_change; }
  const std::vector<PanelSize>& SizeRequests() const { return m_size_requests; }
  const std::vector<int32_t>& Option4Requests() const { return m_option4_requests; }
  bool MouseCaptured() const { return m_mouse_captured; }

  // The records, for raw dispatcher calls; null once closed.
  SEModuleInstance* AudioRecord() const { return m_audio; }
  SEGuiInstance* GuiRecord() const { return m_gui; }
  // The texts lent to the GUI, with PatchOptions::guard_lent_texts; those
  // lent to the audio side as text pins' variables (by audio pin number),
  // and the event records (by the pin an event is of; -1 for none).
  const LentTexts& LentGuiTexts() const { return m_lent_texts; }
  const LentTexts& LentAudioTexts() const { return m_lent_audio_texts; }
  const LentTexts& LentEvents() const { return m_lent_events; }

  const std::string& Error() const { return m_error; }
  // The watcher the options gave, for calls a tool makes itself; may be null.
  CallWatcher* Watcher() const { return m_options.watcher; }

 private:
  struct Value {
    std::string text;
    int32_t integer = 0;
    float sample = 0.0f;
    std::function<float(uint32_t)> stream;  // set while the pin streams
  };

  // clang-format off
  struct Pin {
    int32_t description;   // the description it follows
    int32_t gui_number;    // -1 for a repeat, which the GUI cannot name
    int32_t audio_number;  // -1 for a GUI-only pin
    int32_t datatype;
    int32_t direction;
    bool gui_side;
    void* member;          // null for repeats and unbound pins
    Value initial;         // what the first status event carries
    Value value;           // the patch's value
    Value audio;           // what the audio side has been given
    PinBuffer buffer;              // float pins: one block
    std::vector<float> recording;  // float outputs: the whole run
    float last_sample = 0.0f;      // float outputs: the previous block's last sample
    bool holds_static = false;     // float inputs: the buffer holds audio.sample throughout
    char* lent_text = nullptr;     // text pins: the copy lent as the variable, when guarded
  };
  // clang-format on

  // A status event for a pin value, or an event delivered as it stands.
  struct Scheduled {
    uint32_t clock;
    int32_t pin;  // index into m_pins for a value; -1 for a plain event; SPLIT for none
    Value value;
    SEModuleEvent event;
  };

  Patch(const ModuleLibrary& library, const PatchOptions& options);
  bool Start();
  bool ReadDescriptions();
  void BuildPins();
  bool Fail(const std::string& why);

  Pin* Resolve(PinId id);
  const Pin* Resolve(PinId id) const;
  Pin* AudioPinAt(int32_t number);
  Pin* ValuePin(PinId id, bool (*accepts)(int32_t datatype), const char* kind);
  bool Assign(Pin* pin, Value value, std::optional<uint32_t> clock);
  bool IsFuture(uint32_t clock) const;
  void Schedule(Scheduled item);
  void ScheduleStartup();

  void RunBlock();
  void FillInputs();
  void RunStretch(uint32_t offset, uint32_t count);
  void CallProcess(int32_t offset, int32_t count);
  void Deliver(Scheduled& item);
  void WriteMember(Pin& pin);
  void WriteValue(Pin& pin);  // WriteMember's write itself
  char* AudioTextOf(const Pin& pin) const;
  void LendText(Pin& pin);
  bool BindingWritable(const Pin& pin);  // the watcher told, and its answer

  // The calls into the module, each told to the watcher.
  void* MakeInstance(int32_t type, SEHostCallback callback);
  int32_t CallAudio(int32_t opcode, int32_t index, int32_t value, void* ptr, float opt);
  int32_t CallGui(int32_t opcode, int32_t index, int32_t value, void* ptr, int32_t opt);
  // CallGui, then the pin notices deferred until the outermost GUI call returned.
  int32_t DispatchGui(int32_t opcode, int32_t index, int32_t value, void* ptr, int32_t opt);
  void NoteSend(int32_t opcode, int32_t pin);
  void NotifyGui(const Pin& pin);
  int32_t GuiSetsText(int32_t index, const void* text);
  int32_t ProvideSharedBlock(int32_t member_address, int32_t entries, const void* name);

  int32_t OnAudioRequest(SEModuleInstance* record, int32_t opcode, int32_t index, int32_t value,
                         void* ptr, float opt);
  int32_t OnGuiRequest(int32_t opcode, int32_t index, int32_t value, void* ptr, float opt);
  static int32_t SE_CDECL AudioCallback(void* instance, int32_t opcode, int32_t index,
                                        int32_t value, void* ptr, float opt);
  static int32_t SE_CDECL GuiCallback(void* instance, int32_t opcode, int32_t index, int32_t value,
                                      void* ptr, float opt);

  const ModuleLibrary& m_library;
  const PatchOptions m_options;
  std::string m_error;

  SEModuleInstance* m_audio = nullptr;
  SEGuiInstance* m_gui = nullptr;

  std::vector<PinDescription> m_descriptions;
  PinLayout m_layout;
  int32_t m_pin_count = 0;
  std::vector<Pin> m_pins;            // descriptions first (index = GUI number), then repeats
  std::vector<int32_t> m_audio_pins;  // audio number -> index into m_pins

  uint32_t m_clock = 0;
  uint32_t m_block_start = 0;
  bool m_running = false;  // the start-up events are scheduled
  bool m_sleeping = false;
  // By distance from m_clock, then by scheduling order. A vector keeps its
  // room, so a steady run of events allocates nothing.
  std::vector<Scheduled> m_queue;

  std::map<std::string, std::vector<int32_t>> m_shared_blocks;  // entries, then the spare zone
  float m_sample_rate;
  int32_t m_block_size;

  // What the module was doing when it called back, for the protocol's rules.
  bool m_in_module_call = false;         // a process or event call
  CallStretch m_call;                    // which one
  int32_t m_audio_opcode = -1;           // a dispatcher call on the audio record
  int32_t m_gui_opcode = -1;             // the outermost GUI call
  SEProcessEntry m_announced = nullptr;  // the entry the host was told of last
  std::vector<UnannouncedCall> m_unannounced;
  uint64_t m_unannounced_count = 0;
  std::vector<StraySend> m_stray_sends;
  uint64_t m_stray_send_count = 0;

  // The panel record lent with paint and mouse calls, with zeros after it
  // as a host's larger record would have.
  struct LentPanel {
    SEPanel size{100, 100};
    int32_t rest[6] = {};
  } m_panel;
  bool m_mouse_captured = false;
  int32_t m_gui_depth = 0;                // nesting of host -> GUI calls
  std::deque<int32_t> m_pending_notices;  // GUI numbers to notify once the GUI call returns
  LentTexts m_lent_texts;                 // with PatchOptions::guard_lent_texts
  LentTexts m_lent_audio_texts;
  LentTexts m_lent_events;

  std::vector<CallbackEntry> m_callbacks;
  std::vector<ProcessCall> m_process_calls;
  std::vector<SEModuleEvent> m_delivered;
  std::vector<StatusReport> m_status_reports;
  std::vector<MidiMessage> m_midi_out;
  std::vector<uint32_t> m_sleep_requests;
  std::vector<CallStretch> m_sleep_calls;
  std::vector<RoutineChange> m_routine_changes;
  std::vector<std::string> m_shared_block_requests;
  int32_t m_redraw_requests = 0;
  int32_t m_gui_change_requests = 0;
  GuiChange m_last_gui_change;
  std::vector<PanelSize> m_size_requests;
  std::vector<int32_t> m_option4_requests;
};

}  // namespace host
