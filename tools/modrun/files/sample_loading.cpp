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

std::string Numbers(const std::vector<int>& channels) {
  std::string list;
  for (size_t i = 0; i < channels.size(); ++i) {
    list += (i == 0                     ? ""
             : i + 1 == channels.size() ? " and "
                                        : ", ") +
            std::to_string(channels[i] + 1);
  }
  return list;
}

// The file's channels (from 0) that make each channel of the sample: those
// named, all of a mono or stereo file, or more mixed down to stereo as sox
// does, the odd ones to the left and the even ones to the right.
std::vector<std::vector<int>> ChannelMix(const SampleFile& file, int channels,
                                         std::vector<std::string>* warnings) {
  std::vector<std::vector<int>> mix;
  for (int named : file.channels) {
    if (named > channels) {
      throw UsageError("--sample " + Quote(file.path) + ": channels=" + std::to_string(named) +
                       ", but it has " + std::to_string(channels) +
                       (channels == 1 ? " channel" : " channels"));
    }
    mix.push_back({named - 1});
  }
  if (!mix.empty()) return mix;
  if (channels <= 2) {
    for (int c = 0; c < channels; ++c) mix.push_back({c});
    return mix;
  }
  mix.resize(2);
  for (int c = 0; c < channels; ++c) mix[size_t(c % 2)].push_back(c);
  warnings->push_back(
      file.path + " has " + std::to_string(channels) +
      " channels: mixed down to stereo as sox does, the left the mean of channels " +
      Numbers(mix[0]) + ", the right of " + Numbers(mix[1]) + "; " + file.path +
      ":channels=1,2 takes two of them as they are");
  return mix;
}

std::string Fraction(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.6g", value);
  return text;
}

// Loop points that a sampler's file carries and the store does not use: what
// plays instead, and how to get that loop.
void WarnOfLoops(const SampleFile& file, size_t length, std::vector<std::string>* warnings) {
  const std::vector<SampleLoop> loops = ReadSampleLoops(file.path);
  if (loops.empty()) return;
  const SampleLoop& loop = loops.front();
  const double fraction = double(loop.fraction) / player::FIXED_ONE;
  const std::string loop_option = fraction > 0.0 ? ":loop=" + Fraction(fraction) : "";
  const std::string which = loops.size() > 1
                                ? "the first of its " + std::to_string(loops.size()) + " smpl loops"
                                : "its smpl loop";
  const char* kinds[] = {"", " (ping-pong)", " (backward)"};
  const std::string kind = loop.type < 3 ? kinds[loop.type] : " (of another kind)";
  const bool whole = loop.start == 0 && uint64_t(loop.end) + 1 == length;
  if (whole && loop.type == 0) {
    // The store plays that loop already; only its fraction needs saying.
    if (std::fabs(file.loop - fraction) * player::FIXED_ONE < 1.0) return;
    warnings->push_back(file.path + ": " + which +
                        " runs over the whole sample, as the store's "
                        "does, and reaches " +
                        Fraction(fraction) + " of a frame further, which " + file.path +
                        (loop_option.empty() ? ":loop=0" : loop_option) + " gives");
    return;
  }
  const uint64_t end = uint64_t(loop.end) + 1;
  warnings->push_back(
      file.path + ": " + which + kind + ", frames " + std::to_string(loop.start) + " to " +
      std::to_string(loop.end) + " of " + std::to_string(length) +
      ", is not used: the store loops the whole sample (in Repeat and Osc mode). For that loop, "
      "cut the file to those frames (sox " +
      file.path + " loop.wav trim " + std::to_string(loop.start) + "s =" + std::to_string(end) +
      "s) and give loop.wav" + loop_option);
}

}  // namespace

LoadedSample LoadSample(host::SampleStore& store, int32_t slot, const SampleFile& file,
                        uint32_t run_rate, std::vector<std::string>* warnings) {
  SoundReader reader(file.path);
  const std::vector<std::vector<int>> mix = ChannelMix(file, reader.Channels(), warnings);
  const int channels = static_cast<int>(mix.size());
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
  const size_t in_channels = static_cast<size_t>(reader.Channels());
  std::vector<float> block(BLOCK_FRAMES * in_channels);
  auto mixed = [&](size_t frame, const std::vector<int>& sources) {
    if (sources.size() == 1) return block[frame * in_channels + size_t(sources[0])];
    double sum = 0.0;
    for (int source : sources) sum += block[frame * in_channels + size_t(source)];
    return static_cast<float>(sum / double(sources.size()));
  };
  size_t length = 0;
  while (length < room.capacity) {
    const size_t want = std::min(BLOCK_FRAMES, room.capacity - length);
    const size_t got = reader.Read(block.data(), want);
    if (got == 0) break;
    for (size_t i = 0; i < got; ++i) {
      room.left[length + i] = mixed(i, mix[0]);
      if (channels == 2) room.right[length + i] = mixed(i, mix[1]);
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
  WarnOfLoops(file, length, warnings);
  return loaded;
}

}  // namespace modrun
