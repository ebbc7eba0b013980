/*
 * Reads and writes the remembered window geometry as JSON with nlohmann::json. load_window_states
 * parses the file without throwing and keeps only the entries that from_json accepts.
 * save_window_states serialises with to_json, writes a temporary file and moves it into place by
 * rename. merge_for_save and merge_for_restore combine one window's saved and current geometry by
 * the StateFlags bits, and both use take_states for the four on/off attributes.
 */
#include "shell/host_plugins/window_state_file.h"

#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>

#include "config/web_root.h"

namespace brenk::shell {

namespace {

using Json = nlohmann::json;

Json to_json(const host::WindowGeometry& g) {
  // Declared order, as in the file.
  Json j = Json::object();
  j["width"] = g.width;
  j["height"] = g.height;
  j["x"] = g.x;
  j["y"] = g.y;
  j["maximized"] = g.maximized;
  j["visible"] = g.visible;
  j["decorated"] = g.decorated;
  j["fullscreen"] = g.fullscreen;
  return j;
}

std::optional<host::WindowGeometry> from_json(const Json& j) {
  if (!j.is_object()) return std::nullopt;
  // Whole numbers only: a fraction or 1e300 would be converted with undefined results.
  for (const char* key : {"width", "height", "x", "y"}) {
    // The number type is checked before conversion, so a fraction or a huge floating value rejects
    // the entry instead of being converted.
    if (!j.contains(key) || !j[key].is_number_integer()) return std::nullopt;
  }
  host::WindowGeometry g;
  try {
    // at() throws for a missing key, and get<bool>() throws for a value that is not a boolean.
    // Either way the whole entry is dropped.
    g.width = j.at("width").get<std::uint64_t>();
    g.height = j.at("height").get<std::uint64_t>();
    g.x = j.at("x").get<std::int64_t>();
    g.y = j.at("y").get<std::int64_t>();
    g.maximized = j.at("maximized").get<bool>();
    g.visible = j.at("visible").get<bool>();
    g.decorated = j.at("decorated").get<bool>();
    g.fullscreen = j.at("fullscreen").get<bool>();
  } catch (const Json::exception&) {
    return std::nullopt;
  }
  return g;
}

// The four on/off attributes in `flags`, from `from`.
void take_states(host::WindowGeometry& out, const host::WindowGeometry& from, std::uint32_t flags) {
  if (flags & kStateMaximized) out.maximized = from.maximized;
  if (flags & kStateVisible) out.visible = from.visible;
  if (flags & kStateDecorations) out.decorated = from.decorated;
  if (flags & kStateFullscreen) out.fullscreen = from.fullscreen;
}

}  // namespace

std::optional<std::filesystem::path> window_state_path(const std::string& identifier) {
  // The application's data folder is the parent of its web-bundle root.
  auto root = config::checked_web_bundle_root(identifier);
  // Any other alternative of the variant means the root was refused, so no path is given.
  if (auto* path = std::get_if<std::filesystem::path>(&root))
    return path->parent_path() / kWindowStateFile;
  return std::nullopt;
}

WindowStates load_window_states(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return {};
  // The false argument turns off exceptions. Unparsable text becomes a discarded value, which is
  // not an object, so an empty map is returned.
  Json j = Json::parse(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>(),
                       nullptr, false);
  WindowStates states;
  if (!j.is_object()) return states;
  for (const auto& [label, value] : j.items()) {
    // A bad entry is skipped on its own, and the other windows keep their geometry.
    if (auto g = from_json(value)) states[label] = *g;
  }
  return states;
}

bool save_window_states(const std::filesystem::path& file, const WindowStates& states) {
  Json j = Json::object();
  for (const auto& [label, g] : states) j[label] = to_json(g);
  std::error_code ec;
  std::filesystem::create_directories(file.parent_path(), ec);
  auto tmp = file;
  // The temporary file sits beside the target, so rename stays within one file system and replaces
  // the file in a single step.
  tmp += ".tmp";
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    if (!out) return false;
    out << j.dump(2) << "\n";
    if (!out.flush()) return false;
  }
  std::filesystem::rename(tmp, file, ec);
  if (ec) std::filesystem::remove(tmp, ec);
  return !ec;
}

host::WindowGeometry merge_for_save(const host::WindowGeometry& saved,
                                    const host::WindowGeometry& now, std::uint32_t flags) {
  host::WindowGeometry out = saved;
  // While the window is maximised or full screen, its current size and position are the enlarged
  // ones. Example: saved 800x600 and now maximised at 1920x1080 with kStateAll keeps 800x600 and
  // takes maximized = true.
  bool enlarged = now.maximized || now.fullscreen;
  // A current size with a zero side is never saved.
  if ((flags & kStateSize) && !enlarged && now.width > 0 && now.height > 0) {
    out.width = now.width;
    out.height = now.height;
  }
  if ((flags & kStatePosition) && !enlarged) {
    out.x = now.x;
    out.y = now.y;
  }
  take_states(out, now, flags);
  return out;
}

host::WindowGeometry merge_for_restore(const host::WindowGeometry& now,
                                       const host::WindowGeometry& saved, std::uint32_t flags) {
  host::WindowGeometry out = now;
  // A saved size with a zero side is ignored, and the current size is kept.
  if ((flags & kStateSize) && saved.width > 0 && saved.height > 0) {
    out.width = saved.width;
    out.height = saved.height;
  }
  // Position is restored even when the window was saved maximised, because merge_for_save kept the
  // position from before that state.
  if (flags & kStatePosition) {
    out.x = saved.x;
    out.y = saved.y;
  }
  // Example: flags kStateSize | kStateVisible restore width, height and visible only, while
  // maximized, decorated and fullscreen stay as they are now.
  take_states(out, saved, flags);
  return out;
}

}  // namespace brenk::shell
