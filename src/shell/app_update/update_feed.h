// The application update feed's reply: 204 or an empty body when there is no update, otherwise
// a JSON object {"version", "url", "signature", "notes"}.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace brenk::shell {

struct AppUpdate {
  std::string version;
  std::string url;        // https address of the new program file
  std::string signature;  // the minisign signature file's text
  std::string notes;
};

// The update the reply offers, none when it offers nothing newer than `running_version`, or why
// the reply is not understood.
std::variant<std::optional<AppUpdate>, std::string> read_feed_reply(
    long status, std::string_view body, std::string_view running_version);

}  // namespace brenk::shell
