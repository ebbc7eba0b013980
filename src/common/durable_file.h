// Writing files so that a power cut leaves either the old or the new content, never a torn one.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace brenk {

enum class Flush { Now, Later };

// Creates or truncates the file (0666 before the process mask) and writes every byte; with
// Flush::Now they are on the disk when it returns. The failure's text, or none.
std::optional<std::string> write_whole_file(const std::filesystem::path& file,
                                            std::string_view bytes, Flush flush);

// Creates the file at `relative` below `folder` as a new one (nothing may stand there, not even
// a link) with any missing folders, following no link below `folder`, and writes every byte.
// The failure's text, or none.
std::optional<std::string> write_new_file_below(const std::filesystem::path& folder,
                                                std::string_view relative, std::string_view bytes,
                                                Flush flush);

// Creates the folders of `relative` below `folder`, following no link below `folder`. The
// failure's text, or none.
std::optional<std::string> make_folders_below(const std::filesystem::path& folder,
                                              std::string_view relative);

// Flushes everything written to the file system that holds `path` (one call for many files
// written with Flush::Later); failures are ignored.
void sync_file_system(const std::filesystem::path& path);

// Flushes a folder's entries (names created, renamed or removed in it); failures are ignored.
void sync_folder(const std::filesystem::path& folder);

// Writes `tmp` synced, renames it over `file` and flushes the folder; the failure's text, or
// none. On failure `file` keeps its old content. A leftover `tmp` (a link too) is removed first
// and the new one created exclusively, so nothing planted under that name is written through.
std::optional<std::string> replace_file_durably(const std::filesystem::path& file,
                                                const std::filesystem::path& tmp,
                                                std::string_view bytes);

}  // namespace brenk
