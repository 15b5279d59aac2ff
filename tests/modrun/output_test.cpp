// What modrun leaves on disk: an output is whole or not there (and an older
// file at its place stays as it was), it is never one of the inputs, and
// standard input and output carry files too.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "fixtures.h"

namespace modrun_test {
namespace {

// A song long enough to outgrow a small file size limit.
Song LongSong() {
  Track track;
  for (int i = 0; i < 400; ++i) {
    track.events.push_back({10 * i, {0x90, uint8_t(40 + i % 40), uint8_t(1 + i % 127)}});
    track.events.push_back({10 * i + 5, {0x80, uint8_t(40 + i % 40), 0}});
  }
  return Song{480, {track}};
}

struct Files {
  std::string dir, midi, wav;
};

Files MakeFiles() {
  Files f;
  f.dir = ScratchDir();
  f.midi = f.dir + "/in.mid";
  f.wav = f.dir + "/in.wav";
  WriteMidi(f.midi, LongSong(), 4000);
  Sound tone{44100, 1, {}};
  for (int i = 0; i < 4410; ++i) tone.samples.push_back(0.5f * float((i % 100) - 50) / 50.0f);
  WriteWav(f.wav, tone);
  return f;
}

std::vector<std::string> MidiRun(const Files& f, const std::string& out) {
  return {"midi", PROBE_PATH, "--in", f.midi, "--out", out};
}
std::vector<std::string> RenderRun(const Files& f, const std::string& out) {
  return {"render", KORVATH_PATH, "--sample", f.wav, "--out", out};
}

// --out naming an input by another spelling, a hard link or a symbolic link
// is refused before anything is read or written.
TEST(Output, NeverOneOfTheInputs) {
  const Files f = MakeFiles();
  ASSERT_EQ(link(f.midi.c_str(), (f.dir + "/hard.mid").c_str()), 0);
  ASSERT_EQ(symlink(f.wav.c_str(), (f.dir + "/soft.wav").c_str()), 0);
  const std::vector<uint8_t> midi = FileBytes(f.midi), wav = FileBytes(f.wav);
  const struct {
    std::vector<std::string> args;
    std::string message;
    // clang-format off
  } cases[] = {
      {MidiRun(f, f.dir + "/../" + f.dir.substr(f.dir.rfind('/') + 1) + "/in.mid"), "--in"},
      {MidiRun(f, f.dir + "/hard.mid"), "--in"},
      {RenderRun(f, f.dir + "/soft.wav"), "--sample"},
      {{"render", KORVATH_PATH, "--sample", f.wav, "--rate", f.wav, "--out", f.wav}, "--sample"},
  };
  // clang-format on
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[5]);
    const Outcome run = Modrun(c.args);
    EXPECT_EQ(run.status, 2);
    ASSERT_EQ(Lines(run.err).size(), 1u) << run.err;
    EXPECT_NE(run.err.find("is the file that " + c.message), std::string::npos) << run.err;
  }
  EXPECT_EQ(FileBytes(f.midi), midi);
  EXPECT_EQ(FileBytes(f.wav), wav);
}

// A file size limit (a full disk, as the process sees it) fails the write:
// one line, status 1, no temporary file, and the file that was there before
// keeps its bytes.
TEST(Output, AFullDiskLeavesTheOldFileAndNothingElse) {
  const Files f = MakeFiles();
  const std::string out = f.dir + "/out";
  const struct {
    std::vector<std::string> args;
    std::string name;
    // clang-format off
  } cases[] = {
      {MidiRun(f, out + ".mid"), out + ".mid"},
      {RenderRun(f, out + ".wav"), out + ".wav"},
      {{"paint", TAMSEL_PATH, "--out", out + ".png", "--size", "400x300"}, out + ".png"},
  };
  // clang-format on
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WriteBytes(c.name, {'o', 'l', 'd'});
    const std::vector<std::string> before = DirectoryNames(f.dir);
    const Outcome run = Modrun(c.args, RunSetup{"", 1024});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "modrun " + c.args[0] + ": cannot write " + c.name + ": File too large\n");
    EXPECT_EQ(DirectoryNames(f.dir), before);
    EXPECT_EQ(FileBytes(c.name), (std::vector<uint8_t>{'o', 'l', 'd'}));
  }
}

// An output over a file replaces it and says so; through a symbolic link
// the file it names is replaced and the link stays; the file keeps its
// permissions, and a new file gets those any new file gets, not the
// temporary file's 0600.
TEST(Output, ReplacesThroughALinkKeepingThePermissions) {
  const Files f = MakeFiles();
  const std::string real = f.dir + "/real.mid", linked = f.dir + "/link.mid";
  WriteBytes(real, {'o', 'l', 'd'});
  ASSERT_EQ(chmod(real.c_str(), 0600), 0);
  ASSERT_EQ(symlink(real.c_str(), linked.c_str()), 0);
  const mode_t mask = umask(022);
  const Outcome run = Modrun(MidiRun(f, linked));
  const Outcome fresh = Modrun(MidiRun(f, f.dir + "/new.mid"));
  umask(mask);
  ASSERT_EQ(fresh.status, 0) << fresh.err;
  EXPECT_NE(fresh.out.find("wrote " + f.dir + "/new.mid\n"), std::string::npos) << fresh.out;
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find("replaced " + linked + "\n"), std::string::npos) << run.out;
  struct stat link_info {};
  struct stat file_info {};
  struct stat new_info {};
  ASSERT_EQ(lstat(linked.c_str(), &link_info), 0);
  EXPECT_TRUE(S_ISLNK(link_info.st_mode));
  ASSERT_EQ(stat(real.c_str(), &file_info), 0);
  EXPECT_EQ(file_info.st_mode & 0777, 0600u);
  ASSERT_EQ(stat((f.dir + "/new.mid").c_str(), &new_info), 0);
  EXPECT_EQ(new_info.st_mode & 0777, 0644u);
  const std::vector<uint8_t> bytes = FileBytes(real);
  EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + std::min<size_t>(4, bytes.size())), "MThd");
  EXPECT_EQ(DirectoryNames(f.dir),
            (std::vector<std::string>{"in.mid", "in.wav", "link.mid", "new.mid", "real.mid"}));
}

// Interrupted while it writes a long render, modrun removes its temporary
// file and ends by the signal.
TEST(Output, AnInterruptedRenderLeavesNoFile) {
  const Files f = MakeFiles();
  for (int signal_number : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(signal_number);
    const pid_t child =
        StartModrun({"render", KORVATH_PATH, "--sample", f.wav, "--out", f.dir + "/long.wav",
                     "--seconds", "3000", "--set", "Playback Mode=Repeat"});
    // Until the temporary file holds a megabyte: it is being written.
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    bool writing = false;
    while (!writing && std::chrono::steady_clock::now() < give_up) {
      for (const std::string& name : DirectoryNames(f.dir)) {
        struct stat info {};
        writing =
            writing || (name.rfind(".long.wav.", 0) == 0 &&
                        stat((f.dir + "/" + name).c_str(), &info) == 0 && info.st_size > (1 << 20));
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_TRUE(writing) << "no temporary file grew";
    kill(child, signal_number);
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal_number) << status;
    EXPECT_EQ(DirectoryNames(f.dir), (std::vector<std::string>{"in.mid", "in.wav"}));
  }
}

// "-" reads standard input and writes standard output; the summary goes to
// standard error then, and --quiet drops it.
TEST(Output, StandardInputAndOutput) {
  const Files f = MakeFiles();
  const Outcome midi = Modrun({"midi", PROBE_PATH, "--in", "-", "--out", "-"}, RunSetup{f.midi, 0});
  ASSERT_EQ(midi.status, 0) << midi.err;
  EXPECT_EQ(std::vector<uint8_t>(midi.out.begin(), midi.out.end()), FileBytes(f.midi));
  EXPECT_EQ(midi.err.rfind("standard input: format ", 0), 0u) << midi.err;
  EXPECT_NE(midi.err.find("wrote standard output"), std::string::npos) << midi.err;

  const Outcome render = Modrun({"render", KORVATH_PATH, "--sample", f.wav, "--out", "-"});
  ASSERT_EQ(render.status, 0) << render.err;
  WriteBytes(f.dir + "/piped.wav", std::vector<uint8_t>(render.out.begin(), render.out.end()));
  const Sound piped = ReadSound(f.dir + "/piped.wav");
  EXPECT_EQ(piped.channels, 2);
  EXPECT_EQ(piped.Frames(), 4410u);

  // A pipe (or a device) is written in place, never replaced by a file.
  const std::string pipe = f.dir + "/pipe.mid";
  ASSERT_EQ(mkfifo(pipe.c_str(), 0666), 0);
  const int reader = open(pipe.c_str(), O_RDONLY | O_NONBLOCK);
  const Outcome piped_midi = Modrun(MidiRun(f, pipe));
  EXPECT_EQ(piped_midi.status, 0) << piped_midi.err;
  std::vector<uint8_t> through(1 << 16);
  through.resize(size_t(std::max<ssize_t>(read(reader, through.data(), through.size()), 0)));
  close(reader);
  EXPECT_EQ(through, FileBytes(f.midi));
  struct stat pipe_info {};
  EXPECT_TRUE(stat(pipe.c_str(), &pipe_info) == 0 && S_ISFIFO(pipe_info.st_mode));

  for (const std::vector<std::string>& args : {MidiRun(f, f.dir + "/q.mid"),
                                               RenderRun(f, f.dir + "/q.wav"),
                                               {"paint", TAMSEL_PATH, "--out", f.dir + "/q.png"}}) {
    std::vector<std::string> quiet = args;
    quiet.push_back("--quiet");
    const Outcome run = Modrun(quiet);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out + run.err, "") << args[0];
    EXPECT_TRUE(Exists(*(std::find(args.begin(), args.end(), "--out") + 1))) << args[0];
  }
}

}  // namespace
}  // namespace modrun_test
