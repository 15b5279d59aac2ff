// Tamsel loaded from the built library into the reference host.
#pragma once

#include <memory>
#include <string>

#include "sehost/module_library.h"
#include "sehost/patch.h"

namespace tamsel_test {

constexpr host::PinId SHAPE_AUDIO = host::AudioPin(0);
constexpr host::PinId MIDI_IN = host::AudioPin(1);
constexpr int32_t MIDI_OUT = 2;
constexpr host::PinId SHAPE = host::GuiPin(0);
constexpr host::PinId BKGND_RGB = host::GuiPin(3);
constexpr host::PinId TEXT_RGB = host::GuiPin(4);
constexpr host::PinId LINE_RGB = host::GuiPin(5);

// The library under test, loaded once for the whole program.
const host::ModuleLibrary& Library();

// A patch whose "shape" holds `shape` from the first sample on; null (and a
// test failure) if the host could not start the module.
std::unique_ptr<host::Patch> MakePatch(const std::string& shape,
                                       const host::PatchOptions& options = {});

// The same with the editor open on it.
std::unique_ptr<host::Patch> MakeEditor(const std::string& shape,
                                        const host::PatchOptions& options = {});

}  // namespace tamsel_test
