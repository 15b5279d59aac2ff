// Instances of one library are independent: several run in turns, each
// with inputs of its own, must give exactly what each gives run alone. A
// static that all instances share, a table one instance fills for all, a
// cache keyed by nothing: each shows as an instance that plays differently
// in company.
#include <algorithm>
#include <cstdio>

#include "validate_outputs.h"
#include "validate_tasks.h"

namespace modrun {
namespace validate {

namespace {

struct Member {
  host::PatchOptions options;
  Rng draws{0};
  Outputs alone;
};

std::string Said(const Member& member, size_t k, size_t of) {
  char text[96];
  std::snprintf(text, sizeof text, "instance %u of %u (block size %d, %g Hz)",
                static_cast<unsigned>(k + 1), static_cast<unsigned>(of),
                static_cast<int>(member.options.block_size),
                static_cast<double>(member.options.sample_rate));
  return text;
}

// Each instance run alone, its outputs kept as what it must give in turns.
// What stopped one, or empty.
std::string RunAlone(Context& c, std::vector<Member>& members, int32_t blocks) {
  const size_t count = members.size();
  for (size_t k = 0; k < count; ++k) {
    Step(Said(members[k], k, count) + " alone");
    Replay alone(c, members[k].options, members[k].draws,
                 "the start-up of " + Said(members[k], k, count));
    for (int32_t b = 0; b < blocks && alone.Ok(); ++b) alone.Block();
    const bool finished = alone.Finish(c);
    members[k].alone = alone.Got();
    if (!finished) return Said(members[k], k, count) + " alone: " + alone.Problem();
  }
  return std::string();
}

// All of them again, one block each in turns, every round in an order of
// its own; what stopped one into *problem.
std::vector<std::unique_ptr<Replay>> RunInTurns(Context& c, const std::vector<Member>& members,
                                                int32_t blocks, std::string* problem) {
  const size_t count = members.size();
  Step(std::to_string(count) + " instances in turns");
  std::vector<std::unique_ptr<Replay>> together;
  for (size_t k = 0; k < count; ++k) {
    together.push_back(std::make_unique<Replay>(c, members[k].options, members[k].draws,
                                                "the start-up of " + Said(members[k], k, count)));
  }
  for (int32_t b = 0; b < blocks && problem->empty(); ++b) {
    std::vector<size_t> order(count);
    for (size_t k = 0; k < count; ++k) order[k] = k;
    for (size_t k = count - 1; k > 0; --k) std::swap(order[k], order[c.rng.Below(k + 1)]);
    for (size_t k : order) {
      if (!together[k]->Block()) {
        *problem = Said(members[k], k, count) + " in turns: " + together[k]->Problem();
        break;
      }
    }
  }
  for (size_t k = 0; k < count; ++k) {
    if (!together[k]->Finish(c) && problem->empty()) {
      *problem = Said(members[k], k, count) + " in turns: " + together[k]->Problem();
    }
  }
  return together;
}

}  // namespace

void CheckInstancesAlone(Context& c) {
  const size_t count = static_cast<size_t>(std::max(2, c.effort.instances));
  const int32_t blocks = 6 + c.plan.strictness;
  std::vector<Member> members(count);
  for (Member& member : members) {
    member.options = Options(c);
    // Blocks small enough for many turns, large enough for a long sound.
    member.options.block_size =
        c.rng.Chance(0.3) ? AWKWARD_BLOCKS[c.rng.Below(4)] : c.rng.Between(1, 2048);
    member.options.sample_rate = RandomRate(c.rng);
    member.draws = c.rng.Fork();
  }
  std::string problem = RunAlone(c, members, blocks);
  std::vector<std::unique_ptr<Replay>> together;
  if (problem.empty()) together = RunInTurns(c, members, blocks, &problem);

  std::string fault;
  uint64_t samples = 0;
  size_t messages = 0;
  bool reproduces = true;
  for (size_t k = 0; k < together.size() && problem.empty() && fault.empty(); ++k) {
    const std::string apart = Difference(together[k]->Patch(), together[k]->Got(), members[k].alone,
                                         "when it runs alone with the same inputs");
    if (!apart.empty()) {
      fault = Said(members[k], k, count) + ", run in turns with the others: " + apart;
      reproduces = ReplayAgrees(c, members[k].options, members[k].draws, blocks, members[k].alone);
    }
    samples += Samples(members[k].alone);
    messages += members[k].alone.midi.size();
  }
  if (!reproduces) {
    Report("instances independent", Result::Skip, NOT_REPRODUCIBLE);
  } else if (!fault.empty()) {
    Report("instances independent", Result::Fail, fault);
  } else if (!problem.empty()) {
    Report("instances independent", Result::Fail, problem);
  } else {
    Report("instances independent", Result::Pass,
           std::to_string(count) + " instances, each with inputs of its own, gave the same " +
               std::to_string(samples) + " samples and " + std::to_string(messages) +
               " MIDI messages run in turns as run alone, to the bit");
  }
}

}  // namespace validate
}  // namespace modrun
