// The records and entry shapes that cross to the host. Everything here is a
// fixed 32-bit layout that the host reads directly; the offsets are proven
// below each record.
#pragma once

#include <cstddef>
#include <cstdint>

static_assert(sizeof(void*) == 4, "the host interface is 32-bit only");

// Every function the host calls, or that calls the host, uses the C convention.
#if defined(_MSC_VER) || defined(__MINGW32__)
#define SE_CDECL __cdecl
#else
#define SE_CDECL __attribute__((cdecl))
#endif

#if defined(_WIN32)
#define SE_EXPORT extern "C" __declspec(dllexport)
#else
#define SE_EXPORT extern "C" __attribute__((visibility("default")))
#endif

constexpr int32_t SE_SDK_VERSION = 2230;

constexpr int32_t MODULE_TYPE_AUDIO = 1;
constexpr int32_t MODULE_TYPE_GUI = 2;

struct SEModuleInstance;
struct SEGuiInstance;
struct SEModuleEvent;

// The host's function. `instance` is the caller's record (SEModuleInstance or
// SEGuiInstance); audio and GUI callers use separate opcode sets (SEHostOps.h).
typedef int32_t(SE_CDECL* SEHostCallback)(void* instance, int32_t opcode, int32_t index,
                                          int32_t value, void* ptr, float opt);

typedef int32_t(SE_CDECL* SEAudioDispatcher)(SEModuleInstance* instance, int32_t opcode,
                                             int32_t index, int32_t value, void* ptr, float opt);
typedef void(SE_CDECL* SEProcessEntry)(void* object, int32_t buffer_offset, int32_t sample_count);
typedef void(SE_CDECL* SEEventEntry)(void* object, SEModuleEvent* event);
typedef int32_t(SE_CDECL* SEGuiDispatcher)(SEGuiInstance* instance, int32_t opcode, int32_t index,
                                           int32_t value, void* ptr, int32_t opt);

// Filled by getModuleProperties, in memory the host owns. Texts are static.
// clang-format off
struct SEModuleInfo {
  const char* name;     // module name shown to the user
  const char* id;       // unique identifier of the module type
  const char* about;    // about text; may contain line feeds
  int32_t reserved;     // never written by a module
  int32_t flags;        // module flags; each module's own value
  int32_t sdk_version;  // framework version, always SE_SDK_VERSION
};
// clang-format on
static_assert(sizeof(SEModuleInfo) == 24, "SEModuleInfo layout");
static_assert(offsetof(SEModuleInfo, name) == 0, "SEModuleInfo layout");
static_assert(offsetof(SEModuleInfo, id) == 4, "SEModuleInfo layout");
static_assert(offsetof(SEModuleInfo, about) == 8, "SEModuleInfo layout");
static_assert(offsetof(SEModuleInfo, reserved) == 12, "SEModuleInfo layout");
static_assert(offsetof(SEModuleInfo, flags) == 16, "SEModuleInfo layout");
static_assert(offsetof(SEModuleInfo, sdk_version) == 20, "SEModuleInfo layout");

// The host-visible part of an audio module object; embedded in SEModule_base,
// which owns it and frees it on MODOP_CLOSE.
// clang-format off
struct SEModuleInstance {
  uint32_t magic;                  // marks an audio instance; per deliverable
  int32_t version;                 // always 1
  int32_t host_handle;             // the host's own value from makeModule; never interpreted
  void* object;                    // the owning SEModule_base; first argument of process/event_handler
  int32_t reserved0;               // 0
  SEAudioDispatcher dispatcher;    // host -> module operations
  SEProcessEntry process;          // current processing routine; re-read after HOSTOP_PROCESS_ROUTINE_CHANGED
  SEEventEntry event_handler;      // delivery of one due event
  int32_t reserved1[4];            // 0
  float sample_rate;               // set by MODOP_SET_SAMPLE_RATE; 44100.0 at first
  int32_t block_size;              // samples per processing call at most; set by MODOP_SET_BLOCK_SIZE
};
// clang-format on
static_assert(sizeof(SEModuleInstance) == 56, "SEModuleInstance layout");
static_assert(offsetof(SEModuleInstance, magic) == 0, "SEModuleInstance layout");
static_assert(offsetof(SEModuleInstance, version) == 4, "SEModuleInstance layout");
static_assert(offsetof(SEModuleInstance, host_handle) == 8, "SEModuleInstance layout");
static_assert(offsetof(SEModuleInstance, object) == 12, "SEModuleInstance layout");
static_assert(offsetof(SEModuleInstance, reserved0) == 16, "SEModuleInstance layout");
static_assert(offsetof(SEModuleInstance, dispatcher) == 20, "SEModuleInstance layout");
static_assert(offsetof(SEModuleInstance, process) == 24, "SEModuleInstance layout");
static_assert(offsetof(SEModuleInstance, event_handler) == 28, "SEModuleInstance layout");
static_assert(offsetof(SEModuleInstance, reserved1) == 32, "SEModuleInstance layout");
static_assert(offsetof(SEModuleInstance, sample_rate) == 48, "SEModuleInstance layout");
static_assert(offsetof(SEModuleInstance, block_size) == 52, "SEModuleInstance layout");

// The panel record the host passes by address with paint and mouse opcodes:
// the panel's size comes first; nothing after it is read. Owned by the host
// and lent for the call.
struct SEPanel {
  int32_t width;   // pixels
  int32_t height;  // pixels
};
static_assert(sizeof(SEPanel) == 8, "SEPanel layout");
static_assert(offsetof(SEPanel, height) == 4, "SEPanel layout");

// The GUI hooks take the panel record as its words: panel[SE_PANEL_WIDTH]
// and panel[SE_PANEL_HEIGHT] are the two fields above.
constexpr int SE_PANEL_WIDTH = offsetof(SEPanel, width) / sizeof(int32_t);
constexpr int SE_PANEL_HEIGHT = offsetof(SEPanel, height) / sizeof(int32_t);
static_assert(SE_PANEL_WIDTH == 0 && SE_PANEL_HEIGHT == 1, "the panel's words");

constexpr uint32_t SE_GUI_MAGIC = 0x5345504D;  // the bytes "MPES" in memory order

// The host-visible part of a GUI module object; embedded in SEGUI_base, which
// owns it and frees it on GUIOP_CLOSE.
// clang-format off
struct SEGuiInstance {
  uint32_t magic;              // SE_GUI_MAGIC in every deliverable
  int32_t version;             // always 1
  SEGuiDispatcher dispatcher;  // host -> GUI operations
  int32_t host_handle;         // the host's own value from makeModule; never interpreted
  void* object;                // the owning SEGUI_base
  int32_t reserved[5];         // 0
};
// clang-format on
static_assert(sizeof(SEGuiInstance) == 40, "SEGuiInstance layout");
static_assert(offsetof(SEGuiInstance, magic) == 0, "SEGuiInstance layout");
static_assert(offsetof(SEGuiInstance, version) == 4, "SEGuiInstance layout");
static_assert(offsetof(SEGuiInstance, dispatcher) == 8, "SEGuiInstance layout");
static_assert(offsetof(SEGuiInstance, host_handle) == 12, "SEGuiInstance layout");
static_assert(offsetof(SEGuiInstance, object) == 16, "SEGuiInstance layout");
static_assert(offsetof(SEGuiInstance, reserved) == 20, "SEGuiInstance layout");

// Returned by MODOP_GET_PROCESS_ROUTINE_INFO: one static record per library,
// overwritten by every request.
// clang-format off
struct SEProcessRoutineInfo {
  int32_t kind;     // 1
  int32_t size;     // byte size of a routine handle
  void* address;    // the calling instance's m_process_routine
  int32_t reserved; // 0
};
// clang-format on
static_assert(sizeof(SEProcessRoutineInfo) == 16, "SEProcessRoutineInfo layout");

// The two exports, as the host finds them by name.
typedef int32_t(SE_CDECL* SEGetModulePropertiesFn)(int32_t module_number, SEModuleInfo* info);
typedef void*(SE_CDECL* SEMakeModuleFn)(int32_t module_number, int32_t type,
                                        SEHostCallback callback, int32_t host_handle);

// The library's instance handle, stored by the library entry point (Windows);
// null on Linux, where there is no such handle.
extern void* se_library_instance;
