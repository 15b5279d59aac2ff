// The memory a host lends a module, watched around every process and event
// call: each float output's stretch must be written whole and nothing else
// of its buffer touched; float inputs, texts, event records and the spare
// entries after a shared block must come back as they were lent. Float
// inputs also run with an inaccessible page after their last sample, so
// that a read past the end faults in the call that makes it.
#include <cmath>
#include <cstdio>
#include <cstring>

#include "child_process.h"
#include "validate_tasks.h"

namespace modrun {
namespace validate {

namespace {

// Quiet NaNs with payloads of their own, which no arithmetic makes from
// finite inputs: a sample that still holds one was not written. The
// stretch and what follows it hold the first; what a call must not touch,
// before the stretch and in the spare zones, the second, so that even a
// write of the value a sample already had shows. Samples that hold the
// host's data are put back after the call.
constexpr uint32_t UNWRITTEN_BITS = 0x7FC0DEAD;
constexpr uint32_t UNTOUCHED_BITS = 0x7FC0BEEF;

uint32_t Bits(float sample) {
  uint32_t bits;
  std::memcpy(&bits, &sample, sizeof bits);
  return bits;
}

float Tag(uint32_t bits) {
  float sample;
  std::memcpy(&sample, &bits, sizeof sample);
  return sample;
}

// A float buffer with its spare samples, as one stretch of memory.
struct Span {
  float* first;
  size_t size;
};

Span Whole(host::PinBuffer& buffer) {
  return Span{buffer.Before(), host::PinBuffer::ZONE + buffer.size() + buffer.AfterSize()};
}

long OffsetOf(size_t k) { return static_cast<long>(k) - static_cast<long>(host::PinBuffer::ZONE); }

// Where sample k of a whole span lies, against the block's first sample.
std::string Offset(size_t k) { return "offset " + std::to_string(OffsetOf(k)); }

// " and before the buffer", " and past the end of the buffer (block size 64)" or nothing.
std::string Outside(const host::PinBuffer& buffer, size_t k) {
  const long offset = OffsetOf(k);
  if (offset < 0) return " and before the buffer";
  if (static_cast<size_t>(offset) >= buffer.size()) {
    return " and past the end of the buffer (block size " + std::to_string(buffer.size()) + ")";
  }
  return "";
}

// "1 shared block", "2 shared blocks".
std::string Count(size_t n, const char* what) {
  return std::to_string(n) + " " + what + (n == 1 ? "" : "s");
}

// The first fault of one kind, and how many calls had one.
struct Finding {
  std::string first;
  uint64_t calls = 0;
  void Add(const std::string& call, const std::string& what, const std::string& context) {
    if (calls++ == 0) first = call + (context.empty() ? "" : ", " + context) + ": " + what;
  }
  std::string Text() const {
    return first + (calls > 1 ? "; " + std::to_string(calls) + " calls did so" : "");
  }
};

// Checks every call of the patches it watches, then hands it on to the
// watcher behind it (which times and counts the module's own work).
class BufferWatch : public host::CallWatcher {
 public:
  // A watch that does not `check` only counts calls and pins.
  BufferWatch(host::CallWatcher& next, bool check) : m_next(next), m_check(check) {}

  // Every other call into the module is watched as in any task.
  void CallBegins(const host::ModuleCall& call) override {
    if (!call.IsProcessOrEvent()) return m_next.CallBegins(call);
    if (call.patch != nullptr) Lend(*call.patch, call);
    m_next.CallBegins(call);
    // The call as the watcher behind said it, into a fixed buffer: nothing
    // may be allocated while the module's work is counted.
    std::snprintf(m_call, sizeof m_call, "%s", Activity());
  }
  void CallEnds(const host::ModuleCall& call) override {
    m_next.CallEnds(call);
    if (!call.IsProcessOrEvent()) return;
    (call.kind == host::ModuleCall::Kind::Process ? process_calls : event_calls) += 1;
    if (call.patch != nullptr && m_check) Inspect(*call.patch, call);
  }
  void RequestBegins() override { m_next.RequestBegins(); }
  void RequestEnds() override { m_next.RequestEnds(); }
  bool BindingBegins(int32_t description, const void* member) override {
    return m_next.BindingBegins(description, member);
  }
  void BindingEnds() override { m_next.BindingEnds(); }

  void SetContext(const std::string& context) { m_context = context; }

  Finding stretches;  // outputs
  Finding lent;       // inputs, texts, events, shared blocks
  uint64_t process_calls = 0;
  uint64_t event_calls = 0;
  size_t outputs = 0, inputs = 0, texts = 0, shared_blocks = 0;  // seen at most at once

 private:
  struct Saved {
    int32_t pin;
    bool output;
    std::vector<float> samples;
  };

  void Lend(host::Patch& patch, const host::ModuleCall& call) {
    const bool process = call.kind == host::ModuleCall::Kind::Process;
    size_t outputs = 0, inputs = 0, texts = 0;
    size_t used = 0;
    for (size_t i = 0; i < patch.Layout().audio.size(); ++i) {
      const int32_t pin = static_cast<int32_t>(i);
      const host::PinDescription& d = patch.Descriptions()[patch.Layout().audio[i].description];
      if (d.datatype == DT_TEXT && d.direction == DR_IN) {
        const std::string* text = patch.AudioText(host::AudioPin(pin));
        if (text == nullptr || !m_check) continue;
        if (m_texts.size() <= texts) m_texts.emplace_back();
        m_texts[texts++] = Text{pin, text->c_str(), *text};
        continue;
      }
      host::PinBuffer* buffer = patch.Buffer(host::AudioPin(pin));
      if (buffer == nullptr) continue;
      const bool output = d.direction == DR_OUT;
      (output ? outputs : inputs) += 1;
      if (!m_check) continue;
      if (m_saved.size() <= used) m_saved.emplace_back();
      Saved& saved = m_saved[used++];
      saved.pin = pin;
      saved.output = output;
      const Span whole = Whole(*buffer);
      float* const block = whole.first + host::PinBuffer::ZONE;
      float* const after = block + buffer->size();
      if (process && output) {
        // What comes before the stretch is kept aside and stands in tags
        // for the call; the stretch must be written whole, and not a sample
        // after it.
        const size_t kept = host::PinBuffer::ZONE + static_cast<size_t>(call.Offset());
        saved.samples.assign(whole.first, whole.first + kept);
        std::fill(whole.first, whole.first + kept, Tag(UNTOUCHED_BITS));
        std::fill(whole.first + kept, whole.first + whole.size, Tag(UNWRITTEN_BITS));
      } else if (output) {
        // No event call writes an output.
        saved.samples.assign(whole.first, whole.first + whole.size);
        std::fill(whole.first, whole.first + whole.size, Tag(UNTOUCHED_BITS));
      } else {
        // An input's samples must be read as they are; its zones hold tags.
        std::fill(whole.first, block, Tag(UNTOUCHED_BITS));
        std::fill(after, whole.first + whole.size, Tag(UNTOUCHED_BITS));
        saved.samples.assign(whole.first, whole.first + whole.size);
      }
    }
    m_used = used;
    m_text_count = texts;
    if (!process) m_event = *call.event;
    this->outputs = std::max(this->outputs, outputs);
    this->inputs = std::max(this->inputs, inputs);
    this->texts = std::max(this->texts, texts);
  }

  void Inspect(host::Patch& patch, const host::ModuleCall& call) {
    const bool process = call.kind == host::ModuleCall::Kind::Process;
    bool stretch_fault = false, lent_fault = false;
    for (size_t s = 0; s < m_used; ++s) {
      const Saved& saved = m_saved[s];
      host::PinBuffer& buffer = *patch.Buffer(host::AudioPin(saved.pin));
      const Span whole = Whole(buffer);
      const std::string pin = AudioPinText(patch, saved.pin);
      if (process && saved.output) {
        const size_t begin = host::PinBuffer::ZONE + static_cast<size_t>(call.Offset());
        const size_t end = begin + static_cast<size_t>(call.Count());
        const std::string stretch = call.Count() > 0
                                        ? "its stretch " + std::to_string(call.Offset()) + ".." +
                                              std::to_string(call.Offset() + call.Count() - 1)
                                        : "its empty stretch at " + std::to_string(call.Offset());
        for (size_t k = 0; k < whole.size && !stretch_fault; ++k) {
          const bool unwritten = Bits(whole.first[k]) == UNWRITTEN_BITS;
          if (k < begin && Bits(whole.first[k]) != UNTOUCHED_BITS) {
            stretches.Add(
                m_call,
                "wrote " + pin + " at " + Offset(k) + ", before " + stretch + Outside(buffer, k),
                m_context);
            stretch_fault = true;
          } else if (k >= begin && k < end && unwritten) {
            stretches.Add(m_call, "left " + pin + " unwritten at " + Offset(k) + " of " + stretch,
                          m_context);
            stretch_fault = true;
          } else if (k >= end && !unwritten) {
            stretches.Add(
                m_call,
                "wrote " + pin + " at " + Offset(k) + ", after " + stretch + Outside(buffer, k),
                m_context);
            stretch_fault = true;
          }
        }
        std::copy(saved.samples.begin(), saved.samples.end(), whole.first);
        continue;
      }
      const bool tagged = saved.output;  // else the saved samples themselves
      for (size_t k = 0; k < whole.size && !lent_fault; ++k) {
        if (Bits(whole.first[k]) == (tagged ? UNTOUCHED_BITS : Bits(saved.samples[k]))) continue;
        lent.Add(m_call,
                 "changed " + std::string(saved.output ? "output " : "input ") + pin + " at " +
                     Offset(k) + Outside(buffer, k) +
                     (saved.output ? ", outside any process call" : ""),
                 m_context);
        lent_fault = true;
      }
      if (tagged) std::copy(saved.samples.begin(), saved.samples.end(), whole.first);
    }
    for (size_t t = 0; t < m_text_count && !lent_fault; ++t) {
      const Text& lent_text = m_texts[t];
      const std::string* now = patch.AudioText(host::AudioPin(lent_text.pin));
      const std::string pin = AudioPinText(patch, lent_text.pin);
      if (now == nullptr || now->c_str() != lent_text.address) {
        lent.Add(m_call, "changed the member of input " + pin + ", which holds the host's text",
                 m_context);
        lent_fault = true;
      } else if (std::memcmp(lent_text.address, lent_text.copy.c_str(),
                             lent_text.copy.size() + 1) != 0) {
        size_t k = 0;
        while (lent_text.address[k] == lent_text.copy[k]) ++k;
        lent.Add(m_call,
                 "changed the text of input " + pin + " at byte " + std::to_string(k) +
                     " (the host's, lent for reading)",
                 m_context);
        lent_fault = true;
      }
    }
    if (!process && !lent_fault && std::memcmp(&m_event, call.event, sizeof m_event) != 0) {
      lent.Add(m_call, "changed the event record it was handed", m_context);
      lent_fault = true;
    }
    const std::vector<host::SharedBlockView> blocks = patch.SharedBlocks();
    shared_blocks = std::max(shared_blocks, blocks.size());
    for (const host::SharedBlockView& block : blocks) {
      if (lent_fault) break;
      for (size_t k = 0; k < host::SHARED_ZONE; ++k) {
        if (block.entries[block.count + k] == host::SHARED_ZONE_MARK) continue;
        lent.Add(m_call,
                 "wrote the shared block \"" + block.name + "\" past its " +
                     std::to_string(block.count) + " entries, at entry " +
                     std::to_string(block.count + k),
                 m_context);
        lent_fault = true;
        break;
      }
    }
  }

  struct Text {
    int32_t pin;
    const char* address;
    std::string copy;
  };

  host::CallWatcher& m_next;
  const bool m_check;
  std::string m_context;
  char m_call[512] = "";
  std::vector<Saved> m_saved;  // kept between calls: their room is reused
  size_t m_used = 0;
  std::vector<Text> m_texts;
  size_t m_text_count = 0;
  SEModuleEvent m_event{};
};

// Runs with varied block sizes and rates, events at every offset of the
// small ones, watched by `watch`; false with *problem when the module or
// the host gave up.
bool WatchedRuns(Context& c, BufferWatch& watch, bool guard_inputs, int runs,
                 void (*placed)(host::Patch&), std::string* problem) {
  for (int run = 0; run < runs; ++run) {
    host::PatchOptions options = Options(c);
    options.watcher = &watch;
    options.guard_input_pages = guard_inputs;
    options.block_size = run < 5 ? AWKWARD_BLOCKS[run] : RandomBlockSize(c.rng);
    options.sample_rate = RandomRate(c.rng);
    const int32_t blocks = options.block_size <= SWEPT_BLOCK
                               ? 2 * options.block_size
                               : std::max(4, 16384 / options.block_size);
    char context[96];
    std::snprintf(context, sizeof context, "run %d of %d (block size %d, %.0f Hz)", run + 1, runs,
                  static_cast<int>(options.block_size), static_cast<double>(options.sample_rate));
    Step(context);
    watch.SetContext(context);
    std::unique_ptr<host::Patch> patch = Make(c, options, problem);
    if (patch == nullptr) return false;
    if (placed != nullptr) placed(*patch);
    Driver driver(*patch, c.rng);
    if (!driver.Start()) {
      *problem = driver.Error();
      return false;
    }
    if (!Exercise(c, *patch, driver, blocks, nullptr, context, problem)) return false;
    if (!Close(c, *patch, problem)) return false;
  }
  return true;
}

// --------------------------------------------------------------- guard pages

// The guard pages of the float inputs in play, for the crash report.
struct Guard {
  uintptr_t start, end;  // the inaccessible page
  size_t block;
  char pin[160];
};
Guard guards[64];
size_t guard_count = 0;

bool NameGuardFault(uintptr_t address, bool write, char* text, size_t size) {
  for (size_t g = 0; g < guard_count; ++g) {
    const Guard& guard = guards[g];
    if (address < guard.start || address >= guard.end) continue;
    std::snprintf(text, size, "a %s of sample %u of input %s, past the end of its block of %u",
                  write ? "write" : "read",
                  static_cast<unsigned>(guard.block + (address - guard.start) / sizeof(float)),
                  guard.pin, static_cast<unsigned>(guard.block));
    return true;
  }
  return false;
}

void PlaceGuards(host::Patch& patch) {
  guard_count = 0;
  for (size_t i = 0; i < patch.Layout().audio.size() && guard_count < 64; ++i) {
    host::PinBuffer* buffer = patch.Buffer(host::AudioPin(static_cast<int32_t>(i)));
    if (buffer == nullptr || buffer->GuardPage() == nullptr) continue;
    Guard& guard = guards[guard_count++];
    guard.start = reinterpret_cast<uintptr_t>(buffer->GuardPage());
    guard.end = guard.start + buffer->GuardBytes();
    guard.block = buffer->size();
    std::snprintf(guard.pin, sizeof guard.pin, "%s",
                  AudioPinText(patch, static_cast<int32_t>(i)).c_str());
  }
}

}  // namespace

void CheckBuffers(Context& c) {
  BufferWatch watch(c.watcher, true);
  std::string problem;
  const int runs = 4 + c.plan.strictness;
  WatchedRuns(c, watch, false, runs, nullptr, &problem);
  // The sizes that ran, the random ones only when there were any.
  std::string sizes;
  for (int run = 0; run < runs && run < 5; ++run) {
    sizes += (run == 0 ? "" : run == std::min(runs, 5) - 1 && runs <= 5 ? " and " : ", ") +
             std::to_string(AWKWARD_BLOCKS[run]);
  }
  if (runs > 5) sizes += " and " + std::to_string(runs - 5) + " at random";
  const std::string calls = std::to_string(watch.process_calls) + " process and " +
                            std::to_string(watch.event_calls) + " event calls over " +
                            std::to_string(runs) + " runs (block sizes " + sizes + ")";
  const Result clean = problem.empty() ? Result::Pass : Result::Skip;
  if (!watch.stretches.first.empty()) {
    Report("output stretches", Result::Fail, watch.stretches.Text());
  } else if (!problem.empty()) {
    Report("output stretches", Result::Fail, problem);
  } else if (watch.outputs == 0) {
    Report("output stretches", Result::Skip, "the module has no float outputs");
  } else {
    Report("output stretches", clean,
           calls +
               ": every float output written over exactly its stretch, the rest of its "
               "buffer and " +
               std::to_string(host::PinBuffer::ZONE) + " spare samples on each side untouched");
  }
  if (!watch.lent.first.empty()) {
    Report("lent memory", Result::Fail, watch.lent.Text());
  } else {
    Report("lent memory", clean,
           calls + ": " + Count(watch.inputs, "float input") + " with " +
               std::to_string(host::PinBuffer::ZONE) + " spare samples on each side, " +
               Count(watch.texts, "text input") + ", the event records and the " +
               std::to_string(host::SHARED_ZONE) + " spare entries after " +
               Count(watch.shared_blocks, "shared block") + " came back unchanged");
  }
}

void CheckInputReads(Context& c) {
  BufferWatch quiet(c.watcher, false);
  SetFaultNamer(&NameGuardFault);
  std::string problem;
  const int runs = 4 + c.plan.strictness;
  const bool ran = WatchedRuns(c, quiet, true, runs, &PlaceGuards, &problem);
  SetFaultNamer(nullptr);
  guard_count = 0;
  if (!ran) {
    Report("input reads", Result::Fail, problem);
  } else if (quiet.inputs == 0) {
    Report("input reads", Result::Skip, "the module has no float inputs");
  } else {
    Report("input reads", Result::Pass,
           std::to_string(quiet.process_calls) + " process calls over " + std::to_string(runs) +
               " runs, the last stretch of every block ending flush against an inaccessible "
               "page after each of " +
               Count(quiet.inputs, "float input") + ": nothing read past the end");
  }
}

}  // namespace validate
}  // namespace modrun
