#include "fixtures.h"

#include <dirent.h>
#include <grp.h>
#include <fcntl.h>
#include <glib.h>  // before smf.h, whose extern "C" block includes it
#include <png.h>
#include <smf.h>
#include <sndfile.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <sstream>

#include "sehost/patch.h"

namespace modrun_test {

namespace {

// Binary mode keeps the bytes as they are. A file that cannot be opened gives an empty string, not
// an error.
std::string Slurp(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

std::string ScratchRoot() {
  const std::string root = SCRATCH;
  // The result is ignored because the directory usually exists already.
  mkdir(root.c_str(), 0777);
  return root;
}

}  // namespace

// Call it inside a running test, since the directory is named after that test. Each call empties
// the directory, so call it once per test and keep the path.
std::string ScratchDir() {
  const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string name = std::string(test->test_suite_name()) + "." + test->name();
  for (char& c : name) c = c == '/' ? '_' : c;  // parameterised names hold slashes
  const std::string dir = ScratchRoot() + "/" + name;
  // Removing the old directory first keeps files of an earlier run from satisfying a check, and
  // the mkdir below would fail on an existing one.
  EXPECT_EQ(std::system(("rm -rf '" + dir + "'").c_str()), 0);
  EXPECT_EQ(mkdir(dir.c_str(), 0777), 0) << dir;
  return dir;
}

namespace {

// Replaces the calling process, so it is for the child after fork only.
[[noreturn]] void ExecModrun(const std::vector<std::string>& args) {
  std::vector<char*> argv{const_cast<char*>(MODRUN_PATH)};
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  // execv finds the end of the arguments by this null pointer.
  argv.push_back(nullptr);
  execv(MODRUN_PATH, argv.data());
  // Reached only when execv fails. _exit skips the exit handlers and stream buffers copied from
  // the test process; 127 is the shell's status for a command that cannot be run.
  _exit(127);
}

}  // namespace

Outcome Modrun(const std::vector<std::string>& args, const RunSetup& setup) {
  static int runs = 0;
  const std::string base =
      ScratchRoot() + "/run." + std::to_string(getpid()) + "." + std::to_string(++runs);
  const std::string out_path = base + ".out", err_path = base + ".err";
  const pid_t child = fork();
  if (child == 0) {
    const int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
    const int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
    dup2(out, STDOUT_FILENO);
    dup2(err, STDERR_FILENO);
    if (!setup.standard_input.empty()) {
      dup2(open(setup.standard_input.c_str(), O_RDONLY), STDIN_FILENO);
    }
    if (setup.file_size_limit > 0) {
      const rlimit limit{rlim_t(setup.file_size_limit), rlim_t(setup.file_size_limit)};
      setrlimit(RLIMIT_FSIZE, &limit);
    }
    for (const auto& [name, value] : setup.environment) setenv(name.c_str(), value.c_str(), 1);
    if (setup.group >= 0 && (setgroups(0, nullptr) != 0 || setgid(gid_t(setup.group)) != 0)) {
      _exit(126);
    }
    if (setup.user >= 0 && setuid(uid_t(setup.user)) != 0) _exit(126);
    ExecModrun(args);
  }
  int status = 0;
  rusage usage{};
  wait4(child, &status, 0, &usage);
  Outcome run{WIFEXITED(status) ? WEXITSTATUS(status) : -1, Slurp(out_path), Slurp(err_path),
              usage.ru_maxrss};
  unlink(out_path.c_str());
  unlink(err_path.c_str());
  return run;
}

pid_t StartModrun(const std::vector<std::string>& args) {
  const pid_t child = fork();
  if (child == 0) {
    const int null = open("/dev/null", O_RDWR);
    dup2(null, STDOUT_FILENO);
    dup2(null, STDERR_FILENO);
    // A signal that dumps core (SIGQUIT) leaves no core file about.
    const rlimit no_core{0, 0};
    setrlimit(RLIMIT_CORE, &no_core);
    ExecModrun(args);
  }
  return child;
}

std::vector<uint8_t> FileBytes(const std::string& path) {
  const std::string text = Slurp(path);
  return std::vector<uint8_t>(text.begin(), text.end());
}

void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

bool Exists(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0;
}

// The names are sorted because readdir promises no order. A directory that cannot be opened looks
// like an empty one.
std::vector<std::string> DirectoryNames(const std::string& dir) {
  std::vector<std::string> names;
  if (DIR* listing = opendir(dir.c_str())) {
    for (dirent* entry; (entry = readdir(listing)) != nullptr;) {
      const std::string name = entry->d_name;
      if (name != "." && name != "..") names.push_back(name);
    }
    closedir(listing);
  }
  std::sort(names.begin(), names.end());
  return names;
}

// A final line break adds no line: "a\nb\n" gives two, and empty text gives none.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream stream(text);
  for (std::string line; std::getline(stream, line);) lines.push_back(line);
  return lines;
}

void WriteMidi(const std::string& path, const Song& song, int end_tick) {
  smf_t* smf = smf_new();
  ASSERT_EQ(smf_set_ppqn(smf, song.ticks_per_quarter), 0);
  for (const Track& track : song.tracks) {
    smf_track_t* out = smf_track_new();
    // libsmf needs the track attached to a song before events are added by tick. The song then
    // owns it, and smf_delete frees both.
    smf_add_track(smf, out);
    for (const Event& event : track.events) {
      std::vector<uint8_t> bytes = event.bytes;
      smf_track_add_event_pulses(out, smf_event_new_from_pointer(bytes.data(), int(bytes.size())),
                                 event.tick);
    }
    ASSERT_EQ(smf_track_add_eot_pulses(out, end_tick), 0);
  }
  ASSERT_EQ(smf_save(smf, path.c_str()), 0) << path;
  smf_delete(smf);
}

Song ReadMidi(const std::string& path) {
  Song song;
  smf_t* smf = smf_load(path.c_str());
  EXPECT_NE(smf, nullptr) << path;
  if (smf == nullptr) return song;
  song.ticks_per_quarter = smf->ppqn;
  // libsmf numbers tracks and events from 1.
  for (int t = 1; t <= smf->number_of_tracks; ++t) {
    smf_track_t* in = smf_get_track_by_number(smf, t);
    Track track;
    for (int e = 1; e <= in->number_of_events; ++e) {
      smf_event_t* event = smf_track_get_event_by_number(in, e);
      track.events.push_back(
          Event{event->time_pulses,
                std::vector<uint8_t>(event->midi_buffer,
                                     event->midi_buffer + event->midi_buffer_length)});
    }
    song.tracks.push_back(track);
  }
  smf_delete(smf);
  return song;
}

// The tempo meta event holds 24 bits, high byte first: 500000 is 0x07A120 and gives 07 A1 20.
// Higher bits are dropped.
std::vector<uint8_t> Tempo(uint32_t usec_per_quarter) {
  return {0xFF,
          0x51,
          0x03,
          uint8_t(usec_per_quarter >> 16),
          uint8_t(usec_per_quarter >> 8),
          uint8_t(usec_per_quarter)};
}

// The mask drops the channel, so 0x93 counts too. Velocity 0 also passes, which ExpectRoundTrip
// treats apart.
bool IsNoteOn(const Event& event) {
  return event.bytes.size() == 3 && (event.bytes[0] & 0xF0) == 0x90;
}

void ExpectRoundTrip(const Song& in, const Song& out, const std::function<int(int)>& velocity) {
  ASSERT_EQ(out.ticks_per_quarter, in.ticks_per_quarter);
  ASSERT_EQ(out.tracks.size(), in.tracks.size());
  for (size_t t = 0; t < in.tracks.size(); ++t) {
    const std::vector<Event>& a = in.tracks[t].events;
    const std::vector<Event>& b = out.tracks[t].events;
    ASSERT_EQ(b.size(), a.size()) << "track " << t;
    for (size_t i = 0; i < a.size(); ++i) {
      SCOPED_TRACE("track " + std::to_string(t) + ", event " + std::to_string(i));
      ASSERT_EQ(b[i].tick, a[i].tick);
      // Everything but a note-on must come back byte for byte.
      if (!IsNoteOn(a[i])) {
        ASSERT_EQ(b[i].bytes, a[i].bytes);
        continue;
      }
      ASSERT_TRUE(IsNoteOn(b[i]));
      EXPECT_EQ(b[i].bytes[0], a[i].bytes[0]);
      EXPECT_EQ(b[i].bytes[1], a[i].bytes[1]);
      // A note-on with velocity 0 acts as a note-off, so no mapped velocity is expected of it.
      if (a[i].bytes[2] > 0) {
        EXPECT_EQ(b[i].bytes[2], velocity(a[i].bytes[2]));
      }
    }
  }
}

void WriteWav(const std::string& path, const Sound& sound, bool pcm16) {
  SF_INFO info{};
  info.samplerate = sound.sample_rate;
  info.channels = sound.channels;
  info.format = SF_FORMAT_WAV | (pcm16 ? SF_FORMAT_PCM_16 : SF_FORMAT_FLOAT);
  SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
  ASSERT_NE(file, nullptr) << path << ": " << sf_strerror(nullptr);
  // sf_writef_float counts frames, not samples: a stereo frame is two floats.
  EXPECT_EQ(sf_writef_float(file, sound.samples.data(), sf_count_t(sound.Frames())),
            sf_count_t(sound.Frames()));
  sf_close(file);
}

Sound ReadSound(const std::string& path) {
  SF_INFO info{};
  SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
  EXPECT_NE(file, nullptr) << path << ": " << sf_strerror(nullptr);
  Sound sound;
  if (file == nullptr) return sound;
  sound.sample_rate = info.samplerate;
  sound.channels = info.channels;
  sound.samples.resize(size_t(info.frames) * info.channels);
  EXPECT_EQ(sf_readf_float(file, sound.samples.data(), info.frames), info.frames);
  sf_close(file);
  return sound;
}

Picture ReadPng(const std::string& path) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  Picture picture;
  if (!png_image_begin_read_from_file(&image, path.c_str())) {
    ADD_FAILURE() << path << ": " << image.message;
    return picture;
  }
  image.format = PNG_FORMAT_RGB;
  // The size macro depends on the format, so the format has to be set first.
  std::vector<uint8_t> rgb(PNG_IMAGE_SIZE(image));
  EXPECT_TRUE(png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr)) << image.message;
  picture.width = int(image.width);
  picture.height = int(image.height);
  for (size_t i = 0; i + 2 < rgb.size(); i += 3) {
    // Packs a pixel as 0xRRGGBB: 255, 128, 0 becomes 0xFF8000.
    picture.pixels.push_back(uint32_t(rgb[i]) << 16 | uint32_t(rgb[i + 1]) << 8 | rgb[i + 2]);
  }
  return picture;
}

std::vector<host::PinDescription> Pins(const std::string& library) {
  std::string error;
  std::unique_ptr<host::ModuleLibrary> loaded = host::ModuleLibrary::Load(library, &error);
  EXPECT_NE(loaded, nullptr) << error;
  if (loaded == nullptr) return {};
  // Declared after the library, the patch is destroyed before it. The caller gets its own list,
  // which outlives both.
  std::unique_ptr<host::Patch> patch = host::Patch::Create(*loaded, host::PatchOptions{}, &error);
  EXPECT_NE(patch, nullptr) << error;
  return patch != nullptr ? patch->Descriptions() : std::vector<host::PinDescription>{};
}

}  // namespace modrun_test
