/*
 * Serves the page's two launch-log commands: web_log reads back the newest records under the
 * updater record's root, and web_note writes one page-supplied event through log_event under a
 * "page_" name. An argument error is answered with the argument reader's error text, and then
 * nothing is read or logged.
 */
#include "webota/log_commands.h"

#include <algorithm>

#include "common/utf8.h"
#include "host/command_args.h"
#include "webota/launch_log.h"
#include "webota/updater_global.h"

namespace brenk::webota {

// Disallowed characters are skipped rather than ending the name, and only kept characters count
// toward 32. For example, "a-b c" gives "page_abc", and an empty or all-disallowed ev gives just
// "page_".
std::string page_event_name(std::string_view ev) {
  std::string name = "page_";
  std::size_t kept = 0;
  for (char c : ev) {
    if (kept == 32) break;
    bool allowed =
        (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
    if (allowed) {
      name += c;
      ++kept;
    }
  }
  return name;
}

void web_log(host::CommandRequest& req) {
  auto lines = host::optional_u64_arg(req, "lines");
  if (!lines) {
    req.responder.respond(host::error_answer(lines.error));
    return;
  }
  // An absent "lines" reads 30 records, and a given one is capped at 300. So 5000 reads 300, while
  // 0 reads an empty array.
  std::size_t n = lines->has_value()
                      ? static_cast<std::size_t>(std::min<std::uint64_t>(**lines, kLogMaxRead))
                      : kLogDefaultRead;
  UpdaterGlobal* global = updater_global();
  // Before start-up publishes the updater record there is no root to read, so the answer is an
  // empty array.
  req.responder.respond(global ? read_log(global->root, n) : host::Json::array());
}

void web_note(host::CommandRequest& req) {
  auto ev = host::text_arg(req, "ev");
  if (!ev) {
    req.responder.respond(host::error_answer(ev.error));
    return;
  }
  auto detail = host::optional_text_arg(req, "detail");
  if (!detail) {
    req.responder.respond(host::error_answer(detail.error));
    return;
  }
  host::Json d = host::Json::object();
  // The detail is cut to 1500 characters, and an absent one is stored as null, so every page
  // record carries a "detail" key.
  d["detail"] =
      detail->has_value() ? host::Json(utf8::cut_chars(**detail, 1500)) : host::Json(nullptr);
  log_event(page_event_name(*ev), std::move(d));
  req.responder.respond(host::Json(nullptr));
}

}  // namespace brenk::webota
