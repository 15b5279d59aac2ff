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
#include <utility>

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

struct OutputFiles {
  std::string dir, midi, wav;
};

OutputFiles MakeFiles() {
  OutputFiles f;
  f.dir = ScratchDir();
  f.midi = f.dir + "/in.mid";
  f.wav = f.dir + "/in.wav";
  WriteMidi(f.midi, LongSong(), 4000);
  Sound tone{44100, 1, {}};
  for (int i = 0; i < 4410; ++i) tone.samples.push_back(0.5f * float((i % 100) - 50) / 50.0f);
  WriteWav(f.wav, tone);
  return f;
}

std::vector<std::string> MidiRun(const OutputFiles& f, const std::string& out) {
  return {"midi", PROBE_PATH, "--in", f.midi, "--out", out};
}
std::vector<std::string> RenderRun(const OutputFiles& f, const std::string& out) {
  return {"render", KORVATH_PATH, "--sample", f.wav, "--out", out};
}

// --out naming an input by another spelling, a hard link or a symbolic link,
// or "-" where standard output appends to an input, is refused before
// anything is read or written.
TEST(Output, NeverOneOfTheInputs) {
  const OutputFiles f = MakeFiles();
  ASSERT_EQ(link(f.midi.c_str(), (f.dir + "/hard.mid").c_str()), 0);
  ASSERT_EQ(symlink(f.wav.c_str(), (f.dir + "/soft.wav").c_str()), 0);
  const std::vector<uint8_t> midi = FileBytes(f.midi), wav = FileBytes(f.wav);
  const struct {
    std::vector<std::string> args;
    std::string message;
    std::string standard_output;  // empty: not an input
    // clang-format off
  } cases[] = {
      {MidiRun(f, f.dir + "/../" + f.dir.substr(f.dir.rfind('/') + 1) + "/in.mid"), "--in", ""},
      {MidiRun(f, f.dir + "/hard.mid"), "--in", ""},
      {RenderRun(f, f.dir + "/soft.wav"), "--sample", ""},
      {{"render", KORVATH_PATH, "--sample", f.wav, "--rate", f.wav, "--out", f.wav}, "--sample", ""},
      {MidiRun(f, "-"), "--in", f.midi},
      {RenderRun(f, "-"), "--sample", f.wav},
      {{"render", KORVATH_PATH, "--sample", f.wav, "--gate", f.midi, "--out", "-"}, "--gate",
       f.midi},
  };
  // clang-format on
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[5]);
    RunSetup setup;
    setup.standard_output = c.standard_output;
    const Outcome run = Modrun(c.args, setup);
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
  const OutputFiles f = MakeFiles();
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
    const Outcome run = Modrun(c.args, FileSizeLimit(1024));
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "modrun " + c.args[0] + ": cannot write " + c.name + ": File too large\n");
    EXPECT_EQ(DirectoryNames(f.dir), before);
    EXPECT_EQ(FileBytes(c.name), (std::vector<uint8_t>{'o', 'l', 'd'}));
  }
}

// A folder at the output's place (named with or without a final slash) and
// an empty name fail at once with what is wrong, and leave nothing behind.
TEST(Output, AFolderOrAnEmptyNameIsNoOutput) {
  const OutputFiles f = MakeFiles();
  const std::string folder = f.dir + "/folder.wav", picture = f.dir + "/picture.png";
  ASSERT_EQ(mkdir(folder.c_str(), 0777), 0);
  ASSERT_EQ(mkdir(picture.c_str(), 0777), 0);
  WriteBytes(folder + "/kept", {'k'});
  const struct {
    std::vector<std::string> args;
    std::string error;
    // clang-format off
  } cases[] = {
      {RenderRun(f, folder), "modrun render: cannot write " + folder + ": Is a directory\n"},
      {MidiRun(f, f.dir + "/"), "modrun midi: cannot write " + f.dir + "/: Is a directory\n"},
      {{"paint", TAMSEL_PATH, "--out", picture},
       "modrun paint: cannot write " + picture + ": Is a directory\n"},
      {MidiRun(f, ""), "modrun midi: cannot write \"\": an empty name names no file\n"},
  };
  // clang-format on
  const std::vector<std::string> names = DirectoryNames(f.dir);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error);
    const Outcome run = Modrun(c.args);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, c.error);
    EXPECT_EQ(DirectoryNames(f.dir), names);
    EXPECT_EQ(DirectoryNames(folder), std::vector<std::string>{"kept"});
  }
}

// An output over a file replaces it and says so; through a symbolic link
// the file it names is replaced and the link stays; the file keeps its
// permissions, and a new file gets those any new file gets, not the
// temporary file's 0600.
TEST(Output, ReplacesThroughALinkKeepingThePermissions) {
  const OutputFiles f = MakeFiles();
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
// file and ends by the signal, a core-dumping SIGQUIT too.
TEST(Output, AnInterruptedRenderLeavesNoFile) {
  const OutputFiles f = MakeFiles();
  for (int signal_number : {SIGINT, SIGTERM, SIGQUIT, SIGHUP}) {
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
  const OutputFiles f = MakeFiles();
  const Outcome midi = Modrun({"midi", PROBE_PATH, "--in", "-", "--out", "-"}, InputFrom(f.midi));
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

// A replaced file keeps its owner and group, as one written in place would:
// in a shared folder its owner must not lose the access its group gives.
// Where the system forbids that (only root may give a file away, and only
// to a group of its own), modrun replaces the file and says what changed.
TEST(Output, AReplacedFileKeepsItsOwnerAndGroupOrSaysWhy) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root, to hand files to other users";
  const OutputFiles f = MakeFiles();
  ASSERT_EQ(chmod(f.dir.c_str(), 0777), 0);
  ASSERT_EQ(chmod(f.midi.c_str(), 0644), 0);
  ASSERT_EQ(chmod(f.wav.c_str(), 0644), 0);
  constexpr uid_t OTHER_USER = 12345;
  constexpr gid_t OTHER_GROUP = 23456, USERS_OWN_GROUP = 12346;
  const std::string out = f.dir + "/shared";
  const struct {
    const char* what;
    std::vector<std::string> args;
    uid_t owner;
    gid_t group;
    long run_as_user, run_as_group;
    uid_t owner_after;
    gid_t group_after;
    std::vector<std::string> warnings;
    // clang-format off
  } cases[] = {
      {"root keeps another's owner and group", MidiRun(f, out + ".mid"),
       OTHER_USER, OTHER_GROUP, -1, -1, OTHER_USER, OTHER_GROUP, {}},
      {"root, a sound file", RenderRun(f, out + ".wav"),
       OTHER_USER, OTHER_GROUP, -1, -1, OTHER_USER, OTHER_GROUP, {}},
      {"root, a picture", {"paint", TAMSEL_PATH, "--out", out + ".png"},
       OTHER_USER, OTHER_GROUP, -1, -1, OTHER_USER, OTHER_GROUP, {}},
      {"a user keeps a group of its own", MidiRun(f, out + ".mid"),
       OTHER_USER, USERS_OWN_GROUP, OTHER_USER, USERS_OWN_GROUP, OTHER_USER, USERS_OWN_GROUP, {}},
      {"a user cannot give the file to root or to a group it is not in", MidiRun(f, out + ".mid"),
       0, OTHER_GROUP, OTHER_USER, USERS_OWN_GROUP, OTHER_USER, USERS_OWN_GROUP,
       {"modrun midi: warning: " + out + ".mid belonged to user 0; the new file belongs to user 12345, "
        "as only root may give a file away",
        "modrun midi: warning: " + out + ".mid had group 23456; the new file has group 12346, "
        "since this user may not give a file that group"}},
  };
  // clang-format on
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string& target = *(std::find(c.args.begin(), c.args.end(), "--out") + 1);
    WriteBytes(target, {'o', 'l', 'd'});
    ASSERT_EQ(chown(target.c_str(), c.owner, c.group), 0);
    ASSERT_EQ(chmod(target.c_str(), 0664), 0);
    RunSetup setup;
    setup.user = c.run_as_user;
    setup.group = c.run_as_group;
    const Outcome run = Modrun(c.args, setup);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(Lines(run.err), c.warnings);
    struct stat info {};
    ASSERT_EQ(stat(target.c_str(), &info), 0);
    EXPECT_EQ(info.st_uid, c.owner_after);
    EXPECT_EQ(info.st_gid, c.group_after);
    EXPECT_EQ(info.st_mode & 07777, 0664u);
    EXPECT_NE(FileBytes(target), (std::vector<uint8_t>{'o', 'l', 'd'}));
    unlink(target.c_str());
  }
}

// Any name the folder takes can be written and replaced: the temporary
// file's longer name is cut to fit, a character at a time. Past the
// folder's longest name, the one line says so and nothing is left.
TEST(Output, NamesUpToTheLongestTheFolderTakes) {
  const OutputFiles f = MakeFiles();
  std::string accents;
  for (int i = 0; i < 125; ++i) accents += "\xc3\xa9";  // two bytes each
  const struct {
    std::string name;
    bool replace;
    int status;
    // clang-format off
  } cases[] = {
      {std::string(243, 'a') + ".mid", false, 0},  // 247 bytes, the temporary's 255
      {std::string(244, 'b') + ".mid", false, 0},
      {std::string(247, 'c') + ".mid", true, 0},
      {std::string(251, 'd') + ".mid", false, 0},  // 255 bytes
      {std::string(251, 'e') + ".mid", true, 0},
      {accents + "x.mid", true, 0},                 // 255 bytes, cut inside a character would not do
      {std::string(252, 'f') + ".mid", false, 1},   // 256 bytes
  };
  // clang-format on
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name.size());
    const std::string path = f.dir + "/" + c.name;
    if (c.replace) WriteBytes(path, {'o', 'l', 'd'});
    std::vector<std::string> expected = DirectoryNames(f.dir);
    if (!c.replace && c.status == 0) expected.push_back(c.name);
    std::sort(expected.begin(), expected.end());
    const Outcome run = Modrun(MidiRun(f, path));
    EXPECT_EQ(run.status, c.status) << run.err;
    std::vector<std::string> names = DirectoryNames(f.dir);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, expected);
    if (c.status == 0) {
      EXPECT_EQ(FileBytes(path), FileBytes(f.midi));
      EXPECT_NE(run.out.find((c.replace ? "replaced " : "wrote ") + path + "\n"), std::string::npos)
          << run.out;
    } else {
      EXPECT_EQ(run.err, "modrun midi: cannot write " + path + ": File name too long\n");
    }
  }
}

// A symbolic link that names no file yet gets that file, as a shell's >
// makes it: the link stays, and what it names is written (through a chain
// of links, relative ones too). Where what it names cannot be, the line
// says why and nothing is made.
TEST(Output, ADanglingLinkGetsTheFileItNames) {
  const OutputFiles f = MakeFiles();
  ASSERT_EQ(mkdir((f.dir + "/sub").c_str(), 0777), 0);
  const struct {
    const char* what;
    std::vector<std::pair<std::string, std::string>> links;  // name, what it holds
    std::string target;                                      // the file written; empty: none
    std::string reason;                                      // why not, when there is none
    // clang-format off
  } cases[] = {
      {"a link beside its target", {{"a.mid", "a-target.mid"}}, "a-target.mid", ""},
      {"a relative link into a folder", {{"b.mid", "sub/b-target.mid"}}, "sub/b-target.mid", ""},
      {"an absolute link", {{"c.mid", f.dir + "/sub/c-target.mid"}}, "sub/c-target.mid", ""},
      {"a chain of links", {{"d.mid", "d2.mid"}, {"d2.mid", "sub/d-target.mid"}}, "sub/d-target.mid", ""},
      {"a link into a folder that is not there", {{"e.mid", "nowhere/e.mid"}}, "",
       "No such file or directory"},
      {"links that name each other", {{"f.mid", "g.mid"}, {"g.mid", "f.mid"}}, "",
       "Too many levels of symbolic links"},
  };
  // clang-format on
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    for (const auto& [name, holds] : c.links) {
      ASSERT_EQ(symlink(holds.c_str(), (f.dir + "/" + name).c_str()), 0);
    }
    const std::vector<std::string> before = DirectoryNames(f.dir), sub_before = DirectoryNames(f.dir + "/sub");
    const std::string link = f.dir + "/" + c.links.front().first;
    const Outcome run = Modrun(MidiRun(f, link));
    struct stat info {};
    ASSERT_EQ(lstat(link.c_str(), &info), 0);
    EXPECT_TRUE(S_ISLNK(info.st_mode));
    if (c.target.empty()) {
      EXPECT_EQ(run.status, 1);
      EXPECT_EQ(run.err, "modrun midi: cannot write " + link + ": " + c.reason + "\n");
      EXPECT_EQ(DirectoryNames(f.dir), before);
      EXPECT_EQ(DirectoryNames(f.dir + "/sub"), sub_before);
      continue;
    }
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("wrote " + link + "\n"), std::string::npos) << run.out;
    EXPECT_EQ(FileBytes(f.dir + "/" + c.target), FileBytes(f.midi));
    ASSERT_EQ(lstat((f.dir + "/" + c.target).c_str(), &info), 0);
    EXPECT_TRUE(S_ISREG(info.st_mode));
    EXPECT_EQ(DirectoryNames(f.dir).size() + DirectoryNames(f.dir + "/sub").size(),
              before.size() + sub_before.size() + 1);
  }
}

// Standard output goes through a copy in TMPDIR, so that it gets a whole
// file or nothing. When that copy cannot be made or grows past a limit,
// the line names the copy and TMPDIR, not standard output, which got nothing.
TEST(Output, AFullTmpdirIsNamedAsSuch) {
  const OutputFiles f = MakeFiles();
  const std::string tmp = f.dir + "/tmp";
  ASSERT_EQ(mkdir(tmp.c_str(), 0777), 0);
  const std::vector<std::vector<std::string>> commands = {
      MidiRun(f, "-"), RenderRun(f, "-"), {"paint", TAMSEL_PATH, "--out", "-", "--size", "400x300"}};
  const struct {
    std::string tmpdir;
    long limit;
    std::string reason;
  } cases[] = {
      {tmp, 1024, "File too large"},
      {f.dir + "/missing", 0, "No such file or directory"},
  };
  for (const auto& c : cases) {
    for (const std::vector<std::string>& args : commands) {
      SCOPED_TRACE(args[0] + " with TMPDIR " + c.tmpdir);
      RunSetup setup;
      setup.file_size_limit = c.limit;
      setup.environment = {{"TMPDIR", c.tmpdir}};
      const Outcome run = Modrun(args, setup);
      EXPECT_EQ(run.status, 1);
      EXPECT_EQ(run.err, "modrun " + args[0] + ": cannot keep the copy of standard output in " +
                             c.tmpdir + " (TMPDIR): " + c.reason + "\n");
      EXPECT_EQ(run.out, "");
      EXPECT_EQ(DirectoryNames(tmp), std::vector<std::string>{});
    }
  }
}

// A stream without a name's extension (a FIFO, /dev/stdout) gets its
// format's stream: a WAV whose header holds the sound's sizes from the
// start, since a pipe cannot be gone back on; another format through a
// whole copy. Read back through the pipe, each is the same sound as a file.
TEST(Output, StreamsGetWholeFilesOfTheirFormat) {
  const OutputFiles f = MakeFiles();
  const Outcome file = Modrun(RenderRun(f, f.dir + "/file.wav"));
  ASSERT_EQ(file.status, 0) << file.err;
  const std::vector<uint8_t> wav = FileBytes(f.dir + "/file.wav");
  const struct {
    const char* what;
    const char* name;
    std::vector<std::string> extra;
    const char* magic;
    // clang-format off
  } cases[] = {
      {"WAV by its extension", "fifo.wav", {}, "RIFF"},
      {"WAV, a stream's own", "fifo", {}, "RIFF"},
      {"FLAC by its extension", "fifo.flac", {}, "fLaC"},
      {"FLAC by --format", "fifo", {"--format", "flac"}, "fLaC"},
      {"AIFF by --format", "fifo", {"--format", "AIFF"}, "FORM"},
  };
  // clang-format on
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string fifo = f.dir + "/" + c.name;
    ASSERT_EQ(mkfifo(fifo.c_str(), 0666), 0);
    std::vector<uint8_t> through;
    std::thread reader([&] {
      const int fd = open(fifo.c_str(), O_RDONLY);
      if (fd < 0) return;
      uint8_t block[65536];
      for (ssize_t got; (got = read(fd, block, sizeof block)) > 0;) through.insert(through.end(), block, block + got);
      close(fd);
    });
    std::vector<std::string> args = RenderRun(f, fifo);
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    const Outcome run = Modrun(args);
    // A run that never opened the FIFO would leave the reader waiting for a writer.
    const int unblock = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
    if (unblock >= 0) close(unblock);
    reader.join();
    unlink(fifo.c_str());
    ASSERT_EQ(run.status, 0) << run.err;
    ASSERT_GE(through.size(), 4u);
    EXPECT_EQ(std::string(through.begin(), through.begin() + 4), c.magic);
    if (std::string(c.magic) == "RIFF") {
      EXPECT_EQ(through, wav) << "the header's sizes are the sound's";
    }
    WriteBytes(f.dir + "/through", through);
    const Sound back = ReadSound(f.dir + "/through"), whole = ReadSound(f.dir + "/file.wav");
    EXPECT_EQ(back.channels, 2);
    EXPECT_EQ(back.Frames(), whole.Frames());
  }

  // /dev/stdout is standard output by another name: the file there, the summary beside it.
  for (const char* name : {"/dev/stdout", "/dev/fd/1", "/proc/self/fd/1"}) {
    SCOPED_TRACE(name);
    const Outcome run = Modrun(RenderRun(f, name));
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(std::vector<uint8_t>(run.out.begin(), run.out.end()), wav);
    EXPECT_NE(run.err.find(std::string("wrote ") + name + ":"), std::string::npos) << run.err;
  }
  const Outcome picture = Modrun({"paint", TAMSEL_PATH, "--out", "/dev/stdout"});
  ASSERT_EQ(picture.status, 0) << picture.err;
  EXPECT_EQ(picture.out.substr(1, 3), "PNG");
}

}  // namespace
}  // namespace modrun_test
