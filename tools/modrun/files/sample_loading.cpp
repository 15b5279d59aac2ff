#include "sample_loading.h"

#include <algorithm>
#include <cmath>

#include "cli.h"
#include "player_facts.h"
#include "sound_file.h"

namespace modrun {

namespace {

constexpr size_t BLOCK_FRAMES = 4096;

// The frames the file truly holds, read through without keeping them: for
// headers that promise more than a slot could ever take.
uint64_t CountFrames(SoundReader& reader) {
  std::vector<float> block(BLOCK_FRAMES * static_cast<size_t>(reader.Channels()));
  uint64_t frames = 0;
  for (size_t got; (got = reader.Read(block.data(), BLOCK_FRAMES)) > 0;) frames += got;
  reader.Rewind();
  return frames;
}

std::string Mebibytes(uint64_t bytes) { return std::to_string((bytes + (1 << 20) - 1) >> 20); }

}  // namespace

LoadedSample LoadSample(host::SampleStore& store, int32_t slot, const SampleFile& file,
                        uint32_t run_rate, std::vector<std::string>* warnings) {
  SoundReader reader(file.path);
  const int channels = reader.Channels();
  if (channels > 2) {
    throw RunError(file.path + " has " + std::to_string(channels) +
                   " channels; a sample is mono or stereo");
  }
  // A record counts its values in 32 bits, and no promise beyond that is
  // taken at its word.
  constexpr uint64_t MOST_FRAMES = uint64_t(INT32_MAX) - 1;
  uint64_t capacity = reader.PromisedFrames();
  if (capacity > MOST_FRAMES) capacity = CountFrames(reader);
  if (capacity > MOST_FRAMES) {
    throw RunError(file.path + " holds " + std::to_string(capacity) +
                   " frames; a sample holds at most " + std::to_string(MOST_FRAMES));
  }
  host::SampleStore::Room room;
  bool reserved = store.Reserve(static_cast<size_t>(capacity), channels == 2, &room);
  if (!reserved) {
    // A damaged header may promise more than the file holds: what it does hold may fit.
    const uint64_t held = CountFrames(reader);
    if (held < capacity) {
      capacity = held;
      reserved = store.Reserve(static_cast<size_t>(capacity), channels == 2, &room);
    }
  }
  if (!reserved) {
    const uint64_t bytes = (capacity + 1) * uint64_t(channels) * sizeof(float);
    throw RunError(file.path + ": " + std::to_string(capacity) + " frames need " +
                   Mebibytes(bytes) + " MiB, more than this 32-bit program has left for samples");
  }
  // Channel by channel into the slot, through one small block.
  std::vector<float> block(BLOCK_FRAMES * static_cast<size_t>(channels));
  size_t length = 0;
  while (length < room.capacity) {
    const size_t want = std::min(BLOCK_FRAMES, room.capacity - length);
    const size_t got = reader.Read(block.data(), want);
    if (got == 0) break;
    for (size_t i = 0; i < got; ++i) {
      room.left[length + i] = block[i * channels];
      if (channels == 2) room.right[length + i] = block[i * 2 + 1];
    }
    length += got;
  }
  reader.WarnIfShort(warnings);
  if (length < 2) throw RunError(file.path + " is too short: a sample needs two frames");
  room.left[length] = room.left[0];
  if (channels == 2) room.right[length] = room.right[0];

  LoadedSample loaded;
  loaded.path = file.path;
  loaded.length = length;
  loaded.channels = channels;
  loaded.sample_rate = reader.SampleRate();
  loaded.rate_factor = static_cast<float>(double(loaded.sample_rate) / double(run_rate));
  const uint32_t loop_fraction = static_cast<uint32_t>(
      std::min(std::round(file.loop * player::FIXED_ONE), player::FIXED_ONE - 1.0));
  if (!store.Fill(slot, room, length, loaded.rate_factor, loop_fraction)) {
    throw RunError(file.path + ": " + store.Error());
  }
  return loaded;
}

}  // namespace modrun
