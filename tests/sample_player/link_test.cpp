// Any signal can be wired to the link by mistake. Whatever its bits name, the
// player falls silent as with nothing connected, and plays a real table
// afterwards exactly as a fresh instance does.
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <random>
#include <vector>

#include "rig.h"
#include "sehost/pages.h"

namespace korvath_test {
namespace {

// Runs one fixed script per entry of FEEDS: MisWired puts the feed's bits on the link of a new
// rig, plays three blocks, lets the store fill slot 0 and plays four more. The test holds the
// first phase against a run whose link is 0.0, in sound, status reports and sleep requests, and
// the second against a rig that had its table from the start. A feed that needs memory takes it
// from the Scratch of its own run, so pages made inaccessible for one row cannot affect the next.
constexpr int32_t BLOCK = 64;
constexpr int32_t MISWIRED_BLOCKS = 3;  // then the store's table comes back
constexpr int32_t PLAYED_BLOCKS = 4;
constexpr uint32_t SAMPLE_TABLE_BYTES = SAMPLE_RECORD_COUNT * sizeof(SampleRecord);

// Keeps the low 32 bits, which is all the link's float can carry, so the result names the object
// only if it lies below 4 GiB.
uint32_t Address(const void* p) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p)); }

// Pages a row needs alive while the player may look at them.
class Pages {
 public:
  explicit Pages(size_t count)
      : m_size(count * host::PageSize()),
        m_base(static_cast<unsigned char*>(host::MapPages(std::nullopt, m_size))) {}
  ~Pages() {
    if (m_base != nullptr) host::UnmapPages(m_base, m_size);
  }
  unsigned char* Page(size_t k) const { return m_base + k * host::PageSize(); }

 private:
  // Must stay declared before m_base: members initialise in declaration order, and the mapping
  // takes its length from this one.
  size_t m_size;
  unsigned char* m_base;
};

// Two adjacent pages let a row keep the first readable while the second is closed, so that a range
// starts well and ends badly.
struct Scratch {
  Pages pages{2};
  std::vector<uint32_t> noise;
};

// The bits go into the float here, not through a function's float result:
// on 32-bit x86 that passes the x87 unit, which quietens a signalling NaN.
void Link(Rig& rig, uint32_t bits) {
  float value;
  std::memcpy(&value, &bits, sizeof value);
  rig.Float(pin::LINK, value);
}

// A valid table whose slot 0 claims content the player may not read.
void BadRecord(Rig& rig, const std::function<void(SampleRecord&)>& edit) {
  // Only the record is bad here; the table around it stays the store's own. The defaults describe
  // playable content, and the edit runs after them so that a row can override any field. Connect
  // comes last, when the record is complete.
  SampleRecord& record = rig.store().Record(0);
  record.content_id = 900;
  record.length = 100;
  record.rate_factor = 1.0f;
  edit(record);
  ASSERT_TRUE(rig.store().Connect(rig.patch(), rig.Pin(pin::LINK)));  // the store's change signal
}

struct Feed {
  const char* what;
  std::function<void(Rig&, Scratch&)> apply;
};

// clang-format off
const Feed FEEDS[] = {
    {"0.1", [](Rig& rig, Scratch&) { rig.Float(pin::LINK, 0.1f); }},
    {"1.0", [](Rig& rig, Scratch&) { rig.Float(pin::LINK, 1.0f); }},
    {"-0.5", [](Rig& rig, Scratch&) { rig.Float(pin::LINK, -0.5f); }},
    {"1e-30", [](Rig& rig, Scratch&) { rig.Float(pin::LINK, 1e-30f); }},
    {"a denormal", [](Rig& rig, Scratch&) { Link(rig, 0x00000123u); }},
    {"infinity", [](Rig& rig, Scratch&) { rig.Float(pin::LINK, std::numeric_limits<float>::infinity()); }},
    {"a quiet NaN", [](Rig& rig, Scratch&) { Link(rig, 0x7FC00000u); }},
    {"a signalling NaN", [](Rig& rig, Scratch&) { Link(rig, 0x7FA00001u); }},
    {"all bits set", [](Rig& rig, Scratch&) { Link(rig, 0xFFFFFFFFu); }},
    {"a low page nothing is mapped at", [](Rig& rig, Scratch&) { Link(rig, 0x00001000u); }},
    {"a sine", [](Rig& rig, Scratch&) {
       // One value for each of the 192 mis-wired samples, so the link's bits keep changing while
       // the player runs.
       std::vector<float> sine;
       for (int k = 0; k < MISWIRED_BLOCKS * BLOCK; ++k) sine.push_back(0.8f * std::sin(0.05f * k));
       rig.Stream(pin::LINK, sine);
     }},
    {"an unmapped page", [](Rig& rig, Scratch&) {
       // Mapping and then unmapping yields an address that was usable a moment ago and now has
       // nothing behind it.
       void* page = host::MapPages(std::nullopt, host::PageSize());
       ASSERT_NE(page, nullptr);
       host::UnmapPages(page, host::PageSize());
       Link(rig, Address(page));
     }},
    {"an inaccessible page", [](Rig& rig, Scratch& scratch) {
       ASSERT_TRUE(host::ForbidPages(scratch.pages.Page(0), host::PageSize()));
       Link(rig, Address(scratch.pages.Page(0)));
     }},
    {"a guard page", [](Rig& rig, Scratch& scratch) {
       // On Windows a guard page faults on the first touch only and is ordinary memory afterwards,
       // so a read that is simply retried would succeed.
       ASSERT_TRUE(host::GuardPages(scratch.pages.Page(0), host::PageSize()));
       Link(rig, Address(scratch.pages.Page(0)));
     }},
    {"a table running into an inaccessible page", [](Rig& rig, Scratch& scratch) {
       ASSERT_TRUE(host::ForbidPages(scratch.pages.Page(1), host::PageSize()));
       // Half the table's bytes come before the closed page: its first records can be read and its
       // last cannot, so looking at the start alone is not enough.
       Link(rig, Address(scratch.pages.Page(1) - SAMPLE_TABLE_BYTES / 2));
     }},
    {"the store's table one byte off", [](Rig& rig, Scratch&) {
       Link(rig, rig.store().TableAddress() + 1);
     }},
    {"random bytes", [](Rig& rig, Scratch& scratch) {
       std::mt19937 random(20261223);
       // Exactly one table's worth of readable garbage, held in scratch so that it outlives the
       // rig. The fixed seed gives the same bytes each run.
       scratch.noise.resize(SAMPLE_TABLE_BYTES / sizeof(uint32_t));
       for (uint32_t& word : scratch.noise) word = random();
       Link(rig, Address(scratch.noise.data()));
     }},
    {"a record whose data lies in a guard page", [](Rig& rig, Scratch& scratch) {
       ASSERT_TRUE(host::GuardPages(scratch.pages.Page(0), host::PageSize()));
       BadRecord(rig, [&](SampleRecord& r) { r.data = reinterpret_cast<const float*>(scratch.pages.Page(0)); });
     }},
    {"a record whose right channel lies in an inaccessible page", [](Rig& rig, Scratch& scratch) {
       ASSERT_TRUE(host::ForbidPages(scratch.pages.Page(1), host::PageSize()));
       BadRecord(rig, [&](SampleRecord& r) {
         r.data = reinterpret_cast<const float*>(scratch.pages.Page(0));
         // The offset counts floats: with 4096-byte pages it is 1024, which puts the right channel
         // at the first byte of page 1, while the 100 left values stay readable in page 0.
         r.right_offset = static_cast<int32_t>(host::PageSize() / sizeof(float));
       });
     }},
    {"a record whose value after the last lies in an inaccessible page", [](Rig& rig, Scratch& scratch) {
       ASSERT_TRUE(host::ForbidPages(scratch.pages.Page(1), host::PageSize()));
       BadRecord(rig, [&](SampleRecord& r) {
         // The values fill page 0 exactly. With 4096-byte pages, indices 0 to 1023 are readable
         // and index 1024, the value after the last, is the first float of page 1.
         r.length = static_cast<int32_t>(host::PageSize() / sizeof(float));
         r.data = reinterpret_cast<const float*>(scratch.pages.Page(0));
       });
     }},
    {"a record whose data is not float-aligned", [](Rig& rig, Scratch& scratch) {
       BadRecord(rig, [&](SampleRecord& r) { r.data = reinterpret_cast<const float*>(scratch.pages.Page(0) + 2); });
     }},
    {"a record of the largest length", [](Rig& rig, Scratch& scratch) {
       BadRecord(rig, [&](SampleRecord& r) {
         // With the value after the last this is 2^31 floats, or 2^33 bytes, a size that wraps to
         // 0 in 32-bit arithmetic.
         r.length = std::numeric_limits<int32_t>::max();
         r.data = reinterpret_cast<const float*>(scratch.pages.Page(0));
       });
     }},
    {"a record whose right channel lies before address 0", [](Rig& rig, Scratch& scratch) {
       BadRecord(rig, [&](SampleRecord& r) {
         r.data = reinterpret_cast<const float*>(scratch.pages.Page(0));
         // An offset of -2^31 floats is -2^33 bytes; computed in 32 bits it wraps to 0 and would
         // land on the readable left channel.
         r.right_offset = std::numeric_limits<int32_t>::min();
       });
     }},
};
// clang-format on

struct Outcome {
  // The sound covers both phases, 192 + 256 samples; reports and sleeps cover the mis-wired phase
  // only.
  std::vector<float> left, right;
  std::vector<host::StatusReport> reports;
  std::vector<uint32_t> sleeps;
};

// The feed at clock 0 with the gate held, "Sample #" moved across records
// (garbage ones, where the feed names garbage), then slot 0 filled by the
// store, which puts its own table back on the link.
Outcome MisWired(const std::function<void(Rig&, Scratch&)>& feed) {
  // Declared before the rig so that it is destroyed after it: the player may hold addresses into
  // these pages until then.
  Scratch scratch;
  Rig rig(host::SampleContent{}, Options(BLOCK));
  EXPECT_TRUE(rig.ok()) << rig.error();
  // ASSERT needs a void function, so a failed rig returns an empty Outcome, which the caller's own
  // assertions then stop on.
  if (!rig.ok()) return {};
  rig.Int(pin::MODE, MODE_REPEAT);
  feed(rig, scratch);
  rig.Float(pin::GATE, 1.0f);
  const int32_t records[] = {5, 77, 127, 0};
  // The changes fall at clocks 5, 20, 35 and 50, all inside the first block, and end on record 0,
  // the slot filled below.
  for (int32_t k = 0; k < 4; ++k) rig.Int(pin::SAMPLE, records[k], 5 + 15 * k);
  rig.Run(MISWIRED_BLOCKS * BLOCK);
  // What it reported while mis-wired; the sound is what it plays after.
  const auto reports = rig.patch().StatusReports();
  // Plain auto copies the list, so the second run cannot add to it.
  const auto sleeps = rig.patch().SleepRequests();
  EXPECT_TRUE(rig.store().Fill(0, StereoRamp(50)));
  rig.Run(PLAYED_BLOCKS * BLOCK);
  return {rig.Left(), rig.Right(), reports, sleeps};
}

TEST(MisWiredLink, PlaysSilenceLikeNoLinkThenATableAsAFreshInstance) {
  const Outcome nothing = MisWired([](Rig& rig, Scratch&) { rig.Float(pin::LINK, 0.0f); });
  // Without this, the sleep comparison below could pass with both lists empty.
  ASSERT_FALSE(nothing.sleeps.empty()) << "the silent player asks to sleep";

  Rig fresh(StereoRamp(50), Options(BLOCK));
  ASSERT_TRUE(fresh.ok()) << fresh.error();
  fresh.Int(pin::MODE, MODE_REPEAT);
  fresh.Float(pin::GATE, 1.0f);
  fresh.Run(PLAYED_BLOCKS * BLOCK);
  const std::vector<float> played = Head(fresh.Left(), PLAYED_BLOCKS * BLOCK);
  // Rules out a silent reference, which a player that never recovered would match.
  ASSERT_NE(played, std::vector<float>(played.size(), 0.0f));

  constexpr size_t MISWIRED = MISWIRED_BLOCKS * BLOCK, PLAYED = PLAYED_BLOCKS * BLOCK;
  for (const Feed& feed : FEEDS) {
    const Outcome run = MisWired(feed.apply);
    // Has to stop the test on a mismatch, since the iterators below step MISWIRED samples into
    // these vectors.
    ASSERT_EQ(run.left.size(), MISWIRED + PLAYED) << feed.what;
    const std::vector<float> silence(MISWIRED, 0.0f);
    EXPECT_EQ(Head(run.left, MISWIRED), silence) << feed.what;
    EXPECT_EQ(Head(run.right, MISWIRED), silence) << feed.what;
    // Equal sizes are required before the loop indexes both lists with the same k.
    ASSERT_EQ(run.reports.size(), nothing.reports.size()) << feed.what;
    for (size_t k = 0; k < run.reports.size(); ++k) {
      EXPECT_EQ(run.reports[k].pin, nothing.reports[k].pin) << feed.what << " report " << k;
      EXPECT_EQ(run.reports[k].status, nothing.reports[k].status) << feed.what << " report " << k;
      EXPECT_EQ(run.reports[k].clock, nothing.reports[k].clock) << feed.what << " report " << k;
    }
    EXPECT_EQ(run.sleeps, nothing.sleeps) << feed.what;
    // Sample 192 of the run lines up with sample 0 of the fresh rig, as the table returns on a
    // block boundary; the match is exact, with no tolerance.
    EXPECT_EQ(std::vector<float>(run.left.begin() + MISWIRED, run.left.end()), played) << feed.what;
    EXPECT_EQ(std::vector<float>(run.right.begin() + MISWIRED, run.right.end()),
              Head(fresh.Right(), PLAYED))
        << feed.what;
  }
}

}  // namespace
}  // namespace korvath_test
