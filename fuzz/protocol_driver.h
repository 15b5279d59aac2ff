// The host protocol as a whole, driven from fuzz input through the reference
// host: start-up options, events of any type for any pin number, values for
// every input, blocks split at random offsets, odd dispatcher opcodes and the
// GUI's opcodes on panels of any size. It checks what holds for every module
// of the interface; the targets add what holds for their own module.
#pragma once

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <memory>
#include <set>
#include <string>

#include "sehost/module_library.h"
#include "sehost/patch.h"

// The library named by `path`, loaded once for the whole run.
const host::ModuleLibrary& LoadOnce(const char* path);

// Start-up options within what the host program gives: sample rates of
// 8000..192000 and blocks of 1..4096 samples, but any host version and pin
// count, a missing callback or shared block, either way of telling the GUI.
host::PatchOptions ReadOptions(FuzzedDataProvider& in);

class ProtocolDriver {
 public:
  ProtocolDriver(FuzzedDataProvider& in, host::Patch& patch);

  // A pin whose values the driver must not make up: they carry addresses.
  void Reserve(int32_t description) { m_reserved.insert(description); }

  // One step of the input's choice; false once the input is used up.
  bool Step();

  // A clock from the next sample to two blocks ahead.
  uint32_t NearClock();

 private:
  void SendAnyEvent();
  void SetAnyValue();
  void CallAudioOpcode();
  void PaintGui();
  void UseMouse();
  void CallGuiOpcode();

  FuzzedDataProvider& m_in;
  host::Patch& m_patch;
  std::set<int32_t> m_reserved;
  uint32_t m_start;  // the clock of the first sample
  SEPanel m_panel{100, 100};
};
