// Any bytes as an .sfz instrument for modrun's reader. Only our own error
// may come of damaged text, one line naming the file and its line; what is
// read holds regions whose every value lies in its range, and the warning
// of what was left out comes once at most.
#include <cstdint>
#include <string>
#include <vector>

#include "cli.h"
#include "fuzz_check.h"
#include "sfz_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> warnings;
  modrun::SfzInstrument instrument;
  try {
    instrument = modrun::ParseSfz(text, "in.sfz", &warnings);
  } catch (const modrun::RunError& e) {
    const std::string message = e.what();
    FUZZ_CHECK(message.rfind("in.sfz:", 0) == 0 && message.find('\n') == std::string::npos,
               "the error %s does not name the file on one line", Quoted(message).c_str());
    return 0;
  }
  FUZZ_CHECK(warnings.size() <= 1, "%s: %zu warnings", Quoted(text).c_str(), warnings.size());
  for (const modrun::SfzRegion& r : instrument.regions) {
    FUZZ_CHECK(!r.sample.empty() && r.sample.find('\\') == std::string::npos,
               "%s: a region's sample is %s", Quoted(text).c_str(), Quoted(r.sample).c_str());
    FUZZ_CHECK(0 <= r.lokey && r.lokey <= r.hikey && r.hikey <= 127 && 0 <= r.keycenter &&
                   r.keycenter <= 127,
               "%s: keys %d..%d, centre %d", Quoted(text).c_str(), r.lokey, r.hikey, r.keycenter);
    FUZZ_CHECK(0 <= r.lovel && r.lovel <= r.hivel && r.hivel <= 127, "%s: velocities %d..%d",
               Quoted(text).c_str(), r.lovel, r.hivel);
    FUZZ_CHECK(r.volume >= -144 && r.volume <= 48 && r.amp_veltrack >= -100 &&
                   r.amp_veltrack <= 100 && r.tune >= -9600 && r.tune <= 9600,
               "%s: volume %g, veltrack %g, tune %g", Quoted(text).c_str(), r.volume,
               r.amp_veltrack, r.tune);
    FUZZ_CHECK(r.line >= 1 && r.line <= size + 1, "%s: a region on line %zu", Quoted(text).c_str(),
               r.line);
  }
  return 0;
}
