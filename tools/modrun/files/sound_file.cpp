#include "sound_file.h"

#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "cli.h"
#include "output_file.h"

namespace modrun {

namespace {

SNDFILE* File(void* file) { return static_cast<SNDFILE*>(file); }

// Why libsndfile would not open a file that exists and can be read.
std::string WhyUnreadable(const std::string& path) {
  struct stat status {};
  if (stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode) && status.st_size == 0)
    return path + " is empty";
  switch (sf_error(nullptr)) {
    case SF_ERR_UNSUPPORTED_ENCODING:
      return path + " is a sound file in an encoding that libsndfile does not read";
    case SF_ERR_MALFORMED_FILE:
      return path + " is a damaged sound file: its header does not hold together";
    case SF_ERR_SYSTEM:
      return "cannot read " + path + ": " + std::strerror(errno);
    default:
      return path + " is not a sound file that libsndfile reads (WAV, AIFF, FLAC, Ogg, ...)";
  }
}

// Float WAV as most readers expect it, sox among them: a format chunk of 18
// bytes (IEEE float, no extension beyond its size field) and a fact chunk.
// libsndfile writes 16 bytes there, or the extensible form, at both of which
// sox 14.4 warns.
constexpr uint32_t FLOAT_WAV_HEADER = 58;
constexpr uint16_t WAVE_FORMAT_IEEE_FLOAT = 3;
// Offsets of the three fields that depend on the length. RIFF and WAVE take 12 bytes, the format
// chunk 8 + 18, so fact starts at 38 and its frame count at 46; data starts at 50 and its size at
// 54. They must move together with any change to FloatWavHeader.
constexpr size_t RIFF_SIZE_AT = 4, FACT_FRAMES_AT = 46, DATA_SIZE_AT = 54;

void PutLittle(std::vector<uint8_t>& out, uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// For 100 stereo frames at 48000 Hz, block is 8 bytes, data 800, the RIFF size 850 and the byte
// rate 384000. The header's length does not depend on frames, which lets Close patch it in place.
std::vector<uint8_t> FloatWavHeader(uint32_t sample_rate, int channels, uint64_t frames) {
  const uint32_t block = 4 * static_cast<uint32_t>(channels);
  const uint32_t data = static_cast<uint32_t>(frames * block);
  std::vector<uint8_t> h{'R', 'I', 'F', 'F'};
  // The RIFF size leaves out its own 8 bytes, the tag and the size field.
  PutLittle(h, FLOAT_WAV_HEADER - 8 + data, 4);
  h.insert(h.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
  PutLittle(h, 18, 4);
  PutLittle(h, WAVE_FORMAT_IEEE_FLOAT, 2);
  PutLittle(h, static_cast<uint32_t>(channels), 2);
  PutLittle(h, sample_rate, 4);
  PutLittle(h, sample_rate * block, 4);
  PutLittle(h, block, 2);
  PutLittle(h, 32, 2);
  PutLittle(h, 0, 2);  // no extension
  h.insert(h.end(), {'f', 'a', 'c', 't'});
  PutLittle(h, 4, 4);
  PutLittle(h, static_cast<uint32_t>(frames), 4);
  h.insert(h.end(), {'d', 'a', 't', 'a'});
  PutLittle(h, data, 4);
  return h;
}

}  // namespace

// The channel counts from 0 and must be below channels, as nothing here checks it. In stereo,
// channel 1 picks samples 1, 3, 5 and so on.
std::vector<float> Sound::Channel(int channel) const {
  std::vector<float> values(Frames());
  for (size_t i = 0; i < values.size(); ++i) values[i] = samples[i * channels + channel];
  return values;
}

SoundReader::SoundReader(const std::string& path) : m_path(path) {
  std::FILE* probe = std::fopen(path.c_str(), "rb");
  if (probe == nullptr) {
    throw CannotOpen(path);
  }
  std::fclose(probe);
  SF_INFO info{};
  SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
  if (file == nullptr) throw RunError(WhyUnreadable(path));
  if (info.channels < 1 || info.samplerate < 1 || info.frames < 0) {
    sf_close(file);
    throw RunError(path + " is a damaged sound file: its header does not hold together");
  }
  m_file = file;
  m_sample_rate = static_cast<uint32_t>(info.samplerate);
  m_channels = info.channels;
  m_promised = static_cast<uint64_t>(info.frames);
  // libsndfile reads a file cut short as far as it goes and only notes in
  // its log that the sound's chunk was meant to be longer.
  char log[8192] = {};
  sf_command(file, SFC_GET_LOG_INFO, log, sizeof log);
  for (const char* chunk : {"\ndata : ", "\nSSND : "}) {
    const char* at = std::strstr(log, chunk);
    const char* line_end = at != nullptr ? std::strchr(at + 1, '\n') : nullptr;
    const char* should = at != nullptr ? std::strstr(at, "(should be") : nullptr;
    m_cut_short = m_cut_short || (should != nullptr && (line_end == nullptr || should < line_end));
  }
}

SoundReader::~SoundReader() { sf_close(File(m_file)); }

size_t SoundReader::Read(float* interleaved, size_t frames) {
  const sf_count_t got =
      sf_readf_float(File(m_file), interleaved, static_cast<sf_count_t>(frames));
  if (got <= 0) return 0;
  m_read += static_cast<uint64_t>(got);
  return static_cast<size_t>(got);
}

void SoundReader::Rewind() {
  if (sf_seek(File(m_file), 0, SEEK_SET) != 0) {
    throw RunError("cannot read " + m_path + " again from its start");
  }
  m_read = 0;
}

void SoundReader::WarnIfShort(std::vector<std::string>* warnings) const {
  if (m_cut_short || m_read < m_promised) {
    warnings->push_back(m_path + ": its header promises more sound than the file holds; the " +
                        std::to_string(m_read) + " frames there are read");
  }
}

Sound ReadSound(const std::string& path, std::vector<std::string>* warnings) {
  SoundReader reader(path);
  Sound sound;
  sound.sample_rate = reader.SampleRate();
  sound.channels = reader.Channels();
  // Blocks, not the header's frame count at once: a damaged header may
  // promise far more than the file holds.
  std::vector<float> block(size_t(4096) * static_cast<size_t>(sound.channels));
  for (size_t got; (got = reader.Read(block.data(), 4096)) > 0;) {
    sound.samples.insert(sound.samples.end(), block.begin(),
                         block.begin() + static_cast<std::ptrdiff_t>(got * sound.channels));
  }
  reader.WarnIfShort(warnings);
  return sound;
}

SoundFormat OutputFormat(const std::string& path, const std::string& option,
                         const std::string& format_name) {
  struct Named {
    const char* extension;
    SoundFormat format;
  };
  static const Named FORMATS[] = {
      {"wav", {0, "32-bit float WAV", false, UINT32_MAX - FLOAT_WAV_HEADER}},
      {"aiff", {SF_FORMAT_AIFF | SF_FORMAT_FLOAT, "32-bit float AIFF", false, UINT32_MAX - 1024}},
      {"aif", {SF_FORMAT_AIFF | SF_FORMAT_FLOAT, "32-bit float AIFF", false, UINT32_MAX - 1024}},
      {"flac", {SF_FORMAT_FLAC | SF_FORMAT_PCM_24, "24-bit FLAC", true, UINT64_MAX}},
      {"ogg", {SF_FORMAT_OGG | SF_FORMAT_VORBIS, "Ogg Vorbis", false, UINT64_MAX, 0, true}},
  };
  auto find = [](const std::string& extension) -> const SoundFormat* {
    for (const Named& named : FORMATS) {
      if (extension == named.extension) return &named.format;
    }
    return nullptr;
  };
  const std::string extension = path == "-" ? "" : NameExtension(path);
  const SoundFormat* by_name = find(extension);
  if (!format_name.empty()) {
    std::string lower = format_name;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const SoundFormat* given = find(lower);
    if (given == nullptr) {
      throw UsageError("--format " + Quote(format_name) + ": the formats are wav, aiff, flac and ogg");
    }
    if (by_name != nullptr && by_name->format != given->format) {
      throw UsageError("--format " + Quote(format_name) + ": " + option + " " + Quote(path) +
                       " names another format by its extension");
    }
    return *given;
  }
  if (by_name != nullptr) return *by_name;
  // A stream has no name to tell; it gets WAV, as standard output does.
  if (extension.empty() && (path == "-" || IsStreamPath(path))) return *find("wav");
  throw UsageError(option + " " + Quote(path) +
                   ": the name should end in .wav, .flac, .ogg or .aiff, which give the format"
                   " (or --format gives it)");
}

// libsndfile writes through these, so that every failure has our words and
// the system's reason.
struct SoundWriter::Io {
  int fd;
  int error = 0;

  static sf_count_t Length(void* self) {
    struct stat info {};
    return fstat(static_cast<Io*>(self)->fd, &info) == 0 ? info.st_size : -1;
  }
  static sf_count_t Seek(sf_count_t offset, int whence, void* self) {
    return lseek(static_cast<Io*>(self)->fd, static_cast<off_t>(offset), whence);
  }
  static sf_count_t Read(void* data, sf_count_t count, void* self) {
    const ssize_t got = read(static_cast<Io*>(self)->fd, data, static_cast<size_t>(count));
    return got < 0 ? 0 : got;
  }
  static sf_count_t Write(const void* data, sf_count_t count, void* self) {
    Io* io = static_cast<Io*>(self);
    if (WriteAll(io->fd, data, static_cast<size_t>(count))) return count;
    // The library only compares the answer with the count.
    if (io->error == 0) io->error = errno;
    return 0;
  }
  static sf_count_t Tell(void* self) { return lseek(static_cast<Io*>(self)->fd, 0, SEEK_CUR); }
};

SoundWriter::SoundWriter(const std::string& path, const SoundFormat& format, uint32_t sample_rate,
                         int channels, std::optional<uint64_t> frames)
    : m_file(std::make_unique<OutputFile>(path, format.format != 0 || !frames)),
      m_io(std::make_unique<Io>()),
      m_channels(channels),
      m_sample_rate(sample_rate),
      m_header_frames(format.format == 0 ? frames : std::nullopt) {
  m_io->fd = m_file->Descriptor();
  if (format.format == 0) {
    const std::vector<uint8_t> header =
        FloatWavHeader(sample_rate, channels, m_header_frames.value_or(0));
    m_file->Write(header.data(), header.size());
    return;
  }
  SF_INFO info{};
  info.samplerate = static_cast<int>(sample_rate);
  info.channels = channels;
  info.format = format.format;
  SF_VIRTUAL_IO io{&Io::Length, &Io::Seek, &Io::Read, &Io::Write, &Io::Tell};
  m_sound = sf_open_virtual(&io, SFM_WRITE, &info, m_io.get());
  if (m_sound == nullptr) {
    if (m_io->error != 0) m_file->Fail(m_io->error);
    throw RunError("cannot write " + path + ": libsndfile cannot make a " + format.description +
                   " of " + std::to_string(channels) + " channels at " +
                   std::to_string(sample_rate) + " Hz");
  }
  if (format.clips) sf_command(File(m_sound), SFC_SET_CLIPPING, nullptr, SF_TRUE);
}

SoundWriter::~SoundWriter() {
  // Reached with an open handle only if Close was not called. Closing may still write through
  // m_io, which is destroyed only after this body.
  if (m_sound != nullptr) sf_close(File(m_sound));
}

void SoundWriter::Write(const float* interleaved, size_t frames) {
  m_frames += frames;
  if (m_sound == nullptr) {
    // x86 keeps floats little-endian, as WAV does.
    m_file->Write(interleaved, frames * static_cast<size_t>(m_channels) * sizeof(float));
    return;
  }
  const sf_count_t done =
      sf_writef_float(File(m_sound), interleaved, static_cast<sf_count_t>(frames));
  // A short count without a recorded system error came from libsndfile itself, and is reported as
  // EIO.
  if (done != static_cast<sf_count_t>(frames)) m_file->Fail(m_io->error != 0 ? m_io->error : EIO);
}

void SoundWriter::Close() {
  if (m_sound == nullptr) {
    if (m_header_frames != m_frames) {
      // The sizes, now that they are known; a stream had them up front.
      if (!m_file->Seekable()) {
        throw RunError("cannot write " + m_file->Path() + ": its header counts " +
                       std::to_string(m_header_frames.value_or(0)) + " frames, " +
                       std::to_string(m_frames) + " were written");
      }
      const std::vector<uint8_t> header = FloatWavHeader(m_sample_rate, m_channels, m_frames);
      for (size_t at : {RIFF_SIZE_AT, FACT_FRAMES_AT, DATA_SIZE_AT}) {
        if (pwrite(m_io->fd, header.data() + at, 4, static_cast<off_t>(at)) != 4)
          m_file->Fail(errno);
      }
    }
    m_file->Commit();
    return;
  }
  SNDFILE* sound = File(m_sound);
  m_sound = nullptr;
  const int closed = sf_close(sound);
  if (m_io->error != 0) m_file->Fail(m_io->error);
  if (closed != 0) m_file->Fail(EIO);
  m_file->Commit();
}

void SoundWriter::WriteInt(const int32_t* interleaved, size_t frames) {
  if (m_sound == nullptr) throw RunError("cannot write " + m_file->Path() + " in integers");
  m_frames += frames;
  const sf_count_t done =
      sf_writef_int(File(m_sound), interleaved, static_cast<sf_count_t>(frames));
  if (done != static_cast<sf_count_t>(frames)) m_file->Fail(m_io->error != 0 ? m_io->error : EIO);
}

std::string SoundWriter::Wrote() const { return WroteText(*m_file); }

SoundFormat WithDepth(const SoundFormat& format, const std::string& bits,
                      const std::string& encoding) {
  if (bits.empty() && encoding.empty()) return format;
  const bool floating = encoding == "floating-point" || encoding == "float";
  if (!floating && !encoding.empty() && encoding != "signed-integer" && encoding != "signed") {
    throw UsageError("--encoding " + Quote(encoding) +
                     ": the encodings are signed-integer and floating-point");
  }
  const int type = format.format == 0 ? SF_FORMAT_WAV : format.format & SF_FORMAT_TYPEMASK;
  const std::string name = type == SF_FORMAT_WAV    ? "a WAV"
                           : type == SF_FORMAT_AIFF ? "an AIFF"
                           : type == SF_FORMAT_FLAC ? "a FLAC"
                                                    : std::string("an ") + format.description;
  if (type != SF_FORMAT_WAV && type != SF_FORMAT_AIFF && type != SF_FORMAT_FLAC) {
    throw UsageError(std::string(bits.empty() ? "--encoding" : "--bits") + ": " + name +
                     " file has no sample depth to choose");
  }
  const int depth =
      bits.empty() ? (floating ? 32 : 24) : static_cast<int>(ParseInteger(bits, "--bits", 1, 64));
  struct Depth {
    int type, depth;
    bool floating;
    int subformat;
    const char* description;
  };
  static const Depth DEPTHS[] = {
      {SF_FORMAT_WAV, 16, false, SF_FORMAT_PCM_16, "16-bit WAV"},
      {SF_FORMAT_WAV, 24, false, SF_FORMAT_PCM_24, "24-bit WAV"},
      {SF_FORMAT_WAV, 32, false, SF_FORMAT_PCM_32, "32-bit WAV"},
      {SF_FORMAT_AIFF, 16, false, SF_FORMAT_PCM_16, "16-bit AIFF"},
      {SF_FORMAT_AIFF, 24, false, SF_FORMAT_PCM_24, "24-bit AIFF"},
      {SF_FORMAT_AIFF, 32, false, SF_FORMAT_PCM_32, "32-bit AIFF"},
      {SF_FORMAT_AIFF, 32, true, SF_FORMAT_FLOAT, "32-bit float AIFF"},
      {SF_FORMAT_FLAC, 16, false, SF_FORMAT_PCM_16, "16-bit FLAC"},
      {SF_FORMAT_FLAC, 24, false, SF_FORMAT_PCM_24, "24-bit FLAC"},
  };
  // 32-bit float WAV is ours: the header that sox and the rest read.
  if (type == SF_FORMAT_WAV && depth == 32 && floating) return format;
  for (const Depth& d : DEPTHS) {
    if (d.type != type || d.depth != depth || d.floating != floating) continue;
    SoundFormat chosen = format;
    chosen.format = type | d.subformat;
    chosen.description = d.description;
    chosen.clips = !floating;
    chosen.bits = floating ? 0 : depth;
    chosen.decoders_clip = false;
    // The length check counts 32-bit floats: a header's 4 GiB hold more
    // frames of fewer bytes.
    if (type != SF_FORMAT_FLAC) {
      const uint64_t data_limit = UINT32_MAX - 1024;
      chosen.max_bytes = floating ? data_limit : data_limit / (depth / 8) * 4;
    }
    return chosen;
  }
  std::vector<std::string> integer_depths, float_depths;
  for (const Depth& d : DEPTHS) {
    if (d.type == type)
      (d.floating ? float_depths : integer_depths).push_back(std::to_string(d.depth));
  }
  if (type == SF_FORMAT_WAV) float_depths.push_back("32");
  auto either = [](const std::vector<std::string>& depths) {
    std::string list;
    for (size_t i = 0; i < depths.size(); ++i) {
      list += (i == 0 ? "" : i + 1 == depths.size() ? " or " : ", ") + depths[i];
    }
    return list;
  };
  const std::string integers = either(integer_depths), floats = either(float_depths);
  const std::string asked =
      floating ? "--encoding floating-point" + (bits.empty() ? "" : " --bits " + bits)
               : "--bits " + bits;
  throw UsageError(asked + ": " + name + " file holds integers of " + integers + " bits" +
                   (floats.empty() ? " only" : ", or floats of " + floats + " bits"));
}

Quantizer::Quantizer(int bits, bool dither) : m_bits(bits), m_dither(dither) {}

double Quantizer::Random() {
  // xorshift64*: cheap, and the same sequence on every machine.
  m_state ^= m_state >> 12;
  m_state ^= m_state << 25;
  m_state ^= m_state >> 27;
  return double((m_state * 0x2545f4914f6cdd1dull) >> 11) * (1.0 / 9007199254740992.0);
}

void Quantizer::Convert(const float* in, int32_t* out, size_t count) {
  const double scale = std::ldexp(1.0, m_bits - 1);
  const double high = scale - 1.0, low = -scale;
  const int shift = 32 - m_bits;
  for (size_t i = 0; i < count; ++i) {
    double value = double(in[i]) * scale;
    // Two uniform steps summed: triangular, one step either way.
    if (m_dither) value += Random() - Random();
    value = std::nearbyint(value);
    value = value > high ? high : value < low ? low : value;
    out[i] = static_cast<int32_t>(static_cast<uint32_t>(static_cast<int64_t>(value)) << shift);
  }
}

void WriteSound(const std::string& path, const Sound& sound) {
  SoundWriter writer(path, OutputFormat(path, "the output"), sound.sample_rate, sound.channels,
                     sound.Frames());
  writer.Write(sound.samples.data(), sound.Frames());
  writer.Close();
}

std::vector<SampleLoop> ReadSampleLoops(const std::string& path) {
  std::vector<SampleLoop> loops;
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return loops;
  auto little = [](const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
  };
  uint8_t head[12];
  if (std::fread(head, 1, 12, file) == 12 && std::memcmp(head, "RIFF", 4) == 0 &&
      std::memcmp(head + 8, "WAVE", 4) == 0) {
    // Chunk after chunk, skipping the sound, until "smpl".
    for (uint8_t chunk[8]; std::fread(chunk, 1, 8, file) == 8;) {
      const uint32_t size = little(chunk + 4);
      if (std::memcmp(chunk, "smpl", 4) != 0) {
        if (fseeko(file, off_t(size) + (size & 1), SEEK_CUR) != 0) break;
        continue;
      }
      constexpr size_t FIELDS = 36, LOOP = 24;  // the header's nine words; a loop's six
      std::vector<uint8_t> data(std::min<uint32_t>(size, 1 << 20));
      data.resize(std::fread(data.data(), 1, data.size(), file));
      if (data.size() < FIELDS) break;
      const uint32_t count = little(data.data() + 28);
      for (uint32_t k = 0; k < count && FIELDS + (k + 1) * LOOP <= data.size(); ++k) {
        const uint8_t* l = data.data() + FIELDS + k * LOOP;
        loops.push_back(SampleLoop{little(l + 4), little(l + 8), little(l + 12), little(l + 16)});
      }
      break;
    }
  }
  std::fclose(file);
  return loops;
}

}  // namespace modrun
