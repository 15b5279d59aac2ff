/*
 * Sets up the module library, a sample store and a patch for the tests, and passes pin settings
 * and runs on to that patch. The path must be set before the first use of the library, which is
 * loaded once and then shared. Construction can stop early and leave its reason in the error text,
 * so a test checks ok() before it touches pins or outputs, which go through the patch pointer.
 */
#include "rig.h"

#include <algorithm>

namespace korvath_test {

namespace {
std::string library_path;
}  // namespace

void SetLibraryPath(const std::string& path) { library_path = path; }

const host::ModuleLibrary& Library() {
  static std::unique_ptr<host::ModuleLibrary> library = [] {
    std::string error;
    auto loaded = host::ModuleLibrary::Load(library_path, &error);
    // A failed load ends the whole run, since the function returns a reference and would have no
    // library behind it.
    if (loaded == nullptr) {
      ADD_FAILURE() << error;
      std::abort();
    }
    return loaded;
  }();
  return *library;
}

host::PatchOptions Options(int32_t block_size) {
  host::PatchOptions options;
  options.block_size = block_size;
  return options;
}

host::SampleContent Ramp(int32_t length, float base) {
  host::SampleContent content;
  for (int32_t i = 0; i < length; ++i) content.left.push_back(base + float(i));
  content.left_after = base + float(length);
  return content;
}

host::SampleContent StereoRamp(int32_t length) {
  host::SampleContent content = Ramp(length);
  for (float v : content.left) content.right.push_back(-v);
  content.right_after = -content.left_after;
  return content;
}

Rig::Rig(const host::SampleContent& content, const host::PatchOptions& options,
         std::optional<uint32_t> table_address) {
  m_store = host::SampleStore::Create(&m_error, table_address);
  if (m_store == nullptr) return;
  if (!content.left.empty() && !m_store->Fill(0, content)) {
    m_error = m_store->Error();
    return;
  }
  m_patch = host::Patch::Create(Library(), options, &m_error);
  if (m_patch == nullptr) return;
  if (m_patch->Descriptions().empty()) return;  // no pins to set
  if (!m_store->Connect(*m_patch, Pin(pin::LINK))) m_error = m_store->Error();
  Int(pin::ACTIVE, 1);
}

Rig::~Rig() {
  // The store's table and samples outlive the module that reads them.
  m_patch.reset();
  m_store.reset();
}

host::PinId Rig::Pin(const char* name) const {
  const std::optional<host::PinId> found = m_patch->FindPin(name);
  EXPECT_TRUE(found.has_value()) << name;
  // EXPECT only records the miss and goes on, so an unknown name still needs some id to return.
  return found.value_or(host::GuiPin(-1));
}

void Rig::Float(const char* name, float value, std::optional<uint32_t> clock) {
  EXPECT_TRUE(m_patch->SetFloat(Pin(name), value, clock)) << m_patch->Error();
}

void Rig::Int(const char* name, int32_t value, std::optional<uint32_t> clock) {
  EXPECT_TRUE(m_patch->SetInt(Pin(name), value, clock)) << m_patch->Error();
}

void Rig::Stream(const char* name, std::vector<float> samples, std::optional<uint32_t> clock) {
  EXPECT_TRUE(m_patch->SetStream(Pin(name), std::move(samples), clock)) << m_patch->Error();
}

void Rig::Cut(uint32_t clock) {
  const SEModuleEvent event{static_cast<int32_t>(clock), 6, 0, 0, 0};
  EXPECT_TRUE(m_patch->SendEvent(event, clock)) << m_patch->Error();
}

void Rig::Run(int32_t samples) {
  const int32_t block = m_patch->BlockSize();
  // Rounds up to whole blocks: 130 samples in blocks of 64 give (130 + 63) / 64 = 3 blocks, so 192
  // samples are produced.
  m_patch->RunBlocks((samples + block - 1) / block);
}

const std::vector<float>& Rig::Left() const { return m_patch->Output(host::AudioPin(LEFT_PIN)); }
const std::vector<float>& Rig::Right() const { return m_patch->Output(host::AudioPin(RIGHT_PIN)); }

// A run shorter than `count` gives what there is, so a comparison fails on size instead of reading
// past the end.
std::vector<float> Head(const std::vector<float>& samples, size_t count) {
  return std::vector<float>(samples.begin(), samples.begin() + std::min(count, samples.size()));
}

}  // namespace korvath_test
