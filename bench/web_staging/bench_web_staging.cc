// bench_web_staging [runs]: stages a generated bundle of 1,242 files and 67 MB from a loopback
// HTTPS feed (a) with every file new and (b) with every file reusable from the current bundle,
// and runs the floors on the same files: (a) curl fetching every file over one connection, then
// sha256sum; (b) sha256sum and cp -r of the current bundle's folder. Prints the best of `runs`
// for each, the ratios, and the peak memory the check added to the process.
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "generated_bundle.h"
#include "support/web_feed_fixture.h"
#include "webota/bundle_state.h"

namespace {

using namespace brenk;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Resident-set figures of this process in KiB ("VmHWM", "VmRSS").
long status_kib(const char* key) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.starts_with(key)) return std::atol(line.c_str() + std::string(key).size() + 1);
  }
  return -1;
}

// Lets VmHWM start again from the current resident set.
void reset_peak() { std::ofstream("/proc/self/clear_refs") << "5"; }

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

double run_shell(const std::string& command) {
  auto start = Clock::now();
  int rc = std::system(command.c_str());
  if (rc != 0) {
    std::fprintf(stderr, "failed (%d): %s\n", rc, command.c_str());
    std::exit(1);
  }
  return seconds_since(start);
}

}  // namespace

int main(int argc, char** argv) {
  int runs = argc > 1 ? std::atoi(argv[1]) : 3;
  test::WebFeedFixture feed;
  test::FileSet files = generated_bundle_files(42);
  std::size_t total = 0;
  for (const auto& [p, b] : files) total += b.size();
  std::printf("bundle: %zu files, %.1f MB\n", files.size(), total / 1e6);

  double stage_new = 1e9, stage_reuse = 1e9, curl_floor = 1e9, copy_floor = 1e9;
  long peak_new = 0, peak_reuse = 0;
  std::uint64_t built_at = 10'000;
  for (int run = 0; run < runs; ++run) {
    // (a) every file new: no current bundle.
    fs::remove_all(feed.root);
    auto made = feed.publish(files, ++built_at, "new" + std::to_string(run));
    long rss = status_kib("VmRSS:");
    reset_peak();
    auto start = Clock::now();
    auto outcome = feed.check();
    stage_new = std::min(stage_new, seconds_since(start));
    peak_new = std::max(peak_new, status_kib("VmHWM:") - rss);
    if (outcome.text.find("(" + std::to_string(kFiles) + " new files)") == std::string::npos) {
      std::fprintf(stderr, "unexpected outcome: %s\n", outcome.text.c_str());
      return 1;
    }

    // (b) every file reusable from the bundle just staged, once it is current.
    webota::State state;
    state.current = made.id;
    webota::save_state(*feed.record, state);
    feed.publish(files, ++built_at, "reuse" + std::to_string(run));
    rss = status_kib("VmRSS:");
    reset_peak();
    start = Clock::now();
    outcome = feed.check();
    stage_reuse = std::min(stage_reuse, seconds_since(start));
    peak_reuse = std::max(peak_reuse, status_kib("VmHWM:") - rss);
    if (outcome.text.find("(0 new files)") == std::string::npos) {
      std::fprintf(stderr, "unexpected outcome: %s\n", outcome.text.c_str());
      return 1;
    }

    // Floors on the same files and server.
    fs::path work = feed.dir.path() / "floor";
    fs::remove_all(work);
    fs::create_directories(work / "dl");
    {
      std::ofstream config(work / "curl.cfg");
      std::size_t i = 0;
      for (const auto& [path, entry] : made.manifest.files) {
        config << "url = \"" << webota::feed_file_url(feed.base, entry, path) << "\"\n"
               << "output = \"" << (work / "dl" / std::to_string(i++)).string() << "\"\n";
      }
    }
    std::string ca = feed.settings.ca_file;
    curl_floor = std::min(
        curl_floor, run_shell("curl -sf --cacert " + ca + " -K " + (work / "curl.cfg").string() +
                              " && cd " + (work / "dl").string() +
                              " && find . -type f -print0 | xargs -0 "
                              "sha256sum > ../sums"));
    fs::path current = feed.root / "b" / made.id;
    copy_floor =
        std::min(copy_floor, run_shell("cd " + current.string() +
                                       " && find . -type f -print0 | xargs -0 sha256sum > " +
                                       (work / "sums2").string() + " && cp -r " + current.string() +
                                       " " + (work / "copy").string()));
  }
  std::printf("(a) every file new:        stage %.3f s, curl + sha256sum %.3f s, ratio %.2f\n",
              stage_new, curl_floor, stage_new / curl_floor);
  std::printf("(b) every file reusable:   stage %.3f s, sha256sum + cp %.3f s, ratio %.2f\n",
              stage_reuse, copy_floor, stage_reuse / copy_floor);
  std::printf("peak memory added by a check: (a) %.1f MB, (b) %.1f MB\n", peak_new / 1024.0,
              peak_reuse / 1024.0);
  return 0;
}
