// Both modules, loaded as the host loads them, run through every processing
// routine and event hook after Open while this program counts every call
// into the allocator: there must be none. The counting malloc and its kin
// are modrun validate's own (alloc_hook), linked into this program: they
// hand on to the C library's, and operator new and delete reach them
// through the C++ runtime.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <string>

#include "alloc_hook.h"
#include "scenes.h"
#include "sehost/module_library.h"

namespace {

std::string korvath_path, tamsel_path;

// The allocator calls that `run` makes.
template <typename Run>
long AllocatorCalls(Run&& run) {
  namespace hook = modrun::alloc_hook;
  hook::Take();
  hook::SetCounting(true);
  run();
  hook::SetCounting(false);
  return static_cast<long>(hook::Take().calls);
}

// A block seen from outside, so that the compiler cannot drop an allocation
// and its free as a pair.
void* volatile seen_block = nullptr;

TEST(NoAllocation, TheCountSeesNewAndMalloc) {
  EXPECT_EQ(AllocatorCalls([] {
              int* block = new int(1);
              seen_block = block;
              delete block;
            }),
            2);  // both ways
  EXPECT_EQ(AllocatorCalls([] {
              void* block = std::malloc(16);
              seen_block = block;
              std::free(block);
            }),
            2);
  EXPECT_EQ(AllocatorCalls([] { std::string("long enough to leave the string's own room"); }), 2);
}

TEST(NoAllocation, KorvathAllocatesNothingAfterOpen) {
  using namespace bench;
  std::string error;
  auto library = host::ModuleLibrary::Load(korvath_path, &error);
  ASSERT_NE(library, nullptr) << error;
  // Every routine the module installed during the runs; none may go missing.
  SEProcessEntry seen[16] = {};
  int distinct = 0;
  auto see = [&](SEProcessEntry entry) {
    for (int k = 0; k < distinct; ++k) {
      if (seen[k] == entry) return;
    }
    if (distinct < 16) seen[distinct++] = entry;
  };
  for (const bench::Setup& setup : Setups()) {
    Player player(*library, setup);
    ASSERT_TRUE(player.ok()) << player.error();
    QuietHost& h = player.host();
    const long calls = AllocatorCalls([&] {
      player.Apply();
      see(h.Entry());
      player.Pass();
      player.Blocks(3 * PASS_BLOCKS);  // on past the record's end: wraps
      // Backward, past the record's start.
      h.SetFloat(pin::RATE, -0.1f);
      see(h.Entry());
      player.Blocks(3 * PASS_BLOCKS);
      // Every other hook: outputs, a MIDI event, routine calls, an unknown
      // event, a slot emptied and filled again, Active off and on.
      h.Signal(pin::LEFT);
      h.Signal(pin::RIGHT);
      h.Midi(pin::GATE, 0x00403C90);
      h.Deliver(EVT_CALL_ROUTINE, 0, 0);
      h.Deliver(99, 0, 0);
      player.Empty();
      player.Blocks(2);
      player.Refill();
      see(h.Entry());
      player.Blocks(2);
      h.SetList(pin::ACTIVE, 0);
      see(h.Entry());
      player.Blocks(2);
      h.SetList(pin::ACTIVE, 1);
      player.Blocks(2);
    });
    EXPECT_EQ(calls, 0) << setup.name;
  }
  EXPECT_EQ(distinct, 8) << "every one of the eight routines ran";
}

TEST(NoAllocation, TamselAllocatesNothingAfterOpen) {
  using namespace bench;
  std::string error;
  auto library = host::ModuleLibrary::Load(tamsel_path, &error);
  ASSERT_NE(library, nullptr) << error;
  const std::string curve23 = Curve23();
  Curve curve(*library, "");
  ASSERT_TRUE(curve.ok()) << curve.error();
  QuietHost& h = curve.host();
  const int32_t words[] = {0x00403C90, 0x00003C90, 0x00403C80, 0x00107FB0, 0x000000F8, 0x7F7F7F9F};
  const long calls = AllocatorCalls([&] {
    for (const char* shape : {DEFAULT_CURVE, curve23.c_str(), "(3,4)", "garbage"}) {
      curve.Shape(shape);
      for (int32_t word : words) curve.NoteOn(word);
      h.RunBlock();
    }
    for (int32_t pin = 1; pin < 6; ++pin) h.Signal(pin);
    h.Deliver(EVT_CALL_ROUTINE, 0, 0);
  });
  EXPECT_EQ(calls, 0);
  EXPECT_EQ(h.midi_sent, 4 * int32_t(std::size(words)));
  EXPECT_GT(h.sleep_requests, 0);
}

}  // namespace

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s Korvath.so Tamsel.so\n", argv[0]);
    return 2;
  }
  korvath_path = argv[1];
  tamsel_path = argv[2];
  return RUN_ALL_TESTS();
}
