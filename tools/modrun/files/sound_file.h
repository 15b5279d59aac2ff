// Sound files through libsndfile: WAV, AIFF, FLAC, Ogg Vorbis and the rest
// it reads; written in the format that the name's extension gives.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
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

// A sound file read a block at a time, for sound that goes straight where
// it is kept (a sample store's slot) without a whole copy on the way.
class SoundReader {
 public:
  // RunError as ReadSound's.
  explicit SoundReader(const std::string& path);
  ~SoundReader();
  SoundReader(const SoundReader&) = delete;
  SoundReader& operator=(const SoundReader&) = delete;

  uint32_t SampleRate() const { return m_sample_rate; }
  int Channels() const { return m_channels; }
  // What the header promises; Read gives no more, and may give less.
  uint64_t PromisedFrames() const { return m_promised; }
  // Up to `frames` frames, channels interleaved, into `interleaved`; 0 at the end.
  size_t Read(float* interleaved, size_t frames);
  // Back to the first frame; RunError when the file cannot go back.
  void Rewind();
  // After the last Read: the warning for a file cut short, if it was.
  void WarnIfShort(std::vector<std::string>* warnings) const;

 private:
  std::string m_path;
  void* m_file = nullptr;  // SNDFILE*, kept out of this header
  uint32_t m_sample_rate = 0;
  int m_channels = 0;
  uint64_t m_promised = 0;
  uint64_t m_read = 0;  // frames so far
  bool m_cut_short = false;
};

// What an output's name asks for: .wav (32-bit float), .aif/.aiff (32-bit
// float), .flac (24-bit), .ogg (Vorbis), any case; "-" and a stream without
// an extension (/dev/stdout, a FIFO) are WAV. `format_name`, when not empty,
// gives the format whatever the name (wav, aiff, flac, ogg), but may not
// contradict the name's own extension. UsageError naming `option` (or
// --format) otherwise.
struct SoundFormat {
  int format;               // libsndfile's major and minor format; 0: our own float WAV
  const char* description;  // "32-bit float WAV"
  bool clips;               // values beyond full scale are clipped
  uint64_t max_bytes;       // of sound data the format holds, counted as 32-bit floats
  int bits = 0;             // integer samples of this many bits, which we round; 0: float
  bool decoders_clip = false;  // the file keeps what lies beyond full scale, players do not
};
SoundFormat OutputFormat(const std::string& path, const std::string& option,
                         const std::string& format_name = "");

// The format with the sample depth that --bits and --encoding ask for, as
// sox names them: `bits` 16, 24 or 32, `encoding` signed-integer or
// floating-point (or signed, float); empty: the format's own. UsageError
// naming the options for what the format cannot hold. WAV at 32-bit float
// stays our own writer's.
SoundFormat WithDepth(const SoundFormat& format, const std::string& bits,
                      const std::string& encoding);

// Float samples to integers of `bits` bits, full scale 1.0 at 2^(bits - 1)
// as sox has it, rounded to the nearest (ties to even: a float often lies on
// a half step of 24 bits), with TPDF dither of one step when
// asked (from a fixed seed, so a run repeats to the bit), held to the range.
class Quantizer {
 public:
  Quantizer(int bits, bool dither);
  // `count` samples, each into the top `bits` bits of an int32, as
  // libsndfile's integer writes take them.
  void Convert(const float* in, int32_t* out, size_t count);

 private:
  double Random();  // uniform in [0, 1)

  int m_bits;
  bool m_dither;
  uint64_t m_state = 0x9e3779b97f4a7c15ull;
};

// The loops of a WAV file's "smpl" chunk, as samplers write them: frames
// from the start to the end, both played, and the fraction of a frame the
// loop reaches past its end (in 2^-32); none for other files.
struct SampleLoop {
  uint32_t type;  // 0 forward, 1 ping-pong, 2 backward
  uint32_t start, end;
  uint32_t fraction;
};
std::vector<SampleLoop> ReadSampleLoops(const std::string& path);

class OutputFile;

// Writes a sound file whole or not at all, a block at a time; every failure
// is a RunError in our own words.
class SoundWriter {
 public:
  // `frames`, when known, goes into a WAV's header from the start, so that
  // a stream that cannot go back (a pipe) gets a header that holds: its
  // sizes are the sound's. Otherwise, and for libsndfile's formats, such a
  // stream gets a whole copy kept in TMPDIR.
  SoundWriter(const std::string& path, const SoundFormat& format, uint32_t sample_rate,
              int channels, std::optional<uint64_t> frames = std::nullopt);
  ~SoundWriter();  // without Close, nothing is left behind
  SoundWriter(const SoundWriter&) = delete;
  SoundWriter& operator=(const SoundWriter&) = delete;

  void Write(const float* interleaved, size_t frames);
  // Samples already in the format's integers (Quantizer); for integer formats.
  void WriteInt(const int32_t* interleaved, size_t frames);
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
  std::optional<uint64_t> m_header_frames;  // what a WAV's header says already
};

// Writes a whole sound in the format its name gives.
void WriteSound(const std::string& path, const Sound& sound);

}  // namespace modrun
