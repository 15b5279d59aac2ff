// Sound files through libsndfile: WAV, AIFF, FLAC, Ogg Vorbis and the rest
// it reads; written in the format that the name's extension gives.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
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

// RunError naming the file when it is missing or not a sound file; a file
// shorter than its header promised is read as far as it goes, with a warning.
Sound ReadSound(const std::string& path, std::vector<std::string>* warnings);

// What an output's name asks for: .wav (32-bit float), .aif/.aiff (32-bit
// float), .flac (24-bit), .ogg (Vorbis), any case; "-" is WAV on standard
// output. UsageError naming `option` for anything else.
struct SoundFormat {
  int format;               // libsndfile's major and minor format; 0: our own float WAV
  const char* description;  // "32-bit float WAV"
  bool clips;               // values beyond full scale are clipped
  uint64_t max_bytes;       // of sound data the format holds
};
SoundFormat OutputFormat(const std::string& path, const std::string& option);

class OutputFile;

// Writes a sound file whole or not at all, a block at a time; every failure
// is a RunError in our own words.
class SoundWriter {
 public:
  SoundWriter(const std::string& path, const SoundFormat& format, uint32_t sample_rate,
              int channels);
  ~SoundWriter();  // without Close, nothing is left behind
  SoundWriter(const SoundWriter&) = delete;
  SoundWriter& operator=(const SoundWriter&) = delete;

  void Write(const float* interleaved, size_t frames);
  void Close();               // finishes the file and puts it in place
  std::string Wrote() const;  // "wrote OUT" or "replaced OUT"

 private:
  struct Io;
  std::unique_ptr<OutputFile> m_file;
  std::unique_ptr<Io> m_io;
  void* m_sound = nullptr;  // SNDFILE*, kept out of this header; null for our WAV
  int m_channels;
  uint32_t m_sample_rate;
  uint64_t m_frames = 0;  // written so far
};

// Writes a whole sound in the format its name gives.
void WriteSound(const std::string& path, const Sound& sound);

}  // namespace modrun
