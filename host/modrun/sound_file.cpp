/*
 * Reads whole sound files into memory through libsndfile and writes 32-bit float WAV files.
 * Reading takes a single call, while writing keeps a SoundWriter open from its constructor through
 * Write to Close. The handle sits in m_file as a void* and is null once closed.
 */
#include "sound_file.h"

#include <sndfile.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "cli.h"

namespace modrun {

namespace {
SNDFILE* File(void* file) { return static_cast<SNDFILE*>(file); }
}  // namespace

std::vector<float> Sound::Channel(int channel) const {
  std::vector<float> values(Frames());
  // Samples are interleaved: in stereo, frame 3 of channel 1 lies at 3 * 2 + 1 = 7. The channel
  // must be below channels.
  for (size_t i = 0; i < values.size(); ++i) values[i] = samples[i * channels + channel];
  return values;
}

Sound ReadSound(const std::string& path) {
  // Opened with fopen first, so that errno can tell a missing file from an unreadable one.
  std::FILE* probe = std::fopen(path.c_str(), "rb");
  if (probe == nullptr) {
    throw RunError(errno == ENOENT ? "no such file: " + path
                                   : "cannot read " + path + ": " + std::strerror(errno));
  }
  std::fclose(probe);
  SF_INFO info{};
  SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
  if (file == nullptr) {
    throw RunError(path + " is not a sound file that libsndfile reads: " + sf_strerror(nullptr));
  }
  Sound sound;
  sound.sample_rate = static_cast<uint32_t>(info.samplerate);
  sound.channels = info.channels;
  sound.samples.resize(static_cast<size_t>(info.frames) * static_cast<size_t>(info.channels));
  const sf_count_t read = sf_readf_float(file, sound.samples.data(), info.frames);
  sf_close(file);
  // Both counts are in frames, not single values.
  if (read != info.frames) throw RunError(path + ": the file ends early");
  return sound;
}

SoundWriter::SoundWriter(const std::string& path, uint32_t sample_rate, int channels)
    : m_path(path) {
  SF_INFO info{};
  info.samplerate = static_cast<int>(sample_rate);
  info.channels = channels;
  info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
  m_file = sf_open(path.c_str(), SFM_WRITE, &info);
  if (m_file == nullptr) throw RunError("cannot write " + path + ": " + sf_strerror(nullptr));
}

SoundWriter::~SoundWriter() {
  // Finds an open file only if Close was not called, as when an exception cuts the writing short.
  if (m_file != nullptr) sf_close(File(m_file));
}

void SoundWriter::Write(const float* interleaved, size_t frames) {
  if (sf_writef_float(File(m_file), interleaved, static_cast<sf_count_t>(frames)) !=
      static_cast<sf_count_t>(frames)) {
    throw RunError("cannot write " + m_path + ": " + sf_strerror(File(m_file)));
  }
}

void SoundWriter::Close() {
  SNDFILE* file = File(m_file);
  // Cleared before closing, so the destructor does not close again after a throw and a second
  // Close does nothing.
  m_file = nullptr;
  if (file != nullptr && sf_close(file) != 0) throw RunError("cannot write " + m_path);
}

void WriteSound(const std::string& path, const Sound& sound) {
  SoundWriter writer(path, sound.sample_rate, sound.channels);
  writer.Write(sound.samples.data(), sound.Frames());
  writer.Close();
}

}  // namespace modrun
