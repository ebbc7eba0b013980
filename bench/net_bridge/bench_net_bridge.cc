// Each benchmark moves `inflight` requests per iteration for a body of `size` bytes: through
// net_fetch (dispatcher, task, shared client, framing) or straight through libcurl on one multi
// handle (handles reused, made anew per call, or driven from a worker task the caller awaits,
// which is the floor of net_fetch's threading). Compare items_per_second and the process's
// CPU time per call.
#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <sys/resource.h>

#include <future>
#include <optional>
#include <string>
#include <vector>

#include "common/runtime.h"
#include "shell/dispatcher.h"
#include "support/https_server.h"
#include "support/net_fixture.h"

namespace {

using namespace brenk;

test::HttpsServer& server() {
  static test::HttpsServer* s = [] {
    static const std::string small(1024, 's'), large(5 << 20, 'L');
    auto* srv = new test::HttpsServer([](const test::ReceivedRequest& r) {
      return test::reply(200, {{"content-type", "application/octet-stream"}},
                         r.target == "/fn/large" ? large : small);
    });
    test::use_service(srv->base_url());
    return srv;
  }();
  return *s;
}

// The whole process's CPU time and context switches (server, client, workers, caller): less
// sensitive to other load on the machine than the time per call.
struct ProcessUse {
  double cpu_us = 0;
  double switches = 0;
  static ProcessUse now() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    auto us = [](const timeval& t) { return t.tv_sec * 1e6 + t.tv_usec; };
    return {us(u.ru_utime) + us(u.ru_stime), static_cast<double>(u.ru_nvcsw + u.ru_nivcsw)};
  }
};

void report_use(benchmark::State& state, const ProcessUse& before, std::int64_t calls) {
  ProcessUse after = ProcessUse::now();
  auto n = static_cast<double>(std::max<std::int64_t>(1, calls));
  state.counters["cpu_us_per_call"] = (after.cpu_us - before.cpu_us) / n;
  state.counters["switches_per_call"] = (after.switches - before.switches) / n;
}

std::string path_for(std::int64_t size) { return size > 1024 ? "/fn/large" : "/fn/small"; }

// Sends `inflight` calls through net_fetch and waits for them; the bytes answered, or none when
// a call failed.
std::optional<std::size_t> net_fetch_round(const std::string& url, int inflight) {
  std::vector<std::future<host::Answer>> answers;
  for (int i = 0; i < inflight; ++i) {
    auto promise = std::make_shared<std::promise<host::Answer>>();
    answers.push_back(promise->get_future());
    host::CommandRequest req;
    req.name = "net_fetch";
    req.app = &test::test_app();
    req.body = host::Json(nullptr);
    req.headers = test::bridge_headers(url);
    req.responder =
        host::Responder([promise](host::Answer a) { promise->set_value(std::move(a)); });
    shell::invoke_handler(std::move(req));
  }
  std::optional<std::size_t> bytes = 0;
  for (auto& a : answers) {
    auto answer = a.get();
    if (auto* b = std::get_if<host::Bytes>(&answer); b && bytes) {
      *bytes += b->size();
    } else {
      bytes.reset();
    }
  }
  return bytes;
}

void BM_NetFetch(benchmark::State& state) {
  std::string url = server().base_url() + path_for(state.range(0));
  auto inflight = static_cast<int>(state.range(1));
  // Untimed round so that both sides start with as many open connections as calls in flight.
  if (!net_fetch_round(url, inflight)) state.SkipWithError("net_fetch failed");
  std::size_t bytes = 0;
  ProcessUse before = ProcessUse::now();
  for (auto _ : state) {
    if (auto n = net_fetch_round(url, inflight)) {
      bytes += *n;
    } else {
      state.SkipWithError("net_fetch failed");
    }
  }
  report_use(state, before, state.iterations() * inflight);
  state.SetItemsProcessed(state.iterations() * inflight);
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}

// One direct transfer's body: a new buffer per call, sized by Content-Length up front, since
// net_fetch too hands every answer on in a buffer of its own.
struct Received {
  CURL* easy = nullptr;
  std::string body;
};

std::size_t collect(char* data, std::size_t size, std::size_t n, void* out) {
  auto& r = *static_cast<Received*>(out);
  if (r.body.capacity() == 0) {
    curl_off_t length = -1;
    curl_easy_getinfo(r.easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    if (length > 0) r.body.reserve(static_cast<std::size_t>(length));
  }
  r.body.append(data, size * n);
  return size * n;
}

// One round of `inflight` transfers on the multi handle; false when one failed.
bool direct_round(CURLM* multi, std::vector<Received>& calls, std::size_t& bytes) {
  for (auto& c : calls) curl_multi_add_handle(multi, c.easy);
  int running = static_cast<int>(calls.size());
  bool ok = true;
  while (running > 0) {
    curl_multi_perform(multi, &running);
    if (running > 0) curl_multi_poll(multi, nullptr, 0, 1000, nullptr);
  }
  int left = 0;
  while (CURLMsg* m = curl_multi_info_read(multi, &left)) {
    if (m->msg == CURLMSG_DONE && m->data.result != CURLE_OK) ok = false;
    curl_multi_remove_handle(multi, m->easy_handle);
  }
  for (auto& c : calls) {
    bytes += c.body.size();
    std::string().swap(c.body);
  }
  return ok;
}

// The transport settings of the shared client.
void set_up_handle(Received& c, const std::string& url, const std::string& ca) {
  CURL* e = c.easy = curl_easy_init();
  curl_easy_setopt(e, CURLOPT_URL, url.c_str());
  curl_easy_setopt(e, CURLOPT_CAINFO, ca.c_str());
  curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(e, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_2TLS));
  curl_easy_setopt(e, CURLOPT_PIPEWAIT, 1L);
  curl_easy_setopt(e, CURLOPT_TCP_KEEPALIVE, 1L);
  curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, 120'000L);
  curl_easy_setopt(e, CURLOPT_BUFFERSIZE, 256L * 1024);
  curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, collect);
  curl_easy_setopt(e, CURLOPT_WRITEDATA, &c);
}

// Direct transfers on handles that are reused (`fresh` false) or made anew for each call, as the
// shared client does. With `on_worker`, each round runs as a task on the runtime's workers and
// is awaited by the caller: the two hand-offs that net_fetch's threading cannot avoid.
void direct_curl(benchmark::State& state, bool fresh, bool on_worker = false) {
  std::string url = server().base_url() + path_for(state.range(0));
  auto inflight = static_cast<int>(state.range(1));
  std::string ca = test::test_certificates().ca_file.string();
  CURLM* multi = curl_multi_init();
  curl_multi_setopt(multi, CURLMOPT_MAXCONNECTS, 256L);
  std::vector<Received> calls(inflight);
  for (auto& c : calls) set_up_handle(c, url, ca);
  auto renew = [&] {
    if (!fresh) return;
    for (auto& c : calls) {
      curl_easy_cleanup(c.easy);
      set_up_handle(c, url, ca);
    }
  };
  // Untimed round: connections open and warm, as the shared client's are.
  std::size_t bytes = 0;
  if (!direct_round(multi, calls, bytes)) state.SkipWithError("curl failed");
  bytes = 0;
  ProcessUse before = ProcessUse::now();
  for (auto _ : state) {
    renew();
    bool ok;
    if (on_worker) {
      std::promise<bool> round;
      Runtime::get().spawn([&] { round.set_value(direct_round(multi, calls, bytes)); });
      ok = round.get_future().get();
    } else {
      ok = direct_round(multi, calls, bytes);
    }
    if (!ok) state.SkipWithError("curl failed");
  }
  report_use(state, before, state.iterations() * inflight);
  for (auto& c : calls) curl_easy_cleanup(c.easy);
  curl_multi_cleanup(multi);
  state.SetItemsProcessed(state.iterations() * inflight);
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}

void Args(benchmark::internal::Benchmark* b) {
  for (std::int64_t size : {1024, 5 << 20}) {
    for (std::int64_t inflight : {1, 16, 64}) b->Args({size, inflight});
  }
  b->ArgNames({"size", "inflight"})->UseRealTime();
}

void BM_DirectCurl(benchmark::State& state) { direct_curl(state, false); }
void BM_DirectCurlFreshHandle(benchmark::State& state) { direct_curl(state, true); }
void BM_DirectCurlOnWorker(benchmark::State& state) { direct_curl(state, true, true); }

BENCHMARK(BM_DirectCurl)->Apply(Args);
BENCHMARK(BM_DirectCurlFreshHandle)->Apply(Args);
BENCHMARK(BM_DirectCurlOnWorker)->Apply(Args);
BENCHMARK(BM_NetFetch)->Apply(Args);

}  // namespace

BENCHMARK_MAIN();
