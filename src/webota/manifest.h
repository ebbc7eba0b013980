// A web bundle as its maker describes it: the manifest, the bundle identifier, the minimum shell
// version, the copy kept in every bundle folder and where the feed keeps each piece.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace brenk::webota {

// "{builtAt}-{first nine characters of commit}": the bundle's folder name under "b".
using BundleId = std::string;

inline constexpr std::string_view kManifestCopyName = ".brenk-manifest.json";

struct FileEntry {
  std::string h;  // SHA-256 of the file, 64 lower-case hexadecimal digits
  std::uint64_t s = 0;
  bool operator==(const FileEntry&) const = default;
};

struct Manifest {
  std::uint32_t v = 0;
  std::string commit;
  std::uint64_t built_at = 0;
  std::string min_shell;
  std::map<std::string, FileEntry> files;  // by path below the bundle's top folder
  bool operator==(const Manifest&) const = default;
};

// The manifest, or the reader's error text: malformed JSON, a missing key, a value of the wrong
// type or range, or a key given twice.
std::variant<Manifest, std::string> parse_manifest(std::string_view bytes);

// Whether this shell can use the bundle at all: format 1 with an "index.html".
bool manifest_usable(const Manifest& m);

BundleId bundle_id_for(const Manifest& m);

// Whether the id can name one folder: a commit part after the "-", no "/", "\" or NUL.
bool plain_bundle_id(std::string_view id);

// The build time an id carries: the characters before its first "-", as an unsigned decimal
// with one optional "+"; 0 when they are not one.
std::uint64_t built_at_of_id(std::string_view id);

// Whether `shell` (by default this shell's version) is at least `min_shell`.
bool shell_satisfies(std::string_view min_shell, std::string_view shell);
bool shell_satisfies(std::string_view min_shell);

// A manifest path that may be used below a folder: no control character, no empty piece, no
// "..", no piece beginning with ".brenk".
bool valid_bundle_path(std::string_view path);

// The compact copy: keys "v", "commit", "builtAt", "minShell", "files".
std::string manifest_copy_text(const Manifest& m);

// {root}/b/{id}; none for an id that is not a plain folder name.
std::optional<std::filesystem::path> bundle_folder(const std::filesystem::path& root,
                                                   std::string_view id);

// The copy in the bundle's folder; none when missing, unreadable or unparsable.
std::optional<Manifest> read_bundle_manifest(const std::filesystem::path& root,
                                             std::string_view id);

// The feed's base: BRENK_WEB_OTA_BASE when set, valid and not empty, else the service's base
// URL followed by "/desktop-web".
std::string feed_base(std::string_view service_base_url);

// "." and the lower-cased extension of the path's last piece when it is ASCII letters and
// digits only; empty otherwise.
std::string file_suffix(std::string_view path);

// Where the feed keeps a file: base + "/f/" + digest + suffix.
std::string feed_file_url(std::string_view base, const FileEntry& entry, std::string_view path);

}  // namespace brenk::webota
