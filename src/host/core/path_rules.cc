/*
 * Implements the page's POSIX path operations on plain strings and maps the page's base folder
 * numbers and names to Linux folders. components splits a path; normalize_segments folds ".." on
 * top of it for normalize and resolve, while basename, dirname and extname read the split
 * components. BaseFolders::current gathers the user's folders, program folder and identifier, from
 * which resolve_base picks by BaseDirectory.
 */
#include "host/core/path_rules.h"

#include <array>

#include "platform/platform.h"

namespace brenk::host::paths {

namespace {

// The components that name something: no empty or "." ones.
std::vector<std::string_view> components(std::string_view path) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  // Using <= visits the segment after the last "/", so "a//b/" yields "a", "", "b", "" and keeps a
  // and b.
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    std::string_view seg = path.substr(start, end - start);
    if (!seg.empty() && seg != ".") out.push_back(seg);
    start = end + 1;
  }
  return out;
}

// Resolves "." and ".." segments and repeated "/"; ".." above the start is kept only when
// `above_root` (relative paths).
std::string normalize_segments(std::string_view path, bool above_root) {
  std::vector<std::string_view> out;
  for (auto seg : components(path)) {
    if (seg != "..") {
      out.push_back(seg);
    } else if (!out.empty() && out.back() != "..") {
      out.pop_back();
    } else if (above_root) {
      out.push_back(seg);
    }
  }
  std::string res;
  for (auto seg : out) {
    if (!res.empty()) res += '/';
    res += seg;
  }
  return res;
}

// Index i holds the name of BaseDirectory number i + 1, so this order must follow the enum's.
constexpr std::array<std::string_view, 23> kNames = {
    "Audio",  "Cache",   "Config",     "Data", "LocalData", "Document", "Download",     "Picture",
    "Public", "Video",   "Resource",   "Temp", "AppConfig", "AppData",  "AppLocalData", "AppCache",
    "AppLog", "Desktop", "Executable", "Font", "Home",      "Runtime",  "Template"};

}  // namespace

std::string normalize(std::string_view path) {
  if (path.empty()) return ".";
  bool absolute = path.front() == '/';
  bool trailing = path.back() == '/';
  std::string res = normalize_segments(path, !absolute);
  // Everything folded away: "a/.." gives ".", "a/../" gives "./", and "/.." gives "/".
  if (res.empty()) {
    if (absolute) return "/";
    return trailing ? "./" : ".";
  }
  if (trailing) res += '/';
  // For example "/a//b/../c/" becomes "a/c", then "a/c/", then "/a/c/".
  return absolute ? "/" + res : res;
}

std::string join(const std::vector<std::string>& parts) {
  std::string joined;
  for (const auto& part : parts) {
    // Empty parts add no separator; with none left the empty text normalizes to ".".
    if (part.empty()) continue;
    if (!joined.empty()) joined += '/';
    joined += part;
  }
  return normalize(joined);
}

std::string resolve(const std::vector<std::string>& parts, const std::string& cwd) {
  std::string resolved;
  bool absolute = false;
  for (auto it = parts.rbegin(); it != parts.rend() && !absolute; ++it) {
    if (it->empty()) continue;
    // Parts are prepended from the right until one starts with "/"; ["/a", "b", "/c", "d"] stops
    // at "/c" with "/c/d/", giving "/c/d".
    resolved = *it + "/" + resolved;
    absolute = it->front() == '/';
  }
  if (!absolute) {
    resolved = cwd + "/" + resolved;
    // A relative cwd leaves the result relative, so leading ".." segments are then kept.
    absolute = !cwd.empty() && cwd.front() == '/';
  }
  std::string res = normalize_segments(resolved, !absolute);
  if (absolute) return "/" + res;
  return res.empty() ? "." : res;
}

bool is_absolute(std::string_view path) { return !path.empty() && path.front() == '/'; }

std::optional<std::string> basename(std::string_view path, std::string_view ext) {
  auto parts = components(path);
  // "/" and "" have no components; a last ".." names no file.
  if (parts.empty() || parts.back() == "..") return std::nullopt;
  std::string name(parts.back());
  // The name must be strictly longer: ("a.txt", ".txt") gives "a", but (".txt", ".txt") stays
  // ".txt".
  if (!ext.empty() && name.size() > ext.size() && name.ends_with(ext))
    name.resize(name.size() - ext.size());
  return name;
}

std::optional<std::string> dirname(std::string_view path) {
  auto parts = components(path);
  if (parts.empty()) return std::nullopt;
  parts.pop_back();
  // "/a" gives "/", "a" gives ".", and "a/b/" gives "a".
  std::string res = is_absolute(path) ? "/" : "";
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i) res += '/';
    res += parts[i];
  }
  return res.empty() ? "." : res;
}

std::optional<std::string> extname(std::string_view path) {
  auto name = basename(path);
  if (!name) return std::nullopt;
  auto dot = name->rfind('.');
  // The text comes back without its dot, "x.tar.gz" giving "gz"; a name ending in "." gives the
  // empty text.
  if (dot == std::string::npos || dot == 0) return std::nullopt;
  return name->substr(dot + 1);
}

std::optional<BaseDirectory> base_directory_from_number(std::uint64_t number) {
  // Only 1 through 23, the size of kNames, convert; 0 and larger numbers give none.
  if (number < 1 || number > kNames.size()) return std::nullopt;
  return static_cast<BaseDirectory>(number);
}

std::optional<BaseDirectory> base_directory_from_name(std::string_view name) {
  for (std::size_t i = 0; i < kNames.size(); ++i) {
    if (kNames[i] == name) return static_cast<BaseDirectory>(i + 1);
  }
  return std::nullopt;
}

BaseFolders BaseFolders::current(const std::string& identifier) {
  BaseFolders f;
  if (auto& desktop = platform::current().desktop) f.user = desktop->folders();
  std::error_code ec;
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  // The program's folder is read through the /proc/self/exe link, falling back to "/" when that
  // fails.
  f.executable_dir = ec ? std::filesystem::path("/") : exe.parent_path();
  f.identifier = identifier;
  return f;
}

std::optional<std::filesystem::path> resolve_base(BaseDirectory dir, const BaseFolders& f) {
  const platform::UserFolders& u = f.user;
  auto app = [&f](const std::optional<std::filesystem::path>& base)
      -> std::optional<std::filesystem::path> {
    if (!base) return std::nullopt;
    // App folders are the user's folder plus the identifier, none when the user's folder is
    // unknown.
    return *base / f.identifier;
  };
  switch (dir) {
    case BaseDirectory::Audio:
      return u.music;
    case BaseDirectory::Cache:
      return u.cache;
    case BaseDirectory::Config:
      return u.config;
    case BaseDirectory::Data:
    case BaseDirectory::LocalData:
      return u.data;
    case BaseDirectory::Document:
      return u.documents;
    case BaseDirectory::Download:
      return u.download;
    case BaseDirectory::Picture:
      return u.pictures;
    case BaseDirectory::Public:
      return u.public_share;
    case BaseDirectory::Video:
      return u.videos;
    case BaseDirectory::Resource:
      // The page's files are compiled in; the program's own folder is all there is.
      return f.executable_dir;
    case BaseDirectory::Temp:
      return u.temp;
    case BaseDirectory::AppConfig:
      return app(u.config);
    case BaseDirectory::AppData:
    case BaseDirectory::AppLocalData:
      return app(u.data);
    case BaseDirectory::AppCache:
      return app(u.cache);
    case BaseDirectory::AppLog:
      if (auto d = app(u.data)) return *d / "logs";
      return std::nullopt;
    case BaseDirectory::Desktop:
      return u.desktop;
    case BaseDirectory::Executable:
      return u.bin;
    case BaseDirectory::Font:
      // Fonts sit in the user's data folder, without the identifier.
      if (u.data) return *u.data / "fonts";
      return std::nullopt;
    case BaseDirectory::Home:
      return u.home;
    case BaseDirectory::Runtime:
      return u.runtime;
    case BaseDirectory::Template:
      return u.templates;
  }
  // Reached only for a value outside the enumerators, such as an unchecked cast.
  return std::nullopt;
}

}  // namespace brenk::host::paths
