/*
 * Turns the feed's HTTP status and body into an offer, nothing, or a reason. Only a 200 reply with
 * a JSON object carrying text "version", "url" and "signature" is read further; the version must
 * parse, the address must be https and the signature Base64 before versions are compared.
 */
#include "shell/app_update/update_feed.h"

#include <nlohmann/json.hpp>
#include <tuple>

#include "common/base64.h"
#include "config/built_in_config.h"

namespace brenk::shell {

namespace {

using Reply = std::variant<std::optional<AppUpdate>, std::string>;

// None both when the member is absent and when it is not a string, so a numeric "version" counts
// as missing.
std::optional<std::string> text_member(const nlohmann::json& object, const char* name) {
  auto it = object.find(name);
  if (it == object.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

// Compares major, then minor, then patch: 1.10.0 is newer than 1.9.9; any other fields are
// ignored, so versions equal in these three are not newer.
bool newer(const config::SemVer& a, const config::SemVer& b) {
  return std::tie(a.major, a.minor, a.patch) > std::tie(b.major, b.minor, b.patch);
}

}  // namespace

Reply read_feed_reply(long status, std::string_view body, std::string_view running_version) {
  if (status == 204) return std::optional<AppUpdate>();
  if (status != 200) return "the update feed answered HTTP " + std::to_string(status);
  // A body of only spaces, tabs, CR or LF means no update, as 204 does.
  if (body.find_first_not_of(" \t\r\n") == std::string_view::npos)
    return std::optional<AppUpdate>();
  // Parsing without exceptions: malformed text gives a discarded value, checked next.
  auto json = nlohmann::json::parse(body, nullptr, false);
  if (json.is_discarded() || !json.is_object()) return "the update feed's reply is not JSON";
  auto version = text_member(json, "version");
  auto url = text_member(json, "url");
  auto signature = text_member(json, "signature");
  if (!version || !url || !signature) {
    return std::string(
        "the update feed's reply lacks one of the texts \"version\", \"url\" and \"signature\"");
  }
  auto offered = config::SemVer::parse(*version);
  auto running = config::SemVer::parse(std::string(running_version));
  if (!offered) return "the update feed offers a version that is not a version: " + *version;
  if (!url->starts_with("https://")) return "the update's address is not https: " + *url;
  auto signature_text = base64::decode(*signature);
  if (!signature_text) return std::string("the update's signature is not Base64");
  // Comes after validation, so a malformed offer is reported even when not newer; an unparsable
  // running version takes any valid offer as newer.
  if (running && !newer(*offered, *running)) return std::optional<AppUpdate>();
  AppUpdate update{*version, *url, std::move(*signature_text),
                   text_member(json, "notes").value_or("")};
  return std::optional<AppUpdate>(std::move(update));
}

}  // namespace brenk::shell
