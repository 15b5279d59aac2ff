#include "voice_pool.h"

#include <algorithm>
#include <cmath>

#include "cli.h"

namespace modrun {

namespace {

constexpr float GATE_HELD = 1.0f;  // 10 V
constexpr float GATE_OFF = 0.0f;
// A voice restarted more often than this within one block keeps the last level.
constexpr size_t LEVEL_CHANGES = 8;

constexpr uint8_t NOTE_OFF = 0x80, NOTE_ON = 0x90, CONTROL = 0xB0, BEND = 0xE0;
constexpr int SUSTAIN = 64, ALL_SOUNDS_OFF = 120, ALL_NOTES_OFF = 123;

host::PinId NeedPin(const host::ModuleLibrary& library,
                    const std::vector<host::PinDescription>& pins, const char* name,
                    int32_t datatype, int32_t direction) {
  const std::optional<int32_t> found = FindPin(pins, name, datatype, direction);
  if (!found) {
    throw RunError(library.Path() + " has no " + DataTypeName(datatype) +
                   (direction == DR_IN ? " input " : " output ") + Quote(name) +
                   ", which play needs");
  }
  return host::GuiPin(*found);
}

}  // namespace

struct VoicePool::Voice {
  enum class State { Free, Held, Sustained, Released };
  std::unique_ptr<host::Patch> patch;
  const host::PinBuffer* left = nullptr;
  const host::PinBuffer* right = nullptr;
  State state = State::Free;
  bool running = false;  // runs in the next block; a silent voice does not
  int channel = 0, key = 0;
  const Zone* zone = nullptr;
  int32_t slot = -1, mode = -1;        // what the instance has been given
  uint64_t started = 0, released = 0;  // song clocks, for stealing
  uint64_t deadline = UINT64_MAX;      // where a cycling tail stops
  // The level from each offset of the next block on; the first from 0.
  std::array<std::pair<uint32_t, float>, LEVEL_CHANGES> levels{};
  size_t level_count = 1;
};

VoicePool::VoicePool(const host::ModuleLibrary& library,
                     const std::vector<host::PinDescription>& pins,
                     const std::vector<PinValue>& values, host::SampleStore& store,
                     std::vector<Zone> zones, const PoolSettings& settings)
    : m_zones(std::move(zones)), m_settings(settings) {
  m_pins.link = NeedPin(library, pins, ">Qorv_Sample Link", DT_FSAMPLE, DR_IN);
  m_pins.gate = NeedPin(library, pins, "Gate/Trigger", DT_FSAMPLE, DR_IN);
  m_pins.rate = NeedPin(library, pins, "Playback Rate (ratio)", DT_FSAMPLE, DR_IN);
  m_pins.sample = NeedPin(library, pins, "Sample #", DT_ENUM, DR_IN);
  m_pins.mode = NeedPin(library, pins, "Playback Mode", DT_ENUM, DR_IN);
  m_pins.active = NeedPin(library, pins, "Active", DT_ENUM, DR_IN);
  m_pins.left = NeedPin(library, pins, "Left", DT_FSAMPLE, DR_OUT);
  m_pins.right = NeedPin(library, pins, "Right", DT_FSAMPLE, DR_OUT);
  const host::PinDescription& active = pins[m_pins.active.number];
  m_pins.active_on = active.ListValue("ON").value_or(1);
  m_pins.active_off = active.ListValue("OFF").value_or(0);
  for (const PinValue& value : values) {
    for (host::PinId driven : {m_pins.link, m_pins.gate, m_pins.rate, m_pins.sample}) {
      if (value.pin == driven.number) {
        throw UsageError("--set " + Quote(value.argument) + ": play drives " +
                         Quote(pins[value.pin].name) + " for every note");
      }
    }
  }

  host::PatchOptions options;
  options.sample_rate = static_cast<float>(settings.sample_rate);
  options.block_size = settings.block_size;
  options.record = false;
  options.keep_reports = false;  // a voice plays many notes and keeps nothing of them
  options.refill_static_inputs = false;
  m_voices.resize(settings.voices);
  for (Voice& voice : m_voices) {
    voice.patch = StartPatch(library, options);
    ApplyPinValues(*voice.patch, values);
    if (!SetsPin(values, m_pins.active.number)) {
      Check(voice.patch->SetInt(m_pins.active, m_pins.active_on), voice, "Active");
    }
    if (!store.Connect(*voice.patch, m_pins.link)) {
      throw RunError("the sample store: " + store.Error());
    }
    voice.left = &voice.patch->LastBlock(m_pins.left);
    voice.right = &voice.patch->LastBlock(m_pins.right);
    // The start-up events and the first selection, before any note.
    voice.patch->RunBlocks(1);
  }
}

VoicePool::~VoicePool() = default;

void VoicePool::Check(bool done, const Voice& voice, const char* what) const {
  if (!done) throw RunError(std::string(what) + ": " + voice.patch->Error());
}

float VoicePool::Level(const Zone& zone, int velocity) const {
  const double v = velocity / 127.0;
  double curve = v;
  if (m_settings.curve == VelocityCurve::Square) curve = v * v;
  if (m_settings.curve == VelocityCurve::Fixed) curve = 1.0;
  const double track = zone.veltrack;
  const double scale = track >= 0 ? 1.0 - track + track * curve : 1.0 + track * curve;
  return static_cast<float>(m_settings.gain * zone.gain * scale);
}

void VoicePool::Message(uint32_t offset, uint8_t status, uint8_t data1, uint8_t data2) {
  const int channel = status & 0x0F;
  switch (status & 0xF0) {
    case NOTE_ON:
      if (data2 > 0) {
        NoteOn(channel, data1, data2, offset);
        break;
      }
      NoteOff(channel, data1, offset);  // velocity 0 ends the note
      break;
    case NOTE_OFF:
      NoteOff(channel, data1, offset);
      break;
    case CONTROL:
      Controller(channel, data1, data2, offset);
      break;
    case BEND:
      Bend(channel, (data2 << 7 | data1) - 8192, offset);
      break;
    default:
      break;  // program changes and pressure change nothing here
  }
}

void VoicePool::NoteOn(int channel, int key, int velocity, uint32_t offset) {
  bool mapped = false;
  for (const Zone& zone : m_zones) {
    if (key < zone.lokey || key > zone.hikey || velocity < zone.lovel || velocity > zone.hivel) {
      continue;
    }
    mapped = true;
    Start(Choose(), zone, channel, key, velocity, offset);
  }
  if (!mapped) ++m_counts.unmapped;
}

void VoicePool::NoteOff(int channel, int key, uint32_t offset) {
  for (Voice& voice : m_voices) {
    if (voice.state != Voice::State::Held || voice.channel != channel || voice.key != key) continue;
    if (m_pedal[channel]) {
      voice.state = Voice::State::Sustained;
    } else {
      Release(voice, offset);
    }
  }
}

void VoicePool::Controller(int channel, int number, int value, uint32_t offset) {
  if (number == SUSTAIN) {
    m_pedal[channel] = value >= 64;
    if (m_pedal[channel]) return;
    for (Voice& voice : m_voices) {
      if (voice.state == Voice::State::Sustained && voice.channel == channel)
        Release(voice, offset);
    }
  } else if (number == ALL_NOTES_OFF) {
    // As a note-off for every key: the pedal, if down, still holds them.
    for (Voice& voice : m_voices) {
      if (voice.state == Voice::State::Held && voice.channel == channel) {
        NoteOff(channel, voice.key, offset);
      }
    }
  } else if (number == ALL_SOUNDS_OFF) {
    for (Voice& voice : m_voices) {
      if (voice.state != Voice::State::Free && voice.channel == channel) Cut(voice, offset);
    }
  }
}

void VoicePool::Bend(int channel, int value, uint32_t offset) {
  m_bend[channel] = m_settings.bend_range * value / 8192.0;
  for (Voice& voice : m_voices) {
    if (voice.running && voice.state != Voice::State::Free && voice.channel == channel) {
      SetRate(voice, offset);
    }
  }
}

void VoicePool::ReleaseAll(uint32_t offset) {
  for (Voice& voice : m_voices) {
    if (voice.state == Voice::State::Held || voice.state == Voice::State::Sustained) {
      Release(voice, offset);
    }
  }
}

// A silent voice first; then the one released longest ago; then the oldest.
VoicePool::Voice& VoicePool::Choose() {
  Voice* released = nullptr;
  Voice* oldest = nullptr;
  for (Voice& voice : m_voices) {
    if (!voice.running || voice.state == Voice::State::Free) return voice;
    if (voice.state == Voice::State::Released) {
      if (released == nullptr || voice.released < released->released) released = &voice;
    } else if (oldest == nullptr || voice.started < oldest->started) {
      oldest = &voice;
    }
  }
  return released != nullptr ? *released : *oldest;
}

void VoicePool::SetRate(Voice& voice, uint32_t offset) {
  const Zone& zone = *voice.zone;
  const double semitones = voice.key - zone.root + zone.semitones + m_bend[voice.channel];
  const double ratio = std::exp2(semitones / 12.0);
  Check(voice.patch->SetFloat(m_pins.rate, static_cast<float>(ratio / VOLTS_PER_SAMPLE_UNIT),
                              voice.patch->Clock() + offset),
        voice, "the rate");
}

void VoicePool::Start(Voice& voice, const Zone& zone, int channel, int key, int velocity,
                      uint32_t offset) {
  ++m_counts.notes;
  if (voice.running && voice.state != Voice::State::Free) ++m_counts.stolen;
  host::Patch& patch = *voice.patch;
  const uint32_t clock = patch.Clock() + offset;
  if (voice.slot != zone.slot) {
    Check(patch.SetInt(m_pins.sample, zone.slot, clock), voice, "Sample #");
    voice.slot = zone.slot;
  }
  if (voice.mode != zone.mode) {
    Check(patch.SetInt(m_pins.mode, zone.mode, clock), voice, "Playback Mode");
    voice.mode = zone.mode;
  }
  // Off and on again: the player starts afresh at this sample, whatever it
  // was playing.
  Check(patch.SetInt(m_pins.active, m_pins.active_off, clock), voice, "Active");
  Check(patch.SetInt(m_pins.active, m_pins.active_on, clock), voice, "Active");
  voice.zone = &zone;
  voice.channel = channel;
  voice.key = key;
  SetRate(voice, offset);
  Check(patch.SetFloat(m_pins.gate, GATE_HELD, clock), voice, "the gate");

  const float level = Level(zone, velocity);
  if (!voice.running) {
    voice.levels[0] = {0, level};
    voice.level_count = 1;
  } else if (voice.levels[voice.level_count - 1].first == offset) {
    voice.levels[voice.level_count - 1].second = level;
  } else if (voice.level_count < LEVEL_CHANGES) {
    voice.levels[voice.level_count++] = {offset, level};
  } else {
    voice.levels[LEVEL_CHANGES - 1].second = level;
  }
  voice.state = Voice::State::Held;
  voice.running = true;
  voice.started = m_clock + offset;
  voice.deadline = UINT64_MAX;
}

void VoicePool::Release(Voice& voice, uint32_t offset) {
  // A gate held for no sample plays nothing: a note ends one sample after
  // its start at the soonest (a drum hit written with no length still sounds).
  offset = static_cast<uint32_t>(std::max(m_clock + offset, voice.started + 1) - m_clock);
  voice.state = Voice::State::Released;
  voice.released = m_clock + offset;
  // A silent voice is given nothing: it starts afresh at its next note.
  if (!voice.running) return;
  Check(voice.patch->SetFloat(m_pins.gate, GATE_OFF, voice.patch->Clock() + offset), voice,
        "the gate");
  // Osc cycles on after the gate falls: one more pass, as render plays it.
  if (voice.mode == 5) {
    const double ratio = std::exp2(
        (voice.key - voice.zone->root + voice.zone->semitones + m_bend[voice.channel]) / 12.0);
    voice.deadline =
        voice.released + static_cast<uint64_t>(std::ceil(voice.zone->pass_frames / ratio));
  }
}

void VoicePool::Cut(Voice& voice, uint32_t offset) {
  voice.state = Voice::State::Free;
  if (!voice.running) return;
  Check(voice.patch->SetInt(m_pins.active, m_pins.active_off, voice.patch->Clock() + offset), voice,
        "Active");
}

void VoicePool::RunBlock(float* left, float* right) {
  const uint32_t size = static_cast<uint32_t>(m_settings.block_size);
  std::fill_n(left, size, 0.0f);
  std::fill_n(right, size, 0.0f);
  size_t sounding = 0;
  for (Voice& voice : m_voices) {
    if (!voice.running) continue;
    if (voice.deadline < m_clock + size) {
      Cut(voice, static_cast<uint32_t>(voice.deadline > m_clock ? voice.deadline - m_clock : 0));
      voice.deadline = UINT64_MAX;
    }
    ++sounding;
    voice.patch->RunBlocks(1);
    const float* l = voice.left->data();
    const float* r = voice.right->data();
    for (size_t c = 0; c < voice.level_count; ++c) {
      const uint32_t from = voice.levels[c].first;
      const uint32_t to = c + 1 < voice.level_count ? voice.levels[c + 1].first : size;
      const float g = voice.levels[c].second;
      for (uint32_t i = from; i < to; ++i) {
        left[i] += g * l[i];
        right[i] += g * r[i];
      }
    }
    voice.levels[0] = voice.levels[voice.level_count - 1];
    voice.levels[0].first = 0;
    voice.level_count = 1;
    // A voice that went quiet rests until its next note; a cut one is quiet.
    if (voice.patch->Asleep() || voice.state == Voice::State::Free) {
      voice.running = false;
      if (voice.state == Voice::State::Released) voice.state = Voice::State::Free;
    }
  }
  m_counts.most = std::max(m_counts.most, sounding);
  m_clock += size;
}

bool VoicePool::Sounding() const {
  return std::any_of(m_voices.begin(), m_voices.end(), [](const Voice& v) { return v.running; });
}

}  // namespace modrun
