// A sample store for Korvath filled from fuzz input, and what the player's
// outputs must keep to whatever the store held.
#pragma once

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <memory>

#include "sehost/patch.h"
#include "sehost/sample_store.h"

class FuzzedStore {
 public:
  FuzzedStore();

  host::SampleStore& Store() { return *m_store; }

  // New content for a slot, mostly one of the first few, which "Sample #"
  // names most often: any length from 1 to MAX_LENGTH, mono or stereo, a
  // loop fraction, a rate factor, finite values. Each channel lies in a heap
  // block of exactly its values and the one readable value after them, so
  // that AddressSanitizer reports any read beyond them.
  void Fill(FuzzedDataProvider& in);
  void Empty(FuzzedDataProvider& in);

  // Every output sample of the run is finite and lies between the smallest
  // and the largest value the store ever held, or 0 (silence), give or take
  // the rounding of one interpolation.
  void CheckOutputs(const host::Patch& patch, host::PinId left, host::PinId right) const;

  static constexpr int32_t MAX_LENGTH = 600;

 private:
  void Include(float value);

  std::unique_ptr<host::SampleStore> m_store;
  float m_lowest = 0.0f;
  float m_highest = 0.0f;
};
