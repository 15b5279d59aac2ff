#include "scenes.h"

#include <cmath>
#include <cstdio>
#include <random>

#include "sehost/pins.h"

namespace bench {

namespace {

constexpr int16_t MODE_END = 3, MODE_REPEAT = 4;
constexpr float RATIO_ONE = 0.1f;  // a "(ratio)" sample of 0.1 is a ratio of 1
constexpr int32_t SLOT = 0;
constexpr double PI = 3.14159265358979323846;

host::SampleContent Noise(bool stereo, float rate_factor) {
  std::mt19937 random(20240611);
  std::uniform_real_distribution<float> value(-1.0f, 1.0f);
  host::SampleContent content;
  for (int32_t i = 0; i < RECORD_LENGTH; ++i) content.left.push_back(value(random));
  content.left_after = value(random);
  if (stereo) {
    for (int32_t i = 0; i < RECORD_LENGTH; ++i) content.right.push_back(value(random));
    content.right_after = value(random);
  }
  content.rate_factor = rate_factor;
  return content;
}

// The modulated increment: a sine around 1.1 of depth 0.4, one period a pass.
double ModulatedIncrement(int32_t k) { return 1.1 + 0.4 * std::sin(2.0 * PI * k / PASS_SAMPLES); }

}  // namespace

const std::vector<Setup>& Setups() {
  // clang-format off
  static const std::vector<Setup> setups = {
      {"copy mono", Play::Copy, false, 1.0f},
      {"copy stereo", Play::Copy, true, 1.0f},
      {"lerp mono 0.7", Play::Lerp, false, 0.7f},
      {"lerp mono 1.5", Play::Lerp, false, 1.5f},
      {"lerp stereo 0.7", Play::Lerp, true, 0.7f},
      {"lerp stereo 1.5", Play::Lerp, true, 1.5f},
      {"modulated mono", Play::Modulated, false, 1.0f},
      {"modulated stereo", Play::Modulated, true, 1.0f},
      {"gate split, copy mono", Play::GateEdges, false, 1.0f},
      {"silent path", Play::SilentPath, false, 1.0f},
      {"silence", Play::Silence, false, 1.0f},
  };
  // clang-format on
  return setups;
}

Player::Player(const host::ModuleLibrary& korvath, const Setup& setup) : m_setup(setup) {
  m_store = host::SampleStore::Create(&m_error);
  if (m_store == nullptr) return;
  if (!m_store->Fill(SLOT, Noise(setup.stereo, setup.increment))) {
    m_error = m_store->Error();
    return;
  }
  m_host = std::make_unique<QuietHost>(korvath, BLOCK_SIZE);
  if (!m_host->ok()) {
    m_error = m_host->error();
    return;
  }
  for (int32_t k = 0; k < PASS_SAMPLES; ++k) {
    m_rate.push_back(float(ModulatedIncrement(k) / host::VOLTS_PER_SAMPLE_UNIT));
  }
  for (int32_t k = 0; k < BLOCK_SIZE; ++k) {
    m_gate_rises.push_back(k < BLOCK_SIZE / 2 ? 0.0f : 1.0f);
    m_gate_falls.push_back(k < BLOCK_SIZE / 2 ? 1.0f : 0.0f);
  }
}

const float* Player::LeftValues() const { return m_store->Record(SLOT).data; }

const float* Player::RightValues() const {
  return LeftValues() + m_store->Record(SLOT).right_offset;
}

void Player::Apply() {
  QuietHost& h = *m_host;
  h.SetBits(pin::LINK, m_store->TableAddress());
  if (m_setup.play == Play::Modulated) {
    h.Stream(pin::RATE, m_rate.data());
  } else {
    h.SetFloat(pin::RATE, RATIO_ONE);
  }
  if (m_setup.play == Play::GateEdges) {
    h.Stream(pin::GATE, m_gate_rises.data());
  } else {
    h.SetFloat(pin::GATE, 1.0f);
  }
  h.SetList(pin::SAMPLE, SLOT);
  h.SetList(pin::MODE, m_setup.play == Play::SilentPath ? MODE_END : MODE_REPEAT);
  h.SetFloat(pin::ROOT, RATIO_ONE);
  h.SetList(pin::ACCURACY, 1);
  h.SetList(pin::QUALITY, 1);
  h.SetList(pin::ACTIVE, m_setup.play == Play::Silence ? 0 : 1);
  m_block = 0;
  if (m_setup.play == Play::SilentPath) Blocks(RECORD_LENGTH / BLOCK_SIZE + 1);
}

void Player::Pass() {
  const bool plays = m_setup.play != Play::SilentPath && m_setup.play != Play::Silence;
  if (plays) {
    // Active off and on again: play starts again from the first value at
    // the next block. New content in the slot would do the same, but then a
    // selection with its check of the record's memory would be timed with
    // the routine (korvath/select record times it alone).
    m_host->SetList(pin::ACTIVE, 0);
    m_host->SetList(pin::ACTIVE, 1);
    m_block = 0;
  }
  Blocks(PASS_BLOCKS);
}

void Player::Blocks(int32_t count) {
  for (int32_t b = 0; b < count; ++b) Block(m_block++);
}

void Player::Empty() {
  m_content_id = m_store->Record(SLOT).content_id;
  m_store->Record(SLOT).content_id = SAMPLE_EMPTY;
  m_host->Signal(pin::LINK);
}

void Player::NewContent() {
  ++m_store->Record(SLOT).content_id;
  m_host->Signal(pin::LINK);
}

void Player::Refill() {
  m_store->Record(SLOT).content_id = m_content_id + 1;
  m_host->Signal(pin::LINK);
}

void Player::Block(int32_t index) {
  const int32_t in_pass = index % PASS_BLOCKS;
  if (m_setup.play == Play::Modulated)
    m_host->Feed(pin::RATE, m_rate.data() + in_pass * BLOCK_SIZE);
  if (m_setup.play == Play::GateEdges) {
    m_host->Feed(pin::GATE, index % 2 == 0 ? m_gate_rises.data() : m_gate_falls.data());
  }
  m_host->CallBlock();
}

std::string Curve23() {
  std::string text;
  for (int32_t p = 0; p < 23; ++p) {
    const double x = 127.0 * p / 22.0;
    const double y = 127.0 * std::pow(x / 127.0, 1.8);
    char group[32];
    std::snprintf(group, sizeof group, "(%3.1f,%3.1f)", x, y);
    text += group;
  }
  return text;
}

Curve::Curve(const host::ModuleLibrary& tamsel, const char* shape)
    : m_host(std::make_unique<QuietHost>(tamsel, BLOCK_SIZE)) {
  if (m_host->ok()) Shape(shape);
}

}  // namespace bench
