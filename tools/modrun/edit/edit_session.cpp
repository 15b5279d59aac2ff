/*
 * Keeps a module's patch and open panel alive for a desktop window and works out which pins the
 * edits changed. The constructor opens the panel, runs a block and stores the text of each
 * writable pin, which Changes later compares with the current text. Mouse calls go straight to the
 * patch. The Take methods compare the patch's counts with the last ones seen, so an old request is
 * not reported again. After Close, mouse input is dropped but pin values can still be read.
 */
#include "edit_session.h"

#include <algorithm>
#include <tuple>

#include "cli.h"
#include "module_setup.h"

namespace modrun {

namespace {

constexpr uint32_t WHITE = 0x00FFFFFFu;
constexpr uint32_t BLACK = 0x00000000u;

// The whole 32-bit word must match, and an image without pixels counts as matching.
bool AllPixels(const host::Image& image, uint32_t colour) {
  return std::all_of(image.pixels.begin(), image.pixels.end(),
                     [colour](uint32_t p) { return p == colour; });
}

// Inside double quotes a POSIX shell still reads these four.
std::string ShellQuoted(const std::string& text) {
  std::string quoted = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\' || c == '$' || c == '`') quoted += '\\';
    quoted += c;
  }
  return quoted + "\"";
}

std::string FileName(const std::string& path) {
  const size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

EditSession::EditSession(const EditJob& job) : m_library_path(job.library) {
  host::PatchOptions options;
  options.record = false;  // a session may last for hours: nothing may only grow
  std::vector<std::string> warnings;
  OpenedPanel opened = StartPanel(job, options, &warnings);
  for (const std::string& warning : warnings) Warn(warning);
  m_library = std::move(opened.library);
  m_patch = std::move(opened.patch);
  std::tie(m_width, m_height) = opened.size;
  SEModuleInfo info{};
  if (m_library->Describe(&info) && info.name != nullptr) m_module_name = info.name;
  if (m_module_name.empty()) m_module_name = FileName(job.library);
  // Requests made during opening are already settled by opened.size; one made by the paints below
  // is still reported.
  m_size_requests_seen = m_patch->SizeRequests().size();

  // Whatever the panel paints shows on one of two backgrounds at least.
  m_panel_is_empty =
      AllPixels(PaintPanel(*m_patch, m_library_path, m_width, m_height, WHITE), WHITE) &&
      AllPixels(PaintPanel(*m_patch, m_library_path, m_width, m_height, BLACK), BLACK);

  // The values set and whatever the panel wrote while opening reach the audio
  // side; what the panel writes from now on counts as a change.
  m_patch->RunBlocks(1);
  for (int32_t pin : WritablePins()) m_opened_with.emplace_back(pin, Value(pin));
  // Read after the paints and the block, so the redraws they asked for are not reported.
  m_redraws_seen = m_patch->RedrawRequests();
}

EditSession::~EditSession() { Close(); }

host::Image EditSession::Paint() { return PaintPanel(*m_patch, m_library_path, m_width, m_height); }

void EditSession::Resize(int32_t width, int32_t height) {
  if (width <= 0 || height <= 0) return;  // a minimised window shows nothing
  m_width = width;
  m_height = height;
  m_patch->ResizePanel(width, height);
}

void EditSession::MouseDown(int32_t x, int32_t y, int32_t key_bits) {
  if (!m_closed) m_patch->MouseDown(x, y, key_bits);
}

void EditSession::MouseMove(int32_t x, int32_t y, int32_t key_bits) {
  if (!m_closed) m_patch->MouseMove(x, y, key_bits);
}

void EditSession::MouseUp(int32_t x, int32_t y, int32_t key_bits) {
  if (!m_closed) m_patch->MouseUp(x, y, key_bits);
}

void EditSession::RunBlock() { m_patch->RunBlocks(1); }

int32_t EditSession::BlockMilliseconds() const {
  const host::PatchOptions defaults;
  // The fraction is dropped: 512 samples at 44100 Hz would be 11.6 ms and give 11.
  return static_cast<int32_t>(1000.0 * defaults.block_size / defaults.sample_rate);
}

bool EditSession::TakeRedraw() {
  const bool asked = m_patch->RedrawRequests() != m_redraws_seen;
  m_redraws_seen = m_patch->RedrawRequests();
  return asked;
}

std::optional<std::pair<int32_t, int32_t>> EditSession::TakeSizeRequest() {
  const std::vector<host::PanelSize>& requests = m_patch->SizeRequests();
  if (requests.size() == m_size_requests_seen) return std::nullopt;
  // Marked as seen before the range check, so a refused request is not looked at again. Of several
  // new ones only the last counts.
  m_size_requests_seen = requests.size();
  const host::PanelSize& last = requests.back();
  if (last.width <= 0 || last.height <= 0 || last.width > MAX_PANEL_SIDE ||
      last.height > MAX_PANEL_SIDE) {
    return std::nullopt;
  }
  // m_width and m_height stay as they are until the window reports its new size through Resize.
  return std::pair{last.width, last.height};
}

bool EditSession::Captured() const { return !m_closed && m_patch->MouseCaptured(); }

std::string EditSession::Title() const {
  std::string title = m_module_name;
  const char* separator = " - ";
  for (int32_t pin : WritablePins()) {
    title += separator + m_patch->Descriptions()[pin].name + "=" + Value(pin);
    separator = ", ";
  }
  return title;
}

void EditSession::Close() {
  if (m_closed) return;
  // Set before CloseGui, so mouse calls that arrive while the panel closes are dropped. The block
  // runs after CloseGui, to carry what the panel writes on closing.
  m_closed = true;
  m_patch->CloseGui();
  m_patch->RunBlocks(1);
}

std::vector<std::string> EditSession::Changes() const {
  const std::vector<host::PinDescription>& pins = m_patch->Descriptions();
  std::vector<std::string> changes;
  for (const auto& [pin, before] : m_opened_with) {
    const std::string now = Value(pin);
    // Only the end value counts: a pin changed and then set back is left out.
    if (now == before) continue;
    // By name where the name finds this pin again, else by number.
    std::string name = pins[pin].name;
    try {
      // With two pins of one name, say 2 and 5, the name may resolve to 2; a change to 5 is then
      // printed by number, as 5=value.
      if (ResolvePinValues({name + "=" + now}, pins, nullptr).front().pin != pin)
        name = std::to_string(pin);
    } catch (const UsageError&) {
      name = std::to_string(pin);
    }
    changes.push_back("--set " + ShellQuoted(name + "=" + now));
  }
  return changes;
}

std::vector<int32_t> EditSession::WritablePins() const {
  std::vector<int32_t> pins;
  const std::vector<host::PinDescription>& descriptions = m_patch->Descriptions();
  for (size_t j = 0; j < descriptions.size(); ++j) {
    if (descriptions[j].datatype == DT_TEXT && descriptions[j].direction == DR_IN) {
      pins.push_back(static_cast<int32_t>(j));
    }
  }
  return pins;
}

std::string EditSession::Value(int32_t pin) const {
  // A pin without text reads as empty, so it compares equal to one holding empty text.
  return m_patch->Text(host::GuiPin(pin)).value_or("");
}

}  // namespace modrun
