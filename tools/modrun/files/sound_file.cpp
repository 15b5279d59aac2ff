#include "sound_file.h"

#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "cli.h"
#include "output_file.h"

namespace modrun {

namespace {

SNDFILE* File(void* file) { return static_cast<SNDFILE*>(file); }

// Why libsndfile would not open a file that exists and can be read.
std::string WhyUnreadable(const std::string& path) {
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
constexpr size_t RIFF_SIZE_AT = 4, FACT_FRAMES_AT = 46, DATA_SIZE_AT = 54;

void PutLittle(std::vector<uint8_t>& out, uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

std::vector<uint8_t> FloatWavHeader(uint32_t sample_rate, int channels, uint64_t frames) {
  const uint32_t block = 4 * static_cast<uint32_t>(channels);
  const uint32_t data = static_cast<uint32_t>(frames * block);
  std::vector<uint8_t> h{'R', 'I', 'F', 'F'};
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
      {"ogg", {SF_FORMAT_OGG | SF_FORMAT_VORBIS, "Ogg Vorbis", false, UINT64_MAX}},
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

std::string SoundWriter::Wrote() const { return WroteText(*m_file); }

void WriteSound(const std::string& path, const Sound& sound) {
  SoundWriter writer(path, OutputFormat(path, "the output"), sound.sample_rate, sound.channels,
                     sound.Frames());
  writer.Write(sound.samples.data(), sound.Frames());
  writer.Close();
}

}  // namespace modrun
