// The host protocol against the built Korvath library (protocol_driver.h),
// with a sample store on its link, which the driver leaves to the store: its
// value is the table's address. Whatever the host does, the outputs keep to
// the store's values (korvath_store.h).
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "fuzz_check.h"
#include "gdi_debug.h"
#include "korvath_store.h"
#include "protocol_driver.h"

namespace {

constexpr int MAX_STEPS = 48;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  gdi::SetLogging(false);  // the call log only grows
  LoadOnce(KORVATH_LIBRARY);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  // The store outlives the module that reads it.
  FuzzedStore store;
  const host::PatchOptions options = ReadOptions(in);
  std::string error;
  std::unique_ptr<host::Patch> patch =
      host::Patch::Create(LoadOnce(KORVATH_LIBRARY), options, &error);
  FUZZ_CHECK(patch != nullptr, "the host could not start Korvath: %s", error.c_str());

  ProtocolDriver driver(in, *patch);
  // A host outside the module's versions gets no pins at all.
  if (const std::optional<host::PinId> link = patch->FindPin(">Qorv_Sample Link")) {
    driver.Reserve(link->number);
    store.Store().Connect(*patch, *link);
  }
  if (const std::optional<host::PinId> active = patch->FindPin("Active")) patch->SetInt(*active, 1);

  for (int step = 0; step < MAX_STEPS && in.remaining_bytes() > 0; ++step) {
    if (in.ConsumeIntegralInRange(0, 7) == 0) {
      store.Fill(in);
    } else {
      driver.Step();
    }
  }

  const std::optional<host::PinId> left = patch->FindPin("Left");
  const std::optional<host::PinId> right = patch->FindPin("Right");
  if (left && right) store.CheckOutputs(*patch, *left, *right);
  FUZZ_CHECK(patch->Close(), "a close did not answer 1");
  return 0;
}
