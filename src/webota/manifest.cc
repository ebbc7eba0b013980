/*
 * Reads and checks web bundle manifests and derives the names built from them. parse_manifest runs
 * the strict JSON reader, then pulls each key through Field, whose get and wrong build error texts
 * prefixed with where the key sits, so the first problem found becomes the whole result. Bundle
 * ids, folders and feed URLs are derived from a parsed Manifest, and read_bundle_manifest goes
 * back from an id to the copy written by manifest_copy_text. Versions are compared by splitting
 * text into three numeric pieces.
 */
#include "webota/manifest.h"

#include <charconv>
#include <limits>
#include <nlohmann/json.hpp>

#include "common/ascii.h"
#include "common/env.h"
#include "common/json_text.h"
#include "common/read_file.h"
#include "common/strict_json.h"
#include "common/utf8.h"
#include "config/build_version.h"
#include "config/built_in_config.h"

namespace brenk::webota {

namespace {

using Json = nlohmann::json;

// A manifest copy is ours and small; this only bounds what a damaged disk could hand us.
constexpr std::size_t kMaxManifestCopy = 64u << 20;

// Holds a reference to the object, so it must not outlive the parsed Json. get yields either the
// value's address or the "missing key" text, and wrong forms the wrong-type text; both begin with
// where.
struct Field {
  const Json& object;
  std::string where;  // "" for the manifest, "file \"x\": " for an entry

  std::variant<const Json*, std::string> get(const char* key) const {
    auto it = object.find(key);
    if (it == object.end()) return where + "missing key \"" + key + "\"";
    return &*it;
  }
  std::string wrong(const char* key, const char* what) const {
    return where + "key \"" + key + "\" must be " + what;
  }
};

// Accepts only JSON unsigned integers no larger than T's maximum, so a negative, fractional or
// text value fails. The message names 32 bits when T's maximum is UINT32_MAX; for example, "v":
// 4294967296 gives "key \"v\" must be an unsigned 32-bit integer".
template <class T>
std::optional<std::string> read_unsigned(const Field& f, const char* key, T& out) {
  auto v = f.get(key);
  if (auto* e = std::get_if<std::string>(&v)) return *e;
  const Json& j = *std::get<const Json*>(v);
  if (!j.is_number_unsigned() || j.get<std::uint64_t>() > std::numeric_limits<T>::max()) {
    return f.wrong(key, std::numeric_limits<T>::max() == UINT32_MAX ? "an unsigned 32-bit integer"
                                                                    : "an unsigned 64-bit integer");
  }
  out = static_cast<T>(j.get<std::uint64_t>());
  return std::nullopt;
}

std::optional<std::string> read_text(const Field& f, const char* key, std::string& out) {
  auto v = f.get(key);
  if (auto* e = std::get_if<std::string>(&v)) return *e;
  const Json& j = *std::get<const Json*>(v);
  if (!j.is_string()) return f.wrong(key, "text");
  out = j.get<std::string>();
  return std::nullopt;
}

// Version pieces: unsigned decimal with one optional "+"; anything else counts 0.
std::uint64_t version_piece(std::string_view piece) {
  // Only one leading "+" is dropped, so "++3" leaves "+3", which from_chars refuses, and the piece
  // counts 0.
  if (piece.starts_with('+')) piece.remove_prefix(1);
  if (piece.empty()) return 0;
  std::uint64_t n = 0;
  auto [end, ec] = std::from_chars(piece.data(), piece.data() + piece.size(), n);
  // Trailing characters, as in "3rc", or a value beyond 64 bits make the whole piece 0, not a
  // partial number.
  if (ec != std::errc() || end != piece.data() + piece.size()) return 0;
  return n;
}

// The defaulted <=> compares major, then minor, then patch, in declaration order.
struct Triple {
  std::uint64_t major = 0, minor = 0, patch = 0;
  auto operator<=>(const Triple&) const = default;
};

Triple version_triple(std::string_view text) {
  text = ascii_trim(text);
  std::uint64_t pieces[3] = {0, 0, 0};
  std::size_t i = 0, start = 0;
  for (std::size_t at = 0; at <= text.size() && i < 3; ++at) {
    if (at == text.size() || text[at] == '.' || text[at] == '-') {
      pieces[i++] = version_piece(text.substr(start, at - start));
      start = at + 1;
    }
  }
  return {pieces[0], pieces[1], pieces[2]};
}

}  // namespace

std::variant<Manifest, std::string> parse_manifest(std::string_view bytes) {
  // The manifest and each file entry are records; "files" maps paths, where a later one wins.
  auto parsed = parse_json_strict(bytes, [](const std::vector<std::string>& path) {
    return path.empty() || (path.size() == 2 && path[0] == "files");
  });
  if (auto* e = std::get_if<std::string>(&parsed)) return *e;
  const Json& j = std::get<Json>(parsed);
  // A top-level array or scalar is rejected here, before any key is looked up.
  if (!j.is_object()) return std::string("the manifest must be a JSON object");
  Manifest m;
  Field top{j, ""};
  // Keys are checked in the order v, commit, builtAt, minShell, files, and the first failure
  // returns, so an error names only one key.
  if (auto e = read_unsigned(top, "v", m.v)) return *e;
  if (auto e = read_text(top, "commit", m.commit)) return *e;
  if (auto e = read_unsigned(top, "builtAt", m.built_at)) return *e;
  if (auto e = read_text(top, "minShell", m.min_shell)) return *e;
  auto files = top.get("files");
  if (auto* e = std::get_if<std::string>(&files)) return *e;
  const Json& map = *std::get<const Json*>(files);
  if (!map.is_object()) return top.wrong("files", "an object");
  // Each entry needs text "h" and an unsigned 64-bit "s"; any other keys in an entry are never
  // read.
  for (const auto& [path, entry] : map.items()) {
    Field f{entry, "file \"" + path + "\": "};
    if (!entry.is_object()) return "file \"" + path + "\" must be an object";
    FileEntry fe;
    if (auto e = read_text(f, "h", fe.h)) return *e;
    if (auto e = read_unsigned(f, "s", fe.s)) return *e;
    // m.files is a std::map, so entries end up sorted by path bytes whatever order the JSON gave
    // them in.
    m.files[path] = std::move(fe);
  }
  return m;
}

// A manifest that parsed can still be unusable: any v other than 1, or no "index.html" key
// directly in files, refuses it.
bool manifest_usable(const Manifest& m) { return m.v == 1 && m.files.contains("index.html"); }

// For example, builtAt 1700 and commit "abcdef0123456" give "1700-abcdef012". A shorter commit is
// used whole, and an empty commit gives "1700-", which plain_bundle_id refuses.
BundleId bundle_id_for(const Manifest& m) {
  return std::to_string(m.built_at) + "-" + utf8::cut_chars(m.commit, 9);
}

// For example, "12-abc" passes, while "12-", "12abc" and "12-a/b" fail. The NUL is given by an
// explicit length so that the search set holds all three characters.
bool plain_bundle_id(std::string_view id) {
  auto dash = id.find('-');
  if (dash == std::string_view::npos || dash + 1 == id.size()) return false;
  if (id == "." || id == "..") return false;
  return id.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos;
}

std::uint64_t built_at_of_id(std::string_view id) {
  // Without a "-", find returns npos and substr takes the whole id, so "1700" gives 1700 and "x-1"
  // gives 0.
  return version_piece(id.substr(0, id.find('-')));
}

bool shell_satisfies(std::string_view min_shell, std::string_view shell) {
  // Pieces compare as numbers, not text: a min of "1.10" against shell "1.9.5" compares {1,9,5}
  // with {1,10,0} and fails. An empty min_shell becomes {0,0,0}, which every shell meets.
  return version_triple(shell) >= version_triple(min_shell);
}

bool shell_satisfies(std::string_view min_shell) {
  return shell_satisfies(min_shell, config::build::kVersion);
}

bool valid_bundle_path(std::string_view path) {
  // The file system takes a name only up to a NUL: two paths could name one file.
  if (utf8::has_control(path)) return false;
  // A leading, trailing or doubled "/" makes an empty piece and fails, as in "/a" or "a//b". On
  // the last piece slash is npos, so substr takes the rest.
  std::size_t start = 0;
  for (;;) {
    auto slash = path.find('/', start);
    std::string_view piece = path.substr(start, slash - start);
    if (piece.empty() || piece == ".." || piece.starts_with(".brenk")) return false;
    if (slash == std::string_view::npos) return true;
    start = slash + 1;
  }
}

std::string manifest_copy_text(const Manifest& m) {
  // ordered_json keeps insertion order, so the five keys appear as written, files follow the map's
  // sorted path order, and "h" comes before "s" in each entry.
  nlohmann::ordered_json files = nlohmann::ordered_json::object();
  for (const auto& [path, e] : m.files) files[path] = {{"h", e.h}, {"s", e.s}};
  nlohmann::ordered_json copy = {{"v", m.v},
                                 {"commit", m.commit},
                                 {"builtAt", m.built_at},
                                 {"minShell", m.min_shell},
                                 {"files", std::move(files)}};
  return json_text(copy);
}

std::optional<std::filesystem::path> bundle_folder(const std::filesystem::path& root,
                                                   std::string_view id) {
  // The id check keeps the folder exactly one level below "b".
  if (!plain_bundle_id(id)) return std::nullopt;
  return root / "b" / std::string(id);
}

std::optional<Manifest> read_bundle_manifest(const std::filesystem::path& root,
                                             std::string_view id) {
  auto folder = bundle_folder(root, id);
  if (!folder) return std::nullopt;
  auto bytes = read_regular_file(*folder / kManifestCopyName, kMaxManifestCopy);
  if (!bytes) return std::nullopt;
  auto parsed = parse_manifest(*bytes);
  // Any parse error text is dropped, so callers see none, just as for a missing file.
  if (auto* m = std::get_if<Manifest>(&parsed)) return std::move(*m);
  return std::nullopt;
}

std::string feed_base(std::string_view service_base_url) {
  auto value = env::value("BRENK_WEB_OTA_BASE");
  // An empty or non-UTF-8 value falls back to the default, as if it were unset.
  if (value && !value->empty() && utf8::valid(*value)) return *value;
  return std::string(service_base_url) + "/desktop-web";
}

std::string file_suffix(std::string_view path) {
  // With no "/", rfind gives npos and npos + 1 wraps to 0, so the whole path is the name.
  std::string_view name = path.substr(path.rfind('/') + 1);
  auto dot = name.rfind('.');
  // A leading dot alone, as in ".env", gives no suffix. For example, "a.tar.gz" gives ".gz",
  // "x.PNG" gives ".png" and "x.p-g" gives "".
  if (dot == std::string_view::npos || dot == 0 || name == "..") return "";
  std::string_view ext = name.substr(dot + 1);
  for (char c : ext) {
    if (!ascii_is_alnum(c)) return "";
  }
  return "." + ascii_lower(ext);
}

std::string feed_file_url(std::string_view base, const FileEntry& entry, std::string_view path) {
  // The URL is keyed by the content digest, and the path only supplies the suffix, so equal files
  // at two paths with the same suffix share one URL.
  return std::string(base) + "/f/" + entry.h + file_suffix(path);
}

}  // namespace brenk::webota
