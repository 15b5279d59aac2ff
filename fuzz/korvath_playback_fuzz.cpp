// Korvath, the built library, in the reference host with a sample store on
// its link (korvath_store.h): random records, gate patterns, rates, modes,
// record choices and Active switching, on blocks of any size cut at random
// samples, so that every routine meets every split. Each channel sits in an
// exactly-sized heap block, so AddressSanitizer reports any read past the
// readable value after the last; the outputs must keep to the store's values.
#include <fuzzer/FuzzedDataProvider.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "fuzz_check.h"
#include "korvath_store.h"
#include "protocol_driver.h"

namespace {

constexpr int MAX_STEPS = 48;

// Any float for a control input: mostly ratios and gate levels near the
// useful ones, sometimes any bits, infinite and NaN included.
float Control(FuzzedDataProvider& in) {
  switch (in.ConsumeIntegralInRange(0, 3)) {
    case 0:
      return in.ConsumeIntegralInRange(-40, 40) * 0.025f;  // ratios of -1..1 in quarter steps
    case 1:
      return in.ConsumeFloatingPointInRange(-1.0f, 1.0f);
    case 2: {
      const float special[] = {0.0f, -0.0f, 1e-30f, 1e30f, INFINITY, -INFINITY, NAN};
      return special[in.ConsumeIntegralInRange(0, 6)];
    }
    default:
      return in.ConsumeFloatingPoint<float>();
  }
}

class Player {
 public:
  Player(FuzzedDataProvider& in, host::Patch& patch, FuzzedStore& store)
      : m_in(in), m_patch(patch), m_store(store) {}

  host::PinId Pin(const char* name) const {
    const std::optional<host::PinId> pin = m_patch.FindPin(name);
    FUZZ_CHECK(pin.has_value(), "Korvath has no pin \"%s\"", name);
    return *pin;
  }

  std::optional<uint32_t> When() {
    if (!m_in.ConsumeBool()) return std::nullopt;
    return m_patch.Clock() + m_in.ConsumeIntegralInRange<uint32_t>(0, 2 * m_patch.BlockSize());
  }

  void Float(const char* name) {
    const host::PinId pin = Pin(name);
    if (m_in.ConsumeBool()) {
      const float value = Control(m_in);
      m_patch.SetFloat(pin, value, When());
    } else {
      std::vector<float> samples(m_in.ConsumeIntegralInRange(1, 64));
      for (float& sample : samples) sample = Control(m_in);
      m_patch.SetStream(pin, std::move(samples), When());
    }
  }

  void Int(const char* name, int32_t lowest, int32_t highest) {
    const int32_t value = m_in.ConsumeBool() ? m_in.ConsumeIntegralInRange(lowest, highest)
                                             : m_in.ConsumeIntegral<int32_t>();
    m_patch.SetInt(Pin(name), value, When());
  }

  bool Step() {
    if (m_in.remaining_bytes() == 0) return false;
    switch (m_in.ConsumeIntegralInRange(0, 11)) {
      case 0:
        m_store.Fill(m_in);
        break;
      case 1:
        m_store.Empty(m_in);
        break;
      case 2:
      case 3:
        Float("Gate/Trigger");
        break;
      case 4:
        Float("Playback Rate (ratio)");
        break;
      case 5:
        Float("Root Pitch Adjust (ratio)");
        break;
      case 6:
        Int("Sample #", 0, 5);
        break;
      case 7:
        Int("Playback Mode", 2, 6);
        break;
      case 8:
        Int(m_in.ConsumeBool() ? "Playback Mod Accuracy" : "Active", 0, 1);
        break;
      case 9:
        // Off the store and back on: a link of 0 names no table.
        if (m_in.ConsumeBool()) {
          m_patch.SetFloat(Pin(">Qorv_Sample Link"), 0.0f, When());
        } else {
          m_store.Store().Connect(m_patch, Pin(">Qorv_Sample Link"));
        }
        break;
      case 10: {
        // An event the module ignores: the host cuts the block there.
        const uint32_t clock =
            m_patch.Clock() + m_in.ConsumeIntegralInRange<uint32_t>(0, 2 * m_patch.BlockSize());
        m_patch.SendEvent(SEModuleEvent{static_cast<int32_t>(clock), 6, 0, 0, 0}, clock);
        break;
      }
      default:
        m_patch.RunBlocks(m_in.ConsumeIntegralInRange(1, 4));
        break;
    }
    return true;
  }

 private:
  FuzzedDataProvider& m_in;
  host::Patch& m_patch;
  FuzzedStore& m_store;
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  LoadOnce(KORVATH_LIBRARY);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  // The store outlives the module that reads it.
  FuzzedStore store;
  host::PatchOptions options;
  options.block_size =
      in.ConsumeBool() ? in.ConsumeIntegralInRange(1, 64) : in.ConsumeIntegralInRange(1, 512);
  options.start_clock = in.ConsumeIntegral<uint32_t>();
  std::string error;
  std::unique_ptr<host::Patch> patch =
      host::Patch::Create(LoadOnce(KORVATH_LIBRARY), options, &error);
  FUZZ_CHECK(patch != nullptr, "the host could not start Korvath: %s", error.c_str());

  Player player(in, *patch, store);
  store.Store().Connect(*patch, player.Pin(">Qorv_Sample Link"));
  patch->SetInt(player.Pin("Active"), 1);
  for (int step = 0; step < MAX_STEPS && player.Step(); ++step) {
  }
  patch->RunBlocks(1);

  store.CheckOutputs(*patch, player.Pin("Left"), player.Pin("Right"));
  FUZZ_CHECK(patch->Close(), "a close did not answer 1");
  return 0;
}
