// Sound files through libsndfile: WAV, AIFF, FLAC and the rest it reads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace modrun {

struct Sound {
  uint32_t sample_rate = 0;
  int channels = 0;
  std::vector<float> samples;  // frames one after another, channels interleaved; full scale is 1.0

  size_t Frames() const { return channels > 0 ? samples.size() / channels : 0; }
  std::vector<float> Channel(int channel) const;
};

// RunError naming the file when it is missing or not a sound file.
Sound ReadSound(const std::string& path);

// Writes 32-bit float WAV a block at a time.
class SoundWriter {
 public:
  SoundWriter(const std::string& path, uint32_t sample_rate, int channels);  // RunError on failure
  ~SoundWriter();
  SoundWriter(const SoundWriter&) = delete;
  SoundWriter& operator=(const SoundWriter&) = delete;

  void Write(const float* interleaved, size_t frames);  // RunError on failure
  void Close();                                         // RunError on failure

 private:
  std::string m_path;
  void* m_file = nullptr;  // SNDFILE*, kept out of this header
};

// Writes a whole sound as 32-bit float WAV.
void WriteSound(const std::string& path, const Sound& sound);

}  // namespace modrun
