#include "http/http_client.h"

#include <curl/curl.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <charconv>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <thread>

#include "common/ascii.h"
#include "common/owned.h"

namespace brenk::http {

namespace {

bool is_tchar(unsigned char c) {
  if (std::isalnum(c)) return true;
  return std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos;
}

bool is_token(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return is_tchar(c); });
}

std::string_view trim_ows(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() &&
         (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n')) {
    s.remove_suffix(1);
  }
  return s;
}

// Groups header pairs by name, names in order of first arrival.
HeaderList group_by_name(const HeaderList& lines) {
  HeaderList out;
  out.reserve(lines.size());
  std::vector<bool> taken(lines.size(), false);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (taken[i]) continue;
    for (std::size_t j = i; j < lines.size(); ++j) {
      if (!taken[j] && lines[j].first == lines[i].first) {
        taken[j] = true;
        out.push_back(lines[j]);
      }
    }
  }
  return out;
}

bool followed_redirect(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

void global_init() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// A redirect body is read past only to keep the connection; a longer one is cut off.
constexpr std::uint64_t kMaxRedirectBody = 64 << 10;

struct Url {
  std::string text, scheme, host, port;
};

// `location` resolved against `base`; none when either cannot be read.
std::optional<Url> resolve_url(const std::string& base, const std::string& location) {
  Owned<CURLU, curl_url_cleanup> u(curl_url());
  std::optional<Url> out;
  if (curl_url_set(u.get(), CURLUPART_URL, base.c_str(), 0) == CURLUE_OK &&
      curl_url_set(u.get(), CURLUPART_URL, location.c_str(), CURLU_URLENCODE) == CURLUE_OK) {
    Url url;
    auto get = [&](CURLUPart part, std::string& to, unsigned flags) {
      char* text = nullptr;
      if (curl_url_get(u.get(), part, &text, flags) != CURLUE_OK) return false;
      Owned<char, curl_free> owned(text);
      to = text;
      return true;
    };
    if (get(CURLUPART_URL, url.text, 0) && get(CURLUPART_SCHEME, url.scheme, 0) &&
        get(CURLUPART_HOST, url.host, 0) && get(CURLUPART_PORT, url.port, CURLU_DEFAULT_PORT)) {
      url.scheme = ascii_lower(url.scheme);
      url.host = ascii_lower(url.host);
      out = std::move(url);
    }
  }
  return out;
}

bool same_origin(const Url& a, const Url& b) {
  return a.scheme == b.scheme && a.host == b.host && a.port == b.port;
}

void erase_headers(HeaderList& headers, std::initializer_list<std::string_view> names) {
  std::erase_if(headers, [&](const auto& h) {
    std::string l = ascii_lower(h.first);
    return std::find(names.begin(), names.end(), l) != names.end();
  });
}

}  // namespace

bool valid_method(std::string_view method) { return is_token(method); }
bool valid_header_name(std::string_view name) { return is_token(name); }
bool valid_header_value(std::string_view value) {
  return std::none_of(value.begin(), value.end(), [](char ch) {
    auto c = static_cast<unsigned char>(ch);
    return (c < 0x20 && c != '\t') || c == 0x7F;
  });
}

bool framing_header(std::string_view name) {
  std::string l = ascii_lower(name);
  for (std::string_view f : {"content-length", "transfer-encoding", "connection", "host", "upgrade",
                             "te", "keep-alive", "expect"}) {
    if (l == f) return true;
  }
  return l.starts_with("proxy-");
}

std::string body_too_large_text(std::uint64_t max_body) {
  return "response body larger than " + std::to_string(max_body) + " bytes";
}

struct CookieJar::Impl {
  CURLSH* share = nullptr;
  std::mutex mutex;
};

CookieJar::CookieJar() : impl_(std::make_unique<Impl>()) {
  global_init();
  impl_->share = curl_share_init();
  curl_share_setopt(impl_->share, CURLSHOPT_SHARE, CURL_LOCK_DATA_COOKIE);
  curl_share_setopt(impl_->share, CURLSHOPT_USERDATA, impl_.get());
  curl_share_setopt(
      impl_->share, CURLSHOPT_LOCKFUNC, +[](CURL*, curl_lock_data, curl_lock_access, void* user) {
        static_cast<Impl*>(user)->mutex.lock();
      });
  curl_share_setopt(
      impl_->share, CURLSHOPT_UNLOCKFUNC,
      +[](CURL*, curl_lock_data, void* user) { static_cast<Impl*>(user)->mutex.unlock(); });
}

CookieJar::~CookieJar() { curl_share_cleanup(impl_->share); }

void* CookieJar::share() const { return impl_->share; }

// One exchange: its request as sent to the current hop, and the current response.
struct Transfer {
  HttpClient::Id id = 0;
  HttpRequest request;
  ExchangeEvents events;
  ClientSettings settings;  // as the exchange started
  std::chrono::steady_clock::time_point started = std::chrono::steady_clock::now();
  int redirects = 0;

  // A fresh easy handle per hop: libcurl 7.88 reads freed memory when a handle is reused after
  // a response whose first header line is folded. Connections stay pooled in the multi handle.
  CURL* easy = nullptr;
  curl_slist* header_lines = nullptr;
  char error[CURL_ERROR_SIZE] = {};

  ResponseHead head;
  HeaderList raw_headers;
  bool head_sent = false;
  std::optional<Url> redirect_to;  // the current response is a redirect that will be followed
  bool redirect_body_cut = false;
  std::uint64_t received = 0;  // body bytes of the current response
  // The exchange's own reason to end, ahead of the description libcurl gives.
  std::optional<std::string> failure;
  bool hold = false;  // the reader asked to stop; the next piece pauses the transfer
  curl_off_t moved = 0;
  std::chrono::steady_clock::time_point last_progress;

  void release_easy() {
    if (easy) curl_easy_cleanup(easy);
    easy = nullptr;
    curl_slist_free_all(header_lines);
    header_lines = nullptr;
  }
  ~Transfer() { release_easy(); }
};

struct HttpClient::Impl {
  explicit Impl(ClientSettings s) : settings(std::move(s)) {
    global_init();
    multi = curl_multi_init();
    // Idle connections stay pooled however many calls ran at once; age ends them instead.
    curl_multi_setopt(multi, CURLMOPT_MAXCONNECTS, 256L);
    thread = std::thread([this] { loop(); });
  }

  ~Impl() {
    {
      std::lock_guard lock(mutex);
      stopping = true;
    }
    curl_multi_wakeup(multi);
    thread.join();
    // Exchanges the loop never took are answered as well.
    for (auto& c : queue) {
      if (c.transfer) finish(*c.transfer, "client shut down");
    }
    queue.clear();
    for (auto& [id, t] : transfers) {
      curl_multi_remove_handle(multi, t->easy);
      finish(*t, "client shut down");
    }
    transfers.clear();
    // Exchanges started but not yet taken up by the client thread get their answer too.
    for (auto& c : queue) {
      if (c.transfer) finish(*c.transfer, "client shut down");
    }
    queue.clear();
    curl_multi_cleanup(multi);
  }

  enum class Op { Add, Cancel, Resume };
  struct Command {
    Op op;
    Id id;
    std::unique_ptr<Transfer> transfer;
  };

  void post(Command command) {
    bool first;
    {
      std::lock_guard lock(mutex);
      first = queue.empty();
      queue.push_back(std::move(command));
    }
    // A queue that already held commands has a wake-up pending that the loop has not yet
    // answered by taking the queue, so a burst of calls costs one wake-up.
    if (first) curl_multi_wakeup(multi);
  }

  void loop() {
    for (;;) {
      std::deque<Command> commands;
      {
        std::lock_guard lock(mutex);
        if (stopping) return;
        commands.swap(queue);
      }
      for (auto& c : commands) apply(c);
      int running = 0;
      curl_multi_perform(multi, &running);
      int left = 0;
      while (CURLMsg* msg = curl_multi_info_read(multi, &left)) {
        if (msg->msg != CURLMSG_DONE) continue;
        Transfer* t = nullptr;
        curl_easy_getinfo(msg->easy_handle, CURLINFO_PRIVATE, &t);
        CURLcode code = msg->data.result;
        curl_multi_remove_handle(multi, msg->easy_handle);
        auto owned = std::move(transfers[t->id]);
        transfers.erase(t->id);
        done(std::move(owned), code);
      }
      curl_multi_poll(multi, nullptr, 0, 1000, nullptr);
    }
  }

  void apply(Command& c) {
    switch (c.op) {
      case Op::Add:
        launch(std::move(c.transfer));
        break;
      case Op::Cancel: {
        auto it = transfers.find(c.id);
        if (it == transfers.end()) break;
        auto owned = std::move(it->second);
        transfers.erase(it);
        curl_multi_remove_handle(multi, owned->easy);
        finish(*owned, "request cancelled");
        break;
      }
      case Op::Resume: {
        auto it = transfers.find(c.id);
        if (it == transfers.end() || !it->second->hold) break;
        it->second->hold = false;
        it->second->last_progress = std::chrono::steady_clock::now();
        curl_easy_pause(it->second->easy, CURLPAUSE_CONT);
        break;
      }
    }
  }

  // Sends the transfer's current request on a fresh easy handle.
  void launch(std::unique_ptr<Transfer> t) {
    if (auto error = setup(*t)) return finish(*t, std::move(error));
    Transfer* raw = t.get();
    transfers[t->id] = std::move(t);
    curl_multi_add_handle(multi, raw->easy);
  }

  // A finished hop: the end of the exchange, or the next hop of a redirect.
  void done(std::unique_ptr<Transfer> t, CURLcode code) {
    if (!t->failure && t->redirect_to && (code == CURLE_OK || t->redirect_body_cut)) {
      follow(*t);
      return launch(std::move(t));
    }
    if (t->failure) return finish(*t, t->failure);
    if (code == CURLE_OK) return finish(*t, std::nullopt);
    std::string text = curl_easy_strerror(code);
    if (t->error[0]) {
      // Some details end with the code's own words ("...: Timeout was reached"): said once.
      std::string_view detail = t->error;
      if (detail.ends_with(": " + text)) detail.remove_suffix(text.size() + 2);
      text += ": ";
      text += detail;
    }
    finish(*t, text);
  }

  // The request for the redirect's target, as browsers change it.
  static void follow(Transfer& t) {
    HttpRequest& r = t.request;
    long status = t.head.status;
    auto from = resolve_url(r.url, r.url);
    if (status == 303 || ((status == 301 || status == 302) && r.method == "POST")) {
      if (r.method != "HEAD") r.method = "GET";
      r.body.clear();
      erase_headers(r.headers,
                    {"content-type", "content-encoding", "content-language", "content-location"});
    }
    // The caller's credentials were meant for the first origin only.
    if (!from || !same_origin(*from, *t.redirect_to))
      erase_headers(r.headers, {"authorization", "cookie"});
    r.url = std::move(t.redirect_to->text);
    ++t.redirects;
    t.release_easy();
    t.error[0] = 0;
    t.head = ResponseHead{};
    t.raw_headers.clear();
    t.head_sent = false;
    t.redirect_to.reset();
    t.redirect_body_cut = false;
    t.received = 0;
  }

  static void finish(Transfer& t, std::optional<std::string> error) {
    if (!error && !t.head_sent) send_head(t);
    if (t.events.on_done) t.events.on_done(std::move(error));
  }

  // Answers that carry no body, whatever length they declare.
  static bool bodiless(const Transfer& t) {
    return t.request.method == "HEAD" || t.head.status == 204 || t.head.status == 304;
  }

  static void send_head(Transfer& t) {
    t.head_sent = true;
    t.head.headers = group_by_name(t.raw_headers);
    char* url = nullptr;
    if (curl_easy_getinfo(t.easy, CURLINFO_EFFECTIVE_URL, &url) == CURLE_OK && url)
      t.head.url = url;
    long version = 0;
    curl_easy_getinfo(t.easy, CURLINFO_HTTP_VERSION, &version);
    t.head.http_version = version == CURL_HTTP_VERSION_2_0 ? 2
                          : version == CURL_HTTP_VERSION_3 ? 3
                                                           : 1;
    curl_off_t length = -1;
    if (bodiless(t)) {
      t.head.content_length = 0;
    } else if (curl_easy_getinfo(t.easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) == CURLE_OK) {
      t.head.content_length = length;
    }
    if (t.events.on_head) t.events.on_head(t.head);
  }

  // Decides, at the end of a redirect's head, whether its target may be followed; false (with
  // the failure noted) when not.
  static bool plan_redirect(Transfer& t, const std::string& location) {
    auto target = resolve_url(t.request.url, location);
    if (!target || (target->scheme != "http" && target->scheme != "https")) {
      t.failure = "redirect to an unreadable address: " + location;
    } else if (t.redirects >= kMaxRedirects) {
      t.failure = "too many redirects (more than " + std::to_string(kMaxRedirects) + ")";
    } else if (target->scheme == "http" && ascii_lower(t.request.url).starts_with("https:")) {
      t.failure = "redirect from https to http refused: " + target->text;
    } else if (t.request.check_redirect) {
      t.failure = t.request.check_redirect(target->text);
    }
    if (t.failure) return false;
    t.redirect_to = std::move(target);
    return true;
  }

  static size_t on_header(char* data, size_t size, size_t count, void* user) {
    auto& t = *static_cast<Transfer*>(user);
    size_t n = size * count;
    if (t.head_sent) return n;  // trailers
    std::string_view line(data, n);
    if (line.starts_with("HTTP/")) {
      // A new response head (interim or final) starts.
      t.raw_headers.clear();
      t.head = ResponseHead{};
      auto sp = line.find(' ');
      if (sp != std::string_view::npos) {
        std::string_view rest = line.substr(sp + 1);
        std::from_chars(rest.data(), rest.data() + std::min<size_t>(3, rest.size()), t.head.status);
        if (rest.size() > 4) t.head.reason = std::string(trim_ows(rest.substr(4)));
      }
      return n;
    }
    if (trim_ows(line).empty()) {
      long status = t.head.status;
      if (status < 200) return n;  // interim: the final head follows
      if (followed_redirect(status)) {
        auto location = std::find_if(t.raw_headers.begin(), t.raw_headers.end(),
                                     [](const auto& h) { return h.first == "location"; });
        if (location != t.raw_headers.end()) return plan_redirect(t, location->second) ? n : 0;
      }
      // A declared length over the cap fails before any of the body is read.
      std::uint64_t length = 0;
      for (const auto& [name, value] : t.raw_headers) {
        if (bodiless(t) || name != "content-length") continue;
        auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), length);
        if (ec == std::errc() && t.request.max_body && length > t.request.max_body) {
          t.failure = body_too_large_text(t.request.max_body);
          return 0;
        }
      }
      send_head(t);
      return n;
    }
    auto colon = line.find(':');
    if (colon == std::string_view::npos) return n;
    t.raw_headers.emplace_back(ascii_lower(line.substr(0, colon)),
                               std::string(trim_ows(line.substr(colon + 1))));
    return n;
  }

  static size_t on_body(char* data, size_t size, size_t count, void* user) {
    auto& t = *static_cast<Transfer*>(user);
    size_t n = size * count;
    if (t.redirect_to) {
      t.received += n;
      t.redirect_body_cut = t.received > kMaxRedirectBody;
      return t.redirect_body_cut ? 0 : n;
    }
    if (!t.head_sent) send_head(t);
    if (t.hold) return CURL_WRITEFUNC_PAUSE;
    if (t.request.max_body && t.received + n > t.request.max_body) {
      t.failure = body_too_large_text(t.request.max_body);
      return 0;
    }
    t.received += n;
    if (t.events.on_data && !t.events.on_data({reinterpret_cast<const std::uint8_t*>(data), n}))
      t.hold = true;
    return n;
  }

  // Streams: ends one that moved no byte for the stall limit, also one that its reader holds and
  // does not resume meanwhile.
  static int on_progress(void* user, curl_off_t, curl_off_t down, curl_off_t, curl_off_t up) {
    auto& t = *static_cast<Transfer*>(user);
    auto now = std::chrono::steady_clock::now();
    if (down + up != t.moved) {
      t.moved = down + up;
      t.last_progress = now;
      return 0;
    }
    if (now - t.last_progress < t.settings.stall_timeout) return 0;
    t.failure = "no data received for " + std::to_string(t.settings.stall_timeout.count()) + " ms";
    return 1;
  }

  // Sets up a fresh easy handle for the transfer's current request.
  static std::optional<std::string> setup(Transfer& t) {
    const HttpRequest& r = t.request;
    const ClientSettings& s = t.settings;
    for (const auto& [name, value] : r.headers) {
      // "Name:" would remove the header in libcurl; "Name;" sends it with an empty value.
      std::string line = value.empty() ? name + ";" : name + ": " + value;
      t.header_lines = curl_slist_append(t.header_lines, line.c_str());
    }
    // libcurl's own additions on bodies; the caller's list is sent as it is.
    bool has_content_type = std::any_of(r.headers.begin(), r.headers.end(), [](const auto& h) {
      return ascii_lower(h.first) == "content-type";
    });
    if (!has_content_type) t.header_lines = curl_slist_append(t.header_lines, "Content-Type:");
    t.header_lines = curl_slist_append(t.header_lines, "Expect:");

    CURL* e = t.easy = curl_easy_init();
    if (!e || !t.header_lines) return "could not create an HTTP request";
    curl_easy_setopt(e, CURLOPT_PRIVATE, &t);
    curl_easy_setopt(e, CURLOPT_ERRORBUFFER, t.error);
    curl_easy_setopt(e, CURLOPT_URL, r.url.c_str());
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    // Redirects are followed here, hop by hop, so that each target is checked first.
    curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(e, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_2TLS));
    // Concurrent calls share one HTTP/2 connection rather than each opening its own. Only where
    // a connection may turn out to multiplex (TLS, whose ALPN tells, ends the wait): over plain
    // HTTP/1.1 a call would wait for another's response head before taking a connection of its
    // own.
    if (ascii_lower(r.url).starts_with("https:")) curl_easy_setopt(e, CURLOPT_PIPEWAIT, 1L);
    curl_easy_setopt(e, CURLOPT_MAXAGE_CONN,
                     static_cast<long>(s.idle_connection_age.count() / 1000));
    curl_easy_setopt(e, CURLOPT_TCP_KEEPALIVE, 1L);
    curl_easy_setopt(e, CURLOPT_TCP_KEEPIDLE,
                     static_cast<long>(std::max<long>(1, s.keepalive_idle.count() / 1000)));
    if (r.stream) {
      curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(s.connect_timeout.count()));
      t.last_progress = std::chrono::steady_clock::now();
      t.moved = 0;
      curl_easy_setopt(e, CURLOPT_NOPROGRESS, 0L);
      curl_easy_setopt(e, CURLOPT_XFERINFOFUNCTION, &Impl::on_progress);
      curl_easy_setopt(e, CURLOPT_XFERINFODATA, &t);
    } else {
      // One limit for the whole exchange, however many hops it takes.
      auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(
          std::chrono::steady_clock::now() - t.started);
      long left = static_cast<long>(std::max<std::int64_t>(1, (s.timeout - spent).count()));
      curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, left);
    }
    curl_easy_setopt(e, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    curl_easy_setopt(e, CURLOPT_BUFFERSIZE, 256L * 1024);
    if (!s.ca_file.empty()) curl_easy_setopt(e, CURLOPT_CAINFO, s.ca_file.c_str());
    if (r.cookies) {
      curl_easy_setopt(e, CURLOPT_SHARE, r.cookies->share());
      curl_easy_setopt(e, CURLOPT_COOKIEFILE, "");  // the engine on, reading no file
    }
    curl_easy_setopt(e, CURLOPT_HTTPHEADER, t.header_lines);
    curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &Impl::on_header);
    curl_easy_setopt(e, CURLOPT_HEADERDATA, &t);
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &Impl::on_body);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, &t);

    bool body = !r.body.empty();
    if (r.method == "GET" && !body) {
      curl_easy_setopt(e, CURLOPT_HTTPGET, 1L);
    } else if (r.method == "HEAD" && !body) {
      curl_easy_setopt(e, CURLOPT_NOBODY, 1L);
    } else {
      if (r.method == "POST") {
        curl_easy_setopt(e, CURLOPT_POST, 1L);
      } else {
        curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, r.method.c_str());
      }
      if (body || r.method == "POST") {
        curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(r.body.size()));
        curl_easy_setopt(e, CURLOPT_POSTFIELDS, r.body.data());
      }
    }
    return std::nullopt;
  }

  // The request's own faults, found before anything is sent.
  static std::optional<std::string> check(const HttpRequest& r) {
    if (!valid_method(r.method)) return "invalid HTTP method";
    for (const auto& [name, value] : r.headers) {
      if (!valid_header_name(name)) return "invalid HTTP header name: " + name;
      if (!valid_header_value(value)) return "invalid HTTP header value for " + name;
      if (framing_header(name)) return "request header not allowed: " + name;
    }
    return std::nullopt;
  }

  ClientSettings current_settings() {
    std::lock_guard lock(mutex);
    return settings;
  }

  CURLM* multi = nullptr;
  std::thread thread;
  std::mutex mutex;
  std::deque<Command> queue;
  bool stopping = false;
  ClientSettings settings;
  std::atomic<Id> next_id{1};
  std::map<Id, std::unique_ptr<Transfer>> transfers;  // client thread only
};

HttpClient::HttpClient(ClientSettings settings)
    : impl_(std::make_unique<Impl>(std::move(settings))) {}
HttpClient::~HttpClient() = default;

HttpClient::Id HttpClient::start(HttpRequest request, ExchangeEvents events) {
  if (auto error = Impl::check(request)) {
    if (events.on_done) events.on_done(std::move(error));
    return 0;
  }
  auto t = std::make_unique<Transfer>();
  t->request = std::move(request);
  t->events = std::move(events);
  t->settings = impl_->current_settings();
  Id id = t->id = impl_->next_id++;
  impl_->post({Impl::Op::Add, id, std::move(t)});
  return id;
}

void HttpClient::cancel(Id id) { impl_->post({Impl::Op::Cancel, id, nullptr}); }
void HttpClient::resume(Id id) { impl_->post({Impl::Op::Resume, id, nullptr}); }

void HttpClient::set_settings(ClientSettings settings) {
  std::lock_guard lock(impl_->mutex);
  impl_->settings = std::move(settings);
}

ClientSettings HttpClient::settings() const { return impl_->current_settings(); }

HttpClient& shared_http_client() {
  // Made once, also under concurrent first calls; never destroyed, since detached tasks may
  // still use it while the process exits.
  static HttpClient* client = new HttpClient();
  return *client;
}

}  // namespace brenk::http
