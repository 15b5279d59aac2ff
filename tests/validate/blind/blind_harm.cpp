// blind_harm LIB: runs a module of this folder through a few plain host
// scenes and prints what a host would meet, one line a scene, so that each
// blind module's harm is shown by a run, not claimed.
#include <unistd.h>
#include <xmmintrin.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "gdi_debug.h"
#include "sehost/module_library.h"
#include "sehost/patch.h"

namespace {

using host::AudioPin;
using host::GuiPin;
using host::Patch;
using host::PatchOptions;

std::unique_ptr<host::ModuleLibrary> g_library;

std::unique_ptr<Patch> Make(PatchOptions options) {
  std::string error;
  auto patch = Patch::Create(*g_library, options, &error);
  if (!patch) std::printf("  make failed: %s\n", error.c_str());
  return patch;
}

float Sine(uint32_t clock, float rate, float hz) {
  return 0.5f * static_cast<float>(std::sin(2.0 * 3.14159265358979 * hz * clock / rate));
}

// Runs `seconds` of a sine into "In" (and 10 V into "Gain" when there is one); the outputs of "Out".
std::vector<float> RunAudio(PatchOptions options, float seconds, float hz, int32_t raise_block = 0,
                            bool silence_after_half = false) {
  auto patch = Make(options);
  if (!patch) return {};
  const auto in = patch->FindPin("In");
  const auto out = patch->FindPin("Out");
  const auto gain = patch->FindPin("Gain");
  if (!in || !out) return {};
  const float rate = options.sample_rate;
  const uint32_t half = static_cast<uint32_t>(seconds * rate / 2) + options.start_clock;
  const uint32_t start = options.start_clock;
  patch->SetStream(*in, [=](uint32_t clock) {
    return silence_after_half && clock >= half ? 0.0f : hz == 0.0f ? 0.0f : Sine(clock - start, rate, hz);
  });
  if (gain) patch->SetFloat(*gain, 1.0f);
  // An event inside a block splits it: the gain halves, or the mode is given again.
  if (gain) patch->SetFloat(*gain, 0.5f, start + 5000);
  if (const auto mode = patch->FindPin("Mode")) patch->SetInt(*mode, 0, start + 5000);
  if (raise_block > 0) patch->SetBlockSize(raise_block);
  const int32_t blocks = static_cast<int32_t>(seconds * rate / patch->BlockSize()) + 1;
  patch->RunBlocks(blocks);
  return patch->Output(*out);
}

double MaxDiff(const std::vector<float>& a, const std::vector<float>& b) {
  double worst = 0;
  const size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    const double d = std::fabs(double{a[i]} - b[i]);
    if (d > worst || std::isnan(d)) worst = std::isnan(d) ? INFINITY : d;
  }
  return worst;
}

double Rms(const std::vector<float>& v, size_t from, size_t to) {
  double sum = 0;
  to = std::min(to, v.size());
  for (size_t i = from; i < to; ++i) sum += double{v[i]} * v[i];
  return to > from ? std::sqrt(sum / (to - from)) : 0;
}

void AudioScenes() {
  PatchOptions base;
  base.block_size = 64;
  const auto reference = RunAudio(base, 1.0f, 440.0f);
  std::printf("  reference: %zu samples, rms %.4f\n", reference.size(), Rms(reference, 0, reference.size()));
  for (int32_t size : {37, 1000, 1}) {
    PatchOptions other = base;
    other.block_size = size;
    std::printf("  block size %d against 64: max difference %.3g\n", size,
                MaxDiff(reference, RunAudio(other, 1.0f, 440.0f)));
  }
  // The same sound twice, in one process.
  std::printf("  a second run of the same: max difference %.3g\n", MaxDiff(reference, RunAudio(base, 1.0f, 440.0f)));
  // Past the stretch: a block of 37 in buffers of 64, the spare samples marked.
  {
    PatchOptions spare = base;
    spare.block_size = 37;
    spare.max_block_size = 64;
    auto patch = Make(spare);
    const auto in = patch ? patch->FindPin("In") : std::nullopt;
    const auto out = patch ? patch->FindPin("Out") : std::nullopt;
    if (in && out) {
      patch->SetStream(*in, [](uint32_t clock) { return Sine(clock, 44100.0f, 440.0f); });
      if (const auto gain = patch->FindPin("Gain")) patch->SetFloat(*gain, 1.0f);
      const auto t0 = std::chrono::steady_clock::now();
      patch->RunBlocks(1);
      const double first = std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count();
      patch->RunBlocks(9);
      float* data = patch->Buffer(*out)->data();
      for (int k = 37; k < 64; ++k) data[k] = -12345.0f;
      const auto t1 = std::chrono::steady_clock::now();
      patch->RunBlocks(1);
      const double later = std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t1).count();
      int written = 0;
      for (int k = 37; k < 64; ++k) written += data[k] != -12345.0f ? 1 : 0;
      std::printf("  block of 37 in a buffer of 64: %d samples written past the block; first block %.0f us, a later one %.0f us\n",
                  written, first, later);
    }
  }
  // Rates: a 1 kHz tone's level, and the tremolo's level over its first quarter second.
  for (float rate : {44100.0f, 96000.0f}) {
    PatchOptions at = base;
    at.sample_rate = rate;
    at.settings_after_open = true;
    const auto tone = RunAudio(at, 1.0f, 1000.0f);
    std::printf("  %.0f Hz, set after open: 1 kHz tone rms %.4f, first 0.125 s %.4f, next 0.125 s %.4f\n", rate,
                Rms(tone, 0, tone.size()), Rms(tone, 0, rate / 8), Rms(tone, rate / 8, rate / 4));
  }
  // Near the clock's top.
  PatchOptions late = base;
  late.start_clock = 0x7FFFFFFFu - 44100u / 2;
  std::printf("  from clock 2^31 - 0.5 s against 0: max difference %.3g\n",
              MaxDiff(reference, RunAudio(late, 1.0f, 440.0f)));
  // Silence: NaN, subnormals and the time it costs.
  {
    const auto t0 = std::chrono::steady_clock::now();
    const auto quiet = RunAudio(base, 4.0f, 440.0f, 0, true);
    const double ns = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - t0).count();
    int nan = 0, subnormal = 0;
    for (float v : quiet) {
      if (std::isnan(v)) ++nan;
      if (std::fpclassify(v) == FP_SUBNORMAL) ++subnormal;
    }
    std::printf("  4 s, silent after 2 s: %d NaN, %d subnormal outputs, %.1f ns a sample\n", nan, subnormal,
                ns / std::max<size_t>(quiet.size(), 1));
    const auto zero = RunAudio(base, 0.5f, 0.0f);
    nan = 0;
    for (float v : zero) nan += std::isnan(v) ? 1 : 0;
    std::printf("  0.5 s of silence in: %d NaN outputs of %zu\n", nan, zero.size());
  }
  // A bigger block after open.
  {
    PatchOptions grow = base;
    grow.block_size = 1024;
    grow.max_block_size = 8192;
    const auto grown = RunAudio(grow, 1.0f, 440.0f, 8192);
    std::printf("  block size raised to 8192 after open: ran, %zu samples\n", grown.size());
  }
  // A held input while the gain stays: does the output still move?
  {
    auto patch = Make(base);
    if (patch) {
      const auto in = patch->FindPin("In");
      const auto out = patch->FindPin("Out");
      const auto gain = patch->FindPin("Gain");
      if (in && out && gain) {
        patch->SetStream(*in, [](uint32_t clock) { return Sine(clock, 44100.0f, 440.0f); });
        patch->SetFloat(*gain, 1.0f);
        patch->RunBlocks(100);
        const auto& o = patch->Output(*out);
        std::printf("  streaming In, static Gain: %zu sleep requests, rms of the last 1000 samples %.4f (0.35 expected)\n",
                    patch->SleepRequests().size(), Rms(o, o.size() - 1000, o.size()));
      }
    }
  }
  // Two instances: the first one's held value once the second changed.
  {
    PatchOptions calling = base;
    calling.keep_calling_after_sleep = true;
    auto a = Make(calling);
    auto b = Make(calling);
    if (a && b && a->FindPin("Gain")) {
      a->SetFloat(*a->FindPin("In"), 1.0f);
      a->SetFloat(*a->FindPin("Gain"), 1.0f);
      a->RunBlocks(1);
      b->SetFloat(*b->FindPin("In"), 7.0f);
      b->SetFloat(*b->FindPin("Gain"), 1.0f);
      b->RunBlocks(1);
      a->RunBlocks(1);
      std::printf("  two instances, In 1 and In 7: the first one's output %.3f (1 expected)\n", a->Output(*a->FindPin("Out")).back());
    }
  }
}

void MidiScenes() {
  PatchOptions base;
  base.block_size = 64;
  // A note, a shift change while it sounds, its end.
  {
    auto patch = Make(base);
    if (!patch) return;
    const auto in = patch->FindPin("MIDI In");
    const auto shift = patch->FindPin("shift");
    patch->SendMidi(*in, 0x7F3C90, 0, 100);
    patch->SetText(*shift, "5", 200);
    patch->SendMidi(*in, 0x003C80, 0, 300);
    patch->SendMidi(*in, 0x7F40B0, 0, 310);  // sustain pedal down
    patch->RunBlocks(200);
    std::map<int, int> sounding;
    int worst_stamp = 0;
    for (const auto& m : patch->MidiOut()) {
      const int kind = m.word & 0xF0, key = (m.word >> 8) & 0x7F, vel = (m.word >> 16) & 0x7F;
      if (kind == 0x90 && vel > 0) ++sounding[key];
      if (kind == 0x80 || (kind == 0x90 && vel == 0)) --sounding[key];
      if (kind == 0xB0) std::printf("  sustain pedal (controller 64) came out as controller %d\n", key);
      std::printf("  sent %06X at %u\n", static_cast<unsigned>(m.word), m.clock);
      (void)worst_stamp;
    }
    int stuck = 0;
    for (const auto& [key, n] : sounding) stuck += n > 0 ? n : 0;
    std::printf("  note on, shift changed, note off: %d notes left sounding\n", stuck);
  }
  // The echo's delay at two rates.
  for (float rate : {44100.0f, 96000.0f}) {
    PatchOptions at = base;
    at.sample_rate = rate;
    auto patch = Make(at);
    if (!patch) return;
    patch->SendMidi(*patch->FindPin("MIDI In"), 0x7F3C90, 0, 1000);
    patch->RunBlocks(static_cast<int32_t>(rate / 64) + 1);
    for (const auto& m : patch->MidiOut()) {
      if (m.clock != 1000) std::printf("  %.0f Hz: the echo comes %.1f ms after the note\n", rate, (m.clock - 1000.0) * 1000.0 / rate);
    }
  }
  // A note whose key byte is above 127, on channel 16.
  {
    auto patch = Make(base);
    if (!patch) return;
    patch->SendMidi(*patch->FindPin("MIDI In"), 0x7FC89F, 0, 10);
    patch->RunBlocks(2);
    for (const auto& m : patch->MidiOut())
      std::printf("  key byte 200 in: %06X out%s\n", static_cast<unsigned>(m.word), ((m.word >> 8) & 0x80) != 0 ? ", a data byte above 127" : "");
  }
  // A clock message on the cable.
  {
    auto patch = Make(base);
    if (!patch) return;
    patch->SendMidi(*patch->FindPin("MIDI In"), 0xF8, 0, 10);
    patch->RunBlocks(2);
    std::printf("  a MIDI clock message went through: %zu sent\n", patch->MidiOut().size());
  }
}

struct DcState {
  COLORREF text;
  int mode;
  HGDIOBJ pen;
  int depth;
};

DcState Read(HDC dc) {
  DcState s;
  s.text = SetTextColor(dc, RGB(1, 2, 3));
  SetTextColor(dc, s.text);
  s.mode = SetBkMode(dc, 2);
  SetBkMode(dc, s.mode);
  s.pen = GetCurrentObject(dc, OBJ_PEN);
  s.depth = SaveDC(dc);
  RestoreDC(dc, -1);
  return s;
}

void PanelScenes() {
  PatchOptions base;
  auto patch = Make(base);
  if (!patch || !patch->OpenGui()) return;
  // Painted into a DC 20 pixels bigger each way, the panel at its top left.
  for (auto [w, h] : {std::pair{200, 60}, std::pair{200, 8}}) {
    HDC dc = CreateCompatibleDC(nullptr);
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = w + 20;
    info.bmiHeader.biHeight = -(h + 20);
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    HGDIOBJ old_bitmap = SelectObject(dc, bitmap);
    std::memset(bits, 0x7F, static_cast<size_t>((w + 20) * (h + 20) * 4));
    const DcState before = Read(dc);
    const int live = gdi::LiveObjectCount();
    SEPanel panel{w, h};
    SEGuiInstance* gui = patch->GuiRecord();
    gui->dispatcher(gui, GUIOP_PAINT, static_cast<int32_t>(reinterpret_cast<intptr_t>(dc)), 0, &panel, 0);
    const DcState after = Read(dc);
    int outside = 0;
    const auto* px = static_cast<const uint32_t*>(bits);
    for (int y = 0; y < h + 20; ++y)
      for (int x = 0; x < w + 20; ++x)
        if ((x >= w || y >= h) && px[y * (w + 20) + x] != 0x7F7F7F7Fu) ++outside;
    std::printf("  paint %dx%d: %d pixels drawn outside the panel, GDI objects %+d, text colour %s, background mode %s, pen %s, SaveDC depth %d -> %d\n",
                w, h, outside, gdi::LiveObjectCount() - live, before.text == after.text ? "kept" : "changed",
                before.mode == after.mode ? "kept" : "changed", before.pen == after.pen ? "kept" : "changed",
                before.depth, after.depth);
    SelectObject(dc, old_bitmap);
    DeleteObject(bitmap);
    DeleteDC(dc);
  }
  // A drag that ends outside the panel.
  patch->MouseDown(50, 30);
  patch->MouseMove(150, 30);
  patch->MouseUp(400, 30);
  std::printf("  drag released outside the panel: mouse still captured: %s\n", patch->MouseCaptured() ? "yes" : "no");
  // A long label.
  patch->SetText(GuiPin(0), "Output level of the second oscillator");
  std::printf("  a 37-character label set: still running\n");
  // A second instance's panel.
  auto other = Make(base);
  if (other && other->OpenGui()) {
    other->MouseDown(190, 30);
    other->MouseUp(190, 30);
    const host::Image mine = patch->Paint(200, 60);
    const size_t before = patch->Callbacks().size();
    patch->Paint(200, 60);
    int writes = 0;
    for (size_t i = before; i < patch->Callbacks().size(); ++i)
      if (patch->Callbacks()[i].opcode == GUIHOSTOP_SET_PIN_TEXT && patch->Callbacks()[i].caller == host::Caller::Gui) ++writes;
    std::printf("  first panel's level %s, the second one picked 9; pin writes during one paint: %d\n",
                patch->Text(GuiPin(1)).value_or("?").c_str(), writes);
    auto again = Make(base);
    if (again && again->OpenGui()) {
      again->MouseDown(50, 30);
      again->MouseUp(50, 30);
      const host::Image first = patch->Paint(200, 60);
      std::printf("  a third panel picked 2: the first panel's paint %s\n", first.pixels == mine.pixels ? "kept" : "changed");
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: blind_harm LIB\n");
    return 2;
  }
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  std::string error;
  g_library = host::ModuleLibrary::Load(argv[1], &error);
  if (!g_library) {
    std::fprintf(stderr, "blind_harm: %s\n", error.c_str());
    return 1;
  }
  SEModuleInfo info{};
  g_library->Describe(&info);
  const std::string name = info.name;
  char cwd[4096];
  const std::string cwd_before = getcwd(cwd, sizeof cwd) ? cwd : "";
  // The modes only: the exception flags are sticky and set by any sum.
  const unsigned mxcsr = _mm_getcsr() & 0xFFC0u;
  uint16_t x87 = 0;
  __asm__ __volatile__("fnstcw %0" : "=m"(x87));
  std::srand(1);
  const int first_rand = std::rand();
  std::srand(1);
  std::printf("%s (%s)\n", argv[1], name.c_str());
  {
    PatchOptions options;
    auto patch = Make(options);
    if (patch) {
      for (const auto& d : patch->Descriptions())
        std::printf("  pin \"%s\": %s\n", d.name.c_str(), d.direction == DR_OUT ? "output" : "input");
    }
  }
  if (name == "Blind Note Shift") {
    MidiScenes();
  } else if (name == "Blind Level") {
    PanelScenes();
  } else {
    AudioScenes();
  }
  std::printf("  process: working folder %s, MXCSR %s (%04X -> %04X), rand() after srand(1) %s\n",
              std::string(getcwd(cwd, sizeof cwd) ? cwd : "").c_str() == cwd_before ? "kept" : "changed",
              (_mm_getcsr() & 0xFFC0u) == mxcsr ? "kept" : "changed", mxcsr, _mm_getcsr() & 0xFFC0u,
              std::rand() == first_rand ? "kept" : "moved");
  uint16_t x87_after = 0;
  __asm__ __volatile__("fnstcw %0" : "=m"(x87_after));
  std::printf("  x87 control word %s (%04X -> %04X)\n", x87 == x87_after ? "kept" : "changed", x87, x87_after);
  g_library.reset();
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  std::printf("  unloaded, 50 ms later: still running\n");
  return 0;
}
