// The save_file command: a document from the page becomes a new file in Downloads or in the
// previews folder, then opens in its application or is shown in the file manager.
#include <optional>
#include <string>
#include <variant>

#include "common/env.h"
#include "common/utf8.h"
#include "platform/platform.h"
#include "shell/commands.h"
#include "shell/files/file_names.h"
#include "shell/files/new_file.h"
#include "shell/text_helpers.h"

namespace brenk::shell {

namespace {

// This name is also used when split_name finds no stem, as for "." or "..".
constexpr const char* kDefaultName = "BRENK export";
constexpr const char* kPreviewsFolder = "BRENK previews";

// Selftest writes into the previews folder like Preview, but afterwards neither opens nor reveals
// the file.
enum class Mode { Download, Preview, Selftest };

Mode read_mode(const host::Headers& headers) {
  // A missing header and any unknown value both fall back to Download.
  std::string mode = header_text(headers, "x-file-mode").value_or("download");
  if (mode == "preview") return Mode::Preview;
  if (mode == "selftest") return Mode::Selftest;
  return Mode::Download;
}

std::string read_name(const host::Headers& headers) {
  // Decoding comes before sanitizing, so an encoded "%2F" becomes "/" and then "-".
  std::string name = sanitize_file_name(
      percent_decode(header_text(headers, "x-file-name").value_or(kDefaultName)));
  return blank_name(name) ? kDefaultName : name;
}

// Why no Downloads folder is known, in the terms of the HOME variable.
std::string home_error() {
  // home_error is only reached when no Downloads folder is known. A HOME that passes every check
  // here still gets the same text as a missing variable.
  auto home = env::value("HOME");
  if (!home) return "environment variable not found";
  const std::string& value = *home;
  if (!utf8::valid(value))
    return "environment variable was not valid unicode: \"" + utf8::lossy(value) + "\"";
  if (value.empty() || value.front() != '/')
    return "environment variable HOME is not an absolute path: \"" + value + "\"";
  return "environment variable not found";
}

std::variant<std::filesystem::path, std::string> target_folder(
    Mode mode, const platform::UserFolders& folders) {
  if (mode == Mode::Download) {
    if (folders.downloads) return *folders.downloads;
    return home_error();
  }
  // The previews folder sits inside folders.temp. prepare_private_folder creates it when missing
  // and refuses one that is a link or belongs to another user.
  std::filesystem::path previews = folders.temp / kPreviewsFolder;
  std::string refused = prepare_private_folder(previews);
  if (!refused.empty()) return refused;
  return previews;
}

host::Answer save(const host::CommandRequest& req) {
  // Only a raw body carries bytes, so a JSON body is refused here, before std::get below.
  if (!req.raw()) return host::error_answer("expected file bytes");
  const auto& bytes = std::get<host::Bytes>(req.body);
  std::string name = read_name(req.headers);
  Mode mode = read_mode(req.headers);
  platform::Desktop& desktop = *platform::current().desktop;

  auto folder = target_folder(mode, desktop.folders());
  if (auto* error = std::get_if<std::string>(&folder)) return host::error_answer(*error);

  NameParts parts = split_name(name);
  // Example: "report.pdf" gives ".pdf". "notes." gives ".", so the trailing dot stays in the file
  // name. "README" gives "".
  std::string extension_part = parts.extension ? "." + *parts.extension : "";
  auto written = write_new_file(std::get<std::filesystem::path>(folder),
                                parts.stem.value_or(kDefaultName), extension_part, bytes);
  if (auto* error = std::get_if<std::string>(&written)) return host::error_answer(*error);
  const auto& file = std::get<std::filesystem::path>(written);

  if (mode != Mode::Selftest) {
    // A file without an extension is always revealed in the file manager, never opened.
    if (parts.extension && opens_directly(*parts.extension)) {
      desktop.open(file.string());
    } else {
      desktop.reveal(file);
    }
  }
  // Lossy conversion makes sure the answer is a valid UTF-8 JSON string whatever bytes the path
  // holds.
  return host::Json(utf8::lossy(file.string()));
}

}  // namespace

void save_file(host::CommandRequest& req) { req.responder.respond(save(req)); }

}  // namespace brenk::shell
