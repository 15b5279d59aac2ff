// Sample files into the sample store stand-in's slots, each read straight
// into the slot's memory: a sample is held once, however long.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "file_jobs.h"
#include "sehost/sample_store.h"

namespace modrun {

// What a slot holds once loaded.
struct LoadedSample {
  std::string path;
  size_t length = 0;  // frames: the record's values a channel
  int channels = 0;
  uint32_t sample_rate = 0;  // the file's own
  float rate_factor = 1.0f;  // the file's rate over the run's: it plays at its own pitch
};

// `file` into `slot` of `store` for a run at `run_rate`; the value after the
// last of each channel is its first, so that a loop closes on the start.
// The sample is the channels file.channels names, or all of a mono or
// stereo file, or a file of more mixed down to stereo with a warning.
// RunError naming the file when it holds less than two frames, or when
// memory runs out; UsageError for a channel it does not have. Loop points in
// the file, which the store does not use, warn with how to get that loop.
LoadedSample LoadSample(host::SampleStore& store, int32_t slot, const SampleFile& file,
                        uint32_t run_rate, std::vector<std::string>* warnings);

}  // namespace modrun
