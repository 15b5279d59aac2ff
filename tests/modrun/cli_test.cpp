// The command line itself: help, bad usage, failed runs and their messages,
// and what info prints.
#include <sys/stat.h>

#include <fstream>
#include <set>
#include <sstream>

#include <nlohmann/json.hpp>

#include "cli.h"
#include "fixtures.h"
#include "module_setup.h"
#include "sehost/module_library.h"

namespace modrun_test {
namespace {

// The parameter is the command whose help is asked for; an empty one asks the program itself, with
// --help alone.
class Commands : public ::testing::TestWithParam<const char*> {};

TEST_P(Commands, HelpGoesToStandardOutputWithStatusZero) {
  const std::string command = GetParam();
  const Outcome run = command.empty() ? Modrun({"--help"}) : Modrun({command, "--help"});
  EXPECT_EQ(run.status, 0);
  // rfind with start 0 can match at index 0 alone, so this asks whether the output begins with the
  // usage line: "usage: modrun info" for info, "usage: modrun COMMAND" for the program itself.
  // More text may follow.
  EXPECT_EQ(run.out.rfind("usage: modrun " + (command.empty() ? "COMMAND" : command), 0), 0u)
      << run.out;
  EXPECT_EQ(run.err, "");
}

// `modrun help COMMAND` prints what `modrun COMMAND --help` prints, and
// `modrun help` the general help.
TEST_P(Commands, HelpCommandIsTheCommandsHelp) {
  const std::string command = GetParam();
  const Outcome asked = command.empty() ? Modrun({"help"}) : Modrun({"help", command});
  EXPECT_EQ(asked.status, 0);
  EXPECT_EQ(asked.out, command.empty() ? Modrun({"--help"}).out : Modrun({command, "--help"}).out);
  EXPECT_NE(asked.out, "");
  EXPECT_EQ(asked.err, "");
}

INSTANTIATE_TEST_SUITE_P(Each, Commands,
                         ::testing::Values("", "info", "midi", "render", "paint", "demo", "curve",
                                           "edit", "validate", "play"));

TEST(Version, OneLineWithTheSdkVersion) {
  const Outcome run = Modrun({"--version"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out.rfind("modrun ", 0), 0u) << run.out;
  // The line break in the pattern pins the end of the number, so 22301 would not match. The count
  // below then rules out a second line.
  EXPECT_NE(run.out.find("SDK version 2230\n"), std::string::npos) << run.out;
  EXPECT_EQ(Lines(run.out).size(), 1u);
}

// One case of a failing command line: its exit status and parts of the one
// line it writes on standard error. "@dir", "@midi", "@wav" and "@text" stand
// for the suite's files.
struct Failure {
  // The arguments after the program name. Table rows may hold the "@" names, which Expand turns
  // into paths when the test runs; SetErrors builds its cases with real paths.
  std::vector<std::string> args;
  // The tables expect 2 where the command line is refused and 1 where the run itself fails.
  int status;
  std::vector<std::string> message;  // every one of these in the line
};
// googletest finds this overload by argument-dependent lookup and shows a case as its command line
// instead of the bytes of the struct.
void PrintTo(const Failure& f, std::ostream* os) {
  for (const std::string& arg : f.args) *os << arg << " ";
}

// Files the cases name, made once for the suite.
struct Files {
  std::string dir, midi, wav, text;
};

const Files& TestFiles() {
  static const Files files = [] {
    Files f;
    f.dir = std::string(SCRATCH) + "/cli_files";
    std::system(("mkdir -p '" + f.dir + "'").c_str());
    f.midi = f.dir + "/notes.mid";
    f.wav = f.dir + "/tone.wav";
    f.text = f.dir + "/readme.txt";
    WriteMidi(f.midi, Song{480, {Track{{{0, {0x90, 60, 100}}, {480, {0x80, 60, 0}}}}}}, 960);
    WriteWav(f.wav, Sound{44100, 1, {0.5f, -0.5f, 0.25f, -0.25f}});
    // A WAV whose header promises a frame more than it holds.
    std::vector<uint8_t> cut = FileBytes(f.wav);
    cut.resize(cut.size() - 4);
    WriteBytes(f.dir + "/cut.wav", cut);
    std::ofstream(f.text) << "not a module\n";
    mkfifo((f.dir + "/pipe.so").c_str(), 0600);
    for (const char* empty : {"/empty.mid", "/empty.wav", "/empty.so"})
      WriteBytes(f.dir + empty, {});
    WriteWav(f.dir + "/zeros.wav", Sound{44100, 1, std::vector<float>(441, 0.0f)});
    // The first bytes of a 64-bit x86 ELF library and of a 32-bit x86 DLL,
    // which is all a loader looks at before it refuses them.
    std::vector<uint8_t> elf64(64, 0);
    const uint8_t elf_ident[] = {0x7f, 'E', 'L', 'F', 2, 1, 1, 0};
    std::copy(std::begin(elf_ident), std::end(elf_ident), elf64.begin());
    elf64[16] = 3;     // a shared object
    elf64[18] = 0x3e;  // x86-64
    WriteBytes(f.dir + "/lib64.so", elf64);
    std::vector<uint8_t> dll(0x200, 0);
    dll[0] = 'M', dll[1] = 'Z', dll[0x3c] = 0x80;
    dll[0x80] = 'P', dll[0x81] = 'E', dll[0x84] = 0x4c, dll[0x85] = 0x01;  // i386
    WriteBytes(f.dir + "/Module.dll", dll);
    return f;
  }();
  return files;
}

// Works on its own copy and replaces every occurrence: "@dir/o.wav" becomes the suite's directory
// followed by "/o.wav". Text without a name comes back unchanged.
std::string Expand(std::string text, const Files& f) {
  // Class template deduction turns the literals into const char*, so the four pairs have one type
  // and can share a braced list. No name is the start of another, so their order does not matter.
  for (const auto& [name, path] : {std::pair{"@dir", f.dir}, std::pair{"@midi", f.midi},
                                   std::pair{"@wav", f.wav}, std::pair{"@text", f.text}}) {
    // The search goes on from the start of the inserted path, not behind it, so a path must not
    // contain the name it replaces.
    for (size_t at = text.find(name); at != std::string::npos; at = text.find(name, at)) {
      text.replace(at, std::string(name).size(), path);
    }
  }
  return text;
}

// A command whose result is what it prints (or a file written to standard
// output) fails when standard output does not take it, full or closed,
// rather than exit 0 with the result lost.
class PrintedResult : public ::testing::TestWithParam<std::vector<std::string>> {};

TEST_P(PrintedResult, LostOnAFullOrClosedOutputFailsTheRun) {
  std::vector<std::string> args;
  for (const std::string& arg : GetParam()) args.push_back(Expand(arg, TestFiles()));
  RunSetup full, closed;
  full.standard_output = "/dev/full";
  closed.standard_output_closed = true;
  const std::string who = args[0].rfind("--", 0) == 0 ? "modrun: " : "modrun " + args[0] + ": ";
  for (const auto& [setup, why] :
       {std::pair{full, "No space left on device"}, std::pair{closed, "Bad file descriptor"}}) {
    SCOPED_TRACE(why);
    const Outcome run = Modrun(args, setup);
    EXPECT_EQ(run.status, 1) << run.err;
    const std::vector<std::string> lines = Lines(run.err);
    ASSERT_FALSE(lines.empty());
    // The last line says it; a summary on standard error may come before.
    EXPECT_EQ(lines.back(), who + "cannot write standard output: " + why) << run.err;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Each, PrintedResult,
    ::testing::Values(std::vector<std::string>{"info", TAMSEL_PATH},
                      std::vector<std::string>{"curve", TAMSEL_PATH},
                      std::vector<std::string>{"info", "--help"},
                      std::vector<std::string>{"--help"}, std::vector<std::string>{"--version"},
                      std::vector<std::string>{"midi", PROBE_PATH, "--in", "@midi", "--out", "-"},
                      std::vector<std::string>{"render", KORVATH_PATH, "--sample", "@wav", "--out",
                                               "-", "--quiet"},
                      std::vector<std::string>{"paint", TAMSEL_PATH, "--out", "-", "--quiet"}));

// One test body serves two tables: BAD_USAGE and FAILED_RUNS are each instantiated on it below,
// and a row brings its own status.
class Failures : public ::testing::TestWithParam<Failure> {};

TEST_P(Failures, OneLineOnStandardErrorAndTheStatus) {
  // The files must exist before the run, and their paths are needed for the arguments and again
  // for the message.
  const Files& f = TestFiles();
  std::vector<std::string> args;
  for (const std::string& arg : GetParam().args) args.push_back(Expand(arg, f));
  const Outcome run = Modrun(args);
  EXPECT_EQ(run.status, GetParam().status) << run.err;
  // More than one line would mean a usage text or a second message after the first; none would
  // leave the failure unexplained. The parts are looked for only when there is exactly one.
  ASSERT_EQ(Lines(run.err).size(), 1u) << run.err;
  for (const std::string& part : GetParam().message) {
    // The parts go through Expand like the arguments, so "no such file: @dir/none.so" is compared
    // with the full path the program was given.
    EXPECT_NE(run.err.find(Expand(part, f)), std::string::npos) << run.err;
  }
  // A failed command must leave standard output empty, so that a pipe behind it gets nothing.
  EXPECT_EQ(run.out, "");
}

// clang-format off
const Failure BAD_USAGE[] = {
    {{"frob"}, 2, {"unknown command \"frob\""}},
    {{"help", "frob"}, 2, {"unknown command \"frob\""}},
    {{"info"}, 2, {"no LIB"}},
    {{"info", "--bogus", PROBE_PATH}, 2, {"--bogus"}},
    {{"midi", TAMSEL_PATH, "--in", "@midi"}, 2, {"--out"}},
    {{"midi", TAMSEL_PATH, "--in"}, 2, {"--in needs a value"}},
    {{"midi", TAMSEL_PATH, "--in", "@midi", "--out", "@dir/o.mid", "--sample-rate", "fast"},
     2,
     {"--sample-rate", "\"fast\""}},
    {{"render", KORVATH_PATH, "--out", "@dir/o.wav"}, 2, {"--sample"}},
    {{"render", KORVATH_PATH, "--sample", "@wav", "--out", "@dir/o.wav", "--gate", "0:10,x"},
     2,
     {"--gate", "\"x\""}},
    {{"render", KORVATH_PATH, "--sample", "@wav:loop=1.5", "--out", "@dir/o.wav"}, 2, {"loop"}},
    {{"render", KORVATH_PATH, "--sample", "@wav", "--out", "@dir/o.wav", "--seconds", "-1"},
     2,
     {"--seconds"}},
    {{"paint", TAMSEL_PATH, "--out", "@dir/o.png", "--size", "300"}, 2, {"WxH"}},
    {{"paint", TAMSEL_PATH, "--out", "@dir/o.png", "--mouse", "press 1,1; jump 1,2"},
     2,
     {"\"jump 1,2\""}},
    // Each option's error names the option; what is neither number nor file is bad usage.
    {{"render", KORVATH_PATH, "--sample", "@wav", "--out", "@dir/o.wav", "--rate", "1e-30"},
     2,
     {"--rate \"1e-30\": slot 1 would play for ever", "--seconds"}},
    {{"render", KORVATH_PATH, "--sample", "@wav", "--out", "@dir/o.wav", "--rate", "nan"},
     2,
     {"--rate: \"nan\" is not a number"}},
    {{"render", KORVATH_PATH, "--sample", "@wav", "--out", "@dir/o.wav", "--rate", "fast"},
     2,
     {"--rate \"fast\" is neither a number nor a file"}},
    {{"render", KORVATH_PATH, "--sample", "@wav", "--out", "@dir/o.wav", "--gate", "held"},
     2,
     {"--gate \"held\" is neither steps"}},
    {{"render", KORVATH_PATH, "--sample", "@wav", "--out", "@dir/o.wav", "--set",
      "Playback Rate (ratio)=0"},
     2,
     {"--set \"Playback Rate (ratio)=0\": slot 1 would play for ever"}},
    {{"render", KORVATH_PATH, "--sample", "@wav", "--out", "@dir/o.wav", "--set", "Sample #=5"},
     2,
     {"--set \"Sample #=5\": slot 5 holds no sample", "--seconds"}},
    {{"render", KORVATH_PATH, "--sample", "@wav", "--out", "@dir/o.wav", "--seconds", "1e-9"},
     2,
     {"--seconds: less than one sample"}},
    {{"render", KORVATH_PATH, "--sample", "@wav", "--out", "@dir/o.mp3"},
     2,
     {"--out \"@dir/o.mp3\"", ".wav, .flac, .ogg or .aiff"}},
    // Gate steps go in order of time; a gate never held is refused alike
    // however the steps say it, a step at the time of the one before replacing it.
    {{"render", KORVATH_PATH, "--sample", "@wav", "--out", "@dir/o.wav", "--gate", "0:10,3:0,1:0"},
     2,
     {"--gate: step \"1:0\" comes before the step ahead of it, \"3:0\"", "in order of time"}},
    {{"render", KORVATH_PATH, "--sample", "@wav", "--out", "@dir/o.wav", "--gate", "0:0"},
     2,
     {"--gate: the gate is never held, so nothing plays", "--seconds"}},
    {{"render", KORVATH_PATH, "--sample", "@wav", "--out", "@dir/o.wav", "--gate", "0:10,0:0"},
     2,
     {"--gate: the gate is never held, so nothing plays", "--seconds"}},
    {{"render", KORVATH_PATH, "--sample", "@wav", "--out", "@dir/o.wav", "--gate", "0:0,1:0"},
     2,
     {"--gate: the gate is never held, so nothing plays", "--seconds"}},
    {{"render", KORVATH_PATH, "--sample", "@wav", "--out", "@dir/o.wav", "--gate", "@dir/zeros.wav"},
     2,
     {"--gate: the gate is never held, so nothing plays", "--seconds"}},
    // A hang time the watch cannot keep, refused before any check runs.
    {{"validate", KORVATH_PATH, "--hang", "0"}, 2, {"--hang must be more than 0"}},
    {{"validate", KORVATH_PATH, "--hang", "61"}, 2, {"at most 60 seconds"}},
    {{"validate", KORVATH_PATH, "--hang", "soon"}, 2, {"--hang"}},
    // A sample is mono or stereo, of the channels the file has.
    {{"render", KORVATH_PATH, "--sample", "@wav:channels=2", "--out", "@dir/o.wav"},
     2,
     {"--sample \"@wav\": channels=2, but it has 1 channel"}},
    {{"render", KORVATH_PATH, "--sample", "@wav:channels=1,1,1", "--out", "@dir/o.wav"},
     2,
     {"--sample \"@wav:channels=1,1,1\": a sample is mono or stereo: name one channel or two"}},
    {{"render", KORVATH_PATH, "--sample", "@wav:channels=0", "--out", "@dir/o.wav"},
     2,
     {"--sample \"@wav:channels=0\": channels: 0 is out of range 1..1024"}},
    // Sample depths that the format holds, as sox names them.
    {{"render", KORVATH_PATH, "--sample", "@wav", "--out", "@dir/o.flac", "--bits", "32"},
     2,
     {"--bits 32: a FLAC file holds integers of 16 or 24 bits only"}},
    {{"render", KORVATH_PATH, "--sample", "@wav", "--out", "@dir/o.flac", "--encoding", "float"},
     2,
     {"--encoding floating-point: a FLAC file holds integers of 16 or 24 bits only"}},
    {{"render", KORVATH_PATH, "--sample", "@wav", "--out", "@dir/o.wav", "--bits", "8"},
     2,
     {"--bits 8: a WAV file holds integers of 16, 24 or 32 bits, or floats of 32 bits"}},
    {{"render", KORVATH_PATH, "--sample", "@wav", "--out", "@dir/o.aiff", "--bits", "16",
      "--encoding", "float"},
     2,
     {"--encoding floating-point --bits 16: an AIFF file holds integers of 16, 24 or 32 bits, or "
      "floats of 32 bits"}},
    {{"render", KORVATH_PATH, "--sample", "@wav", "--out", "@dir/o.ogg", "--bits", "16"},
     2,
     {"--bits: an Ogg Vorbis file has no sample depth to choose"}},
    {{"render", KORVATH_PATH, "--sample", "@wav", "--out", "@dir/o.wav", "--encoding", "ulaw"},
     2,
     {"--encoding \"ulaw\": the encodings are signed-integer and floating-point"}},
    {{"render", KORVATH_PATH, "--sample", "@wav", "--out", "@dir/o.wav", "--no-dither"},
     2,
     {"--no-dither: a 32-bit float WAV holds floats, which take no dither"}},
    {{"render", KORVATH_PATH, "--sample", "@wav", "--out", "@dir/o.wav", "--bits", "16",
      "--dither", "--no-dither"},
     2,
     {"--dither and --no-dither: give one of them"}},
    {{"render", KORVATH_PATH, "--sample", "@wav", "--out", "@dir/o"},
     2,
     {"--out \"@dir/o\"", ".wav, .flac, .ogg or .aiff", "--format gives it"}},
    {{"render", KORVATH_PATH, "--sample", "@wav", "--out", "@dir/o", "--format", "mp3"},
     2,
     {"--format \"mp3\": the formats are wav, aiff, flac and ogg"}},
    {{"render", KORVATH_PATH, "--sample", "@wav", "--out", "@dir/o.wav", "--format", "flac"},
     2,
     {"--format \"flac\": --out \"@dir/o.wav\" names another format"}},
    {{"paint", TAMSEL_PATH, "--out", "@dir/o.jpg"}, 2, {"--out \"@dir/o.jpg\"", "end in .png"}},
    {{"paint", TAMSEL_PATH, "--out", "@dir/o"}, 2, {"--out \"@dir/o\"", "end in .png"}},
    {{"midi", TAMSEL_PATH, "--in", "@midi", "--out", "@midi"}, 2, {"is the file that --in"}},
    // Several inputs go into a folder, each under its own name.
    {{"midi", TAMSEL_PATH, "--in", "@midi", "--in", "@midi", "--out", "@dir/o.mid"},
     2,
     {"several --in need --out-dir DIR"}},
    {{"midi", TAMSEL_PATH, "--in", "@midi", "--out", "@dir/o.mid", "--out-dir", "@dir/d"},
     2,
     {"--out and --out-dir: give one of them"}},
    {{"midi", TAMSEL_PATH, "--in", "@midi", "--in", "@dir/d/../notes.mid", "--out-dir", "@dir/d"},
     2,
     {"--in \"@midi\" and --in \"@dir/d/../notes.mid\" would both go to @dir/d/notes.mid"}},
    {{"midi", TAMSEL_PATH, "--in", "-", "--out-dir", "@dir/d"},
     2,
     {"--out-dir takes files: standard input has no name to keep"}},
    {{"midi", TAMSEL_PATH, "--in", "@midi", "--out-dir", "@dir"}, 2, {"is the file that --in"}},
    {{"edit", TAMSEL_PATH, "--size", "0x100"}, 2, {"--size: width", "out of range"}},
    {{"edit", TAMSEL_PATH, "--out", "@dir/o.png"}, 2, {"unknown option --out"}},
};
// clang-format on
INSTANTIATE_TEST_SUITE_P(BadUsage, Failures, ::testing::ValuesIn(BAD_USAGE));

// clang-format off
const Failure FAILED_RUNS[] = {
    {{"info", "@dir/none.so"}, 1, {"no such file: @dir/none.so"}},
    {{"info", "@text"}, 1, {"@text", "not a loadable library"}},
    {{"info", BROKEN_NO_ENTRIES_PATH}, 1, {"exports no getModuleProperties"}},
    {{"info", BROKEN_REFUSES_PATH}, 1, {"holds no module"}},
    // A FIFO is never opened, which would wait for a writer.
    {{"info", "@dir/pipe.so"}, 1, {"@dir/pipe.so is not a loadable library: not a regular file"}},
    {{"validate", "@dir/pipe.so"}, 1, {"@dir/pipe.so is not a loadable library: not a regular file"}},
    // What the file is, where the loader's words would leave one guessing.
    {{"info", "@dir/empty.so"}, 1, {"@dir/empty.so is not a loadable library: the file is empty"}},
    {{"info", "@dir/lib64.so"},
     1,
     {"@dir/lib64.so is not a loadable library: it is a 64-bit library (ELFCLASS64); modrun is a "
      "32-bit x86 program", "g++ -m32"}},
    {{"render", "@dir/Module.dll", "--sample", "@wav", "--out", "@dir/o.wav"},
     1,
     {"@dir/Module.dll is not a loadable library: it is a Windows DLL", "modrun.exe"}},
    {{"midi", TAMSEL_PATH, "--in", "@dir/empty.mid", "--out", "@dir/o.mid"},
     1,
     {"@dir/empty.mid is empty"}},
    {{"render", KORVATH_PATH, "--sample", "@dir/empty.wav", "--out", "@dir/o.wav"},
     1,
     {"@dir/empty.wav is empty"}},
    {{"midi", TAMSEL_PATH, "--in", "@dir/none.mid", "--out", "@dir/o.mid"},
     1,
     {"no such file: @dir/none.mid"}},
    {{"midi", TAMSEL_PATH, "--in", "@wav", "--out", "@dir/o.mid"},
     1,
     {"@wav", "not a standard MIDI file"}},
    {{"midi", "@text", "--in", "@midi", "--out", "@dir/o.mid"}, 1, {"not a loadable library"}},
    {{"midi", KORVATH_PATH, "--in", "@midi", "--out", "@dir/o.mid"}, 1, {"no MIDI input"}},
    {{"midi", TAMSEL_PATH, "--in", "@midi", "--out", "@dir/no/o.mid"},
     1,
     {"cannot write @dir/no/o.mid"}},
    {{"render", KORVATH_PATH, "--sample", "@dir/none.wav", "--out", "@dir/o.wav"},
     1,
     {"no such file: @dir/none.wav"}},
    {{"render", KORVATH_PATH, "--sample", "@midi", "--out", "@dir/o.wav"},
     1,
     {"@midi", "not a sound file"}},
    {{"render", KORVATH_PATH, "--sample", "@wav", "--out", "@dir/o.wav", "--rate", "@midi"},
     1,
     {"@midi", "not a sound file"}},
    {{"render", BROKEN_REFUSES_PATH, "--sample", "@wav", "--out", "@dir/o.wav"},
     1,
     {"holds no module"}},
    {{"render", TAMSEL_PATH, "--sample", "@wav", "--out", "@dir/o.wav"},
     1,
     {"no float input \">Qorv_Sample Link\""}},
    // The library is known to be no sample player before any sample is decoded.
    {{"render", TAMSEL_PATH, "--sample", "@midi", "--out", "@dir/o.wav"},
     1,
     {"no float input \">Qorv_Sample Link\""}},
    {{"render", KORVATH_PATH, "--sample", "@wav", "--out", "@dir/no/o.wav"},
     1,
     {"cannot write @dir/no/o.wav"}},
    {{"paint", BROKEN_NO_ENTRIES_PATH, "--out", "@dir/o.png"}, 1, {"exports no"}},
    {{"paint", PROBE_NO_PANEL_PATH, "--out", "@dir/o.png"}, 1, {"has no panel"}},
    // A directory opens but reads nothing: no empty script played in its place.
    {{"paint", TAMSEL_PATH, "--out", "@dir/o.png", "--mouse", "@@dir"},
     1,
     {"cannot read @dir: Is a directory"}},
    // A stream without end is no file to read whole: a word, not a string's exception.
    {{"midi", TAMSEL_PATH, "--in", "/dev/zero", "--out", "@dir/o.mid"},
     1,
     {"cannot read /dev/zero: larger than 256 MiB"}},
    {{"paint", TAMSEL_PATH, "--out", "@dir/o.png", "--mouse", "@/dev/zero"},
     1,
     {"cannot read /dev/zero: larger than 256 MiB"}},
    {{"edit", PROBE_NO_PANEL_PATH}, 1, {"has no panel"}},
    {{"edit", BROKEN_REFUSES_PATH}, 1, {"holds no module"}},
    {{"curve", KORVATH_PATH}, 1, {"no MIDI input pin; curve runs a module"}},
    // A --set text that the module reads otherwise fails the run, naming --force.
    {{"midi", TAMSEL_PATH, "--in", "@midi", "--out", "@dir/o.mid", "--set", "shape=(0,0)(127,127"},
     1,
     {"--set \"shape=(0,0)(127,127\": \"(127,127\" after point 1 is no point (x,y)", "--force"}},
    {{"midi", TAMSEL_PATH, "--in", "@midi", "--out", "@dir/o.mid", "--set", "shape="},
     1,
     {"\"\" holds no point (x,y); the module's panel put \"(0,0)(127.0,127.0)\" in its place",
      "--force"}},
    {{"curve", TAMSEL_PATH, "--set", "shape=(0,0)(64,64)x"}, 1, {"\"x\" after point 2", "--force"}},
    {{"paint", TAMSEL_PATH, "--out", "@dir/o.png", "--set", "shape=soft", "--set", "shape=(1,1)x"},
     1,
     {"\"soft\" holds no point (x,y)", "(and 1 more)", "--force"}},
};
// clang-format on
INSTANTIATE_TEST_SUITE_P(FailedRuns, Failures, ::testing::ValuesIn(FAILED_RUNS));

// --set against each module's own pins: the message names the argument and
// shows what would have been right.
TEST(SetErrors, NameTheArgumentAndListThePinsOrItems) {
  const Files& f = TestFiles();
  // The expected listings come from the modules as the host reads them, so a renamed or added pin
  // needs no change here.
  const std::vector<host::PinDescription> tamsel = Pins(TAMSEL_PATH);
  const std::vector<host::PinDescription> korvath = Pins(KORVATH_PATH);
  // With no pins, pin_names would yield no message parts and the cases that use it would check
  // much less.
  ASSERT_FALSE(tamsel.empty());
  ASSERT_FALSE(korvath.empty());
  // Complete commands but for --set. They use the real paths because this test does not call
  // Expand.
  const std::vector<std::string> midi{"midi", TAMSEL_PATH, "--in",
                                      f.midi, "--out",     f.dir + "/o.mid"};
  const std::vector<std::string> render{"render", KORVATH_PATH, "--sample",
                                        f.wav,    "--out",      f.dir + "/o.wav"};
  // Takes the command by value, so the base commands stay as they are for the next case. The --set
  // text has to come last: the loop below reads it back with args.back().
  auto with = [](std::vector<std::string> args, const std::string& set) {
    args.push_back("--set");
    args.push_back(set);
    return args;
  };
  // Gives one part per pin, its number and quoted name, such as 0 "Name". As every part must be
  // found, the message has to list all the pins.
  auto pin_names = [](const std::vector<host::PinDescription>& pins) {
    std::vector<std::string> names;
    for (size_t i = 0; i < pins.size(); ++i)
      names.push_back(std::to_string(i) + " \"" + pins[i].name + "\"");
    return names;
  };
  // Returns a copy of the pin's description. ADD_FAILURE records the missing pin without leaving
  // the function, which is why a value is still returned after it.
  auto named = [&korvath](const std::string& name) {
    for (const host::PinDescription& d : korvath) {
      if (d.name == name) return d;
    }
    ADD_FAILURE() << "Korvath has no pin " << name;
    return host::PinDescription{};
  };
  const host::PinDescription mode = named("Playback Mode");
  // Pins are numbered from 0, so their count is the first number that names none: with 10 pins, 0
  // to 9 exist and 10 does not.
  const std::string out_of_range = std::to_string(korvath.size());
  // Builds the list as the message should show it, "text=value" joined by ", ". The cases "=Loop"
  // and "=7" both expect it whole.
  std::string mode_items;
  for (const host::ListItem& item : mode.list)
    mode_items += item.text + "=" + std::to_string(item.value) + ", ";
  // Cuts the ", " behind the last item. This needs a list of at least one item.
  mode_items.resize(mode_items.size() - 2);

  // clang-format off
  const Failure cases[] = {
      {with(midi, "Foo=1"), 2, pin_names(tamsel)},
      {with(midi, "shape"), 2, pin_names(tamsel)},
      {with(render, out_of_range + "=1"), 2, pin_names(korvath)},
      {with(render, mode.name + "=Loop"), 2, {"\"Loop\"", mode_items}},
      {with(render, mode.name + "=7"), 2, {"\"7\"", mode_items}},
      {with(render, "Gate/Trigger=loud"), 2, {"\"loud\" is not a number"}},
      {with(render, "Left=1"), 2, {"\"Left\" is an output"}},
      {with(midi, "MIDI In=1"), 2, {"\"MIDI In\"", "takes no value"}},
      {with(midi, "Bkgnd RGB=0x100000000"), 2, {"out of range"}},
      {with(render, named(">Qorv_Sample Link").name + "=1"), 2, {"sample store"}},
  };
  // clang-format on
  for (const Failure& failure : cases) {
    // The cases share one loop, so the trace tells which --set text a failure belongs to.
    SCOPED_TRACE(failure.args.back());
    const Outcome run = Modrun(failure.args);
    EXPECT_EQ(run.status, failure.status);
    ASSERT_EQ(Lines(run.err).size(), 1u) << run.err;
    // The message must quote the argument as it was typed, for example --set "Foo=1", whatever the
    // reason for refusing it.
    EXPECT_NE(run.err.find("--set \"" + failure.args.back() + "\""), std::string::npos) << run.err;
    for (const std::string& part : failure.message)
      EXPECT_NE(run.err.find(part), std::string::npos) << run.err;
  }
}

// validate on what is not a module: the load row fails with the reason,
// and every other row says why it was skipped, in the user's terms.
TEST(Validate, SaysWhetherTheLibraryLoadsOrHoldsNoModule) {
  const Files& f = TestFiles();
  const struct {
    std::string library, load, skipped;
  } cases[] = {
      {BROKEN_NO_ENTRIES_PATH, "exports no getModuleProperties",
       "the library loads but holds no module"},
      {BROKEN_REFUSES_PATH, "holds no module", "the library loads but holds no module"},
      {f.text, "not a loadable library", "the library does not load"},
      {f.dir + "/lib64.so", "it is a 64-bit library", "the library does not load"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.library);
    const Outcome run = Modrun({"validate", c.library, "--strictness", "1"});
    EXPECT_EQ(run.status, 1) << run.err;
    size_t skipped = 0, others = 0;
    for (const std::string& line : Lines(run.out)) {
      if (line.rfind("load ", 0) == 0) {
        EXPECT_NE(line.find("FAIL"), std::string::npos) << line;
        EXPECT_NE(line.find(c.load), std::string::npos) << line;
      } else if (line.find(" SKIP ") != std::string::npos) {
        ++skipped;
        EXPECT_NE(line.find(c.skipped), std::string::npos) << line;
      } else if (line.find(" PASS ") != std::string::npos ||
                 line.find(" FAIL ") != std::string::npos) {
        ++others;
      }
    }
    EXPECT_GT(skipped, 10u) << run.out;
    EXPECT_EQ(others, 0u) << run.out;
  }
}

// How --set reads a pin's name and a list's value, on pins made here: an
// exact name first, else one pin of that name in another case with a note,
// several such pins bad usage; a value whose item is another number, noted.
TEST(SetReading, ExactNamesFirstCaseAloneWithANoteNumberedItemsNoted) {
  auto pin = [](const std::string& name, const std::string& list) {
    host::PinDescription d;
    d.name = name;
    d.datatype = list.empty() ? DT_FSAMPLE : DT_ENUM;
    if (!list.empty()) d.list_text = list, d.list = host::ParseListText(list);
    return d;
  };
  const std::vector<host::PinDescription> pins{pin("Level", ""), pin("level", ""),
                                               pin("Slot", "1,2,3"), pin("Mode", "Up=3,Down=4")};
  const struct {
    std::string argument;
    int pin;           // -1: bad usage
    std::string note;  // the note, or the usage error's text; empty: none
  } cases[] = {
      {"Level=1", 0, ""},
      {"level=1", 1, ""},
      {"LEVEL=1", -1,
       "--set \"LEVEL=1\": \"LEVEL\" differs only in case from \"Level\" and "
       "\"level\"; give the name exactly"},
      {"slot=2", 2,
       "--set \"slot=2\": the module has no pin \"slot\"; taken as \"Slot\", which "
       "differs only in case"},
      {"Slot=2", 2, ""},
      {"Slot=0", 2,
       "--set \"Slot=0\": \"0\" is no item of \"Slot\", so it is read as the value 0, "
       "which is item \"1\"; items and values: 1=0, 2=1, 3=2"},
      {"Slot=3", 2, ""},
      {"Mode=4", 3, ""},  // items that are words: a value is plainly a value
      {"mode=Up", 3,
       "--set \"mode=Up\": the module has no pin \"mode\"; taken as \"Mode\", which "
       "differs only in case"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.argument);
    std::vector<std::string> warnings;
    if (c.pin < 0) {
      try {
        modrun::ResolvePinValues({c.argument}, pins, &warnings);
        ADD_FAILURE() << "taken";
      } catch (const modrun::UsageError& e) {
        EXPECT_EQ(e.what(), c.note);
      }
      continue;
    }
    const std::vector<modrun::PinValue> values =
        modrun::ResolvePinValues({c.argument}, pins, &warnings);
    ASSERT_EQ(values.size(), 1u);
    EXPECT_EQ(values[0].pin, c.pin);
    EXPECT_EQ(warnings,
              c.note.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.note});
    EXPECT_EQ(modrun::ReadingNotes(values), warnings);
  }
}

// info prints one row per pin as the host reads them, for any module.
TEST(Info, PrintsEveryPinAsTheHostReadsIt) {
  for (const char* library : {PROBE_PATH, TAMSEL_PATH, KORVATH_PATH}) {
    SCOPED_TRACE(library);
    const Outcome run = Modrun({"info", library});
    ASSERT_EQ(run.status, 0) << run.err;
    std::string error;
    // The library is also loaded into the test process, so the name and id expected below come
    // from the module and not from the program under test.
    const std::unique_ptr<host::ModuleLibrary> loaded = host::ModuleLibrary::Load(library, &error);
    SEModuleInfo info{};
    ASSERT_TRUE(loaded && loaded->Describe(&info)) << error;
    const std::vector<std::string> lines = Lines(run.out);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], std::string("name:   ") + info.name);
    EXPECT_EQ(lines[1], std::string("id:     ") + info.id);
    const std::vector<host::PinDescription> pins = Pins(library);
    // Keeps lines.end() - pins.size() below inside the vector.
    ASSERT_GE(lines.size(), pins.size());
    // The pin rows are the last lines of the output, one per pin. Counting from the end leaves
    // open how many lines stand above them.
    const std::vector<std::string> rows(lines.end() - pins.size(), lines.end());
    for (size_t i = 0; i < pins.size(); ++i) {
      const host::PinDescription& d = pins[i];
      std::istringstream row(rows[i]);
      // An empty row leaves the -1 in place, and that matches no pin number.
      int number = -1;
      row >> number;
      EXPECT_EQ(number, int(i)) << rows[i];
      EXPECT_NE(rows[i].find(d.name), std::string::npos) << rows[i];
      // The spaces ask for the direction as a word of its own; "in" within a longer word does not
      // count.
      EXPECT_NE(rows[i].find(d.direction == DR_OUT ? " out " : " in "), std::string::npos)
          << rows[i];
      // A pin without a default is not checked here; one that has a default must show it in
      // quotes.
      if (d.default_text) {
        EXPECT_NE(rows[i].find("\"" + *d.default_text + "\""), std::string::npos) << rows[i];
      }
      // Looks for the first item alone, as text=value.
      if (!d.list.empty()) {
        EXPECT_NE(rows[i].find(d.list.front().text + "=" + std::to_string(d.list.front().value)),
                  std::string::npos)
            << rows[i];
      }
    }
  }
}

// info --json says what info prints, read back by an independent JSON reader.
TEST(Info, JsonHoldsTheIdentityAndEveryPin) {
  for (const char* library : {PROBE_PATH, TAMSEL_PATH, KORVATH_PATH}) {
    SCOPED_TRACE(library);
    const Outcome run = Modrun({"info", library, "--json"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    const nlohmann::json json = nlohmann::json::parse(run.out);
    std::string error;
    const std::unique_ptr<host::ModuleLibrary> loaded = host::ModuleLibrary::Load(library, &error);
    SEModuleInfo info{};
    ASSERT_TRUE(loaded && loaded->Describe(&info)) << error;
    EXPECT_EQ(json.at("name"), info.name);
    EXPECT_EQ(json.at("id"), info.id);
    EXPECT_EQ(json.at("about"), info.about ? info.about : "");
    EXPECT_EQ(json.at("flags"), info.flags);
    const std::vector<host::PinDescription> pins = Pins(library);
    ASSERT_EQ(json.at("pins").size(), pins.size());
    for (size_t i = 0; i < pins.size(); ++i) {
      const host::PinDescription& d = pins[i];
      const nlohmann::json& pin = json.at("pins")[i];
      EXPECT_EQ(pin.at("number"), i);
      EXPECT_EQ(pin.at("name"), d.name);
      EXPECT_EQ(pin.at("direction"), d.direction == DR_OUT ? "out" : "in");
      EXPECT_EQ(pin.at("flags"), d.flags);
      if (d.default_text) {
        EXPECT_EQ(pin.at("default"), *d.default_text);
      } else {
        EXPECT_TRUE(pin.at("default").is_null());
      }
      ASSERT_EQ(pin.at("list").is_null(), !d.list_text) << d.name;
      if (!d.list_text) continue;
      ASSERT_EQ(pin.at("list").size(), d.list.size());
      for (size_t k = 0; k < d.list.size(); ++k) {
        EXPECT_EQ(pin.at("list")[k].at("text"), d.list[k].text);
        EXPECT_EQ(pin.at("list")[k].at("value"), d.list[k].value);
      }
    }
  }
  // The type names are info's own.
  const nlohmann::json korvath =
      nlohmann::json::parse(Modrun({"info", KORVATH_PATH, "--json"}).out);
  std::set<std::string> types;
  for (const nlohmann::json& pin : korvath.at("pins")) types.insert(pin.at("type"));
  EXPECT_EQ(types, (std::set<std::string>{"float", "list"}));
}

}  // namespace
}  // namespace modrun_test

namespace modrun_test {
namespace {

// A case that succeeds with status 0 and still has something to say.
struct Warning {
  // The first argument is the command, from which the test builds the prefix of the expected line.
  std::vector<std::string> args;
  std::string line;  // the one line on standard error, after "modrun COMMAND: warning: "
};
// Names a case by its expected warning, which tells the rows apart better than their arguments do.
void PrintTo(const Warning& w, std::ostream* os) { *os << w.line; }

class Warnings : public ::testing::TestWithParam<Warning> {};

// What would surprise is said in one line; the run goes on.
TEST_P(Warnings, OneLineAndTheRunGoesOn) {
  const Files& f = TestFiles();
  std::vector<std::string> args;
  for (const std::string& arg : GetParam().args) args.push_back(Expand(arg, f));
  const Outcome run = Modrun(args);
  // An empty slot is bad usage in BAD_USAGE, where no length is given and the message points to
  // --seconds. The row here that picks an empty slot gives --seconds 0.001, so the run can end and
  // a warning is enough.
  EXPECT_EQ(run.status, 0) << run.err;
  // Compares the whole of standard error, so a second warning or any change of wording fails,
  // unlike the search for parts in Failures.
  EXPECT_EQ(run.err, "modrun " + args[0] + ": warning: " + Expand(GetParam().line, f) + "\n");
}

// clang-format off
const Warning WARNINGS[] = {
    {{"midi", TAMSEL_PATH, "--in", "@midi", "--out", "@dir/w.mid", "--set", "shape=(0,0)(127,0)"},
     "1 of 1 note-ons now have velocity 0 and act as note-offs"},
    {{"midi", TAMSEL_PATH, "--in", "@midi", "--out", "@dir/w.mid", "--set", "shape=", "--force"},
     "--set \"shape=\": \"\" holds no point (x,y); the module's panel put \"(0,0)(127.0,127.0)\" "
     "in its place when it opened"},
    {{"curve", TAMSEL_PATH, "--set", "shape=(0,0)(127,127", "--force"},
     "--set \"shape=(0,0)(127,127\": \"(127,127\" after point 1 is no point (x,y); the module "
     "takes the text as it is"},
    {{"paint", TAMSEL_PATH, "--out", "@dir/w.png", "--set", "shape=soft", "--force"},
     "--set \"shape=soft\": \"soft\" holds no point (x,y); the module takes the text as it is"},
    {{"paint", TAMSEL_PATH, "--out", "@dir/w.png", "--set", "shape=(0,0),(127,127)", "--force"},
     "--set \"shape=(0,0),(127,127)\": \",\" after point 1 is no point (x,y); the module takes "
     "the text as it is"},
    {{"render", KORVATH_PATH, "--sample", "@wav", "--out", "@dir/w.wav", "--set", "Sample #=2",
      "--seconds", "0.001"},
     "\"Sample #\" picks slot 2, which holds no sample (1 given with --sample): the player "
     "stays silent"},
    // A pin named in another case is taken when it is the only such pin;
    // a list value whose item has another text is named as that item.
    {{"render", KORVATH_PATH, "--sample", "@wav", "--out", "@dir/w.wav", "--set",
      "playback mode=Repeat", "--seconds", "0.001"},
     "--set \"playback mode=Repeat\": the module has no pin \"playback mode\"; taken as "
     "\"Playback Mode\", which differs only in case"},
    {{"midi", TAMSEL_PATH, "--in", "@midi", "--out", "@dir/w.mid", "--set", "SHAPE=(0,0)(127,127)"},
     "--set \"SHAPE=(0,0)(127,127)\": the module has no pin \"SHAPE\"; taken as \"shape\", which "
     "differs only in case"},
    {{"paint", TAMSEL_PATH, "--out", "@dir/w.png", "--set", "Shape=(0,0)(127,127)"},
     "--set \"Shape=(0,0)(127,127)\": the module has no pin \"Shape\"; taken as \"shape\", which "
     "differs only in case"},
    {{"render", KORVATH_PATH, "--sample", "@wav", "--out", "@dir/w.wav", "--set", "Sample #=0"},
     "--set \"Sample #=0\": \"0\" is no item of \"Sample #\", so it is read as the value 0, which "
     "is item \"1\"; items and values: 1=0, 2=1 ... 128=127 (128 items)"},
    {{"render", KORVATH_PATH, "--sample", "@dir/cut.wav", "--out", "@dir/w.wav"},
     "@dir/cut.wav: its header promises more sound than the file holds; the 3 frames there are "
     "read"},
};
// clang-format on
INSTANTIATE_TEST_SUITE_P(Each, Warnings, ::testing::ValuesIn(WARNINGS));

// curve prints what the module does to every velocity, as midi would.
TEST(Curve, EveryVelocityInToOut) {
  // The shape is flat at 0 up to velocity 40 and then rises in a straight line to 127.
  const Outcome run = Modrun({"curve", TAMSEL_PATH, "--set", "shape=(0,0)(40,0)(127,127)"});
  ASSERT_EQ(run.status, 0) << run.err;
  // -1 is no velocity, so an input that the output leaves out fails the comparison below.
  std::vector<int> out(128, -1);
  for (const std::string& line : Lines(run.out)) {
    std::istringstream row(line);
    // Reads pairs until one does not parse: a number, two skipped characters, a number. Prose
    // therefore stores nothing: "40 sounding" gives in = 40, ignore takes " s", and reading a
    // number from "ounding" ends the loop.
    for (int in, to; row >> in && row.ignore(2) && row >> to;) {
      // Keeps a stray number in the output from indexing outside the 128 entries.
      if (in >= 0 && in < 128) out[in] = to;
    }
  }
  // The line rises by 127/87, about 1.46, per velocity: 41 gives 1.46 and so 1, 83 gives 62.77 and
  // so 62. The factor is rounded to float before the product is truncated, which can decide the
  // result where the product lies next to a whole number, as at 127.
  for (int v = 0; v < 128; ++v) {
    // The segment from (40,0) to (127,127), truncated: the builder's table.
    const int expected = v < 40 ? 0 : int(double(v - 40) * float(1.0 / 87) * 127.0);
    EXPECT_EQ(out[v], expected) << v;
  }
  // Velocities 1 to 39 lie on the flat part and 40 starts the rise at 0, which makes 40; 41
  // already gives 1. Velocity 0 is not counted, as it does not sound.
  EXPECT_NE(run.out.find("40 sounding velocities come back as 0 (1..40): their note-ons act as "
                         "note-offs"),
            std::string::npos)
      << run.out;
  // The note about silent velocities belongs to the printed result, so standard error stays empty.
  EXPECT_EQ(run.err, "");
}

}  // namespace
}  // namespace modrun_test
