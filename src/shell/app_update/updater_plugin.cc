// The application updater. The page drives it: check, then download, then install and a
// restart through the process plugin. A download is kept only once its signature holds and
// names the offered version; a copy that install would refuse is offered nothing.
#include "shell/app_update/updater_plugin.h"

#include <fcntl.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <utility>
#include <variant>
#include <vector>

#include "common/base64.h"
#include "common/own_executable.h"
#include "common/runtime.h"
#include "common/unique_fd.h"
#include "common/write_all.h"
#include "config/built_in_config.h"
#include "host/command_args.h"
#include "host/core/plugin_args.h"
#include "http/http_client.h"
#include "platform/platform.h"
#include "shell/app_update/app_install.h"
#include "shell/app_update/minisign.h"
#include "shell/app_update/update_downloads.h"
#include "shell/app_update/update_endpoint.h"
#include "shell/app_update/update_feed.h"
#include "shell/plugins.h"

namespace brenk::shell {

namespace {

namespace fs = std::filesystem;
using host::Json;
using Done = std::function<void(std::optional<std::string> error)>;

constexpr std::size_t kMaxFeedReply = 64 * 1024;
constexpr std::size_t kMaxCheckHeaders = 32;
constexpr std::uintmax_t kProgressStep = 1 << 20;

std::string machine() {
  utsname u{};
  if (uname(&u) != 0) return "unknown";
  return u.machine;
}

void remove_quietly(const fs::path& path) {
  std::error_code ec;
  if (!path.empty()) fs::remove_all(path, ec);
}

struct Updater {
  UpdaterOptions options;
  std::mutex mutex;
  std::optional<AppUpdate> found;  // the last check's offer
  bool downloading = false;
  fs::path staged_folder;  // holds "update" once its signature held
  // Folders in use besides the staged one: the running download's, the one being installed.
  fs::path fetching_folder;
  fs::path installing_folder;
  // Taken around every removal of earlier downloads and every making of a new one, so that a
  // removal never meets a folder just made. Before `mutex`.
  std::mutex area_mutex;

  // Where downloads go: the given folder, else "updates" in the user's cache folder under the
  // identifier.
  std::optional<fs::path> area(const std::string& identifier) const {
    if (!options.staging.empty()) return options.staging;
    return update_downloads_folder(identifier);
  }

  ~Updater() { remove_quietly(staged_folder); }

  // The file install replaces.
  const fs::path& program() const {
    return options.program.empty() ? own_executable() : options.program;
  }

  // Removes the downloads in the area that no command uses. File work: not on the main thread.
  void remove_unused(const fs::path& area) {
    std::lock_guard area_lock(area_mutex);
    remove_unused_locked(area);
  }

  // A fresh folder for the next download, after removing what earlier downloads left.
  std::variant<fs::path, std::string> new_folder(const fs::path& area) {
    std::lock_guard area_lock(area_mutex);
    remove_unused_locked(area);
    auto folder = new_download_folder(area);
    if (auto* made = std::get_if<fs::path>(&folder)) {
      std::lock_guard lock(mutex);
      fetching_folder = *made;
    }
    return folder;
  }

 private:
  void remove_unused_locked(const fs::path& area) {
    std::vector<fs::path> keep;
    {
      std::lock_guard lock(mutex);
      keep = {staged_folder, fetching_folder, installing_folder};
    }
    remove_old_downloads(area, keep);
  }
};

// One exchange whose failure the events may decide on their own: the first reason wins, and
// the exchange is cancelled as soon as its id is known.
struct Exchange {
  std::atomic<http::HttpClient::Id> id{0};
  std::mutex mutex;
  std::optional<std::string> failure;

  void fail(std::string reason) {
    {
      std::lock_guard lock(mutex);
      if (failure) return;
      failure = std::move(reason);
    }
    if (auto known = id.load()) http::shared_http_client().cancel(known);
  }
  bool failed() {
    std::lock_guard lock(mutex);
    return failure.has_value();
  }
  void started(http::HttpClient::Id started_id) {
    id = started_id;
    if (failed()) http::shared_http_client().cancel(started_id);
  }
  // Our own reason before the client's ("request cancelled").
  std::optional<std::string> outcome(std::optional<std::string> client_error) {
    std::lock_guard lock(mutex);
    return failure ? failure : client_error;
  }
};

// The check's extra request headers: {"name": "value"} or [["name", "value"], ...].
std::variant<http::HeaderList, std::string> check_headers(const host::CommandRequest& request) {
  http::HeaderList headers;
  const Json* given = host::find_arg(request, "headers");
  if (!given) return headers;
  auto add = [&](const Json& name, const Json& value) {
    if (!name.is_string() || !value.is_string() ||
        !http::valid_header_name(name.get_ref<const std::string&>()) ||
        !http::valid_header_value(value.get_ref<const std::string&>()))
      return false;
    headers.emplace_back(name.get<std::string>(), value.get<std::string>());
    return true;
  };
  bool ok = given->is_object() || given->is_array();
  if (given->is_object()) {
    for (const auto& [name, value] : given->items()) ok = ok && add(Json(name), value);
  } else if (given->is_array()) {
    for (const auto& pair : *given)
      ok = ok && pair.is_array() && pair.size() == 2 && add(pair[0], pair[1]);
  }
  if (!ok || headers.size() > kMaxCheckHeaders)
    return host::invalid_args(request.name, "headers", "expected a list of valid header pairs");
  return headers;
}

// Asks the feed and answers the check with its offer, or null when it offers nothing newer.
void ask_feed(const std::shared_ptr<Updater>& updater, http::HttpRequest request,
              host::Responder responder, std::string running) {
  auto exchange = std::make_shared<Exchange>();
  auto status = std::make_shared<long>(0);
  auto body = std::make_shared<std::string>();
  http::ExchangeEvents events;
  events.on_head = [exchange, status](const http::ResponseHead& head) {
    *status = head.status;
    if (!head.url.starts_with("https://"))
      exchange->fail("the update feed sent the check to an address that is not https");
  };
  events.on_data = [exchange, body](std::span<const std::uint8_t> piece) {
    if (body->size() + piece.size() > kMaxFeedReply) {
      exchange->fail("the update feed's reply is larger than " + std::to_string(kMaxFeedReply) +
                     " bytes");
      return false;
    }
    body->append(piece.begin(), piece.end());
    return true;
  };
  events.on_done = [exchange, status, body, responder, updater,
                    running](std::optional<std::string> client_error) {
    if (auto error = exchange->outcome(std::move(client_error))) {
      responder.respond(host::error_answer("the update check failed: " + *error));
      return;
    }
    auto reply = read_feed_reply(*status, *body, running);
    if (auto* error = std::get_if<std::string>(&reply)) {
      responder.respond(host::error_answer(*error));
      return;
    }
    auto offer = std::get<std::optional<AppUpdate>>(std::move(reply));
    Json answer = nullptr;
    if (offer) {
      answer =
          Json{{"version", offer->version}, {"currentVersion", running}, {"notes", offer->notes}};
    }
    {
      std::lock_guard lock(updater->mutex);
      updater->found = std::move(offer);
    }
    responder.respond(std::move(answer));
  };
  exchange->started(http::shared_http_client().start(std::move(request), std::move(events)));
}

void check(const std::shared_ptr<Updater>& updater, host::PluginCall& call) {
  const auto& config = call.app.config();
  auto headers = check_headers(call.request);
  if (auto* error = std::get_if<std::string>(&headers)) return host::fail(call, *error);
  if (config.updater.endpoints.empty())
    return host::fail(call, "the updater has no endpoint configured");
  std::string url =
      update_endpoint_url(config.updater.endpoints.front(), config.version, "linux", machine());
  if (!url.starts_with("https://"))
    return host::fail(call, "the update feed address is not https: " + url);
  http::HttpRequest request{"GET", url, std::get<http::HeaderList>(std::move(headers)), {}};
  // Asking the package databases runs programs: not on the main thread.
  Runtime::get().spawn([updater, request = std::move(request), responder = call.request.responder,
                        running = config.version]() mutable {
    // A copy that install would refuse is offered nothing, so nothing is downloaded for it.
    const fs::path& program = updater->program();
    if (program.empty() || package_manager_refusal(program)) {
      {
        std::lock_guard lock(updater->mutex);
        updater->found.reset();
      }
      responder.respond(Json(nullptr));
      return;
    }
    ask_feed(updater, std::move(request), std::move(responder), std::move(running));
  });
}

// Fetches the offer into `file` (open as `file_fd`) and keeps its folder as the staged download
// once the signature holds and names the offered version. `finish` removes the folder otherwise.
void fetch(const std::shared_ptr<Updater>& updater, host::App& app, const AppUpdate& offer,
           const MinisignKey& key, const fs::path& file, UniqueFd file_fd, Done finish) {
  auto exchange = std::make_shared<Exchange>();
  // Shared by the writer and the end of the exchange; closed at the end, or with the events.
  auto fd = std::make_shared<UniqueFd>(std::move(file_fd));
  auto received = std::make_shared<std::uintmax_t>(0);
  auto total = std::make_shared<std::int64_t>(-1);
  auto reported = std::make_shared<std::uintmax_t>(0);
  std::uintmax_t max = updater->options.max_package_bytes;
  auto progress = [&app, received, total] {
    app.emit(kUpdateProgressEvent,
             Json{{"downloaded", *received}, {"total", *total < 0 ? Json(nullptr) : Json(*total)}});
  };
  http::ExchangeEvents events;
  events.on_head = [exchange, total, max, progress](const http::ResponseHead& head) {
    if (!head.url.starts_with("https://"))
      return exchange->fail("the update download went to an address that is not https");
    if (head.status != 200)
      return exchange->fail("the update download answered HTTP " + std::to_string(head.status));
    if (head.content_length > 0 && static_cast<std::uintmax_t>(head.content_length) > max)
      return exchange->fail("the update is larger than " + std::to_string(max) + " bytes");
    *total = head.content_length;
    progress();
  };
  events.on_data = [exchange, fd, received, reported, max,
                    progress](std::span<const std::uint8_t> piece) {
    if (exchange->failed()) return false;
    if (*received + piece.size() > max) {
      exchange->fail("the update is larger than " + std::to_string(max) + " bytes");
      return false;
    }
    if (int error =
            write_all(fd->fd(), {reinterpret_cast<const char*>(piece.data()), piece.size()})) {
      exchange->fail(std::string("cannot write the download: ") + std::strerror(error));
      return false;
    }
    *received += piece.size();
    if (*received - *reported >= kProgressStep) {
      *reported = *received;
      progress();
    }
    return true;
  };
  events.on_done = [exchange, fd, file, key, offer, updater, finish, max,
                    progress](std::optional<std::string> client_error) {
    bool flushed = ::fsync(fd->fd()) == 0;
    fd->reset();
    auto error = exchange->outcome(std::move(client_error));
    if (!error && !flushed) error = "cannot write the download to disk";
    if (error) return finish("the update download failed: " + *error);
    progress();
    // Reading the file back for its signature is disk work: not on the client's thread.
    Runtime::get().spawn([=] {
      if (auto bad = verify_minisign(key, offer.signature, file, max)) return finish(*bad);
      // Only now is the comment known to be the update key's.
      if (auto bad = check_release_comment(offer.signature, offer.version)) return finish(*bad);
      fs::path replaced;
      {
        std::lock_guard lock(updater->mutex);
        replaced = std::exchange(updater->staged_folder, file.parent_path());
      }
      remove_quietly(replaced);
      finish(std::nullopt);
    });
  };
  http::HttpRequest request{"GET", offer.url, {}, {}};
  // A large package on a slow link must not meet the whole-exchange limit: only a stall ends it.
  request.stream = true;
  exchange->started(http::shared_http_client().start(std::move(request), std::move(events)));
}

// Fetches the offered update into a private folder and keeps it only when its signature holds
// and names the offered version.
void download(const std::shared_ptr<Updater>& updater, host::App& app, Done done) {
  std::optional<AppUpdate> offer;
  {
    std::lock_guard lock(updater->mutex);
    if (updater->downloading) return done("an update download is already running");
    offer = updater->found;
    if (!offer) return done("there is no update to download: check for one first");
    updater->downloading = true;
  }
  auto finish = [updater, done](std::optional<std::string> error) {
    fs::path unused;
    {
      std::lock_guard lock(updater->mutex);
      updater->downloading = false;
      if (error) unused = updater->fetching_folder;
      updater->fetching_folder.clear();
    }
    remove_quietly(unused);
    done(std::move(error));
  };
  std::string key_text = updater->options.public_key.value_or(app.config().updater.pubkey);
  auto key_file = base64::decode(key_text);
  auto key = parse_minisign_key(key_file.value_or(""));
  if (auto* error = std::get_if<std::string>(&key)) return finish(*error);
  auto area = updater->area(app.config().identifier);
  if (!area) return finish("cannot make a folder for the download: no home folder is known");
  // Removing earlier downloads and making the folder is file work: not on the main thread.
  Runtime::get().spawn([updater, &app, finish, offer, area = *area,
                        key = std::get<MinisignKey>(key)] {
    auto made = updater->new_folder(area);
    if (auto* error = std::get_if<std::string>(&made)) return finish(*error);
    fs::path folder = std::get<fs::path>(made);
    fs::path file = folder / "update";
    UniqueFd fd(::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!fd) return finish("cannot make a file for the download");
    fetch(updater, app, *offer, key, file, std::move(fd), finish);
  });
}

// Puts the verified download in place of the program's file; touches nothing where the
// package manager looks after the program.
void install(const std::shared_ptr<Updater>& updater, Done done) {
  Runtime::get().spawn([updater, done] {
    // Taken out of the record while it is copied, so a download ending meanwhile cannot remove
    // it; put back when it stays unused.
    fs::path folder;
    {
      std::lock_guard lock(updater->mutex);
      folder = std::exchange(updater->staged_folder, {});
      updater->installing_folder = folder;
    }
    if (folder.empty()) return done("there is no downloaded update to install: download one first");
    auto keep = [&](std::string error) {
      {
        std::lock_guard lock(updater->mutex);
        if (updater->staged_folder.empty()) {
          updater->staged_folder = folder;
          folder.clear();
        }
        updater->installing_folder.clear();
      }
      remove_quietly(folder);
      done(std::move(error));
    };
    fs::path program = updater->program();
    if (program.empty()) return keep("the running program's file cannot be found");
    if (auto refusal = package_manager_refusal(program)) return keep(*refusal);
    if (auto error = replace_program(folder / "update", program)) return keep(*error);
    remove_quietly(folder);
    {
      std::lock_guard lock(updater->mutex);
      updater->installing_folder.clear();
    }
    done(std::nullopt);
  });
}

Done answer_with(host::PluginCall& call) {
  return [responder = call.request.responder](std::optional<std::string> error) {
    responder.respond(error ? host::error_answer(*error) : host::Answer(Json(nullptr)));
  };
}

}  // namespace

host::Plugin updater_plugin(UpdaterOptions options) {
  auto updater = std::make_shared<Updater>();
  updater->options = std::move(options);
  // Read now, while it still names this program's file.
  if (updater->options.program.empty()) own_executable();
  host::Plugin p{"updater", {}};
  // What earlier runs downloaded and never installed goes at start.
  p.on_windows_ready = [updater](host::App& app) {
    auto area = updater->area(app.config().identifier);
    auto desktop = platform::current().desktop;
    auto temp = desktop ? std::optional(desktop->folders().temp) : std::nullopt;
    // Earlier versions kept their downloads directly in the user's cache folder under the
    // identifier, the area's parent; a given area has no such past.
    auto earlier = area && updater->options.staging.empty() ? std::optional(area->parent_path())
                                                            : std::nullopt;
    Runtime::get().spawn([updater, area, temp, earlier] {
      if (area) updater->remove_unused(*area);
      if (temp) remove_temp_downloads_of_earlier_versions(*temp);
      if (earlier) remove_cache_downloads_of_earlier_versions(*earlier);
    });
  };
  p.commands["check"] = [updater](host::PluginCall& call) { check(updater, call); };
  p.commands["download"] = [updater](host::PluginCall& call) {
    download(updater, call.app, answer_with(call));
  };
  p.commands["install"] = [updater](host::PluginCall& call) {
    install(updater, answer_with(call));
  };
  p.commands["download_and_install"] = [updater](host::PluginCall& call) {
    Done answer = answer_with(call);
    download(updater, call.app, [updater, answer](std::optional<std::string> error) {
      if (error) return answer(std::move(error));
      install(updater, answer);
    });
  };
  return p;
}

host::Plugin updater_plugin() { return updater_plugin(UpdaterOptions{}); }

}  // namespace brenk::shell
