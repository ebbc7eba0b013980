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

}  // namespace

bool valid_method(std::string_view method) { return is_token(method); }
bool valid_header_name(std::string_view name) { return is_token(name); }
bool valid_header_value(std::string_view value) {
  return std::none_of(value.begin(), value.end(), [](char ch) {
    auto c = static_cast<unsigned char>(ch);
    return (c < 0x20 && c != '\t') || c == 0x7F;
  });
}

// Easy handles kept between exchanges: a reset handle keeps its allocations (the 256 KB
// receive buffer among them), which saves their set-up on every call.
class HandlePool {
 public:
  ~HandlePool() {
    for (CURL* e : spare_) curl_easy_cleanup(e);
  }

  CURL* take() {
    {
      std::lock_guard lock(mutex_);
      if (!spare_.empty()) {
        CURL* e = spare_.back();
        spare_.pop_back();
        return e;
      }
    }
    return curl_easy_init();
  }

  // `e` must not be attached to a multi handle.
  void give_back(CURL* e) {
    curl_easy_reset(e);
    {
      std::lock_guard lock(mutex_);
      if (spare_.size() < kMaxSpare) {
        spare_.push_back(e);
        return;
      }
    }
    curl_easy_cleanup(e);
  }

 private:
  static constexpr std::size_t kMaxSpare = 64;
  std::mutex mutex_;
  std::vector<CURL*> spare_;
};

struct Transfer {
  HttpClient::Id id = 0;
  HandlePool* pool = nullptr;
  CURL* easy = nullptr;
  curl_slist* header_lines = nullptr;
  HttpRequest request;
  ExchangeEvents events;
  ResponseHead head;
  HeaderList raw_headers;
  bool head_sent = false;
  bool hold = false;  // the reader asked to stop; the next piece pauses the transfer
  char error[CURL_ERROR_SIZE] = {};

  ~Transfer() {
    if (easy) pool->give_back(easy);
    curl_slist_free_all(header_lines);
  }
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
    for (auto& [id, t] : transfers) {
      curl_multi_remove_handle(multi, t->easy);
      finish(*t, "client shut down");
    }
    transfers.clear();
    curl_multi_cleanup(multi);
  }

  HandlePool handles;  // outlives the transfers below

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
        if (code == CURLE_OK) {
          finish(*owned, std::nullopt);
        } else {
          std::string text = curl_easy_strerror(code);
          if (owned->error[0]) text += std::string(": ") + owned->error;
          finish(*owned, text);
        }
      }
      curl_multi_poll(multi, nullptr, 0, 1000, nullptr);
    }
  }

  void apply(Command& c) {
    switch (c.op) {
      case Op::Add: {
        Transfer* t = c.transfer.get();
        transfers[c.id] = std::move(c.transfer);
        curl_multi_add_handle(multi, t->easy);
        break;
      }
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
        curl_easy_pause(it->second->easy, CURLPAUSE_CONT);
        break;
      }
    }
  }

  static void finish(Transfer& t, std::optional<std::string> error) {
    if (!error && !t.head_sent) send_head(t);
    if (t.events.on_done) t.events.on_done(std::move(error));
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
    if (curl_easy_getinfo(t.easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) == CURLE_OK) {
      t.head.content_length = length;
    }
    if (t.events.on_head) t.events.on_head(t.head);
  }

  static size_t on_header(char* data, size_t size, size_t count, void* user) {
    auto& t = *static_cast<Transfer*>(user);
    size_t n = size * count;
    if (t.head_sent) return n;  // trailers
    std::string_view line(data, n);
    if (line.starts_with("HTTP/")) {
      // A new response head (interim, redirect or final) starts.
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
      bool interim = t.head.status >= 100 && t.head.status < 200;
      bool redirect = followed_redirect(t.head.status) &&
                      std::any_of(t.raw_headers.begin(), t.raw_headers.end(),
                                  [](const auto& h) { return h.first == "location"; });
      if (!interim && !redirect && t.head.status != 0) send_head(t);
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
    if (!t.head_sent) send_head(t);
    if (t.hold) return CURL_WRITEFUNC_PAUSE;
    if (t.events.on_data && !t.events.on_data({reinterpret_cast<const std::uint8_t*>(data), n}))
      t.hold = true;
    return n;
  }

  // Sets up the easy handle; an error text when the request cannot be sent as given.
  std::optional<std::string> prepare(Transfer& t, const ClientSettings& s) {
    const HttpRequest& r = t.request;
    if (!valid_method(r.method)) return "invalid HTTP method";
    bool has_content_type = false, has_expect = false;
    for (const auto& [name, value] : r.headers) {
      if (!valid_header_name(name)) return "invalid HTTP header name: " + name;
      if (!valid_header_value(value)) return "invalid HTTP header value for " + name;
      std::string l = ascii_lower(name);
      has_content_type = has_content_type || l == "content-type";
      has_expect = has_expect || l == "expect";
      // "Name:" would remove the header in libcurl; "Name;" sends it with an empty value.
      std::string line = value.empty() ? name + ";" : name + ": " + value;
      t.header_lines = curl_slist_append(t.header_lines, line.c_str());
    }
    // libcurl's own additions on bodies; the page's list is sent as it is.
    if (!has_content_type) t.header_lines = curl_slist_append(t.header_lines, "Content-Type:");
    if (!has_expect) t.header_lines = curl_slist_append(t.header_lines, "Expect:");

    t.pool = &handles;
    CURL* e = t.easy = handles.take();
    if (!e) return "could not create an HTTP request";
    curl_easy_setopt(e, CURLOPT_PRIVATE, &t);
    curl_easy_setopt(e, CURLOPT_ERRORBUFFER, t.error);
    curl_easy_setopt(e, CURLOPT_URL, r.url.c_str());
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(e, CURLOPT_MAXREDIRS, 10L);
    curl_easy_setopt(e, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_2TLS));
    // Concurrent calls share one HTTP/2 connection rather than each opening its own.
    curl_easy_setopt(e, CURLOPT_PIPEWAIT, 1L);
    curl_easy_setopt(e, CURLOPT_MAXAGE_CONN,
                     static_cast<long>(s.idle_connection_age.count() / 1000));
    curl_easy_setopt(e, CURLOPT_TCP_KEEPALIVE, 1L);
    curl_easy_setopt(e, CURLOPT_TCP_KEEPIDLE,
                     static_cast<long>(std::max<long>(1, s.keepalive_idle.count() / 1000)));
    curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, static_cast<long>(s.timeout.count()));
    curl_easy_setopt(e, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    curl_easy_setopt(e, CURLOPT_BUFFERSIZE, 256L * 1024);
    if (!s.ca_file.empty()) curl_easy_setopt(e, CURLOPT_CAINFO, s.ca_file.c_str());
    curl_easy_setopt(e, CURLOPT_HTTPHEADER, t.header_lines);
    curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &Impl::on_header);
    curl_easy_setopt(e, CURLOPT_HEADERDATA, &t);
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &Impl::on_body);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, &t);

    // Standard methods through libcurl's own switches, so that redirects change POST to GET
    // as browsers do; any other token as written.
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
  auto t = std::make_unique<Transfer>();
  t->request = std::move(request);
  t->events = std::move(events);
  if (auto error = impl_->prepare(*t, impl_->current_settings())) {
    if (t->events.on_done) t->events.on_done(std::move(error));
    return 0;
  }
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
