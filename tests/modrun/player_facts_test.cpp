// What modrun assumes of a sample player, held against Korvath itself: its
// pins by name and kind, its constants, and its increment rule, which
// render follows to foresee how long a pass lasts.
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>

#include "fixed_point.h"
#include "fixtures.h"
#include "module.h"
#include "player_facts.h"

namespace modrun_test {
namespace {

namespace player = modrun::player;

TEST(PlayerFacts, TheConstantsAreKorvaths) {
  EXPECT_EQ(player::RATIO_PER_VALUE, korvath::RATIO_PER_VALUE);
  EXPECT_EQ(player::MODE_END, korvath::MODE_END);
  EXPECT_EQ(player::SLOT_COUNT, SAMPLE_RECORD_COUNT);
  EXPECT_EQ(player::FIXED_ONE, korvath::FIXED_ONE);
}

TEST(PlayerFacts, EveryPinIsKorvathsOfItsKind) {
  const std::vector<host::PinDescription> pins = Pins(KORVATH_PATH);
  const struct {
    const char* name;
    int32_t direction, datatype;
  } wanted[] = {
      {player::pin::LINK, DR_IN, DT_FSAMPLE},   {player::pin::RATE, DR_IN, DT_FSAMPLE},
      {player::pin::ROOT, DR_IN, DT_FSAMPLE},   {player::pin::GATE, DR_IN, DT_FSAMPLE},
      {player::pin::LEFT, DR_OUT, DT_FSAMPLE},  {player::pin::RIGHT, DR_OUT, DT_FSAMPLE},
      {player::pin::SAMPLE, DR_IN, DT_ENUM},    {player::pin::MODE, DR_IN, DT_ENUM},
      {player::pin::ACTIVE, DR_IN, DT_ENUM},
  };
  for (const auto& w : wanted) {
    SCOPED_TRACE(w.name);
    int found = 0;
    for (const host::PinDescription& pin : pins) {
      if (pin.name != w.name) continue;
      ++found;
      EXPECT_EQ(pin.direction, w.direction);
      EXPECT_EQ(pin.datatype, w.datatype);
      if (pin.name == player::pin::MODE) {
        EXPECT_EQ(pin.ListValue("End"), player::MODE_END);
      }
    }
    EXPECT_EQ(found, 1);
  }
}

// Korvath's increment for the same pin values: the ratio product in double
// precision, 0 where it does not fit, in 32.32 rounded half to even.
double KorvathsFixedIncrement(float rate_sample, float root_sample, float factor) {
  double increment = double(korvath::RATIO_PER_VALUE * rate_sample) *
                     double(korvath::RATIO_PER_VALUE * root_sample) * double(factor);
  if (!korvath::IncrementFits(increment)) increment = 0.0;
  return std::fabs(double(korvath::IncrementToFixed(increment)));
}

TEST(PlayerFacts, TheIncrementIsKorvaths) {
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float half_step = std::ldexp(1.0f, -33);  // half of 2^-32: rounds to even
  const struct {
    float rate, root, factor;
  } rows[] = {
      {0.1f, 0.1f, 1.0f},          {0.2f, 0.05f, 1.0f},         {0.1f, 0.1f, 0.5f},
      {-0.1f, 0.1f, 1.0f},         {0.1f, -0.1f, 1.0f},         {0.0f, 0.1f, 1.0f},
      {0.1f, 0.1f, half_step},     {0.1f, 0.1f, 3 * half_step}, {0.1f, 0.1f, 5 * half_step},
      {-0.1f, 0.1f, 3 * half_step}, {1e-30f, 0.1f, 1.0f},       {0.0333f, 0.1f, 44100.0f / 48000},
      {1e7f, 1e2f, 1.0f},           {2.0e7f, 1e2f, 1.0f},       {inf, 0.1f, 1.0f},
      {nan, 0.1f, 1.0f},            {0.1f, 0.1f, nan},          {0.1f, 0.1f, 192000.0f / 8000},
  };
  for (const auto& r : rows) {
    EXPECT_EQ(player::FixedIncrement(player::Ratio(r.rate), player::Ratio(r.root), r.factor),
              KorvathsFixedIncrement(r.rate, r.root, r.factor))
        << r.rate << " " << r.root << " " << r.factor;
  }
  std::mt19937 random(20270102);
  std::uniform_real_distribution<float> sample(-0.5f, 0.5f), factor(0.01f, 30.0f);
  for (int k = 0; k < 20000; ++k) {
    const float rate = sample(random), root = sample(random), f = factor(random);
    ASSERT_EQ(player::FixedIncrement(player::Ratio(rate), player::Ratio(root), f),
              KorvathsFixedIncrement(rate, root, f))
        << rate << " " << root << " " << f;
  }
}

}  // namespace
}  // namespace modrun_test
